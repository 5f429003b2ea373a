#pragma once
// Where the stations and the cells of one interpolator lie, for the
// distance and mesh methods: the anisotropy frame, the cell and station
// coordinates in it, the typical station spacing, the four look-up stations
// of every cell (bilinear methods 5 and 6) and the regular station mesh with
// its spline surface (methods 7 and 8). Built once at set-up, read-only
// during the cell loops.
//
//   anisotropy_frame.cpp    frame, mesh orientation, rotated cells, registry
//   station_neighbours.cpp  spacing, box searches, look-up stations
//   station_mesh.cpp        station mesh and the spline step
//   mesh_methods.cpp        anisotropic inverse distance, bilinear values
//   station_geometry.cpp    the set-up in its order
//
// Frames: every distance compares a station and a point of the same frame.
// Rotated station positions are only ever compared with a `FramePoint`,
// which the geometry makes from a cell or from a point in plain coordinates;
// plain station coordinates are compared only with plain coordinates.
//
// Failures: 54 an anisotropy slope outside -90..90 degrees or a ratio b/a
// outside (0, 1]; 70 a station mesh whose columns differ in length or that
// is too small for splines (fewer than two columns of at least two
// stations); 12 no free registry entry for the rotated grids; 82 equal or
// crossing abscissae of the spline surface.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/memory_handling.h"
#include "core/physical_constants.h"
#include "meteo/interpolation_methods.h"
#include "meteo/splines.h"
#include "meteo/station_input.h"
#include "meteo/station_interpolation.h"

class modelobject;

inline constexpr double kMaxAnisotropySlope = kHalfPiRounded11;  // [rad], 90 degrees
inline constexpr double kMeshAnisotropyRatio = 0.995;          // b/a of a rotated station mesh
inline constexpr double kMeshTolerance = 0.25;  // relative tolerance of the neighbour boxes

// Rotation of all coordinates about the lower left corner of the model grid,
// so that the main axis of the anisotropy ellipse becomes the x axis.
struct AnisotropyFrame {
  double slope = 0.0;    // main-axis angle [rad], counter-clockwise from the x axis
  double ratio = 1.0;    // b/a of the anisotropy ellipse, (0, 1]; 1: no anisotropy
  double originX = 0.0;  // [m]
  double originY = 0.0;  // [m]

  // Coordinates are rotated only for b/a below 1.
  bool isRotated() const { return ratio < 1.0; }
  // (x, y) turned by -slope about the origin [m].
  void rotate(double x, double y, double& rotatedX, double& rotatedY) const;
};

// A position in the anisotropy frame of one interpolator [m]. Made only by
// `StationGeometry`, from a cell or from a point in plain coordinates.
class FramePoint {
 public:
  double x() const { return x_; }
  double y() const { return y_; }

 private:
  friend class StationGeometry;
  FramePoint(double x, double y) : x_(x), y_(y) {}
  double x_;
  double y_;
};

// Positions of stations 1..count in the anisotropy frame (index 0 unused).
struct StationPositions {
  int count = 0;
  std::vector<double> x;  // [m]
  std::vector<double> y;  // [m]
};

// The orientation of a station mesh found from the directions between
// nearest neighbours: the angle of the dominant direction (a multiple of 10
// degrees within 5 degrees, folded into -45..45) and b/a 0.995, or angle 0
// and b/a 1 for an axis-parallel mesh.
struct MeshOrientation {
  double slopeDegrees = 0.0;  // [degree]
  double ratio = 1.0;         // [-]
};
// Uses the plain coordinates of `stations`. A station without an accepted
// nearest neighbour (the second of a lone pair) stays out of the direction
// count.
MeshOrientation findMeshOrientation(const StationTable& stations);

// Stops with code 54 when the slope lies outside -90..90 degrees (in
// radians) or the ratio b/a outside (0, 1]; `name` is the interpolator's.
void checkAnisotropy(DiagnosticsStream* diagnostics, const std::string& name, double slope,
                     double ratio);

// Average distance from a station to its nearest neighbour towards larger x
// (within 45 degrees of the x axis) and towards larger y, in the frame;
// -9999 when no station has such a neighbour.
struct StationSpacing {
  double meanX = -9999.0;  // [m]
  double meanY = -9999.0;  // [m]
  double tolerance = kMeshTolerance;
};
StationSpacing computeStationSpacing(const StationPositions& positions);

