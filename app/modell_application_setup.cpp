// Set-up of a model run: registries, the set-up object, the meteorological
// inputs and every sub-model in their fixed order, and the links between
// them.

#include <iostream>
#include <new>
#include <utility>

#include "app/modell_application.h"
#include "core/build_stamp.h"
#include "core/control_file_handle.h"
#include "core/diagnostics_stream.h"
#include "evaporation/evapotranspiration_model.h"
#include "evaporation/interception_model.h"
#include "lateral/groundwater_flow_model.h"
#include "lateral/irrigation_model.h"
#include "lateral/surface_routing_model.h"
#include "meteo/meteo_interpolator.h"
#include "meteo/precipitation_correction.h"
#include "meteo/radiation_correction.h"
#include "meteo/regional_superposition.h"
#include "output/data_assimilation.h"
#include "output/point_series_output.h"
#include "routing/routing_model.h"
#include "snow/snow_model.h"
#include "soil/silting_up_model.h"
#include "soil/unsaturated_zone_model.h"

namespace {

void checked(int error) {
  if (error != 0) throw error;
}

}  // namespace

ModellApplication::ModellApplication() = default;

ModellApplication::~ModellApplication() {
  // Nothing is written here: a run that reached its end has flushed and
  // released everything in ClearMemory; a run that failed leaves its outputs
  // as they were. The owned objects only free their memory.
  for (auto& flag : floatingPointFlags_) flag.store(nullptr);
}

void ModellApplication::buildRun(int argc, char** argv, int controlFileIndex) {
  initialised = 0;
  writeEntry(diagnostics, "file ", "modell_application_setup.cpp", ", compiled at ", buildDate(),
             ", ", buildTime());
  controlFileName = argv[controlFileIndex];

  buildSetupObject(kLayeredSoilModel);
  setupObject->setUpSpinUp(spinUpSwitch, preSpinUp, spinUpRepeatCount, hruList);

  submodelSettings = submodelSettingsFrom(settings, gridRegistry.get(), runFiles, spinUpSwitch,
                                          &hruList.pointers);
  createInterpolators();
  createSubmodels(argc, argv);
  checkInputsAsTaken();
  // Lines of the control file that no reader took: a deleted section header
  // leaves its lines behind the section before, where they would go unread.
  warnAboutLinesLeftUnread(diagnostics, settings.controlFilePath);
  warnAboutSectionHeaders(diagnostics, settings.controlFilePath);

  writeEntry(diagnostics, "end of initialization reached...");
  initialised = 1;
  publishFloatingPointFlags();
}

void ModellApplication::createSubmodels(int argc, char** argv) {
  DiagnosticsStream* d = diagnostics;
  StatisticsRegistry* statistics = statisticsRegistry.get();
  const int size = statisticsRegistrySize;
  const SubmodelSettings& common = submodelSettings;

  int error = 0;
  createTracerSetup();
  createForcingCorrections();
  createEvapotranspirationSnowInterception(false);

  createChecked(siltingUpModel, d, statistics, size, "SiltingUpModel", common);
  siltingUpModel->selectWaterInputGrid(interceptionBeforeSnow);

  substepCount = setupObject->readGroundwaterSubsteps();
  // The soil model keeps the set-up object's river-link and region lists
  // for its re-infiltration cells.
  riverLinkLists.receiveLists = &setupObject->ownRegionLinkCells;
  riverLinkLists.sendLists = &setupObject->ownLinkCellsByRegion;
  riverLinkLists.links = &setupObject->riverLinks;

  SubmodelSettings soilSettings = common;
  soilSettings.irrigationTable = settings.irrigationTable;
  soilSettings.substepCount = substepCount;
  createChecked(unsaturatedZone, d, statistics, size, "unsatzon_model", soilSettings,
                &riverLinkLists);
  unsaturatedZone->computeMaxPumping();
  unsaturatedZone->selectWaterInputGrid(interceptionBeforeSnow);

  dumpOptions = readDumpOptions(d, argc, argv);
  const DumpOptions& dump = dumpOptions;
  unsaturatedZone->setDumpOptions(dump.dumpMode, dump.closeAfterDump, dump.repairAfterDump,
                                  dump.maxDumpFiles);

  evapotranspiration->readLakeParameters("[lake_model]");
  snowModel->linkLakeModel("[lake_model]");
  snowModel->setHeatTransferActive(unsaturatedZone->isHeatTransferActive());
  snowModel->linkLayeredSnowModel(unsaturatedZone->isLayeredSnowActive(),
                                  unsaturatedZone->getSnowPropertyTable(),
                                  unsaturatedZone->getFreshSnowTemperatureOffset());
  snowModel->checkStoredLiquid(unsaturatedZone->isLayeredSnowActive());
  // The snow a state holds stays in the model when the layered snow is
  // switched on or off between the runs.
  if (unsaturatedZone->layeredSnowStartsWithoutPack()) snowModel->packStoredCover();
  if (unsaturatedZone->stateHeldLayeredSnow()) {
    snowModel->coverFromLayeredState(unsaturatedZone->getStorageContentFileName());
  }
  snowModel->setDumpOptions(dump.dumpMode, dump.closeAfterDump, dump.repairAfterDump,
                            dump.maxDumpFiles);

  SubmodelSettings substepSettings = common;
  substepSettings.substepCount = substepCount;
  createChecked(surfaceRouting, d, statistics, size, "SurfaceRoutingModel", substepSettings);
  surfaceRouting->setDumpOptions(dump.dumpMode, dump.closeAfterDump, dump.repairAfterDump,
                                 dump.maxDumpFiles);

  // Irrigation, groundwater flow and routing work with the unsaturated
  // zone's own zone ranking.
  SubmodelSettings soilZoneSettings = withZoneDataOf(common, *unsaturatedZone);
  soilZoneSettings.irrigationTable = settings.irrigationTable;
  createChecked(irrigationModel, d, statistics, size, "irrigation", soilZoneSettings);
  soilZoneSettings.substepCount = substepCount;
  createChecked(groundwaterFlow, d, statistics, size, "groundwater_flow", soilZoneSettings);

  evapotranspiration->setSubstepCount(substepCount);
  unsaturatedZone->groundwaterFlowActive = groundwaterFlow->getFlowControl() != 0 ? 1 : 0;

  irrigationModel->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  // Of snow and interception, the one that runs second takes the tracer of
  // the water the first releases: the first one's grids come first.
  const auto snowTracers = [&] {
    snowModel->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
    checked(error);
  };
  const auto interceptionTracers = [&] {
    interceptionModel->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
    checked(error);
  };
  if (interceptionBeforeSnow) {
    interceptionTracers();
    snowTracers();
  } else {
    snowTracers();
    interceptionTracers();
  }
  interceptionModel->setInitialised(1);
  siltingUpModel->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  siltingUpModel->setInitialised(1);
  groundwaterFlow->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  unsaturatedZone->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  unsaturatedZone->setInitialised(1);
  surfaceRouting->createTracerGrids(error, tracerCount, tracerDefinitions, statistics, size);
  checked(error);
  surfaceRouting->setInitialised(1);

  // Routing starts at the first step: it receives the start date where the
  // others receive the end date.
  SubmodelSettings routingSettings = withZoneDataOf(common, *unsaturatedZone);
  routingSettings.endDate = common.startDate;
  createChecked(routingModel, d, statistics, size, "routing_model", routingSettings, tracerCount,
                tracerDefinitions, unsaturatedZone->getReadStorageFlag());
  linkRouting();

  createOutputModules(substepSettings);

  if (unsaturatedZone->getFlowControl() > 0) {
    writeEntry(d, "initializing re-infiltration in-order-processing...");
    unsaturatedZone->prepareMPIReinfiltration();
  }
  setupObject->resolveCouplingEntities(statistics, size);
}

