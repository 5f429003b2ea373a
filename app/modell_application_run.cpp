// The time loop of a model run: one pass is one model time step in which
// every meteorological input is interpolated and every sub-model is called
// in its fixed order, with an inner loop of sub-steps for the soil, surface
// and groundwater models. A pending Ctrl-C is served at the start of a step,
// never in the middle of one.

#include <cctype>
#include <istream>

#include "app/modell_application.h"
#include "app/program_entry.h"
#include "core/diagnostics_stream.h"
#include "core/model_date.h"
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

constexpr const char* kCtrlCMenu =
    "SKIP: \n\nCtrl-C: cancel the model? \n0 = no (continue)\n1 = cancel with next interval "
    "(writing all grids and buffers)\n2 = cancel now without saving buffers!\n3 = flush buffers "
    "and go on\n\nchoose one of the above options: ";

}  // namespace

int ModellApplication::run() {
  try {
    if (spinUpSwitch > 0) {
      if (preSpinUp > 0) runPreSpinUp();
      if (spinUpSwitch > 0 && spinUpRepeatCount < 1) endReached = true;
    }
    int repetition = 1;
    while (!endReached) runStep(repetition);
    return timeLoopStatus();
  } catch (int) {
    // The failure itself has its FATAL entry; this one only traces its way
    // up to the top level, which writes the one FATAL line of the exception.
    writeEntry(diagnostics, "DEBUG: Exception in Modellapplication::run() caught!");
    throw;
  }
}

void ModellApplication::runStep(int& repetition) {
  // A termination request, and a Ctrl-C that nobody can answer, are served
  // like the menu answer 1, without the menu, whatever the coupled model's
  // command.
  const bool terminating = takeTerminationRequest() || takeUnanswerableInterrupt();
  if (!terminating) serveCtrlC();
  takeDateFromFirstInput();
  if (couplingActive()) waitForCouplingPartner();
  if (terminating) commandFlag = kCommandCancelWithNextInterval;
  actOnCommand();

  const ModelDate d = stepDate;

  // Forcing.
  interpolateForcing();
  beginStateComputation();
  updateSetupGrids(stepMinutes());
  dataAssimilation->runTimeStep(d.hour, d.day, d.month, d.year);
  writeForcingOutputs();

  // Vertical processes before the sub-steps.
  radiationCorrection->runTimeStep(d.hour, d.day, d.month, d.year);
  evapotranspiration->computePotentialET(d.hour, d.day, d.month, d.year);
  irrigationModel->runTimeStep(d.hour, d.day, d.month, d.year);
  evapotranspiration->computeSnowEvaporation(d.hour, d.day, d.month, d.year);
  if (interceptionBeforeSnow) {
    interceptionModel->runTimeStep(d.hour, d.day, d.month, d.year);
    snowModel->runTimeStep(d.hour, d.day, d.month, d.year);
  } else {
    snowModel->runTimeStep(d.hour, d.day, d.month, d.year);
    interceptionModel->runTimeStep(d.hour, d.day, d.month, d.year);
  }
  siltingUpModel->runTimeStep(d.hour, d.day, d.month, d.year);
  unsaturatedZone->beginTimeStep(d.hour, d.day, d.month, d.year);
  surfaceRouting->beginTimeStep(d.hour, d.day, d.month, d.year);
  evapotranspiration->beginRealETStep(d.hour, d.day, d.month, d.year);
  groundwaterFlow->beginStep(d.hour, d.day, d.month, d.year);

  // Sub-steps of soil, surface and groundwater.
  const int substeps = unsaturatedZone->getSubstepCount();
  for (int l = 1; l <= substeps; ++l) {
    unsaturatedZone->runTimeStep(d.hour, d.day, d.month, d.year);
    surfaceRouting->runTimeStep(d.hour, d.day, d.month, d.year);
    evapotranspiration->subStepHook(d.hour, d.day, d.month, d.year);
    groundwaterFlow->runTimeStep(d.hour, d.day, d.month, d.year);
    specialOutput->writeStep(d.hour, d.day, d.month, d.year, 1, l);
  }

  // After the sub-steps.
  snowModel->finishTimeStep(d.hour, d.day, d.month, d.year);
  unsaturatedZone->computeMaxPumping();
  unsaturatedZone->routeSubbasinRunoff(d.hour, d.day, d.month, d.year);
  surfaceRouting->routeSubbasinStorages(d.hour, d.day, d.month, d.year);
  evapotranspiration->computeTotalEvapotranspiration(d.hour, d.day, d.month, d.year);
  groundwaterFlow->writeStepOutputs(d.hour, d.day, d.month, d.year);
  routingModel->runTimeStep(d.hour, d.day, d.month, d.year);
  unsaturatedZone->writePondingOutput();
  completeStateComputation(d);

  // Output of the step.
  writeStepOutputs();
  if (afterStep) afterStep();

  advanceInputs();
  // Data that end before the control file's end date make this step the end
  // of the run (of the repetition in a spin-up): what the end makes due and
  // the step has not written yet follows now, before the coupled model is
  // told of the end.
  if (endReached) setupObject->finishRunOutput(d);
  if (couplingActive()) writeCouplingOutput(repetition);

  // Spin-up: the time range runs again from its start.
  if (endReached && spinUpRepetitionFollows(repetition)) {
    writeEntry(diagnostics, "INFO: SpinUp reached end of defined time range for run #", repetition,
               ", resetting inputs and starting again now (repetition ", repetition + 1, " of ",
               spinUpRepeatCount, ")");
    endReached = false;
    for (std::size_t i = 1; i <= inputCount(); ++i) {
      interpolators[i]->rewindInput();
      interpolators[i]->advanceRecord();
    }
    ++repetition;
  }
}

