// The parts of a time step both programs share: the step's date, the
// forcing, the step's outputs and the advance of the inputs.

#include <unistd.h>

#include <csignal>
#include <iostream>

#include "app/model_run.h"

#include <cmath>
#include <string>

#include "app/program_entry.h"
#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "evaporation/evapotranspiration_model.h"
#include "evaporation/interception_model.h"
#include "meteo/meteo_interpolator.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "output/point_series_output.h"
#include "routing/routing_model.h"
#include "snow/snow_model.h"

namespace {

// Step length when the evapotranspiration model is off [min].
constexpr int kDefaultStepMinutes = kWholeMinutesPerDay;

constexpr std::int64_t kNoDate = -9999;
// Code of input files whose dates do not fit the step's date, or whose data
// end before the run's end.
constexpr int kDateColumnError = 52;

// The data file of an input, as its section names it: the (first) station
// file or grid list, else the first regression file.
std::string dataFileOf(const meteointerpol& input) {
  const InterpolatorSection& section = input.section;
  return !section.stationFiles.empty()      ? section.stationFiles.front().fileName
         : !section.regressionFiles.empty() ? section.regressionFiles.front()
                                             : std::string();
}

}  // namespace

void ModelRun::beginStateComputation() { computingState_ = true; }

void ModelRun::completeStateComputation(const ModelDate& step) {
  computingState_ = false;
  stateComputed_ = true;
  stateDate_ = step;
}

void ModelRun::completeStartStateComputation() { computingState_ = false; }

std::size_t ModelRun::inputCount() const {
  return interpolators.size() > 0 ? interpolators.size() - 1 : 0;
}

void ModelRun::takeDateFromFirstInput() {
  if (interpolators.size() > 1) {
    interpolators[1]->getCurrentDate(stepDate.hour, stepDate.day, stepDate.month, stepDate.year);
  } else {
    stepDate = ModelDate{kNoDate, kNoDate, kNoDate, kNoDate};
  }
}

void ModelRun::checkFirstInputDates() const {
  const std::size_t count = inputCount();
  if (!forcingDateKnown || count < 2) return;
  bool inStep = true;
  for (std::size_t i = 2; i <= count; ++i) {
    ModelDate date;
    interpolators[i]->getCurrentDate(date.hour, date.day, date.month, date.year);
    inStep = inStep && date.hour == stepDate.hour && date.day == stepDate.day &&
             date.month == stepDate.month && date.year == stepDate.year;
  }
  if (inStep) return;
  // Dates carry whole hours: a step of less than an hour advances them by 0 or 1.
  const double gap = static_cast<double>(hoursSinceEpoch(stepDate) - hoursSinceEpoch(forcingDate));
  const double stepHours = stepMinutes() / kMinutesPerHour;
  if (std::fabs(gap - stepHours) < 1.0) return;
  const meteointerpol& first = *interpolators[1];
  // The record at fault: its file and line where the input knows them.
  const std::string place =
      first.input() != nullptr ? first.input()->recordPlace() : dataFileOf(first);
  throwFatal(diagnostics, kDateColumnError, "FATAL: error in date columns of ", first.moduleName,
             " (", place, "): its record of ", dateWithHourText(stepDate),
             " follows the record of ", dateWithHourText(forcingDate), ", but the time step is ",
             stepMinutes(), " min; the dates of every step are taken from this first input");
}

void ModelRun::interpolateForcing() {
  checkFirstInputDates();
  forcingDate = stepDate;
  forcingDateKnown = true;
  const ModelDate d = stepDate;
  const std::size_t count = inputCount();
  // Every input has taken the step's records: each judged beside the others.
  for (std::size_t i = 1; i <= count; ++i) interpolators[i]->screenBesideOtherInputs();
  for (std::size_t i = 1; i <= count; ++i) {
    meteointerpol& input = *interpolators[i];
    if (input.interpolationMethod >= kFirstStationRegressionMethod &&
        input.interpolationMethod <= kLastStationRegressionMethod) {
      input.computeRegressionFromStations(0);
    }
  }
  if (regionalSuperposition->getFlowControl() == 0) precipitationCorrection->correctStationData();
  for (std::size_t i = 1; i <= count; ++i) {
    interpolators[i]->interpolate(d.hour, d.day, d.month, d.year);
  }
  regionalSuperposition->runTimeStep(d.hour, d.day, d.month, d.year);
  if (regionalSuperposition->getFlowControl() != 0 || precipitationCorrection->gridOnly != 0) {
    precipitationCorrection->correctGrid();
  }
  // The forcing is complete: every input a sub-model takes is checked once.
  checkTakenMeteoInputs(diagnostics, *gridRegistry);
}

