// The level-volume table of a lake and the exchange between the lake's
// common level and the ponding storage of its cells.

#include "routing/lake_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/physical_constants.h"

namespace {

// Largest difference of elevation plus maximum ponding between the cells of
// one lake [m].
constexpr double kSurfaceTolerance = 0.01;
// Code of an input grid whose values the model cannot use.
constexpr int kGridValueError = 22;
// The table's level steps [m]: fine near the surface, coarser below.
constexpr double kFineStep = 0.01;
constexpr double kFineDepth = 4.0;
constexpr double kMiddleStep = 0.02;
constexpr double kMiddleDepth = 10.0;
constexpr double kCoarseStep = 0.05;
// A quotient within this of a whole number counts as that number, so that a
// depth of 6 m gives 120 steps of 0.05 m and not 121 through rounding.
constexpr double kStepCountTolerance = 1e-9;

// Rounds down, so a remainder smaller than one step is left to whatever follows in the table:
// 3.456 m at 0.01 m gives 345 steps, and the closing entry at the lowest elevation takes up the
// last 6 mm.
int wholeSteps(double depth, double step) {
  return static_cast<int>(std::trunc(depth / step + kStepCountTolerance));
}
// Rounds up, so the coarse steps reach the lake's bottom: 6.02 m at 0.05 m is 120.4 and gives 121
// steps.
int stepsCovering(double depth, double step) {
  return static_cast<int>(std::ceil(depth / step - kStepCountTolerance));
}

}  // namespace

// Nothing is clamped. With keys 10, 9 and values 100, 40, x = 9.5 gives 70, x = 11 gives 160 and x
// = 8 gives -20.
double interpolateDescending(const std::vector<double>& keys, const std::vector<double>& values,
                             int count, double x) {
  if (count < 1) return 0.0;
  if (count == 1) return values[0];
  // Starting from the last entry lets an x below all the keys use the last segment; an x above
  // keys[0] already stops at i = 1 and uses the first.
  int j = count - 1;
  for (int i = 1; i < count; ++i) {
    if (keys[static_cast<std::size_t>(i)] <= x) {
      j = i;
      break;
    }
  }
  const auto upper = static_cast<std::size_t>(j - 1);
  const auto lower = static_cast<std::size_t>(j);
  const double span = keys[upper] - keys[lower];
  // A flat segment (a lake without depth) has no slope to follow.
  if (span == 0.0) return values[upper];
  return ((keys[upper] - x) * values[lower] + (x - keys[lower]) * values[upper]) / span;
}

LakeSurface::LakeSurface(DiagnosticsStream* diagnosticsStream, const LakeGrids& lakeGrids,
                         int lakeCode, int routingSubbasinCode, int tracerCount, bool lakesOn)
    : diagnostics(diagnosticsStream),
      grids(lakeGrids),
      code(lakeCode),
      routingCode(routingSubbasinCode),
      tracers(tracerCount),
      active(lakesOn) {}

// The lake codes are stored as doubles, hence the cast; a cell outside the model zones does not
// count even when it carries the lake's code.
bool LakeSurface::isLakeCell(int row, int col) const {
  return grids.zones[row][col] != grids.nodata &&
         grids.lakeCodes[row][col] == static_cast<double>(code);
}

// Relies on the box set by checkCells, which must have run before. The box may also enclose land
// or cells of other lakes, so every cell in it is still tested.
template <class Body>
void LakeSurface::forEachLakeCell(Body&& body) const {
  for (int row = cellBox.firstRow; row <= cellBox.lastRow; ++row) {
    for (int col = cellBox.firstCol; col <= cellBox.lastCol; ++col) {
      if (isLakeCell(row, col)) body(row, col);
    }
  }
}

