// PLACEHOLDER of groundwater flow (see groundwater_flow_model.h).

#include "lateral/groundwater_flow_model.h"

// Construction hands the settings to the base class and ends with closeAfterSectionHead, while the
// time step and teardown only forward to base classes, so no heads or flows are computed here and
// the statistics arguments are ignored.
gwflowclass::gwflowclass(int& error, DiagnosticsStream* diagnosticsStream,
                         StatisticsRegistry* /*statisticsRegistry*/,
                         int /*statisticsRegistrySize*/, const std::string& name,
                         const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  closeAfterSectionHead(error);
}

void gwflowclass::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                              std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
}

void gwflowclass::deleteModule() { modelobject::deleteModule(); }
