#pragma once
// Base of every object that reads the control file or works on grids: the set-up
// object, the meteorological inputs, the sub-models and a few helpers. It holds
// what they share: the control file and its reading, the model grid's geometry,
// the run's grid registry, the model time, the output settings and directories,
// the zone tables and a running weighted statistic.
//
// The operations are grouped by concern and implemented in separate files:
//   model_object.cpp           construction, control-file reading, errors, statistic
//   grid_registry.cpp          registering, finding and releasing named grids
//   grid_files.cpp             writing grids and stacks, reading stacks
//   grid_reading.cpp           reading any grid onto the model grid
//   grid_output.cpp            scheduled output of registered grids

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/column_range.h"
#include "core/control_file_handle.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/grid_registry.h"
#include "core/memory_handling.h"
#include "core/meteo_values.h"
#include "core/model_date.h"
#include "core/value_checks.h"

struct ZoneRecord;
struct RegionRecord;
struct HruRecord;
struct LanduseRecord;
struct SoilTypeRecord;
struct MultilayerLanduseRecord;
struct IrrigationTable;
class NetCdfGridWriter;
class NetCdfGridReader;
class RunFiles;

// Limits of control-file texts: a longer text is a control-file error (17).
inline constexpr std::size_t kMaxNameLength = 100;   // names, section tokens
inline constexpr std::size_t kMaxLineLength = 2400;  // lines, paths, file names

inline constexpr double kNodata = -9999.0;

// Header and statistics of the last grid or stack written or read:
// [0] ncols, [1] nrows, [2] xllcorner, [3] yllcorner, [4] cellsize, [5] nodata,
// [6] count (sum of weights), [7] min, [8] max, [9] sum, [10] mean,
// [11] standard deviation (grids) or top level index (stacks).
using GridHeader = std::array<double, 12>;

// Running weighted statistic over values above lowerBound + 1.
struct RunningStatistic {
  double weightSum = 0.0;
  double min = 0.0;
  double max = 0.0;
  double weightedSum = 0.0;
  double lowerBound = kNodata;
  bool hasValue = false;  // min, max and shift hold the first counted value onwards
  // The variance is formed from deviations from the first counted value, so
  // values far from zero (elevations, large sums) keep their precision.
  double shift = 0.0;
  double weightedDeviationSum = 0.0;
  double weightedSquaredDeviationSum = 0.0;
};

// Construction settings shared by every model object; the set-up object passes
// only the diagnostics stream and the control-file path.
struct ModelObjectOptions {
  bool writeAsciiGrids = false;
  bool writeDoubleGrids = false;
  bool writeNetcdfGrids = false;
  const std::string* initialStateDirectory = nullptr;   // not owned, may be null
  const std::string* defaultOutputDirectory = nullptr;  // not owned, may be null
  int spinUpSwitch = 0;
  std::vector<HruRecord*>* hruList = nullptr;  // not owned
};

// How modelobject::readGrid reads a grid; callers name the fields they set:
//   readGrid(name, grid, {.allocate = true, .verbose = true});
struct GridReadOptions {
  // 1 fills missing cells inside the zone grid's area from the nearest data
  // within 10 rings (neighbourSearch; else with fillValue), 2 with
  // fillValue; each fill is noted in "modell_<rank>.log". 0 fills nothing.
  int fillCode = 0;
  // `grid` receives a new grid (all nodata before reading) that the caller
  // frees with freeMatrix(grid, 1, nrows, 0, ncols) (the band's rows for a
  // band read, see wholeGrid); otherwise `grid` must hold a grid of the
  // model's geometry.
  bool allocate = false;
  bool verbose = false;  // a "reading <file> for <module>..." entry
  double fillValue = 0.0;
  bool neighbourSearch = false;
  // Clear: a binary grid of the model's geometry read without filling
  // covers only firstRow..lastRow (widened by one row with haloRows).
  bool wholeGrid = true;
  bool haloRows = false;
  // A start state saved by an earlier run: a grid of another geometry is
  // refused instead of resampled (see readStateGrid).
  bool startState = false;
};