void LakeSurface::checkCells() {
  // The box starts inverted, first row and column past the grid and last ones at 0, so that the
  // first lake cell sets all four bounds through min and max.
  cellBox = LakeBox{grids.nrows + 1, 0, grids.ncols + 1, 0};
  bool first = true;
  double h0 = 0.0;  // elevation plus maximum ponding of the first cell [m a.s.l.]
  const int routingPosition = grids.zoneIndexByCode[routingCode];
  forEachCellInRowOrder(1, grids.nrows, grids.columns, grids.ncols, [&](int row, int col) {
    if (!isLakeCell(row, col)) return;
    // The lake's surface is the elevation plus the maximum ponding of its cells.
    if (grids.maxPonding[row][col] == grids.nodata) {
      throwFatal(diagnostics, kGridValueError, "FATAL: grid ", grids.maxPondingFile,
                 " (max_ponding_storage) holds no value (", grids.nodata, ") in row ", row,
                 ", col ", col, ", a cell of lake ", code, " (the lake grid ",
                 grids.lakeCodesFile, " holds ", code, " there); accepted are finite values");
    }
    const double h = grids.elevation[row][col] + grids.maxPonding[row][col] / kMmPerM;
    if (first) {
      h0 = h;
      first = false;
    }
    // Each cell is compared with the first one found, whose surface stays the reference for the
    // whole scan.
    if (std::fabs(h0 - h) > kSurfaceTolerance) {
      throwFatal(diagnostics, 213, "FATAL: \n============== ERROR ====================\n",
                 "Error in initialization for lake ", code, ".",
                 "All Cells for a lake must have the same Altitude value for DEM + MAXPOND\n",
                 "Value at row ", row, ", col ", col, " is ", grids.elevation[row][col], "\n",
                 "but first value of dhm for this lake was ", h0, "\n",
                 "\n\n=======================================\n");
    }
    const double zone = grids.zones[row][col];
    // The range test comes first because the zone code is then used as an index into
    // zoneIndexByCode; the || keeps an unknown code from being looked up.
    const bool known = zone >= 0.0 && zone <= grids.largestZoneCode;
    if (!known || grids.zoneIndexByCode[static_cast<int>(zone)] != routingPosition) {
      throwFatal(diagnostics, 224, "FATAL:  error in routing description or LAKE grid:\n",
                 " Lake ", code, " must be located completely within subbasin ", routingCode,
                 ".");
    }
    cellBox.firstRow = std::min(cellBox.firstRow, row);
    cellBox.lastRow = std::max(cellBox.lastRow, row);
    cellBox.firstCol = std::min(cellBox.firstCol, col);
    cellBox.lastCol = std::max(cellBox.lastCol, col);
  });
  if (first) {
    // A lake without cells holds no water and has no level to follow.
    throwFatal(diagnostics, 224, "FATAL:  error in routing description or LAKE grid:\n",
               " Lake ", code, " has no cells in the lake grid (subbasin ", routingCode, ").");
  }
}

void LakeSurface::buildLakeTable(const std::string& directory) {
  if (!active) return;
  checkCells();

  double hmin = std::numeric_limits<double>::max();     // lowest elevation [m a.s.l.]
  // lowest() is needed here, since min() of a double is the smallest positive number and would
  // hide surfaces below sea level.
  double hmax = std::numeric_limits<double>::lowest();  // surface at maximum ponding [m a.s.l.]
  forEachLakeCell([&](int row, int col) {
    hmin = std::min(hmin, grids.elevation[row][col]);
    hmax = std::max(hmax, grids.elevation[row][col] + grids.maxPonding[row][col] / kMmPerM);
  });
  const double D = hmax - hmin;  // [m]

  // The depth is split from the surface down: up to 4 m in fine steps, the next 10 m in middle
  // steps, the rest in coarse ones. D = 20 m gives c1 = 400, c2 = 500 and c3 = 6 / 0.05 = 120, so
  // 1021 entries with the closing one.
  int c1 = 0;
  int c2 = 0;
  int c3 = 0;
  double d1 = D;
  double d2 = 0.0;
  if (D < kFineDepth) {
    c1 = wholeSteps(D, kFineStep);
  } else {
    c1 = wholeSteps(kFineDepth, kFineStep);
    d1 = kFineDepth;
    const double r = D - kFineDepth;
    if (r >= kMiddleDepth) {
      c2 = wholeSteps(kMiddleDepth, kMiddleStep);
      d2 = kMiddleDepth;
    } else {
      c2 = wholeSteps(r, kMiddleStep);
      // The middle part takes the whole remainder, which makes r - d2 zero and leaves no coarse
      // steps.
      d2 = r;
    }
    c3 = stepsCovering(r - d2, kCoarseStep);
  }
  // A lake shallower than one fine step still gets two entries, surface and bottom, so that the
  // interpolation has a segment.
  if (c1 == 0) c1 = 1;

  LakeLevelTable& t = levelTable;
  t.count = c1 + c2 + c3 + 1;
  t.levels.assign(static_cast<std::size_t>(t.count), 0.0);
  t.volumes.assign(static_cast<std::size_t>(t.count), 0.0);
  std::size_t e = 0;
  // Levels are computed from the step number, not by repeated subtraction, so rounding errors do
  // not add up; each part begins at the depth where the one above it ends.
  for (int i = 0; i < c1; ++i) t.levels[e++] = hmax - kFineStep * i;
  for (int i = 0; i < c2; ++i) t.levels[e++] = hmax - d1 - kMiddleStep * i;
  for (int i = 0; i < c3; ++i) t.levels[e++] = hmax - d1 - d2 - kCoarseStep * i;
  t.levels[e] = hmin;

  const double cellArea = grids.cellsize * grids.cellsize;  // [m²]
  // The last entry is skipped and keeps the 0 from assign, as no cell lies below hmin. Cells of
  // 100 m² at 5.0 m and 5.5 m hold 80 + 30 = 110 m³ at level 5.8 m.
  for (std::size_t i = 0; i + 1 < t.levels.size(); ++i) {
    const double L = t.levels[i];
    double volume = 0.0;
    forEachLakeCell([&](int row, int col) {
      const double z = grids.elevation[row][col];
      if (z < L) volume += cellArea * (L - z);
    });
    t.volumes[i] = volume;
  }
  writeTable(directory);
}

