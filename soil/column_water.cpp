// The water sub-steps of one cell: surface water, transpiration withdrawal,
// baseflow, the iteration, the groundwater table after it and the split of
// what did not infiltrate.

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/drained_column.h"
#include "soil/column_solver.h"

namespace {

// Solid snow above which part of the water input bypasses the soil [mm].
constexpr double kBypassSnow = 10.0;
// Pond depth from which a lake cell takes no macropore flow [mm].
constexpr double kLakePondNoMacropores = 1.0;

bool saturated(const SoilColumn& c, int k) { return layerSaturated(c.theta[k], c.thetaSat[k]); }

// Water `available` [mm] serves the potential transpiration of the present
// vegetation layers in order; returns what is left.
double serveTranspiration(ColumnCellState& s, double available) {
  for (std::size_t k = 1; k < s.vegetation.size(); ++k) {
    ColumnVegetationLayer& v = s.vegetation[k];
    if (!v.present) continue;
    const double served = std::min(available, v.potential);
    v.real += served;
    v.potential -= served;
    available -= served;
  }
  return available;
}

// Takes `rate` [m/s] of transpiration or soil evaporation from layer k over
// dt, never below the layer's residual water content: the soil's retention
// holds that water at a suction no root or dry air overcomes, and a water
// content below it is no state the column can be read back in. Returns the
// rate taken.
double takeDownToResidual(SoilColumn& c, int k, double rate, double dt) {
  const double available = (c.theta[k] - c.thetaRes[k]) * c.thickness[k] / dt;  // [m/s]
  if (available <= 0.0) return 0.0;
  if (rate >= available) {
    c.theta[k] = c.thetaRes[k];
    return available;
  }
  c.theta[k] -= dt * rate / c.thickness[k];
  return rate;
}

// Whether the groundwater table stands at the boundary between layer g and
// the layer below it, which counts as saturated: no further from the
// boundary than a table stands below the top of that layer when the layer
// holds the least water that counts as saturated (kSaturatedShare of its
// saturated water content), the water it lacks spread over its drainable
// pores.
bool tableAtTopOfLayerBelow(const SoilColumn& c, const ColumnWork& w, const ColumnCell& cell,
                            int g, int nsoil) {
  if (g >= nsoil || !saturated(c, g + 1)) return false;
  const double pores = tableStorageCoefficient(c.thetaSat[g + 1], w.fieldCapacity[g + 1]);  // [-]
  const double hair = (1.0 - kSaturatedShare) * c.thetaSat[g + 1] / pores * c.thickness[g + 1];  // [m]
  return std::fabs(c.tableElevation(cell) - c.geodeticHead[g]) <= hair;
}

bool macroporesAllowed(const ColumnCellState& s, const ColumnParameters& p,
                       const ColumnSolverSettings& settings) {
  if (s.lakeFlag != 0 && s.lakeFlag != 1) return false;
  // Water leaves a layered snow pack through its layers, not through pores.
  const bool snowOnCell = s.snowUpperIndex <= p.nsnow;
  if (settings.snow != nullptr && (settings.layeredSnowMethod != 1 || snowOnCell)) return false;
  return !(s.lakeFlag == 1 && s.lakeCell && s.pond >= kLakePondNoMacropores);
}

struct TableAfter {
  double interflowRate = 0.0;  // [m/s]
  double recharge = 0.0;       // [mm]
  double oldElevation = 0.0;   // [m] table before and after the sub-step
  double newElevation = 0.0;
};

// Height [m] of the table above the bottom of its layer g after the
// sub-step: the table moves with the water the layer gained or lost since
// the sub-step's start (w.thetaBefore), the old table standing at
// `before`. Rising, it fills the free pores of the layer's water above it;
// falling, it leaves field capacity behind. A table that rose into the layer
// in the sub-step starts at its bottom, one that fell into it at its top
// (where the layer's water above field capacity puts it). So the table
// never jumps when it crosses a layer boundary: the water that a layer held
// above field capacity before the table reached it from below does not
// count as groundwater the moment it does.
double tableHeightInLayer(const SoilColumn& c, const ColumnWork& w, int g,
                          const TableMove& before) {
  const double dz = c.thickness[g];         // [m]
  const double sat = c.thetaSat[g];         // [m3/m3]
  const double fc = w.fieldCapacity[g];     // [m3/m3]
  const double now = c.theta[g];            // [m3/m3]
  const double start = w.thetaBefore[g];    // [m3/m3]
  const LayerValues& z = c.geodeticHead;
  double height = 0.0;  // [m]
  if (g > before.oldLayer) {
    height = (now - fc) * dz / tableStorageCoefficient(sat, fc);
  } else {
    // The part of the layer above the table holds `above` [m3/m3]: all of it
    // where the table rose into the layer in this sub-step.
    const double saturatedPart = g == before.oldLayer
                                     ? std::clamp(before.oldElevation - z[g], 0.0, dz)
                                     : 0.0;  // [m]
    const double above =
        dz - saturatedPart > 0.0 ? (start * dz - sat * saturatedPart) / (dz - saturatedPart) : fc;
    const double pores = now >= start ? tableStorageCoefficient(sat, above)
                                      : tableStorageCoefficient(sat, fc);
    height = saturatedPart + (now - start) * dz / pores;
  }
  return std::clamp(height, 0.0, dz);
}

// Free pores [-] of the table's layer above the table (at least
// kMinTableStorage): the water the part above the table holds, at least field
// capacity; all of the layer's drainable pores where the table fills it.
double freePoresAboveTable(const SoilColumn& c, const ColumnWork& w, const ColumnCell& cell) {
  const int g = cell.gwLayer;
  const double dz = c.thickness[g];  // [m]
  const double sat = c.thetaSat[g];  // [m3/m3]
  const double fc = w.fieldCapacity[g];
  const double below = std::clamp(c.tableElevation(cell) - c.geodeticHead[g], 0.0, dz);  // [m]
  const double above = dz - below > 1e-9 ? (c.theta[g] * dz - sat * below) / (dz - below) : fc;
  return tableStorageCoefficient(sat, std::max(fc, above));
}

// Groundwater table after the iteration and the recharge of the sub-step.
TableAfter tableAfterIteration(const ColumnParameters& p, ColumnCell& cell, ColumnWork& w,
                               ColumnCellState& s, const TableMove& before, double baseflowRate,
                               const SubstepPlan& plan) {
  SoilColumn& c = w.column;
  const LayerValues& z = c.geodeticHead;
  const double dt = plan.substepSeconds;
  TableAfter out;
  out.oldElevation = before.oldElevation;
  // Every layer's lateral outflow leaves as interflow (tile drainage
  // included). Only layers above the groundwater layer have one, so this is
  // their sum; taking every layer keeps all water the iteration moved out
  // sideways in the balance, whichever layer the table lies in.
  for (int k = 1; k <= p.nsoil; ++k) out.interflowRate += c.lateralFlux[k];
  if (p.groundwaterFlowCoupled) {
    // The river drew the table down through its layer into the layers
    // below, the saturated part of each drained before the next gave any:
    // the table stands in the deepest of them.
    for (int k = p.nsoil; k > cell.gwLayer; --k) {
      if (c.riverExfiltration[k] > 0.0) {
        cell.gwLayer = k;
        s.groundwaterLevel = k;
        s.thetaInGwLevel = c.thetaStart[k];
        break;
      }
    }
  }
  const int g = cell.gwLayer;
  const double fc = w.fieldCapacity[g];
  double outflow = c.flux[g - 1] + w.withdrawal[g] + c.lateralFlux[g] - c.riverInfiltration[g];
  if (p.groundwaterFlowCoupled) outflow += c.riverExfiltration[g];
  if (outflow > 0.0) {
    s.thetaInGwLevel = std::max(fc, s.thetaInGwLevel - outflow * dt / c.thickness[g]);
  }
  double h;  // [m] new table elevation
  if (g == 1 && saturated(c, 1)) {
    h = z[0] >= z[1] ? z[0] : z[1];
  } else {
    h = z[g] + tableHeightInLayer(c, w, g, before);
  }
  cell.groundwaterDistance = h - z[0];
  out.newElevation = h;
  TableMove move = before;
  move.newLayer = g;
  move.newElevation = h;
  out.recharge = groundwaterTableRecharge(p, c, move, dt, plan.mmPerSubstep, w.baseflowFill,
                                          baseflowRate, s.externalTable);
  return out;
}

}  // namespace

