// The groundwater table of the soil column: recharge when it moves, the
// drainable water below it, a table delivered by an external groundwater
// model; and depth integrals of a layer quantity.

#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/physical_constants.h"
#include "soil/column_exchange.h"

namespace {

// Layer boundaries this close to a depth count as that depth [m].
constexpr double kDepthTolerance = 0.00000001;
// A lower depth meaning "the bottom of the column" [m].
constexpr double kColumnBottomDepth = 9999.0;
// A layer this close to saturation [m3/m3] holds the table at its top.
constexpr double kNearlySaturated = 0.0001;

double tableThickness(const SoilTypeRecord& soil, int k) {
  return soil.thickness[static_cast<std::size_t>(k)];
}

// Drainable water content of layer k: saturation minus field capacity [m3/m3].
double drainableContent(const SoilTypeRecord& soil, int k) {
  return soil.theta_sat[static_cast<std::size_t>(k)] - soil.getFieldCapacity(k);
}

}  // namespace

double tableElevationInLayer(int g, double theta, double thetaSat, double fieldCapacity,
                             double zUpper, double zLower, double dz) {
  double h;  // [m]
  if (thetaSat - theta > kNearlySaturated) {
    h = fieldCapacity < theta ? zLower + (theta - fieldCapacity) * dz / (thetaSat - fieldCapacity)
                              : zLower;
  } else {
    h = zUpper;
  }
  h = std::max(h, zLower);
  if (g >= 2) h = std::min(h, zUpper);
  return h;
}

double groundwaterTableRecharge(const ColumnParameters& p, const SoilColumn& c,
                                const TableMove& move, double dt, double mmFactor,
                                const LayerValues& fill, double baseflow,
                                bool externalGroundwaterCoupled) {
  const int l0 = move.oldLayer;
  const int l1 = move.newLayer;
  if (externalGroundwaterCoupled) return l1 < 2 ? -0.0 : -mmFactor * c.flux[l1 - 1];
  const SoilTypeRecord& soil = *p.soil;
  const LayerValues& z = c.geodeticHead;
  const double t0 = move.oldElevation;
  const double t1 = move.newElevation;
  double stored = 0.0;  // [m] water the table's move freed (positive) or bound
  if (l0 == l1) {
    const int l = l0;
    const double v = z[l - 1];
    const double sat = c.thetaSat[l];
    const double thk = tableThickness(soil, l);
    if (t1 <= t0 && v != t1) {
      stored = (t1 - t0) * (sat - (thk * c.theta[l] - (t1 - z[l]) * sat) / (v - t1));
    } else if (t1 > t0 && v != t0) {
      stored = (t1 - t0) * (sat - (thk * c.thetaStart[l] - (t0 - z[l]) * sat) / (v - t0));
    }
  } else if (l0 < l1) {
    stored = (z[l0] - t0) * (c.thetaSat[l0] - c.theta[l0]);
    for (int j = l0 + 1; j <= l1; ++j) {
      stored -= tableThickness(soil, j) * (c.thetaStart[j] - c.theta[j]);
    }
  } else {
    for (int j = l1 + 1; j <= l0; ++j) {
      stored += (c.theta[j] - c.thetaStart[j]) * tableThickness(soil, j);
    }
    stored += (t1 - z[l1]) * (c.thetaSat[l1] - (c.theta[l1] - dt * fill[l1] / c.thickness[l1]));
  }
  const double b = baseflow + fill[0];  // [m/s]
  if (p.groundwaterFlowCoupled) {
    return mmFactor * (b + c.riverExfiltrationTotal - c.riverInfiltrationTotal) +
           kMmPerM * stored;
  }
  return kMmPerM * stored + mmFactor * b;
}

double layerMeanBetweenDepths(const SoilTypeRecord& soil, const LayerValues& values, int mode,
                              double upper, double lower) {
  if (lower <= 0.0 || upper < -0.0001) return kColumnNodata;
  double columnDepth = -kDepthTolerance;  // [m]
  for (int k = 1; k <= soil.layerCount; ++k) columnDepth += tableThickness(soil, k);
  if (lower == kColumnBottomDepth || lower > columnDepth) lower = columnDepth;
  if (lower - upper <= kDepthTolerance) return 1.0;
  double sum = 0.0;
  double top = 0.0;  // [m] upper boundary of layer k
  for (int k = 1; k <= soil.layerCount; ++k) {
    const double bottom = top + tableThickness(soil, k);
    double from = std::max(top, upper);
    double to = std::min(bottom, lower);
    if (std::abs(from - upper) <= kDepthTolerance) from = upper;
    if (std::abs(to - lower) <= kDepthTolerance) to = lower;
    if (to - from > kDepthTolerance) {
      const double value =
          mode == 1 ? values[k] : values[k] / soil.theta_sat[static_cast<std::size_t>(k)];
      sum += value * (to - from);
    }
    top = bottom;
  }
  return mode == 1 ? sum : sum / (lower - upper);
}

