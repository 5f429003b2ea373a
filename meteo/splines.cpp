#include "meteo/splines.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"

namespace {

// End slope that selects the natural end condition (second derivative 0).
constexpr double kNaturalEndSlope = 1e30;
constexpr double kNaturalEndThreshold = 9.9e29;
// Values closer than this above a marker still count as the marker.
constexpr double kMarkerTolerance = 0.01;
// Share of the coordinates' magnitude within which a query meets a node.
constexpr double kNodeSnap = 1e-9;

constexpr int kMeshTooSmallCode = 70;
constexpr int kEqualAbscissaeCode = 82;

// Second derivatives of every maximal run of valid values of v[1..n] (a
// value below missingBelow is missing and gets `missingDerivative`); a run
// of one value gets 0.
void splineRuns(const double* x, const double* v, double* y2, int n, double missingBelow,
                double missingDerivative) {
  int first = 1;
  while (first <= n) {
    if (v[first] < missingBelow) {
      y2[first] = missingDerivative;
      ++first;
      continue;
    }
    int last = first;
    while (last + 1 <= n && v[last + 1] >= missingBelow) ++last;
    if (last == first) {
      y2[first] = 0.0;
    } else {
      TSplines::computeSecondDerivatives(x, v, first, last, y2, kNaturalEndSlope,
                                         kNaturalEndSlope);
    }
    first = last + 1;
  }
}

}  // namespace

TSplines::TSplines(DiagnosticsStream* diagnosticsStream, const SplineMeshSettings& settings)
    : mesh_(settings) {
  diagnostics = diagnosticsStream;
  moduleName = "spline interpolation";
  statusWord = 0;
  if (mesh_.meshRows < 2 || mesh_.meshColumns < 2) {
    throwFatal(diagnostics, kMeshTooSmallCode,
               "FATAL: a spline surface needs a station mesh of at least two columns with at "
               "least two stations each (here: ",
               mesh_.meshColumns, " column(s) of ", mesh_.meshRows, " station(s))");
  }
  try {
    computeExtent();
    computeModelCellWindow();
    markModelCells();
    computeColumnPositions();
  } catch (const std::bad_alloc&) {
    throwAllocationError(1);
  }
  statusWord = 1;
}

void TSplines::computeExtent() {
  const int rows = mesh_.meshRows;
  const int columns = mesh_.meshColumns;
  // The lower left node is the starting point of every bound.
  const double referenceX = mesh_.nodeX[rows][1];
  const double referenceY = mesh_.nodeY[rows][1];
  extentXMin_ = extentXMax_ = referenceX;
  extentYMin_ = extentYMax_ = referenceY;
  for (int r = 1; r <= rows; ++r) {
    extentXMin_ = std::min(extentXMin_, mesh_.nodeX[r][1]);
    extentXMax_ = std::max(extentXMax_, mesh_.nodeX[r][columns]);
  }
  for (int c = 1; c <= columns; ++c) {
    extentYMin_ = std::min(extentYMin_, mesh_.nodeY[rows][c]);
    extentYMax_ = std::max(extentYMax_, mesh_.nodeY[1][c]);
  }
  const double cellsize = mesh_.cellsize;
  rasterRows_ = static_cast<int>(std::trunc((extentYMax_ - extentYMin_) / cellsize + 0.49999)) + 1;
  rasterColumns_ =
      static_cast<int>(std::trunc((extentXMax_ - extentXMin_) / cellsize + 0.49999)) + 1;
}

bool TSplines::isModelCell(int row, int col) const {
  if (mesh_.zoneGrid != nullptr && !(mesh_.zoneGrid[row][col] > mesh_.gridNodata + kMarkerTolerance)) {
    return false;
  }
  return mesh_.cellX[row][col] != mesh_.gridNodata && mesh_.cellY[row][col] != mesh_.gridNodata;
}

bool TSplines::rasterPosition(double x, double y, int& rasterRow, int& rasterColumn) const {
  // Nearest raster row, column band; floor keeps cells south or west of the
  // mesh outside the raster instead of folding them onto its first row or
  // column.
  const double fromBottom = std::floor((y - extentYMin_) / mesh_.cellsize + 0.4999);
  const double fromLeft = std::floor((x - extentXMin_) / mesh_.cellsize);
  const double r = rasterRows_ - fromBottom;
  const double k = fromLeft + 1.0;
  if (!(r >= 1.0 && r <= rasterRows_ && k >= 1.0 && k <= rasterColumns_)) return false;
  rasterRow = static_cast<int>(r);
  rasterColumn = static_cast<int>(k);
  return true;
}

