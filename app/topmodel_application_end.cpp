// The end of a halvovcz run: every buffered output is written first, then
// every module releases its data (routing creates the storage content file
// with its section, the soil model appends its own or, with routing off,
// creates the file, then snow appends its own), and the objects of the run
// are deleted.

#include "app/topmodel_application.h"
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

void TopmodelApplication::ClearMemory() {
  try {
    if (!stoppedByFailure) writeEntry(diagnostics, "end of simulation reached successfully!");
    writeEntry(diagnostics, "free memory ...");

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
          for (std::size_t i = 1; i <= inputCount(); ++i) interpolators[i]->flushStatistics();
        },
        [&] { evapotranspiration->flushStatistics(); }, [&] { snowModel->writeStatistics(); },
        [&] { interceptionModel->flushStatistics(); },
        [&] { infiltrationModel->flushStatistics(); }, [&] { routingModel->flushOutputs(); },
        [&] { regionalSuperposition->flushStatistics(); }, [&] { specialOutput->flushAll(); },
        [&] { dataAssimilation->flushOutputs(); }, [&] { setupObject->flushGridStatistics(); });
    if (endStatesWithheld) withholdEndStates();
    // The time of the state and the sums of periods under way, before the
    // modules release their grids.
    std::string endSections;
    attempt([&] { endSections = endStateSections(); });

    // 2. The inputs, from the last to the first, and their names.
    for (std::size_t i = inputCount(); i >= 1; --i) {
      attempt([&] { interpolators[i]->deleteModule(); });
    }
    settings.meteoNames.clear();
    writeEntry(diagnostics, "meteointerpolators are freed...");

    // 3. Tracer grids.
    attempt([&] { snowModel->releaseTracerGrids(); });
    attempt([&] { interceptionModel->releaseTracerGrids(); });
    attempt([&] { infiltrationModel->releaseTracerGrids(); });

    // 4. The modules; this order makes the storage content file: routing
    // creates it, or with routing off the soil model does.
    infiltrationModel->appendStorageSection = routingModel->getFlowControl() > 0;
    modelobject* const modules[] = {
        routingModel.get(),           infiltrationModel.get(),     interceptionModel.get(),
        snowModel.get(),              evapotranspiration.get(),    radiationCorrection.get(),
        regionalSuperposition.get(),  precipitationCorrection.get(), tracerSetup.get(),
        specialOutput.get(),          dataAssimilation.get(),      setupObject.get()};
    for (modelobject* module : modules) attempt([&] { module->deleteModule(); });

    // 5. The time of the state and the sums of periods under way, behind
    // every module's section; the registries.
    attempt([&] { appendEndStateSections(endSections); });
    gridRegistry.reset();
    writeEntry(diagnostics, "o.k.");
    writeEntry(diagnostics, "now removing modules...");

    // 6. The objects themselves.
    infiltrationModel.reset();
    deleteSharedModules();
    initialised = 0;
    if (firstFailure != 0) throw firstFailure;
    if (!stoppedByFailure) writeEntry(diagnostics, "o.k.\n\nthe end.");
  } catch (int) {
    // The failure itself has its FATAL entry; this one only traces its way
    // up to the top level, which writes the one FATAL line of the exception.
    writeEntry(diagnostics, "DEBUG: Exception in Modellapplication::ClearMemory() caught!");
    throw;
  }
}

void TopmodelApplication::withholdEndStates() {
  withholdSharedEndStates();
  if (infiltrationModel) infiltrationModel->setInitialised(0);
}

std::vector<std::string> TopmodelApplication::storageContentFiles() const {
  const std::string* name = infiltrationModel ? infiltrationModel->getStorageContentFileName()
                                              : nullptr;
  if (name == nullptr || name->empty()) return {};
  std::string path = *name;
  prefixDirectory(settings.defaultOutputDirectory, path);
  return {path};
}

std::string TopmodelApplication::storedStateFile() const {
  if (!infiltrationModel || infiltrationModel->storageReadControl == 0) return {};
  const std::string* name = infiltrationModel->getStorageContentFileName();
  if (name == nullptr || name->empty()) return {};
  std::string path = *name;
  prefixDirectory(settings.initialStateDirectory, path);
  return path;
}

const state_time::StateTime* TopmodelApplication::storedStateTime() const {
  return infiltrationModel && infiltrationModel->storedStateTime ? &*infiltrationModel->storedStateTime : nullptr;
}

void TopmodelApplication::carryProgramStepState(step_state::Carried& carried) {
  if (infiltrationModel) infiltrationModel->carryStepState(carried);
}
