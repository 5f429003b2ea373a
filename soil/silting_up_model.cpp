// PLACEHOLDER of the silting-up model (see silting_up_model.h).

#include "soil/silting_up_model.h"

// Both registry parameters are unnamed because this constructor does not use them; the other
// arguments go to the base class.
siltingupclass::siltingupclass(int& error, DiagnosticsStream* diagnosticsStream,
                               StatisticsRegistry* /*statisticsRegistry*/,
                               int /*statisticsRegistrySize*/, const std::string& name,
                               const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void siltingupclass::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                 std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

// The qualified call runs modelobject's version directly, so an override in teilmodellklasse would
// be bypassed.
void siltingupclass::deleteModule() { modelobject::deleteModule(); }
