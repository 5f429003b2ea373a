// Set-up shared by both programs' runs: registries, the set-up object, the
// meteorological inputs, the forcing corrections and the evapotranspiration,
// snow and interception models with their links.

#include <iostream>
#include <new>
#include <utility>

#include "app/model_grid_ranges.h"
#include "app/model_run.h"
#include "core/diagnostics_stream.h"
#include "core/run_files.h"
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

namespace {

// Interception methods from this code on run before snow.
constexpr int kFirstCanopySnowMethod = 11;

}  // namespace

ModelRun::ModelRun() : menuInput(&std::cin), submodelSettings(runFiles) {}

ModelRun::~ModelRun() = default;

void ModelRun::init(DiagnosticsStream* diagnosticsStream, int argc, char** argv,
                    int controlFileIndex) {
  diagnostics = diagnosticsStream;
  runStartStamp_ = diagnosticsTimeStamp();
  std::erase(runStartStamp_, '-');
  std::erase(runStartStamp_, ':');
  try {
    // buildRun is the virtual part each program supplies. The restore and check calls work on what
    // it has built, so they stay behind it.
    buildRun(argc, argv, controlFileIndex);
    restorePeriodSums();
    restoreStepState();
    checkStoredLeafOut();
    checkOutputsBeforeFirstStep();
  } catch (int) {
    // The failure itself has its FATAL entry; this one only traces its way
    // up to the top level, which writes the one FATAL line of the exception.
    writeEntry(diagnostics, "DEBUG: exceptions in ModellApplication::init() caught!");
    // Rethrown unchanged, so the caller still receives the original int code.
    throw;
  }
}

void ModelRun::buildSetupObject(int soilModelKind) {
  try {
    gridRegistry = std::make_unique<GridRegistry>();
  } catch (const std::bad_alloc&) {
    // An allocation failure leaves here as the int code 1, which the catch in init handles like
    // other failures.
    throwFatal(diagnostics, 1, "FATAL: no free memory for creating grids ");
  }
  statisticsRegistry = std::make_unique<StatisticsRegistry>(statisticsRegistrySize);

  int error = 0;
  // The set-up object receives raw pointers to both registries, so they must exist before it and
  // outlive its use of them.
  setupObject = std::make_unique<defaultini>(error, diagnostics, controlFileName,
                                             statisticsRegistry.get(), statisticsRegistrySize,
                                             soilModelKind, gridRegistry.get(), runFiles);
  // The constructor reports failure through error. Throwing it as an int lets init trace it and
  // pass it on.
  if (error != 0) throw error;
  setupObject->parameterGridRanges = modelParameterGridRanges();
  setupObject->startStateGridRanges = modelStartStateGridRanges();
  // Each call does one stage and sets done after the last. The statistics grids and the settings
  // are taken only from a set-up that has run all its stages.
  for (bool done = false; !done;) setupObject->initStep(done);
  setupObject->createGridStatistics();
  setupObject->handOverSettings(settings);
  setupObject->setInitialised(1);
}

void ModelRun::createInterpolators() {
  const int count = settings.meteoCount;
  interpolators.clear();
  // Inputs are numbered from 1 and slot 0 stays null. Three inputs give four slots; a count of
  // zero or less gives just the empty slot 0.
  interpolators.resize(static_cast<std::size_t>(count > 0 ? count : 0) + 1);
  for (int i = 1; i <= count; ++i) {
    nextFreeGridIndex =
        setupObject->requireFreeGridIndex("FATAL: no more free grids in memeory, (max. ", ")!");
    // Names use the same numbering from 1. If the list is shorter than the count, the input gets
    // an empty name instead of a read past the end.
    const std::string name =
        static_cast<std::size_t>(i) < settings.meteoNames.size() ? settings.meteoNames[i] : "";
    meteointerpol& input =
        createChecked(interpolators[i], diagnostics, statisticsRegistry.get(),
                      statisticsRegistrySize, name, submodelSettings, nextFreeGridIndex);
    // The general switch is set first because an irrigation input overrides it with 0 below.
    input.setNoStationWarning(settings.stationWarningSwitch);
    // The interval is held in minutes, so 1440 becomes 24 hours.
    input.setTimeStepHours(settings.minToIntEnd / kMinutesPerHour);
    // Irrigation amounts are given where irrigation happens; cells far from
    // any of them are the rule, not a warning.
    if (name.find("irrigation_amounts") != std::string::npos) input.setNoStationWarning(0);
    input.setInitialised(1);
  }
}

// Works in two passes: the first gives every input the step length and pairs vapour pressures with
// their companions, the second runs the checks. The split lets a check rely on links to inputs
// that stand later in the list.
void ModelRun::checkInputsAsTaken() {
  // The inputs by name; a vapour pressure "vapor_pressure<suffix>" is
  // judged beside the stations of "temperature<suffix>" and
  // "air_humidity<suffix>" (the names the sub-models take them by).
  const auto inputNamed = [&](const std::string& name) -> meteointerpol* {
    // Starts at 1 because slot 0 holds no object. With duplicate names the first one is found.
    for (std::size_t i = 1; i < interpolators.size(); ++i) {
      if (interpolators[i]->moduleName == name) return interpolators[i].get();
    }
    return nullptr;
  };
  const std::string vapour = "vapor_pressure";
  for (std::size_t i = 1; i < interpolators.size(); ++i) {
    meteointerpol& input = *interpolators[i];
    // stepMinutes asks the sub-models for their interval, so they must exist by now; without one
    // switched on it returns the default of a whole day.
    input.setStepMinutes(stepMinutes());
    if (input.moduleName.compare(0, vapour.size(), vapour) != 0) continue;
    // For "vapor_pressure_2" the suffix is "_2", which leads to "temperature_2" and
    // "air_humidity_2". The plain name has an empty suffix.
    const std::string suffix = input.moduleName.substr(vapour.size());
    meteointerpol* temperature = inputNamed("temperature" + suffix);
    // Temperature is required for the pairing, while humidity may be absent and is then passed as
    // null.
    if (temperature != nullptr) input.readBeside(temperature, inputNamed("air_humidity" + suffix));
  }
  // Those read beside others after them.
  for (bool beside : {false, true}) {
    for (std::size_t i = 1; i < interpolators.size(); ++i) {
      if (interpolators[i]->readsBeside() == beside) interpolators[i]->checkInputAsTaken();
    }
  }
}

