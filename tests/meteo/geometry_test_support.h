#pragma once
// Small fixtures of the station-geometry, spline and regression tests:
// station tables from a list, and a model grid with its coordinates.

#include <cmath>
#include <vector>

#include "core/memory_handling.h"
#include "meteo/station_input.h"
#include "meteo_test_support.h"
#include "meteo/station_interpolation.h"

namespace geometry_test {

using meteo_test::Station;
using meteo_test::stationTable;

// A model grid of rows x cols cells of `cellsize` m with its lower left
// corner at (xll, yll): cell (r, c) has its centre at
// (xll + (c - 0.5) * cellsize, yll + (rows - r + 0.5) * cellsize) and the
// elevation 1000 m; every cell belongs to zone 1.
struct ModelGrid {
  ModelGrid(int rows, int cols, double cellsize, double xll = 0.0, double yll = 0.0)
      : zone(nullptr, rows, cols),
        elevation(nullptr, rows, cols),
        coordX(nullptr, rows, cols),
        coordY(nullptr, rows, cols),
        result(nullptr, rows, cols),
        cellsize(cellsize),
        xll(xll),
        yll(yll) {
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) {
        zone[r][c] = 1;
        elevation[r][c] = 1000;
        coordX[r][c] = xll + (c - 0.5) * cellsize;
        coordY[r][c] = yll + (rows - r + 0.5) * cellsize;
      }
    }
    grid.nrows = rows;
    grid.ncols = cols;
    grid.firstRow = 1;
    grid.lastRow = rows;
    grid.zoneGrid = zone.get();
    grid.elevation = elevation.get();
    grid.coordX = coordX.get();
    grid.coordY = coordY.get();
  }
  // The result grid, row by row.
  std::vector<std::vector<double>> values() const {
    std::vector<std::vector<double>> v;
    for (int r = 1; r <= grid.nrows; ++r) v.emplace_back(result[r] + 1, result[r] + grid.ncols + 1);
    return v;
  }
  // Marks a cell as outside the model.
  void removeCell(int r, int c) {
    zone[r][c] = kNodata;
    coordX[r][c] = kNodata;
    coordY[r][c] = kNodata;
  }
  OwnedGrid zone, elevation, coordX, coordY, result;
  double cellsize;
  double xll;
  double yll;
  InterpolationGrid grid;
};

// (x, y) turned by +degrees about (x0, y0): the plain coordinates of a
// point given in a frame rotated by that angle.
inline void turn(double degrees, double x0, double y0, double x, double y, double& outX,
                 double& outY) {
  const double a = degrees * 3.14159265358979323846 / 180.0;
  outX = x0 + (x - x0) * std::cos(a) - (y - y0) * std::sin(a);
  outY = y0 + (x - x0) * std::sin(a) + (y - y0) * std::cos(a);
}

}  // namespace geometry_test
