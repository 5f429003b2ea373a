// New water contents of an iteration and the corrections that keep every
// layer of the soil column between its residual and saturated water content.

#include <algorithm>
#include <cmath>

#include "soil/layer_fluxes.h"

namespace {

// Per-layer values k = first.. through a plain pointer; either the column's
// own arrays or local copies of them.
struct LayerSpan {
  double* base;
  int first;
  double& operator[](int k) const { return base[k - first]; }
};
struct ConstLayerSpan {
  const double* base;
  int first;
  double operator[](int k) const { return base[k - first]; }
};

// The arrays and totals one sweep of the storage limits works on.
struct LimitArrays {
  LayerSpan thetaStart, balance, thetaSat, thetaRes, flux, lateral, infiltration,
      exfiltration;
  const ConstLayerSpan* unfrozen;  // null without heat transfer
  double* infiltrationTotal;
  double* exfiltrationTotal;
};

struct LimitRules {
  bool riverInAllowed;   // coupling on and surfaceWaterInteraction > 1
  bool riverOutAllowed;  // coupling on and surfaceWaterInteraction >= 1
  double snowIce;        // ice effectiveness of snow layers
  double soilIce;        // ice effectiveness of soil layers
};

// Lowers the river infiltration of layer k (and the cell total) by `amount`.
void reduceInfiltration(const LimitArrays& a, int k, double amount) {
  a.infiltration[k] -= amount;
  *a.infiltrationTotal -= amount;
}

// Takes up to `amount` from the lateral outflow of layer k, else (where
// allowed) from its river exfiltration; returns what could not be taken.
double takeFromOutflow(const LimitArrays& a, const LimitRules& rules, int k, double amount) {
  if (a.lateral[k] > 0.0) {
    const double taken = std::min(amount, a.lateral[k]);
    a.lateral[k] -= taken;
    return amount - taken;
  }
  if (rules.riverOutAllowed && a.exfiltration[k] > 0.0) {
    const double taken = std::min(amount, a.exfiltration[k]);
    a.exfiltration[k] -= taken;
    *a.exfiltrationTotal -= taken;
    return amount - taken;
  }
  return amount;
}

// Excess `e` [m/s] of an overfilled layer k moved onto its fluxes: less
// inflow from above, then from below, then from the river. The river
// infiltration is lowered at most to 0; the rest stays in the flux.
void removeExcess(const LimitArrays& a, const LimitRules& rules, int k, double e) {
  double t = a.flux[k - 1];
  double b = a.flux[k];
  const bool riverIn = rules.riverInAllowed && a.infiltration[k] > 0.0;
  auto cutInfiltrationBy = [&](double& q) {  // q < 0: outflow to give back from the river
    const double cut = std::min(a.infiltration[k], -q);
    reduceInfiltration(a, k, cut);
    q += cut;
  };
  if (t <= 0.0 && b > 0.0) {
    t += e;
    if (t > 0.0) {
      b -= t;
      t = 0.0;
    }
    if (b < 0.0 && riverIn) cutInfiltrationBy(b);
  } else if (t <= 0.0) {
    t += e;
    if (t > 0.0 && riverIn) {
      const double inf = a.infiltration[k];
      if (inf < t) {
        t -= inf;
        reduceInfiltration(a, k, inf);
      } else {
        reduceInfiltration(a, k, t);
        t = 0.0;
      }
    }
  } else if (b >= 0.0) {
    b -= e;
    if (b < 0.0 && riverIn) cutInfiltrationBy(b);
  } else if (riverIn) {
    reduceInfiltration(a, k, std::min(a.infiltration[k], e));
  }
  a.flux[k - 1] = t;
  a.flux[k] = b;
}

// Deficit `d` [m/s] of a layer k below its lower limit moved onto its
// fluxes: less outflow upward, downward, laterally or into the river.
void removeDeficit(const LimitArrays& a, const LimitRules& rules, int k, double d) {
  double t = a.flux[k - 1];
  double b = a.flux[k];
  const bool riverOut = rules.riverOutAllowed && a.exfiltration[k] > 0.0;
  if (t > 0.0 && b > 0.0) {
    t -= d;
    if (t < 0.0) {
      if (a.lateral[k] > 0.0) {
        t += a.lateral[k];
        a.lateral[k] = t >= 0.0 ? t : 0.0;
        if (t >= 0.0) t = 0.0;
      } else if (riverOut) {
        const double exf = a.exfiltration[k];
        t += exf;
        const double kept = t > 0.0 ? t : 0.0;
        *a.exfiltrationTotal -= exf - kept;
        a.exfiltration[k] = kept;
        if (t > 0.0) t = 0.0;
      }
    }
  } else if (t <= 0.0 && b > 0.0) {
    if (a.lateral[k] > 0.0) {
      a.lateral[k] = std::max(0.0, a.lateral[k] - d);
    } else if (riverOut) {
      const double taken = std::min(d, a.exfiltration[k]);
      a.exfiltration[k] -= taken;
      *a.exfiltrationTotal -= taken;
    }
  } else if (t > 0.0) {
    t -= d;
    if (t < 0.0) {
      b -= t;
      t = 0.0;
      if (b > 0.0) b = takeFromOutflow(a, rules, k, b);
    }
  } else {
    b += d;
    if (b > 0.0) {
      b = (a.lateral[k] > 0.0 || riverOut) ? takeFromOutflow(a, rules, k, b) : 0.0;
    }
  }
  a.flux[k - 1] = t;
  a.flux[k] = b;
}

// One sweep over layers n..top+1; true when some layer was out of its limits.
bool sweepStorageLimits(const LimitArrays& a, const LimitRules& rules, int top, int n,
                        const LayerValues& thickness, double dt) {
  bool changed = false;
  for (int k = n; k >= top + 1; --k) {
    const double dz = thickness[k];
    const double theta = a.thetaStart[k] + (a.flux[k] - a.flux[k - 1] - a.lateral[k] -
                                            a.exfiltration[k] + a.infiltration[k]) * dt / dz;
    a.balance[k] = theta;
    if (theta > a.thetaSat[k]) {
      changed = true;
      removeExcess(a, rules, k, (theta - a.thetaSat[k]) * dz / dt);
    } else if (theta < a.thetaRes[k]) {
      changed = true;
      const double res = a.thetaRes[k];
      const double start = a.thetaStart[k];
      const double ice = k < 1 ? rules.snowIce : rules.soilIce;
      const double lower =
          a.unfrozen != nullptr ? res + (start - res) * ice * (1.0 - (*a.unfrozen)[k]) : res;
      double deficit;  // [m/s]
      if (start > lower) {
        deficit = (lower - theta) * dz / dt;
      } else if ((start - theta) * dz / dt > 0.0) {
        deficit = (start - theta) * dz / dt;
      } else {
        deficit = -a.flux[k];
      }
      removeDeficit(a, rules, k, deficit);
    }
    if (a.lateral[k] < 0.0) a.lateral[k] = 0.0;
  }
  return changed;
}

LimitRules rulesOf(const ColumnParameters& p) {
  const bool coupled = p.groundwaterFlowCoupled;
  return {coupled && p.surfaceWaterInteraction > 1, coupled && p.surfaceWaterInteraction >= 1,
          p.dSEeffectiveness, p.dSEeffectivenessSoil};
}

LayerSpan spanOf(LayerValues& values) { return {values.data(), values.first()}; }

int runSweeps(const LimitArrays& a, const LimitRules& rules, int top, int n,
              const LayerValues& thickness, double dt, int sweeps) {
  int done = 0;
  while (done < sweeps) {
    ++done;
    if (!sweepStorageLimits(a, rules, top, n, thickness, dt)) break;
  }
  return done;
}

// The sweeps over layers n..top+1 of the column's own arrays.
int sweepColumn(SoilColumn& c, const LimitRules& rules, int n, int sweeps, double dt,
                LayerValues& balance) {
  ConstLayerSpan unfrozen{};
  if (c.SE != nullptr) unfrozen = {c.SE->data(), c.SE->first()};
  const LimitArrays a{spanOf(c.thetaStart),
                      spanOf(balance),
                      spanOf(c.thetaSat),
                      spanOf(c.thetaRes),
                      spanOf(c.flux),
                      spanOf(c.lateralFlux),
                      spanOf(c.riverInfiltration),
                      spanOf(c.riverExfiltration),
                      c.SE != nullptr ? &unfrozen : nullptr,
                      &c.riverInfiltrationTotal,
                      &c.riverExfiltrationTotal};
  return runSweeps(a, rules, c.top, n, c.thickness, dt, sweeps);
}

}  // namespace

