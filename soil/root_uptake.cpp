// Transpiration over the root zone, soil evaporation from the top layers and
// infiltration through macropores.

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"
#include "soil/column_exchange.h"

namespace {

// Roots end this far below the root depth, and a layer that holds the tip
// counts this much less [m] (keeps a tip exactly on a boundary in the upper layer).
constexpr double kRootTipOffset = 0.00001;

// Straight line through (x1, y1) and (x2, y2) at x; y1 when x1 = x2.
double lineThrough(double x1, double y1, double x2, double y2, double x) {
  const double dx = x2 - x1;
  if (dx == 0.0) return y1;
  return y1 * (x2 - x) / dx + y2 * (x - x1) / dx;
}

}  // namespace

// Returns n, the deepest layer the roots reach. Weights are written only for layers 1 to n, then
// scaled to sum to 1. rootDepth is an in-out value: a depth less than the first layer's thickness
// is raised to it for the caller too.
int rootWeights(const SoilColumn& c, int nsoil, double rootDist, double& rootDepth,
                RootUptake& out) {
  const LayerValues& z = c.geodeticHead;
  rootDepth = std::max(rootDepth, c.thickness[1]);
  const double r = rootDepth;  // [m]
  const double tip = z[0] - r - kRootTipOffset;
  int n = 0;
  double sum = 0.0;
  for (int k = 1; k <= nsoil && z[k - 1] > tip; ++k) {
    // In the layer holding the tip only the stretch above the root depth counts. With roots 0.3 m
    // deep, layers of 0.2 m and rootDist 0, the parts are 0.2 and 0.1, the middles 0.1 and 0.25,
    // the raw weights 4/9 and 1/18, and the scaled ones 8/9 and 1/9.
    const bool holdsTip = z[k] <= tip;
    const double part = holdsTip ? z[k - 1] - tip - kRootTipOffset : c.thickness[k];  // [m]
    const double middle = holdsTip ? r - part / 2.0 : (z[0] - z[k]) - part / 2.0;      // [m]
    out.rootFraction[k] = part / r;
    out.weight[k] = (part / r) * (1.0 - middle / r) * (1.0 + rootDist * middle / r);
    sum += out.weight[k];
    n = k;
  }
  if (sum != 0.0) {
    for (int k = 1; k <= n; ++k) out.weight[k] /= sum;
  }
  return n;
}

// Returns the share of a layer's uptake that is lost: 0 for none, 1 for all. With thetaSat 0.4,
// tReduWet 0.95 and limitReduWet 0.5 the wet branch starts at 0.38, and theta 0.39 gives r = 0.75,
// a loss of 0.25.
double waterStress(double theta, double thetaSat, double thetaRes, double thetaDry,
                   double tReduWet, double limitReduWet) {
  const double wetStart = thetaSat * tReduWet;
  if (theta > wetStart) {
    const double r = lineThrough(wetStart, 1.0, thetaSat, limitReduWet, std::min(thetaSat, theta));
    return r < 1.0 ? 1.0 - r : 0.0;
  }
  if (theta < thetaDry) {
    if (theta <= thetaRes) return 1.0;
    const double r = (theta - thetaRes) / (thetaDry - thetaRes);
    return r < 1.0 ? 1.0 - r : 0.0;
  }
  return 0.0;
}

