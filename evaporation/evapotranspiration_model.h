#pragma once
// PLACEHOLDER of the evapotranspiration model `verdunstungsmodellklasse`: it
// reads the head of its section [evapotranspiration] and computes nothing.
// The evapotranspiration model replaces this file; the operations keep their
// names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class verdunstungsmodellklasse : public teilmodellklasse {
 public:
  verdunstungsmodellklasse(int& error, DiagnosticsStream* diagnostics,
                           StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                           const std::string& moduleName, const SubmodelSettings& settings);

  virtual void setRadiationCorrectionGrid(GridMatrix grid) { radiationCorrectionGrid = grid; }
  virtual void setSnowModelData(GridMatrix solidSnowStorage) { snowStorageGrid = solidSnowStorage; }
  virtual void setSnowModelMethod(int method) { snowMethod = method; }
  virtual void readLakeParameters(const std::string& /*section*/) {}
  void setSubstepCount(int count) override { substepCount = count; }

  virtual void computePotentialET(std::int64_t hour, std::int64_t day, std::int64_t month,
                                  std::int64_t year);
  virtual void computeSnowEvaporation(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void beginRealETStep(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void subStepHook(std::int64_t, std::int64_t, std::int64_t, std::int64_t) {}
  virtual void computeTotalEvapotranspiration(std::int64_t, std::int64_t, std::int64_t,
                                              std::int64_t) {}
  virtual void flushStatistics() {}
  void deleteModule() override;

  GridMatrix radiationCorrectionGrid = nullptr;  // not owned, may be null
  GridMatrix snowStorageGrid = nullptr;          // solid snow storage; not owned, may be null
  int snowMethod = 0;                            // method code of the snow model
};
