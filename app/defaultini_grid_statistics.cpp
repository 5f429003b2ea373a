// Per-grid statistics of the set-up object: a per-zone table of the mean of
// every grid the set-up registered itself and gave a statistics file.

#include <algorithm>
#include <new>
#include <utility>

#include "app/defaultini.h"
#include "core/parallel_rows.h"
#include "core/zone_ranking.h"

namespace {

// Decimals of the per-grid statistics tables.
constexpr int kGridStatisticsPrecision = 5;
// First registry entry that may carry statistics: the zone grid (entry 1)
// never has any.
constexpr int kFirstStatisticsEntry = 2;

}  // namespace

void defaultini::createGridStatistics() {
  releaseGridStatistics();
  if (gridRegistry == nullptr) return;
  const int lastEntry = std::min(gridCount + 2, MAX_GRIDS - 1);
  for (int i = kFirstStatisticsEntry; i <= lastEntry; ++i) {
    GridRegistryEntry& entry = (*gridRegistry)[i];
    if (!entry.statFileName) continue;

    GridStatistic statistic;
    statistic.entry = i;
    try {
      statistic.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
    } catch (const std::bad_alloc&) {
      throwFatal(diagnostics, 1, "FATAL: no free memory for the zone table of the statistics of ",
                 *entry.statFileName);
    }
    for (int z = 0; z <= zoneCount && zoneTable != nullptr; ++z) {
      statistic.zones[z].code = zoneTable[z].code;
      statistic.zones[z].areaFraction = zoneTable[z].areaFraction;
      statistic.zones[z].areaWeight = zoneTable[z].areaWeight;
    }
    // The set-up object's own output list is empty: kinds 5 and 6 write the
    // basin total only.
    int error = 0;
    statistic.table = std::make_unique<zonalstatistic>(
        error, diagnostics, relCellArea, nrows, ncols, statistic.zones.data(), zoneCount,
        entry.statCode, kGridStatisticsPrecision, *entry.statFileName, defaultOutputDirectory, 0,
        nullptr);
    if (error != 0) throw error;

    entry.statZoneGrid = (*gridRegistry)[1].data;
    entry.statZoneCodes = zoneIndexByCode;
    entry.statZoneTable = statistic.zones.data();
    entry.statistics = statistic.table.get();
    gridStatistics.push_back(std::move(statistic));

    zonalstatistic& table = *gridStatistics.back().table;
    table.writeHeader(entry.internalName.value_or(std::string()), "(default)",
                      statisticsRegistry, runFiles);
  }
}

void defaultini::startGridStatisticsStep() {
  for (GridStatistic& statistic : gridStatistics) statistic.table->startStep();
}

void defaultini::accumulateGridStatistics() {
  if (gridRegistry == nullptr || validColumnRange == nullptr || zoneIndexByCode == nullptr) {
    return;
  }
  const int count = static_cast<int>(gridStatistics.size());
  // Every table has its own zone accumulators, so the grids are independent
  // of each other; within a grid the cells are added in row order, so the
  // sums are the same for any number of threads.
  parallelFor(0, count - 1, [&](int s) {
    const GridStatistic& statistic = gridStatistics[static_cast<std::size_t>(s)];
    const GridRegistryEntry& entry = (*gridRegistry)[statistic.entry];
    GridMatrix data = entry.data;
    GridMatrix zones = entry.statZoneGrid;
    if (data == nullptr || zones == nullptr) return;
    for (int r = 1; r <= nrows; ++r) {
      const ColumnRange range = validColumnRange[r];
      for (int c = range.first; c <= range.last; ++c) {
        if (zones[r][c] == nodata) continue;
        const int zone = entry.statZoneCodes[static_cast<int>(zones[r][c])];
        statistic.table->addValue(r, c, zone, data[r][c], 1.0);
      }
    }
  });
}

void defaultini::writeGridStatisticsStep(std::int64_t hour, std::int64_t day,
                                         std::int64_t month, std::int64_t year) {
  for (GridStatistic& statistic : gridStatistics) {
    statistic.table->writeStep(year, month, day, hour);
  }
}

void defaultini::flushGridStatistics() {
  FlushChain chain;
  for (GridStatistic& statistic : gridStatistics) chain.flush(statistic.table.get());
  chain.finish();
}

void defaultini::releaseGridStatistics() {
  for (const GridStatistic& statistic : gridStatistics) {
    if (gridRegistry == nullptr) break;
    GridRegistryEntry& entry = (*gridRegistry)[statistic.entry];
    entry.statistics = nullptr;
    entry.statZoneTable = nullptr;
    entry.statZoneGrid = nullptr;
    entry.statZoneCodes = nullptr;
  }
  gridStatistics.clear();
}
