// Terrain shading: rays are cast from the grid edges that face the sun and
// walk away from it over the elevation model with an integer line-stepping
// scheme (Bresenham 1965); the shadow line starts at the elevation of the
// ray's first cell and sinks by a fixed drop per step.
//
// Rays overlap, and where they do the ray cast last in a fixed order decides
// the cell: first one ray from the sun-side edge of every row, from the row
// farthest from the sun towards the sun-side row, then one from every column
// of the sun-side row, from the column farthest from the sun. The rays run in
// parallel, and each writes only the cells it decides, so the grid is the same
// as that of the rays cast one after another, for any number of threads.
//
// Which ray decides a cell follows from the stepping: every ray starts with
// the same error term and makes the same steps, so the rays are copies of one
// path shifted to their first cells. Where the first cells of neighbouring
// rays lie one major step apart (the rows' rays when the rays step along the
// rows, the columns' rays when they step along the columns), the next ray,
// one cell nearer the sun-side corner and so cast later, passes the cells of
// each straight run of the path one step further on, all but the last one,
// from which the path moves diagonally: such a ray decides only the last cell
// of each run. The other rays meet no later ray, but in the sun-side corner:
// the row ray that starts there is the corner's column ray over again and
// decides nothing; that column ray, the last of all, decides all its cells.

#include <algorithm>
#include <cmath>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "meteo/radiation_correction.h"

namespace {

// Above this |cos(azimuth)| the rays step along the rows, else along the
// columns (cos 45°).
constexpr double kDiagonalCosine = 0.707106781;
constexpr double kThreeHalvesPiRounded = 4.7123889803850005;
// Rays a thread casts one after another: neighbouring rays pass the same
// cells, which the thread then finds in its cache, and threads share fewer
// cache lines of the shadow grid. Handed out one at a time, the rays of a
// 1000 x 1000 grid took longer on four threads than on one.
constexpr int kRaysPerBlock = 16;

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

// Which cells of its path a ray decides (see above).
enum class Decides { everyCell, lastCellOfEachRun };

// Walks one ray from its first cell (row, col) away from the sun and sets
// the shadow of the model cells it decides.
void walkRay(const ShadingGrids& g, const Ray& ray, int row, int col, Decides decides) {
  double h = g.elevation[row][col];  // [m] the shadow line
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
    const bool shaded = h > g.elevation[row][col];
    if (!shaded) h = g.elevation[row][col];
    // The next step moves diagonally: the run ends here.
    const bool runEnds = error + ray.minorCount >= 0;
    if (decides == Decides::everyCell || runEnds) g.shadow[row][col] = shaded ? 1.0 : 0.0;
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
  // Ray i < nrows starts in the row i steps from the far row, ray nrows + k
  // in the column k steps from the far column of the sun-side row.
  auto castRay = [&](int i) {
    if (i < g.nrows) {
      if (i == g.nrows - 1) return;  // the corner's column ray decides its cells
      walkRay(g, ray, farRow - i * rowSign, sunSideCol,
              ray.columnMajor ? Decides::everyCell : Decides::lastCellOfEachRun);
    } else {
      const int k = i - g.nrows;
      const bool corner = k == g.ncols - 1;
      walkRay(g, ray, sunSideRow, colSign > 0 ? 1 + k : g.ncols - k,
              ray.columnMajor && !corner ? Decides::lastCellOfEachRun : Decides::everyCell);
    }
  };
  const int rays = g.nrows + g.ncols;
  parallelFor(0, (rays - 1) / kRaysPerBlock, [&](int block) {
    const int first = block * kRaysPerBlock;
    const int last = std::min(rays, first + kRaysPerBlock) - 1;
    for (int i = first; i <= last; ++i) castRay(i);
  });
}
