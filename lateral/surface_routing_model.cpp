// PLACEHOLDER of surface routing (see surface_routing_model.h).

#include "lateral/surface_routing_model.h"

// Sets up and releases the routing module through its base class, hands the time step on to that
// class, and keeps the dump settings that the diffusive head sweep reads.
surfaceroutingclass::surfaceroutingclass(int& error, DiagnosticsStream* diagnosticsStream,
                                         StatisticsRegistry* /*statisticsRegistry*/,
                                         int /*statisticsRegistrySize*/, const std::string& name,
                                         const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

// closeAfter takes effect in the head sweep only together with dump; with dump off, a non-finite
// head stops the run there.
void surfaceroutingclass::setDumpOptions(bool dump, bool closeAfter, bool repairAfter,
                                         std::int64_t maxFiles) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
  maxDumpFiles = maxFiles;
}

void surfaceroutingclass::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void surfaceroutingclass::releaseGrids(bool /*routingOrSoilOn*/) { modelobject::deleteModule(); }
