#pragma once
// PLACEHOLDER of the silting-up model `siltingupclass`: it reads the head of
// its section [SiltingUpModel] and changes no soil surface. The silting-up
// model replaces this file; the operations keep their names.

#include <cstdint>
#include <string>

#include "core/submodel.h"

class siltingupclass : public teilmodellklasse {
 public:
  siltingupclass(int& error, DiagnosticsStream* diagnostics, StatisticsRegistry* statisticsRegistry,
                 int statisticsRegistrySize, const std::string& moduleName,
                 const SubmodelSettings& settings);

  // Snow outflow first when interception runs before snow.
  virtual void selectWaterInputGrid(bool interceptionBeforeSnow) {
    waterInputAfterCanopy = interceptionBeforeSnow;
  }
  void runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                   std::int64_t year) override;
  virtual void writeStatistics() {}
  void deleteModule() override;

  bool waterInputAfterCanopy = false;
};
