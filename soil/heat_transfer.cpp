// Heat conduction in the soil column: conductivity, latent heat, the
// explicit and the implicit scheme.

#include "soil/heat_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/physical_constants.h"

namespace {

// Below this share of solids plus water a layer conducts like its solids.
constexpr double kSmallestSolidAndWater = 0.00001;  // [-]
// Within this much of saturation a layer takes the saturated form.
constexpr double kNearlySaturated = 0.01;  // [m3/m3]
// From this unfrozen share on the layer counts as free of ice.
constexpr double kUnfrozen = 0.99;  // [-]
// Volumetric heat capacity of liquid water [J/(m3 K)].
constexpr double kWaterVolumetricHeat = kWaterDensity * kWaterHeatCapacity;
// Share of the air-to-surface temperature difference a heat sub-step may
// move the top layer.
constexpr double kTopChangeShare = 0.25;  // [-]

}  // namespace

HeatColumn::HeatColumn(int nsoil, int nsnow)
    : temperature(-nsnow, nsoil + 1),
      temperatureStart(-nsnow, nsoil + 1),
      SE(-nsnow, nsoil + 1),
      dEOverdT(-nsnow, nsoil + 1),
      heatCapacity(-nsnow, nsoil + 1),
      thermalConductivity(-nsnow, nsoil + 1),
      heatFlux(-nsnow, nsoil + 1),
      temperatureChange(-nsnow, nsoil + 1),
      a(-nsnow, nsoil + 1),
      b(-nsnow, nsoil + 1),
      c(-nsnow, nsoil + 1),
      d(-nsnow, nsoil + 1),
      x(-nsnow, nsoil + 1),
      conductivityInputs(-nsnow, nsoil + 1) {
  SE.fill(1.0);
}

ConductivityInputs::ConductivityInputs(int first, int last) : theta(first, last), SE(first, last) {
  theta.fill(std::numeric_limits<double>::quiet_NaN());
}

namespace {

// Conductivity of a layer of porosity n saturated with unfrozen water.
double saturatedConductivity(double n, double lnSolids, double lnWater) {
  return std::exp((1.0 - n) * lnSolids + n * lnWater);
}

// The conductivity from the logarithms of the three conductivities: the
// geometric mean as one exponential of the weighted logarithms.
// `saturated` is saturatedConductivity of the layer when known, else
// negative.
double conductivityFromLogs(double porosity, double lamSolids, double lnSolids, double theta,
                            double SE, double lnWater, double lnIce, double saturated) {
  const double n = porosity;
  const double h = std::min(1.0, (1.0 - n) + theta);  // [-] solids and water
  if (h < kSmallestSolidAndWater) return lamSolids;
  const bool iceFree = SE >= kUnfrozen;
  if (n - theta < kNearlySaturated) {
    if (iceFree) return saturated >= 0.0 ? saturated : saturatedConductivity(n, lnSolids, lnWater);
    return std::exp((1.0 - n) * lnSolids + theta * SE * lnWater + (1.0 - SE) * theta * lnIce);
  }
  double weighted = (1.0 - n) * lnSolids + theta * SE * lnWater;
  if (!iceFree) weighted += (1.0 - SE) * theta * lnIce;
  return (n - theta) * kAirThermalConductivity + h * std::exp(weighted / h);
}

}  // namespace

void keepThermalConstants(SoilTypeRecord& type, double lamWater) {
  const double lnWater = std::log(lamWater);
  const std::size_t layers = std::min(type.DryThermalConduct.size(), type.theta_sat.size());
  type.lnDryThermalConduct.assign(layers, 0.0);
  type.saturatedThermalConduct.assign(layers, 0.0);
  for (std::size_t i = 0; i < layers; ++i) {
    type.lnDryThermalConduct[i] = std::log(type.DryThermalConduct[i]);
    type.saturatedThermalConduct[i] =
        saturatedConductivity(type.theta_sat[i], type.lnDryThermalConduct[i], lnWater);
  }
}

double layerThermalConductivity(double porosity, double lamSolids, double theta, double SE,
                                double lamWater, double lamIce) {
  return conductivityFromLogs(porosity, lamSolids, std::log(lamSolids), theta, SE,
                              std::log(lamWater), std::log(lamIce), -1.0);
}

