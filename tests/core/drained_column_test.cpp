// The mean heads of a soil column and the aquifer below it over a step, as
// the aquifer's exchange and a river draining the column move them.

#include <gtest/gtest.h>

#include <cmath>

#include "core/drained_column.h"

namespace {

constexpr double kDay = 86400.0;  // [s]

// A valley cell: leakage 1e-6 1/s to the aquifer (86 mm a day per metre of
// head difference), a river 5 m wide with a bed leakage of 1e-4 1/s on a
// cell of 100 m (Cr = 5e-6 1/s), the river bottom 1 m below the ground
// (99 m), drainable pores 0.1 in the column and 0.05 in the aquifer.
DrainedColumn valleyCell(double aquiferHead) {
  DrainedColumn d;
  d.leakage = 1e-6;
  d.aquiferHead = aquiferHead;
  d.aquiferStorage = 0.05;
  d.drain = 5e-6;
  d.drainLevel = 99.0;
  d.storage = 0.1;
  return d;
}

// The means of h and H over the step by many small classical Runge-Kutta
// steps of S dh/dt = Ca (H - h) - Cr (h - zb), Sa dH/dt = -Ca (H - h).
DrainedHeads integrated(const DrainedColumn& d, double h, double dt) {
  const int steps = 20000;
  const double k = dt / steps;
  double H = d.aquiferHead;
  const auto slope = [&](double hh, double HH, double& dh, double& dH) {
    const double exchange = d.leakage * (HH - hh);  // [m/s]
    dh = (exchange - d.drain * (hh - d.drainLevel)) / d.storage;
    dH = d.aquiferStorage > 0.0 ? -exchange / d.aquiferStorage : 0.0;
  };
  DrainedHeads sum{0.0, 0.0};
  for (int i = 0; i < steps; ++i) {
    double a1, b1, a2, b2, a3, b3, a4, b4;
    slope(h, H, a1, b1);
    slope(h + 0.5 * k * a1, H + 0.5 * k * b1, a2, b2);
    slope(h + 0.5 * k * a2, H + 0.5 * k * b2, a3, b3);
    slope(h + k * a3, H + k * b3, a4, b4);
    const double hNext = h + k / 6.0 * (a1 + 2.0 * a2 + 2.0 * a3 + a4);
    const double HNext = H + k / 6.0 * (b1 + 2.0 * b2 + 2.0 * b3 + b4);
    sum.table += 0.5 * (h + hNext) / steps;  // trapezoids: second order, fine at this step
    sum.aquifer += 0.5 * (H + HNext) / steps;
    h = hNext;
    H = HNext;
  }
  return sum;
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
  };
  const Case cases[] = {
      {"river and aquifer over a day", 1e-6, 0.05, 5e-6, 99.6, 99.9, kDay},
      {"the aquifer below the river bottom", 1e-6, 0.05, 5e-6, 99.4, 98.0, kDay},
      {"no river: two stores meet", 1e-6, 0.05, 0.0, 98.0, 97.0, kDay},
      {"no aquifer: the table recedes to the river bottom", 0.0, 0.05, 5e-6, 99.4, 0.0, kDay},
      {"an aquifer that holds its head", 1e-6, 0.0, 5e-6, 99.6, 99.9, kDay},
      {"a tight bed over an hour", 1e-7, 0.2, 5e-8, 99.5, 100.5, 3600.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DrainedColumn d = valleyCell(k.aquiferHead);
    d.leakage = k.leakage;
    d.aquiferStorage = k.aquiferStorage;
    d.drain = k.drain;
    const DrainedHeads mean = meanDrainedHeads(d, k.table, k.dt);
    const DrainedHeads expected = integrated(d, k.table, k.dt);
    EXPECT_NEAR(mean.table, expected.table, 1e-7);
    EXPECT_NEAR(mean.aquifer, expected.aquifer, 1e-7);
  }
  // Nothing to exchange: the heads stay.
  DrainedColumn none = valleyCell(99.9);
  none.leakage = 0.0;
  none.drain = 0.0;
  const DrainedHeads still = meanDrainedHeads(none, 99.6, kDay);
  EXPECT_EQ(still.table, 99.6);
  EXPECT_EQ(still.aquifer, 99.9);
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
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    DrainedColumn d = valleyCell(k.aquiferHead);
    double h = k.table;
    double previousChange = 0.0;  // [m]
    for (int day = 1; day <= 15; ++day) {
      const DrainedHeads mean = meanDrainedHeads(d, h, kDay);
      const double exchange = d.leakage * (mean.aquifer - mean.table);        // [m/s]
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
