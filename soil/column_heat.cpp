// Heat transfer inside the soil column's sub-steps: the thermal properties
// of the layers, the trial step that sets the number of heat sub-steps, the
// heat sub-steps themselves and the thaw depth after them.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "soil/column_solver.h"

namespace column_steps {

namespace {

// Copies the values of the soil type's deepest layer into the column layers
// below it (a column has as many layers as the deepest soil type).
void extendBelow(const SoilTypeRecord& soil, int nsoil, LayerValues& values) {
  for (int k = std::max(soil.layerCount, 1) + 1; k <= nsoil; ++k) values[k] = values[k - 1];
}

}  // namespace

void updateThermalProperties(const ColumnParameters& p, ColumnWork& w,
                             const ColumnHeatSettings& hs, const LayerValues& T) {
  HeatColumn& h = w.heat;
  SoilColumn& c = w.column;
  const SoilTypeRecord& soil = *p.soil;
  const int offset = -h.SE.first();  // element of layer 1 is data()[offset + 1]
  soil.computeFrozenState(offset, h.SE.data(), h.dEOverdT.data(), T.data(), c.theta.data());
  extendBelow(soil, p.nsoil, h.SE);
  extendBelow(soil, p.nsoil, h.dEOverdT);
  // Snow layer i of the property table is column layer i - nsnow: element i.
  if (p.nsnow > 0) {
    p.snow->computeFrozenState(0, h.SE.data(), h.dEOverdT.data(), T.data(), c.theta.data());
  }
  computeThermalConductivity(p, c.top, h.thermalConductivity, h.SE, c.theta, hs.lamWater,
                             hs.lamIce, &h.conductivityInputs);
  computeApparentLatentHeat(c.top, p.nsoil, c.theta, c.thetaRes, h.dEOverdT, hs.latentHeat,
                            hs.waterDensity);
  soil.computeHeatCapacity(offset, T.data(), h.heatCapacity.data(), h.SE.data(), h.dEOverdT.data(),
                           hs.waterDensity, hs.cWater, hs.cIce0, hs.cIce20, c.theta.data());
  extendBelow(soil, p.nsoil, h.heatCapacity);
  if (p.nsnow > 0) {
    p.snow->computeHeatCapacity(0, T.data(), h.heatCapacity.data(), h.SE.data(),
                                h.dEOverdT.data(), hs.waterDensity, hs.cWater, hs.cIce0,
                                hs.cIce20, c.theta.data());
  }
}

void setUpperBoundary(ColumnWork& w, const ColumnHeatCell& cell) {
  w.upperTemperature = cell.upperTemperature;
  w.nFactor = cell.nFactor;
  if (cell.snowSurface == nullptr || w.column.top >= 0) return;
  const UpperBoundary u = snowUpperBoundary(*cell.snowSurface, w.column.top, w.column, w.heat.SE,
                                            w.heat.temperature, w.heat.thermalConductivity);
  w.upperTemperature = u.temperature;
  w.nFactor = u.nFactor;
}

void updateSnowFrozenState(const ColumnParameters& p, ColumnWork& w) {
  if (p.nsnow <= 0) return;
  p.snow->computeFrozenState(0, w.heat.SE.data(), w.heat.dEOverdT.data(),
                             w.heat.temperature.data(), w.column.theta.data());
}

double balanceSnowPack(const ColumnParameters& p, ColumnWork& w, ColumnCellState& s,
                       const SnowBalanceSettings& settings, bool intoSoil) {
  SoilColumn& c = w.column;
  SnowColumnView v;
  v.nsnow = p.nsnow;
  v.pack = s.snowPack;
  v.theta = &c.theta;
  v.thetaSat = &c.thetaSat;
  v.thickness = &c.thickness;
  v.SE = &w.heat.SE;
  v.temperature = &w.heat.temperature;
  const double melt = snowLayerBalance(*p.snow, v, settings);  // [mm]
  const double excess = intoSoil ? takeMeltIntoSoil(melt, c) : melt;
  s.snowPack.solid[0] = 0.0;
  s.snowPack.liquid[0] = 0.0;
  c.top = snowColumnTop(p.nsnow, s.snowPack.solid);
  s.snowUpperIndex = p.nsnow + c.top + 1;
  return excess;
}

int heatPreStep(const ColumnParameters& p, ColumnWork& w, const ColumnHeatCell& cell,
                const ColumnHeatSettings& hs) {
  HeatColumn& h = w.heat;
  const SoilColumn& c = w.column;
  const int top = c.top;
  const int n = p.nsoil;
  h.temperatureStart = h.temperature;
  updateThermalProperties(p, w, hs, h.temperatureStart);
  setUpperBoundary(w, cell);
  const double air = cell.airTemperature;
  computeHeatFluxes(top, n, h.heatFlux, h.thermalConductivity, c.thickness, h.temperatureStart,
                    cell.lowerTemperature, air, w.nFactor, w.upperTemperature);
  computeTemperatureChange(top, n, h.temperatureChange, h.heatFlux, c.thickness, h.heatCapacity,
                           static_cast<int>(hs.stepSeconds));
  limitLayerTemperatures(top, n, h.temperatureStart, h.temperature, h.temperatureChange,
                         h.heatFlux, cell.lowerTemperature, air, w.upperTemperature, false);
  const int count =
      heatSubstepCount(hs.stepSeconds, h.temperatureChange[top + 1],
                       air - h.temperature[top + 1], hs.shortestStep, hs.longestStep);
  for (int k = top; k <= n; ++k) h.temperatureStart[k] = h.temperature[k];
  return count;
}

void runHeatSteps(const ColumnParameters& p, ColumnWork& w, const ColumnHeatCell& cell,
                  const ColumnHeatSettings& hs, int count, double seconds) {
  HeatColumn& h = w.heat;
  const SoilColumn& c = w.column;
  const int top = c.top;
  const int n = p.nsoil;
  for (int i = 0; i < count; ++i) {
    updateThermalProperties(p, w, hs, h.temperature);
    setUpperBoundary(w, cell);
    if (hs.method >= 11) {
      ImplicitHeatStep step;
      step.method = hs.method;
      step.seconds = seconds;
      step.nFactor = w.nFactor;
      step.upperTemperature = w.upperTemperature;
      step.lowerTemperature =
          implicitLowerTemperature(cell.lowerTemperature, cell.lowerFluxGiven, cell.lowerHeatFlux,
                                   c.thickness[n], h.thermalConductivity[n], h.temperature[n]);
      step.inflowTemperature = cell.inflowTemperature;
      assembleHeatEquation(top, n, h, c.thickness, step, &w.macroInflow, c.flux);
      for (int k = top + 1; k <= n; ++k) h.temperatureStart[k] = h.temperature[k] = h.x[k];
    } else {
      computeHeatFluxes(top, n, h.heatFlux, h.thermalConductivity, c.thickness, h.temperature,
                        cell.lowerTemperature, cell.airTemperature, w.nFactor,
                        w.upperTemperature);
      computeTemperatureChange(top, n, h.temperatureChange, h.heatFlux, c.thickness,
                               h.heatCapacity, static_cast<int>(seconds));
      limitLayerTemperatures(top, n, h.temperatureStart, h.temperature, h.temperatureChange,
                             h.heatFlux, cell.lowerTemperature, cell.airTemperature,
                             w.upperTemperature, true);
      for (int k = top + 1; k <= n; ++k) h.temperature[k] = h.temperatureStart[k];
    }
  }
}

double freezingTemperatureOf(const SoilTypeRecord& soil, int layer, double share) {
  const auto at = static_cast<std::size_t>(layer);
  const int points = soil.freezingPointCount;
  const double perDegree = points / 10.0;  // curve points per kelvin on a 10 K axis
  if (at >= soil.liquidFractionCurve.size() || soil.liquidFractionCurve[at].empty()) {
    return -1.0 / perDegree;
  }
  const TableValues& curve = soil.liquidFractionCurve[at];
  if (!(share < curve[0])) return -1.0 / perDegree;
  // The liquid fraction falls with the temperature: the first point at or
  // below the share, from the third on (the last point when none is).
  const auto first = curve.begin() + 2;
  const auto last = curve.begin() + points;
  const auto found = std::partition_point(first, last, [&](double v) { return v > share; });
  const auto i = static_cast<int>(found - curve.begin());
  return -i / perDegree;
}

double thawDepth(int nsoil, const LayerValues& T, const LayerValues& freezingT,
                 const LayerValues& z) {
  double depth = 0.0;  // [m]
  auto centre = [&](int k) { return 0.5 * (z[k - 1] + z[k]); };
  for (int k = 1; k < nsoil; ++k) {
    const double f = freezingT[k];
    if (T[k + 1] <= f && f < T[k]) {
      const double share = (T[k] - f) / (T[k] - T[k + 1]);
      const double crossing = centre(k) + share * (centre(k + 1) - centre(k));  // [m]
      depth = crossing - z[0];
    }
  }
  // The whole column is thawed only where no layer is frozen. A column
  // frozen from the top down over warmer layers (winter: the cold comes from
  // the air, the warmth from below) has no thawed soil above its frozen
  // ground, 0, however warm its deepest layer is; a summer column that cools
  // towards a colder lower boundary has no frozen ground at all.
  bool anyFrozen = false;
  for (int k = 1; k <= nsoil; ++k) anyFrozen = anyFrozen || T[k] <= freezingT[k];
  if (!anyFrozen) depth = z[nsoil] - z[0];
  return depth;
}

double frozenSoilInGroundwater(int nsoil, const LayerValues& T, const LayerValues& freezingT,
                               const LayerValues& z, const LayerValues& thickness,
                               double groundwaterLevel, double thawDepth) {
  double frozen = 0.0;  // [m]
  for (int k = 1; k <= nsoil; ++k) {
    const bool below = k >= groundwaterLevel && z[0] - z[k - 1] > std::abs(thawDepth);
    if (below && freezingT[k] >= T[k]) frozen += thickness[k];
  }
  return frozen;
}

}  // namespace column_steps
