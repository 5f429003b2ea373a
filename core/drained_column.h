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

struct DrainedColumn {
  double leakage = 0.0;         // [1/s] Ca, aquifer <-> column (0: no aquifer)
  double aquiferHead = 0.0;     // [m] H at the step start
  double aquiferStorage = 0.0;  // [-] storage coefficient of the aquifer (0: holds its head)
  double drain = 0.0;           // [1/s] Cr, column -> river (0: no river drains it)
  double drainLevel = 0.0;      // [m] zb, the river bottom
  double storage = 0.0;         // [-] drainable pores of the column at its table
};

struct DrainedHeads {
  double table = 0.0;    // [m] mean h over the step
  double aquifer = 0.0;  // [m] mean H over the step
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

}  // namespace drained_column_detail

// Mean heads over a step of dt [s] of the column (table h0 [m] at its start)
// and the aquifer below it: with y = (h, H), S dh/dt = Ca (H - h) - Cr (h - zb)
// and Sa dH/dt = -Ca (H - h), the mean of y over the step is
// y0 + dt psi(A dt) (A y0 + b), psi evaluated on the 2x2 matrix from its two
// real eigenvalues. Without a river this is the mean of the two stores
// exchanging alone, without an aquifer the recession of the column towards
// the river bottom.
inline DrainedHeads meanDrainedHeads(const DrainedColumn& d, double h0, double dt) {
  using drained_column_detail::psi;
  using drained_column_detail::psiSlope;
  DrainedHeads mean{h0, d.aquiferHead};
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
  return mean;
}
