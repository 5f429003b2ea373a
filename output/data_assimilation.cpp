// PLACEHOLDER of the data assimilation (see data_assimilation.h).

#include "output/data_assimilation.h"

data_assimilation::data_assimilation(int& error, DiagnosticsStream* diagnosticsStream,
                                     StatisticsRegistry* /*statisticsRegistry*/,
                                     int /*statisticsRegistrySize*/, const std::string& name,
                                     const SubmodelSettings& settings,
                                     std::vector<SP_class*>* /*reservoirs*/,
                                     std::int64_t* /*routingLakeArray*/)
    : teilmodellklasse(error, diagnosticsStream, name, settings, false) {
  closeAfterSectionHead(error);
}

void data_assimilation::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                    std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void data_assimilation::deleteModule() { modelobject::deleteModule(); }
