// Placing foreign rasters onto the model grid and converting GIF class values.

#include <algorithm>
#include <cmath>

#include "core/gif_raster.h"
#include "core/parallel_rows.h"

namespace {

// Values at or below this mark a cell without data in rasters and masks.
constexpr double kNoDataMark = -9999.0;

// A whole-numbered source index (as a double, possibly far outside the
// raster) clamped to [first, last]; clamping before the conversion keeps
// points far outside the raster from overflowing the integer.
int clampedIndex(double index, int first, int last) {
  return static_cast<int>(std::clamp(index, static_cast<double>(first), static_cast<double>(last)));
}

// A position in source cells that lies within a millionth of a cell of a
// cell centre is taken as that centre, so that a raster of the model's own
// geometry is copied exactly instead of picking up its neighbours through
// rounding.
double snappedPosition(double position) {
  constexpr double kSnapTolerance = 1.0e-6;  // [source cells]
  const double nearest = std::round(position);
  return std::fabs(position - nearest) < kSnapTolerance ? nearest : position;
}

}  // namespace

void GifRasterReader::resampleToModelGrid(GridMatrix source, int sourceFirstCol,
                                          int sourceLastCol, int sourceFirstRow,
                                          int sourceLastRow, double x0, double y0,
                                          double sourceCellSize, double modelX, double modelY,
                                          double modelCellSize, GridMatrix target,
                                          int targetFirstCol, int targetLastCol,
                                          int targetFirstRow, int targetLastRow,
                                          GridMatrix mask) {
  const double s = sourceCellSize;  // [m]
  // Centre of the first (westernmost) source column and of the last
  // (southernmost) source row [m].
  const double firstCentreX = x0 + 0.5 * s;
  const double lastRowCentreY = y0 + 0.5 * s;
  forEachRow(targetFirstRow, targetLastRow, [&](int r) {
    // Sample point: the centre of the target cell [m], as a position in
    // source cells north of the last row's centre.
    const double y = modelY + (static_cast<double>(targetLastRow - r) + 0.5) * modelCellSize;
    const double u = snappedPosition((y - lastRowCentreY) / s);
    // Rows are counted from the top: i0 is the row whose centre lies at or
    // just south of y, i1 the row to its north; fy is the weight of i1.
    const double i = sourceLastRow - std::floor(u);
    const int i0 = clampedIndex(i, sourceFirstRow, sourceLastRow);
    const int i1 = clampedIndex(i - 1.0, sourceFirstRow, sourceLastRow);
    const double fy = u - std::floor(u);
    for (int c = targetFirstCol; c <= targetLastCol; ++c) {
      if (mask != nullptr && mask[r][c] <= kNoDataMark) {
        target[r][c] = mask[r][c];
        continue;
      }
      const double x = modelX + (static_cast<double>(c - targetFirstCol) + 0.5) * modelCellSize;
      const double t = snappedPosition((x - firstCentreX) / s);
      // j0 is the column whose centre lies at or just west of x, j1 the next
      // one; fx is the weight of j1.
      const double j = sourceFirstCol + std::floor(t);
      const int j0 = clampedIndex(j, sourceFirstCol, sourceLastCol);
      const int j1 = clampedIndex(j + 1.0, sourceFirstCol, sourceLastCol);
      const double fx = t - std::floor(t);
      const double values[4] = {source[i0][j0], source[i0][j1], source[i1][j0], source[i1][j1]};
      const double weights[4] = {(1.0 - fx) * (1.0 - fy), fx * (1.0 - fy), (1.0 - fx) * fy,
                                 fx * fy};
      double value = 0.0;
      for (int k = 0; k < 4; ++k) {
        if (weights[k] == 0.0) continue;  // a cell without weight does not take part
        if (values[k] <= kNoDataMark) {
          value = kNoDataMark;
          break;
        }
        value += weights[k] * values[k];
      }
      target[r][c] = value;
    }
  });
}

void GifRasterReader::convertClassValues(GridMatrix grid, int firstCol, int lastCol,
                                         int firstRow, int lastRow, double f1, double x1,
                                         double f2, double x2, int threshold) {
  // Classes above this one are not valid data.
  constexpr double kLargestClass = 250.0;
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = firstCol; c <= lastCol; ++c) {
      double& v = grid[r][c];
      if (v <= kNoDataMark || v == 0.0) continue;
      if (v <= threshold) {
        v = f1 * std::exp(x1 * v);
      } else if (v <= kLargestClass) {
        v = f2 * std::exp(x2 * v);
      } else {
        v = kNoDataMark;
      }
    }
  });
}
