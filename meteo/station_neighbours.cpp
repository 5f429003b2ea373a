// Station spacing, the neighbour boxes of the station mesh and the look-up
// stations of the bilinear methods.

#include <cmath>
#include <string>

#include "core/parallel_rows.h"
#include "meteo/station_geometry.h"

namespace {

constexpr double kNoSpacing = -9999.0;
// Separates kNoSpacing from real distances, which are never negative.
constexpr double kExistingSpacingBound = -1000.0;
constexpr double kFarAway = 1e30;  // [m^2], start of the nearest-station search

double mean(double sum, int count) { return count > 0 ? sum / count : kNoSpacing; }

}  // namespace

// Averages, over the stations, the distance to the nearest neighbour in the eastern and in the
// northern 90-degree sector. Looking only east and north counts a pair from one side only.
// Stations at (0,0), (100,0), (0,80) and (100,80) give meanX 100 and meanY 80. The tolerance is
// not set here and keeps its default.
StationSpacing computeStationSpacing(const StationPositions& p) {
  StationSpacing spacing;
  double sumX = 0.0;
  double sumY = 0.0;
  int countX = 0;
  int countY = 0;
  for (int i = 1; i <= p.count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    double nearestX = kNoSpacing;  // [m]
    double nearestY = kNoSpacing;
    for (int j = 1; j <= p.count; ++j) {
      if (j == i) continue;
      const auto b = static_cast<std::size_t>(j);
      const double dx = p.x[b] - p.x[a];
      const double dy = p.y[b] - p.y[a];
      const double d = std::sqrt(dx * dx + dy * dy);
      // An exact diagonal counts as east. A station at the same coordinates falls into neither
      // sector, so it cannot pull the spacing down to 0.
      if (std::fabs(dy) <= std::fabs(dx) && dx > 0.0) {
        // A negative nearestX means that no neighbour has been found yet.
        if (nearestX < 0.0 || d < nearestX) nearestX = d;
      } else if (std::fabs(dy) > std::fabs(dx) && dy > 0.0) {
        if (nearestY < 0.0 || d < nearestY) nearestY = d;
      }
    }
    if (nearestX > kExistingSpacingBound) {
      sumX += nearestX;
      ++countX;
    }
    if (nearestY > kExistingSpacingBound) {
      sumY += nearestY;
      ++countY;
    }
  }
  // A direction without any pair gets -9999. The negative spacing turns the lower and upper limits
  // of the neighbour boxes round, so they contain nothing: for a single west-east row of stations
  // even the search to the east returns 0.
  spacing.meanX = mean(sumX, countX);
  spacing.meanY = mean(sumY, countY);
  return spacing;
}

// The limits are offsets from (x0, y0) and are exclusive. If several stations lie in the box, the
// lowest number wins, not the nearest; 0 means none.
int findStationInBox(const StationPositions& p, double x0, double y0, double dxMin, double dxMax,
                     double dyMin, double dyMax) {
  for (int s = 1; s <= p.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (p.x[i] > x0 + dxMin && p.x[i] < x0 + dxMax && p.y[i] > y0 + dyMin &&
        p.y[i] < y0 + dyMax) {
      return s;
    }
  }
  return 0;
}

namespace {

// The first station in the box whose centre lies (stepsX, stepsY) spacings
// away from `station`; the box reaches the tolerance share of a spacing to
// either side. Nothing is searched around station 0 (a corner not found).
int neighbourInDirection(const StationPositions& p, const StationSpacing& s, int station,
                         int stepsX, int stepsY) {
  if (station < 1 || station > p.count) return 0;
  const auto i = static_cast<std::size_t>(station);
  const double t = s.tolerance;
  const double dx = s.meanX;
  const double dy = s.meanY;
  // The limits for zero steps, replaced below for an axis with a step. With spacings 100 and 80
  // and t = 0.2, the box to the east spans 80 to 120 in x and -16 to 16 in y.
  double dxMin = -t * dx;
  double dxMax = t * dx;
  double dyMin = -t * dy;
  double dyMax = t * dy;
  if (stepsX > 0) {
    dxMin = (1.0 - t) * dx;
    dxMax = (1.0 + t) * dx;
  } else if (stepsX < 0) {
    // The outer edge comes first here, since the lower limit must be the more negative one.
    dxMin = -(1.0 + t) * dx;
    dxMax = -(1.0 - t) * dx;
  }
  if (stepsY > 0) {
    dyMin = (1.0 - t) * dy;
    dyMax = (1.0 + t) * dy;
  } else if (stepsY < 0) {
    dyMin = -(1.0 + t) * dy;
    dyMax = -(1.0 - t) * dy;
  }
  return findStationInBox(p, p.x[i], p.y[i], dxMin, dxMax, dyMin, dyMax);
}

}  // namespace

