// Tracer transport of one water sub-step through the soil column: the
// mixing fraction of each layer, the transport terms of the two kinds of
// tracer, the mixing of the groundwater zone and the decay.

#include "soil/column_tracers.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/physical_constants.h"

namespace {

// A layer holding less water than this share [m3/m3] passes on no water of its own.
constexpr double kDryLayer = 0.001;
// Mixing fractions above this value count as 1 (all outflow is the layer's own water).
constexpr double kWholeOutflow = 0.99999;

// Deepest layer the transport computes: the layer below the table, extended
// over layers that are filled from the groundwater and then over layers that
// exchange water with a river.
int deepestTransportLayer(const SoilColumn& c, const LayerValues& fill, int L, int nsoil) {
  int n = L < nsoil ? L + 1 : nsoil;
  while (n < nsoil && fill[n + 1] > 0.0) ++n;
  while (n < nsoil && (c.riverInfiltration[n + 1] > 0.0 || c.riverExfiltration[n + 1] > 0.0)) {
    ++n;
  }
  return n;
}

void computeMixingFractions(const SoilColumn& c, const LayerValues& drain, double dt, int n,
                            ColumnTracers& t) {
  for (int k = 1; k <= n; ++k) {
    double stored = 0.0;  // [m/s]
    double phi = 1.0;
    if (c.thetaStart[k] > 0.0) {
      stored = c.thetaStart[k] * c.thickness[k] / dt;
      const double out = c.lateralFlux[k] + drain[k] - c.flux[k] + c.riverExfiltration[k];
      if (out > stored && stored > 0.0) phi = stored / out;
    }
    t.storedRate[k] = stored;
    t.mixingFraction[k] = phi;
    t.scaledLateral[k] = phi * c.lateralFlux[k];
    t.scaledDrain[k] = phi * drain[k];
    t.scaledExfiltration[k] = phi * c.riverExfiltration[k];
    t.scaledFlux[k] = phi * c.flux[k];
  }
}

// What leaves layer k sideways (interflow Q, groundwater drain G, river
// exfiltration X), each by `outflow`(flux, scaled flux); with the groundwater
// model coupled, G less the tracer the fill flux brings up.
struct LayerOutflows {
  double Q = 0.0, G = 0.0, X = 0.0;
};
template <class Outflow>
LayerOutflows layerOutflows(const SoilColumn& c, const TracerWaterStep& w, const ColumnTracers& t,
                            int k, int j, Outflow outflow) {
  LayerOutflows o;
  o.Q = outflow(c.lateralFlux[k], t.scaledLateral[k]);
  o.G = outflow((*w.drain)[k], t.scaledDrain[k]);
  o.X = outflow(c.riverExfiltration[k], t.scaledExfiltration[k]);
  if (t.coupled) {
    o.G -= t.groundwater[static_cast<std::size_t>(j)] * (*w.fill)[k] * w.mmPerSubstep;
  }
  return o;
}

// Tracer entering layer k with river water.
double riverSource(const SoilColumn& c, const TracerWaterStep& w, const ColumnTracers& t, int k,
                   int j) {
  return c.riverInfiltration[k] > 0.0
             ? c.riverInfiltration[k] * t.river[static_cast<std::size_t>(j)] * w.mmPerSubstep
             : 0.0;
}

// Transport of a non-evaporating tracer (masses) through layers 1..n;
// returns the term leaving layer n through its bottom.
double moveMasses(const SoilColumn& c, const TracerWaterStep& w, int n, int nsoil, int j,
                  ColumnTracers& t) {
  LayerValues& C = t.C[static_cast<std::size_t>(j)];
  const LayerValues& before = t.before[static_cast<std::size_t>(j)];
  const ColumnTracerKind& kind = t.kinds[static_cast<std::size_t>(j)];
  const double cmax = kind.maxConc;
  const double dt = w.dt;
  const double F = w.mmPerSubstep;
  const double surfaceWater = w.surfaceRate - c.flux[0];  // [m/s]
  double D = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double dz = c.thickness[k];
    const double phi = t.mixingFraction[k];
    // The part of an outflow leaving with the layer's own water.
    auto own = [&](double xs) {
      return c.thetaStart[k] > kDryLayer ? C[k] * xs * dt / (dz * c.thetaStart[k]) : 0.0;
    };
    // The rest leaves with the water that entered from above (surface water
    // for the first layer), at that water's concentration.
    auto inflow = [&](double x, double xs, bool needsWetAbove) {
      if (phi > kWholeOutflow) return 0.0;
      const double rest = x - xs;  // [m/s]
      if (k == 1) return surfaceWater > 0.0 ? rest * dt * C[0] / (surfaceWater * dt) : 0.0;
      if (needsWetAbove && c.thetaStart[k - 1] <= kDryLayer) return 0.0;
      return c.theta[k - 1] > 0.0 ? rest * dt * C[k - 1] / (c.theta[k - 1] * c.thickness[k - 1])
                                  : 0.0;
    };
    auto outflow = [&](double x, double xs) {
      return std::min(cmax * x * F, own(xs) + inflow(x, xs, true));
    };
    const auto [Q, G, X] = layerOutflows(c, w, t, k, j, outflow);

    double I = D;
    if (k == 1) {
      const double q0 = c.flux[0];
      if (q0 < 0.0) {
        I = std::min(-q0 * cmax * F, surfaceWater > 0.0 ? (-q0 / surfaceWater) * before[0] : 0.0);
      } else {
        I = -std::min(q0 * cmax * F, c.thetaStart[1] > kDryLayer
                                         ? q0 * dt / dz * before[1] / c.thetaStart[1]
                                         : 0.0);
      }
    }
    const double B = c.flux[k];  // [m/s] through the layer's bottom, positive upward
    if (B <= 0.0) {
      D = std::min(-B * cmax * F, own(-t.scaledFlux[k]) + inflow(-B, -t.scaledFlux[k], false));
    } else if (k < nsoil) {
      const double below =
          c.thetaStart[k + 1] > kDryLayer
              ? -before[k + 1] * B * dt / (c.thickness[k + 1] * c.thetaStart[k + 1])
              : 0.0;
      D = std::max(-B * cmax * F, below);
    } else {
      D = 0.0;  // water rising through the column bottom carries no tracer
    }
    const double R = riverSource(c, w, t, k, j);
    C[k] = before[k] + I - D - Q - G - X + R;
    if (k == 1) C[0] -= I;
    t.interflow[static_cast<std::size_t>(j)] += Q;
    t.baseflow[static_cast<std::size_t>(j)] += G;
    t.exfiltration[static_cast<std::size_t>(j)] += X;
    t.noteTerms(k, j, I, D, Q, G, X);
  }
  return D;
}