bool ModellApplication::spinUpRepetitionFollows(int repetition) const {
  // A cancel with the next interval ends the run, not only its repetition.
  return spinUpSwitch == 1 && repetition < spinUpRepeatCount && commandFlag != kCommandCancelled;
}

void ModellApplication::serveCtrlC() {
  const int remembered = commandFlag;
  // The flag is only written when it is set: the SIGINT handler raises it
  // from 0 alone, so a Ctrl-C arriving now is never overwritten.
  if (remembered != 0) commandFlag = 0;
  if (remembered == kCommandCancelWithNextInterval) {
    *diagnostics << kCtrlCMenu << kEndEntry;
    commandFlag = readMenuAnswer();
  }
}

int ModellApplication::readMenuAnswer() {
  std::istream& input = *menuInput;
  char answer = 0;
  if (!(input >> answer)) {
    // Closed or exhausted input (a run without a terminal): continue.
    input.clear();
    return kCommandContinue;
  }
  return std::isdigit(static_cast<unsigned char>(answer)) ? answer - '0' : kCommandContinue;
}

void ModellApplication::actOnCommand() {
  const int command = commandFlag;
  if (command <= kCommandContinue) return;
  switch (command) {
    case kCommandCancelWithNextInterval:
      cancelWithNextInterval();
      break;
    case kCommandCancelNow:
      cancelNow();
    case kCommandFlushAndContinue:
      flushChain(true);
      commandFlag = kCommandContinue;
      rearmSigintHandler();
      break;
    default:
      commandFlag = kCommandContinue;
      rearmSigintHandler();
      break;
  }
}

