// The mean heads of a soil column and the aquifer below it over a step, as
// the aquifer's exchange and a river draining the column move them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/drained_column.h"

namespace {

constexpr double kDay = 86400.0;  // [s]

// A valley cell: leakage 1e-6 1/s to the aquifer (86 mm a day per metre of
// head difference, at most 1 m), a river 5 m wide with a bed leakage of
// 1e-4 1/s on a cell of 100 m (Cr = 5e-6 1/s), the river bottom 1 m below
// the ground (99 m), drainable pores 0.1 in the column and 0.05 in the
// aquifer.
DrainedColumn valleyCell(double aquiferHead) {
  DrainedColumn d;
  d.leakage = 1e-6;
  d.aquiferHead = aquiferHead;
  d.aquiferStorage = 0.05;
  d.drain = 5e-6;
  d.drainLevel = 99.0;
  d.storage = 0.1;
  d.headLimit = kExchangeHeadLimit;
  return d;
}

// The means of h and H over the step by many small classical Runge-Kutta
// steps of S dh/dt = q - Cr (h - zb), Sa dH/dt = -q, the exchange
// q = Ca (H - h) held within the head limit. The means are summed as their
// departures from the start heads, so that a step that moves the heads by
// little keeps its digits.
DrainedHeads integrated(const DrainedColumn& d, double h0, double dt) {
  const int steps = 20000;
  const double k = dt / steps;
  const auto slope = [&](double u, double U, double& du, double& dU) {
    double difference = d.aquiferHead + U - (h0 + u);  // [m]
    if (d.headLimit > 0.0) difference = std::clamp(difference, -d.headLimit, d.headLimit);
    const double exchange = d.leakage * difference;  // [m/s]
    du = (exchange - d.drain * (h0 + u - d.drainLevel)) / d.storage;
    dU = d.aquiferStorage > 0.0 ? -exchange / d.aquiferStorage : 0.0;
  };
  double u = 0.0;  // h - h0 [m]
  double U = 0.0;  // H - H0 [m]
  DrainedHeads sum{0.0, 0.0, 0.0};
  for (int i = 0; i < steps; ++i) {
    double a1, b1, a2, b2, a3, b3, a4, b4;
    slope(u, U, a1, b1);
    slope(u + 0.5 * k * a1, U + 0.5 * k * b1, a2, b2);
    slope(u + 0.5 * k * a2, U + 0.5 * k * b2, a3, b3);
    slope(u + k * a3, U + k * b3, a4, b4);
    const double uNext = u + k / 6.0 * (a1 + 2.0 * a2 + 2.0 * a3 + a4);
    const double UNext = U + k / 6.0 * (b1 + 2.0 * b2 + 2.0 * b3 + b4);
    sum.table += 0.5 * (u + uNext) / steps;  // trapezoids: second order, fine at this step
    sum.aquifer += 0.5 * (U + UNext) / steps;
    u = uNext;
    U = UNext;
  }
  return sum;  // departures from the start heads [m]
}

TEST(DrainedColumn, TheMeanHeadsAreThoseOfTheStoresOverTheStep) {
  struct Case {
    const char* what;
    double leakage;         // [1/s]
    double aquiferStorage;  // [-]
    double drain;           // [1/s]
    double table;           // [m] at the step start
    double aquiferHead;     // [m]
    double dt;              // [s]
    bool atLimit;           // the exchange at its limit all step long
  };
  const Case cases[] = {
      {"river and aquifer over a day", 1e-6, 0.05, 5e-6, 99.6, 99.9, kDay, false},
      {"the aquifer below the river bottom", 1e-6, 0.05, 5e-6, 99.4, 98.0, kDay, false},
      {"no river: two stores meet", 1e-6, 0.05, 0.0, 98.0, 97.0, kDay, false},
      {"an aquifer that holds its head", 1e-6, 0.0, 5e-6, 99.6, 99.9, kDay, false},
      {"a tight bed over an hour", 1e-7, 0.2, 5e-8, 99.5, 100.3, 3600.0, false},
      // Both rates far below a step's worth: the weight of the start slope
      // is its series.
      {"a tight bed over a minute", 3e-8, 0.2, 5e-8, 99.6, 99.9, 60.0, false},
      // The aquifer's exchange at its limit all step long: a steady inflow
      // that the river drains, or a steady outflow.
      {"the aquifer 2.5 m above the table, a river", 1e-6, 0.2, 5e-6, 99.4, 101.9, kDay, true},
      {"the aquifer 2.5 m below the table, a river", 1e-6, 0.2, 5e-6, 99.8, 97.3, kDay, true},
      {"the aquifer 2.5 m above the table, no river", 1e-6, 0.2, 0.0, 98.0, 100.5, kDay, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DrainedColumn d = valleyCell(k.aquiferHead);
    d.leakage = k.leakage;
    d.aquiferStorage = k.aquiferStorage;
    d.drain = k.drain;
    const DrainedHeads mean = meanDrainedHeads(d, k.table, k.dt);
    // Below the limit the means are those of the linear stores (the limit
    // may hold the exchange for a while, as in the second case, whose start
    // difference is 1.4 m: the step's mean decides).
    DrainedColumn linear = d;
    if (!k.atLimit) linear.headLimit = 0.0;
    const DrainedHeads moved = integrated(linear, k.table, k.dt);
    EXPECT_NEAR(mean.table - k.table, moved.table, 1e-8 * std::fabs(moved.table) + 1e-12);
    EXPECT_NEAR(mean.aquifer - k.aquiferHead, moved.aquifer,
                1e-8 * std::fabs(moved.aquifer) + 1e-12);
    if (k.atLimit) {
      EXPECT_EQ(std::fabs(mean.difference), kExchangeHeadLimit);
    } else {
      EXPECT_LT(std::fabs(mean.difference), kExchangeHeadLimit);
      EXPECT_DOUBLE_EQ(mean.difference, mean.aquifer - mean.table);
    }
  }
  // Without an aquifer the table recedes to the river bottom.
  DrainedColumn alone = valleyCell(0.0);
  alone.leakage = 0.0;
  const DrainedHeads receding = meanDrainedHeads(alone, 99.4, kDay);
  const DrainedHeads moved = integrated(alone, 99.4, kDay);
  EXPECT_NEAR(receding.table - 99.4, moved.table, 1e-8 * std::fabs(moved.table));
  // Nothing to exchange: the heads stay.
  DrainedColumn none = valleyCell(99.9);
  none.leakage = 0.0;
  none.drain = 0.0;
  const DrainedHeads still = meanDrainedHeads(none, 99.6, kDay);
  EXPECT_EQ(still.table, 99.6);
  EXPECT_EQ(still.aquifer, 99.9);
}

// The weights of the start slope in the mean over a step, psi(z) =
// (e^z - 1 - z) / z^2 = sum z^n / (n + 2)! and its derivative, on both sides
// of where each switches from its closed form to its series (|z| 1e-4 and
// 1e-3), against many terms of the series. The closed forms lose digits
// near 0 (their terms cancel), the short series far from it.
TEST(DrainedColumn, TheStepWeightsFollowTheirSeriesOnBothSidesOfTheSwitch) {
  // sum over n of z^n / (n + 2)! (derivative 0) or n z^(n - 1) / (n + 2)!
  // (derivative 1).
  const auto series = [](long double z, int derivative) {
    long double sum = 0.0L;
    long double power = 1.0L;      // z^(n - derivative)
    long double factorial = 2.0L;  // (n + 2)!
    for (int n = derivative; n <= 40; ++n) {
      if (n > derivative) power *= z;
      factorial *= n > 0 ? static_cast<long double>(n + 2) : 1.0L;
      sum += (derivative == 0 ? 1.0L : static_cast<long double>(n)) * power / factorial;
    }
    return sum;
  };
  struct Case {
    double z;
    double psiTolerance;    // relative
    double slopeTolerance;  // relative
  };
  const Case cases[] = {
      {0.0, 1e-15, 1e-15},      {2e-5, 1e-13, 1e-10},    {-9e-5, 1e-13, 1e-10},
      {1.1e-4, 1e-10, 1e-10},   {-5e-4, 1e-10, 1e-10},   {9e-4, 1e-10, 1e-10},
      {-1.1e-3, 1e-10, 1e-5},   {2e-3, 1e-10, 1e-6},     {-0.05, 1e-13, 1e-10},
      {0.5, 1e-14, 1e-13},      {-3.0, 1e-14, 1e-14},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.z);
    const auto psi = static_cast<double>(series(k.z, 0));
    const auto slope = static_cast<double>(series(k.z, 1));
    EXPECT_NEAR(drained_column_detail::psi(k.z), psi, k.psiTolerance * psi);
    EXPECT_NEAR(drained_column_detail::psiSlope(k.z), slope, k.slopeTolerance * slope);
  }
}

// Day after day, the aquifer gives the column Ca (H - h) and the river takes
// Cr (h - zb), each from the mean heads of the day: the table recedes
// towards its equilibrium without turning, and never below the river bottom,
// where each exchange computed alone from its own share of the start
// difference overshoots (in these cases the table turns on most days).
TEST(DrainedColumn, AValleyColumnRecedesDayByDayWithoutTurning) {
  struct Case {
    const char* what;
    double table;        // [m]
    double aquiferHead;  // [m]
  };
  const Case cases[] = {
      {"the aquifer above the table", 99.6, 99.9},
      {"the aquifer above the ground", 99.2, 100.5},
      {"the aquifer below the table", 99.9, 99.3},
      // Beyond the limit the aquifer gives the column Ca x 1 m a day,
      // which the river drains.
      {"the aquifer 2.5 m above the ground", 99.2, 102.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DrainedColumn d = valleyCell(k.aquiferHead);
    double h = k.table;
    double previousChange = 0.0;  // [m]
    for (int day = 1; day <= 15; ++day) {
      const DrainedHeads mean = meanDrainedHeads(d, h, kDay);
      const double exchange = d.leakage * mean.difference;                      // [m/s]
      const double river = d.drain * std::fmax(0.0, mean.table - d.drainLevel);  // [m/s]
      const double next = h + (exchange - river) * kDay / d.storage;
      d.aquiferHead -= exchange * kDay / d.aquiferStorage;
      const double change = next - h;
      EXPECT_GE(change * previousChange, 0.0) << "day " << day << ": the table turned";
      EXPECT_GE(next, d.drainLevel - 1e-9) << "day " << day;
      if (change != 0.0) previousChange = change;
      h = next;
    }
  }
}

}  // namespace