void TSplines::computeModelCellWindow() {
  windowFirstRow_ = rasterRows_;
  windowLastRow_ = 1;
  windowFirstColumn_ = rasterColumns_;
  windowLastColumn_ = 1;
  bool any = false;
  for (int row = mesh_.firstRow; row <= mesh_.lastRow; ++row) {
    for (int col = 1; col <= mesh_.ncols; ++col) {
      if (!isModelCell(row, col)) continue;
      int h = 0;
      int k = 0;
      if (!rasterPosition(mesh_.cellX[row][col], mesh_.cellY[row][col], h, k)) continue;
      any = true;
      windowFirstRow_ = std::min(windowFirstRow_, h);
      windowLastRow_ = std::max(windowLastRow_, h);
      windowFirstColumn_ = std::min(windowFirstColumn_, k);
      windowLastColumn_ = std::max(windowLastColumn_, k);
    }
  }
  if (!any) {
    windowFirstRow_ = windowFirstColumn_ = 1;
    windowLastRow_ = windowLastColumn_ = 0;
    return;
  }
  // One raster cell more on every side, as far as the raster reaches.
  if (windowFirstRow_ > 1) --windowFirstRow_;
  if (windowLastRow_ < rasterRows_) ++windowLastRow_;
  if (windowFirstColumn_ > 1) --windowFirstColumn_;
  if (windowLastColumn_ < rasterColumns_) ++windowLastColumn_;
}

std::size_t TSplines::windowIndex(int rasterRow, int rasterColumn) const {
  const auto width = static_cast<std::size_t>(windowLastColumn_ - windowFirstColumn_ + 1);
  return static_cast<std::size_t>(rasterRow - windowFirstRow_) * width +
         static_cast<std::size_t>(rasterColumn - windowFirstColumn_);
}

void TSplines::markModelCells() {
  if (windowEmpty()) return;
  const auto size = static_cast<std::size_t>(windowLastRow_ - windowFirstRow_ + 1) *
                    static_cast<std::size_t>(windowLastColumn_ - windowFirstColumn_ + 1);
  windowRaster_.assign(size, mesh_.gridNodata);
  cellFlags_.assign(size, 0);
  for (int row = mesh_.firstRow; row <= mesh_.lastRow; ++row) {
    for (int col = 1; col <= mesh_.ncols; ++col) {
      if (!isModelCell(row, col)) continue;
      int h = 0;
      int k = 0;
      if (!rasterPosition(mesh_.cellX[row][col], mesh_.cellY[row][col], h, k)) continue;
      cellFlags_[windowIndex(h, k)] = 1;
    }
  }
}

void TSplines::throwEqualAbscissae(double first, int firstIndex, double second,
                                   int secondIndex) const {
  if (first == second) {
    throwFatal(diagnostics, kEqualAbscissaeCode, "FATAL: The two input coordinates ", first,
               " (index ", firstIndex, ") \n", "and ", second, " (index ", secondIndex,
               ") for the 1-D-Splineevaluation are the same!");
  }
  throwFatal(diagnostics, kEqualAbscissaeCode, "FATAL: The two input coordinates ", first,
             " (index ", firstIndex, ") \n", "and ", second, " (index ", secondIndex,
             ") for the 1-D-Splineevaluation are in the wrong order: the station mesh is too "
             "distorted for spline interpolation");
}

