#pragma once
// PLACEHOLDER of the regional superposition `RegionalSuperposition`: it reads
// the head of its section [RegionalSuperposition] and forms no grid. The
// regional superposition replaces this file; the operations keep their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class RegionalSuperposition : public teilmodellklasse {
 public:
  // Unlike the other sub-models it throws its failure codes itself.
  RegionalSuperposition(int& error, DiagnosticsStream* diagnostics,
                        StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                        const std::string& moduleName, const SubmodelSettings& settings);

  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void writeOutputs() {}
  virtual void flushStatistics() {}
  void deleteModule() override;
};
