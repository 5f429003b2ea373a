// The regular station mesh of the spline methods and the spline step.

#include <deque>
#include <vector>

#include "meteo/station_geometry.h"

namespace {

// Both mesh checks of buildStationMesh stop the run with this code; the message text tells them
// apart.
constexpr int kMeshCode = 70;
constexpr double kFarEast = 1e40;  // [m], start of the westernmost-station search
// Node value of a missing station for the spline surface (below its
// missing marker + 0.01 whatever the input's nodata value is).
constexpr double kMissingNodeValue = -9999.0;

}  // namespace

// Peels the stations off column by column. Each column starts at the westernmost station not yet
// taken, follows the mesh neighbours south and then north, and is kept from north to south, so
// mesh row 1 is the northern end and column 1 the western one. Four stations numbered (0,0),
// (0,100), (100,0), (100,100) give the columns {2,1} and {4,3}, hence two rows. `spacing` must
// already hold the mean distances, because the neighbour boxes are scaled with them.
StationMesh buildStationMesh(DiagnosticsStream* diagnostics, const StationPositions& p,
                             const StationSpacing& spacing) {
  // Indexed by station number, which starts at 1; slot 0 stays unused because 0 means "no
  // station".
  std::vector<char> assigned(static_cast<std::size_t>(p.count) + 1, 0);
  std::vector<std::deque<int>> columns;
  int unassigned = p.count;
  while (unassigned > 0) {
    // A new column from the westernmost unassigned station (first of equals).
    int start = 0;
    double west = kFarEast;
    for (int s = 1; s <= p.count; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (!assigned[i] && p.x[i] < west) {
        west = p.x[i];
        start = s;
      }
    }
    // Without this exit the loop would never end: a coordinate that is NaN or not below kFarEast
    // is never picked, so `unassigned` would stop falling.
    if (start == 0) break;  // coordinates beyond any search: cannot happen for real stations
    std::deque<int> column;
    // The start station itself is added here. The test on `assigned` ends the walk when a
    // neighbour box returns a station already taken, so no station enters the mesh twice.
    for (int s = start; s != 0 && !assigned[static_cast<std::size_t>(s)];
         s = southOf(p, spacing, s)) {
      assigned[static_cast<std::size_t>(s)] = 1;
      --unassigned;
      column.push_back(s);
    }
    // Begins one step north of the start, which the southward walk has already added; push_front
    // keeps the column in north-to-south order.
    for (int s = northOf(p, spacing, start); s != 0 && !assigned[static_cast<std::size_t>(s)];
         s = northOf(p, spacing, s)) {
      assigned[static_cast<std::size_t>(s)] = 1;
      --unassigned;
      column.push_front(s);
    }
    columns.push_back(std::move(column));
  }

  // The first column sets the row count for all. With no stations it is 0, the comparison below
  // has nothing to compare, and the two-by-two check raises the error.
  const int rows = columns.empty() ? 0 : static_cast<int>(columns.front().size());
  for (const auto& column : columns) {
    if (static_cast<int>(column.size()) != rows) {
      throwFatal(diagnostics, kMeshCode,
                 "FATAL: Error converting the station coordinates into a grid:\n"
                 "The actual version of Halvo-Qar accepts only station meshs\n"
                 "with an equal number of more or less equally spaced stations\n"
                 "in each column, whereas the total number of both, rows \n"
                 "and columns, are each virtually unlimited\n");
    }
  }
  // The splines along a column need two nodes, those across the columns two
  // columns.
  if (rows < 2 || columns.size() < 2) {
    throwFatal(diagnostics, kMeshCode,
               "FATAL: Error converting the station coordinates into a grid:\n"
               "a station mesh needs at least two columns of at least two stations each; the "
               "stations form ",
               static_cast<int>(columns.size()), " column(s) of ", rows, " station(s)\n");
  }

  StationMesh mesh;
  mesh.meshRows = rows;
  mesh.meshColumns = static_cast<int>(columns.size());
  mesh.station.resize(static_cast<std::size_t>(rows) * columns.size());
  mesh.meshX = OwnedGrid(diagnostics, rows, mesh.meshColumns);
  mesh.meshY = OwnedGrid(diagnostics, rows, mesh.meshColumns);
  // The values and second derivatives are only allocated here; evaluateSplineSurface refills them
  // for each surface.
  mesh.meshValues = OwnedGrid(diagnostics, rows, mesh.meshColumns);
  mesh.meshSecondDerivatives = OwnedGrid(diagnostics, rows, mesh.meshColumns);
  for (int c = 1; c <= mesh.meshColumns; ++c) {
    const auto& column = columns[static_cast<std::size_t>(c - 1)];
    for (int r = 1; r <= rows; ++r) {
      const int s = column[static_cast<std::size_t>(r - 1)];
      // Stored row by row from index 0, while r and c count from 1: with three columns, row 2,
      // column 1 is element 3.
      mesh.station[static_cast<std::size_t>((r - 1) * mesh.meshColumns + c - 1)] = s;
      mesh.meshX[r][c] = p.x[static_cast<std::size_t>(s)];
      mesh.meshY[r][c] = p.y[static_cast<std::size_t>(s)];
    }
  }
  return mesh;
}

