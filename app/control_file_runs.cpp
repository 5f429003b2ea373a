#include <vector>

#include "app/program_entry.h"
#include "core/diagnostics_stream.h"

// The run of the control files, one after another. The application driver
// (set-up, signal handlers, time loop and end of each run) is not in this
// build yet: each control file is only counted, and the result stays 0.
// HOOK: the application driver replaces the body of the loop.
int runControlFiles(DiagnosticsStream& diagnostics, int /*argc*/, char** /*argv*/,
                    const std::vector<int>& controlFiles) {
  int lastExitCode = 0;
  for (int index : controlFiles) {
    (void)index;
    lastExitCode = 0;
  }
  writeEntry(&diagnostics, "exitcode ", lastExitCode);
  writeEntry(&diagnostics, "o.k.\n\nthe end.");
  return lastExitCode;
}
