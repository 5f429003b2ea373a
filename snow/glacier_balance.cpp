// The annual balance of the glacier list: the mass balance of the year
// changes each glacier's volume, the volume gives the area, and the area
// change is placed on the cells of the glacier's elevation bands, lower
// bands taking more of it; then the mass balance of area that left a
// glacier goes to its remaining cells.

#include <cmath>

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "snow/glacier_list.h"

namespace {

// Area change [cells] below which nothing is left to place.
constexpr double kPlacementTolerance = 0.00001;
// Attempts to place one glacier's area change.
constexpr int kMaxIterations = 31;

}  // namespace

void GlacierList::resetAndRebuild(Glacier& g) {
  // A quick count sets the elevation range from the first cell only; a
  // glacier without any cell is counted again with the full range.
  g.resetCount();
  rebuild(g.code, false);
  if (g.hasNoCells()) {
    g.resetCount();
    rebuild(g.code, true);
  }
}

void GlacierList::computeGlacierBalance() {
  for (Glacier& g : glaciers_) {
    g.resetCount();
    g.volume = g.oldVolume;
  }
  rebuild(-1, false);
  for (std::size_t p = 0; p < glaciers_.size(); ++p) {
    Glacier& g = glaciers_[p];
    if (g.hasNoCells()) {
      g.resetCount();
      g.volume = g.oldVolume;
      rebuild(g.code, true);
    }
    glaciers_[p].createElevationBands();
  }
  registerChangeableCells(-1);

  // The year's balance as ice over the glacierized area [10^6 m³].
  forEachCell([&](int row, int col) {
    const double f = grids_.fraction[row][col];
    const double c = grids_.codes[row][col];
    if (!(f >= 0.0 && c >= 0.0)) return;
    const int index = indexOf(c);
    if (index < 0) return;
    const double balance = grids_.massBalance[row][col] - grids_.oldMassBalance[row][col];  // [mm]
    glaciers_[static_cast<std::size_t>(index)].volume +=
        grids_.cellSize *
        (grids_.cellSize * (f * (balance / parameters_.glacierDensityRatio) / kMmPerM)) /
        kSquareMetresPerSquareKm;
  });
  writeEntry(diagnostics_, "DEBUG: Glacierbalance\n");
  for (std::size_t p = 0; p < glaciers_.size(); ++p) {
    Glacier& g = glaciers_[p];
    g.areaFromVolume();
    g.computeCellsToChange();
    g.changePerCell();
    writeEntry(diagnostics_, "DEBUG: ", "Glacier:\t", p, "\n", "Old Volume:\t", g.oldVolume, "\n",
               "New Volume:\t", g.volume, "\n", "Old Area:\t", g.oldArea, "\n", "New Area:\t",
               g.area, "\n");
    iterateAreaChange(p);
    writeEntry(diagnostics_, "DEBUG: ", "---------------------------------\n\n");
    Glacier& done = glaciers_[p];
    done.oldArea = done.area;
    done.oldVolume = done.volume;
  }
}

void GlacierList::iterateAreaChange(std::size_t p) {
  double w = glaciers_[p].cellsToChange;  // [cells] still to place
  int m = 0;
  while (std::fabs(w) > kPlacementTolerance) {
    Glacier& g = glaciers_[p];
    bool placed = false;
    if (!g.bands.empty() && g.countChangeableCells(w) > 0) {
      const double d = g.changePerCell(w);
      writeEntry(diagnostics_, "DEBUG: ", "number of cells to add: \t", w, "\n",
                 "number of changeable cells: \t", g.countChangeableCells(w), "\n",
                 "fraction of cells to add per iteration: \t", d);
      w = 0.0;
      for (int J = 0; J < g.numElevBands; ++J) {
        g.distributeOverBands(J, d, fifthPasses_);
        w += g.remainder;
      }
      placed = std::fabs(w) <= kPlacementTolerance;
    }
    if (!placed) {
      // Regrow the glacier's cell set: frontier cells when it must grow.
      g.resetCount();
      if (w > 0.0) {
        writeEntry(diagnostics_, "DEBUG: ", "growing the glacier...");
        growGlacier(g.code);
      } else {
        writeEntry(diagnostics_, "DEBUG: ", "shrinking the glacier...");
      }
      Glacier& regrown = glaciers_[p];
      resetAndRebuild(regrown);
      glaciers_[p].createElevationBands();
      registerChangeableCells(glaciers_[p].code);
    }
    ++m;
    if (m == kMaxIterations) {
      writeEntry(diagnostics_, "WARNING: \n----------- WARNING: ----------\nThere were too many "
                               "iterations when trying to remove or add glacier areas for glacier",
                 p, "\n-----------------------------\n");
      break;
    }
  }
}

void GlacierList::spreadLostMassBalance(int selected) {
  const auto selectedIndex = [&](double code) {
    if (code < 0.0) return -1;
    const int index = indexOf(code);
    if (index < 0) return -1;
    if (selected != -1 && selected != static_cast<int>(code)) return -1;
    return index;
  };
  for (Glacier& g : glaciers_) {
    if (selected != -1 && selected != g.code) continue;
    g.lostMassBalance = 0.0;
    g.oldFractionSum = 0.0;
    g.fractionSum = 0.0;
  }
  forEachCell([&](int row, int col) {
    const int old = selectedIndex(grids_.codesOld[row][col]);
    if (old < 0) return;
    Glacier& g = glaciers_[static_cast<std::size_t>(old)];
    const double mb = grids_.massBalance[row][col];  // [mm]
    if (grids_.codes[row][col] == grids_.codesOld[row][col]) {
      g.lostMassBalance += (grids_.fractionOld[row][col] - grids_.fraction[row][col]) * mb;
    } else {
      g.lostMassBalance += grids_.fractionOld[row][col] * mb;
    }
    g.oldFractionSum += grids_.fractionOld[row][col];
    const int now = selectedIndex(grids_.codes[row][col]);
    if (now >= 0) glaciers_[static_cast<std::size_t>(now)].fractionSum += grids_.fraction[row][col];
  });
  for (Glacier& g : glaciers_) {
    if (selected != -1 && selected != g.code) continue;
    g.massBalancePerCell = g.fractionSum > 0.0 ? g.lostMassBalance / g.fractionSum : 0.0;
  }
  forEachCell([&](int row, int col) {
    if (selectedIndex(grids_.codesOld[row][col]) < 0) return;
    const int now = selectedIndex(grids_.codes[row][col]);
    if (now < 0) return;
    grids_.massBalance[row][col] += glaciers_[static_cast<std::size_t>(now)].massBalancePerCell;
  });
}