ColumnWork::ColumnWork(int nsoil, int nsnow, int vegetationLayers, bool heatTransfer)
    : column(nsoil, nsnow),
      thetaNew(-nsnow, nsoil + 1),
      fieldCapacity(-nsnow, nsoil + 1),
      thetaBefore(-nsnow, nsoil + 1),
      baseflowDrain(-nsnow, nsoil + 1),
      baseflowFill(-nsnow, nsoil + 1),
      withdrawal(-nsnow, nsoil + 1),
      etTaken(0, nsoil + 1),
      macroCapacity(0, nsoil + 1),
      macroInflow(0, nsoil + 1),
      uptake(nsoil),
      heat(heatTransfer ? HeatColumn(nsoil, nsnow) : HeatColumn()),
      freezingTemperature(0, nsoil + 1) {
  static_cast<void>(vegetationLayers);
}

namespace column_steps {

double surfaceWaterBefore(ColumnCellState& s, SoilColumn& c, double input, double silting,
                          double mmPerSubstep, double& siltingLeft) {
  double bypass = 0.0;  // [mm]
  if (s.snowSolid > kBypassSnow && input > 0.0) {
    bypass = input * s.snowRunoffFraction;
    input -= bypass;
  }
  if (s.maxPond > 0.0) {
    const double pond = serveTranspiration(s, s.pond + bypass + silting);
    silting = 0.0;
    input += pond;
    s.pond = input;
    bypass = 0.0;
  } else if (s.siltingUpStoresSurface) {
    input += serveTranspiration(s, silting);
    silting = 0.0;
  }
  siltingLeft = silting;
  c.waterInput = input / mmPerSubstep;
  return bypass / mmPerSubstep;
}

void withdrawEvapotranspiration(const ColumnParameters& p, ColumnCell& cell, ColumnWork& w,
                                ColumnCellState& s, double soilEvaporationDemand,
                                const SubstepPlan& plan, double& soilEvaporation,
                                double& rootDepth) {
  SoilColumn& c = w.column;
  const double dt = plan.substepSeconds;
  const double mm = plan.mmPerSubstep;
  const int layers = static_cast<int>(s.vegetation.size()) - 1;
  soilEvaporation = 0.0;
  rootDepth = 0.0;
  cell.minLowestLayer = 1;
  const int g = cell.gwLayer;
  for (int k = 1; k <= layers; ++k) {
    ColumnVegetationLayer& v = s.vegetation[static_cast<std::size_t>(k)];
    if (!v.present) {
      v.real = 0.0;
      continue;
    }
    Vegetation veg = v.vegetation;
    veg.potentialTranspiration = v.potential / mm;
    rootDepth = std::max(rootDepth, veg.rootDepth);
    const bool lastLayer = k == layers || !s.vegetation[static_cast<std::size_t>(k) + 1].present;
    const double demand = lastLayer ? soilEvaporationDemand / mm : 0.0;  // [m/s]
    for (int j = 1; j <= p.nsoil; ++j) {
      w.uptake.uptake[j] = 0.0;
      w.uptake.soilEvaporation[j] = 0.0;
    }
    const int n = distributeEvapotranspiration(p, cell, c, veg, demand, dt, w.uptake);
    w.rootLayers = n;
    double taken = 0.0;  // [m/s]
    for (int j = 1; j <= n; ++j) {
      double t = w.uptake.uptake[j];
      if (t <= 0.0) continue;
      if (g >= j) {
        t = takeDownToResidual(c, j, t, dt);
        w.withdrawal[j] += t;
        w.etTaken[j] += t * mm;
        taken += t;
        continue;
      }
      // Roots below the table draw on the groundwater layer and the layers
      // below it, never below the field capacity of the groundwater layer.
      const double limit = w.fieldCapacity[g];
      double need = dt * t;  // [m]
      for (int m = g; m <= n && need > 0.0; ++m) {
        const double available = (c.theta[m] - limit) * c.thickness[m];  // [m]
        if (available <= 0.0) break;
        const double give = std::min(need, available);
        c.theta[m] -= give / c.thickness[m];
        w.withdrawal[m] += give / dt;
        w.etTaken[m] += give / dt * mm;
        taken += give / dt;
        need -= give;
      }
    }
    double evaporated = 0.0;  // [m/s]
    int evaporatingLayers = 0;
    for (int i = 1; i <= n && w.uptake.soilEvaporation[i] > 0.0; ++i) {
      const double e = takeDownToResidual(c, i, w.uptake.soilEvaporation[i], dt);
      w.withdrawal[i] += e;
      w.etTaken[0] += e * mm;
      evaporated += e;
      evaporatingLayers = i;
    }
    cell.minLowestLayer = std::max(cell.minLowestLayer, evaporatingLayers);
    v.real += taken * mm;
    soilEvaporation += evaporated * mm;
  }
}

double baseflowBeforeIteration(const ColumnParameters& p, ColumnCell& cell, ColumnWork& w,
                               ColumnCellState& s, const SubstepPlan& plan,
                               const ColumnSolverSettings& settings) {
  SoilColumn& c = w.column;
  const int n = p.nsoil;
  const double dt = plan.substepSeconds;
  double b = s.baseflow;  // [m/s]
  if (!s.baseflowCoupled) {
    b = exponentialBaseflow(s.qbReduction, s.kelsqlatInverse, cell.groundwaterDistance) /
        (settings.substepCount * plan.mmPerSubstep * plan.water);
  }
  // Where the river drains the column, the aquifer's water rising into it
  // passes on to the river as far as the river takes it in the sub-step;
  // only the rest fills the layers. The column thus fills or drains by the
  // difference of the two, as the mean heads both share move it, and no
  // layer is filled from below for the river to empty from above.
  c.riverTransit = b < 0.0 && cell.riverDrain > 0.0 ? std::min(-b, cell.riverDrain) : 0.0;
  int g = n;
  if (b < 0.0) {
    int m = n;
    while (m > 1 && saturated(c, m)) --m;
    g = m;
    s.thetaInGwLevel = c.theta[m];
    double r = -b - c.riverTransit;
    while (r > 0.0) {
      const double room = (c.thetaSat[m] - c.theta[m]) * c.thickness[m] / dt;  // [m/s]
      if (room <= r) {
        w.baseflowFill[m] = room;
        c.theta[m] = c.thetaSat[m];
        r -= room;
        s.thetaInGwLevel = c.theta[std::max(1, m - 1)];
        if (m == 1) {
          w.baseflowFill[0] = r;
          r = 0.0;
        } else {
          --m;
        }
      } else {
        w.baseflowFill[m] = r;
        c.theta[m] += r * dt / c.thickness[m];
        s.thetaInGwLevel = c.theta[m];
        r = 0.0;
      }
    }
  }
  while (g > 1 && saturated(c, g)) --g;
  if (b > 0.0 && tableAtTopOfLayerBelow(c, w, cell, g, n)) {
    // The table stands at the top of the layer below, which counts as
    // saturated a hair short of its saturated water content: the baseflow
    // leaves from there, so that the table falls as the water goes. Taken
    // from the layer above, which lies wholly above the table, the water
    // left while the table stood still at that layer's bottom, an aquifer
    // kept drawing at the rate of a table that did not fall, and the layer
    // above the table dried out for weeks.
    ++g;
  }
  s.thetaInGwLevel = c.theta[g];
  double delivered = b;
  if (b >= 0.0) {
    double r = b;
    for (int m = g; m <= n; ++m) {
      const double fc = w.fieldCapacity[m];
      w.thetaNew[m] = fc;
      if (c.theta[m] > fc) {
        if (fc <= c.theta[m] - r * dt / c.thickness[m]) {
          c.theta[m] -= r * dt / c.thickness[m];
          s.thetaInGwLevel = c.theta[m];
          w.baseflowDrain[m] = r;
          r = 0.0;
          break;
        }
        w.baseflowDrain[m] = c.thickness[m] * (c.theta[m] - fc) / dt;
        r -= w.baseflowDrain[m];
        c.theta[m] = fc;
      }
      if (m < n) {
        s.thetaInGwLevel = c.theta[m + 1];
        g = m + 1;
      }
    }
    delivered = b - r;
  }
  g = std::min(g, n);
  cell.gwLayer = g;
  s.groundwaterLevel = g;
  s.baseflow = delivered;
  return delivered;
}

}  // namespace column_steps