// Transport of an evaporating tracer (concentrations) through layers 1..n;
// returns the term leaving layer n through its bottom.
double moveConcentrations(const SoilColumn& c, const TracerWaterStep& w, int n, int nsoil,
                          int j, ColumnTracers& t) {
  LayerValues& C = t.C[static_cast<std::size_t>(j)];
  const LayerValues& before = t.before[static_cast<std::size_t>(j)];
  const double F = w.mmPerSubstep;
  double D = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double phi = t.mixingFraction[k];
    const bool mixed = phi <= kWholeOutflow;
    auto outflow = [&](double x, double xs) {
      return mixed ? (x - xs) * C[k - 1] * F + xs * C[k] * F : x * C[k] * F;
    };
    const auto [Q, G, X] = layerOutflows(c, w, t, k, j, outflow);

    double I = D;
    if (k == 1) {
      const double q0 = c.flux[0];
      I = q0 < 0.0 ? -q0 * before[0] * F : -q0 * before[1] * F;
    }
    const double B = c.flux[k];
    if (B <= 0.0) {
      const double Bs = t.scaledFlux[k];
      D = mixed ? -C[k - 1] * (B - Bs) * F - before[k] * Bs * F : -B * before[k] * F;
    } else {
      D = k < nsoil ? -B * before[k + 1] * F : 0.0;
    }
    const double R = riverSource(c, w, t, k, j);
    const double water = c.theta[k] * c.thickness[k] * kMmPerM;  // [mm]
    const double held = before[k] * c.thetaStart[k] * kMmPerM * c.thickness[k];
    C[k] = c.theta[k] > 0.0 ? (held + I - D - Q - G - X + R) / water : 0.0;
    t.interflow[static_cast<std::size_t>(j)] += Q / F;
    t.baseflow[static_cast<std::size_t>(j)] += G / F;
    t.exfiltration[static_cast<std::size_t>(j)] += X / F;
    t.noteTerms(k, j, I, D, Q, G, X);
  }
  return D;
}