void ModellApplication::cancelWithNextInterval() {
  for (std::size_t i = 1; i <= inputCount(); ++i) interpolators[i]->stopAtCurrentDate();
  takeDateFromFirstInput();
  const ModelDate& d = stepDate;
  modelobject* const modules[] = {
      radiationCorrection.get(), regionalSuperposition.get(), evapotranspiration.get(),
      snowModel.get(),           interceptionModel.get(),     siltingUpModel.get(),
      irrigationModel.get(),     unsaturatedZone.get(),       surfaceRouting.get(),
      groundwaterFlow.get(),     routingModel.get(),          setupObject.get(),
      specialOutput.get(),       dataAssimilation.get()};
  for (modelobject* module : modules) module->setEndTime(d.year, d.month, d.day, d.hour);
  commandFlag = kCommandCancelled;
  rearmSigintHandler();
}

void ModellApplication::flushChain(bool includeDataAssimilation) {
  for (std::size_t i = 1; i <= inputCount(); ++i) interpolators[i]->flushStatistics();
  regionalSuperposition->flushStatistics();
  evapotranspiration->flushStatistics();
  snowModel->writeStatistics();
  interceptionModel->flushStatistics();
  siltingUpModel->writeStatistics();
  irrigationModel->flushStatistics();
  unsaturatedZone->writeStatistics();
  surfaceRouting->flushStatistics();
  groundwaterFlow->flushOutputs();
  routingModel->flushOutputs();
  setupObject->flushGridStatistics();
  specialOutput->flushAll();
  if (includeDataAssimilation) dataAssimilation->flushOutputs();
}

void ModellApplication::runPreSpinUp() {
  if (interpolators.size() < 2 || interpolators[1]->moduleName != "temperature") {
    throwFatal(diagnostics, 1035,
               "FATAL: temperature interpolation not found. This is required for pre-SpinUp! (no "
               "regions should be used for pre-SpinUp)");
  }
  meteointerpol& temperature = *interpolators[1];
  // The soil temperatures of the start are computed here: a failure on the
  // way leaves them half spun up.
  beginStateComputation();
  while (!endReached) {
    if (takeTerminationRequest() || takeUnanswerableInterrupt()) cancelWithNextInterval();
    const int remembered = commandFlag;
    if (remembered != 0) commandFlag = 0;
    if (remembered == kCommandCancelWithNextInterval) {
      *diagnostics << kCtrlCMenu << kEndEntry;
      commandFlag = readMenuAnswer();
      switch (commandFlag) {
        case kCommandContinue:
          break;
        case kCommandCancelWithNextInterval:
          cancelWithNextInterval();
          break;
        case kCommandCancelNow:
          cancelNow();
        case kCommandFlushAndContinue:
          flushChain(false);
          commandFlag = kCommandContinue;
          rearmSigintHandler();
          break;
        default:
          if (commandFlag > kCommandFlushAndContinue) {
            commandFlag = kCommandContinue;
            rearmSigintHandler();
          }
          break;
      }
    }
    temperature.getCurrentDate(stepDate.hour, stepDate.day, stepDate.month, stepDate.year);
    const ModelDate& d = stepDate;
    if (temperature.interpolationMethod >= kFirstStationRegressionMethod &&
        temperature.interpolationMethod <= kLastStationRegressionMethod) {
      temperature.computeRegressionFromStations(0);
    }
    if (static_cast<double>(d.hour) + settings.minToIntEnd / kMinutesPerHour == kHoursPerDay) {
      writeEntry(diagnostics, "temperature pre-SpinUp ", dateText(d), " ", d.hour, ". h ");
    }
    temperature.interpolate(d.hour, d.day, d.month, d.year);
    checkTakenMeteoInputs(diagnostics, *gridRegistry);
    temperature.writeResultGrid();
    unsaturatedZone->beginSpinUp(d.hour, d.day, d.month, d.year);
    temperature.advanceRecord();
    if (temperature.isEndOfData()) endReached = true;
  }
  writeEntry(diagnostics,
             "INFO: pre-SpinUp reached end of defined time range. Soil-temperatures are going to "
             "be set now.");
  unsaturatedZone->finishSpinUp();
  completeStartStateComputation();
  endReached = false;
  temperature.rewindInput();
  temperature.advanceRecord();
}