class modelobject : public memory_handling {
 public:
  // `runFiles`: the record of the files the run reads, in which the
  // object's readers note what they open; it outlives the object.
  modelobject(DiagnosticsStream* diagnostics, const std::string& controlFilePath,
              RunFiles& runFiles, const ModelObjectOptions& options = {});
  ~modelobject() override;

  // --- model log, time and settings ---------------------------------------
  virtual void appendToModelLog(int unused, const std::string& text);
  virtual void setEndTime(std::int64_t year, std::int64_t month, std::int64_t day,
                          std::int64_t hour);
  virtual void setProgressInterval(int hours) { progressInterval = hours; }
  virtual int getProgressInterval() const { return progressInterval; }
  virtual double getHoursToIntervalEnd() const { return hoursToIntervalEnd; }

  // --- grid registry (grid_registry.cpp) -----------------------------------
  // Lookups compare whole internal names over entries 1..999 and skip released
  // and unused entries. isGridPresent is quiet (0 when absent); getGridIndex
  // and findFirstGridOf3/Of4 stop with code 33 when nothing is found.
  virtual int isGridPresent(const std::string& internalName, bool includeWithoutData) const;
  // The door of every meteorological input a sub-model reads: the grid of
  // registry entry `index` (null for 0), which this object takes as
  // `quantity`. When the entry is a meteorological input's result, the input
  // is from now on checked every step against what `quantity` accepts, and
  // values of the step not checked yet are checked now (core/meteo_values.h).
  // Every taker is kept with its quantity; a second quantity for one input
  // stops the run with code 75. A derived grid (a canopy's humidity, a corrected temperature) is handed
  // over as it is: its inputs are checked where they are taken.
  GridMatrix takeMeteoInput(int index, MeteoQuantity quantity);
  virtual int getGridIndex(const std::string& internalName) const;
  virtual int findFirstGridOf3(const std::string& a, const std::string& b,
                               const std::string& c) const;
  virtual int findFirstGridOf4(const std::string& a, const std::string& b, const std::string& c,
                               const std::string& d) const;
  virtual void registerGrid(int index, const std::string& fileName, GridMatrix data,
                            StackMatrix stack, int layerCount, const std::string& internalName,
                            int writeCode, int firstRow, int lastRow);
  virtual void releaseGrid(int index);
  // First free entry (1..999), or 0 when the table is full.
  int findFreeGridIndex() const;
  // The model area: the cells of the zone grid (entry 1) with a value, named
  // by the zone grid's file, for the grid checks of value_checks.h.
  GridArea modelArea() const;
  // Stops the run with code 22 unless every cell of the model area in the
  // registered grid `internalName` holds a value of the range its entry in
  // `ranges` (the sub-model's own list) gives it, the range its default
  // value in the control file also takes; a cell without a value only where
  // the entry accepts one. A grid that is not registered is not checked; a
  // grid that `ranges` do not name stops the run with code 22 at once, so
  // that no checked grid falls back to "any value" in silence. A width
  // within its cell (withinCell) above the cell size but within its range
  // is capped to the cell size, with one WARNING naming the cells.
  void requireGridInRange(const std::string& internalName,
                          std::span<const ParameterGridRange> ranges) const;
  void capToCellSize(const GridRegistryEntry& entry, const std::string& internalName,
                     const ValueRange& range) const;
  // First free entry; a full table writes one FATAL entry of messageStart,
  // 1000 and messageEnd and stops with code 12.
  int requireFreeGridIndex(const std::string& messageStart, const std::string& messageEnd) const;

