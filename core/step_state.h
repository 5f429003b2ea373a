#pragma once
// What the modules of a run with steps shorter than a day carry from one
// step to the next outside their own sections of the storage content file:
// the sums of a day under way that a module turns into a value of the day
// (the daily mean temperature the phenology takes at the day's end, the
// relative sunshine of the day's daylight steps that its night goes on
// with). A run that ends inside such a day, or in its night, leaves them
// half built; a run continued from its end state goes on with them, so
// that it computes what one run over both periods would.
//
// They travel in the storage content file, in a section of their own
// behind the time of the state:
//
//   [step_state]
//   2003 7 9 15 (last step carried: year, month, day, hour)
//   2 (values carried)
//   9 (count daylightSteps)
//   1 60 80 (first and last row and last column of grid SSDTemp)
//   -9999 0.5 ... (row 1)
//   ...
//   2 (grids of list dayTemperatures)
//   1 60 80 (first and last row and last column of grid dayTemperatures)
//   ... (the rows of each grid of the list, oldest first)
//
// each number with kExactNumber digits, so that the continued run goes on
// with the very doubles the first run held. The section is written only
// when a module carries something (a run in steps of a day or longer
// carries nothing: each of its steps ends a day). A file without it (a
// daily run's, one written before it existed, the example's stored start)
// is read as before: the values start as a run's first step starts them.

#include <functional>
#include <string>
#include <vector>

#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/value_checks.h"

class DiagnosticsStream;

namespace storage_content {
class SectionLines;
}

namespace step_state {

inline constexpr const char* kSection = "[step_state]";

// The values the modules carry, each under a name of its own.
class Carried {
 public:
  // A whole number from `lowest` to `highest`.
  void count(const std::string& name, int& value, int lowest, int highest);
  // The cells of `grid` in rows firstRow..lastRow and columns 1..lastCol;
  // a cell where `inArea(row, col)` is false is written as `nodata` and not
  // read back. Every other cell holds a value within `range`.
  void grid(const std::string& name, GridMatrix grid, std::int64_t firstRow,
            std::int64_t lastRow, std::int64_t lastCol, double nodata,
            std::function<bool(std::int64_t, std::int64_t)> inArea, const ValueRange& range);
  // A list of up to `maxCount` grids over the same cells as `grid` above:
  // `held()` gives the grids held, oldest first; on reading, `add()` makes
  // one more (the next younger) and gives its cells, which are filled.
  void gridList(const std::string& name, int maxCount,
                std::function<std::vector<GridMatrix>()> held, std::function<GridMatrix()> add,
                std::int64_t firstRow, std::int64_t lastRow, std::int64_t lastCol, double nodata,
                std::function<bool(std::int64_t, std::int64_t)> inArea, const ValueRange& range);
  bool empty() const { return items_.empty(); }

  // The section after the step `lastStep`; empty when nothing is carried.
  std::string sectionText(const ModelDate& lastStep) const;

  // Reads the section of the storage content file `path` back into the
  // values, when it holds one and its last step is `lastStep` (the state's
  // last, which the run's first follows). A file without the section leaves
  // the values as they are. Each stored value is taken by its name; one
  // this run does not carry is read past, and the values the state lacks
  // start as a first step starts them, after one WARNING naming them (a
  // module switched on or changed since). A section that does not fit
  // (another date, row range or size, a value outside its range, a value
  // given twice, a line out of place) stops the run with code 71 naming the
  // file, the line, the item and what is accepted.
  void restore(DiagnosticsStream* diagnostics, const std::string& path,
               const ModelDate& lastStep) const;

 private:
  struct Item {
    std::string name;
    int* count = nullptr;
    int lowest = 0, highest = 0;
    GridMatrix grid = nullptr;
    int maxCount = 0;  // of a list
    std::function<std::vector<GridMatrix>()> held;
    std::function<GridMatrix()> add;
    std::int64_t firstRow = 0, lastRow = 0, lastCol = 0;
    double nodata = 0;
    std::function<bool(std::int64_t, std::int64_t)> inArea;
    ValueRange range;
  };
  // An item of grids of rows `firstRow` .. `lastRow` and columns 1 ..
  // `lastCol`, whose cells `inArea` are carried within `range`.
  static Item gridItem(const std::string& name, std::int64_t firstRow, std::int64_t lastRow,
                       std::int64_t lastCol, double nodata,
                       std::function<bool(std::int64_t, std::int64_t)> inArea,
                       const ValueRange& range);
  // Reads one stored grid named `name` into `item` (a list's grid: into
  // the one it adds), or past it when this run does not carry it (null).
  void readGrid(DiagnosticsStream* diagnostics, storage_content::SectionLines& in,
                const std::string& name, const Item* item) const;
  std::vector<Item> items_;
};

}  // namespace step_state
