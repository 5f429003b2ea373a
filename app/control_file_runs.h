#pragma once
// The runs of the control files, one after another, each in a fresh
// application of the program's kind (ModellApplication or
// TopmodelApplication).

#include <memory>
#include <vector>

#include "app/program_entry.h"
#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"

// Makes a run the current one for the signal handlers while it lives and
// takes it back before the run is deleted (also when it fails), so a signal
// never reaches a deleted run.
class CurrentRun {
 public:
  explicit CurrentRun(InterruptibleApplication* application) {
    currentApplication.store(application);
  }
  ~CurrentRun() { currentApplication.store(nullptr); }
  CurrentRun(const CurrentRun&) = delete;
  CurrentRun& operator=(const CurrentRun&) = delete;
};

// Exit status of a sequence of control files ended by a termination signal
// before its last file ran (the status of a run cancelled with the next
// interval).
inline constexpr int kTerminatedStatus = 99;

// Runs the control files at `controlFiles`: set-up, current run, the
// program's signal handlers (`installHandlers`), time loop, end of run,
// deletion. Returns the result of the last run after the "exitcode " and
// closing entries; a failure is a thrown code and ends the sequence. A
// failure of the time loop first ends the run with what it computed
// (endAfterFailure), then the failure goes on as it came.
template <class Application>
int runControlFilesIn(DiagnosticsStream& diagnostics, int argc, char** argv,
                      const std::vector<int>& controlFiles, void (*installHandlers)()) {
  int lastExitCode = 0;
  for (int index : controlFiles) {
    // A termination request ends the sequence: the control files after the
    // run it ended are not run.
    if (terminationSignal != 0) {
      if (lastExitCode == 0) lastExitCode = kTerminatedStatus;
      break;
    }
    auto application = std::make_unique<Application>();
    application->init(&diagnostics, argc, argv, index);
    const CurrentRun current(application.get());
    lastExitCode = 0;
    installHandlers();
    try {
      lastExitCode = application->run();
    } catch (const ProcessStop&) {
      throw;  // cancelled at once: nothing is written
    } catch (...) {
      application->endAfterFailure();
      throw;
    }
    application->ClearMemory();
  }
  writeEntry(&diagnostics, "exitcode ", lastExitCode);
  writeEntry(&diagnostics, "o.k.\n\nthe end.");
  return lastExitCode;
}