int eastOf(const StationPositions& p, const StationSpacing& s, int station) {
  return neighbourInDirection(p, s, station, 1, 0);
}
int westOf(const StationPositions& p, const StationSpacing& s, int station) {
  return neighbourInDirection(p, s, station, -1, 0);
}
int northOf(const StationPositions& p, const StationSpacing& s, int station) {
  return neighbourInDirection(p, s, station, 0, 1);
}
int southOf(const StationPositions& p, const StationSpacing& s, int station) {
  return neighbourInDirection(p, s, station, 0, -1);
}

// Finds the four mesh stations around a point, starting from the nearest one. With stations at
// (0,0), (100,0), (0,80) and (100,80), the point (30,20) is nearest to (0,0), which becomes the
// south-west corner; north and east of it follow the other three. A corner without a station in
// its box is 0.
LookupStations chooseLookupStations(const StationPositions& p, const StationSpacing& s, double x,
                                    double y) {
  // The nearest station, over all stations whatever their values; the
  // first of equally near ones.
  int nearest = 0;
  double best = kFarAway;
  for (int i = 1; i <= p.count; ++i) {
    const auto a = static_cast<std::size_t>(i);
    const double d2 = (p.x[a] - x) * (p.x[a] - x) + (p.y[a] - y) * (p.y[a] - y);
    if (d2 < best) {
      best = d2;
      nearest = i;
    }
  }
  LookupStations corners;
  if (nearest == 0) return corners;
  const auto a = static_cast<std::size_t>(nearest);
  // The differences point from the cell to the station, so dx > 0 means the station lies to the
  // east. dx = 0 is treated as a station to the west.
  const double dx = p.x[a] - x;
  const double dy = p.y[a] - y;
  // The nearest station is the corner on its side of the cell; the others
  // follow through the mesh neighbours. A cell level with the station
  // (dy = 0) counts as lying below it.
  if (dx > 0.0 && dy > 0.0) {
    corners.northEast = nearest;
    corners.northWest = westOf(p, s, nearest);
    // The diagonal corner is reached through a side corner. If that one is 0, the search returns 0
    // as well, so one gap can leave two corners empty; the other branches chain in the same way.
    corners.southWest = southOf(p, s, corners.northWest);
    corners.southEast = southOf(p, s, nearest);
  } else if (dx > 0.0) {
    corners.southEast = nearest;
    corners.southWest = westOf(p, s, nearest);
    corners.northWest = northOf(p, s, corners.southWest);
    corners.northEast = northOf(p, s, nearest);
  } else if (dy <= 0.0) {
    corners.southWest = nearest;
    corners.northWest = northOf(p, s, nearest);
    corners.northEast = eastOf(p, s, corners.northWest);
    corners.southEast = eastOf(p, s, nearest);
  } else {
    corners.northWest = nearest;
    corners.northEast = eastOf(p, s, nearest);
    corners.southWest = southOf(p, s, nearest);
    corners.southEast = eastOf(p, s, corners.southWest);
  }
  return corners;
}

// Stores the corners per cell, so that the station search, which scans all stations for each own
// cell, need not be repeated when they are read. Positions, spacing and cell coordinates must be
// set before.
void StationGeometry::chooseLookupStationsOfCells(const InterpolationGrid& grid) {
  writeEntry(diagnostics_, "INFO: choosing look-up-stations...");
  // Sized before the parallel loop, because the rows write into it concurrently and it must not be
  // reallocated then. Each row has ncols + 1 entries as columns count from 1.
  lookup_.assign(static_cast<std::size_t>(grid.lastRow - grid.firstRow + 1) *
                     static_cast<std::size_t>(grid.ncols + 1),
                 LookupStations{});
  forEachRow(grid.firstRow, grid.lastRow, [&](int row) {
    for (int col = 1; col <= grid.ncols; ++col) {
      const bool own = grid.zoneGrid[row][col] != grid.nodata &&
                       (grid.processRegions == nullptr ||
                        grid.processRegions[row][col] == grid.processRank);
      // Cells outside the model or of another process keep the default entry assigned above.
      if (!own) continue;
      lookup_[cellIndex(row, col)] =
          chooseLookupStations(positions_, spacing_, cellX_[row][col], cellY_[row][col]);
    }
  });
}
