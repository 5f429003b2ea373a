#pragma once
// Bicubic spline surface through the values of a regular station mesh,
// evaluated on the model grid.
//
// The mesh has meshRows nodes in each of meshColumns columns; row 1 is the
// northern end of every column, columns run from west to east. All
// coordinates (mesh nodes and model cells) are already in the anisotropy
// frame of the interpolator; nothing is rotated here.
//
// Each step: natural cubic splines along every mesh column give the values
// at the rows of an auxiliary raster of the model's cell size that spans the
// mesh; natural cubic splines across the columns along each raster row give
// the values at the raster points that hold model cells; every model cell
// takes the value of its raster point. A missing node value splits its
// column (and later the raster row) into independent splines; points that
// no spline reaches get the grid nodata value, and the interpolator fills
// them otherwise (inverse distance).
//
// Raster geometry: raster row h (1..R) lies at y = extentYMin + (R - h) *
// cellsize (row 1 at the top); raster column k (1..C) is the band from
// extentXMin + (k - 1) * cellsize to extentXMin + k * cellsize and is
// evaluated at the western edge of its band, so a model cell inside the mesh
// is never evaluated beyond it. A model cell goes to the raster row whose y
// is nearest and to the column band that holds its x.
//
// Equal or crossing abscissae (two nodes of a column at the same y, two
// columns at the same x on a raster row) stop the set-up with code 82.

#include <cstdint>
#include <vector>

#include "core/memory_handling.h"

// Everything the spline surface is built from. The matrices and grids are
// borrowed: they must outlive the TSplines object.
struct SplineMeshSettings {
  GridMatrix nodeX = nullptr;  // [1..meshRows][1..meshColumns] node x in the frame [m]
  GridMatrix nodeY = nullptr;  // [1..meshRows][1..meshColumns] node y in the frame [m]
  int meshRows = 0;            // nodes per column
  int meshColumns = 0;         // columns
  GridMatrix cellX = nullptr;  // [firstRow..lastRow][1..ncols] cell x in the frame [m]
  GridMatrix cellY = nullptr;  // [firstRow..lastRow][1..ncols] cell y in the frame [m]
  GridMatrix zoneGrid = nullptr;  // may be null; model cells lie above gridNodata + 0.01
  int nrows = 0;
  int ncols = 0;
  int firstRow = 1;  // rows of this process that the cell grids and outputs hold
  int lastRow = 0;
  double cellsize = 0.0;            // [m]; the raster's cell size
  double missingMarker = -9999.0;   // node and spline values below missingMarker + 0.01 are missing
  double gridNodata = -9999.0;      // value of cells without a spline value
};

class TSplines : public memory_handling {
 public:
  // Builds the raster over the mesh's bounding box, the window of raster
  // cells that hold model cells and the column positions on every raster
  // row. `diagnostics` (may be null) receives the FATAL entries.
  TSplines(DiagnosticsStream* diagnostics, const SplineMeshSettings& settings);

  // Second derivatives of the natural cubic splines along every mesh column
  // for the node values `values` [1..meshRows][1..meshColumns]; a missing
  // node gets gridNodata, a run of one valid node 0.
  void computeColumnDerivatives(GridMatrix values, GridMatrix secondDerivatives) const;

  // Writes the spline value of every model cell of rows firstRow..lastRow
  // into `output` (gridNodata where no spline reaches or outside the model).
  void evaluateOnRaster(GridMatrix values, GridMatrix secondDerivatives, GridMatrix output);

  // Natural (end slope above 9.9e29) or clamped cubic spline over the index
  // range first..last of x (strictly ascending) and y: fills y2[first..last].
  static void computeSecondDerivatives(const double* x, const double* y, int first, int last,
                                       double* y2, double slopeFirst, double slopeLast);

  // Value of the spline at `query`. x[1..n] ascend; klo and khi bracket the
  // query on return and are the starting point of the next call. The value
  // is `fill` when the query lies outside x[1]..x[n] or a bracketing value or
  // second derivative is below validityBase + 0.01; a query at a valid node
  // (to within 1e-9 of the coordinates' magnitude) gives that node's value.
  double evaluate1D(const double* x, const double* y, int& klo, int& khi, const double* y2,
                    double query, double validityBase, double fill, int n) const;

  // Raster size and the window of raster cells around the model cells.
  int rasterRows() const { return rasterRows_; }
  int rasterColumns() const { return rasterColumns_; }
  int windowFirstRow() const { return windowFirstRow_; }
  int windowLastRow() const { return windowLastRow_; }
  int windowFirstColumn() const { return windowFirstColumn_; }
  int windowLastColumn() const { return windowLastColumn_; }
  double extentXMin() const { return extentXMin_; }
  double extentXMax() const { return extentXMax_; }
  double extentYMin() const { return extentYMin_; }
  double extentYMax() const { return extentYMax_; }

 private:
  void computeExtent();
  void computeModelCellWindow();
  void markModelCells();
  void computeColumnPositions();
  void copyRasterToGrid(GridMatrix output) const;
  bool isModelCell(int row, int col) const;
  // Raster position of a model cell; false when it lies outside the raster.
  bool rasterPosition(double x, double y, int& rasterRow, int& rasterColumn) const;
  bool windowEmpty() const {
    return windowFirstRow_ > windowLastRow_ || windowFirstColumn_ > windowLastColumn_;
  }
  std::size_t windowIndex(int rasterRow, int rasterColumn) const;
  [[noreturn]] void throwEqualAbscissae(double first, int firstIndex, double second,
                                        int secondIndex) const;

  SplineMeshSettings mesh_;
  double extentXMin_ = 0.0;  // [m]
  double extentXMax_ = 0.0;
  double extentYMin_ = 0.0;
  double extentYMax_ = 0.0;
  int rasterRows_ = 0;
  int rasterColumns_ = 0;
  int windowFirstRow_ = 0;
  int windowLastRow_ = -1;
  int windowFirstColumn_ = 0;
  int windowLastColumn_ = -1;
  std::vector<double> windowRaster_;       // raster values of the last evaluation
  std::vector<unsigned char> cellFlags_;   // 1 where the raster cell holds a model cell
  std::vector<double> columnValues_;       // [h][c], (R + 2) x (meshColumns + 2)
  std::vector<double> columnPositions_;    // [h][c], x of column c on raster row h [m]
};
