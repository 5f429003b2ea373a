// The parts of a time step both programs share: the step's date, the
// forcing, the step's outputs and the advance of the inputs.

#include <csignal>

#include "app/model_run.h"
#include "app/program_entry.h"
#include "core/diagnostics_stream.h"
#include "evaporation/evapotranspiration_model.h"
#include "meteo/meteo_interpolator.h"
#include "meteo/precipitation_correction.h"
#include "meteo/regional_superposition.h"
#include "output/point_series_output.h"

namespace {

// Step length when the evapotranspiration model is off [min].
constexpr int kDefaultStepMinutes = kWholeMinutesPerDay;

constexpr std::int64_t kNoDate = -9999;

}  // namespace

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

void ModelRun::interpolateForcing() {
  const ModelDate d = stepDate;
  const std::size_t count = inputCount();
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
}

int ModelRun::stepMinutes() const {
  return evapotranspiration->getFlowControl() != 0 ? evapotranspiration->getTimeInterval()
                                                   : kDefaultStepMinutes;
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

void ModelRun::cancelNow() {
  writeEntry(diagnostics, "WARNING: program manually killed by pressing Ctrl-C and selecting 2!");
  // Nothing is flushed or saved: the top level closes the diagnostics file
  // and ends the process with this status.
  throw ProcessStop{kCancelledAtOnceStatus};
}
