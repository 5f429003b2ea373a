// Grids a meteorological input reads from files: the ready grids named by
// the grid list of method 9, and the monthly grids of scenario methods 5
// and 6.

#include <string>

#include "core/diagnostics_stream.h"
#include "meteo/meteo_interpolator.h"

namespace {

constexpr const char* kLastGridMarker = "-9999";

int wrapMonth(std::int64_t month) { return static_cast<int>(((month - 1) % 12 + 12) % 12) + 1; }

}  // namespace

// Reads the grid of the month into a new grid and registers it as
// "scenariogrid_<name>": at the entry after the result grid when that one is
// free (else at the first free entry), later at the entry it already holds.
// A grid that cannot be read stops the run; the month's grid in use stays
// registered until then.
void meteointerpol::loadScenarioGrid(std::int64_t month) {
  const int m = wrapMonth(month);
  OwnedGrid grid(diagnostics, nrows, ncols);
  GridMatrix target = grid.get();
  readGrid(section.scenarioGridNames[static_cast<std::size_t>(m)], target, {});

  if (scenarioRegistered_) {
    releaseGrid(scenarioGridIndex_);
    scenarioRegistered_ = false;
  } else {
    const int next = resultGridIndex + 1;
    scenarioGridIndex_ = next < MAX_GRIDS && !(*gridRegistry)[next].inUse()
                             ? next
                             : requireFreeGridIndex("FATAL: no free grid in memory,(max. ", ")!");
  }
  scenarioGrid_ = std::move(grid);
  registerGrid(scenarioGridIndex_, "scenariogrid_" + moduleName, scenarioGrid_.get(), nullptr, 1,
               "scenariogrid_" + moduleName, 0, 1, nrows);
  scenarioRegistered_ = true;
  scenarioMonth_ = m;
  section.scenario.grid = scenarioGrid_.get();
}

// Method 9: reads the grid the current record of the list names into the
// result grid; "-9999" stands for the grid read last, which is read again
// (the result grid already holds its values scaled and limited).
void meteointerpol::readListedGrid() {
  const std::string& listed = input_->gridList.gridFileName;
  std::string fileName = listed;
  if (listed == kLastGridMarker) {
    if (lastGridFileName_.empty()) {
      throwFatal(diagnostics, 1050,
                 "FATAL: interpolation method 9 (read from grid) no valid grid name was found "
                 "(-9999 as input) and no last valid grid name present (i.e., simulation starts, "
                 "when input list file contains -9999 only)");
    }
    fileName = lastGridFileName_;
  }
  GridMatrix target = resultGrid_.get();
  readGrid(fileName, target, {});
  lastGridFileName_ = fileName;
}
