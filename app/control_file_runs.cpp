// The runs of the control files, one after another, each in a fresh
// application, and the floating-point-error handler of the process.

#include <unistd.h>

#include <csignal>
#include <memory>
#include <vector>

#include "app/modell_application.h"
#include "app/program_entry.h"
#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"

namespace {

// Makes a run the current one for the signal handlers while it lives and
// takes it back before the run is deleted (also when it fails), so a signal
// never reaches a deleted run.
class CurrentRun {
 public:
  explicit CurrentRun(ModellApplication* application) { currentApplication.store(application); }
  ~CurrentRun() { currentApplication.store(nullptr); }
  CurrentRun(const CurrentRun&) = delete;
  CurrentRun& operator=(const CurrentRun&) = delete;
};

}  // namespace

extern "C" void sigfpeHandler(int /*signalNumber*/) {
  // Only async-signal-safe calls: signal(), atomic loads, flag stores, write().
  std::signal(SIGFPE, sigfpeHandler);
  InterruptibleApplication* current = currentApplication.load();
  if (current == nullptr) return;
  // The only runs this program makes current are ModellApplication objects.
  if (static_cast<ModellApplication*>(current)->raiseFloatingPointErrorFlags()) {
    static constexpr char kMessage[] = "floating point error\n";
    if (::write(STDOUT_FILENO, kMessage, sizeof kMessage - 1) < 0) {
      // Nothing can be done about a failed write inside a signal handler.
    }
  }
}

int runControlFiles(DiagnosticsStream& diagnostics, int argc, char** argv,
                    const std::vector<int>& controlFiles) {
  int lastExitCode = 0;
  for (int index : controlFiles) {
    auto application = std::make_unique<ModellApplication>();
    application->init(&diagnostics, argc, argv, index);
    const CurrentRun current(application.get());
    lastExitCode = 0;
    rearmSigintHandler();
    std::signal(SIGFPE, sigfpeHandler);
    lastExitCode = application->run();
    application->ClearMemory();
  }
  writeEntry(&diagnostics, "exitcode ", lastExitCode);
  writeEntry(&diagnostics, "o.k.\n\nthe end.");
  return lastExitCode;
}
