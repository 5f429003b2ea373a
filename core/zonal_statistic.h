#pragma once
// Per-zone (per-subbasin) statistics tables.
//
// A `zonalstatistic` turns one quantity computed on the grid into a per-zone
// time series written as a tab-separated text table. Every step the owner
// adds cell values with weights to the cell's zone; every stepsPerRow steps
// the table computes the weighted mean of every zone and of the whole basin
// and appends one row to its buffer of at most 2,097,152 bytes. Full buffers,
// the Ctrl-C flush choice and the end of the run append the buffered rows to
// the file.
//
// Statistics code: 1000 or less switches the table off (every operation does
// nothing); code / 1000 is the kind, code % 1000 the number of steps that go
// into one row (0: no row is ever written).
//   kind 1  basin total,           averaged in time
//   kind 2  every zone and total,  averaged in time
//   kind 3  basin total,           summed in time
//   kind 4  every zone and total,  summed in time
//   kind 5  zones of the output list and total, averaged in time
//   kind 6  zones of the output list and total, summed in time
//   above 6 basin total, summed in time
// A step's mean of a zone (or of the basin) is the sum of
// value * weight * area factor over its cells divided by the sum of
// weight * area factor over them. Averaging divides these sums over all the
// cells and steps of a row; summing adds the step means of the row's steps,
// each over the cells that held data in that step.
//
// File layout:
//   YY  MM  DD  HH  "<code>" ...  tot_average
//   <name>_submodel:<sub-model name>
//   --  --  --  --  <area fraction> ...  1.0000
//   one row per output period: date, one value per column, the total last.
//
// Calling order: construct, writeHeader once, then every step startStep, any
// number of addValue, writeStep; flushBuffer whenever the file is to be
// brought up to date and at the end of the run. The destructor never writes:
// rows that were not flushed are dropped, so owners flush at the end of the
// run (several tables together through `FlushChain`), where a failure can
// still be reported.
//
// No operation locks: all calls on one table come from one thread at a time,
// so addValue calls from a parallel loop over cells are serialised by the
// caller.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/memory_handling.h"
#include "core/statistics_registry.h"
#include "core/zone_ranking.h"

class RunFiles;
inline constexpr std::int64_t kStatisticsBufferBytes = 2097152;
// Bookkeeping of one buffered row, counted against the buffer size.
inline constexpr std::int64_t kStatisticsRowBytes = 32;
inline constexpr std::int64_t kStatisticsValueBytes = 8;
// A precision of this or more prints six significant digits.
inline constexpr int kSignificantDigitsPrecision = 99;

enum StatisticsKind : int {
  kStatisticsOff = -1,
  kBasinAveraged = 1,
  kZonesAveraged = 2,
  kBasinSummed = 3,
  kZonesSummed = 4,
  kListedZonesAveraged = 5,
  kListedZonesSummed = 6,
};

class zonalstatistic {
 public:
  // `zones` is the zone table (records 0..zoneCount) whose weight, cellCount
  // and areaWeight the table uses as accumulators; it is not owned and must
  // outlive the table. `path` gets `directory` in front unless it begins with
  // "/" or "~". The output list (codes at 1..outputListCount, ascending) is
  // used by kinds 5 and 6 and cut to zoneCount entries. A failure (an output
  // list code without zone) writes its entry and sets `error` to 1; otherwise
  // `error` is 0.
  zonalstatistic(int& error, DiagnosticsStream* diagnostics, GridMatrix relCellArea, int nrows,
                 int ncols, ZoneRecord* zones, int zoneCount, int statisticsCode, int precision,
                 const std::string& path, const std::string* directory, int outputListCount,
                 const int* outputList);
  // Releases the buffers; never writes and never throws.
  virtual ~zonalstatistic() = default;

  zonalstatistic(const zonalstatistic&) = delete;
  zonalstatistic& operator=(const zonalstatistic&) = delete;

  // Adds a cell's value to its zone (zoneIndex: position in the zone table).
  // The area factor is relCellArea at (row, col) when that cell lies in the
  // grid and is above nodata, else 1. A value equal to nodata is no data and
  // is left out of the zone's sums.
  virtual void addValue(int row, int col, int zoneIndex, double value, double weight);
  virtual void startStep();
  virtual void writeStep(std::int64_t year, std::int64_t month, std::int64_t day,
                         std::int64_t hour);
  // Writes the three header lines (truncating the file) and enters the
  // table's descriptor in the first free registry record. Returns that
  // record's index, -1 when the table is off or no record is free.
  // Failures: 15 (open), 16 (write or close). Before the file is opened it
  // is checked against the files `runFiles` noted as read.
  virtual int writeHeader(const std::string& name, const std::string& subModelName,
                          StatisticsRegistry* registry, RunFiles& runFiles);
  // Appends the buffered rows to the file. A failure writes its FATAL entry
  // and throws (15 open, 16 write or close); the file is cut back to its
  // length before the attempt where that is possible and the rows stay
  // buffered, so a later flush writes them once.
  virtual void flushBuffer();

