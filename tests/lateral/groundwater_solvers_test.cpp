// Heads of the groundwater solvers against analytical solutions on a strip
// of 11 cells, the row solver against dense elimination, the report of a
// layer left unconverged, and heads that do not depend on the number of
// threads.

#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/drained_column.h"
#include "groundwater_fixture.h"
#include "support/captured_diagnostics.h"

namespace groundwater_test {
namespace {

// Dense Gaussian elimination with partial pivoting of a tridiagonal system.
std::vector<double> denseSolve(const std::vector<double>& lower, const std::vector<double>& diag,
                               const std::vector<double>& upper, const std::vector<double>& rhs) {
  const std::size_t m = diag.size();
  std::vector<std::vector<double>> a(m, std::vector<double>(m + 1, 0.0));
  for (std::size_t i = 0; i < m; ++i) {
    a[i][i] = diag[i];
    if (i > 0) a[i][i - 1] = lower[i];
    if (i + 1 < m) a[i][i + 1] = upper[i];
    a[i][m] = rhs[i];
  }
  for (std::size_t p = 0; p < m; ++p) {
    std::size_t best = p;
    for (std::size_t i = p + 1; i < m; ++i) {
      if (std::fabs(a[i][p]) > std::fabs(a[best][p])) best = i;
    }
    std::swap(a[p], a[best]);
    for (std::size_t i = p + 1; i < m; ++i) {
      const double f = a[i][p] / a[p][p];
      for (std::size_t j = p; j <= m; ++j) a[i][j] -= f * a[p][j];
    }
  }
  std::vector<double> x(m, 0.0);
  for (std::size_t i = m; i-- > 0;) {
    double s = a[i][m];
    for (std::size_t j = i + 1; j < m; ++j) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return x;
}

TEST(TridiagonalSolver, SolvesTheHandWorkedSystem) {
  std::vector<double> lower = {0.0, 1.0, 1.0};
  std::vector<double> diag = {-4.0, -4.0, -4.0};
  std::vector<double> upper = {1.0, 1.0, 0.0};
  std::vector<double> rhs = {-2.0, -4.0, -2.0};
  std::vector<double> x(3);
  solveTridiagonal(lower.data(), diag.data(), upper.data(), rhs.data(), x.data(), 3);
  EXPECT_NEAR(x[0], 6.0 / 7.0, 1e-12);
  EXPECT_NEAR(x[1], 10.0 / 7.0, 1e-12);
  EXPECT_NEAR(x[2], 6.0 / 7.0, 1e-12);
}

TEST(TridiagonalSolver, EqualsDenseEliminationOnRandomDiagonallyDominantSystems) {
  std::mt19937 random(38);
  std::uniform_real_distribution<double> off(-1.0, 1.0);
  std::uniform_real_distribution<double> extra(0.1, 3.0);
  for (int m = 1; m <= 40; ++m) {
    for (int trial = 0; trial < 5; ++trial) {
      std::vector<double> lower(m), diag(m), upper(m), rhs(m);
      for (int i = 0; i < m; ++i) {
        lower[i] = i > 0 ? off(random) : 0.0;
        upper[i] = i + 1 < m ? off(random) : 0.0;
        const double sign = trial % 2 == 0 ? -1.0 : 1.0;  // both signs of the diagonal
        diag[i] = sign * (std::fabs(lower[i]) + std::fabs(upper[i]) + extra(random));
        rhs[i] = 10.0 * off(random);
      }
      const std::vector<double> expected = denseSolve(lower, diag, upper, rhs);
      std::vector<double> x(m);
      solveTridiagonal(lower.data(), diag.data(), upper.data(), rhs.data(), x.data(), m);
      for (int i = 0; i < m; ++i) {
        EXPECT_NEAR(x[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i])))
            << "size " << m << " trial " << trial << " unknown " << i;
      }
    }
  }
}

// A strip of 11 cells of 100 m, heads fixed to 10 m and 5 m at its ends.
class StripTest : public GroundwaterTest {
 protected:
  void makeStrip(double soilDepth, double elevation, double startHead, double K,
                 double recharge) {
    makeAquifer(1, 11, 1, soilDepth);
    fill("[elevation_model]", elevation);
    fill("groundwater_distance", startHead - elevation);
    fill("gw_k_x_1", K);
    fill("gw_k_y_1", K);
    fill("gw_storage_coeff_1", 1e-8);  // storage too small to matter: steady state
    if (recharge != 0.0) fill("gw_boundary_fix_q_1", recharge);
    set("gw_boundary_fix_h_1", 1, 1, 10.0);
    set("gw_boundary_fix_h_1", 1, 11, 5.0);
  }
  double head(const gwflowclass& model, int col) const { return model.layers[1].head[1][col]; }
};

TEST_F(StripTest, ConfinedAquiferWithRechargeFollowsTheParabola) {
  // T h'' = -R: h(x) = 10 - 5 x / L + R / (2 T) x (L - x)
  for (const int method : {1, 2}) {
    SCOPED_TRACE(method);
    makeStrip(1.0, 0.0, 10.0, 1e-3, 1e-8);  // thickness 1 m, T = 1e-3 m2/s
    GroundwaterSection section;
    section.method = method;
    section.maxError = 1e-9;
    auto model = buildOk(section);
    for (int s = 0; s < 3; ++s) step(*model);
    EXPECT_NEAR(head(*model, 2), 9.95, 1e-5);
    EXPECT_NEAR(head(*model, 4), 9.55, 1e-5);
    EXPECT_NEAR(head(*model, 6), 8.75, 1e-5);
    EXPECT_EQ(head(*model, 1), 10.0);
    EXPECT_EQ(head(*model, 11), 5.0);
    model->deleteModule();
  }
}

TEST_F(StripTest, UnconfinedAquiferFollowsDupuit) {
  // h(x)^2 = 100 - 75 x / L on a bottom at 0, T = K h
  for (const int method : {1, 2}) {
    SCOPED_TRACE(method);
    makeStrip(20.0, 20.0, 10.0, 1e-4, 0.0);
    GroundwaterSection section;
    section.method = method;
    auto model = buildOk(section);
    for (int s = 0; s < 60; ++s) step(*model);
    const struct {
      int col;
      double scheme;
      double dupuit;
    } cases[] = {{2, 9.6181, 9.6177}, {6, 7.9077, 7.9057}, {10, 5.7028, 5.7009}};
    for (const auto& c : cases) {
      EXPECT_NEAR(head(*model, c.col), c.scheme, 1e-4) << "column " << c.col;
      EXPECT_NEAR(head(*model, c.col), c.dupuit, 0.003) << "column " << c.col;
    }
    model->deleteModule();
  }
}

TEST_F(StripTest, ALayerLeftUnconvergedAtTheSweepCapIsReported) {
  // The strip starts at 8 m between its fixed ends: a few sweeps leave the
  // heads far from the straight line; enough sweeps bring them to it.
  const struct {
    int method;
    int maxIterations;
    bool reported;
  } cases[] = {{1, 3, true}, {1, 100000, false}, {2, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "method " << c.method << ", cap " << c.maxIterations);
    makeStrip(1.0, 0.0, 8.0, 1e-3, 0.0);
    GroundwaterSection section;
    section.method = c.method;
    section.maxIterations = c.maxIterations;
    section.maxError = 1e-9;
    halvo_test::CapturedDiagnostics diag;
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    settings.substepCount = 2;
    int error = 0;
    gwflowclass model(error, diag.get(), &statistics, 200, "groundwater_flow", settings);
    ASSERT_EQ(error, 0) << diag.text();
    model.beginStep(24, 5, 1, 2003);
    model.runTimeStep(24, 5, 1, 2003);
    model.runTimeStep(24, 5, 1, 2003);
    const std::string warning =
        "in modul groundwater_flow: the heads of layer 1 did not converge in the step of "
        "5.1.2003 24 h, sub-step ";
    for (const char* substep : {"1", "2"}) {
      EXPECT_EQ(diag.hasEntry(kLevelWarning, warning + substep + ": largest change "), c.reported)
          << diag.text();
    }
    if (c.reported) {
      EXPECT_GT(model.lastError, section.maxError);
      EXPECT_NE(diag.text().find(" m after 3 sweeps (limit 1e-09 m)"), std::string::npos)
          << diag.text();
      EXPECT_GT(std::fabs(head(model, 6) - 7.5), 1e-3);
    } else {
      EXPECT_NEAR(head(model, 6), 7.5, 1e-4);
    }
    model.deleteModule();
  }
}

// A soil column saturated up to the ground over an aquifer whose head stands
// 3 m above it: every sub-step the aquifer gives the column the water the
// leakage factor lets through for a head difference of 1 m (the most that
// counts), and its head falls. The column sends what it cannot hold to the
// surface, so its table stays at the ground whatever layer 1's head became in
// the solve before; that head, raised by metres where a saturated column's
// small storage coefficient takes the water, must not turn the exchange
// round in the next sub-step.
TEST_F(GroundwaterTest, AnAquiferBelowASaturatedColumnDischargesIntoItEverySubStep) {
  makeAquifer(3, 3, 2, 5.0);
  fill("[elevation_model]", 100.0);  // layer 1 from 100 to 95, layer 2 from 95 to 75
  fill("aquifer_thickness_2", 20.0);
  fill("gw_storage_coeff_1", 0.01);  // what the column leaves when it is saturated
  fill("gw_storage_coeff_2", 0.2);   // its head stays 1 m above the ground for four days
  fill("gw_kolmation_1", 1e-6);      // [1/s]
  fill("groundwater_distance", 0.0);
  GroundwaterSection section;
  section.layers = 2;
  auto model = buildOk(section);
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) model->layers[2].head[r][c] = 103.0;
  }
  double previous = 103.0;  // [m] head of layer 2
  for (int s = 1; s <= 4; ++s) {
    model->runTimeStep(0, s, 1, 2003);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        EXPECT_DOUBLE_EQ(model->layers[1].leakage[r][c], 1e-6) << "sub-step " << s;
        EXPECT_NEAR(grid("baseflow")[r][c], -1e-6, 1e-12) << "sub-step " << s;
      }
    }
    const double now = model->layers[2].head[2][2];
    EXPECT_NEAR(previous - now, 1e-6 * 86400.0 / 0.2, 1e-6) << "sub-step " << s;
    previous = now;
  }
  model->deleteModule();
}

