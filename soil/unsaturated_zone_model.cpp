// Accessors, run-time links, the (still empty) time step and the end of the
// run of the unsaturated zone.

#include "soil/unsaturated_zone_model.h"

#include "core/diagnostics_stream.h"

void unsatzonmodellklasse::setDumpOptions(bool dump, bool closeAfter, bool repairAfter,
                                          std::int64_t maxFiles) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
  maxDumpFiles = maxFiles;
}

// The column's time step comes with the soil column solver; until then a
// step only advances the date and writes the progress line.
void unsatzonmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                       std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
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