double iterateWaterContents(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                            int iteration, double dt, int& averagingCount) {
  const int n = std::min(p.nsoil, lowestActiveLayer(p, cell, c, 0) + 2);
  double largestChange = 0.0;
  for (int k = c.top + 1; k <= n; ++k) {
    const double old = c.theta[k];
    const double inflow = c.flux[k] - c.flux[k - 1] - c.lateralFlux[k] -
                          c.riverExfiltration[k] + c.riverInfiltration[k];  // [m/s]
    const double fresh = std::clamp(c.thetaStart[k] + inflow * dt / c.thickness[k], 0.0, 1.0);
    c.theta[k] = fresh;
    if (iteration <= 3) {
      c.thetaIterate[k] = (old + fresh) / 2.0;
    } else {
      const int g = iteration - 3;
      averagingCount = g;
      c.thetaIterate[k] = (g * c.thetaIterate[k] + fresh) / (g + 1);
    }
    largestChange = std::max(largestChange, std::fabs(old - fresh));
  }
  return largestChange;
}

int enforceStorageLimits(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                         int sweeps, double dt, LayerValues& balance) {
  const int n = std::min(p.nsoil, lowestActiveLayer(p, cell, c, 3) + 2);
  return sweepColumn(c, rulesOf(p), n, sweeps, dt, balance);
}

int enforceStorageLimitsBuffered(const ColumnParameters& p, const ColumnCell& cell,
                                 SoilColumn& c, int sweeps, double dt, LayerValues& balance) {
  constexpr int kBufferLayers = 200;
  const int n = std::min(p.nsoil, lowestActiveLayer(p, cell, c, 3) + 2);
  if (n - c.top + 1 > kBufferLayers) return enforceStorageLimits(p, cell, c, sweeps, dt, balance);
  // Only the ice rule differs from the general form.
  LimitRules rules = rulesOf(p);
  rules.snowIce = p.dSEeffectivenessSoil;
  return sweepColumn(c, rules, n, sweeps, dt, balance);
}
