// PLACEHOLDER of the special output (see point_series_output.h).

#include "output/point_series_output.h"

// Reads no file block, so fileCount and files keep their initial values and no output file is
// created.
SpecialOutputClass::SpecialOutputClass(int& error, DiagnosticsStream* diagnosticsStream,
                                       StatisticsRegistry* /*statisticsRegistry*/,
                                       int /*statisticsRegistrySize*/, const std::string& name,
                                       const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings, false) {
  closeAfterSectionHead(error);
}

void SpecialOutputClass::writeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                   std::int64_t year, int substepFlag, int /*substep*/) {
  // Calls after a sub-step (flag 1) do nothing; the base class runs only for the call that closes
  // the whole step.
  if (substepFlag == 0) teilmodellklasse::runTimeStep(hour, day, month, year);
}

void SpecialOutputClass::deleteModule() { modelobject::deleteModule(); }
