#pragma once
// Checks of the numbers and sizes read from the control file, the parameter
// tables, grids and station files, shared by every reader: a number the model
// cannot compute with, or a size no file could hold, stops the run with one
// FATAL entry that names where it came from, the value and what is accepted,
// before anything is computed or allocated with it.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <type_traits>

#include "core/memory_handling.h"

class DiagnosticsStream;

// Whether a number read from an input can take part in the arithmetic: it is
// neither NaN nor infinite.
bool isUsableNumber(double value);

// std::strtod for inputs: a text that reads as NaN or as an infinite value
// (also one whose magnitude overflows a double, such as 1e400) counts as no
// number at all: `end` then points at `text` and 0 is returned, so that the
// caller's "not a number" path reports it.
double parseFiniteNumber(const char* text, char** end);

// The values accepted for one number of an input: an interval whose ends may
// be open or closed and may lie at infinity (no bound), and optionally one
// value outside it that means "not given" (such as -1 or the nodata value).
// A NaN is never accepted. Readers keep the ranges of a section or table as a
// list next to where the values are read, built from the functions below:
//   readValue(albedo, "albedo", range::fraction());
//   readValue(days, "days", range::atLeast(1).orNotGiven(-1));
struct ValueRange {
  double lowest = -std::numeric_limits<double>::infinity();
  double highest = std::numeric_limits<double>::infinity();
  bool lowestIncluded = true;
  bool highestIncluded = true;
  bool hasNotGiven = false;
  double notGiven = 0.0;  // accepted besides the interval when hasNotGiven
  std::string unit;       // shown after the bounds, e.g. "m" or "mm/d"
  bool wholeNumbers = false;  // only whole numbers: "accepted are whole numbers from 1 to 12"

  bool accepts(double value) const;
  // Whether the range holds `value` as a file gives it back: text grids,
  // text stacks and older storage files keep six significant digits, so a
  // value the model wrote at a bound (a table at the column's bottom, a
  // saturated layer) may read back beyond it by half a unit of its sixth
  // digit; each bound is widened by that much. Whole numbers are compared
  // as they are.
  bool acceptsWrittenValue(double value) const;
  // "accepted are values from 0 to 1 m", "... above 0", "... or -1 (not given)"
  std::string text() const;
  ValueRange orNotGiven(double value) const;
  ValueRange in(const std::string& unitText) const;
  ValueRange whole() const;  // the same range of whole numbers only
};

namespace range {
ValueRange finite();                                // any finite value
ValueRange atLeast(double lowest);                  // lowest <= value
ValueRange above(double lowest);                    // lowest < value
ValueRange atMost(double highest);                  // value <= highest
ValueRange between(double lowest, double highest);  // lowest <= value <= highest
ValueRange aboveUpTo(double lowest, double highest);  // lowest < value <= highest
ValueRange fraction();                              // shares, albedos: 0 to 1
ValueRange positive();                              // above 0
ValueRange nonNegative();                           // 0 and above
ValueRange writeCode();  // a grid's write code: a whole number from 0, its digits the outputs
// Every elevation of the model (terrain, heads, channel bottoms, glacier
// beds): the earth's land surface with room to spare, -1000 to 9000 m.
ValueRange elevation();
// A stored snow water equivalent [mm] (a snow cover, a snow layer, firn): not
// below 0, and at most ten kilometres of water (twice the thickest ice on
// Earth), for a cell that keeps its snow from year to year.
ValueRange snowWaterEquivalent();
}  // namespace range

// What a number of an input is, for messages about a word that only begins
// as one ("1,05"): the whole word in decimal notation.
inline constexpr const char* kWholeWordNumbers =
    "accepted are numbers written as one word with a decimal point, such as 1.05, 1., +1 or 1e-3";

// A number as the messages show it: the shortest text that reads back as the
// same double (2147483648, 1e+30, -5, 0.1, nan).
std::string numberText(double value);
// A number as the file writes it times a scaling factor (or divided by one),
// as messages show it: to 12 significant digits, the shortest text of that,
// so that 127 under the factor 0.1 reads 12.7, not 12.700000000000001, while
// every digit a file of six or more significant digits holds is kept.
std::string scaledNumberText(double value);
// A number the model computed, as messages show it: four significant digits
// (772, 0.1171, 3245, -5.801).
std::string roundedText(double value);

// Every check of a number read from an input goes through requireValue: one
// comparison (ValueRange) and one FATAL text per kind of place.
//
// A single value: stops the run with `code` unless `range` accepts `value`:
// "FATAL: <place>: the value <value> is out of range; <range text>", where
// `place` is the reader's text for it (the control file, section, line and
// item; a table's file and key; a storage file's section and entry).
void requireValue(DiagnosticsStream* diagnostics, int code, double value, const ValueRange& range,
                  const std::string& place);

// Bytes from the current position of `file` to its end; -1 when the size
// cannot be had (a pipe, for example).
std::int64_t bytesLeftInFile(std::FILE* file);

// Sizes up to this many values are allocated without asking the file: a
// file that ends early is then reported by its reader where it ends.
inline constexpr double kValuesAllocatedUnchecked = 1048576.0;

// Whether a size read from a file's header may be allocated: it is small
// (kValuesAllocatedUnchecked values or fewer), or the file can hold it
// (fileCanHoldValues).
bool sizeFitsFile(std::int64_t bytesLeft, double count, int valueSize);

// Whether `bytesLeft` bytes can hold `count` values: binary values of
// `valueSize` bytes each, or (valueSize 0) text values, each of at least one
// character and all but the last followed by a separator. An unknown size
// (-1) can hold anything.
bool fileCanHoldValues(std::int64_t bytesLeft, double count, int valueSize);

