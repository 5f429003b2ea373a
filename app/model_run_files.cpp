// What a run's outputs do to the files around it: before the first step,
// where the outputs go and which of the run's inputs they replace; after a
// failure in the middle of a step, the older end state set aside; the time
// of the end state and the sums of a period under way, carried from a run
// to the run that continues it, which checks its start against them.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/model_grid_ranges.h"
#include "app/model_run.h"
#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "core/period_sums.h"
#include "core/physical_constants.h"
#include "core/run_files.h"
#include "core/state_time.h"
#include "core/step_state.h"
#include "core/storage_content.h"
#include "evaporation/evapotranspiration_model.h"
#include "evaporation/interception_model.h"
#include "snow/snow_model.h"

namespace {

// Where an output named `name` is written.
std::string outputPath(const std::string* folder, const std::string& name) {
  std::string path = name;
  prefixDirectory(folder, path);
  return path;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

std::vector<std::string> ModelRun::endStateFiles() const {
  std::vector<std::string> files = storageContentFiles();
  if (!gridRegistry) return files;
  for (int i = 1; i <= MAX_GRIDS; ++i) {
    const GridRegistryEntry& entry = (*gridRegistry)[i];
    if (!entry.inUse() || !writtenUnderPlainNameAtRunEnd(entry.writeMode)) continue;
    const std::optional<std::string>& name = entry.outputName ? entry.outputName : entry.fileName;
    if (name && !name->empty()) {
      files.push_back(outputPath(settings.defaultOutputDirectory, *name));
    }
  }
  return files;
}

void ModelRun::checkOutputsBeforeFirstStep() {
  const std::string* folder = settings.defaultOutputDirectory;
  if (folder == nullptr || folder->empty()) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    writeEntry(diagnostics, "WARNING: ", controlFileName,
               " gives no output folder (DefaultOutputDirectory in [output_interval]): the "
               "outputs go to ",
               error ? std::string(".") : here.string());
  }
  // Every grid written under its plain name (the dated ones and the
  // aggregates carry dates or suffixes of their own), and the end states.
  if (gridRegistry) {
    for (int i = 1; i <= MAX_GRIDS; ++i) {
      const GridRegistryEntry& entry = (*gridRegistry)[i];
      if (!entry.inUse() || entry.writeMode < write_mode::kEveryStep ||
          entry.writeMode > write_mode::kLast) {
        continue;
      }
      const std::optional<std::string>& name =
          entry.outputName ? entry.outputName : entry.fileName;
      if (!name || name->empty()) continue;
      runFiles.guardOutput(diagnostics, outputPath(folder, *name));
      if (entry.writeMode == write_mode::kFilled) {
        runFiles.guardOutput(diagnostics, outputPath(folder, *name + ".filled"));
      }
    }
  }
  for (const std::string& path : storageContentFiles()) runFiles.guardOutput(diagnostics, path);
  const std::vector<std::string> replaced = runFiles.inputsReplacedByOutputs();
  if (!replaced.empty()) {
    writeEntry(diagnostics, "WARNING: the outputs of this run replace files it read as input: ",
               listed(replaced),
               ". A chain of runs that goes on in one folder means this; otherwise give the "
               "outputs a folder of their own (DefaultOutputDirectory in [output_interval])");
  }
}

std::vector<std::string> ModelRun::setOlderEndStateAside() {
  std::vector<std::string> setAside;
  const std::string suffix = ".before-" + runStartStamp_;
  for (const std::string& path : endStateFiles()) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    const std::string target = path + suffix;
    if (std::filesystem::exists(target, error)) continue;  // set aside once
    std::filesystem::rename(path, target, error);
    if (!error) setAside.push_back(path + " -> " + target);
  }
  return setAside;
}

std::string ModelRun::endStateSections() {
  endStateSectionFiles_ = storageContentFiles();
  if (!gridRegistry || endStatesWithheld || endStateSectionFiles_.empty()) return {};
  // Before the first step the state is the one the run started from.
  std::string text =
      state_time::sectionText(stateComputed_ ? stateDate_ : stepBeforeFirst(), stepMinutes());
  if (stateComputed_) {
    text += period_sums::sectionText(*gridRegistry, stateDate_, setupObject->nodata);
    text += carriedStepState().sectionText(stateDate_);
  }
  return text;
}

step_state::Carried ModelRun::carriedStepState() {
  step_state::Carried carried;
  if (evapotranspiration) evapotranspiration->carryStepState(carried);
  if (interceptionModel) interceptionModel->carryStepState(carried);
  if (snowModel) snowModel->carryStepState(carried);
  if (setupObject) setupObject->carryStepState(carried, stepMinutes());
  carryProgramStepState(carried);
  return carried;
}

void ModelRun::restoreStepState() {
  const state_time::StateTime* stateTime = storedStateTime();
  if (stateTime == nullptr) return;
  // Carried only into the step after the state's last, in steps of the same
  // length; otherwise they start as a first step starts them.
  if (stateTime->stepMinutes != stepMinutes() ||
      !state_time::followsDirectly(stateTime->lastStep, firstStep(), stepMinutes())) {
    return;
  }
  carriedStepState().restore(diagnostics, stateTime->path, stateTime->lastStep);
}

void ModelRun::appendEndStateSections(const std::string& sections) {
  if (sections.empty()) return;
  for (const std::string& path : endStateSectionFiles_) {
    // Only behind the sections of this run's modules: a file they did not
    // write (one that could not be opened) gets no sections of its own.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) continue;
    storage_content::appendText(diagnostics, path, sections, "[state_time]");
  }
}

ModelDate ModelRun::firstStep() const {
  return ModelDate{settings.startHour, settings.startDay, settings.startMonth,
                   settings.startYear};
}

ModelDate ModelRun::stepBeforeFirst() const {
  return shiftedDate(firstStep(), -static_cast<std::int64_t>(stepMinutes()) /
                                      static_cast<std::int64_t>(kMinutesPerHour));
}

void ModelRun::restorePeriodSums() {
  const std::string path = storedStateFile();
  const state_time::StateTime* stateTime = storedStateTime();
  if ((path.empty() && stateTime == nullptr) || !gridRegistry) return;
  period_sums::RunStart run;
  run.firstStep = firstStep();
  run.hoursToIntervalEnd = settings.minToIntEnd / kMinutesPerHour;
  run.stepMinutes = stepMinutes();
  run.nodata = setupObject->nodata;
  run.stateTime = stateTime;
  run.stepRanges = modelStepValueRanges();
  period_sums::restore(diagnostics, *gridRegistry, path, run);
}

void ModelRun::checkStoredLeafOut() {
  if (!setupObject) return;
  // The state's last step: where its storage content file keeps it, else
  // the step before the run's first.
  const state_time::StateTime* stateTime = storedStateTime();
  setupObject->checkStoredLeafOut(stateTime != nullptr ? stateTime->lastStep : stepBeforeFirst());
}
