// The anisotropy frame: rotation, the orientation of a station mesh, the
// range checks and the rotated cell coordinates with their registry entries.

#include <array>
#include <cmath>
#include <vector>

#include "core/model_object.h"
#include "core/parallel_rows.h"
#include "meteo/station_geometry.h"

namespace {

// Rotates coordinates into a frame that follows a preferred direction, and finds that direction
// for stations laid out in a mesh. findMeshOrientation links stations with near neighbours, sorts
// the directions of these lines into bins and averages the fullest bin. It returns degrees, while
// rotate and checkAnisotropy work in radians, so the angle has to be converted in between.
// StationGeometry applies one frame to the cell coordinates; its grids must be created before they
// can be registered, and releasing them forgets their entries.
constexpr int kDirectionBins = 18;       // undirected line directions in 10-degree bins
constexpr double kBinWidth = 10.0;       // [degree]
constexpr double kHalfBinWidth = 5.0;    // [degree]
// Applied to squared distances, so 1 % here is about 0.5 % in length: a squared distance of 100
// replaces 101.5 but not 100.5.
constexpr double kReplacementFactor = 1.01;
constexpr double kSmallestMeshAngle = 0.001;  // [degree]
constexpr int kNoNeighbour = -9999;
constexpr int kAnisotropyCode = 54;

// Squared distance between stations i and j in plain coordinates [m^2].
double squaredDistance(const StationTable& s, int i, int j) {
  const auto a = static_cast<std::size_t>(i);
  const auto b = static_cast<std::size_t>(j);
  return (s.x[b] - s.x[a]) * (s.x[b] - s.x[a]) + (s.y[b] - s.y[a]) * (s.y[b] - s.y[a]);
}

// Nearest neighbour of every station, preferring one that does not already
// point back at the station, unless the one pointing back is more than 1 %
// closer. kNoNeighbour for a station without one.
std::vector<int> nearestNeighbours(const StationTable& s) {
  const int n = s.count;
  std::vector<int> neighbour(static_cast<std::size_t>(n) + 1, kNoNeighbour);
  for (int i = 1; i <= n; ++i) {
    int accepted = kNoNeighbour;
    double acceptedDistance = 0.0;  // [m^2]
    int remembered = kNoNeighbour;
    double rememberedDistance = 0.0;
    for (int j = 1; j <= n; ++j) {
      if (j == i) continue;
      const double e = squaredDistance(s, i, j);
      const bool closer = accepted == kNoNeighbour || e < acceptedDistance;
      if (closer) {
        remembered = j;
        rememberedDistance = e;
      }
      // Stations are handled in ascending order, so only one with a lower number can already point
      // back. With two stations, station 1 takes station 2 and station 2 keeps kNoNeighbour, so
      // their line counts once.
      if (closer && neighbour[static_cast<std::size_t>(j)] != i) {
        accepted = j;
        acceptedDistance = e;
      }
    }
    if (accepted != kNoNeighbour && acceptedDistance > 0.0 && remembered != kNoNeighbour &&
        rememberedDistance * kReplacementFactor < acceptedDistance) {
      accepted = remembered;
    }
    neighbour[static_cast<std::size_t>(i)] = accepted;
  }
  return neighbour;
}

}  // namespace

// Turns the point by minus slope about the origin and keeps its distance from it, so a line at
// angle slope becomes parallel to the x axis. With a slope of 90 degrees, an offset of (3, 4)
// becomes (4, -3).
void AnisotropyFrame::rotate(double x, double y, double& rotatedX, double& rotatedY) const {
  const double dx = x - originX;
  const double dy = y - originY;
  const double r = std::sqrt(dx * dx + dy * dy);
  // At the origin itself the angle comes out as minus half pi, which has no effect because r is 0.
  const double phi = dx == 0.0 ? (dy > 0.0 ? kHalfPiRounded11 : -kHalfPiRounded11) : std::atan2(dy, dx);
  rotatedX = r * std::cos(phi - slope) + originX;
  rotatedY = r * std::sin(phi - slope) + originY;
}

