// Start profile of one soil column.

#include "soil/soil_column_start.h"

#include <algorithm>
#include <cmath>

#include "soil/soil_column.h"

namespace soil_start {

namespace {

// Depths closer than this count as equal [m].
constexpr double kDepthTolerance = 1e-8;
// Root depth meaning "the whole profile" [m].
constexpr double kWholeProfileRootDepth = 9999.0;

int limitLayer(int g, int n) { return std::clamp(g, 0, std::max(n - 1, 0)); }

double layerCentre(const SoilTypeRecord& soil, const double* z, int l) {
  return z[l] + soil.thickness[static_cast<std::size_t>(l)] / 2.0;
}

}  // namespace

void geodeticHeads(const SoilTypeRecord& soil, double surface, int n, double* z) {
  z[0] = surface;
  for (int l = 1; l <= n; ++l) z[l] = z[l - 1] - soil.thickness[static_cast<std::size_t>(l)];
}

int groundwaterLayerFromDivisor(int n, double divisor) {
  const double layer = std::floor((n - 1) / divisor) + 1.4999;
  // A divisor of 0 (or one that makes the quotient huge) leaves no layer
  // below the table; the deepest possible table is then used.
  if (!(layer < n)) return limitLayer(n - 1, n);
  return limitLayer(static_cast<int>(layer), n);
}

int groundwaterLayerFromDistance(const double* z, int n, double distance) {
  const double depth = -distance;  // [m] of the table below the surface
  int g = 0;
  while (g < n && z[0] - z[g + 1] < depth) ++g;
  return limitLayer(g, n);
}

void equilibriumProfile(const SoilTypeRecord& soil, const double* z, int n, int g,
                        double* theta, double* heads) {
  theta[0] = soil.theta_sat[1];
  const double reference = g + 1 <= n ? layerCentre(soil, z, g + 1) : z[n];
  for (int l = 1; l <= n; ++l) {
    theta[l] = l <= g ? soil.getThetaForSuction(l, layerCentre(soil, z, l) - reference)
                      : soil.theta_sat[static_cast<std::size_t>(l)];
  }
  heads[0] = z[0];
  for (int l = 1; l <= n; ++l) {
    heads[l] = (z[l - 1] + z[l]) / 2.0 - soil.getSuctionForTheta(l, theta[l]);
  }
}

GroundwaterStart scanGroundwater(const SoilTypeRecord& soil, const double* z,
                                 const double* theta, int n) {
  GroundwaterStart start;
  start.thetaAtLevel = theta[1];
  start.distance = z[n] - z[0];
  bool inside = false;
  for (int k = n - 1; k >= 1; --k) {
    const double saturated = soil.theta_sat[static_cast<std::size_t>(k)];
    if (layerSaturated(theta[k], saturated)) {
      start.level = k;
      start.thetaAtLevel = theta[k - 1];
      start.distance = z[k - 1] - z[0];
      inside = true;
    } else if (inside || saturated != theta[n]) {
      break;
    }
  }
  if (start.level == 0) {
    // No saturated layer above the deepest one: the table lies in that
    // layer, at its top when it is saturated, else at its bottom. A level
    // of 0 with the table at the column's bottom would make the first step
    // count the whole column above as the table's rise.
    start.level = n;
    const bool deepestSaturated =
        layerSaturated(theta[n], soil.theta_sat[static_cast<std::size_t>(n)]);
    start.thetaAtLevel = deepestSaturated ? theta[n - 1] : theta[n];
    start.distance = (deepestSaturated ? z[n - 1] : z[n]) - z[0];
  }
  return start;
}

double rootZoneMeanTheta(const SoilTypeRecord& soil, const double* theta, int n,
                         double rootDepth) {
  if (rootDepth <= 0.0) return theta[1];
  double bottom = -kDepthTolerance;  // [m] depth taken into account
  for (int l = 1; l <= n; ++l) bottom += soil.thickness[static_cast<std::size_t>(l)];
  if (rootDepth <= bottom && rootDepth != kWholeProfileRootDepth) bottom = rootDepth;
  if (bottom <= kDepthTolerance) return 1.0 / rootDepth;
  double sum = 0.0;    // [m] water of the whole layers above `bottom`
  double depth = 0.0;  // [m] their depth
  int l = 1;
  for (; l <= n && depth + soil.thickness[static_cast<std::size_t>(l)] <= bottom; ++l) {
    sum += soil.thickness[static_cast<std::size_t>(l)] * theta[l];
    depth += soil.thickness[static_cast<std::size_t>(l)];
  }
  if (l <= n && bottom - depth > kDepthTolerance) sum += (bottom - depth) * theta[l];
  return sum / rootDepth;
}

}  // namespace soil_start