// What leaves the deepest computed layer through its bottom enters the
// layer below it (which the groundwater zone then mixes), so no tracer is
// lost between the two.
void passBelowDeepestLayer(const SoilColumn& c, const ColumnTracerKind& kind, int n, double D,
                           const LayerValues& before, LayerValues& C) {
  const int k = n + 1;
  if (!kind.evaporating) {
    C[k] = before[k] + D;
    return;
  }
  const double water = c.theta[k] * c.thickness[k] * kMmPerM;  // [mm]
  const double held = before[k] * c.thetaStart[k] * kMmPerM * c.thickness[k];
  C[k] = c.theta[k] > 0.0 ? (held + D) / water : 0.0;
}

// The groundwater zone L..nsoil takes one concentration (with the aquifer
// below the column when the groundwater flow model is coupled).
void mixGroundwaterZone(const SoilColumn& c, const TracerWaterStep& w, int L, int nsoil, int j,
                        ColumnTracers& t) {
  LayerValues& C = t.C[static_cast<std::size_t>(j)];
  const auto at = static_cast<std::size_t>(j);
  double& cgw = t.groundwater[at];
  const double d = t.aquiferBelow;  // [m]
  double M = 0.0;
  double W = 0.0;  // [m]
  if (!t.kinds[at].evaporating) {
    for (int k = L; k <= nsoil; ++k) {
      M += C[k];
      W += c.theta[k] * c.thickness[k];
    }
    if (t.coupled) {
      M += c.thetaSat[L] * cgw * kMmPerM * d;
      W += c.thetaSat[L] * d;
    }
    for (int k = L; k <= nsoil; ++k) C[k] = W > 0.0 ? c.thickness[k] * c.theta[k] * M / W : 0.0;
    if (t.coupled) cgw = W > 0.0 ? M / W / kMmPerM : 0.0;
    return;
  }
  auto share = [](double value, double total) { return total > 0.0 ? value / total : 0.0; };
  t.interflow[at] = share(t.interflow[at], w.interflowTotal);
  t.baseflow[at] = share(t.baseflow[at], w.baseflowRate);
  t.exfiltration[at] = share(t.exfiltration[at], c.riverExfiltrationTotal);
  for (int k = L; k <= nsoil; ++k) {
    M += c.theta[k] * C[k] * c.thickness[k];
    W += c.theta[k] * c.thickness[k];
  }
  if (t.coupled) {
    M += c.thetaSat[nsoil] * cgw * d;
    W += c.thetaSat[nsoil] * d;
  }
  const double mixed = W > 0.0 ? M / W : 0.0;
  for (int k = L; k <= nsoil; ++k) C[k] = mixed;
  if (t.coupled) cgw = C[nsoil];
}

}  // namespace

ColumnTracers::ColumnTracers(int nsoil, std::vector<ColumnTracerKind> tracerKinds)
    : kinds(std::move(tracerKinds)),
      storedRate(0, nsoil + 1),
      mixingFraction(0, nsoil + 1),
      scaledLateral(0, nsoil + 1),
      scaledDrain(0, nsoil + 1),
      scaledExfiltration(0, nsoil + 1),
      scaledFlux(0, nsoil + 1) {
  const std::size_t n = kinds.size();
  C.assign(n, LayerValues(0, nsoil + 1));
  before.assign(n, LayerValues(0, nsoil + 1));
  interflow.assign(n, 0.0);
  baseflow.assign(n, 0.0);
  exfiltration.assign(n, 0.0);
  river.assign(n, 0.0);
  groundwater.assign(n, 0.0);
  interflowLoad.assign(n, 0.0);
  baseflowLoad.assign(n, 0.0);
  input.assign(n, 0.0);
  siltingUp.assign(n, 0.0);
  directFlow.assign(n, 0.0);
  decayed.assign(n, 0.0);
}

void ColumnTracers::startCell() {
  std::fill(interflowLoad.begin(), interflowLoad.end(), 0.0);
  std::fill(baseflowLoad.begin(), baseflowLoad.end(), 0.0);
  interflowWater = 0.0;
  floatingPoint = FloatingPointNote{};
}

