#pragma once
// PLACEHOLDER of the interception model `interzeptionsmodellklasse`: it
// reads the head of its section [interception_model] and stores no water.
// The interception model replaces this file; the operations keep their
// names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class interzeptionsmodellklasse : public teilmodellklasse {
 public:
  interzeptionsmodellklasse(int& error, DiagnosticsStream* diagnostics,
                            StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                            const std::string& moduleName, const SubmodelSettings& settings);

  // The method code while the model is on, else 0.
  virtual int getMethod() const { return flowControl > 0 ? method : 0; }
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void flushStatistics() {}
  void deleteModule() override;

  // Rain/snow partition; the run set-up copies the snow model's values here
  // when interception runs before snow.
  double transitionZone = 0.0;     // [K] width of the rain/snow transition
  double rainSnowThreshold = 0.0;  // [deg C] rain/snow threshold temperature
};