// The cells in which a grid must hold values: those where `grid` holds a
// value (not nodata), such as the model area of the zone grid or the cells
// of the lakes; `what` and `name` describe them in messages ("a cell of the
// model area", "the zone grid zone.asc").
struct GridArea {
  GridMatrix grid = nullptr;
  std::string what;
  std::string name;
};

// The size of the grids checked and the model's no-data value.
struct GridShape {
  int nrows = 0;
  int ncols = 0;
  double nodata = 0.0;
};

// Where the cells of a checked grid or stack come from, as its FATAL names
// them: the grid's file and internal name, and which cells are looked at.
//  - A parameter grid (`area` set): every cell of `area` holds a value
//    `range` accepts; a cell without a value (nodata) is accepted only with
//    `noDataAccepted`, for a grid where no value has its own meaning (no
//    fixed head there, no river); elsewhere it would be computed with as a
//    number. The FATAL names the first refused cell (row by row), its value,
//    the area's grid and value there, and the accepted range.
//  - A start state read back from an earlier run's files (`startStateArea`
//    set): every cell where it holds carries a value the range accepts as
//    the file gives it back (ValueRange::acceptsWrittenValue); nodata only
//    where the range takes it as "not given" (no snow, no temperature). The
//    FATAL names the row and column (and level of a stack).
// Cells outside the area are not looked at. A place is made only by its
// named constructors, each of which says which cells it looks at; the one
// place that looks at none, withoutZoneGrid, is asked for by name.
class GridPlace {
 public:
  // `area.grid` must be set (std::logic_error otherwise).
  static GridPlace parameterGrid(std::string fileName, std::string internalName, GridArea area,
                                 bool noDataAccepted = false);
  // `inArea` must be set (std::logic_error otherwise).
  static GridPlace startState(std::string fileName, std::string internalName,
                              std::function<bool(int, int)> inArea);
  // A grid of a module that has no model area to look at: no zone grid is
  // registered (a module set up on its own). No cell is checked.
  static GridPlace withoutZoneGrid(std::string fileName, std::string internalName);

  const std::string& fileName() const { return fileName_; }
  const std::string& internalName() const { return internalName_; }
  // The parameter grid's area (no grid for a start state or withoutZoneGrid).
  const GridArea& area() const { return area_; }
  bool noDataAccepted() const { return noDataAccepted_; }
  // A start state read back from an earlier run's files (startState).
  bool isStartState() const { return static_cast<bool>(startStateArea_); }
  // Whether the start state holds at row `r`, column `c` (startState only).
  bool inStartStateArea(int r, int c) const { return startStateArea_(r, c); }
  // Whether the place looks at no cell (withoutZoneGrid).
  bool looksAtNoCell() const { return !startStateArea_ && area_.grid == nullptr; }

 private:
  GridPlace(std::string fileName, std::string internalName, GridArea area, bool noDataAccepted,
            std::function<bool(int, int)> startStateArea);

  std::string fileName_;
  std::string internalName_;
  GridArea area_;
  bool noDataAccepted_ = false;
  std::function<bool(int, int)> startStateArea_;
};

// A grid: stops the run with `code` at the first refused cell (row by row).
void requireValue(DiagnosticsStream* diagnostics, int code, GridMatrix grid, const GridShape& shape,
                  const GridPlace& place, const ValueRange& range);
// The same with a range that depends on the cell, such as a table depth
// within the cell's column.
void requireValue(DiagnosticsStream* diagnostics, int code, GridMatrix grid, const GridShape& shape,
                  const GridPlace& place, const std::function<ValueRange(int, int)>& rangeAt);
// The levels `firstLevel` .. `lastLevel` of a stack, with a range that may
// depend on the cell and level.
void requireValue(DiagnosticsStream* diagnostics, int code, StackMatrix stack,
                  const GridShape& shape, int firstLevel, int lastLevel, const GridPlace& place,
                  const std::function<ValueRange(int, int, int)>& rangeAt);

// The values a parameter grid may hold, given by the sub-model that reads
// the grid: the grid `name` (with `layered`, a layer number follows the
// name: "gw_k_x_2"), its default value in the control file and every cell
// the sub-model checks take `range`.
struct ParameterGridRange {
  const char* name;
  bool layered;
  ValueRange range;
  // A cell without a value means "none here" (no fixed head, no river);
  // elsewhere it would be computed with as a number.
  bool noDataAccepted = false;
  // A width within its cell: at most the model's cell size.
  bool withinCell = false;
};

// The values a standard grid holds when a run reads it from its file as the
// state it starts from (read code 1), given by the sub-model that keeps the
// state: the grid `name` (with `layered`, a layer number follows the name:
// "Pheno_start1") and the range every cell of the model area takes. Such a
// grid is read as every start state is: of the model's own geometry, never
// resampled or filled, a value in every cell of the model area.
// `topmodelOnly`: a state of halvovcz only; in halvovzo the grid is a
// parameter read like any other standard grid.
struct StartStateGridRange {
  const char* name;
  bool layered;
  ValueRange range;
  bool topmodelOnly = false;
};

// The entry of `ranges` (ParameterGridRange or StartStateGridRange entries)
// for the grid `identifier`: the entry of that name, or the layered entry
// whose name it begins with; null where none of them names it.
template <class Entries>
auto findGridRange(const Entries& ranges, const std::string& identifier) {
  using Entry = std::remove_cvref_t<decltype(*std::begin(ranges))>;
  for (const Entry& entry : ranges) {
    if (entry.layered ? identifier.starts_with(entry.name) : identifier == entry.name) {
      return &entry;
    }
  }
  return static_cast<const Entry*>(nullptr);
}
