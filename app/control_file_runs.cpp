#include <memory>
#include <vector>

#include "app/modell_application.h"
#include "app/program_entry.h"
#include "core/diagnostics_stream.h"

// The run of the control files, one after another, each in a fresh
// application. For now a run is its set-up only: the signal handlers, the time
// loop and the rest of the end of a run come with the full application driver.
int runControlFiles(DiagnosticsStream& diagnostics, int argc, char** argv,
                    const std::vector<int>& controlFiles) {
  int lastExitCode = 0;
  for (int index : controlFiles) {
    auto application = std::make_unique<ModellApplication>();
    application->init(&diagnostics, argc, argv, index);
    application->ClearMemory();
    lastExitCode = 0;
  }
  writeEntry(&diagnostics, "exitcode ", lastExitCode);
  writeEntry(&diagnostics, "o.k.\n\nthe end.");
  return lastExitCode;
}