  bool isOff() const { return kind_ == kStatisticsOff; }
  bool ready() const { return ready_; }
  int kind() const { return kind_; }
  int stepsPerRow() const { return stepsPerRow_; }
  const std::string& path() const { return path_; }
  std::int64_t bufferedRows() const { return static_cast<std::int64_t>(rowDates_.size()); }
  std::int64_t rowCapacity() const { return rowCapacity_; }
  double lastMean() const { return lastMean_; }
  const StatisticsDescriptor& descriptor() const { return descriptor_; }

 protected:
  struct RowDate {
    std::int64_t year, month, day, hour;
  };

  // Opens path_ with the given stdio mode; failure: 15.
  void openFile(const char* mode);
  // Closes the file and checks that everything written reached it; failure: 16.
  void closeFile();
  [[noreturn]] void throwOpenError();
  // Failure of a write: the entry, then 16.
  [[noreturn]] void throwCloseError();

  bool averagesInTime() const;
  bool columnsForEveryZone() const;
  bool columnsForListedZones() const;
  // Starts a buffered row dated (year, month, day, hour), flushing first when
  // an earlier failed flush left the buffer full.
  void startRow(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour);
  // Stores value in the next column of the current row and of the descriptor.
  void storeInRow(double value);
  void addSavedAccumulators(int firstZone);
  void saveAccumulators();
  void clearSavedAccumulators();
  void writeBufferedRows(std::FILE* file) const;
  void writeNumber(std::FILE* file, double value, int decimals) const;

  bool ready_ = false;
  DiagnosticsStream* diagnostics_ = nullptr;
  ZoneRecord* zones_ = nullptr;  // not owned

  StatisticsDescriptor descriptor_;
  std::vector<double> values_;       // descriptor arrays, 1-based
  std::vector<double> accumulated_;
  std::vector<double> weights_;
  std::vector<std::int64_t> codes_;
  std::string internalName_;

  std::vector<RowDate> rowDates_;    // buffered rows
  std::vector<double> rowValues_;    // rowStride_ values per buffered row
  std::size_t rowStride_ = 0;
  std::int64_t rowCapacity_ = 0;
  std::int64_t rowPosition_ = 0;     // values written into the current row

  GridMatrix relCellArea_ = nullptr;  // not owned, may be null
  int nrows_ = 0;
  int ncols_ = 0;
  double nodata_ = kNodata;
  int zoneCount_ = 0;
  int precision_ = 0;
  int kind_ = kStatisticsOff;
  int stepsPerRow_ = 0;
  int selectedCount_ = 0;
  std::vector<int> outputList_;      // codes 1..selectedCount
  std::vector<int> selectedIndex_;   // zone position of each listed code, 1..selectedCount
  std::string path_;
  FileHandle file_;

  double lastMean_ = 0.0;  // the last zone's value as its row column stands
  int stepCounter_ = 0;
  // Accumulators of zone records 0..zoneCount kept between the steps of a row
  // (allocated when a row spans several steps; used by the averaging kinds
  // and the discharge table).
  std::vector<double> savedWeight_;
  std::vector<double> savedValueSum_;
  std::vector<double> savedAreaWeight_;
  // Summed kinds: the step means added up over the steps of the current row,
  // the basin total at 0 and the zones at 1..zoneCount.
  std::vector<double> summedMeans_;
};

// Flushes several tables (or runs several flushing operations) so that one
// failure does not keep the others from being written: each failure has
// already written its FATAL entry where it happened; `finish` then throws the
// code of the first one.
class FlushChain {
 public:
  // Flushes `table` (nothing when null).
  void flush(zonalstatistic* table) {
    run([table] {
      if (table != nullptr) table->flushBuffer();
    });
  }
  template <class Operation>
  void run(Operation&& operation) {
    try {
      operation();
    } catch (int code) {
      if (!firstCode_) firstCode_ = code;
    }
  }
  std::optional<int> firstCode() const { return firstCode_; }
  void finish() const {
    if (firstCode_) throw *firstCode_;
  }

 private:
  std::optional<int> firstCode_;
};
