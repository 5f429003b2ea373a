// The end of a run whose time loop failed: where the run stopped, every
// buffered row, and the end states where the model's state is whole.

#include <string>
#include <vector>

#include "app/model_run.h"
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

void ModelRun::endAfterFailure() {
  // The answer "cancel now" to the menu of the coupling wait ends the run
  // by its code: as the answer elsewhere, it saves nothing.
  if (commandFlag == kCommandCancelNow) return;
  stoppedByFailure = true;
  if (computingState_) {
    // Part of the model has computed the step, part has not: a continued
    // run must not start from such a state.
    endStatesWithheld = true;
    // An earlier run's end state in this run's place would pass for this
    // run's: it is renamed, never deleted.
    const std::vector<std::string> setAside = setOlderEndStateAside();
    std::string aside;
    for (const std::string& move : setAside) aside += (aside.empty() ? "" : ", ") + move;
    writeEntry(diagnostics, "FATAL: the run stopped in the middle of its step of ",
               dateWithHourText(stepDate),
               ": the tables hold the rows written up to there; no end state is written (the "
               "storage content file and the grids of the run's end), since part of the model "
               "had computed this step and part had not",
               setAside.empty() ? std::string()
                                : "; the end state an earlier run left in their place is set "
                                  "aside: " + aside);
  } else if (stateComputed_) {
    writeEntry(diagnostics, "FATAL: the run stopped after its step of ",
               dateWithHourText(stateDate_),
               ": the tables hold the rows of the steps up to it, and the end states written "
               "are those after it");
  } else {
    writeEntry(diagnostics,
               "FATAL: the run stopped before its first step was computed: the end states "
               "written are those it started from");
  }
  // What fails from here has written its FATAL entry; the run ends with the
  // code of the failure that stopped it.
  try {
    // The grids of the run's end, as for a run whose data end with the step.
    if (!computingState_ && stateComputed_) setupObject->finishRunOutput(stateDate_);
  } catch (...) {
  }
  try {
    ClearMemory();
  } catch (...) {
  }
}

void ModelRun::withholdSharedEndStates() {
  modelobject* const modules[] = {
      radiationCorrection.get(), regionalSuperposition.get(), precipitationCorrection.get(),
      evapotranspiration.get(),  snowModel.get(),             interceptionModel.get(),
      routingModel.get(),        specialOutput.get(),         dataAssimilation.get(),
      tracerSetup.get(),         setupObject.get()};
  for (modelobject* module : modules) {
    if (module != nullptr) module->setInitialised(0);
  }
  for (auto& input : interpolators) {
    if (input) input->setInitialised(0);
  }
}