// The first station (in number order) strictly inside the box x0 + dxMin ..
// x0 + dxMax, y0 + dyMin .. y0 + dyMax; 0 when there is none.
int findStationInBox(const StationPositions& positions, double x0, double y0, double dxMin,
                     double dxMax, double dyMin, double dyMax);

// The neighbours of a station in the mesh directions ("north" is larger y,
// "east" larger x in the frame): the first station within the tolerance box
// one spacing away; 0 when there is none, and always 0 from station 0.
int eastOf(const StationPositions& positions, const StationSpacing& spacing, int station);
int westOf(const StationPositions& positions, const StationSpacing& spacing, int station);
int northOf(const StationPositions& positions, const StationSpacing& spacing, int station);
int southOf(const StationPositions& positions, const StationSpacing& spacing, int station);

// The four stations around a cell; 0 = none.
struct LookupStations {
  int northEast = 0;
  int northWest = 0;
  int southWest = 0;
  int southEast = 0;
};
// From the station nearest to (x, y) in the frame and its mesh neighbours.
LookupStations chooseLookupStations(const StationPositions& positions,
                                    const StationSpacing& spacing, double x, double y);

// A regular mesh of stations: meshColumns columns of meshRows stations,
// columns from west to east, each from north to south. Matrices are indexed
// [1..meshRows][1..meshColumns].
struct StationMesh {
  int meshRows = 0;
  int meshColumns = 0;
  std::vector<int> station;      // station number of node (r, c) at (r - 1) * meshColumns + c - 1
  OwnedGrid meshX;               // node x in the frame [m]
  OwnedGrid meshY;               // node y in the frame [m]
  OwnedGrid meshValues;          // node values of the current step
  OwnedGrid meshSecondDerivatives;
  int stationAt(int r, int c) const {
    return station[static_cast<std::size_t>((r - 1) * meshColumns + c - 1)];
  }
};
// Columns grow from the westernmost unassigned station southwards and then
// northwards through the neighbour boxes. Stops with code 70 when columns
// differ in length or the mesh has fewer than two columns of at least two
// stations.
StationMesh buildStationMesh(DiagnosticsStream* diagnostics, const StationPositions& positions,
                             const StationSpacing& spacing);

// What the geometry set-up needs besides the stations and the grid.
struct GeometrySettings {
  std::string name;            // the interpolator's name (messages, registry names)
  int method = kMethodIdw;     // 1..12
  double slopeDegrees = 0.0;   // main-axis slope of the section [degree]
  double ratio = 1.0;          // anisotropy b/a of the section
  double xllcorner = 0.0;      // lower left corner of the model grid [m]
  double yllcorner = 0.0;      // [m]
  double cellsize = 0.0;       // [m]
};

// Whether a method works with the station geometry at all (1, 3-8, 10-12).
bool usesStationGeometry(int method);

class StationGeometry {
 public:
  StationGeometry() = default;
  StationGeometry(const StationGeometry&) = delete;
  StationGeometry& operator=(const StationGeometry&) = delete;

  // The set-up in its order: for methods 5-8 the mesh orientation replaces
  // the section's anisotropy; the anisotropy checks (54); the rotated cell
  // coordinates (b/a below 1); the station positions in the frame from
  // `stations` (station file 1; a second file of methods 6 and 8 has the
  // same stations); the station spacing; for methods 5 and 6 the look-up
  // stations of every own cell, for 7 and 8 the station mesh (70) and its
  // spline surface (82), for 8 also the raster of the second file.
  // Writes the progress entries of the set-up to `diagnostics`.
  void setUp(DiagnosticsStream* diagnostics, const GeometrySettings& settings,
             const StationTable& stations, const InterpolationGrid& grid);

  // Registers the rotated coordinate grids, when there are any, as
  // "CoordXRot_<name>" and "CoordYRot_<name>" (each in the first free
  // entry, without output; a full registry stops with code 12), and
  // releases them again.
  void registerRotatedCoordinateGrids(modelobject& owner);
  void releaseRotatedCoordinateGrids(modelobject& owner);
  int rotatedGridIndexX() const { return rotatedGridIndexX_; }
  int rotatedGridIndexY() const { return rotatedGridIndexY_; }

