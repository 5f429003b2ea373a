// The geometry set-up of an interpolator, in the order its steps depend on
// each other.

#include "meteo/station_geometry.h"

namespace {

// The range test holds as long as the constants of methods 5 to 8 stay consecutive.
bool isMeshMethod(int method) {
  return method >= kMethodBilinear && method <= kMethodSplineResiduals;
}

}  // namespace

// Needs frame_ to be set. Station s keeps index s of the table; without rotation the plain
// coordinates are copied unchanged.
void StationGeometry::placeStations(const StationTable& stations) {
  positions_.count = stations.count;
  if (!frame_.isRotated()) {
    positions_.x = stations.x;
    positions_.y = stations.y;
    return;
  }
  const auto size = static_cast<std::size_t>(stations.count) + 1;
  positions_.x.assign(size, 0.0);
  positions_.y.assign(size, 0.0);
  for (std::size_t s = 1; s < size; ++s) {
    frame_.rotate(stations.x[s], stations.y[s], positions_.x[s], positions_.y[s]);
  }
}

void StationGeometry::setUp(DiagnosticsStream* diagnostics, const GeometrySettings& settings,
                            const StationTable& stations, const InterpolationGrid& grid) {
  diagnostics_ = diagnostics;
  name_ = settings.name;
  method_ = settings.method;
  gridNodata_ = grid.nodata;
  firstRow_ = grid.firstRow;
  lastRow_ = grid.lastRow;
  ncols_ = grid.ncols;
  cellX_ = grid.coordX;
  cellY_ = grid.coordY;

  // The mesh methods take the orientation of their station mesh in place of
  // the section's anisotropy.
  double slopeDegrees = settings.slopeDegrees;
  double ratio = settings.ratio;
  if (isMeshMethod(method_)) {
    // Works on the plain station coordinates, so it can run before the frame exists.
    const MeshOrientation orientation = findMeshOrientation(stations);
    slopeDegrees = orientation.slopeDegrees;
    ratio = orientation.ratio;
  }
  // Degrees become radians here: 30 gives about 0.5236. checkAnisotropy below expects radians.
  frame_.slope = slopeDegrees * kRadiansPerDegreeRounded11;
  frame_.ratio = ratio;
  frame_.originX = settings.xllcorner;
  frame_.originY = settings.yllcorner;
  // Other methods leave with the grid data and frame set, but without positions, spacing or mesh.
  if (!usesStationGeometry(method_)) return;
  checkAnisotropy(diagnostics_, name_, frame_.slope, frame_.ratio);

  // Cells and stations go through the same frame, since distances compare the two.
  if (frame_.isRotated()) createRotatedCellCoordinates(grid);
  placeStations(stations);

  writeEntry(diagnostics_,
             "INFO: calculating average horizontal and vertical distance to the next station...");
  // Needs the positions placed above, and has to come before the look-up stations and the mesh,
  // whose neighbour boxes are sized by this spacing.
  spacing_ = computeStationSpacing(positions_);
  writeEntry(diagnostics_, "INFO: avg. horizontal distance: ", spacing_.meanX, " m");
  writeEntry(diagnostics_, "INFO: avg. vertical   distance: ", spacing_.meanY, " m");

  if (method_ == kMethodBilinear || method_ == kMethodBigres) chooseLookupStationsOfCells(grid);
  if (method_ == kMethodBicubicSpline || method_ == kMethodSplineResiduals) {
    buildMeshAndSplines(grid, settings.cellsize);
  }
}
