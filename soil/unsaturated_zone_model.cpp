// Accessors, run-time links and the end of the run of the unsaturated zone.

#include "soil/unsaturated_zone_model.h"

#include "core/diagnostics_stream.h"

void unsatzonmodellklasse::setDumpOptions(bool dump, bool closeAfter, bool repairAfter,
                                          std::int64_t maxFiles) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
  maxDumpFiles = maxFiles;
}

void unsatzonmodellklasse::writeStatistics() {
  if (!isActive()) return;
  for (StatisticsTable& t : statisticsTables) {
    if (t.table && !t.table->isOff()) t.table->flushBuffer();
  }
}

void unsatzonmodellklasse::releaseOwnGrids() {
  if (gridRegistry != nullptr) {
    for (auto& g : ownGrids) {
      if (g->registryIndex > 0) releaseGrid(g->registryIndex);
    }
  }
  ownGrids.clear();
}

void unsatzonmodellklasse::finishRun(bool /*routingOn*/) {
  releaseOwnGrids();
  statisticsTables.clear();
  pointTables.clear();
  modelobject::deleteModule();
}