  const AnisotropyFrame& frame() const { return frame_; }
  const StationPositions& positions() const { return positions_; }
  const StationSpacing& spacing() const { return spacing_; }
  // The cell coordinates the distance methods use: the rotated grids when
  // the frame is rotated, else the plain "CoordX" and "CoordY".
  GridMatrix cellX() const { return cellX_; }
  GridMatrix cellY() const { return cellY_; }
  bool hasLookupStations() const { return !lookup_.empty(); }
  const LookupStations& lookupStations(int row, int col) const;
  const StationMesh& mesh() const { return mesh_; }
  GridMatrix secondRaster() const { return secondRaster_.get(); }
  // Whether the set-up built what `method` needs (look-up stations for 5
  // and 6, the spline surface for 7 and 8, the second raster for 8).
  bool isPreparedFor(int method) const;

  // Positions in the frame.
  FramePoint cellPoint(int row, int col) const;
  FramePoint pointInFrame(double x, double y) const;

  // --- per-step values (read-only, safe in parallel loops) ------------------
  // `stations` must have the stations of station file 1 (any current values).

  // Inverse distance weighting with distances stretched across the main
  // axis: d^2 = (b/a * dx)^2 + dy^2 in the frame.
  double anisotropicIdwValue(const StationTable& stations, FramePoint point,
                             const IdwSettings& idw, double nodataValue) const;
  // Inverse distance at a cell: anisotropic when the frame is rotated, plain
  // otherwise.
  double inverseDistanceAtCell(const StationTable& stations, int row, int col,
                               const IdwSettings& idw, double nodataValue) const;
  // Bilinear interpolation between the look-up stations of cell (row, col)
  // at `point`; anisotropic inverse distance when a corner is missing or
  // the corners do not span a cell.
  double bilinearMeshValue(const StationTable& stations, FramePoint point, int row, int col,
                           const IdwSettings& idw, double nodataValue) const;

  // Methods 7 and 8, before the cell loop: the spline surface of the
  // current values of `stations` in every cell of `output` (nodata where no
  // spline reaches). Missing station values split the mesh's splines.
  void evaluateSplineSurface(const StationTable& stations, double nodataValue, GridMatrix output);
  // The spline step before the cell loop: method 7 the surface of `first`
  // into `result`; method 8 also the surface of `second` into the second
  // raster; nothing for other methods.
  void evaluateSplineStep(int method, const StationTable& first, const StationTable* second,
                          double nodataValue, GridMatrix result);

  // The cell value of methods 5 to 8 at cell (row, col): 5 bilinear of
  // file 1; 6 bilinear of file 1 plus bilinear of file 2 times the
  // elevation; 7 the spline value `splineValue` (the cell's value after
  // evaluateSplineSurface), inverse distance of file 1 where it is nodata;
  // 8 the spline value plus the second raster's value times the elevation,
  // inverse distance of file 1 where either is nodata.
  double meshMethodCellValue(int method, const StationTable& first, const StationTable* second,
                             int row, int col, double elevation, double splineValue,
                             const IdwSettings& idw, double nodataValue) const;

 private:
  void createRotatedCellCoordinates(const InterpolationGrid& grid);
  void placeStations(const StationTable& stations);
  void chooseLookupStationsOfCells(const InterpolationGrid& grid);
  void buildMeshAndSplines(const InterpolationGrid& grid, double cellsize);
  std::size_t cellIndex(int row, int col) const;

  DiagnosticsStream* diagnostics_ = nullptr;
  std::string name_;
  int method_ = kMethodIdw;
  double gridNodata_ = kNodata;
  AnisotropyFrame frame_;
  StationPositions positions_;
  StationSpacing spacing_;

  OwnedGrid rotatedX_;  // "CoordXRot_<name>" [m]
  OwnedGrid rotatedY_;  // "CoordYRot_<name>" [m]
  GridMatrix cellX_ = nullptr;
  GridMatrix cellY_ = nullptr;
  int rotatedGridIndexX_ = -1;
  int rotatedGridIndexY_ = -1;

  int firstRow_ = 1;
  int lastRow_ = 0;
  int ncols_ = 0;
  std::vector<LookupStations> lookup_;  // [row - firstRow][col], methods 5 and 6

  StationMesh mesh_;                   // methods 7 and 8
  std::unique_ptr<TSplines> splines_;  // methods 7 and 8
  OwnedGrid secondRaster_;             // method 8: spline surface of the second file
};
