#pragma once
// A lake in the routing: the water ponded on the grid cells whose lake code
// equals the lake's number, with one common water level over all of them.
// At set-up the lake checks its cells (one surface level of elevation plus
// maximum ponding, all inside the routing subbasin of its element), finds
// their bounding box and builds a level-volume table, which it also writes to
// "W_V_Table_<code>.dat". During the run it converts between level and
// volume, sums the water and tracers of its cells and spreads a new level
// back over them. The reservoir element that is the lake owns one
// `LakeSurface` and hands it its state.

#include <string>
#include <vector>

#include "core/column_range.h"
#include "core/memory_handling.h"

class DiagnosticsStream;

// Level-volume relation of a lake, both arrays in descending order: entry 0
// the highest level, the last entry the lowest cell elevation with volume 0.
struct LakeLevelTable {
  int count = 0;
  std::vector<double> levels;   // [m a.s.l.]
  std::vector<double> volumes;  // [m³]
};

// The grids a lake works on; none owned.
struct LakeGrids {
  GridMatrix lakeCodes = nullptr;   // "lake_codes"
  GridMatrix maxPonding = nullptr;  // "max_ponding_storage" [mm]
  GridMatrix ponding = nullptr;     // "ponding_storage" (or "ponding_storage_top") [mm]
  GridMatrix zones = nullptr;       // "zonegrid_soilmodel"
  GridMatrix elevation = nullptr;   // "[elevation_model]" [m a.s.l.]
  // Per tracer 1..T the stored concentration of the cells' first layer; [0] unused.
  std::vector<GridMatrix> tracerConcentration;
  const ColumnRange* columns = nullptr;  // model cells of each row; null: 1..ncols
  int nrows = 0;
  int ncols = 0;
  double cellsize = 0.0;  // [m]
  double nodata = -9999.0;
  const int* zoneIndexByCode = nullptr;  // routing position of a zone code
  int largestZoneCode = 0;
  std::string lakeCodesFile;   // files of "lake_codes" and "max_ponding_storage", for messages
  std::string maxPondingFile;
};

// First and last row and column of a lake's cells.
struct LakeBox {
  int firstRow = 0;
  int lastRow = 0;
  int firstCol = 0;
  int lastCol = 0;
};

class LakeSurface {
 public:
  // `lakesOn`: the routing's lake model switch is not 0; otherwise every
  // operation does nothing and returns 0.
  LakeSurface(DiagnosticsStream* diagnostics, const LakeGrids& grids, int lakeCode,
              int routingSubbasinCode, int tracerCount, bool lakesOn);

  // Checks the lake cells (code 213 for unequal elevation plus maximum
  // ponding, 224 for a cell outside the routing subbasin or a lake without
  // cells), sets the box and builds the table; writes it into `directory`
  // (the working directory when empty; code 225 when it cannot be written).
  void buildLakeTable(const std::string& directory = "");
  // Interpolation in the table; values beyond it follow its first or last
  // segment.
  double levelFromVolume(double volume) const;  // [m³] -> [m a.s.l.]
  double volumeFromLevel(double level) const;   // [m a.s.l.] -> [m³]
  // out[0] the water of the wet lake cells [m³], out[1..T] its
  // volume-weighted tracer concentrations; returns the wet cells.
  double sumLakeStorage(std::vector<double>& out) const;
  // Sets `waterLevel` from `volume` [m³] and the ponding of every lake cell
  // (tracers from `reservoirState`[1..T]); returns the wet cells.
  int distributeLevelToCells(double volume, const std::vector<double>& reservoirState);
  // `reservoirState` from the lake cells (used at set-up).
  void sumLakeVolume(std::vector<double>& reservoirState) const;

  const LakeLevelTable& table() const { return levelTable; }
  const LakeBox& box() const { return cellBox; }
  double waterLevel = 0.0;  // [m a.s.l.]

 private:
  bool isLakeCell(int row, int col) const;
  template <class Body>
  void forEachLakeCell(Body&& body) const;
  void checkCells();
  void writeTable(const std::string& directory) const;

  DiagnosticsStream* diagnostics;
  LakeGrids grids;
  int code;
  int routingCode;
  int tracers;
  bool active;
  LakeLevelTable levelTable;
  LakeBox cellBox;
};

// Interpolates y at x between the entries of two arrays in descending order:
// the segment of the first entry j ≥ 1 with keys[j] ≤ x (the last one when
// none), extrapolated beyond the ends. A segment whose two keys are equal
// gives the value of its upper entry.
double interpolateDescending(const std::vector<double>& keys, const std::vector<double>& values,
                             int count, double x);
