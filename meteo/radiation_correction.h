#pragma once
// PLACEHOLDER of the radiation and temperature correction `expokorrklasse`:
// it reads the head of its section [radiation_correction] and corrects
// nothing. The radiation correction replaces this file; the operations keep
// their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class expokorrklasse : public teilmodellklasse {
 public:
  expokorrklasse(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                 int statisticsRegistrySize, const std::string& moduleName,
                 const SubmodelSettings& settings);

  // The correction factor grid; none while nothing is computed.
  virtual GridMatrix getCorrectionGrid() const { return nullptr; }
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  void deleteModule() override;
};
