// PLACEHOLDER of the unsaturated zone (see unsaturated_zone_model.h).

#include "soil/unsaturated_zone_model.h"

unsatzonmodellklasse::unsatzonmodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                           StatisticsRegistry* /*statisticsRegistry*/,
                                           int /*statisticsRegistrySize*/,
                                           const std::string& name,
                                           const SubmodelSettings& settings,
                                           const RiverLinkLists* /*riverLinks*/)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void unsatzonmodellklasse::setDumpOptions(bool dump, bool closeAfter, bool repairAfter,
                                          std::int64_t maxFiles) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
  maxDumpFiles = maxFiles;
}

void unsatzonmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                       std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void unsatzonmodellklasse::finishRun(bool /*routingOn*/) { modelobject::deleteModule(); }