void addSurfaceTracers(ColumnTracers& t, double arriving, double silting, double pond) {
  const double water = arriving + silting;  // [mm]
  if (water <= 0.0) return;
  for (int j = 1; j <= t.count(); ++j) {
    const auto at = static_cast<std::size_t>(j);
    const double mass = arriving * t.input[at] + silting * t.siltingUp[at];  // [conc x mm]
    double& surface = t.C[at][0];
    if (!t.kinds[at].evaporating) {
      surface += mass;
    } else {
      const double before = std::max(pond, 0.0);
      surface = (surface * before + mass) / (before + water);
    }
  }
}

void releaseSurfaceTracers(ColumnTracers& t, double leaving, double onSurface, double passing) {
  for (int j = 1; j <= t.count(); ++j) {
    const auto at = static_cast<std::size_t>(j);
    const ColumnTracerKind& kind = t.kinds[at];
    double& surface = t.C[at][0];
    double out = 0.0;  // [conc x mm]
    if (leaving > 0.0 && onSurface > 0.0) {
      if (kind.evaporating) {
        out = leaving * surface;
      } else {
        out = std::min(leaving * kind.maxConc, surface * std::min(leaving / onSurface, 1.0));
        surface -= out;
      }
    }
    t.directFlow[at] += out + std::max(passing, 0.0) * t.siltingUp[at];
  }
}

double decayFactor(double halfLifeDays, double seconds) {
  return std::exp(-(seconds / kSecondsPerDay) / (kMeanLifePerHalfLife * halfLifeDays));
}

void transportTracers(const ColumnParameters& p, const SoilColumn& c, const TracerWaterStep& w,
                      ColumnTracers& t) {
  const int nsoil = p.nsoil;
  const int L = std::clamp(w.groundwaterLayer, 1, nsoil);
  for (int j = 1; j <= t.count(); ++j) {
    const auto at = static_cast<std::size_t>(j);
    for (int k = 0; k <= nsoil; ++k) t.before[at][k] = t.C[at][k];
  }
  const int n = deepestTransportLayer(c, *w.fill, L, nsoil);
  computeMixingFractions(c, *w.drain, w.dt, n, t);
  for (int j = 1; j <= t.count(); ++j) {
    const auto at = static_cast<std::size_t>(j);
    t.interflow[at] = t.baseflow[at] = t.exfiltration[at] = 0.0;
    const ColumnTracerKind& kind = t.kinds[at];
    const double bottom = kind.evaporating ? moveConcentrations(c, w, n, nsoil, j, t)
                                           : moveMasses(c, w, n, nsoil, j, t);
    if (n < nsoil) passBelowDeepestLayer(c, kind, n, bottom, t.before[at], t.C[at]);
    mixGroundwaterZone(c, w, L, nsoil, j, t);
    t.noteTerms(L, j, t.C[at][L], t.coupled ? t.groundwater[at] : 0.0, 0.0, 0.0, 0.0);
  }
  // The interflow's tracer of the sub-step joins the cell's load: a mass
  // already, or a concentration of the sub-step's interflow water.
  // So does the baseflow's.
  const double interflowWater = w.interflowTotal * w.mmPerSubstep;  // [mm]
  const double baseflowWater = w.baseflowRate * w.mmPerSubstep;     // [mm]
  t.interflowWater += interflowWater;
  for (int j = 1; j <= t.count(); ++j) {
    const auto at = static_cast<std::size_t>(j);
    const bool evaporating = t.kinds[at].evaporating;
    t.interflowLoad[at] += evaporating ? t.interflow[at] * interflowWater : t.interflow[at];
    t.baseflowLoad[at] += evaporating ? t.baseflow[at] * baseflowWater : t.baseflow[at];
  }
  for (int j = 1; j <= t.count(); ++j) {
    const ColumnTracerKind& kind = t.kinds[static_cast<std::size_t>(j)];
    if (!kind.radioactive) continue;
    const double factor = decayFactor(kind.halfLife, w.dt);
    LayerValues& C = t.C[static_cast<std::size_t>(j)];
    for (int k = 0; k <= nsoil; ++k) {
      if (!kind.evaporating) t.decayed[static_cast<std::size_t>(j)] += C[k] * (1.0 - factor);
      C[k] *= factor;
    }
  }
}