  // --- grid and stack files (grid_files.cpp, stack_files.cpp) -------------------
  // The three writers resolve the name against defaultOutputDirectory and
  // choose the form by the flags in this order: asNetcdf (variable of
  // "<name>.nc", float unless asDouble), asText (six-line header, values
  // tab-separated), else binary (twelve-value header, float64 when asDouble,
  // else float32, little-endian). A finished file replaces an older one only
  // once it is complete. Failures: FATAL entry and code 26 (cannot create),
  // 18 (a write fails, disk full), 27 (closing fails); netCDF as its writer.
  // SIGINT is ignored meanwhile and the program's handler installed again
  // after a successful write.
  //
  // Binary grids carry the statistics of the cells inside each row's
  // validColumnRange (weighted by relCellArea when present) in header values
  // 7 to 12; gridHeader keeps the header of the last grid or stack written.
  virtual void writeGrid(const std::string& fileName, GridMatrix grid, bool asText, bool asDouble,
                         bool asNetcdf);
  // As writeGrid, after setting every cell outside its row's validColumnRange
  // to nodata in `grid` itself (text and binary forms; netCDF is unmasked).
  virtual void writeGridMasked(const std::string& fileName, GridMatrix grid, bool asText,
                               bool asDouble, bool asNetcdf);
  // Writes levels 0..topLevel of every cell (netCDF: one slice per level).
  virtual void writeStack(const std::string& fileName, StackMatrix stack, int topLevel,
                          bool asText, bool asDouble, bool asNetcdf);
  // Reads a text or binary stack of the model's geometry (name resolved
  // against initialStateDirectory) into a new stack of levels 0..topLevel and
  // returns topLevel; the caller frees it with freeMatrix3D(stack, first row,
  // last row): rows 1..nrows, or firstRow..lastRow when the file is binary and
  // readAllRows is clear. Failures: 21 (cannot open), 22 (unreadable), 24
  // (other geometry), 23 (closing fails). SIGINT has its default action after
  // a successful read.
  virtual int readStack(const std::string& fileName, StackMatrix& stack, bool readAllRows);

  // --- grid reading (grid_reading.cpp) ---------------------------------------
  // Reads a grid onto the model grid. `fileName` names a text grid, a binary
  // grid (float32 or float64), a GIF class image or, as "file<variable>step",
  // a netCDF slice; a relative name is resolved against initialStateDirectory.
  // The form is recognised from the first bytes. A text or binary grid whose
  // geometry differs from the model's (size, corners within a thousandth of a
  // cell, cell size, or a nodata value above the model's) is resampled
  // bilinearly at the model cells' centres; so are GIF images and netCDF
  // slices placed by the reference point (netCDF with a reference point of
  // 9999 must have the model's size). Cells holding the file's nodata value
  // count as nodata. GIF class values are converted with the gif* parameters.
  // A text or binary grid holds exactly the header's nrows x ncols values (a
  // text header has the six keys in their order), and a grid that is placed
  // onto the model grid covers the centre of at least one model cell (of the
  // zone grid's area once the zone grid is registered); anything else stops
  // with code 22, naming the file and the counts or areas.
  // How it is read, filled and where it goes: GridReadOptions.
  // A file that cannot be opened is tried again five times, 200 ms apart,
  // each time with a WARNING.
  // Failures: 21 (file cannot be opened after five retries), 22 (form not
  // recognised, unreadable header or values, no target grid), 23 (closing),
  // 5 (model log cannot be opened), 25 (hole too big); netCDF and allocation
  // codes pass through. SIGINT is ignored meanwhile and the program's handler
  // installed again after a successful read.
  virtual void readGrid(const std::string& fileName, GridMatrix& grid,
                        const GridReadOptions& options);
  // Reads a start state saved by an earlier run: as readGrid without
  // filling, but the file must be a text or binary grid of the model's own
  // geometry (size, corners, cell size), since a state moved onto other
  // cells by resampling is no longer the state that was saved; any other
  // grid stops the run with code 24 naming both grids' measures.
  void readStateGrid(const std::string& fileName, GridMatrix& grid, bool allocate);
  // Reads a start state into `grid` (allocated and filled with nodata by the
  // caller) as readStateGrid does, then stops the run with code 22 unless
  // every cell where `inArea` holds has a value that `rangeAt` accepts for
  // it (requireValue with a start-state GridPlace; nodata only where the range takes it as
  // "not given"). `internalName` names the grid in the FATAL entry.
  void readCheckedStateGrid(const std::string& fileName, GridMatrix grid,
                            const std::string& internalName,
                            const std::function<bool(int, int)>& inArea,
                            const std::function<ValueRange(int, int)>& rangeAt);
  // Whether a file's cell size is the model's: over the whole grid its
  // cells end within a thousandth of a cell of the model's, the tolerance
  // of the corners (a size written with six decimals still fits).
  bool hasModelCellSize(double fileCellSize) const;
  // Pause between two attempts to open a grid file (200 ms); tests replace it.
  std::function<void(std::chrono::milliseconds)> gridOpenRetryWait;
  // The values of a text grid are taken from the file a block at a time and
  // parsed side by side in pieces of about textGridPieceBytes [bytes]; tests
  // and the fuzz target make both small, so that a small file is parsed in
  // many pieces and blocks.
  std::size_t textGridBlockBytes = std::size_t{32} << 20;
  std::size_t textGridPieceBytes = std::size_t{64} << 10;