// A soil column over an aquifer whose head stands 1 m below the column's
// table, in dry weather: the leakage factor would move 86 mm a day at that
// head difference, more than the drainable pores of the column (0.03) and
// the aquifer (0.05) take before their heads meet. Each day's exchange, which
// the column takes as its table falls, stops at the heads' equilibrium: the
// table falls and the aquifer's head rises towards each other and never
// past, instead of swapping places from day to day.
TEST_F(GroundwaterTest, AColumnOverAnAquiferAtTheLeakageCapRecedesWithoutTurning) {
  struct Case {
    const char* name;
    double aquiferHead;  // [m] head of layer 2 at the start
  } cases[] = {{"aquifer 1 m below the table", 97.0}, {"aquifer 1 m above the table", 99.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    makeAquifer(3, 3, 2, 5.0);
    fill("[elevation_model]", 100.0);  // layer 1 from 100 to 95, layer 2 from 95 to 75
    fill("aquifer_thickness_2", 20.0);
    fill("gw_storage_coeff_1", 0.03);
    fill("gw_storage_coeff_2", 0.05);
    fill("gw_kolmation_1", 1e-6);          // [1/s]
    fill("groundwater_distance", -2.0);    // the column's table 2 m below the ground
    GroundwaterSection section;
    section.layers = 2;
    auto model = buildOk(section);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) model->layers[2].head[r][c] = k.aquiferHead;
    }
    constexpr double kRoundOff = 1e-9;                      // [m] heads at their equilibrium
    const double startDifference = 98.0 - k.aquiferHead;  // [m] table above the aquifer
    double previousTable = 98.0;                            // [m]
    double previousChange = 0.0;                            // [m]
    for (int day = 1; day <= 10; ++day) {
      step(*model);
      const double table = model->layers[1].head[2][2];
      const double difference = table - model->layers[2].head[2][2];
      const double change = table - previousTable;
      EXPECT_GE(difference * startDifference, -kRoundOff)
          << "day " << day << ": the heads passed each other (" << difference << " m)";
      EXPECT_LE(std::fabs(difference), std::fabs(startDifference)) << "day " << day;
      EXPECT_GE(change * previousChange, -kRoundOff * kRoundOff)
          << "day " << day << ": the table turned (" << previousChange << " m, then " << change
          << " m)";
      previousTable = table;
      if (std::fabs(change) > kRoundOff) previousChange = change;
    }
    EXPECT_NE(previousChange, 0.0);
    model->deleteModule();
  }
}

