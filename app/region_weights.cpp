// Blending weights of neighbouring regression regions.

#include "app/region_weights.h"

#include <algorithm>
#include <cmath>

#include "core/parallel_rows.h"

namespace {

// pi / 2 [rad], to the eight digits the weighting is defined with.
constexpr double kQuarterTurn = 1.5707963;

struct Cell {
  int row = 0;
  int col = 0;
};

// What the scan of one cell's disc found about the other regions.
struct Neighbourhood {
  double region2 = 0.0;  // code of the second region, 0 when none
  double region3 = 0.0;  // code of the third region, 0 when none
  double d1 = 0.0;       // [cells] distance to the nearest cell of the second region
  double d2 = 0.0;       // [cells] same, kept separately when a later region replaces it
  double d3 = 0.0;       // [cells] distance to the nearest cell of the third region
  Cell p2;               // nearest cell of the second region
  Cell p3;               // nearest cell of the third region
};

double exactDistance(int row, int col, const Cell& to) {
  return std::hypot(static_cast<double>(row - to.row), static_cast<double>(col - to.col));
}

// Scans the disc of radius u cells around (i, j) in row and column order.
Neighbourhood scanDisc(const RegionWeightGeometry& g, GridMatrix regions, int i, int j,
                       double u) {
  Neighbourhood n;
  n.d1 = n.d2 = n.d3 = u;
  const double own = regions[i][j];
  const int reach = static_cast<int>(u);
  for (int k = std::max(1, i - reach); k <= std::min(g.nrows, i + reach); ++k) {
    const double dk = static_cast<double>(i - k);
    const int halfWidth = static_cast<int>(std::sqrt(u * u - dk * dk));
    for (int l = std::max(1, j - halfWidth); l <= std::min(g.ncols, j + halfWidth); ++l) {
      const double v = regions[k][l];
      if (v == own || v <= g.nodata) continue;
      if (n.region2 == 0.0) n.region2 = v;
      const double dl = static_cast<double>(j - l);
      const double d = std::trunc(std::sqrt(dl * dl + dk * dk));
      if (v == n.region2) {
        if (d <= n.d1) {
          n.d1 = n.d2 = d;
          n.p2 = {k, l};
        }
        continue;
      }
      if (n.region3 == 0.0) n.region3 = v;
      if (v == n.region3) {
        if (d <= n.d3) {
          n.d3 = d;
          n.p3 = {k, l};
        }
        continue;
      }
      // A fourth region replaces the farther of the two when it is nearer.
      if (n.d3 > n.d2) {
        if (d < n.d3) {
          n.region3 = v;
          n.d3 = d;
          n.p3 = {k, l};
        }
      } else if (d < n.d2) {
        n.region2 = v;
        n.d2 = d;
        n.p2 = {k, l};
      }
    }
  }
  return n;
}

void weighCell(const RegionWeightGeometry& g, const RegionWeightGrids& grids, int i, int j,
               double u) {
  if (g.regionCount <= 1) {
    grids.weights1[i][j] = 1.0;
    return;
  }
  const Neighbourhood n = scanDisc(g, grids.regions, i, j, u);
  const double w1 = std::clamp(n.d1 / (2.0 * u) + 0.5, 0.5, 1.0);
  grids.regions2[i][j] = n.region2;
  if (g.regionCount == 2) {
    grids.weights1[i][j] = w1;
    grids.weights2[i][j] = 1.0 - w1;
    return;
  }
  grids.regions3[i][j] = n.region3;
  if (n.region3 <= 0.0) {
    grids.weights1[i][j] = w1;
    grids.weights2[i][j] = n.region2 > 0.0 ? 1.0 - w1 : 0.0;
    grids.weights3[i][j] = 0.0;
    return;
  }
  // Two other regions within reach: inverse distances, lowered by a common
  // offset between 0.4/(2u) (nearest other region at the edge of the disc)
  // and 0.9/(2u) (nearest other region next to the cell).
  const double g2 = exactDistance(i, j, n.p2);
  const double g3 = exactDistance(i, j, n.p3);
  auto positive = [](double x) { return x <= 0.0 ? 1.0 : x; };
  const double a = positive(u - std::min(g2, g3));
  const double b = positive(g2 + u);
  const double c = positive(g3 + u);
  const double m = std::min({a, b, c});
  const double t = (0.9 - 0.5 * std::cos(kQuarterTurn * m / u)) / (2.0 * u);
  const double alpha = std::max(0.0, 1.0 / a - t);
  const double beta = std::max(0.0, 1.0 / b - t);
  const double gamma = std::max(0.0, 1.0 / c - t);
  // alpha > 0: a <= u (every cell found lies within the disc) and t < 1/u,
  // or a = 1 with t <= 0.45 (u >= 1 whenever another cell is in reach).
  const double sum = alpha + beta + gamma;
  double w1Three = alpha / sum;
  double w2Three = beta / sum;
  if (w1Three + w2Three > 1.0) w2Three = 1.0 - w1Three;
  grids.weights1[i][j] = w1Three;
  grids.weights2[i][j] = w2Three;
  grids.weights3[i][j] = 1.0 - (w1Three + w2Three);
}

void setOutside(const RegionWeightGeometry& g, const RegionWeightGrids& grids, int i, int j) {
  grids.regions[i][j] = g.nodata;
  grids.weights1[i][j] = g.nodata;
  if (g.regionCount > 1) {
    grids.regions2[i][j] = g.nodata;
    grids.weights2[i][j] = g.nodata;
  }
  if (g.regionCount > 2) {
    grids.regions3[i][j] = g.nodata;
    grids.weights3[i][j] = g.nodata;
  }
}

}  // namespace

void computeRegionWeightCells(DiagnosticsStream* diagnostics, const RegionWeightGeometry& g,
                              const RegionWeightGrids& grids) {
  writeEntry(diagnostics, "generating region weight grids");
  const double distance =
      g.transitionDistance <= 0.0 ? kMinRegionTransitionDistance : g.transitionDistance;
  const double u = distance / g.cellsize;  // [cells]

  // Cells outside the model take no part: their region becomes nodata first,
  // so the scans below skip them.
  for (int i = 1; i <= g.nrows; ++i) {
    for (int j = 1; j <= g.ncols; ++j) {
      if (grids.zones[i][j] <= g.nodata) setOutside(g, grids, i, j);
    }
  }

  forEachRow(1, g.nrows, [&](int i) {
    const ColumnRange range = g.validColumnRange[i];
    for (int j = range.first; j <= range.last; ++j) {
      if (grids.zones[i][j] <= g.nodata) continue;  // set outside above
      weighCell(g, grids, i, j, u);
    }
    if (diagnostics != nullptr) {
#pragma omp critical(diagnostics)
      *diagnostics << ".";
    }
  });
  if (diagnostics != nullptr) *diagnostics << kEndEntry;
}
