// The end of a model run: every buffered output is written first, then every
// module releases its data (writing its end state where it has one), and
// the objects of the run are deleted.

#include "app/modell_application.h"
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

void ModellApplication::ClearMemory() {
  // From here on the SIGFPE handler leaves the modules alone.
  for (auto& flag : floatingPointFlags_) flag.store(nullptr);
  try {
    if (!stoppedByFailure) writeEntry(diagnostics, "reached end of simulation sucessfully");

    // An output that cannot be written (a full disk) must not cost the
    // others: every step below runs, each failure has written its FATAL
    // entry where it happened, and the run ends with the first code after
    // everything else was written and released.
    int firstFailure = 0;
    const auto attempt = [&firstFailure](const auto& operation) {
      const int code = runEach(operation);
      if (firstFailure == 0) firstFailure = code;
    };

    // 1. Every buffered output, before anything is released.
    firstFailure = runEach(
        [&] {
          for (std::size_t i = 1; i < interpolators.size(); ++i) {
            if (interpolators[i]) interpolators[i]->flushStatistics();
          }
        },
        [&] { if (regionalSuperposition) regionalSuperposition->flushStatistics(); },
        [&] { if (evapotranspiration) evapotranspiration->flushStatistics(); },
        [&] { if (snowModel) snowModel->writeStatistics(); },
        [&] { if (interceptionModel) interceptionModel->flushStatistics(); },
        [&] { if (irrigationModel) irrigationModel->flushStatistics(); },
        [&] { if (siltingUpModel) siltingUpModel->writeStatistics(); },
        [&] { if (unsaturatedZone) unsaturatedZone->writeStatistics(); },
        [&] { if (surfaceRouting) surfaceRouting->flushStatistics(); },
        [&] { if (groundwaterFlow) groundwaterFlow->flushOutputs(); },
        [&] { if (routingModel) routingModel->flushOutputs(); },
        [&] { if (specialOutput) specialOutput->flushAll(); },
        [&] { if (dataAssimilation) dataAssimilation->flushOutputs(); },
        [&] { if (setupObject) setupObject->flushGridStatistics(); });
    if (endStatesWithheld) withholdEndStates();
    // The time of the state and the sums of periods under way, before the
    // modules release their grids.
    std::string endSections;
    attempt([&] { endSections = endStateSections(); });

    // 2. The inputs, from the last to the first, and their names.
    for (std::size_t i = interpolators.size(); i-- > 1;) {
      if (interpolators[i]) attempt([&] { interpolators[i]->deleteModule(); });
    }
    settings.meteoNames.clear();

    // 3. Tracer grids.
    teilmodellklasse* const tracerModules[] = {
        snowModel.get(),       interceptionModel.get(),     siltingUpModel.get(),
        irrigationModel.get(), groundwaterFlow.get(),       regionalSuperposition.get(),
        dataAssimilation.get()};
    for (teilmodellklasse* module : tracerModules) {
      if (module != nullptr) attempt([&] { module->releaseTracerGrids(); });
    }

    // 4. Routing and the unsaturated zone, which write their end states.
    const bool routingOn = routingModel && routingModel->getFlowControl() != 0;
    if (routingModel) attempt([&] { routingModel->deleteModule(); });
    const bool soilOn = unsaturatedZone && unsaturatedZone->getFlowControl() != 0;
    if (unsaturatedZone) attempt([&] { unsaturatedZone->finishRun(routingOn); });
    const bool routingOrSoilOn = routingOn || soilOn;
    if (siltingUpModel) attempt([&] { siltingUpModel->deleteModule(); });
    if (surfaceRouting) attempt([&] { surfaceRouting->releaseGrids(routingOrSoilOn); });

    // 5. The other modules, the set-up object last.
    modelobject* const modules[] = {
        interceptionModel.get(),       irrigationModel.get(),
        snowModel.get(),               evapotranspiration.get(),
        radiationCorrection.get(),     regionalSuperposition.get(),
        precipitationCorrection.get(), groundwaterFlow.get(),
        tracerSetup.get(),             specialOutput.get(),
        dataAssimilation.get(),        setupObject.get()};
    for (modelobject* module : modules) {
      if (module != nullptr) attempt([&] { module->deleteModule(); });
    }

    // 6. The time of the state and the sums of periods under way, behind
    // every module's section; the run's tables and texts.
    attempt([&] { appendEndStateSections(endSections); });
    gridRegistry.reset();
    controlFileName.clear();
    settings.controlFilePath.clear();
    if (settings.outputListCount > 0) {
      settings.outputListCodes.clear();
      settings.outputListCount = 0;
    }
    if (!stoppedByFailure) writeEntry(diagnostics, "o.k.\n");
    writeEntry(diagnostics, "deleting modules...");

    // 7. The objects themselves.
    groundwaterFlow.reset();
    irrigationModel.reset();
    siltingUpModel.reset();
    surfaceRouting.reset();
    unsaturatedZone.reset();
    deleteSharedModules();
    settings.instanceCellCounts.clear();
    settings.distributedListA.clear();
    settings.distributedListB.clear();
    hruList.clear();
    if (firstFailure != 0) throw firstFailure;
  } catch (int) {
    if (diagnostics != nullptr) {
      // The failure itself has its FATAL entry; this one only traces its way
      // up to the top level, which writes the one FATAL line of the exception.
      writeEntry(diagnostics, "DEBUG: Exception in Modellapplication::ClearMemory() caught!");
    }
    throw;
  }
}

void ModellApplication::withholdEndStates() {
  withholdSharedEndStates();
  modelobject* const modules[] = {siltingUpModel.get(), surfaceRouting.get(),
                                  unsaturatedZone.get(), irrigationModel.get(),
                                  groundwaterFlow.get()};
  for (modelobject* module : modules) {
    if (module != nullptr) module->setInitialised(0);
  }
}

std::vector<std::string> ModellApplication::storageContentFiles() const {
  if (!unsaturatedZone) return {};
  const std::string name = unsaturatedZone->getStorageContentFileName();
  if (name.empty()) return {};
  std::string path = name;
  prefixDirectory(settings.defaultOutputDirectory, path);
  return {path};
}

std::string ModellApplication::storedStateFile() const {
  if (!unsaturatedZone || unsaturatedZone->getReadStorageFlag() != 1) return {};
  std::string path = unsaturatedZone->getStorageContentFileName();
  if (path.empty()) return {};
  prefixDirectory(settings.initialStateDirectory, path);
  return path;
}

const state_time::StateTime* ModellApplication::storedStateTime() const {
  return unsaturatedZone && unsaturatedZone->getStoredStateTime() ? &*unsaturatedZone->getStoredStateTime() : nullptr;
}
