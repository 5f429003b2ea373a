// Groundwater flow: leakage between layers, the conductances between
// neighbouring cells and the Darcy fluxes of the cells.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/drained_column.h"
#include "core/parallel_rows.h"
#include "lateral/groundwater_flow_model.h"

namespace {

// Head above the top of a layer from which it counts as full [m].
constexpr double kFullLayerMargin = 0.01;
// Head of layer 1 this close to the ground counts as a table at the ground [m].
constexpr double kGroundTableTolerance = 0.001;
// Exchange number below which the step's exchange is the plain Darcy rate [-].
constexpr double kSmallExchange = 1e-12;

// Share of the rate C·d that two stores exchanging at that rate pass through
// their common face over a step, on average, when their head difference d
// decays as they exchange: (1 - e^-x) / x with x = C·Δt·(1/S_upper +
// 1/S_lower), the exact solution of the two linear stores over the step. A
// store that spills what it receives (1/S = 0) keeps its head. The exchange
// thus never carries the heads past each other within a step, as the rate of
// the step start would where C·Δt exceeds the smaller storage coefficient,
// and a column over the aquifer recedes instead of swinging round its
// equilibrium from step to step.
double exchangeShare(double coefficient, double dt, double inverseStorageSum) {
  const double x = coefficient * dt * inverseStorageSum;
  if (!(x > kSmallExchange)) return 1.0;
  return -std::expm1(-x) / x;
}

double inverseStorage(double storageCoefficient) {
  return storageCoefficient > 0.0 ? 1.0 / storageCoefficient : 0.0;
}

// Harmonic mean of two cell transmissivities, or the wet side's value where
// water runs from a wet cell down into a dry one [m2/s].
double conductance(double tP, double tN, double headP, double headN, double dryConductivityP,
                   double dryConductivityN, double glacierP, double glacierN) {
  if (tP > 0.0 && tN > 0.0) return 2.0 * tP * tN / (tP + tN);
  if (tP > 0.0) {
    return headP > headN && dryConductivityN > 0.0 && glacierN == 0.0 ? tP : 0.0;
  }
  if (tN > 0.0) {
    return headN > headP && dryConductivityP > 0.0 && glacierP == 0.0 ? tN : 0.0;
  }
  return 0.0;
}

}  // namespace

void gwflowclass::computeLeakage() {
  const double dt = timeStepSeconds();  // [s]
  for (int f = 1; f < layerCount; ++f) {
    GroundwaterLayer& upper = layers[static_cast<std::size_t>(f)];
    const GroundwaterLayer& lower = layers[static_cast<std::size_t>(f + 1)];
    forEachRow(firstRow, lastRow, [&](int r) {
      for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
        if (!ownRegion(r, c)) continue;
        if (!zoneValid(r, c) || glacierFraction(r, c) >= 1.0) {
          upper.leakage[r][c] = 0.0;
          continue;
        }
        const double hu = upper.head[r][c];
        const double hl = lower.head[r][c];
        const double top = lower.aquiferTop[r][c];
        double d = 0.0;  // [m] head difference driving water up
        if (hu < hl || top <= hl) {
          d = hl - hu;
        } else {
          // The lower layer is unsaturated: the upper one drains only where
          // its head stands below the top of the lower one.
          d = top - hu <= 0.0 ? top - hu : 0.0;
        }
        // A column whose table stands at the ground sends what rises into it
        // to the surface: its head does not rise with the exchange.
        const bool spills = f == 1 && d > 0.0 && groundwaterDistance != nullptr &&
                            groundwaterDistance[r][c] >= -kGroundTableTolerance;
        const double inverseSum = (spills ? 0.0 : inverseStorage(upper.storageCoefficient[r][c])) +
                                  inverseStorage(lower.storageCoefficient[r][c]);
        const double coefficient = upper.leakageCoefficient[r][c];  // [1/s]
        double mean = d * exchangeShare(coefficient, dt, inverseSum);  // [m]
        if (f == 1 && !spills && (hu < hl || top <= hl) && riverDrain != nullptr &&
            riverDrainLevel != nullptr && riverDrain[r][c] > 0.0 &&
            hu > riverDrainLevel[r][c]) {
          // A river drains the column: the exchange follows the mean heads
          // of column and aquifer as the river draws the table down with
          // it, and the soil takes the river's water from the same means.
          DrainedColumn drained;
          drained.leakage = coefficient;
          drained.aquiferHead = hl;
          drained.aquiferStorage = lower.storageCoefficient[r][c];
          drained.drain = riverDrain[r][c];
          drained.drainLevel = riverDrainLevel[r][c];
          drained.storage = upper.storageCoefficient[r][c];
          drained.headLimit = kExchangeHeadLimit;
          mean = meanDrainedHeads(drained, hu, dt).difference;
        }
        // The exchange of the step, and never more than a head difference of
        // kExchangeHeadLimit drives.
        const double driven = std::clamp(mean, -kExchangeHeadLimit, kExchangeHeadLimit);
        upper.leakage[r][c] = driven * coefficient;
      }
    });
  }
}

