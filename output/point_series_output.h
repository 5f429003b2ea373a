#pragma once
// Special output: point time series of any registered grid.
//
// The section [special_output] names one or more output files; each file
// lists entities, an entity being one registered grid with one or more
// points given by map coordinates (and, for stacks, a level per point):
//
//   [special_output]
//   1                 flow control (0 off)
//   1440              time interval [min]
//   numfiles = 1;
//   { filename = points.txt; header = snow;
//     entity { ID = snowstorage_solid; Symbol = S; Xcoords = 150, 250; Ycoords = 50, 50; }
//   }
//
// Each file starts with three header lines (column labels by cell, the
// header word, column labels by coordinates); afterwards one row per step:
// the date and one value per point, -9999 where no value exists. Rows are
// collected in a buffer of about 2 MB per file and appended to the file when
// the buffer is full, when the driver asks for a flush and at the end of
// the run. With sub-steps, grids whose names mark them as fluxes are summed
// over the sub-steps of a step.
//
// Implemented by concern:
//   point_series_setup.cpp   section, blocks, entities, header lines
//   point_series_step.cpp    rows, values at the points, buffered writing

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/submodel.h"

class SpecialOutputClass;
class SpecialOutputFile;

// Capacity in bytes of one file's row buffer.
inline constexpr std::int64_t kSpecialOutputBufferBytes = 2097152;

// The model grid the points are placed on.
struct PointGridGeometry {
  int ncols = 0;
  int nrows = 0;
  int firstRow = 0;  // rows handled by this process
  int lastRow = 0;
  double xllcorner = 0.0;  // [grid units]
  double yllcorner = 0.0;  // [grid units]
  double cellsize = 0.0;   // [grid units]
};

// One row of a file: the step's date and the values of columns 1..count
// (element 0 unused).
struct SpecialOutputRow {
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  std::vector<double> values;
};

// One registered grid and its points.
class SpecialOutputEntity {
 public:
  // Builds an entity from its text (keys "ID", "Symbol", "Xcoords",
  // "Ycoords", "Level"). Failures: 1006 (x and y counts differ), 1007
  // (level count differs), 1008 (a point outside the grid), 104 (a list
  // piece that is no number); a missing "ID" or "Symbol" throws
  // std::out_of_range.
  static std::unique_ptr<SpecialOutputEntity> parse(SpecialOutputFile* file,
                                                    DiagnosticsStream* diagnostics,
                                                    const std::string& text,
                                                    GridRegistry* registry,
                                                    const PointGridGeometry& geometry,
                                                    int substepCount);

  // Stores this entity's values into `row` from column `firstColumn` on
  // (see point_series_step.cpp).
  void gatherValues(SpecialOutputRow& row, int firstColumn, int substepFlag, int substep) const;

  // The value at point k (0-based) now; -9999 when there is none.
  double valueAt(std::size_t k) const;

  DiagnosticsStream* diagnostics = nullptr;
  int pointCount = 0;
  int gridIndex = 0;  // registry entry of the grid; 0: not found
  PointGridGeometry geometry;
  std::string gridName;  // internal name in the registry ("ID")
  std::string symbol;    // column label ("Symbol")
  std::vector<double> xCoordinates;  // [grid units]
  std::vector<double> yCoordinates;  // [grid units]
  std::vector<int> levels;           // empty, or the stack level of each point
  std::vector<int> columns;          // 1-based cell of each point
  std::vector<int> rows;
  GridRegistry* registry = nullptr;
  SpecialOutputFile* file = nullptr;
  bool summing = false;     // summed over the sub-steps of a step
  int aggregationMode = 0;  // 0 none, 1 sum
  int substepCount = 1;
};

// One output file with its entities and row buffer.
class SpecialOutputFile {
 public:
  // See point_series_step.cpp.
  void appendRow(std::int64_t hour, std::int64_t day, std::int64_t month, std::int64_t year,
                 int substepFlag, int substep);
  // Appends the buffered rows to the file and empties the buffer; a file
  // that cannot be opened or written stops with code 65 and keeps the rows.
  void flush();
  void flushIfPending();
  // Writes the three header lines, truncating the file; failure: 1007.
  // The file is first checked against the files the run reads (`runFiles`).
  void writeHeader(RunFiles& runFiles);

  DiagnosticsStream* diagnostics = nullptr;
  int columnCount = 0;
  std::vector<SpecialOutputRow> rows;  // used from index 1 to capacity
  std::int64_t capacity = 0;
  std::int64_t bufferedRows = 0;
  std::string header;
  std::string fileName;
  std::vector<std::unique_ptr<SpecialOutputEntity>> entities;
  GridRegistry* registry = nullptr;
  SpecialOutputClass* owner = nullptr;
  int substepCount = 1;
  bool newRow = true;
};

class SpecialOutputClass : public teilmodellklasse {
 public:
  // `settings` carries the run's sub-step count (the TOPMODEL build passes
  // 1). Stores 0, a thrown integer code, or 104 for any other failure in
  // `error`.
  SpecialOutputClass(int& error, DiagnosticsStream* diagnostics,
                     StatisticsRegistry* statisticsRegistry, int statisticsRegistrySize,
                     const std::string& moduleName, const SubmodelSettings& settings);
  ~SpecialOutputClass() override;

  // Builds one file from its block text and writes its header.
  static std::unique_ptr<SpecialOutputFile> readFileBlock(SpecialOutputClass& owner,
                                                          DiagnosticsStream* diagnostics,
                                                          const std::string& block,
                                                          GridRegistry* registry,
                                                          const PointGridGeometry& geometry,
                                                          const std::string* outputDirectory,
                                                          int substepCount);
  // Registry entry of the grid `name` (any entry 1..999), or 0.
  int gridIndexByName(const std::string& name) const;
  // A key given twice in file block `number` (starting at `blockStart` of
  // the control file) or in one of its entities: a WARNING names its lines
  // and the value the block is read with.
  void warnAboutRepeatedKeys(const std::string& block, long blockStart, int number) const;

  // One row per output file: after sub-step `substep` (substepFlag 1) or
  // after the step (0, 0).
  virtual void writeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                         std::int64_t year, int substepFlag, int substep);
  virtual void flushAll();
  // Releases the files (flushing what they buffer), then the base data.
  void deleteModule() override;

  int fileCount = 0;  // "numfiles"
  std::vector<std::unique_ptr<SpecialOutputFile>> files;
};

// Values of the list key `key` (its last occurrence in `text`): the text
// between the next "=" and the next ";" split at tabs, blanks, ";" and ",".
// A key that does not occur gives no values. A piece that is no number
// stops with code 104. Returns the number of values read.
int parseDoubleList(DiagnosticsStream* diagnostics, const std::string& text,
                    const std::string& key, std::vector<double>& target);
int parseIntList(DiagnosticsStream* diagnostics, const std::string& text, const std::string& key,
                 std::vector<int>& target);