SubstepPlan solveColumn(const ColumnParameters& p, ColumnCell& cell, ColumnWork& w,
                        ColumnCellState& s, const ColumnSolverSettings& settings,
                        ColumnFluxes& f) {
  SoilColumn& c = w.column;
  const int nsoil = p.nsoil;
  const int layers = static_cast<int>(s.vegetation.size()) - 1;
  std::vector<double> transpiration = std::move(f.transpiration);
  transpiration.assign(static_cast<std::size_t>(layers) + 1, 0.0);
  f = ColumnFluxes{};
  f.transpiration = std::move(transpiration);

  const ColumnHeatSettings* heat = settings.heat;
  c.SE = heat != nullptr ? &w.heat.SE : nullptr;
  c.meanSuction = 0.0;  // the column is reused from cell to cell
  const double dtTotal = settings.intervalMinutes / settings.substepCount * 60.0;  // [s]
  const SubstepPolicy policy = substepPolicy(p, cell, c, s, settings);
  f.heatSubsteps = heat != nullptr ? column_steps::heatPreStep(p, w, s.heat, *heat) : 1;
  const SubstepPlan plan = planSubsteps(policy.methode, settings.intervalMinutes,
                                        settings.substepCount, f.heatSubsteps, policy.longest,
                                        policy.shortest);
  const double mm = plan.mmPerSubstep;
  const double dt = plan.substepSeconds;
  for (int k = 1; k <= nsoil; ++k) w.fieldCapacity[k] = p.fieldCapacity(k);
  c.fieldCapacity = &w.fieldCapacity;  // the iteration's interflow reads them, not the table
  cell.gwLayer = std::clamp(static_cast<int>(s.groundwaterLevel), 1, nsoil);
  cell.tableFreePores = freePoresAboveTable(c, w, cell);
  cell.tableFreePoresLayer = cell.gwLayer;
  // The river's exfiltration of the step, from the table at its start over
  // the whole step, as the aquifer computed its exchange of the step.
  cell.riverDrain = -1.0;
  cell.riverTableLayer = 0;
  cell.riverStartLayer = 0;
  if (p.groundwaterFlowCoupled && cell.river != nullptr) {
    startRiverStep(p, cell, c, *cell.river, dtTotal);
  }
  for (int k = 0; k <= nsoil; ++k) w.etTaken[k] = 0.0;
  if (w.tracers) {
    std::fill(w.tracers->directFlow.begin(), w.tracers->directFlow.end(), 0.0);
    std::fill(w.tracers->decayed.begin(), w.tracers->decayed.end(), 0.0);
  }

  for (int step = 1; step <= plan.water; ++step) {
    if (settings.check != nullptr) settings.check->save(step, plan, w, s);
    // Inputs of the water sub-step.
    for (int k = 1; k <= layers; ++k) {
      ColumnVegetationLayer& v = s.vegetation[static_cast<std::size_t>(k)];
      v.potential = s.potentialTranspiration[static_cast<std::size_t>(k)] / plan.water;
      v.real = 0.0;
    }
    const double input = s.waterInput / plan.water;
    const double evaporationDemand = s.soilEvaporationDemand / plan.water;
    const double silting = s.siltingUp / plan.water;
    c.drainageFlow = 0.0;
    c.drainageShare = 0.0;
    c.riverInfiltrationTotal = 0.0;
    c.riverExfiltrationTotal = 0.0;
    c.riverTransit = 0.0;
    for (int k = c.top; k <= nsoil; ++k) {
      c.thetaStart[k] = c.thetaIterate[k] = w.thetaNew[k] = w.thetaBefore[k] = c.theta[k];
      c.flux[k] = c.lateralFlux[k] = 0.0;
      c.riverInfiltration[k] = c.riverExfiltration[k] = 0.0;
      w.baseflowDrain[k] = w.baseflowFill[k] = w.withdrawal[k] = 0.0;
    }

    // Surface water and macropores.
    double siltingLeft = 0.0;
    const double pondBefore = s.maxPond > 0.0 ? s.pond : 0.0;  // [mm]
    const double bypassRate =
        column_steps::surfaceWaterBefore(s, c, input, silting, mm, siltingLeft);
    // What the pond served the vegetation before anything else drew on it.
    double pondServed = 0.0;  // [mm]
    if (s.maxPond > 0.0) {
      for (std::size_t k = 1; k < s.vegetation.size(); ++k) {
        if (s.vegetation[k].present) pondServed += s.vegetation[k].real;
      }
    }
    // The tracer of the water input (snow bypass included) and of the
    // silting-up water that stays on the surface.
    if (w.tracers) addSurfaceTracers(*w.tracers, input, silting - siltingLeft, pondBefore);
    double macropore = 0.0;  // [mm]
    if (macroporesAllowed(s, p, settings)) {
      double rate = c.waterInput;
      macropore = macroporeInfiltration(p, c, rate, mm, w.macroCapacity, w.macroInflow);
      c.waterInput = rate;
    }

    // Transpiration, soil evaporation and baseflow.
    double soilEvaporation = 0.0;
    double rootDepth = 0.0;
    column_steps::withdrawEvapotranspiration(p, cell, w, s, evaporationDemand, plan,
                                             soilEvaporation, rootDepth);
    TableMove before;
    before.oldLayer = cell.gwLayer;
    before.oldElevation = c.geodeticHead[0] + cell.groundwaterDistance;
    if (step == 1 && cell.riverTableLayer >= 1 && cell.riverTableElevation > before.oldElevation) {
      // The water stood saturated above the table the column last put (which
      // rises in a sub-step only within its layer): the table falls from the
      // top of that water as the river drains it.
      before.oldLayer = cell.riverTableLayer;
      before.oldElevation = cell.riverTableElevation;
    }
    double baseflowRate = column_steps::baseflowBeforeIteration(p, cell, w, s, plan, settings);

    // Heat transfer before the water moves, then the snow pack after it.
    double snowExcess = 0.0;  // [mm] melt the soil has no room for
    if (heat != nullptr) {
      column_steps::runHeatSteps(p, w, s.heat, *heat, plan.heatPerWater, plan.heatSeconds);
      if (settings.snow != nullptr) {
        column_steps::updateSnowFrozenState(p, w);
        snowExcess += column_steps::balanceSnowPack(p, w, s, *settings.snow, true);
      }
    }

    // The iteration.
    for (int k = c.top; k <= nsoil; ++k) {
      c.thetaStart[k] = c.thetaIterate[k] = w.thetaNew[k] = c.theta[k];
    }
    const IterationOutcome it =
        iterateColumn(p, cell, c, w.thetaNew, dt, settings.maxError, settings.maxIterations);
    // What the snow layers lost sideways leaves on the soil surface: into
    // the pond where the cell ponds, else with the bypass as direct flow.
    double snowLateral = 0.0;  // [m/s]
    for (int k = c.top + 1; k <= 0; ++k) snowLateral += c.lateralFlux[k];
    // Through the top of the column of the iteration (the pack's top under
    // snow), negative into it: the input the column did not take stays on
    // the surface.
    const double topFlux = c.flux[c.top];  // [m/s]
    f.iterations = it.iterations;
    f.iterationError = it.error;
    if (it.iterations > kLoggedIterationCount) f.longIterations.push_back({it.iterations, it.error});
    f.riverInfiltrationRate += c.riverInfiltrationTotal;
    if (heat != nullptr && settings.snow != nullptr) {
      // The pack with the iterated water contents: all it releases runs off.
      snowExcess += column_steps::balanceSnowPack(p, w, s, *settings.snow, false);
    }
    if (settings.check != nullptr) {
      settings.check->check(step, plan, w, s);
      baseflowRate = s.baseflow;  // a repaired baseflow is the one delivered
    }

    const TableAfter table = tableAfterIteration(p, cell, w, s, before, baseflowRate, plan);

    // What did not infiltrate.
    const double q0 = c.flux[0];  // [m/s] through the soil surface, negative into the soil
    // Under a snow pack the soil surface gets what leaves the pack's bottom.
    const double surface = settings.snow != nullptr && c.top != 0 ? -q0 : c.waterInput;
    if (snowExcess > 0.0) {
      f.snowExcess += snowExcess;
      if (q0 <= 0.0) f.snowSurfaceInput += snowExcess;
    }
    const double surfaceBypass = s.maxPond > 0.0 ? bypassRate : bypassRate + snowLateral;  // [m/s]
    f.snowSurfaceInput += surfaceBypass * mm;
    double runoff = 0.0;     // [mm] surface water running off
    double onSurface = 0.0;  // [mm] surface water after infiltration
    double excess = (c.waterInput + std::min(topFlux, 0.0) + surfaceBypass) * mm;  // [mm]
    const double infiltration = q0 < 0.0 ? -q0 * mm : 0.0;
    if (s.maxPond > 0.0) excess -= s.pond - macropore;
    excess = std::max(excess, 0.0);
    // Water the column could not hold and pushed up through its top runs
    // off with the infiltration excess; it is no infiltration excess itself.
    const double risen = std::max(topFlux, 0.0) * mm;  // [mm]
    double direct = (excess + risen) / mm + w.baseflowFill[0];  // [m/s]
    runoff = onSurface = excess + risen;
    if (!s.siltingUpStoresSurface) direct += siltingLeft / mm;
    if (s.maxPond > 0.0) {
      // What stays on the surface after infiltration; beyond the pond's
      // capacity it runs off.
      const double left =
          (w.baseflowFill[0] + c.waterInput + topFlux + snowLateral) * mm;  // [mm]
      excess = 0.0;
      onSurface = left;
      runoff = std::max(left - s.maxPond, 0.0);
      if (left > s.maxPond) {
        direct = (left - s.maxPond) / mm;
        s.pond = s.maxPond;
      } else {
        direct = 0.0;
        s.pond = left;
      }
      f.pondInput += input + silting;
      f.pondEvaporation += pondServed;
      f.pondToSoil += macropore - (w.baseflowFill[0] + topFlux + snowLateral) * mm;
      f.pondOverflow += runoff;
    }

    if (w.tracers) {
      // The aquifer's water in transit enters the column and leaves it
      // through the river layer, carrying tracer with it.
      if (c.riverTransit > 0.0) {
        w.baseflowFill[c.riverTransitLayer] += c.riverTransit;
        c.riverExfiltration[c.riverTransitLayer] += c.riverTransit;
      }
      TracerWaterStep water;
      water.groundwaterLayer = cell.gwLayer;
      water.dt = dt;
      water.mmPerSubstep = mm;
      water.surfaceRate = surface;
      water.interflowTotal = table.interflowRate;
      water.baseflowRate = baseflowRate;
      water.drain = &w.baseflowDrain;
      water.fill = &w.baseflowFill;
      transportTracers(p, c, water, *w.tracers);
      releaseSurfaceTracers(*w.tracers, runoff, onSurface,
                            s.siltingUpStoresSurface ? 0.0 : siltingLeft);
    }

    // Sums of the sub-step.
    f.directFlow += direct * mm;
    f.interflow += table.interflowRate * mm;
    // The drains' part of what actually left their layer: the drain computed
    // from the conductivity can exceed it where the layer's outflow is capped
    // to the water above field capacity or cut by the flux limiter.
    if (cell.drainageGrid && cell.drainageLevel >= 1 && cell.drainageLevel <= nsoil) {
      f.drainage += c.drainageShare * c.lateralFlux[cell.drainageLevel] * mm;
    }
    f.baseflow += baseflowRate * mm;
    f.macropore += macropore;
    f.soilEvaporation += soilEvaporation;
    f.recharge += table.recharge;
    f.percolation += std::max(table.recharge, 0.0);
    f.capillaryRise += std::min(table.recharge, 0.0);
    f.infiltrationExcess += excess;
    f.totalInfiltration += infiltration;
    f.riverInfiltration += c.riverInfiltrationTotal * mm;
    f.riverExfiltration += c.riverExfiltrationTotal * mm;
    double transpired = soilEvaporation;
    for (int k = 1; k <= layers; ++k) {
      const ColumnVegetationLayer& v = s.vegetation[static_cast<std::size_t>(k)];
      if (!v.present) continue;
      f.transpiration[static_cast<std::size_t>(k)] += v.real;
      transpired += v.real;
    }
    f.transpiration[0] += transpired;
    f.rootDepth = rootDepth;
    f.tableFell = table.oldElevation > table.newElevation;
  }
  if (heat != nullptr) {
    for (int k = 1; k <= nsoil; ++k) {
      w.freezingTemperature[k] = column_steps::freezingTemperatureOf(
          *p.soil, std::min(k, p.soil->layerCount), heat->seForStat);
    }
    w.freezingTemperature[0] = w.freezingTemperature[1];
    f.thawDepth =
        column_steps::thawDepth(nsoil, w.heat.temperature, w.freezingTemperature, c.geodeticHead);
    f.frozenInGroundwater = column_steps::frozenSoilInGroundwater(
        nsoil, w.heat.temperature, w.freezingTemperature, c.geodeticHead, c.thickness,
        s.groundwaterLevel, f.thawDepth);
    f.deepestLayerFrozen = w.freezingTemperature[nsoil] >= w.heat.temperature[nsoil];
  }
  c.fieldCapacity = nullptr;
  return plan;
}
