// PLACEHOLDER of the discharge routing (see routing_model.h).

#include "routing/routing_model.h"

abflussmodellklasse::abflussmodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                         StatisticsRegistry* /*statisticsRegistry*/,
                                         int /*statisticsRegistrySize*/, const std::string& name,
                                         const SubmodelSettings& settings, int /*tracerCount*/,
                                         TracerDefinition* /*tracerDefinitions*/,
                                         int /*readStorage*/)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void abflussmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                      std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void abflussmodellklasse::deleteModule() { modelobject::deleteModule(); }