int ModelRun::stepMinutes() const {
  // The sub-models of a run step together: the first one on gives the
  // length (a run without evapotranspiration, such as the glacier
  // example's, steps with its snow model).
  const teilmodellklasse* const modules[] = {evapotranspiration.get(), snowModel.get(),
                                             interceptionModel.get(), routingModel.get()};
  for (const teilmodellklasse* module : modules) {
    if (module != nullptr && module->getFlowControl() != 0) return module->getTimeInterval();
  }
  return kDefaultStepMinutes;
}

void ModelRun::writeForcingOutputs() {
  for (std::size_t i = 1; i <= inputCount(); ++i) interpolators[i]->writeResultGrid();
  regionalSuperposition->writeOutputs();
}

void ModelRun::writeStepOutputs() {
  const ModelDate& d = stepDate;
  setupObject->writeStandardGrids(d.hour, d.day, d.month, d.year);
  setupObject->writeVariableGrids(d.hour, d.day, d.month, d.year);
  setupObject->startGridStatisticsStep();
  setupObject->accumulateGridStatistics();
  setupObject->writeGridStatisticsStep(d.hour, d.day, d.month, d.year);
  specialOutput->writeStep(d.hour, d.day, d.month, d.year, 0, 0);
}

void ModelRun::advanceInputs() {
  const std::size_t count = inputCount();
  for (std::size_t i = 1; i <= count; ++i) interpolators[i]->advanceRecord();
  endReached = true;
  for (std::size_t i = 1; i <= count; ++i) {
    if (!interpolators[i]->isEndOfData()) endReached = false;
  }
  if (endReached) return;
  // Data that end while others go on: the run cannot compute its next step.
  // (When every input ends, the run ends with the step just made.)
  const ModelDate& end = submodelSettings.endDate;
  for (std::size_t i = 1; i <= count; ++i) {
    const meteointerpol& input = *interpolators[i];
    if (!input.isEndOfData()) continue;
    ModelDate last;
    input.getCurrentDate(last.hour, last.day, last.month, last.year);
    if (dateKey(last) >= dateKey(end)) continue;
    throwFatal(diagnostics, kDateColumnError, "FATAL: the data of ", input.moduleName,
               " end before the run does: its file ", dataFileOf(input),
               " holds data up to ", dateWithHourText(last), ", the run goes on to ",
               dateWithHourText(end),
               " and the other inputs hold data for the next step");
  }
}

bool ModelRun::takeTerminationRequest() {
  const int signalNumber = terminationSignal;
  if (signalNumber == 0 || commandFlag == kCommandCancelled) return false;
  const char* name = signalNumber == SIGTERM  ? "SIGTERM"
                     : signalNumber == SIGHUP ? "SIGHUP"
                                              : "a termination signal";
  writeEntry(diagnostics, "WARNING: ", name, " received: the run ends after this step and writes "
             "all its outputs, as Ctrl-C with 1 (cancel with next interval) would");
  return true;
}

bool ModelRun::menuCanBeAnswered() const {
  return menuInput != &std::cin || ::isatty(STDIN_FILENO) == 1;
}

bool ModelRun::takeUnanswerableInterrupt() {
  if (commandFlag != kCommandCancelWithNextInterval || menuCanBeAnswered()) return false;
  commandFlag = kCommandContinue;
  writeEntry(diagnostics, "WARNING: SIGINT received and standard input is no terminal to answer "
             "the Ctrl-C menu: the run ends after this step and writes all its outputs, as "
             "SIGTERM does");
  return true;
}

int ModelRun::timeLoopStatus() {
  if (commandFlag != kCommandCancelled) return commandFlag;
  if (stateComputed_) {
    writeEntry(diagnostics, "the run was cancelled after its step of ",
               dateWithHourText(stateDate_),
               ": its tables hold the rows up to that step, its end states are those after it, "
               "and a run that goes on from them starts with the next step");
  } else {
    writeEntry(diagnostics, "the run was cancelled before its first step was computed: its end "
               "states are those it started from");
  }
  return commandFlag;
}

void ModelRun::cancelNow() {
  writeEntry(diagnostics, "WARNING: program manually killed by pressing Ctrl-C and selecting 2!");
  // Nothing is flushed or saved: the top level closes the diagnostics file
  // and ends the process with this status.
  throw ProcessStop{kCancelledAtOnceStatus};
}