  // --- scheduled output (grid_output.cpp) ------------------------------------
  // Called once a step for each output grid after it holds the step's values.
  // By the entry's write code and the current date: updates the sum, mean,
  // minimum, maximum and vegetation-period grids over the counted cells (zone
  // grid above nodata, with restrictToRegion also the "MPIRegions" grid at
  // this process) and writes what is due: the grid itself under its output
  // name, a dated name "<stem>_YYYYMMDD.HHH" (a repeated stamp adds
  // "_001", "_002", ...) or "<output name>.filled", the aggregates under
  // ".sum", ".mit", "_YY00", "_YYYYMM", "_YYMM.DD", ".min", ".max" and
  // "_00YY_vegper" names. The stem of a dated name is the first four
  // characters of the base name unless another registered grid of the same
  // folder shares them; then the whole base name is kept. Months end on
  // their real last day (29 February in leap years). suppressAggregates
  // keeps the aggregates running without writing or resetting them.
  virtual void writeGridOutput(int index, int restrictToRegion, bool suppressAggregates);
  // Writes the entry's stack when its write mode (1 to 5) is due; modes 2
  // and 5 use dated names formed from the entry's file name.
  virtual void writeStackOutput(int index);
  // For a run whose data end before its end date, the last step is the end
  // of the run: writes, once, what the end of the run makes due for every
  // registry entry whose latest grid or stack output call belonged to the
  // step at `lastStep` and did not find the end of the run itself (the grid
  // under its output name for modes 2, 3, 5 to 8, the minimum, maximum and
  // the sum or mean over the run; stacks of modes 2, 3 and 5). Entries whose
  // latest call found the end, as at the end date or after a cancel with the
  // next interval, are left alone.
  void finishRunOutput(const ModelDate& lastStep);

  // --- errors ---------------------------------------------------------------
  [[noreturn]] virtual void throwControlFileError(const std::string& what,
                                                  const std::string& where) const;
  [[noreturn]] virtual void throwWriteError(const std::string& fileName, int number) const;
  [[noreturn]] virtual void throwReadError(const std::string& fileName, int number) const;

