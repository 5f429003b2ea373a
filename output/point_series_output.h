#pragma once
// PLACEHOLDER of the special output `SpecialOutputClass`: it reads the head
// of its optional section [special_output] and writes no point series. The
// special output replaces this file; the operations keep their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class SpecialOutputClass : public teilmodellklasse {
 public:
  // `settings` carries the run's sub-step count. Stores an integer failure
  // code in `error`; other exceptions pass.
  SpecialOutputClass(int& error, DiagnosticsStream* diagnostics,
                     StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                     const std::string& moduleName, const SubmodelSettings& settings);

  // One row per output file: after sub-step `substep` (substepFlag 1) or
  // after the step (0, 0).
  virtual void writeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                         std::int64_t year, int substepFlag, int substep);
  virtual void flushAll() {}
  void deleteModule() override;
};