MeshOrientation findMeshOrientation(const StationTable& stations) {
  const std::vector<int> neighbour = nearestNeighbours(stations);

  // Undirected direction of every station's neighbour line in degrees
  // (-90..90) and its 10-degree bin (bin 0: -5 up to 5 degrees).
  const int n = stations.count;
  std::vector<double> degrees(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<int> bin(static_cast<std::size_t>(n) + 1, -1);
  std::array<int, kDirectionBins> histogram{};
  for (int i = 1; i <= n; ++i) {
    const int j = neighbour[static_cast<std::size_t>(i)];
    if (j == kNoNeighbour) continue;  // no line to look at
    const auto a = static_cast<std::size_t>(i);
    const auto b = static_cast<std::size_t>(j);
    double angle = std::atan2(stations.y[b] - stations.y[a], stations.x[b] - stations.x[a]);
    // Opposite directions describe the same line, so they are folded together: 135 degrees becomes
    // -45.
    if (angle > kHalfPiRounded11) angle -= kPiRounded11;
    if (angle < -kHalfPiRounded11) angle += kPiRounded11;
    const double deg = angle * 180.0 / kPiRounded11;
    // Adding 365 makes the value positive and shifts the bin borders by 5 degrees. For -45
    // degrees, 320 / 10 gives 32 and, modulo 18, bin 14; 90 and -90 give 9 and 27, which are both
    // bin 9.
    const int k = static_cast<int>(
        std::fmod(std::floor(std::fmod(deg + 365.0, kFullCircleDegrees) / kBinWidth), kDirectionBins));
    degrees[a] = deg;
    bin[a] = k;
    ++histogram[static_cast<std::size_t>(k)];
  }

  int dominant = 0;
  for (int k = 1; k < kDirectionBins; ++k) {
    // The strict comparison lets the lower bin win a tie. Without any line bin 0 is chosen, but no
    // station carries it, so counted stays 0 below.
    if (histogram[static_cast<std::size_t>(k)] > histogram[static_cast<std::size_t>(dominant)]) {
      dominant = k;
    }
  }

  // Mean direction of the dominant bin's lines, folded so that rows and
  // columns are interchangeable.
  double sum = 0.0;
  int counted = 0;
  for (int i = 1; i <= n; ++i) {
    const auto a = static_cast<std::size_t>(i);
    if (bin[a] != dominant) continue;
    double angle = std::fmod(degrees[a] + kFullCircleDegrees, 180.0);
    // Bin 0 spans the jump from 180 to 0. Lines at 2 and -2 degrees arrive as 2 and 178, whose
    // mean would be 90; after this shift they average to 0.
    if (dominant == 0 && angle > kHalfBinWidth) angle -= 180.0;
    if (angle >= dominant * kBinWidth - kHalfBinWidth &&
        angle <= dominant * kBinWidth + kHalfBinWidth) {
      sum += angle;
      ++counted;
    }
  }
  MeshOrientation orientation;
  if (counted == 0) return orientation;
  double meshAngle = sum / counted;
  // Rows and columns stand at right angles, so a mean of 92 degrees describes the same mesh as 2
  // degrees.
  if (meshAngle > 45.0) meshAngle -= 90.0;
  // A mesh closer to the axes than this leaves the orientation as it was constructed.
  if (std::fabs(meshAngle) > kSmallestMeshAngle) {
    orientation.slopeDegrees = meshAngle;
    orientation.ratio = kMeshAnisotropyRatio;
  }
  return orientation;
}

void checkAnisotropy(DiagnosticsStream* diagnostics, const std::string& name, double slope,
                     double ratio) {
  // The negated range also rejects NaN, for which both comparisons are false. The slope is in
  // radians and is converted to degrees for the message only.
  if (!(slope >= -kMaxAnisotropySlope && slope <= kMaxAnisotropySlope)) {
    throwFatal(diagnostics, kAnisotropyCode,
               "FATAL: anisotropy slope has to range from -90 to +90 degree \n", "(", name, ": ",
               slope / kRadiansPerDegreeRounded11, " degree)");
  }
  if (!(ratio > 0.0 && ratio <= 1.0)) {
    throwFatal(diagnostics, kAnisotropyCode,
               "FATAL: ratio of anisotropy has to range from +1 to >0, that is above 0 and at most 1", " (", name,
               ": b/a = ", ratio, ")");
  }
}

bool usesStationGeometry(int method) {
  // The ranges rely on the numeric order of the method constants: a method whose number falls
  // between two bounds is included without being named here.
  return method == kMethodIdw || (method >= kMethodIdwRegression && method <= kMethodSplineResiduals) ||
         (method >= kMethodStationRegression && method <= kMethodThiessenLapseRate);
}

void StationGeometry::createRotatedCellCoordinates(const InterpolationGrid& grid) {
  const std::int64_t capacity = std::max(grid.nrows, grid.lastRow);
  rotatedX_ = OwnedGrid(diagnostics_, grid.firstRow, grid.lastRow, grid.ncols, capacity);
  rotatedY_ = OwnedGrid(diagnostics_, grid.firstRow, grid.lastRow, grid.ncols, capacity);
  const AnisotropyFrame frame = frame_;
  const double nodata = grid.nodata;
  GridMatrix x = rotatedX_.get();
  GridMatrix y = rotatedY_.get();
  // Each pass writes only to its own row, so the result does not depend on the order in which rows
  // are handled.
  forEachRow(grid.firstRow, grid.lastRow, [&](int row) {
    for (int col = 1; col <= grid.ncols; ++col) {
      // The x coordinate alone decides for both. Rotating a nodata value would turn it into an
      // ordinary number that later nodata tests miss.
      if (grid.coordX[row][col] == nodata) {
        x[row][col] = nodata;
        y[row][col] = nodata;
      } else {
        frame.rotate(grid.coordX[row][col], grid.coordY[row][col], x[row][col], y[row][col]);
      }
    }
  });
  // These refer to the matrices held by rotatedX_ and rotatedY_, so they are valid only until
  // those are replaced.
  cellX_ = x;
  cellY_ = y;
}

void StationGeometry::registerRotatedCoordinateGrids(modelobject& owner) {
  // A second call keeps the existing entries. The index of x stands for both grids, since the two
  // are registered together.
  if (!rotatedX_ || rotatedGridIndexX_ > 0) return;
  // Each grid takes a free entry of its own: the entry after the first free
  // one may belong to another grid.
  const std::string full = "FATAL: no more free grids in memeory, (max. ";
  const std::string xName = "CoordXRot_" + name_;
  const std::string yName = "CoordYRot_" + name_;
  const int first = static_cast<int>(rotatedX_.firstRow());
  const int last = static_cast<int>(rotatedX_.lastRow());
  rotatedGridIndexX_ = owner.requireFreeGridIndex(full, ")!");
  owner.registerGrid(rotatedGridIndexX_, xName, rotatedX_.get(), nullptr, 1, xName, 0, first, last);
  // The entry for y is looked up only after x has been registered, so the entry of x is already
  // taken by then.
  rotatedGridIndexY_ = owner.requireFreeGridIndex(full, ")!");
  owner.registerGrid(rotatedGridIndexY_, yName, rotatedY_.get(), nullptr, 1, yName, 0, first, last);
}

// An index of 0 or below means not registered. Resetting both to -1 makes a second release do
// nothing and lets the grids be registered again.
void StationGeometry::releaseRotatedCoordinateGrids(modelobject& owner) {
  if (rotatedGridIndexX_ > 0) owner.releaseGrid(rotatedGridIndexX_);
  if (rotatedGridIndexY_ > 0) owner.releaseGrid(rotatedGridIndexY_);
  rotatedGridIndexX_ = -1;
  rotatedGridIndexY_ = -1;
}