double pumpFromColumn(const SoilTypeRecord& soil, const double* theta, int groundwaterLevel,
                      double amount, double* taken) {
  double pumped = 0.0;  // [mm]
  for (int k = std::max(1, groundwaterLevel); k < soil.layerCount; ++k) {
    const double fieldCapacity = soil.getFieldCapacity(k);
    const double drainable =
        kMmPerM * tableThickness(soil, k) * std::max(0.0, theta[k] - fieldCapacity);  // [mm]
    const double part = std::min(drainable, amount - pumped);
    if (taken != nullptr) taken[k] = part;
    pumped += part;
  }
  return pumped;
}

double maxPumpingOfColumn(const SoilTypeRecord& soil, const double* theta,
                          int groundwaterLevel) {
  return pumpFromColumn(soil, theta, groundwaterLevel,
                        std::numeric_limits<double>::infinity(), nullptr);
}

TableMove tableAfterPumping(const SoilTypeRecord& soil, const double* theta, const double* z,
                            int drawnLayer, int oldLayer, double oldElevation) {
  const int g = drawnLayer;
  const double h =
      tableElevationInLayer(g, theta[g], soil.theta_sat[static_cast<std::size_t>(g)],
                            soil.getFieldCapacity(g), z[g - 1], z[g], tableThickness(soil, g));
  TableMove move{oldLayer, oldLayer, oldElevation, oldElevation};
  if (h < oldElevation) {
    move.newLayer = g;
    move.newElevation = h;
  }
  return move;
}

namespace {

// A table rising from zt to c [m]; returns the water added [m] and the new layer.
double raiseTable(const SoilTypeRecord& soil, LayerValues& theta, const LayerValues& z, int l,
                  double zt, double c, int& newLayer) {
  const auto sat = [&](int k) { return soil.theta_sat[static_cast<std::size_t>(k)]; };
  const double oldL = theta[l];
  newLayer = l;
  if (l < 2 || c <= z[l - 1]) {
    // A table above the ground fills the top layer to saturation and no
    // further: the balance is the water the layer took.
    const double thk = tableThickness(soil, l);
    theta[l] = std::min(sat(l), theta[l] + (sat(l) - theta[l]) * (c - zt) / thk);
    return (theta[l] - oldL) * thk;
  }
  int m = 1;
  for (int j = l - 1; j >= 1; --j) {
    if (z[j - 1] >= c) {
      m = j;
      break;
    }
  }
  newLayer = m;
  // Layer L fills to saturation; the balance counts the water that takes, so
  // that it equals what the column gained.
  theta[l] = sat(l);
  double added = (sat(l) - oldL) * tableThickness(soil, l);
  for (int j = l - 1; j > m; --j) {
    added += (sat(j) - theta[j]) * tableThickness(soil, j);
    theta[j] = sat(j);
  }
  const double oldM = theta[m];
  double a = (sat(m) - theta[m]) * (c - z[m]);
  theta[m] += a / tableThickness(soil, m);
  if (theta[m] > sat(m)) {
    theta[m] = sat(m);
    a = (sat(m) - oldM) * tableThickness(soil, m);
  }
  return added + a;
}

// A table falling from zt to c [m]; returns the water released [m].
double lowerTable(const SoilTypeRecord& soil, LayerValues& theta, const LayerValues& z, int l,
                  double zt, double& c, int& newLayer) {
  int m = -1;
  for (int j = l; j <= soil.layerCount; ++j) {
    if (z[j] <= c) {
      m = j;
      break;
    }
  }
  if (m < 0) {
    m = soil.layerCount;
    c = z[m];
  }
  newLayer = m;
  const auto release = [&](int k, double height) {
    const double part = drainableContent(soil, k) * height;  // [m]
    theta[k] -= part / tableThickness(soil, k);
    return part;
  };
  if (m == l) return release(l, zt - c);
  double released = release(l, zt - z[l]);
  for (int j = l + 1; j < m; ++j) released += release(j, tableThickness(soil, j));
  return released + release(m, z[m - 1] - c);
}

}  // namespace

ExternalTableResult applyExternalTableToColumn(const SoilTypeRecord& soil, LayerValues& theta,
                                               const LayerValues& z, int groundwaterLevel,
                                               double groundwaterDistance,
                                               double& externalTable) {
  ExternalTableResult result;
  const int l = std::clamp(groundwaterLevel, 1, soil.layerCount);
  const double zt = z[0] + groundwaterDistance;  // [m]
  if (zt <= externalTable) {
    result.balance = kMmPerM * raiseTable(soil, theta, z, l, zt, externalTable,
                                          result.groundwaterLevel);
  } else {
    result.balance = -kMmPerM * lowerTable(soil, theta, z, l, zt, externalTable,
                                           result.groundwaterLevel);
  }
  result.groundwaterDistance = externalTable - z[0];
  return result;
}
