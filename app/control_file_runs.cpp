// The runs of the control files of both programs and the floating-point-error
// handler of halvovzo.

#include <unistd.h>

#include <csignal>
#include <memory>
#include <vector>

#include "app/control_file_runs.h"
#include "app/modell_application.h"
#include "app/program_entry.h"
#include "app/topmodel_application.h"
#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"

namespace {

void installHalvovzoHandlers() {
  rearmSigintHandler();
  installTerminationHandlers();
  std::signal(SIGFPE, sigfpeHandler);
}

void installHalvovczHandlers() {
  rearmSigintHandler();
  installTerminationHandlers();
}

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
  return runControlFilesIn<ModellApplication>(diagnostics, argc, argv, controlFiles,
                                              installHalvovzoHandlers);
}

int runTopmodelControlFiles(DiagnosticsStream& diagnostics, int argc, char** argv,
                            const std::vector<int>& controlFiles) {
  return runControlFilesIn<TopmodelApplication>(diagnostics, argc, argv, controlFiles,
                                                installHalvovczHandlers);
}