void TSplines::computeColumnPositions() {
  const int rows = mesh_.meshRows;
  const int columns = mesh_.meshColumns;
  const auto stride = static_cast<std::size_t>(columns + 2);
  columnPositions_.assign(static_cast<std::size_t>(rasterRows_ + 2) * stride, 0.0);
  columnValues_.assign(static_cast<std::size_t>(rasterRows_ + 2) * stride, mesh_.gridNodata);

  for (int c = 1; c <= columns; ++c) {
    // Nodes run from north to south: y must fall strictly.
    for (int r = 1; r < rows; ++r) {
      if (!(mesh_.nodeY[r][c] > mesh_.nodeY[r + 1][c])) {
        // Indices as the ascending column array counts them (south = 1).
        throwEqualAbscissae(mesh_.nodeY[r + 1][c], rows - r, mesh_.nodeY[r][c], rows - r + 1);
      }
    }
    // The column's x on each raster row, linear between the two nodes that
    // enclose the row (extrapolated beyond the outer nodes).
    int l = 2;
    for (int h = 1; h <= rasterRows_; ++h) {
      const double y = extentYMin_ + (rasterRows_ - h) * mesh_.cellsize;
      while (l < rows && mesh_.nodeY[l][c] > y) ++l;
      const double x0 = mesh_.nodeX[l - 1][c];
      const double y0 = mesh_.nodeY[l - 1][c];
      const double x1 = mesh_.nodeX[l][c];
      const double y1 = mesh_.nodeY[l][c];
      columnPositions_[static_cast<std::size_t>(h) * stride + static_cast<std::size_t>(c)] =
          x0 + (y - y0) * (x1 - x0) / (y1 - y0);
    }
  }
  // Across the columns the positions of every evaluated raster row must rise.
  if (windowEmpty()) return;
  for (int h = windowFirstRow_; h <= windowLastRow_; ++h) {
    const double* positions = &columnPositions_[static_cast<std::size_t>(h) * stride];
    for (int c = 1; c < columns; ++c) {
      if (!(positions[c] < positions[c + 1])) {
        throwEqualAbscissae(positions[c], c, positions[c + 1], c + 1);
      }
    }
  }
}