  // --- control-file reading ---------------------------------------------------
  // Opens controlFilePath for reading; failure: "FATAL: error opening <path>", 28.
  void openControlFile();
  // Finds a line whose first word is `token`; the file then stands at the line
  // after it. Missing: false, or code 17 when `report` is true.
  virtual bool findSection(const std::string& token, bool report);
  // The entry of a required section that the control file lacks ("error in
  // control file, <token>; (EOF)not found!"), followed by the section of the
  // file nearest to the token by edit distance, then code 17.
  [[noreturn]] void throwMissingSection(const std::string& token);
  // Reads one value from controlFile's current position (leading white space
  // and line feeds skipped), then the rest of its line into lineBuffer; returns
  // 1. A value that cannot be read stops with code 17 naming `description` and
  // the module. An integer is the whole word: a number that is not a whole
  // number the target can hold ("-1e30", "2.5") stops with code 17 and the
  // place, the word and the accepted whole numbers (controlFilePlace).
  virtual int readValue(int& target, const std::string& description);
  virtual int readValue(std::int64_t& target, const std::string& description);
  virtual int readValue(double& target, const std::string& description);
  // One whitespace-delimited word; a word longer than maxLength characters
  // stops with code 17 (names: kMaxNameLength, file names: kMaxLineLength).
  virtual int readValue(std::string& target, const std::string& description,
                        std::size_t maxLength = kMaxLineLength);
  // Two values of one line, then the rest of the line into lineBuffer; returns 2.
  virtual int readTwoValues(int& first, int& second, const std::string& description);
  virtual int readTwoValues(double& first, double& second, const std::string& description);
  virtual int readTwoValues(std::string& first, int& second, const std::string& description,
                            std::size_t maxLength = kMaxLineLength);
  // A statistics line "<file name> <code>" that a reader first took as a
  // whole line (an optional line, or one it had to look at first) is read
  // again from `lineStart` (its start in controlFile) as every statistics
  // line is: by readTwoValues, the code a whole number.
  int readStatisticsLineAt(long lineStart, std::string& fileName, int& code,
                           const std::string& description);
  // The same, after which a value outside `range` stops the run with `code`
  // and a FATAL entry that names the user's control file, the section, the
  // line and `description`, the value and the range (controlFilePlace).
  int readValue(int& target, const std::string& description, const ValueRange& range,
                int code = 17);
  int readValue(std::int64_t& target, const std::string& description, const ValueRange& range,
                int code = 17);
  int readValue(double& target, const std::string& description, const ValueRange& range,
                int code = 17);
  int readTwoValues(int& first, int& second, const std::string& description,
                    const ValueRange& firstRange, const ValueRange& secondRange, int code = 17);
  int readTwoValues(double& first, double& second, const std::string& description,
                    const ValueRange& firstRange, const ValueRange& secondRange, int code = 17);
  // Where the value read last stands, for messages: "control file <the user's
  // file>, section <section found last>, line <its line in the user's file>
  // (<item>)". Readers that scan controlFile themselves call markValueRead
  // after each value.
  std::string controlFilePlace(const std::string& item) const;
  // Notes that the value read last (markValueRead) names the input file
  // `name`, for the message when it cannot be opened (RunFiles::noteNamedAt).
  void noteFileNamed(const std::string& name) const;
  void markValueRead();
  // The same for a value that stands on the line beginning at `lineStart`
  // (a position in controlFile), for readers that read whole lines.
  void markValueRead(long lineStart);
  // Stops the run with `code` unless `range` accepts `value`, the value read
  // last, named `item` (see controlFilePlace).
  void requireReadValue(double value, const ValueRange& range, const std::string& item,
                        int code = 17) const;
  // For readers that scan controlFile themselves: stops the run with `code`
  // after control_file::readInteger found the number `word` outside the
  // whole numbers of its type ("-1e30", "2.5"), naming the place of the value
  // read last (markValueRead) and the whole numbers of `range`.
  [[noreturn]] void throwWordOutOfRange(const std::string& word, const std::string& item,
                                        const ValueRange& range, int code = 17) const;
  // For a word where a number is due that only begins as one ("1,05" with a
  // decimal comma, "2.5mm"): stops the run with `code`, naming the place of
  // the value read last (markValueRead), the word and how a number is written.
  [[noreturn]] void throwPartNumber(const std::string& word, const std::string& item,
                                    int code = 17) const;
  // The next word of controlFile, which stays unread; `beginsLine` tells
  // whether it is the first word of its line (a section header when it
  // begins with "["), `start` where it begins. Empty at the end of the file.
  std::string peekWord(bool* beginsLine = nullptr, long* start = nullptr);
  // The rest of the current line with its line feed (empty at the end of the
  // file), for constructors that read a line's values themselves; a rest
  // longer than kMaxLineLength characters stops with code 17.
  void readRestOfLine(std::string& target, const std::string& description);

  // Lists whose length a count gives (a count, then that many items): an
  // item that begins with "[" is the header of the next section, so the list
  // of `section` holds fewer items than its `count`. That stops the run with
  // code 17, naming the section, the count and what was found (`items` names
  // the kind, e.g. "names"). Items after the count's last are left unread: a
  // count lowered to drop the last items is valid (warnAboutLinesLeftUnread
  // names them once the set-up is done).
  void requireListItem(const std::string& item, const std::string& section, int position,
                       int count, const std::string& items) const;

  // --- running statistic ------------------------------------------------------
  virtual void resetStatistics(double lowerBound);
  virtual void addToStatistics(double value, double weight);
  virtual void getStatistics(double& count, double& min, double& max, double& sum, double& mean,
                             double& standardDeviation) const;

  virtual double interpolateLinear(double x1, double y1, double x2, double y2, double x) const;
  virtual void setInitialised(int status) { statusWord = status; }
  // Releases the object's data; overrides release their own data first and end
  // by calling this version.
  virtual void deleteModule();

