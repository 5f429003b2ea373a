// PLACEHOLDER of the snow model (see snow_model.h).

#include "snow/snow_model.h"

schneemodellklasse::schneemodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                       StatisticsRegistry* /*statisticsRegistry*/,
                                       int /*statisticsRegistrySize*/, const std::string& name,
                                       const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  // The base class and the header's default member initializers are complete by now, so
  // `snowMethod`, for one, is still 0 when this call runs.
  closeAfterSectionHead(error);
}

// Values are stored unchecked and each call replaces all four, so a caller changing one must pass
// the others again.
void schneemodellklasse::setDumpOptions(bool dump, bool closeAfter, bool repairAfter,
                                        std::int64_t maxFiles) {
  dumpMode = dump;
  closeAfterDump = closeAfter;
  repairAfterDump = repairAfter;
  maxDumpFiles = maxFiles;
}

void schneemodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                     std::int64_t year) {
  // The qualified name bypasses virtual dispatch; an unqualified call would re-enter this override
  // without end.
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

// Calls the `modelobject` version directly, whatever `teilmodellklasse` may override.
void schneemodellklasse::deleteModule() { modelobject::deleteModule(); }