void TSplines::computeSecondDerivatives(const double* x, const double* y, int first, int last,
                                        double* y2, double slopeFirst, double slopeLast) {
  // Tridiagonal system of the cubic spline (continuous first derivatives at
  // the inner nodes), solved by forward elimination and back substitution.
  std::vector<double> u(static_cast<std::size_t>(last) + 1, 0.0);
  if (slopeFirst > kNaturalEndThreshold) {
    y2[first] = 0.0;
    u[first] = 0.0;
  } else {
    const double h = x[first + 1] - x[first];
    y2[first] = -0.5;
    u[first] = (3.0 / h) * ((y[first + 1] - y[first]) / h - slopeFirst);
  }
  for (int i = first + 1; i < last; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2.0;
    y2[i] = (sig - 1.0) / p;
    const double jump = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0 * jump / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  double qn = 0.0;
  double un = 0.0;
  if (slopeLast <= kNaturalEndThreshold) {
    const double h = x[last] - x[last - 1];
    qn = 0.5;
    un = (3.0 / h) * (slopeLast - (y[last] - y[last - 1]) / h);
  }
  y2[last] = (un - qn * u[last - 1]) / (qn * y2[last - 1] + 1.0);
  for (int k = last - 1; k >= first; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

double TSplines::evaluate1D(const double* x, const double* y, int& klo, int& khi,
                            const double* y2, double query, double validityBase, double fill,
                            int n) const {
  // Bracket search from the previous position: down while the lower node
  // lies above the query, up while the next node is still at or below it.
  klo = std::clamp(klo, 1, n);
  while (klo >= 1 && x[klo] > query) --klo;
  while (klo >= 1 && klo < n && x[klo + 1] <= query) ++klo;
  khi = klo + 1;
  while (khi <= n && x[khi] < query) ++khi;

  const double valid = validityBase + kMarkerTolerance;
  // Both splines pass through their nodes, the last node of a run included;
  // a query within rounding of a node (rotated coordinates rarely meet a
  // node exactly) counts as at the node.
  const double nearby =
      kNodeSnap * std::max({std::fabs(x[1]), std::fabs(x[n]), x[n] - x[1]});
  auto atValidNode = [&](int k) {
    return k >= 1 && k <= n && std::fabs(x[k] - query) <= nearby && y[k] >= valid &&
           y2[k] >= valid;
  };
  if (atValidNode(klo)) return y[klo];
  if (atValidNode(klo + 1)) return y[klo + 1];
  if (klo < 1 || klo > n) return fill;
  if (khi < 2 || khi > n + 1) return fill;
  if (y[klo] < valid || y[khi] < valid || y2[klo] < valid || y2[khi] < valid) return fill;

  const double h = x[khi] - x[klo];
  if (h == 0.0) throwEqualAbscissae(x[klo], klo, x[khi], khi);
  const double a = (x[khi] - query) / h;
  const double b = (query - x[klo]) / h;
  return a * y[klo] + b * y[khi] +
         ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0;
}

void TSplines::computeColumnDerivatives(GridMatrix values, GridMatrix secondDerivatives) const {
  const int rows = mesh_.meshRows;
  std::vector<double> ys(static_cast<std::size_t>(rows) + 2);
  std::vector<double> vs(static_cast<std::size_t>(rows) + 2);
  std::vector<double> y2s(static_cast<std::size_t>(rows) + 2);
  for (int c = 1; c <= mesh_.meshColumns; ++c) {
    // Ascending from the southern node; the second derivatives do not
    // depend on the direction.
    for (int j = 1; j <= rows; ++j) {
      const int r = rows - j + 1;
      ys[static_cast<std::size_t>(j)] = mesh_.nodeY[r][c];
      vs[static_cast<std::size_t>(j)] = values[r][c];
    }
    splineRuns(ys.data(), vs.data(), y2s.data(), rows, mesh_.missingMarker + kMarkerTolerance,
               mesh_.gridNodata);
    for (int j = 1; j <= rows; ++j) secondDerivatives[rows - j + 1][c] = y2s[static_cast<std::size_t>(j)];
  }
}

void TSplines::evaluateOnRaster(GridMatrix values, GridMatrix secondDerivatives,
                                GridMatrix output) {
  const int rows = mesh_.meshRows;
  const int columns = mesh_.meshColumns;
  const auto stride = static_cast<std::size_t>(columns + 2);

  if (!windowEmpty()) {
    // Along the columns: the value of every mesh column at the y of every
    // raster row of the window.
    std::vector<double> ys(static_cast<std::size_t>(rows) + 2);
    std::vector<double> vs(static_cast<std::size_t>(rows) + 2);
    std::vector<double> y2s(static_cast<std::size_t>(rows) + 2);
    for (int c = 1; c <= columns; ++c) {
      for (int j = 1; j <= rows; ++j) {
        const int r = rows - j + 1;
        ys[static_cast<std::size_t>(j)] = mesh_.nodeY[r][c];
        vs[static_cast<std::size_t>(j)] = values[r][c];
        y2s[static_cast<std::size_t>(j)] = secondDerivatives[r][c];
      }
      const auto end = static_cast<std::size_t>(rows) + 1;
      ys[end] = vs[end] = y2s[end] = mesh_.gridNodata;
      int klo = 1;
      int khi = 1;
      for (int h = windowFirstRow_; h <= windowLastRow_; ++h) {
        const double y = extentYMin_ + (rasterRows_ - h) * mesh_.cellsize;
        columnValues_[static_cast<std::size_t>(h) * stride + static_cast<std::size_t>(c)] =
            evaluate1D(ys.data(), vs.data(), klo, khi, y2s.data(), y, mesh_.missingMarker,
                       mesh_.gridNodata, rows);
      }
    }

    // Across the columns, on every raster row of the window, at the raster
    // cells that hold model cells.
    forEachRow(windowFirstRow_, windowLastRow_, [&](int h) {
      const double* positions = &columnPositions_[static_cast<std::size_t>(h) * stride];
      std::vector<double> rowValues(stride);
      std::vector<double> rowDerivatives(stride);
      const double* source = &columnValues_[static_cast<std::size_t>(h) * stride];
      std::copy(source, source + stride, rowValues.begin());
      rowValues[static_cast<std::size_t>(columns) + 1] = mesh_.gridNodata;
      rowDerivatives[static_cast<std::size_t>(columns) + 1] = mesh_.gridNodata;
      splineRuns(positions, rowValues.data(), rowDerivatives.data(), columns,
                 mesh_.missingMarker + kMarkerTolerance, mesh_.gridNodata);
      int klo = 1;
      int khi = 1;
      for (int k = windowFirstColumn_; k <= windowLastColumn_; ++k) {
        const std::size_t index = windowIndex(h, k);
        if (cellFlags_[index] == 0) continue;
        const double x = extentXMin_ + (k - 1) * mesh_.cellsize;
        windowRaster_[index] = evaluate1D(positions, rowValues.data(), klo, khi,
                                          rowDerivatives.data(), x, mesh_.gridNodata,
                                          mesh_.missingMarker, columns);
      }
    });
  }
  copyRasterToGrid(output);
}

void TSplines::copyRasterToGrid(GridMatrix output) const {
  forEachRow(mesh_.firstRow, mesh_.lastRow, [&](int row) {
    for (int col = 1; col <= mesh_.ncols; ++col) {
      double value = mesh_.gridNodata;
      int h = 0;
      int k = 0;
      if (!windowEmpty() && isModelCell(row, col) &&
          rasterPosition(mesh_.cellX[row][col], mesh_.cellY[row][col], h, k) &&
          h >= windowFirstRow_ && h <= windowLastRow_ && k >= windowFirstColumn_ &&
          k <= windowLastColumn_) {
        value = windowRaster_[windowIndex(h, k)];
      }
      output[row][col] = value;
    }
  });
}