void ModelRun::createTracerSetup() {
  int error = 0;
  tracerSetup = std::make_unique<tracer_ini_class>(error, diagnostics, settings.controlFilePath,
                                                   tracerCount, tracerDefinitions, runFiles,
                                                   submodelSettings.modelObjectOptions());
  if (error != 0) throw error;
  tracerSetup->setInitialised(1);
}

void ModelRun::createForcingCorrections() {
  DiagnosticsStream* d = diagnostics;
  StatisticsRegistry* statistics = statisticsRegistry.get();
  const int size = statisticsRegistrySize;
  const SubmodelSettings& common = submodelSettings;

  // The regional superposition throws its codes itself.
  int error = 0;
  regionalSuperposition = std::make_unique<RegionalSuperposition>(
      error, d, statistics, size, "RegionalSuperposition", common);

  createChecked(precipitationCorrection, d, &interpolators, &settings.meteoNames, common);
  // The elevation comes from the set-up object, so buildSetupObject has to be complete before this
  // method runs.
  precipitationCorrection->setMaximumElevation(setupObject->getMaxElevation());
  precipitationCorrection->setInitialised(1);

  createChecked(radiationCorrection, d, statistics, size, "radiation_correction", common);
  radiationCorrection->setInitialised(1);
}

// Needs the radiation correction from createForcingCorrections, whose grid both models below take.
// Evapotranspiration is created first but marked initialised only after the snow model has
// supplied its storage and method.
void ModelRun::createEvapotranspirationSnowInterception(bool linkSoilStorage) {
  DiagnosticsStream* d = diagnostics;
  StatisticsRegistry* statistics = statisticsRegistry.get();
  const int size = statisticsRegistrySize;
  const SubmodelSettings& common = submodelSettings;

  createChecked(evapotranspiration, d, statistics, size, "evapotranspiration", common);
  if (linkSoilStorage) evapotranspiration->linkSoilStorageGrids();
  evapotranspiration->setRadiationCorrectionGrid(radiationCorrection->getCorrectionGrid());

  createChecked(snowModel, d, statistics, size, "snow_model", common);
  snowModel->setRadiationCorrectionLink(radiationCorrection->getCorrectionGrid());
  evapotranspiration->setSnowModelData(snowModel->getSolidSnowStorage());
  evapotranspiration->setSnowModelMethod(snowModel->getSnowMethod());
  evapotranspiration->setInitialised(1);

  createChecked(interceptionModel, d, statistics, size, "interception_model", common);
  interceptionMethod = interceptionModel->getMethod();
  // Method 11 and above sets the flag, method 10 does not. It decides both the threshold hand-over
  // and what the snow model is told below.
  interceptionBeforeSnow = interceptionMethod >= kFirstCanopySnowMethod;
  if (interceptionBeforeSnow) {
    // Rain and snow are told apart on the canopy as the snow model does it.
    interceptionModel->transitionZone = snowModel->transzone;
    interceptionModel->rainSnowThreshold = snowModel->T0R;
  }
  // Called in both cases, so the snow model is told explicitly when there is no canopy input.
  snowModel->setCanopySnowInput(interceptionBeforeSnow);
}

// The routing model must already exist. Its reservoirs and lake array are gathered before data
// assimilation is created, because that constructor takes both.
void ModelRun::createOutputModules(const SubmodelSettings& outputSettings) {
  DiagnosticsStream* d = diagnostics;
  StatisticsRegistry* statistics = statisticsRegistry.get();
  const int size = statisticsRegistrySize;
  createChecked(specialOutput, d, statistics, size, "special_output", outputSettings);
  if (routingModel->getFlowControl() != 0) {
    routingModel->collectReservoirs(reservoirs);
    routingLakeArray = routingModel->lakeArray;
  } else {
    routingLakeArray = nullptr;
  }
  createChecked(dataAssimilation, d, statistics, size, "data_assimilation", outputSettings,
                &reservoirs, routingLakeArray);
}

// The set-up object and then the statistics registry go last, since the modules were created with
// a raw pointer to that registry. Resetting an empty pointer does nothing, so a partly built run
// can be released too.
void ModelRun::deleteSharedModules() {
  // Runs from the last input down to 1: with four slots it visits 3, 2 and 1. An empty list ends
  // the loop at once.
  for (std::size_t i = interpolators.size(); i-- > 1;) interpolators[i].reset();
  interpolators.clear();
  // Keeps the count in line with the emptied list, so loops over meteoCount find no input.
  settings.meteoCount = 0;
  tracerSetup.reset();
  routingModel.reset();
  interceptionModel.reset();
  snowModel.reset();
  evapotranspiration.reset();
  radiationCorrection.reset();
  regionalSuperposition.reset();
  precipitationCorrection.reset();
  specialOutput.reset();
  dataAssimilation.reset();
  setupObject.reset();
  statisticsRegistry.reset();
}