// Needs the positions, the spacing and the cell coordinates to be set. The mesh is built first
// because the spline settings take their node grids and dimensions from it. Until this has run,
// evaluateSplineSurface returns without writing anything.
void StationGeometry::buildMeshAndSplines(const InterpolationGrid& grid, double cellsize) {
  mesh_ = buildStationMesh(diagnostics_, positions_, spacing_);
  // Only the method with a second station file needs a raster of its own for that file's surface;
  // isPreparedFor tests for it.
  if (method_ == kMethodSplineResiduals) {
    secondRaster_ = OwnedGrid(diagnostics_, grid.firstRow, grid.lastRow, grid.ncols,
                              std::max(grid.nrows, grid.lastRow));
  }
  SplineMeshSettings settings;
  settings.nodeX = mesh_.meshX.get();
  settings.nodeY = mesh_.meshY.get();
  settings.meshRows = mesh_.meshRows;
  settings.meshColumns = mesh_.meshColumns;
  settings.cellX = cellX_;
  settings.cellY = cellY_;
  settings.zoneGrid = grid.zoneGrid;
  settings.nrows = grid.nrows;
  settings.ncols = grid.ncols;
  settings.firstRow = grid.firstRow;
  settings.lastRow = grid.lastRow;
  settings.cellsize = cellsize;
  // Must stay the same constant that evaluateSplineSurface writes into the nodes of missing
  // stations.
  settings.missingMarker = kMissingNodeValue;
  settings.gridNodata = grid.nodata;
  splines_ = std::make_unique<TSplines>(diagnostics_, settings);
}

// Loads one table's values into the mesh nodes and evaluates their surface into `output`. The node
// buffers belong to the mesh and are overwritten by each call, so two surfaces cannot be computed
// at the same time on one geometry.
void StationGeometry::evaluateSplineSurface(const StationTable& stations, double nodataValue,
                                            GridMatrix output) {
  if (!splines_) return;
  for (int r = 1; r <= mesh_.meshRows; ++r) {
    for (int c = 1; c <= mesh_.meshColumns; ++c) {
      // The mesh stores station numbers, not values, so a table must number its stations as the
      // positions did when the mesh was built.
      const double v = stations.value[static_cast<std::size_t>(mesh_.stationAt(r, c))];
      // With nodataValue 9999, a value of -12000 becomes -9999; -9999 itself is not below the
      // limit but already equals the marker.
      mesh_.meshValues[r][c] = v < -nodataValue ? kMissingNodeValue : v;
    }
  }
  // The derivatives must come first: the evaluation reads them together with the node values, and
  // old ones would belong to another surface.
  splines_->computeColumnDerivatives(mesh_.meshValues.get(), mesh_.meshSecondDerivatives.get());
  splines_->evaluateOnRaster(mesh_.meshValues.get(), mesh_.meshSecondDerivatives.get(), output);
}

// Runs the two surfaces one after the other, the first file into `result`, the second into
// secondRaster_. For other methods it leaves `result` untouched.
void StationGeometry::evaluateSplineStep(int method, const StationTable& first,
                                         const StationTable* second, double nodataValue,
                                         GridMatrix result) {
  if (method != kMethodBicubicSpline && method != kMethodSplineResiduals) return;
  evaluateSplineSurface(first, nodataValue, result);
  if (method == kMethodSplineResiduals && second != nullptr && secondRaster_) {
    evaluateSplineSurface(*second, nodataValue, secondRaster_.get());
  }
}

bool StationGeometry::isPreparedFor(int method) const {
  switch (method) {
    case kMethodBilinear:
    case kMethodBigres:
      return hasLookupStations();
    case kMethodBicubicSpline:
      return splines_ != nullptr;
    case kMethodSplineResiduals:
      // A geometry built for the plain bicubic spline has no second raster and so fails here,
      // whereas one built for this method also passes the bicubic test.
      return splines_ != nullptr && static_cast<bool>(secondRaster_);
    default:
      return true;
  }
}
