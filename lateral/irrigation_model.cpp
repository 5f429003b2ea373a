// PLACEHOLDER of the irrigation model (see irrigation_model.h).

#include "lateral/irrigation_model.h"

irrigationclass::irrigationclass(int& error, DiagnosticsStream* diagnosticsStream,
                                 StatisticsRegistry* /*statisticsRegistry*/,
                                 int /*statisticsRegistrySize*/, const std::string& name,
                                 const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void irrigationclass::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void irrigationclass::deleteModule() { modelobject::deleteModule(); }
