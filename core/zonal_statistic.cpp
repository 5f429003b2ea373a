// Construction and time steps of the per-zone statistics tables.

#include "core/zonal_statistic.h"

#include <algorithm>

namespace {

constexpr int kCodeKindDivisor = 1000;

// Rows a buffer of kStatisticsBufferBytes holds when each row carries
// `columns` values; at least one.
std::int64_t rowsPerBuffer(std::int64_t columns) {
  const std::int64_t rowBytes = columns * kStatisticsValueBytes + kStatisticsRowBytes;
  return std::max<std::int64_t>(1, kStatisticsBufferBytes / rowBytes);
}

}  // namespace

zonalstatistic::zonalstatistic(int& error, DiagnosticsStream* diagnostics, GridMatrix relCellArea,
                               int nrows, int ncols, ZoneRecord* zones, int zoneCount,
                               int statisticsCode, int precision, const std::string& path,
                               const std::string* directory, int outputListCount,
                               const int* outputList)
    : diagnostics_(diagnostics) {
  error = 0;
  if (statisticsCode <= kCodeKindDivisor) {
    kind_ = kStatisticsOff;
    ready_ = true;
    return;
  }
  relCellArea_ = relCellArea;
  nrows_ = nrows;
  ncols_ = ncols;
  nodata_ = kNodata;
  kind_ = statisticsCode / kCodeKindDivisor;
  stepsPerRow_ = statisticsCode % kCodeKindDivisor;
  zones_ = zones;
  zoneCount_ = zoneCount;
  precision_ = precision;
  selectedCount_ = std::max(0, std::min(zoneCount, outputListCount));
  stepCounter_ = 0;

  path_ = path;
  if (directory != nullptr && !path.starts_with("/") && !path.starts_with("~")) {
    path_ = *directory + path;
  }

  // Both the list and the zone table are in ascending order of code, so the
  // zone of the j-th listed code lies at position j or above.
  outputList_.assign(static_cast<std::size_t>(selectedCount_) + 1, 0);
  selectedIndex_.assign(static_cast<std::size_t>(selectedCount_) + 1, 0);
  for (int j = 1; j <= selectedCount_; ++j) {
    outputList_[j] = outputList[j];
    for (int position = j; position <= zoneCount_; ++position) {
      if (static_cast<int>(zones_[position].code) == outputList_[j]) {
        selectedIndex_[j] = position;
        break;
      }
    }
    if (selectedIndex_[j] == 0) {
      writeEntry(diagnostics_,
                 "FATAL: \n\n ------ error ------\n\n there is a code in the output list which no "
                 "zone exists for (",
                 outputList_[j], ")");
      error = 1;
      ready_ = false;
      return;
    }
  }

  std::int64_t columns = 0;  // columns of a row, the total included
  if (kind_ == kBasinAveraged || kind_ == kBasinSummed) {
    columns = 1;
    descriptor_.columnCount = 2;
    descriptor_.valueColumnCount = 1;
  } else if (columnsForEveryZone()) {
    columns = zoneCount_ + 1;
    descriptor_.columnCount = zoneCount_ + 1;
    descriptor_.valueColumnCount = zoneCount_;
  } else {
    columns = selectedCount_ + 1;
    descriptor_.columnCount = selectedCount_ + 1;
    descriptor_.valueColumnCount = selectedCount_;
  }
  rowCapacity_ = rowsPerBuffer(columns);
  rowStride_ = static_cast<std::size_t>(columns);

  const std::size_t entries = static_cast<std::size_t>(columns) + 1;
  values_.assign(entries, 0.0);
  accumulated_.assign(entries, 0.0);
  weights_.assign(entries, 0.0);
  codes_.assign(entries, 0);
  descriptor_.values = values_.data();
  descriptor_.accumulated = accumulated_.data();
  descriptor_.weights = weights_.data();
  descriptor_.codes = codes_.data();

  for (int i = 0; i <= zoneCount_; ++i) {
    zones_[i].weight = 0.0;
    zones_[i].cellCount = 0.0;
    zones_[i].areaWeight = 0.0;
  }
  if (!averagesInTime()) summedMeans_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
  if (stepsPerRow_ >= 2) {
    savedWeight_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
    savedValueSum_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
    savedAreaWeight_.assign(static_cast<std::size_t>(zoneCount_) + 1, 0.0);
  }
  ready_ = true;
}

bool zonalstatistic::averagesInTime() const {
  return kind_ == kBasinAveraged || kind_ == kZonesAveraged || kind_ == kListedZonesAveraged;
}

bool zonalstatistic::columnsForEveryZone() const {
  return kind_ == kZonesAveraged || kind_ == kZonesSummed;
}

bool zonalstatistic::columnsForListedZones() const {
  return kind_ == kListedZonesAveraged || kind_ == kListedZonesSummed;
}

