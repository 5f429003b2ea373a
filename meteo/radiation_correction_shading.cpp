// Terrain shading: rays are cast from the grid edges that face the sun and
// walk away from it over the elevation model with an integer line-stepping
// scheme (Bresenham 1965); the shadow line starts at the elevation of the
// ray's first cell and sinks by a fixed drop per step.

#include <cmath>

#include "core/physical_constants.h"
#include "meteo/radiation_correction.h"

namespace {

// Above this |cos(azimuth)| the rays step along the rows, else along the
// columns (cos 45°).
constexpr double kDiagonalCosine = 0.707106781;
constexpr double kThreeHalvesPiRounded = 4.7123889803850005;

struct Ray {
  bool columnMajor = false;  // one column per step (else one row)
  int rowStep = 0;           // +1 towards the south, -1 towards the north
  int colStep = 0;           // +1 towards the east, -1 towards the west
  int majorCount = 0;
  int minorCount = 0;
  double drop = 0.0;  // [m] fall of the shadow line per step
};

bool inside(const ShadingGrids& g, int row, int col) {
  return row >= 1 && row <= g.nrows && col >= 1 && col <= g.ncols;
}

void walkRay(const ShadingGrids& g, const Ray& ray, int row, int col) {
  double h = g.elevation[row][col];
  int error = -(ray.majorCount / 2);
  while (inside(g, row, col)) {
    if (!ray.columnMajor || h > g.nodata) h -= ray.drop;
    if (ray.columnMajor) {
      col += ray.colStep;
    } else {
      row += ray.rowStep;
    }
    error += ray.minorCount;
    if (error >= 0) {
      if (ray.columnMajor) {
        row += ray.rowStep;
      } else {
        col += ray.colStep;
      }
      error -= ray.majorCount;
    }
    if (!inside(g, row, col)) break;
    if (g.zone[row][col] == g.nodata) continue;  // passed over; the line keeps sinking
    if (h > g.elevation[row][col]) {
      g.shadow[row][col] = 1.0;
    } else {
      g.shadow[row][col] = 0.0;
      h = g.elevation[row][col];
    }
  }
}

}  // namespace

void castTerrainShadows(const ShadingGrids& g, double azimuth, double sunElevation) {
  // Signs of the sun's direction: column +1 sun in the east, row +1 sun in
  // the north (row 1 is the northern edge). The rays run away from the sun.
  int colSign = 0;
  int rowSign = 0;
  if (azimuth <= kHalfPiRounded11) {
    colSign = 1;
    rowSign = 1;
  } else if (azimuth <= kPiRounded11) {
    colSign = 1;
    rowSign = -1;
  } else if (azimuth <= kThreeHalvesPiRounded) {
    colSign = -1;
    rowSign = -1;
  } else {
    colSign = -1;
    rowSign = 1;
  }

  Ray ray;
  ray.colStep = -colSign;
  ray.rowStep = rowSign;
  const double s = std::sin(azimuth);
  const double c = std::cos(azimuth);
  const double slope = std::tan(sunElevation);
  ray.columnMajor = std::fabs(c) <= kDiagonalCosine;
  if (ray.columnMajor) {
    ray.majorCount = g.ncols;
    ray.minorCount = static_cast<int>(std::trunc(std::fabs(g.ncols * c / s)));
    ray.drop = std::fabs(g.cellsize / s) * slope;
  } else {
    ray.majorCount = g.nrows;
    ray.minorCount = static_cast<int>(std::trunc(std::fabs(g.nrows * s / c)));
    ray.drop = std::fabs(g.cellsize / c) * slope;
  }

  const int sunSideRow = rowSign > 0 ? 1 : g.nrows;
  const int farRow = rowSign > 0 ? g.nrows : 1;
  const int sunSideCol = colSign > 0 ? g.ncols : 1;
  // One ray from the sun-side edge of every row, from the row farthest from
  // the sun towards the sun-side row ...
  for (int row = farRow;; row -= rowSign) {
    walkRay(g, ray, row, sunSideCol);
    if (row == sunSideRow) break;
  }
  // ... then one from every column of the sun-side row, which decide last.
  for (int k = 0; k < g.ncols; ++k) {
    walkRay(g, ray, sunSideRow, colSign > 0 ? 1 + k : g.ncols - k);
  }
}
