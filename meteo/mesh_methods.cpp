// Per-cell values of the distance and mesh methods: anisotropic inverse
// distance weighting, bilinear interpolation between the look-up stations
// (methods 5 and 6) and the cell values of the spline methods (7 and 8).

#include <cmath>

#include "meteo/station_geometry.h"

std::size_t StationGeometry::cellIndex(int row, int col) const {
  // Each row takes ncols_ + 1 slots, so columns 0 to ncols_ fit. With firstRow_ = 1 and ncols_ =
  // 4, row 2 and column 3 give 1 * 5 + 3 = 8. A row below firstRow_ would wrap to a huge index.
  return static_cast<std::size_t>(row - firstRow_) * static_cast<std::size_t>(ncols_ + 1) +
         static_cast<std::size_t>(col);
}

const LookupStations& StationGeometry::lookupStations(int row, int col) const {
  return lookup_[cellIndex(row, col)];
}

FramePoint StationGeometry::cellPoint(int row, int col) const {
  // The stored cell coordinates serve as frame coordinates as they stand and must not pass through
  // pointInFrame again.
  return FramePoint(cellX_[row][col], cellY_[row][col]);
}

FramePoint StationGeometry::pointInFrame(double x, double y) const {
  // An unknown coordinate is handed on unrotated, because rotation would turn the marker into an
  // ordinary number.
  if (!frame_.isRotated() || x == gridNodata_ || y == gridNodata_) return FramePoint(x, y);
  double rx = 0.0;
  double ry = 0.0;
  frame_.rotate(x, y, rx, ry);
  return FramePoint(rx, ry);
}

// Positions and count come from positions_, the values from stations, so both must number the
// stations alike.
double StationGeometry::anisotropicIdwValue(const StationTable& stations, FramePoint point,
                                            const IdwSettings& idw, double nodataValue) const {
  // Station positions in the frame, the x distance stretched by the
  // anisotropy ratio.
  return inverseDistanceWeighted(positions_.count, positions_.x.data(), positions_.y.data(),
                                 stations.value.data(), point.x(), point.y(), frame_.ratio, idw,
                                 nodataValue);
}

double StationGeometry::inverseDistanceAtCell(const StationTable& stations, int row, int col,
                                              const IdwSettings& idw, double nodataValue) const {
  if (frame_.isRotated()) {
    return anisotropicIdwValue(stations, cellPoint(row, col), idw, nodataValue);
  }
  return idwValue(stations, cellX_[row][col], cellY_[row][col], idw, nodataValue);
}

double StationGeometry::bilinearMeshValue(const StationTable& stations, FramePoint point, int row,
                                          int col, const IdwSettings& idw,
                                          double nodataValue) const {
  // Works on a copy: dropping a corner for this step's values must not alter the stored look-up.
  LookupStations c = lookupStations(row, col);
  // A corner whose station has no valid value counts as missing.
  auto valid = [&](int& station) {
    // Station 0 means no station, so it is tested before the value is read.
    if (station != 0 && stations.value[static_cast<std::size_t>(station)] < -nodataValue) {
      station = 0;
    }
  };
  valid(c.northEast);
  valid(c.northWest);
  valid(c.southWest);
  valid(c.southEast);
  // Must come before the width test: four equal corners have dx = 0 and would go to the distance
  // weighting instead of returning their one station's value.
  if (c.northEast == c.northWest && c.northEast == c.southWest && c.northEast == c.southEast) {
    if (c.northEast != 0) return stations.value[static_cast<std::size_t>(c.northEast)];
    return anisotropicIdwValue(stations, point, idw, nodataValue);
  }
  if (c.northEast == 0 || c.northWest == 0 || c.southWest == 0 || c.southEast == 0) {
    return anisotropicIdwValue(stations, point, idw, nodataValue);
  }
  const auto nw = static_cast<std::size_t>(c.northWest);
  const auto ne = static_cast<std::size_t>(c.northEast);
  const auto sw = static_cast<std::size_t>(c.southWest);
  const auto se = static_cast<std::size_t>(c.southEast);
  // The mesh cell is treated as a rectangle along the frame axes, with its width taken from the
  // northern edge and its height from the western one.
  const double dx = positions_.x[ne] - positions_.x[nw];
  const double dy = positions_.y[sw] - positions_.y[nw];
  if (dx == 0.0 || dy == 0.0) return anisotropicIdwValue(stations, point, idw, nodataValue);
  const double t = (point.x() - positions_.x[nw]) / dx;
  // dy may be negative without harm to u: with nw at 100, sw at 0 and the point at 75, -25 / -100
  // gives 0.25.
  const double u = (point.y() - positions_.y[nw]) / dy;
  const double* v = stations.value.data();
  // The four weights add up to 1: t = 0.5 and u = 0.25 give 0.375 to each northern corner and
  // 0.125 to each southern one.
  return (1.0 - t) * (1.0 - u) * v[nw] + t * (1.0 - u) * v[ne] + u * (1.0 - t) * v[sw] +
         t * u * v[se];
}

double StationGeometry::meshMethodCellValue(int method, const StationTable& first,
                                            const StationTable* second, int row, int col,
                                            double elevation, double splineValue,
                                            const IdwSettings& idw, double nodataValue) const {
  const FramePoint point = cellPoint(row, col);
  switch (method) {
    case kMethodBilinear:
      return bilinearMeshValue(first, point, row, col, idw, nodataValue);
    case kMethodBigres: {
      // A part without a usable station leaves the cell without a value
      // rather than a sum that looks valid.
      const double residual = bilinearMeshValue(first, point, row, col, idw, nodataValue);
      // Method 6 is the only one to read second, which must not be null here.
      const double gradient = bilinearMeshValue(*second, point, row, col, idw, nodataValue);
      if (residual < -nodataValue || gradient < -nodataValue) {
        return missingStationValue(nodataValue);
      }
      return residual + gradient * elevation;
    }
    case kMethodBicubicSpline:
      if (splineValue == gridNodata_) return inverseDistanceAtCell(first, row, col, idw, nodataValue);
      return splineValue;
    case kMethodSplineResiduals: {
      // The gradient comes from secondRaster_ and not from the second table, so that raster has to
      // be filled before this call.
      const double gradient = secondRaster_[row][col];
      if (splineValue == gridNodata_ || gradient == gridNodata_) {
        return inverseDistanceAtCell(first, row, col, idw, nodataValue);
      }
      return splineValue + gradient * elevation;
    }
    // Methods not handled here yield the missing value and do not stop the run.
    default:
      return missingStationValue(nodataValue);
  }
}
