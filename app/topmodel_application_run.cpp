// The time loop of a halvovcz run: one pass is one model time step in which
// the forcing is interpolated and every module is called once in its fixed
// order. A pending Ctrl-C is served at the start of a step, never in the
// middle of one.

#include <algorithm>
#include <cstdlib>
#include <istream>
#include <string>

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

namespace {

constexpr const char* kCtrlCMenu =
    "SKIP: \nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval "
    "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers "
    "and go on with simulation\n\nchoose one of the above options: ";

// Longest menu answer read [characters].
constexpr std::size_t kMenuAnswerLength = 300;

constexpr int kDecimal = 10;

}  // namespace

int TopmodelApplication::run() {
  try {
    while (!endReached) runStep();
    return timeLoopStatus();
  } catch (int) {
    // The failure itself has its FATAL entry; this one only traces its way
    // up to the top level, which writes the one FATAL line of the exception.
    writeEntry(diagnostics, "DEBUG: Exception in Modellapplication::run() caught!");
    throw;
  }
}

void TopmodelApplication::runStep() {
  // A termination request, and a Ctrl-C that nobody can answer, are served
  // like the menu answer 1, without the menu.
  if (takeTerminationRequest() || takeUnanswerableInterrupt()) {
    cancelWithNextInterval();
    rearmSigintHandler();
  } else {
    serveCtrlC();
  }
  takeDateFromFirstInput();
  const ModelDate d = stepDate;

  // Forcing, the set-up object's grids and data assimilation.
  interpolateForcing();
  beginStateComputation();
  const int minutes = stepMinutes();
  setupObject->updatePeriodicGrids(d.hour, d.day, d.month, d.year, minutes);
  infiltrationsmodellklasse& soil = *infiltrationModel;
  setupObject->updateVegetationParametersNoMoistureStress(
      d.hour, d.day, d.month, d.year, minutes, soil.SBold.data, soil.SSP.data, soil.nFKia.data,
      soil.SBia.data);
  dataAssimilation->runTimeStep(d.hour, d.day, d.month, d.year);
  writeForcingOutputs();

  // Vertical processes: the soil model runs once per step.
  radiationCorrection->runTimeStep(d.hour, d.day, d.month, d.year);
  evapotranspiration->computePotentialET(d.hour, d.day, d.month, d.year);
  evapotranspiration->computeSnowEvaporation(d.hour, d.day, d.month, d.year);
  if (interceptionBeforeSnow) {
    interceptionModel->runTimeStep(d.hour, d.day, d.month, d.year);
    snowModel->runTimeStep(d.hour, d.day, d.month, d.year);
    snowModel->finishTimeStep(d.hour, d.day, d.month, d.year);
  } else {
    snowModel->runTimeStep(d.hour, d.day, d.month, d.year);
    snowModel->finishTimeStep(d.hour, d.day, d.month, d.year);
    interceptionModel->runTimeStep(d.hour, d.day, d.month, d.year);
  }
  soil.runTimeStep(d.hour, d.day, d.month, d.year);
  evapotranspiration->computeRealETFromSoilStorage(d.hour, d.day, d.month, d.year);
  routingModel->runTimeStep(d.hour, d.day, d.month, d.year);
  completeStateComputation(d);

  writeStepOutputs();
  advanceInputs();
  // Data that end before the control file's end date make this step the
  // end of the run: what the end makes due and the step has not written
  // yet follows now.
  if (endReached) setupObject->finishRunOutput(d);
}

void TopmodelApplication::serveCtrlC() {
  if (commandFlag != kCommandCancelWithNextInterval) return;
  commandFlag = kCommandContinue;
  *diagnostics << kCtrlCMenu << kEndEntry;
  const int answer = readMenuAnswer();
  switch (answer) {
    case kCommandCancelWithNextInterval:
      cancelWithNextInterval();
      break;
    case kCommandCancelNow:
      cancelNow();
    case kCommandFlushAndContinue: {
      const int failure = runEach([this] { flushAll(); });
      commandFlag = kCommandContinue;
      rearmSigintHandler();
      if (failure != 0) throw failure;
      return;
    }
    default:
      commandFlag = kCommandContinue;
      break;
  }
  rearmSigintHandler();
}

int TopmodelApplication::readMenuAnswer() {
  std::istream& input = *menuInput;
  std::string word;
  if (!(input >> word)) {
    // Closed or exhausted input (a run without a terminal): continue.
    input.clear();
    return kCommandContinue;
  }
  word.resize(std::min(word.size(), kMenuAnswerLength));
  return static_cast<int>(std::strtol(word.c_str(), nullptr, kDecimal));
}

void TopmodelApplication::cancelWithNextInterval() {
  for (std::size_t i = 1; i <= inputCount(); ++i) interpolators[i]->stopAtCurrentDate();
  takeDateFromFirstInput();
  const ModelDate& d = stepDate;
  modelobject* const modules[] = {radiationCorrection.get(), regionalSuperposition.get(),
                                  evapotranspiration.get(),  snowModel.get(),
                                  interceptionModel.get(),   infiltrationModel.get(),
                                  routingModel.get(),        setupObject.get(),
                                  specialOutput.get()};
  for (modelobject* module : modules) module->setEndTime(d.year, d.month, d.day, d.hour);
  commandFlag = kCommandCancelled;
}

void TopmodelApplication::flushAll() {
  const int failure = runEach(
      [&] {
        for (std::size_t i = 1; i <= inputCount(); ++i) interpolators[i]->flushStatistics();
      },
      [&] { regionalSuperposition->flushStatistics(); },
      [&] { evapotranspiration->flushStatistics(); }, [&] { snowModel->writeStatistics(); },
      [&] { interceptionModel->flushStatistics(); },
      [&] { infiltrationModel->flushStatistics(); }, [&] { routingModel->flushOutputs(); },
      [&] { specialOutput->flushAll(); }, [&] { setupObject->flushGridStatistics(); });
  if (failure != 0) throw failure;
}
