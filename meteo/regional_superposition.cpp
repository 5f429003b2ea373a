// PLACEHOLDER of the regional superposition (see regional_superposition.h).

#include "meteo/regional_superposition.h"

RegionalSuperposition::RegionalSuperposition(int& error, DiagnosticsStream* diagnosticsStream,
                                             StatisticsRegistry* /*statisticsRegistry*/,
                                             int /*statisticsRegistrySize*/,
                                             const std::string& name,
                                             const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  if (error != 0) throw error;
  if (hasOpenSection()) closeControlFile();
}

void RegionalSuperposition::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                        std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void RegionalSuperposition::deleteModule() { modelobject::deleteModule(); }
