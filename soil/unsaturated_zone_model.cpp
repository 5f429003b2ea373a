// Accessors, run-time links and the release of the unsaturated zone's grids.

#include "soil/unsaturated_zone_model.h"

#include "core/diagnostics_stream.h"

void unsatzonmodellklasse::setDumpOptions(bool dump, bool closeAfter, bool repairAfter,
                                          std::int64_t maxFiles) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
  maxDumpFiles = maxFiles;
}

// Registered grids are released through the registry while their objects still exist; clearing the
// list first would lose the indices. An index of 0 or less means there is no entry to release.
void unsatzonmodellklasse::releaseOwnGrids() {
  if (gridRegistry != nullptr) {
    for (auto& g : ownGrids) {
      if (g->registryIndex > 0) releaseGrid(g->registryIndex);
    }
  }
  ownGrids.clear();
}