void zonalstatistic::addValue(int row, int col, int zoneIndex, double value, double weight) {
  if (isOff() || value == nodata_) return;
  ZoneRecord& zone = zones_[zoneIndex];
  zone.weight += weight;
  double factor = 1.0;  // relative cell area [-]
  if (relCellArea_ != nullptr && row >= 1 && row <= nrows_ && col >= 1 && col <= ncols_ &&
      relCellArea_[row][col] > nodata_) {
    factor = relCellArea_[row][col];
  }
  zone.areaWeight += weight * factor;
  zone.cellCount += value * factor * weight;
}

void zonalstatistic::startStep() {
  if (isOff()) return;
  ++stepCounter_;
  for (int i = 0; i <= zoneCount_; ++i) {
    zones_[i].weight = 0.0;
    zones_[i].cellCount = 0.0;
    zones_[i].areaWeight = 0.0;
  }
}

void zonalstatistic::addSavedAccumulators(int firstZone) {
  const bool averaging = averagesInTime();
  for (int i = firstZone; i <= zoneCount_; ++i) {
    zones_[i].cellCount += savedValueSum_[i];
    if (averaging) {
      zones_[i].weight += savedWeight_[i];
      zones_[i].areaWeight += savedAreaWeight_[i];
    }
  }
}

void zonalstatistic::saveAccumulators() {
  for (int i = 0; i <= zoneCount_; ++i) {
    savedWeight_[i] = zones_[i].weight;
    savedValueSum_[i] = zones_[i].cellCount;
    savedAreaWeight_[i] = zones_[i].areaWeight;
  }
}

void zonalstatistic::clearSavedAccumulators() {
  std::fill(savedWeight_.begin(), savedWeight_.end(), 0.0);
  std::fill(savedValueSum_.begin(), savedValueSum_.end(), 0.0);
  std::fill(savedAreaWeight_.begin(), savedAreaWeight_.end(), 0.0);
}

void zonalstatistic::startRow(std::int64_t year, std::int64_t month, std::int64_t day,
                              std::int64_t hour) {
  // A buffer still full here means its flush failed; it is tried again before
  // a row is added, so the buffer never grows beyond its size.
  if (bufferedRows() >= rowCapacity_) flushBuffer();
  rowDates_.push_back(RowDate{year, month, day, hour});
  rowValues_.resize(rowValues_.size() + rowStride_, 0.0);
  rowPosition_ = 0;
  descriptor_.year = year;
  descriptor_.month = month;
  descriptor_.day = day;
  descriptor_.hour = hour;
}

void zonalstatistic::storeInRow(double value) {
  if (rowPosition_ >= static_cast<std::int64_t>(rowStride_)) return;
  ++rowPosition_;
  rowValues_[rowValues_.size() - rowStride_ + static_cast<std::size_t>(rowPosition_) - 1] = value;
  values_[static_cast<std::size_t>(rowPosition_)] = value;
}

void zonalstatistic::writeStep(std::int64_t year, std::int64_t month, std::int64_t day,
                               std::int64_t hour) {
  if (isOff()) return;
  // Averaging: the accumulators run over the steps of the row, so the row's
  // mean weighs every counted cell of every step alike. Summing: each step's
  // mean is formed over that step's own cells and the row adds these means,
  // so a step whose count of valid cells differs is still summed correctly.
  const bool averaging = averagesInTime();
  const bool spansSteps = averaging && stepsPerRow_ > 1;
  if (spansSteps) addSavedAccumulators(0);
  const bool rowDue = stepCounter_ == stepsPerRow_;
  if (rowDue) startRow(year, month, day, hour);

  double valueSum = 0.0;   // sum of value * weight * area factor over the zones
  double weightSum = 0.0;  // sum of weight * area factor over the zones
  for (int i = 1; i <= zoneCount_; ++i) {
    const ZoneRecord& zone = zones_[i];
    const double mean =
        (zone.weight > 0.0 && zone.areaWeight != 0.0) ? zone.cellCount / zone.areaWeight : 0.0;
    valueSum += zone.cellCount;
    weightSum += zone.areaWeight;
    const double value = averaging ? mean : (summedMeans_[i] += mean);
    lastMean_ = value;
    if (!rowDue) continue;
    if (columnsForEveryZone()) {
      storeInRow(value);
    } else if (columnsForListedZones() && rowPosition_ < selectedCount_ &&
               static_cast<int>(zone.code) == outputList_[rowPosition_ + 1]) {
      storeInRow(value);
    }
  }
  const double total = weightSum > 0.0 ? valueSum / weightSum : 0.0;
  const double totalValue = averaging ? total : (summedMeans_[0] += total);
  if (spansSteps) saveAccumulators();
  if (!rowDue) return;

  storeInRow(totalValue);
  if (spansSteps) clearSavedAccumulators();
  std::fill(summedMeans_.begin(), summedMeans_.end(), 0.0);
  stepCounter_ = 0;
  if (bufferedRows() >= rowCapacity_) flushBuffer();
}
