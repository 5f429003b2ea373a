// PLACEHOLDER of the radiation correction (see radiation_correction.h).

#include "meteo/radiation_correction.h"

expokorrklasse::expokorrklasse(int& error, DiagnosticsStream* diagnosticsStream,
                               StatisticsRegistry* /*statisticsRegistry*/,
                               int /*statisticsRegistrySize*/, const std::string& name,
                               const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void expokorrklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                 std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void expokorrklasse::deleteModule() { modelobject::deleteModule(); }
