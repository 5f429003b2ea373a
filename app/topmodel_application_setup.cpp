// Set-up of a halvovcz run: the shared part (registries, set-up object,
// inputs, forcing corrections, evapotranspiration, snow, interception), then
// the infiltration model with its soil model, routing, special output and
// data assimilation, linked to each other.

#include <string>

#include "app/topmodel_application.h"
#include "core/build_stamp.h"
#include "core/control_file_handle.h"
#include "core/diagnostics_stream.h"
#include "evaporation/evapotranspiration_model.h"
#include "evaporation/interception_model.h"
#include "meteo/meteo_interpolator.h"
#include "meteo/precipitation_correction.h"
#include "meteo/radiation_correction.h"
#include "meteo/regional_superposition.h"
#include "output/data_assimilation.h"
#include "output/point_series_output.h"
#include "routing/routing_model.h"
#include "snow/snow_model.h"
#include "topmodel/infiltration_model.h"

namespace {

void checked(int error) {
  if (error != 0) throw error;
}

}  // namespace

TopmodelApplication::TopmodelApplication() = default;

// Nothing is written here: a run that reached its end has flushed and
// released everything in ClearMemory.
TopmodelApplication::~TopmodelApplication() = default;

void TopmodelApplication::buildRun(int /*argc*/, char** argv, int controlFileIndex) {
  initialised = 0;
  writeEntry(diagnostics, "file ", "topmodel_application_setup.cpp", ", compiled at ", buildDate(),
             ", ", buildTime());
  controlFileName = argv[controlFileIndex];
  buildSetupObject(kTopmodelSoilModel);
  submodelSettings = submodelSettingsFrom(settings, gridRegistry.get(), runFiles, 0, nullptr);
  createInterpolators();

  createTracerSetup();
  // Tracers are read and checked, but this program moves water only.
  tracerCount = 0;
  createForcingCorrections();
  createEvapotranspirationSnowInterception(true);
  createSoilAndRouting();
  checkInputsAsTaken();
  // Lines of the control file that no reader took: a deleted section header
  // leaves its lines behind the section before, where they would go unread.
  warnAboutLinesLeftUnread(diagnostics, settings.controlFilePath);
  warnAboutSectionHeaders(diagnostics, settings.controlFilePath);

  writeEntry(diagnostics, "end of initialization reached...");
  initialised = 1;
}

void TopmodelApplication::createSoilAndRouting() {
  DiagnosticsStream* d = diagnostics;
  StatisticsRegistry* statistics = statisticsRegistry.get();
  const int size = statisticsRegistrySize;
  const SubmodelSettings& common = submodelSettings;

  infiltrationsmodellklasse& soil =
      createChecked(infiltrationModel, d, statistics, size, "infiltration_model", common);
  soil.selectWaterInputGrid(interceptionBeforeSnow);

  int error = 0;
  snowModel->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  interceptionModel->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  interceptionModel->setInitialised(1);
  soil.createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  soil.setInitialised(1);

  evapotranspiration->readLakeParameters("[lake_model]");
  snowModel->linkLakeModel("[lake_model]");
  snowModel->checkStoredLiquid(false);

  // Routing works with the soil model's subbasins and starts at the first
  // step (it receives the start date where the others receive the end date).
  const bool soilOn = soil.getFlowControl() != 0;
  SubmodelSettings routingSettings = soilOn ? withZoneDataOf(common, soil) : common;
  routingSettings.endDate = common.startDate;
  createChecked(routingModel, d, statistics, size, "routing_model", routingSettings, tracerCount,
                tracerDefinitions, soil.storageReadControl);
  routingModel->initializeLakeModel(interceptionBeforeSnow);
  const std::string* storageFile = soil.getStorageContentFileName();
  const std::string storageFileName = storageFile != nullptr ? *storageFile : std::string();
  if (routingModel->getFlowControl() > 0) {
    routingModel->linkDischargeInput(soil.getSubbasinRunoff());
    routingModel->connectAbstractionsAndInitialize();
    // This soil model keeps no river-groundwater exchange records.
    routingModel->linkRiverFlowRecords(nullptr);
    routingModel->readStorageContent(storageFileName, soil.storageReadControl);
    routingModel->setInitialised(1);
  }
  if (snowModel->getFlowControl() > 0) {
    snowModel->setTotalRunoffLink(soil.getSubbasinRunoff());
    snowModel->readStorageContent(storageFileName, soil.storageReadControl);
    snowModel->setInitialised(1);
  }

  // Special output with one sub-step: it never sums flux grids.
  SubmodelSettings oneSubstep = common;
  oneSubstep.substepCount = 1;
  createOutputModules(oneSubstep);
}
