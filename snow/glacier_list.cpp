// Building and rebuilding the glacier list, registering the cells that may
// change, and growing a glacier by frontier cells.

#include "snow/glacier_list.h"

#include <cmath>

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"

namespace {

// Neighbours: above, right, below, left, then the diagonals above-right,
// below-right, below-left, above-left.
constexpr int kRowShift[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
// Read together with kRowShift by index. The order matters: loops up to 4 see only the edge
// neighbours, and rebuild() takes the first match, so an edge neighbour wins over a diagonal one.
constexpr int kColShift[8] = {0, 1, 0, -1, 1, 1, -1, -1};
// Code of a cell marked as new glacier cell by the annual update.
constexpr double kMarkedNewCell = -1.0;
// Firn [mm] below which a neighbour counts as firn-free when a glacier grows.
constexpr double kFirnFree = 0.0001;

}  // namespace

// Positions stay valid because glaciers are only appended; build() empties the map and the list
// together.
int GlacierList::indexOf(double code) const {
  const auto it = indexByCode_.find(static_cast<int>(code));
  return it == indexByCode_.end() ? -1 : it->second;
}

int GlacierList::takeFifthPasses() {
  const int count = fifthPasses_;
  fifthPasses_ = 0;
  return count;
}

// The position is stored before the push, when size() is still the new index. The push can move
// the whole vector, so references to glaciers taken earlier must be fetched again.
Glacier& GlacierList::append(int code, int subbasin) {
  indexByCode_[code] = static_cast<int>(glaciers_.size());
  Glacier g;
  g.code = code;
  g.cellSize = grids_.cellSize;
  g.VAscaling = parameters_.VAscaling;
  g.VAexponent = parameters_.VAexponent;
  g.numElevBands = parameters_.numElevBands;
  g.extraWeightFactorBand0 = parameters_.extraWeightFactorBand0;
  g.subbasin = subbasin;
  glaciers_.push_back(g);
  return glaciers_.back();
}

void GlacierList::build() {
  glaciers_.clear();
  indexByCode_.clear();
  forEachCell([&](int row, int col) {
    const double c = grids_.codes[row][col];
    if (c <= 0.0) return;
    const int subbasin = static_cast<int>(grids_.subbasins[row][col]);
    int index = indexOf(c);
    if (index < 0) {
      append(static_cast<int>(c), subbasin);
      index = static_cast<int>(glaciers_.size()) - 1;
    }
    Glacier& g = glaciers_[static_cast<std::size_t>(index)];
    if (g.subbasin != subbasin) {
      throwFatal(diagnostics_, 84, "FATAL: \n\n=======================================\n",
                 "!!!! ERROR !!!! \n\n", "glacier ", g.code,
                 " is located in more than one subbasin:\n", "First cell was found in subbasin ",
                 g.subbasin, ",\n", "whereas the cell in row ", row, " and col ", col,
                 " belongs to subbasin ", subbasin,
                 ".\nPlease make sure that each single glacier belongs to one specific subbasin "
                 "only.");
    }
    // Cells with firn count in the area but do not widen the elevation range, except that the
    // first cell sets it.
    g.addCell(grids_.firnTotal[row][col] == 0.0, grids_.fraction[row][col],
              grids_.elevation[row][col], cellArea());
  });
}

// The order counts: oldVolume needs the volume, the old area needs oldVolume, and cells can be
// registered only once bands exist.
void GlacierList::initialise() {
  for (Glacier& g : glaciers_) {
    g.volumeFromArea();
    g.oldVolume = g.volume;
    g.areaFromOldVolume();
    g.createElevationBands();
  }
  registerChangeableCells(-1);
}

void GlacierList::growOldExtent(Glacier& g) const {
  if (g.volume <= 0.0) return;
  const double before = g.oldVolume;
  g.oldArea += parameters_.relSizeNewGlacier * cellArea() / kSquareMetresPerSquareKm;
  g.oldVolume = g.VAscaling * std::pow(std::max(g.oldArea, 0.0), g.VAexponent);
  // The volume rises by as much as oldVolume, so the difference between them stays the same and
  // the new cell is not taken for growth from the mass balance. At 0.25 of a 100 m cell, oldArea
  // gains 0.0025 km².
  g.volume += g.oldVolume - before;
}

void GlacierList::rebuild(int selected, bool full) {
  const double relSize = parameters_.relSizeNewGlacier;
  forEachCell([&](int row, int col) {
    double& c = grids_.codes[row][col];
    if (c < kMarkedNewCell) return;
    double& f = grids_.fraction[row][col];
    const double elevation = grids_.elevation[row][col];
    int index = indexOf(c);
    if (c >= 0.0 && index >= 0) {
      // The selection holds only for cells of listed glaciers; marked cells and unlisted codes
      // further down are handled in every call.
      if (selected != -1 && selected != static_cast<int>(c)) return;
      Glacier& g = glaciers_[static_cast<std::size_t>(index)];
      if (f == grids_.nodata) {
        grids_.codesOld[row][col] = c;
        f = relSize;
        growOldExtent(g);
      }
      g.addCell(full, f, elevation, cellArea());
      return;
    }
    const double subbasin = grids_.subbasins[row][col];
    if (c == kMarkedNewCell) {
      // The code of the first coded neighbour in the same subbasin, else a
      // new code above all others.
      double code = indexByCode_.empty() ? 1.0 : indexByCode_.rbegin()->first + 1.0;
      // Codes given earlier in this scan already stand in the grid, so a marked cell can take the
      // code its neighbour has just received. Without a match, listed codes 1, 4 and 7 lead to 8.
      for (int n = 0; n < 8; ++n) {
        const int r = row + kRowShift[n];
        const int k = col + kColShift[n];
        if (inGrid(r, k) && grids_.codes[r][k] > 0.0 && grids_.subbasins[r][k] == subbasin) {
          code = grids_.codes[r][k];
          break;
        }
      }
      c = code;
      index = indexOf(c);
    }
    grids_.codesOld[row][col] = c;
    f = relSize;
    if (index < 0) {
      append(static_cast<int>(c), static_cast<int>(subbasin));
      index = static_cast<int>(glaciers_.size()) - 1;
    }
    Glacier& g = glaciers_[static_cast<std::size_t>(index)];
    growOldExtent(g);
    g.addCell(grids_.firnTotal[row][col] == 0.0, relSize, elevation, cellArea());
  });
}

// A neighbour outside the grid is ignored, so the grid border alone does not make an edge; a
// neighbour of another glacier does.
bool GlacierList::onEdge(int row, int col) const {
  const double c = grids_.codes[row][col];
  for (int n = 0; n < 4; ++n) {
    const int r = row + kRowShift[n];
    const int k = col + kColShift[n];
    if (inGrid(r, k) && grids_.codes[r][k] != c) return true;
  }
  return false;
}

// Needs bands from createElevationBands(), since clearBands() only empties them and registerCell()
// finds no place without one.
void GlacierList::registerChangeableCells(int selected) {
  const auto isSelected = [&](double c) { return selected == -1 || selected == static_cast<int>(c); };
  for (Glacier& g : glaciers_) {
    if (isSelected(g.code)) g.clearBands();
  }
  const auto registerIn = [&](int row, int col) {
    const int index = indexOf(grids_.codes[row][col]);
    if (index < 0) return;
    glaciers_[static_cast<std::size_t>(index)].registerCell(
        &grids_.fraction[row][col], &grids_.codes[row][col], grids_.elevation[row][col]);
  };
  forEachCell([&](int row, int col) {
    const double m = grids_.fraction[row][col];
    const double c = grids_.codes[row][col];
    if (!(m > 0.0 && c > 0.0 && grids_.firnTotal[row][col] <= 0.0)) return;
    // Fully covered cells inside the glacier are left out, so an area change works from the rim
    // and the partly covered cells.
    if ((onEdge(row, col) || m < 1.0) && isSelected(c)) registerIn(row, col);
  });
  // A glacier without changeable firn-free cells takes its edge and partly
  // covered cells whatever their firn.
  for (const Glacier& g : glaciers_) {
    if (!isSelected(g.code) || g.registeredCells != 0) continue;
    forEachCell([&](int row, int col) {
      const double m = grids_.fraction[row][col];
      const double c = grids_.codes[row][col];
      // Unlike the first scan, this one also admits a fraction of 0, so a growing glacier can
      // refill such cells.
      if (c > 0.0 && (onEdge(row, col) || (m >= 0.0 && m < 1.0)) && isSelected(c)) {
        registerIn(row, col);
      }
    });
  }
}

int GlacierList::growScan(Glacier& g, bool codeMustBeNegative, bool fractionExactlyZero,
                          bool firnFree) {
  int registered = 0;
  forEachCell([&](int row, int col) {
    const double f = grids_.fraction[row][col];
    // The looser test also admits negative fractions such as the no-data value -9999.
    if (fractionExactlyZero ? f != 0.0 : f > 0.0) return;
    if (codeMustBeNegative && grids_.codes[row][col] >= 0.0) return;
    for (int n = 0; n < 4; ++n) {
      const int r = row + kRowShift[n];
      const int k = col + kColShift[n];
      // Staying in the subbasin keeps the rule that build() enforces.
      if (!inGrid(r, k) || grids_.subbasins[r][k] != grids_.subbasins[row][col]) continue;
      // A cell added in this scan has fraction 0 and cannot be a source itself, so one scan grows
      // the glacier by one ring at most.
      if (grids_.fraction[r][k] != 1.0 || grids_.codes[r][k] != g.code) continue;
      const double w = grids_.firnTotal[r][k];  // [mm]
      if (firnFree && !(w < kFirnFree)) continue;
      // The new frontier cell starts without firn, or with its
      // neighbour's firn spread evenly over the levels.
      const double level = firnFree || grids_.firnLevels <= 0 ? 0.0 : w / grids_.firnLevels;
      grids_.fraction[row][col] = 0.0;
      grids_.codes[row][col] = g.code;
      grids_.firnTotal[row][col] = firnFree ? 0.0 : w;
      if (grids_.firnStack != nullptr) {
        for (int l = 0; l <= grids_.firnLevels; ++l) grids_.firnStack[row][col][l] = level;
      }
      if (g.registerCell(&grids_.fraction[row][col], &grids_.codes[row][col],
                         grids_.elevation[row][col])) {
        ++registered;
      }
      // The first suitable neighbour settles it; going on could register the cell twice.
      break;
    }
  });
  return registered;
}

// Tries up to four scans and stops at the first that registers a cell: uncoded cells at exactly 0
// beside firn-free ice, then cells at 0 with any code or firn, then uncoded firn-free ones that
// may also hold no data, and last all three conditions dropped. Without existing bands no scan can
// register a cell.
void GlacierList::growGlacier(int code) {
  const int index = indexOf(code);
  if (index < 0) return;
  Glacier& g = glaciers_[static_cast<std::size_t>(index)];
  g.clearBands();
  if (growScan(g, true, true, true) > 0) return;
  if (growScan(g, false, true, false) > 0) return;
  if (growScan(g, true, false, true) > 0) return;
  growScan(g, false, false, false);
}