void gwflowclass::computeConductances() {
  for (int k = 1; k <= layerCount; ++k) {
    GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    // Effective thickness of layer 1 above frozen ground [m].
    const auto effectiveThickness = [&](int r, int c, double d) {
      if (k != 1) return d;
      if (frozenSoilGrid != nullptr) {
        const double frozen = frozenSoilGrid[r][c];
        return frozen > nodata ? std::max(0.0, d - frozen * frozenDepthScaling) : d;
      }
      if (thawDepthGrid != nullptr) {
        const double thaw = thawDepthGrid[r][c];
        return thaw > nodata ? std::min(-thaw, d) : d;
      }
      return d;
    };
    // Transmissivity of one cell for the conductivity K [m2/s]; `strict`
    // asks a head above (not at) the full level.
    const auto cellTransmissivity = [&](int r, int c, double thickness, double K, bool strict) {
      if (glacierFraction(r, c) > 0.0) return 0.0;
      const double head = L.head[r][c];
      const double full = L.aquiferTop[r][c] + kFullLayerMargin;
      if (strict ? head > full : head >= full) return thickness * K;
      return (head - L.aquiferTop[r][c] + effectiveThickness(r, c, thickness)) * K;
    };
    const auto neighbourPresent = [&](int r, int c, int rn, int cn) {
      if (rn < 1 || rn > nrows || cn < 1 || cn > ncols) return false;
      if (!zoneValid(rn, cn)) return false;
      return flowControl != 3 || zoneGrid[rn][cn] == zoneGrid[r][c];
    };
    // Every column: the solvers read the conductances of cells outside the
    // valid range too, which must hold 0 there.
    forEachRow(firstRow, lastRow, [&](int r) {
      for (int c = 1; c <= ncols; ++c) {
        if (!isActive(r, c) || glacierFraction(r, c) >= 1.0) {
          // Cells of another process's region keep what that process sent.
          if (ownRegion(r, c) || !zoneValid(r, c)) {
            L.transmissivityX[r][c] = 0.0;
            L.transmissivityY[r][c] = 0.0;
          }
          continue;
        }
        const double d = L.aquiferThickness[r][c];
        const double gP = glacierFraction(r, c);
        double tx = 0.0;
        if (neighbourPresent(r, c, r, c + 1)) {
          const double dE = glacierFraction(r, c + 1) >= 1.0 ? 0.0 : L.aquiferThickness[r][c + 1];
          const double tP = cellTransmissivity(r, c, d, L.conductivityX[r][c], true);
          const double tE = cellTransmissivity(r, c + 1, dE, L.conductivityX[r][c + 1], false);
          tx = conductance(tP, tE, L.head[r][c], L.head[r][c + 1], L.conductivityX[r][c],
                           L.conductivityX[r][c + 1], gP, glacierFraction(r, c + 1));
        }
        double ty = 0.0;
        if (neighbourPresent(r, c, r + 1, c)) {
          const double dS = glacierFraction(r + 1, c) >= 1.0 ? 0.0 : L.aquiferThickness[r + 1][c];
          const double tP = cellTransmissivity(r, c, d, L.conductivityY[r][c], false);
          const double tS = cellTransmissivity(r + 1, c, dS, L.conductivityY[r + 1][c], false);
          ty = conductance(tP, tS, L.head[r][c], L.head[r + 1][c], L.conductivityY[r][c],
                           L.conductivityY[r + 1][c], gP, glacierFraction(r + 1, c));
        }
        L.transmissivityX[r][c] = tx;
        L.transmissivityY[r][c] = ty;
      }
    });
    mpiExchangeGrid(L.registryIndex[4], L.transmissivityX.get());
    mpiExchangeGrid(L.registryIndex[5], L.transmissivityY.get());
  }
}

void gwflowclass::computeCellFlows() {
  for (int k = 1; k <= layerCount; ++k) {
    GroundwaterLayer& L = layers[static_cast<std::size_t>(k)];
    // The flows the solve moved water with.
    const GridMatrix head = L.flowHead.get();
    forEachRow(firstRow, lastRow, [&](int r) {
      for (int c = firstColumn(r); c <= lastColumn(r); ++c) {
        if (!ownRegion(r, c)) continue;
        if (!zoneValid(r, c) || glacierFraction(r, c) >= 1.0) {
          L.flowX[r][c] = 0.0;
          L.flowY[r][c] = 0.0;
          continue;
        }
        const double h = head[r][c];
        if (c == ncols) {
          L.flowX[r][c] = 0.0;
        } else if (!(zoneGrid[r][c + 1] > nodata)) {
          L.flowX[r][c] = nodata;
        } else if (glacierFraction(r, c + 1) >= 1.0) {
          L.flowX[r][c] = 0.0;
        } else {
          L.flowX[r][c] = (h - head[r][c + 1]) * L.conductivityX[r][c] / dxAt(r, c);
        }
        if (r == nrows) {
          L.flowY[r][c] = 0.0;
        } else if (!(zoneGrid[r + 1][c] > nodata)) {
          L.flowY[r][c] = nodata;
        } else if (glacierFraction(r + 1, c) >= 1.0) {
          L.flowY[r][c] = 0.0;
        } else {
          L.flowY[r][c] = (h - head[r + 1][c]) * L.conductivityY[r][c] / dyAt(r, c);
        }
      }
    });
    mpiExchangeGrid(L.registryIndex[6], L.flowX.get());
    mpiExchangeGrid(L.registryIndex[7], L.flowY.get());
  }
}
