// PLACEHOLDER of the interception model (see interception_model.h).

#include "evaporation/interception_model.h"

// The base class takes the error, stream, name and settings; both registry arguments stay unnamed
// because nothing here uses them.
interzeptionsmodellklasse::interzeptionsmodellklasse(int& error,
                                                     DiagnosticsStream* diagnosticsStream,
                                                     StatisticsRegistry* /*statisticsRegistry*/,
                                                     int /*statisticsRegistrySize*/,
                                                     const std::string& name,
                                                     const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void interzeptionsmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day,
                                            std::int64_t month, std::int64_t year) {
  // Qualified, since a plain call would dispatch back to this override and recurse without end.
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

// Names modelobject directly, so an override in teilmodellklasse, if there is one, would not run.
void interzeptionsmodellklasse::deleteModule() { modelobject::deleteModule(); }
