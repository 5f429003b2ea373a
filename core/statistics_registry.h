#pragma once
// The run's table of statistics descriptors: every statistics table enters a
// descriptor of its latest row here when it writes its header, and the
// external coupling finds the tables by their internal name and reads their
// values through it.

#include <cstdint>
#include <vector>

inline constexpr int kStatisticsRegistrySize = 200;

// What a statistics table shows of its latest row. The arrays belong to the
// table and are indexed by column from 1 (a zonal table's last column is its
// basin total, a discharge table has none); a registry record holds a copy of the
// descriptor taken at registration, so its date and columnCount stay as they
// were then while the arrays follow the table. A record must not be read
// once its table has been released.
struct StatisticsDescriptor {
  std::int64_t year = 0;   // date of the last row started
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::int64_t columnCount = 0;
  // Columns 1..valueColumnCount of values are the row's zone columns, or its
  // basin total when the row has no zone column (a trailing basin total is
  // not counted); these are what the external coupling hands on.
  std::int64_t valueColumnCount = 0;
  double* values = nullptr;       // the last row's values
  double* accumulated = nullptr;  // zeroed by the header; the coupling keeps its own sums
  double* weights = nullptr;      // area fraction of each column, 1.0 for the total
  const char* internalName = nullptr;  // "<name>_submodel:<sub-model name>"
  std::int64_t* codes = nullptr;  // zone code of each column, 0 for the total
};

class StatisticsRegistry {
 public:
  // Records 0..size-1 are usable; one more record exists and is never used.
  explicit StatisticsRegistry(int size = kStatisticsRegistrySize)
      : records_(static_cast<std::size_t>(size > 0 ? size : 0) + 1) {}

  int size() const { return static_cast<int>(records_.size()) - 1; }
  StatisticsDescriptor& operator[](int index) { return records_[static_cast<std::size_t>(index)]; }
  const StatisticsDescriptor& operator[](int index) const {
    return records_[static_cast<std::size_t>(index)];
  }
  // A record is free while its values array is absent.
  bool isFree(int index) const {
    return index >= 0 && index < size() && records_[static_cast<std::size_t>(index)].values == nullptr;
  }
  // Index of the first free record, -1 when every record is taken.
  int firstFree() const {
    for (int i = 0; i < size(); ++i) {
      if (isFree(i)) return i;
    }
    return -1;
  }

 private:
  std::vector<StatisticsDescriptor> records_;
};