// A valley column drained by a river over an aquifer, in dry weather: the
// aquifer gives the column its exchange, the river (as the soil takes it)
// draws the table down towards its bottom 1 m below the ground. Where each
// exchange is computed from its own share of the day's start heads, the
// river's and the aquifer's pulls add up to more than the table's distance
// from where they balance, and the table saws from day to day; computed from
// the mean heads both see, it recedes. Where the aquifer stands so far
// above the column that its exchange holds at its limit, the river drains
// the steady inflow of the limit: the aquifer takes no more than that.
TEST_F(GroundwaterTest, AColumnDrainedByARiverOverAnAquiferRecedesWithoutTurning) {
  struct Case {
    const char* name;
    double table;        // [m] the column's table at the start
    double aquiferHead;  // [m] head of layer 2 at the start
  } cases[] = {{"the aquifer above the table", 99.6, 99.9},
               {"the aquifer below the table", 99.9, 99.3},
               {"the aquifer 2.5 m above the ground: the exchange at its limit", 99.6, 102.5}};
  constexpr double kDrain = 5e-6;        // [1/s] a river 5 m wide, bed 1e-4 1/s, cells of 100 m
  constexpr double kRiverBottom = 99.0;  // [m]
  constexpr double kColumnPores = 0.1;   // [-]
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    makeAquifer(3, 3, 2, 5.0);
    fill("[elevation_model]", 100.0);
    fill("aquifer_thickness_2", 20.0);
    fill("gw_storage_coeff_1", kColumnPores);
    fill("gw_storage_coeff_2", 0.05);
    fill("gw_kolmation_1", 1e-6);  // [1/s]
    fill("groundwater_distance", k.table - 100.0);
    add("river_drain_coefficient", kDrain);
    add("river_drain_level", kRiverBottom);
    GroundwaterSection section;
    section.layers = 2;
    auto model = buildOk(section);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) model->layers[2].head[r][c] = k.aquiferHead;
    }
    double previousChange = 0.0;  // [m]
    for (int day = 1; day <= 10; ++day) {
      const double table = 100.0 + grid("groundwater_distance")[2][2];  // [m]
      DrainedColumn drained;
      drained.leakage = 1e-6;
      drained.aquiferHead = model->layers[2].head[2][2];
      drained.aquiferStorage = 0.05;
      drained.drain = kDrain;
      drained.drainLevel = kRiverBottom;
      drained.storage = kColumnPores;
      drained.headLimit = kExchangeHeadLimit;
      const DrainedHeads mean = meanDrainedHeads(drained, table, 86400.0);
      const double river = kDrain * std::fmax(0.0, mean.table - kRiverBottom);
      step(*model);  // the column takes the aquifer's exchange
      EXPECT_NEAR(model->layers[1].leakage[2][2], 1e-6 * mean.difference, 1e-18) << "day " << day;
      for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
          grid("groundwater_distance")[r][c] -= river * 86400.0 / kColumnPores;
        }
      }
      const double change = 100.0 + grid("groundwater_distance")[2][2] - table;
      EXPECT_GE(change * previousChange, 0.0)
          << "day " << day << ": the table turned (" << previousChange << " m, then " << change
          << " m)";
      EXPECT_GE(table + change, kRiverBottom) << "day " << day;
      if (change != 0.0) previousChange = change;
    }
    model->deleteModule();
  }
}