  void copyGridWhereValid(int sourceIndex, int maskIndex, double unused, GridMatrix target) const;
  // Whether cell (row, col) is this object's own: within its row's valid
  // column range (every column where there is none) and in this process's
  // region of a distributed run.
  bool ownsCell(int row, int col) const;
  void setReferencePoint(GridMatrix mask, double x, double y, double cellSize);
  static int splitTokens(const std::string& text, const std::string& delimiters,
                         std::vector<std::string>& tokens, bool keepTrailingEmpty);

  // Hooks of a run split over several processes; this program always runs as
  // one process, so each of them does nothing.
  void mpiBroadcastGrid(int, GridMatrix) {}
  void mpiGatherGrid(int) {}
  GridMatrix mpiGatherGridForWrite(int, GridMatrix) { return nullptr; }
  void mpiGatherStack(int) {}
  void mpiBroadcastStack(int) {}
  void mpiExchangeGrid(int, GridMatrix) {}
  void mpiShareArray(int, int, void*) {}
  void mpiReduceRecord(void*, int, int) {}
  void mpiReduceRecords(void*, int, int) {}
  void mpiSyncGridPair(int, int) {}

  // --- members ----------------------------------------------------------------
  int outputListCount = 0;
  int* outputList = nullptr;  // zone codes at 1..outputListCount; not owned
  double minToIntEnd = 0.0;         // [min] shift from the data's hour stamp to the step end
  double hoursToIntervalEnd = 0.0;  // [h] minToIntEnd / 60
  int daysPerMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::string restOfLine;  // rest of a line after a constructor's own line read
  std::string lineBuffer;  // rest of the line of the last readValue/readTwoValues
  std::string controlFilePath;
  ControlFileHandle controlFile;  // notes how far each section is read
  std::string sectionFound;      // token of the section findSection found last
  long valueEndPosition = -1;    // position in controlFile right after the value read last
  RunningStatistic runningStatistic;

  int ncols = 0;
  int nrows = 0;
  int firstRow = 0;
  int lastRow = 0;
  double xllcorner = 0.0;
  double yllcorner = 0.0;
  double cellsize = 0.0;
  double nodata = kNodata;
  GridMatrix relCellArea = nullptr;  // registry grid "RelCellArea" when present

  double referenceX = 0.0;
  double referenceY = 0.0;
  double referenceCellSize = 0.0;
  GridMatrix referenceMask = nullptr;

  // Class-value mapping of GIF rasters.
  double gifX1 = 0.0767528404;
  double gifF1 = 8.916787e-05;
  double gifX2 = 0.0767528404;
  double gifF2 = 8.916787e-05;
  int gifThreshold = 127;

  GridHeader gridHeader{};

  // Zone (subbasin) tables of the run; not owned.
  ZoneRecord* zoneTable = nullptr;
  int* zoneIndexByCode = nullptr;
  ColumnRange* validColumnRange = nullptr;  // indexed by row 1..nrows
  int zoneCount = 0;
  int largestZoneCode = 0;

  // Region tables of the set-up object; not owned.
  RegionRecord* regionTable = nullptr;
  int* regionIndexByCode = nullptr;
  int regionCount = 0;
  int largestRegionCode = 0;
  int maxRegionCount = 30;

  ModelDate currentDate;
  ModelDate startDate;
  ModelDate endDate;
  std::int64_t endDateKey = 0;

  // Parameter tables of the set-up object; not owned.
  MultilayerLanduseRecord* multilayerLanduseTable = nullptr;
  LanduseRecord* landuseTable = nullptr;
  SoilTypeRecord* soilTable = nullptr;
  IrrigationTable* irrigationTable = nullptr;

  bool writeAsciiGrids = false;
  bool writeDoubleGrids = false;
  bool writeNetcdfGrids = false;
  const std::string* defaultOutputDirectory = nullptr;
  const std::string* initialStateDirectory = nullptr;

  GridRegistry* gridRegistry = nullptr;  // the run's table of named grids; not owned
  RunFiles& runFiles;                    // the run's record of the files it reads; not owned