int distributeEvapotranspiration(const ColumnParameters& p, const ColumnCell& cell,
                                 const SoilColumn& c, Vegetation& vegetation,
                                 double soilEvaporationDemand, double dt, RootUptake& out) {
  const SoilTypeRecord& soil = *p.soil;
  const int n = rootWeights(c, p.nsoil, vegetation.rootDist, vegetation.rootDepth, out);
  LayerValues& w = out.weight;
  double unmet = 0.0;  // [-] weight no layer could take
  // Top-down order matters: a layer's stress also applies to the weight passed on from above.
  for (int k = 1; k <= n; ++k) {
    double thetaDry = soil.getThetaForSuction(k, vegetation.hReduDry);
    // Keeps a dry range above the residual content, a third of the way to saturation: 0.06 and
    // 0.42 give 0.18.
    if (thetaDry <= soil.theta_res[k]) thetaDry = (2.0 * soil.theta_res[k] + soil.theta_sat[k]) / 3.0;
    const double stress = waterStress(c.theta[k], c.thetaSat[k], c.thetaRes[k], thetaDry,
                                      vegetation.tReduWet, vegetation.limitReduWet);
    if (stress <= 0.0) continue;
    const double lost = w[k] * stress;
    if (k < cell.gwLayer && k < n) {
      // A layer takes over at most twice its own weight. With weights 0.5 and 0.1 and stress 0.6,
      // 0.3 is lost: 0.2 moves down and 0.1 becomes unmet.
      if (lost <= 2.0 * w[k + 1]) {
        w[k + 1] += lost;
      } else {
        unmet += lost - 2.0 * w[k + 1];
        w[k + 1] *= 3.0;
      }
    } else {
      unmet += lost;
    }
    w[k] -= lost;
  }
  const double transpiration = vegetation.cover * vegetation.potentialTranspiration;  // [m/s]
  // Cleared down to nsoil because the evaporation loop also reads uptake below the roots.
  for (int k = 1; k <= p.nsoil; ++k) out.uptake[k] = 0.0;
  for (int k = 1; k <= n; ++k) out.uptake[k] = transpiration * w[k];
  // Soil evaporation: the demand plus the transpiration the roots could not take.
  double demand = soilEvaporationDemand + unmet * transpiration;  // [m/s]
  double upper = 0.0;  // [m] depth of the upper boundary of layer k
  for (int k = 1; k <= p.nsoil && (k == 1 || upper < soil.EvapMaxDepth); ++k) {
    const double theta = c.theta[k];
    const double thetaSat = c.thetaSat[k];
    const double dryness = (thetaSat - theta) / thetaSat;
    double e = demand * (1.0 - dryness * dryness);
    if (theta <= (vegetation.cover * out.uptake[k] + e) * dt / c.thickness[k]) {
      e = c.thickness[k] * theta * (1.0 - vegetation.cover) / dt;
    }
    // The cap keeps the demand left for the next layer from turning negative.
    e = std::min(demand, e);
    out.soilEvaporation[k] = e;
    demand -= e;
    upper += c.thickness[k];
  }
  return n;
}

double macroporeInfiltration(const ColumnParameters& p, SoilColumn& c, double& waterInput,
                             double mmFactor, LayerValues& capacity, LayerValues& inflow) {
  const SoilTypeRecord& soil = *p.soil;
  for (int k = 1; k <= p.nsoil; ++k) {
    capacity[k] = 0.0;
    inflow[k] = 0.0;
  }
  // Tested after the clearing loop, so an early return leaves zeros in both arrays.
  if (waterInput <= soil.PMacroThresh) return 0.0;
  int m = 0;  // layers reached by macropores
  double upper = 0.0;  // [m]
  for (int k = 1; k <= p.nsoil; ++k) {
    const double centre = upper + c.thickness[k] / 2.0;  // [m]
    if (centre >= soil.MacroDepth) break;
    capacity[k] = soil.MacroCapacity * std::pow(soil.CapacityRedu, centre);
    m = k;
    upper += c.thickness[k];
  }
  double a = std::min(soil.MacroCapacity, waterInput - soil.PMacroThresh);  // [m/s]
  double used = 0.0;                                                        // [mm]
  // Fills from the deepest reached layer upwards; what a layer cannot take stays in a for the one
  // above.
  for (int k = m; k >= 1 && a > 0.0; --k) {
    const double room = (c.thetaSat[k] - c.theta[k]) * c.thickness[k] * kMmPerM;  // [mm]
    if (room <= 0.0) continue;
    // The smallest of room, a and capacity decides, so theta never passes saturation here. With 4
    // mm of room, 10 mm on offer and a capacity of 6 mm, the layer saturates and 6 mm remain.
    if (room < a * mmFactor && room < capacity[k] * mmFactor) {
      c.theta[k] = c.thetaSat[k];
      inflow[k] = room / mmFactor;
      a -= room / mmFactor;
      used += room;
    } else if (a <= capacity[k]) {
      c.theta[k] += a * mmFactor / (c.thickness[k] * kMmPerM);
      inflow[k] = a;
      used += a * mmFactor;
      break;
    } else {
      c.theta[k] += capacity[k] * mmFactor / (c.thickness[k] * kMmPerM);
      inflow[k] = capacity[k];
      a -= capacity[k];
      used += capacity[k] * mmFactor;
    }
  }
  waterInput -= used / mmFactor;
  return used;
}