void LakeSurface::writeTable(const std::string& directory) const {
  char name[32];
  std::snprintf(name, sizeof name, "W_V_Table_%02d.dat", code);
  // The name is appended to the directory as it stands, so the directory must bring its own
  // trailing separator. Lake 7 gives W_V_Table_07.dat.
  const std::string path = directory + name;
  auto fail = [&] {
    throwFatal(diagnostics, 225, "FATAL: error opening ", path,
               " for writing the waterlevel-volume-relation to disk.");
  };
  FileHandle file = openFile(path, "wt");
  if (!file) fail();
  std::ostringstream text;  // default stream format: six significant digits
  text << "waterlevel-volume-table lake " << code << "\n" << "Level[m a.s.l.]\tVolume[m^3]\n";
  for (int i = 0; i < levelTable.count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    text << levelTable.levels[k] << "\t" << levelTable.volumes[k] << "\n";
  }
  const std::string s = text.str();
  const bool written = std::fwrite(s.data(), 1, s.size(), file.get()) == s.size();
  // closeFile stands first so that the file is closed even after a short write, and a failure on
  // closing counts as a failed write too.
  if (!closeFile(file) || !written) fail();
}

double LakeSurface::levelFromVolume(double volume) const {
  if (!active) return 0.0;
  // The volumes serve as the keys here and the levels as the values; volumeFromLevel swaps the
  // two.
  return interpolateDescending(levelTable.volumes, levelTable.levels, levelTable.count, volume);
}

double LakeSurface::volumeFromLevel(double level) const {
  if (!active) return 0.0;
  return interpolateDescending(levelTable.levels, levelTable.volumes, levelTable.count, level);
}

double LakeSurface::sumLakeStorage(std::vector<double>& out) const {
  // The result is sized and zeroed before the switch is tested, so callers get T + 1 entries even
  // with the lake model off.
  out.assign(static_cast<std::size_t>(tracers) + 1, 0.0);
  if (!active) return 0.0;
  const double cellArea = grids.cellsize * grids.cellsize;  // [m²]
  int wet = 0;
  forEachLakeCell([&](int row, int col) {
    const double ponding = grids.ponding[row][col];  // [mm]
    if (!(ponding > 0.0)) return;
    ++wet;
    const double v = cellArea * ponding / kMmPerM;  // [m³]
    out[0] += v;
    for (int k = 1; k <= tracers; ++k) {
      out[static_cast<std::size_t>(k)] +=
          v * grids.tracerConcentration[static_cast<std::size_t>(k)][row][col];
    }
  });
  // Up to here the tracer entries hold sums of volume times concentration. Dividing by the total
  // gives the mean: 5 m³ at 2 and 15 m³ at 6 make 100 / 20 = 5. A dry lake gets 0 instead of a
  // division by zero.
  for (int k = 1; k <= tracers; ++k) {
    double& c = out[static_cast<std::size_t>(k)];
    c = out[0] > 0.0 ? c / out[0] : 0.0;
  }
  return wet;
}

// Overwrites the ponding and tracers of every lake cell, so dry cells lose their old values. A
// level of 101.2 m over a cell at 100.9 m gives 300 mm. `reservoirState` needs at least T + 1
// entries, as it is read without a size check.
int LakeSurface::distributeLevelToCells(double volume, const std::vector<double>& reservoirState) {
  if (!active) return 0;
  const double W = levelFromVolume(volume);
  waterLevel = W;
  int wet = 0;
  forEachLakeCell([&](int row, int col) {
    const double z = grids.elevation[row][col];
    const bool dry = W <= z;  // a cell exactly at the level holds no water
    grids.ponding[row][col] = dry ? 0.0 : (W - z) * kMmPerM;
    for (int k = 1; k <= tracers; ++k) {
      grids.tracerConcentration[static_cast<std::size_t>(k)][row][col] =
          dry ? 0.0 : reservoirState[static_cast<std::size_t>(k)];
    }
    if (!dry) ++wet;
  });
  return wet;
}

void LakeSurface::sumLakeVolume(std::vector<double>& reservoirState) const {
  std::vector<double> sums;
  sumLakeStorage(sums);
  // The state only grows, never shrinks, and entries beyond the T + 1 sums keep their values.
  if (reservoirState.size() < sums.size()) reservoirState.resize(sums.size(), 0.0);
  for (std::size_t k = 0; k < sums.size(); ++k) reservoirState[k] = sums[k];
}