  GridMatrix mpiRegionGrid = nullptr;
  GridMatrix mpiHelperGrid = nullptr;
  int mpiRank = 0;
  int mpiProcessCount = 1;

  int spinUpSwitch = 0;
  std::vector<HruRecord*>* hruList = nullptr;
  GridMatrix hruGrid = nullptr;
  GridMatrix masterHruGrid = nullptr;

  int progressInterval = 0;  // [h]

  std::unique_ptr<NetCdfGridWriter> netCdfWriter;
  std::unique_ptr<NetCdfGridReader> netCdfReader;

  // The control-file error of a value that cannot be read ("error in control
  // file, <description>; <module>not found!"), followed by where it was due:
  // the user's control file, the section and the line of the word found
  // there, and that word, or that the section or the file ends first.
  [[noreturn]] void throwValueNotFound(const std::string& description);
  // The same for a value missing from a line already read (markValueRead):
  // the place of that line with `item`, then what the line lacks (`found`).
  [[noreturn]] void throwValueNotFoundOnLine(const std::string& description,
                                             const std::string& item,
                                             const std::string& found) const;

 private:
 public:
  // Geometries of grids that readGrid resampled and said so, each once (a
  // list of ready grids of one geometry is read every step).
  mutable std::set<std::string> resampledGeometriesSaid;

 private:
  // Control-file reading (model_object.cpp).
  template <class Integer>
  control_file::ScanStatus scanInteger(Integer& target, std::string& digits);
  control_file::ScanStatus scanReal(double& target, std::string& word);
  // checkScan for a real number read by scanReal: a word that only begins as
  // a number stops the run naming its place (throwPartNumber).
  void checkRealScan(control_file::ScanStatus status, double value, const std::string& word,
                     const std::string& description, bool explain);
  control_file::ScanStatus scanWord(std::string& target, std::size_t maxLength);
  // Reads one integer word into `target` and marks it read. A word that is a
  // number but not a whole one the target can hold, or (with `range`) one
  // outside it, stops the run with `code` (17 without a range) and a FATAL
  // entry naming the place, the word and the whole numbers accepted; other
  // failures go to checkScan.
  template <class Integer>
  void readWholeNumber(Integer& target, const std::string& description, const ValueRange* range,
                       int code, bool explain);
  // Returns for `ok`; otherwise stops with code 17, after the "--> In ." entry
  // and the next word of the file when `explain` is set.
  void checkScan(control_file::ScanStatus status, const std::string& text, std::size_t limit,
                 const std::string& description, bool explain);
  [[noreturn]] void throwUnreadableValue(const std::string& description);
  // A text value that would be the header of the next section: the section
  // ends before it. Stops the run with code 17 like throwValueNotFound.
  void requireWithinSection(const std::string& description);
  [[noreturn]] void throwTooLongText(const std::string& text, std::size_t limit,
                                     const std::string& what, const std::string& where) const;
};

// A day of the year above 366 in a date conversion: code 150, no entry.
[[noreturn]] void throwInvalidDate();

// Puts `directory` (may be null) in front of a file name that does not begin
// with "/" or "~", joined as they stand (the directory carries its own
// trailing "/"); other names stay unchanged.
void prefixDirectory(const std::string* directory, std::string& fileName);

// The word before the value on line `position` (1 to 6) of a text grid's
// header must be that line's key, in any case: ncols, nrows, xllcorner or
// xllcenter, yllcorner or yllcenter, cellsize, nodata_value. Another word
// stops the run with code 22, naming the file, the line and the word.
// Returns whether the key places the grid by the centre of its lower-left
// cell (xllcenter, yllcenter) instead of its corner.
bool requireTextGridHeaderKey(DiagnosticsStream* diagnostics, const std::string& fileName,
                              int position, const std::string& word);
// The nodata_value line is optional: a header of five lines is followed by
// the first value, and its nodata value is this one.
inline constexpr double kTextGridDefaultNodata = -9999.0;
// Whether `word`, standing where the nodata_value line belongs, is a number:
// the first value of a header without that line.
bool isTextGridValueWord(const std::string& word);
// The lower-left corner from a coordinate of the lower-left cell's centre
// and the cell size [m].
inline double cornerOfCentre(double centre, double cellSize) { return centre - cellSize / 2.0; }
