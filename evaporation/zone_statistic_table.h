#pragma once
// A zonal statistics table of a sub-model that sums into its own copy of the
// run's zone table, as the evapotranspiration and interception models keep
// one per output.

#include <memory>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/zonal_statistic.h"

class StatisticsRegistry;

struct ZoneStatisticTable {
  std::string fileName;
  int code = 0;
  std::vector<ZoneRecord> zones;
  std::unique_ptr<zonalstatistic> table;
};

// Builds `statistic` over `owner`'s zones (codes and area fractions copied,
// accumulators at 0) and writes its header; a failure is thrown as its code.
void createZoneStatisticTable(const modelobject& owner, ZoneStatisticTable& statistic,
                              const std::string& header, const std::string& subModelName,
                              int decimals, StatisticsRegistry* registry);