// Two layers on 12 x 9 cells with hills of head, recharge and leakage.
class ThreadCountTest : public GroundwaterTest {
 protected:
  std::vector<double> run(int method, int threads) {
    makeAquifer(12, 9, 2, 5.0);
    fill("[elevation_model]", 100.0);
    fill("gw_kolmation_1", 1e-6);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        set("groundwater_distance", r, c, -1.0 - 0.3 * ((r * 7 + c * 3) % 5));
        set("gw_k_x_1", r, c, 1e-4 * (1 + (r + c) % 3));
        set("gw_boundary_fix_q_1", r, c, (r + c) % 4 == 0 ? 2e-8 : N);
      }
    }
    set("gw_boundary_fix_h_2", 6, 1, 90.0);
    GroundwaterSection section;
    section.method = method;
    section.layers = 2;
    section.maxError = 1e-6;
    section.sor = method == 1 ? 0.0 : 1.0;  // dynamic relaxation
    auto model = buildOk(section);
    const int previous = omp_get_max_threads();
    omp_set_num_threads(threads);
    for (int s = 0; s < 4; ++s) step(*model);
    omp_set_num_threads(previous);
    std::vector<double> heads;
    for (int k = 1; k <= 2; ++k) {
      for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) heads.push_back(model->layers[k].head[r][c]);
      }
    }
    model->deleteModule();
    return heads;
  }
};

TEST_F(ThreadCountTest, HeadsAreIdenticalForOneAndFourThreads) {
  for (const int method : {1, 2}) {
    const std::vector<double> one = run(method, 1);
    const std::vector<double> four = run(method, 4);
    ASSERT_EQ(one.size(), four.size());
    EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0)
        << "method " << method;
  }
}

}  // namespace
}  // namespace groundwater_test
