#pragma once
// The list of glaciers of the dynamic glacier model: built from the grids
// "GlacierizedCells" and "GlacierCodes" at set-up, rebuilt after the annual
// update changed cells, with the cells that may change registered in each
// glacier's elevation bands. Once a year `computeGlacierBalance` turns the
// accumulated mass balance into volume and area changes and spreads the
// area change over the band cells; `spreadLostMassBalance` hands the mass
// balance of area that left a glacier to its remaining cells.
//
// Everything here runs on the calling thread: the bands hold references
// into grids that no other thread writes at that time.

#include <cstdint>
#include <map>
#include <vector>

#include "core/column_range.h"
#include "core/memory_handling.h"
#include "snow/glacier.h"

class DiagnosticsStream;

// The grids the glacier list works on (not owned).
struct GlacierGrids {
  int nrows = 0;
  int ncols = 0;
  double cellSize = 100.0;  // [m]
  double nodata = -9999.0;
  const ColumnRange* columns = nullptr;  // active columns per row; null: all
  GridMatrix subbasins = nullptr;        // "zonegrid_soilmodel"
  GridMatrix elevation = nullptr;        // [m]
  GridMatrix fraction = nullptr;         // "GlacierizedCells" [-]
  GridMatrix fractionOld = nullptr;      // "GlacierizedCellsOld" [-]
  GridMatrix codes = nullptr;            // "GlacierCodes"
  GridMatrix codesOld = nullptr;         // "GlacierCodesOld"
  GridMatrix firnTotal = nullptr;        // level 0 of "firn_WE_stack" [mm]
  StackMatrix firnStack = nullptr;       // levels 0..firnLevels [mm]
  int firnLevels = 0;
  GridMatrix massBalance = nullptr;     // "GlacierMassBalance" [mm]
  GridMatrix oldMassBalance = nullptr;  // "OldGlacierMassBalance" [mm]
};

struct GlacierParameters {
  double VAscaling = 28.5;   // c of V = c · A^γ
  double VAexponent = 1.36;  // γ
  int numElevBands = 1;
  int extraWeightFactorBand0 = 0;
  double relSizeNewGlacier = 0.25;    // [-] fraction of a new glacier cell
  double glacierDensityRatio = 0.85;  // [-] water equivalent to ice thickness
};

class GlacierList {
 public:
  GlacierList() = default;
  GlacierList(DiagnosticsStream* diagnostics, const GlacierGrids& grids,
              const GlacierParameters& parameters)
      : diagnostics_(diagnostics), grids_(grids), parameters_(parameters) {}

  // Empties the list and builds it from the grids; a glacier whose cells
  // lie in more than one subbasin stops the run with code 84.
  void build();
  // The set-up after building: areas of at least 0.01 km², their volumes,
  // the previous extent, the bands and the registered cells.
  void initialise();
  // Counts the cells of the selected glaciers (-1: all) again and turns
  // marked cells (code -1 or a code not in the list) into glacier cells;
  // `full` lets every counted cell widen the elevation range.
  void rebuild(int selected, bool full);
  void registerChangeableCells(int selected);
  void growGlacier(int code);
  // The annual balance of every glacier: volume change from the mass
  // balance, area from volume, and the area change placed on the cells.
  void computeGlacierBalance();
  void spreadLostMassBalance(int selected);

  std::vector<Glacier>& glaciers() { return glaciers_; }
  const std::vector<Glacier>& glaciers() const { return glaciers_; }
  // Position of the glacier of `code` in the list, or -1.
  int indexOf(double code) const;
  const std::map<int, int>& indexByCode() const { return indexByCode_; }
  // How many band distributions needed their fifth pass since the last call.
  int takeFifthPasses();

 private:
  template <class Body>
  void forEachCell(Body&& body) const;
  bool inGrid(int row, int col) const {
    return row >= 1 && row <= grids_.nrows && col >= 1 && col <= grids_.ncols;
  }
  bool onEdge(int row, int col) const;
  double cellArea() const { return grids_.cellSize * grids_.cellSize; }
  Glacier& append(int code, int subbasin);
  // Grows the previous extent of `g` by one new cell of relSizeNewGlacier.
  void growOldExtent(Glacier& g) const;
  // One scan of growGlacier; returns the number of cells registered.
  int growScan(Glacier& g, bool codeMustBeNegative, bool fractionExactlyZero, bool firnFree);
  void resetAndRebuild(Glacier& g);
  void iterateAreaChange(std::size_t position);

  DiagnosticsStream* diagnostics_ = nullptr;
  GlacierGrids grids_;
  GlacierParameters parameters_;
  std::vector<Glacier> glaciers_;
  std::map<int, int> indexByCode_;
  int fifthPasses_ = 0;
};

// Visits the cells of rows 1..nrows (active columns) in a subbasin, in
// row-major order.
template <class Body>
void GlacierList::forEachCell(Body&& body) const {
  for (int row = 1; row <= grids_.nrows; ++row) {
    const int first = grids_.columns != nullptr ? grids_.columns[row].first : 1;
    const int last = grids_.columns != nullptr ? grids_.columns[row].last : grids_.ncols;
    for (int col = first; col <= last; ++col) {
      if (grids_.subbasins[row][col] != grids_.nodata) body(row, col);
    }
  }
}