void ModellApplication::linkRouting() {
  unsatzonmodellklasse& soil = *unsaturatedZone;
  const bool routingOn = routingModel->getFlowControl() > 0;
  const std::string storageFile = soil.getStorageContentFileName();
  // A state of another time step under read flag 3: the sections kept in
  // steps are not read, their parts start from their computed start.
  const int readStorage = soil.stepBoundReadFlag();

  if (surfaceRouting->getFlowControl() > 0) {
    surfaceRouting->linkQBb(soil.getBaseflowArray());
    surfaceRouting->linkKelsqd(soil.getKelsqd());
    surfaceRouting->linkKelsqi(soil.getKelsqi());
    surfaceRouting->readStorageContent(storageFile, readStorage);
    soil.setSurfaceRoutingActive(true);
  }
  if (routingOn) {
    double** runoff = surfaceRouting->getFlowControl() > 0 ? surfaceRouting->getQg()
                                                           : soil.getTotalRunoffArray();
    routingModel->linkDischargeInput(runoff);
  }

  routingModel->initializeLakeModel(interceptionBeforeSnow);

  if (routingOn) {
    routingModel->connectAbstractionsAndInitialize();
    routingModel->linkIrrigationRequest(irrigationModel->getSurfaceWaterRequest(),
                                        irrigationModel->largestRiverClaims());
    groundwaterFlow->linkRiverFlowRecords(soil.getSubbasinExchange());
    routingModel->linkRiverFlowRecords(soil.getSubbasinExchange());
    routingModel->readStorageContent(storageFile, readStorage);
    routingModel->setInitialised(1);
  }

  irrigationModel->linkRiverFlowRecords(soil.getSubbasinExchange());
  irrigationModel->linkQg(soil.getTotalRunoffArray());
  irrigationModel->linkGroundwaterSource(soil.getGroundwaterSource());
  irrigationModel->linkMaxIrrigation(routingModel->getMaxIrrig(),
                                     routingModel->getMaxIrrigFromReservoirs());
  irrigationModel->linkRoutingTarget(routingModel->getRoutingTarget());
  irrigationModel->linkAbfrel(routingModel->getAbfrel());
  irrigationModel->setInitialised(1);

  groundwaterFlow->linkQg(soil.getTotalRunoffArray());
  groundwaterFlow->setInitialised(1);

  if (snowModel->getFlowControl() > 0) {
    snowModel->setTotalRunoffLink(soil.getTotalRunoffArray());
    snowModel->readStorageContent(storageFile, readStorage);
    snowModel->setInitialised(1);
  }
}

void ModellApplication::publishFloatingPointFlags() noexcept {
  teilmodellklasse* const models[kFloatingPointFlagCount] = {
      unsaturatedZone.get(), radiationCorrection.get(), evapotranspiration.get(),
      snowModel.get(),       interceptionModel.get(),   irrigationModel.get(),
      groundwaterFlow.get(), routingModel.get()};
  for (std::size_t i = 0; i < kFloatingPointFlagCount; ++i) {
    floatingPointFlags_[i].store(models[i] != nullptr ? &models[i]->floatingPointError : nullptr);
  }
}

bool ModellApplication::raiseFloatingPointErrorFlags() noexcept {
  volatile std::sig_atomic_t* soilFlag = floatingPointFlags_[0].load();
  if (soilFlag == nullptr || *soilFlag != 0) return false;
  for (auto& slot : floatingPointFlags_) {
    volatile std::sig_atomic_t* flag = slot.load();
    if (flag != nullptr) *flag = 1;
  }
  return true;
}
