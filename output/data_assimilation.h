#pragma once
// PLACEHOLDER of the data assimilation `data_assimilation`: it reads the head
// of its optional section [data_assimilation] and replaces no state. The
// data assimilation replaces this file; the operations keep their names.

#include <cstdint>
#include <string>
#include <vector>

#include "core/submodel.h"

class SP_class;

class data_assimilation : public teilmodellklasse {
 public:
  // `settings` carries the run's start and end date and sub-step count;
  // `reservoirs` and `routingLakeArray` are the routing model's (not owned).
  data_assimilation(int& error, DiagnosticsStream* diagnostics,
                    StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                    const std::string& moduleName, const SubmodelSettings& settings,
                    std::vector<SP_class*>* reservoirs, std::int64_t* routingLakeArray);

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushOutputs() {}
  void deleteModule() override;
};
