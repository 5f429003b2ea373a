// The table of a soil column over an aquifer and beside a river, over one
// step: the aquifer gives the column Ca (H - h) and the river takes
// Cr (h - zb), both per area [m/s]. The soil computes the river's part while
// it solves the column, the aquifer the exchange when it solves its heads;
// both take the exchange of the step from the same mean heads, those of the
// exact solution of the two linear stores over the step, so that together
// they move the water as the stores do and neither overshoots the heads
// both pull towards.
#pragma once

#include <algorithm>
#include <cmath>

// Largest head difference between the aquifer and the column that drives
// their exchange [m]: beyond it the exchange holds Ca x 1 m.
inline constexpr double kExchangeHeadLimit = 1.0;
// Smallest storage coefficient of a column's table [-].
inline constexpr double kMinTableStorage = 0.01;

// Storage coefficient of a column's table in a layer [-]: its drainable
// pores, the saturated water content less the field capacity, never below
// kMinTableStorage. The soil hands it to the aquifer, and both take it for
// the column's store when they share the mean heads; the river drains a
// table in a nearly saturated layer through the free pores that its rise
// filled there.
inline double tableStorageCoefficient(double thetaSat, double fieldCapacity) {
  return std::max(kMinTableStorage, thetaSat - fieldCapacity);
}

struct DrainedColumn {
  double leakage = 0.0;         // [1/s] Ca, aquifer <-> column (0: no aquifer)
  double aquiferHead = 0.0;     // [m] H at the step start
  double aquiferStorage = 0.0;  // [-] storage coefficient of the aquifer (0: holds its head)
  double drain = 0.0;           // [1/s] Cr, column -> river (0: no river drains it)
  double drainLevel = 0.0;      // [m] zb, the river bottom
  double storage = 0.0;         // [-] drainable pores of the column at its table
  double headLimit = 0.0;       // [m] largest |H - h| that drives the exchange (0: none)
};

struct DrainedHeads {
  double table = 0.0;    // [m] mean h over the step
  double aquifer = 0.0;  // [m] mean H over the step
  // [m] the mean head difference H - h that drives the step's exchange,
  // within the limit: the exchange is Ca times it.
  double difference = 0.0;
};

namespace drained_column_detail {

// psi(z) = (e^z - 1 - z) / z^2, the weight of the start slope in the mean of
// an exponential over a step, and its derivative.
inline double psi(double z) {
  if (std::fabs(z) < 1e-4) return 0.5 + z / 6.0 + z * z / 24.0;
  return (std::expm1(z) - z) / (z * z);
}
inline double psiSlope(double z) {
  if (std::fabs(z) < 1e-3) return 1.0 / 6.0 + z / 12.0 + z * z / 40.0;
  return (std::exp(z) * (z - 2.0) + z + 2.0) / (z * z * z);
}

// Share of its start distance to equilibrium by which a store draining at
// the rate k over a step of x = k dt stands away from it on average:
// (1 - e^-x) / x.
inline double meanRecessionShare(double x) {
  return x > 1e-12 ? -std::expm1(-x) / x : 1.0;
}

}  // namespace drained_column_detail

// Mean heads over a step of dt [s] of the column (table h0 [m] at its start)
// and the aquifer below it: with y = (h, H), S dh/dt = Ca (H - h) - Cr (h - zb)
// and Sa dH/dt = -Ca (H - h), the mean of y over the step is
// y0 + dt psi(A dt) (A y0 + b), psi evaluated on the 2x2 matrix from its two
// real eigenvalues. Without a river this is the mean of the two stores
// exchanging alone, without an aquifer the recession of the column towards
// the river bottom.
//
// Where the mean difference of the two goes beyond the limit, the exchange
// holds Ca x limit over the whole step: the column takes that steady inflow
// (or outflow) and drains to the river from it, and the aquifer's head moves
// by it linearly; the means are those of that step.
inline DrainedHeads meanDrainedHeads(const DrainedColumn& d, double h0, double dt) {
  using drained_column_detail::meanRecessionShare;
  using drained_column_detail::psi;
  using drained_column_detail::psiSlope;
  DrainedHeads mean{h0, d.aquiferHead, d.aquiferHead - h0};
  if (!(d.storage > 0.0) || !(d.leakage + d.drain > 0.0)) return mean;
  const double inverseAquifer = d.aquiferStorage > 0.0 ? 1.0 / d.aquiferStorage : 0.0;
  // M = A dt.
  const double a11 = -(d.leakage + d.drain) * dt / d.storage;
  const double a12 = d.leakage * dt / d.storage;
  const double a21 = d.leakage * dt * inverseAquifer;
  const double a22 = -a21;
  // dt (A y0 + b): the change each head would make over the step at its
  // start rate [m].
  const double f1 = (d.leakage * (d.aquiferHead - h0) - d.drain * (h0 - d.drainLevel)) * dt /
                    d.storage;
  const double f2 = -d.leakage * (d.aquiferHead - h0) * dt * inverseAquifer;
  const double half = 0.5 * (a11 + a22);
  const double root = std::sqrt(std::max(0.0, half * half - (a11 * a22 - a12 * a21)));
  const double l1 = half + root;
  const double l2 = half - root;
  // psi(M) = p I + q M on the eigenvalues (Sylvester), or from the slope at
  // a double eigenvalue.
  double p = 0.0;
  double q = 0.0;
  if (root > 1e-9 * std::max(1.0, std::fabs(half))) {
    q = (psi(l1) - psi(l2)) / (l1 - l2);
    p = psi(l1) - q * l1;
  } else {
    q = psiSlope(half);
    p = psi(half) - q * half;
  }
  mean.table = h0 + p * f1 + q * (a11 * f1 + a12 * f2);
  mean.aquifer = d.aquiferHead + p * f2 + q * (a21 * f1 + a22 * f2);
  mean.difference = mean.aquifer - mean.table;
  if (!(d.headLimit > 0.0) || !(std::fabs(mean.difference) > d.headLimit)) return mean;
  // The limited exchange: a steady inflow Q = Ca x limit [m/s] (negative:
  // outflow) into the column, which drains towards zb + Q / Cr.
  mean.difference = std::copysign(d.headLimit, mean.difference);
  const double inflow = d.leakage * mean.difference;  // [m/s]
  if (d.drain > 0.0) {
    const double equilibrium = d.drainLevel + inflow / d.drain;  // [m]
    mean.table = equilibrium +
                 (h0 - equilibrium) * meanRecessionShare(d.drain * dt / d.storage);
  } else {
    mean.table = h0 + 0.5 * inflow * dt / d.storage;
  }
  mean.aquifer = d.aquiferHead - 0.5 * inflow * dt * inverseAquifer;
  return mean;
}