void computeThermalConductivity(const ColumnParameters& p, int top, LayerValues& lambda,
                                const LayerValues& SE, const LayerValues& theta,
                                double lamWater, double lamIce, ConductivityInputs* inputs) {
  if (inputs != nullptr &&
      (inputs->soil != p.soil || inputs->snow != p.snow || inputs->lamWater != lamWater ||
       inputs->lamIce != lamIce)) {
    inputs->soil = p.soil;
    inputs->snow = p.snow;
    inputs->lamWater = lamWater;
    inputs->lamIce = lamIce;
    inputs->lnWater = std::log(lamWater);
    inputs->lnIce = std::log(lamIce);
    inputs->theta.fill(std::numeric_limits<double>::quiet_NaN());
  }
  for (int k = lambda.first(); k <= top; ++k) {
    lambda[k] = kColumnNodata;
    if (inputs != nullptr) inputs->theta[k] = std::numeric_limits<double>::quiet_NaN();
  }
  const double lnWater = inputs != nullptr ? inputs->lnWater : std::log(lamWater);
  const double lnIce = inputs != nullptr ? inputs->lnIce : std::log(lamIce);
  for (int k = top + 1; k <= p.nsoil; ++k) {
    if (inputs != nullptr) {
      if (inputs->theta[k] == theta[k] && inputs->SE[k] == SE[k]) continue;
      inputs->theta[k] = theta[k];
      inputs->SE[k] = SE[k];
    }
    const SoilTypeRecord& table = p.tableOf(k);
    const auto i = static_cast<std::size_t>(p.tableIndex(k));
    const double solids = table.DryThermalConduct[i];  // [W/(m K)]
    const bool kept = i < table.saturatedThermalConduct.size();
    lambda[k] = conductivityFromLogs(table.theta_sat[i], solids,
                                     kept ? table.lnDryThermalConduct[i] : std::log(solids),
                                     theta[k], SE[k], lnWater, lnIce,
                                     kept ? table.saturatedThermalConduct[i] : -1.0);
  }
}

void computeApparentLatentHeat(int top, int nsoil, const LayerValues& theta,
                               const LayerValues& thetaRes, LayerValues& dEOverdT,
                               double latentHeat, double waterDensity) {
  for (int k = top + 1; k <= nsoil; ++k) {
    const double liquid = theta[k] - thetaRes[k];  // [m3/m3] water that can freeze
    dEOverdT[k] = liquid > 0.0 ? liquid * latentHeat * waterDensity * dEOverdT[k] : 0.0;
  }
}

double explicitUpperTemperature(double upperTemperature, double airTemperature, double nFactor) {
  return upperTemperature > kColumnNodata ? upperTemperature : nFactor * airTemperature;
}

void computeHeatFluxes(int top, int nsoil, LayerValues& heatFlux, const LayerValues& lambda,
                       const LayerValues& thickness, const LayerValues& T,
                       double lowerTemperature, double airTemperature, double nFactor,
                       double upperTemperature) {
  const double Tu = explicitUpperTemperature(upperTemperature, airTemperature, nFactor);
  const int first = top + 1;
  heatFlux[top] = -2.0 * lambda[first] / thickness[first] * (Tu - T[first]);
  for (int k = first; k < nsoil; ++k) {
    // The upper layer's conductivity over the distance of the two centres.
    heatFlux[k] = -lambda[k] * (T[k] - T[k + 1]) / ((thickness[k] + thickness[k + 1]) * 0.5);
  }
  heatFlux[nsoil] = -2.0 * lambda[nsoil] / thickness[nsoil] * (T[nsoil] - lowerTemperature);
}

void computeTemperatureChange(int top, int nsoil, LayerValues& change, const LayerValues& heatFlux,
                              const LayerValues& thickness, const LayerValues& heatCapacity,
                              int seconds) {
  const double s = seconds;
  for (int k = top + 1; k <= nsoil; ++k) {
    change[k] = s / (heatCapacity[k] * thickness[k]) * (heatFlux[k] - heatFlux[k - 1]);
  }
}

void limitLayerTemperatures(int top, int nsoil, LayerValues& Tn, const LayerValues& Tp,
                            const LayerValues& change, const LayerValues& heatFlux,
                            double lowerTemperature, double airTemperature,
                            double surfaceTemperature, bool limit) {
  for (int k = nsoil; k >= top + 1; --k) {
    Tn[k] += change[k];
    if (!limit) continue;
    const double below = k == nsoil ? lowerTemperature : Tp[k + 1];
    // The uppermost layer of the column (the top snow layer under a pack)
    // has the surface above it.
    double above = Tp[k - 1];
    if (k == top + 1) {
      above = surfaceTemperature > kColumnNodata ? surfaceTemperature : airTemperature;
    }
    const double upper = heatFlux[k - 1];  // through the layer's top
    const double lower = heatFlux[k];      // through its bottom
    if (upper >= 0.0 && lower >= 0.0) {
      Tn[k] = std::min(Tn[k], below);  // heat rises through the layer
    } else if (upper >= 0.0) {
      Tn[k] = std::max(Tn[k], std::min(below, above));  // heat leaves both ways
    } else if (lower < 0.0) {
      Tn[k] = std::min(Tn[k], above);  // heat sinks through the layer
    } else {
      Tn[k] = std::min(Tn[k], std::max(below, above));  // heat enters both ways
    }
  }
}

