// Sub-step counts, the damped iteration and the baseflow law of the soil
// column.

#include "soil/column_solver.h"

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"

namespace {

// From this iteration of a sub-step on, the convergence limit is relaxed.
constexpr int kRelaxedFromIteration = 21;
constexpr double kRelaxedErrorFactor = 5.0;
// Passes of the storage limits per iteration.
constexpr int kStorageLimitSweeps = 10;
// Columns of more layers take the general storage limits.
constexpr int kBufferedLayerLimit = 199;

}  // namespace

// Water steps come from the step limit, then the heat steps are fitted so that a whole number of
// them falls in each water step. A limit of 500 s in a 3600 s step gives ceil(7.2) = 8 water
// steps.
SubstepPlan planSubsteps(int methode, double intervalMinutes, int substepCount, int heatSubsteps,
                         double dynamicLimit, double minStep) {
  SubstepPlan plan;
  const double dtTotal = intervalMinutes / substepCount * 60.0;  // [s]
  int water = 1;
  if (methode >= kDynamicStepMethod) {
    water = static_cast<int>(std::ceil(dtTotal / std::max(minStep, dynamicLimit)));
    water = std::max(water, 1);
  }
  int heat = std::max(heatSubsteps, 1);
  if (heat > 2 * water) {
    // Integer division plus one rounds up to a multiple of water, and a count that already is one
    // still gains a step per water step: with 8 water steps, 20 becomes 24 and 24 becomes 32.
    heat = (heat / water + 1) * water;
    plan.heatPerWater = heat / water;
  } else {
    // Up to twice the water count, both processes share the larger count, so heat can shorten the
    // water steps too.
    water = heat = std::max(water, heat);
    plan.heatPerWater = 1;
  }
  plan.water = water;
  plan.heat = heat;
  plan.substepSeconds = dtTotal / water;
  // Seconds per sub-step times 1000, the factor from a flux in m/s to mm per sub-step.
  plan.mmPerSubstep = intervalMinutes * 60000.0 / substepCount / water;
  plan.heatSeconds = intervalMinutes * 60.0 / substepCount / heat;
  return plan;
}

double dynamicStepLimit(const ColumnParameters& p, const SoilColumn& c, double dtTotal,
                        double groundwaterLevel, bool inputThisStep) {
  double limit = dtTotal;
  // The top layer counts even when groundwater reaches it; deeper layers count only above the
  // groundwater level.
  for (int k = c.top + 1; k <= p.nsoil && (k == c.top + 1 || k < groundwaterLevel); ++k) {
    // Ice slows the flow, at most to half.
    const double unfrozen = c.SE != nullptr ? std::max(0.5, (*c.SE)[k]) : 1.0;
    // With water arriving, conductivity is taken as saturated, giving the shortest passage time:
    // 0.1 m at 1e-5 m/s allows 10000 s, but 20000 s at a relative conductivity of 0.5.
    const double kr = inputThisStep ? 1.0 : p.relativeConductivity(k, c.theta[k], unfrozen);
    if (kr > 0.0) limit = std::min(limit, c.thickness[k] / (kr * p.ksat(k)));
  }
  return limit;
}

bool stepBringsWater(const ColumnCellState& s, int substepCount) {
  double water = s.waterInput;  // [mm]
  if (s.maxPond > 0.0) {
    water += s.pond + s.siltingUp;
  } else if (s.siltingUpStoresSurface) {
    water += s.siltingUp;
  }
  // The threshold shrinks with the number of sub-steps; the lower bound of 1 prevents division by
  // zero.
  return water >= kWetStepWater / std::max(substepCount, 1);
}

SubstepPolicy substepPolicy(const ColumnParameters& p, const ColumnCell& cell,
                            const SoilColumn& c, const ColumnCellState& s,
                            const ColumnSolverSettings& settings) {
  const double dtTotal = settings.intervalMinutes / settings.substepCount * 60.0;  // [s]
  SubstepPolicy policy{settings.methode, dtTotal, settings.minStep};
  if (settings.methode >= kDynamicStepMethod) {
    const bool wet = stepBringsWater(s, settings.substepCount);
    policy.longest = dynamicStepLimit(p, c, dtTotal, s.groundwaterLevel, wet);
    return policy;
  }
  if (!p.groundwaterFlowCoupled || cell.river == nullptr) return policy;
  const double riverTime = riverDrainTime(p, c, *cell.river);  // [s]
  // The negated comparison also keeps the default policy when the drain time is NaN.
  if (!(riverTime < dtTotal)) return policy;
  policy.methode = kDynamicStepMethod;
  policy.longest = riverTime;
  policy.shortest = kRiverPacedMinStep;
  if (stepBringsWater(s, settings.substepCount)) {
    policy.longest = std::min(policy.longest, kRiverPacedWetStep);
  }
  return policy;
}

double iterationTolerance(int iterationCount, double maxError) {
  return iterationCount >= kRelaxedFromIteration ? kRelaxedErrorFactor * maxError : maxError;
}

// Repeats heads, fluxes, storage limits and water contents in that order, each using the results
// before it. It can stop at maxIterations unconverged, so the returned error has to be compared
// with the tolerance.
IterationOutcome iterateColumn(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                               LayerValues& thetaNew, double dt, double maxError,
                               double maxIterations) {
  const bool buffered = p.nsoil <= kBufferedLayerLimit && p.nsnow == 0;
  IterationOutcome out;
  int averagingCount = 0;
  double tolerance = maxError;
  do {
    updateHydraulicHeads(p, cell, c, out.iterations);
    computeLayerFluxes(p, cell, c, dt, cell.river);
    if (buffered) {
      enforceStorageLimitsBuffered(p, cell, c, kStorageLimitSweeps, dt, thetaNew);
    } else {
      enforceStorageLimits(p, cell, c, kStorageLimitSweeps, dt, thetaNew);
    }
    ++out.iterations;
    // Uses the count already incremented, so the 21st pass is the first judged by the relaxed
    // limit.
    tolerance = iterationTolerance(out.iterations, maxError);
    out.error = iterateWaterContents(p, cell, c, out.iterations, dt, averagingCount);
  } while (out.error > tolerance && out.iterations < maxIterations);
  return out;
}

double exponentialBaseflow(double qbReduction, double kelsqlatInverse, double distance) {
  return qbReduction * std::exp(distance * kelsqlatInverse);
}

double columnStorage(const SoilColumn& c, int nsoil) {
  double water = 0.0;  // [mm]
  // Snow layers have indices of 0 or less and are left out.
  for (int k = 1; k <= nsoil; ++k) water += c.theta[k] * c.thickness[k] * kMmPerM;
  return water;
}