double implicitLowerTemperature(double givenTemperature, bool fluxGiven, double heatFlux,
                                double thickness, double lambda, double oldTemperature) {
  if (!fluxGiven) return givenTemperature;
  return thickness * heatFlux / (2.0 * lambda) + oldTemperature;
}

void assembleHeatEquation(int top, int nsoil, HeatColumn& h, const LayerValues& thickness,
                          const ImplicitHeatStep& step, const LayerValues* macroporeInflow,
                          const LayerValues& flux) {
  const int i0 = top + 1;
  const int n = nsoil;
  const double dt = step.seconds;
  const LayerValues& lam = h.thermalConductivity;
  const LayerValues& C = h.heatCapacity;
  const LayerValues& To = h.temperature;
  const LayerValues& dz = thickness;
  const double Tu = step.nFactor * step.upperTemperature;
  const double Tlb = step.lowerTemperature;
  const bool advection = step.method >= 12;
  auto lowSide = [&](int k) {
    return -2.0 * dt * lam[k - 1] / (dz[k] * (dz[k] + dz[k - 1]) * C[k]);
  };
  auto upSide = [&](int k) {
    return -2.0 * dt * lam[k] / (dz[k] * (dz[k] + dz[k + 1]) * C[k]);
  };
  auto boundary = [&](int k) { return 2.0 * dt * lam[k] / (dz[k] * dz[k] * C[k]); };
  // Heat carried by a water flux v [m/s] relative to the layer's capacity.
  auto carried = [&](int k, double v) { return v * kWaterVolumetricHeat * dt / (dz[k] * C[k]); };
  auto source = [&](int k) {
    return advection && macroporeInflow != nullptr ? carried(k, (*macroporeInflow)[k]) : 0.0;
  };
  const double Ti = step.inflowTemperature;

  for (int k = i0; k <= n; ++k) {
    const bool first = k == i0;
    const bool last = k == n;
    const double S = source(k);
    double a = first ? 0.0 : lowSide(k);
    double c = last ? 0.0 : upSide(k);
    if (advection) {
      if (!first && flux[k - 1] < 0.0) a -= carried(k, flux[k - 1]);
      if (!last && flux[k + 1] > 0.0) c += carried(k, flux[k + 1]);
    }
    h.a[k] = a;
    h.c[k] = c;
    if (first && last) {
      // A single layer between both boundaries.
      const double beta = boundary(k);
      h.b[k] = 1.0 + 2.0 * beta - S;
      h.d[k] = To[k] - S * Ti + (Tu + Tlb) * beta;
    } else if (first) {
      double beta = boundary(k);
      if (advection && flux[top] < 0.0) beta += carried(k, flux[top]);
      h.b[k] = 1.0 - c + beta - S;
      h.d[k] = To[k] - S * Ti + Tu * beta;
    } else if (last) {
      double beta = boundary(k);
      if (advection && flux[n + 1] > 0.0) beta -= carried(k, flux[n + 1]);
      h.b[k] = 1.0 - a + beta - S;
      h.d[k] = (beta - S) * Tlb + To[k];
    } else {
      h.b[k] = 1.0 - a - c - S;
      h.d[k] = To[k] - S * Ti;
    }
  }
  // Thomas algorithm.
  for (int k = i0 + 1; k <= n; ++k) {
    const double m = h.a[k] / h.b[k - 1];
    h.b[k] -= m * h.c[k - 1];
    h.d[k] -= m * h.d[k - 1];
  }
  h.x[n] = h.d[n] / h.b[n];
  for (int k = n - 1; k >= i0; --k) h.x[k] = (h.d[k] - h.c[k] * h.x[k + 1]) / h.b[k];
}

double columnHeatContent(int top, int nsoil, const LayerValues& T, const LayerValues& heatCapacity,
                         const LayerValues& thickness) {
  double heat = 0.0;  // [J/m2]
  for (int k = top + 1; k <= nsoil; ++k) heat += heatCapacity[k] * thickness[k] * T[k];
  return heat;
}

int heatSubstepCount(double stepSeconds, double trialChange, double airMinusTop,
                     double shortestStep, double longestStep) {
  const double change = std::fabs(trialChange);
  const double allowed = std::fabs(kTopChangeShare * airMinusTop);
  // A step is never split below one second (this also ends the search for a
  // change that is not a number).
  const int most = std::max(1, static_cast<int>(stepSeconds));
  int n = 1;
  for (; n < most; ++n) {
    const double length = stepSeconds / n;  // [s]
    const bool smallEnough = change <= allowed * n || length <= shortestStep;
    if (smallEnough && length <= longestStep) break;
  }
  return n;
}
