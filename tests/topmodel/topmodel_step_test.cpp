// The time step of the TOPMODEL soil model: the closed forms against hand
// values, the cell step's special cases, the water balance of every
// subbasin, equal results for any number of threads, glacier and lake
// cells, the choice of the water input and the slope-stability index.

#include <omp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "topmodel/infiltration_model.h"
#include "topmodel/topmodel_cell.h"
#include "topmodel/topmodel_fixture.h"

namespace topmodel_test {
namespace {

TEST(TopmodelForms, BaseflowPercolationConductivityAndFlowTimesMatchHandValues) {
  // 60-minute step, Tkorr 1e-4, mean index 8, m = 20 mm.
  const double q0 = baseflowAtSaturation(60.0, 1e-4, 8.0);
  EXPECT_NEAR(q0, 120.7665, 1e-4);
  struct Deficit {
    double deficit, baseflow, tolerance;
  };
  for (const Deficit& d : {Deficit{0, 120.77, 5e-3}, Deficit{20, 44.43, 5e-3},
                           Deficit{50, 9.913, 5e-4}, Deficit{100, 0.8137, 5e-5}}) {
    EXPECT_NEAR(baseflowAtDeficit(q0, d.deficit, 20.0), d.baseflow, d.tolerance) << d.deficit;
  }
  const double K = conductivityPerStep(1e-6, 60.0);
  EXPECT_NEAR(K, 3.6, 1e-12);
  EXPECT_NEAR(percolationCapacity(K, 1.0, 20.0, 20.0), 1.32437, 1e-5);
  EXPECT_NEAR(percolationCapacity(K, 1.0, -5.0, 20.0), 3.6, 1e-12);
  struct Time {
    double seconds;
    int steps;
  };
  for (const Time& t : {Time{1, 1}, Time{3600, 1}, Time{3601, 2}, Time{7200, 2}}) {
    EXPECT_EQ(flowTimeSteps(t.seconds, 60.0), t.steps) << t.seconds;
  }
}

TopmodelSubbasinParameters plainParameters() {
  TopmodelSubbasinParameters p;
  p.m = 20.0;
  p.Kkorr = 1.0;
  p.SHmax = 10.0;
  p.kQI = 0.8;
  p.Pgrenz = 5.0;
  p.Rrueck = 1.0;
  p.QDsnow = 0.5;
  return p;
}

TEST(TopmodelCell, SpecialCasesOfTheCellStep) {
  const TopmodelSubbasinParameters p = plainParameters();
  {
    // A deficit of 0.1 mm or less below the root zone fills the soil storage
    // from the saturated zone; the deficit rises by the amount filled.
    TopmodelCellState s{0, 0.4, 0, 0, 1, 0, 0, 0.4};
    TopmodelCellInput in;
    in.meanDeficit = 0.05;
    in.rootZonePores = 50.0;
    in.nFK = 100.0;
    topmodelCellStep(p, in, s);
    EXPECT_DOUBLE_EQ(s.SB, 1.0);
    EXPECT_DOUBLE_EQ(s.SD, 60.05);
    EXPECT_DOUBLE_EQ(s.SSP, 1.0);
  }
  {
    // Input exactly at the bypass threshold goes wholly into the soil.
    TopmodelCellState s{0, 0.2, 0, 0, 1, 0, 0, 0.2};
    TopmodelCellInput in;
    in.meanDeficit = 200.0;
    in.nFK = 100.0;
    in.waterInput = 5.0;
    topmodelCellStep(p, in, s);
    EXPECT_DOUBLE_EQ(s.SB, 0.25);
    EXPECT_DOUBLE_EQ(s.SUZ, 0.0);
  }
  {
    // Snowmelt share only under more than 10 mm of solid snow.
    for (const double snow : {10.0, 10.5}) {
      TopmodelCellState s{0, 0.2, 0, 0, 1, 0, 0, 0.2};
      TopmodelCellInput in;
      in.meanDeficit = 200.0;
      in.nFK = 100.0;
      in.waterInput = 4.0;
      in.solidSnow = snow;
      const TopmodelCellFluxes f = topmodelCellStep(p, in, s);
      EXPECT_DOUBLE_EQ(f.QD, snow > 10.0 ? 2.0 : 0.0) << snow;
      EXPECT_DOUBLE_EQ(f.waterInput, snow > 10.0 ? 2.0 : 4.0) << snow;
    }
  }
  {
    // A negative local deficit: percolation K·Kkorr and recharge alpha.
    TopmodelSubbasinParameters q = p;
    q.alpha = 0.3;
    q.SHmax = 0.0;
    TopmodelCellState s{0, 1.0, 10.0, 0, 1, 0, 0, 1.0};
    TopmodelCellInput in;
    in.meanDeficit = -5.0;
    in.nFK = 100.0;
    in.K = 3.6;
    in.slowBaseflow = true;
    const TopmodelCellFluxes f = topmodelCellStep(q, in, s);
    // SUZ above SD - SHmax goes to SIF and, above SHmax = 0, runs off.
    EXPECT_DOUBLE_EQ(f.QD, 10.0);
    EXPECT_DOUBLE_EQ(f.percolation, 0.0);
    EXPECT_DOUBLE_EQ(f.recharge, 0.3);
  }
  {
    // A cell without soil storage passes its input on, no NaN anywhere.
    TopmodelCellState s{0, 0.0, 0, 0, 1, 0, 0, 0.0};
    TopmodelCellInput in;
    in.meanDeficit = 30.0;
    in.rootZonePores = 50.0;
    in.nFK = 0.0;
    in.K = 3.6;
    in.waterInput = 8.0;
    const TopmodelCellFluxes f = topmodelCellStep(p, in, s);
    for (double v : {s.SD, s.SB, s.SUZ, s.SIF, s.SSP, f.QD, f.QI, f.percolation}) {
      EXPECT_TRUE(std::isfinite(v));
    }
    EXPECT_NEAR(s.SUZ + s.SIF + f.QD + f.QI + f.percolation, 8.0, 1e-12);
  }
}

TEST(TopmodelCell, TheInactiveStoreKeepsItsWater) {
  // The store below the roots holds what the roots gave up as they grew.
  // Water table and water input reach it in three ways; each keeps the
  // cell's balance: input = direct flow + interflow + percolation + change
  // of root zone, inactive store, SUZ and SIF - change of the local deficit.
  struct Case {
    const char* what;
    TopmodelCellState start;
    double meanDeficit;  // [mm]
    double waterInput;   // [mm]
    double SD, nFKia, SBia;  // expected after the step
  };
  const Case cases[] = {
      // SD <= 0.1: the saturated zone fills the root zone (60 mm) and takes
      // in the inactive store, whose 20 mm of water are now below the table.
      {"the water table reaches the roots",
       {0, 0.4, 0, 0, 0.5, 40, 0, 0.4}, 0.05, 0.0, 0.05 + 60 - 20, 0, 1},
      // Saturated share rising from 0.2 to 0.6: U = 0.4 x 50 / 0.8 = 25 mm
      // into the root zone, then the inactive store's 24 mm join the table.
      {"the water table rises into the roots",
       {0, 0.5, 0, 0, 0.8, 30, 0.2, 0.5}, 20.0, 0.0, 20 + 25 - 24, 0, 1},
      // The table 10 mm below the roots' pores leaves room for a store of
      // 0.2 x 100 mm: the 180 mm cut off, half full, join the table.
      {"the water table rises into the inactive store",
       {0, 0.5, 0, 0, 0.5, 200, 0, 0.5}, 60.0, 0.0, 60 - 90, 20, 0.5},
      // 3 mm beyond the full root zone fill the inactive store; 1.5 mm
      // beyond that go on to SUZ and the store stays, full.
      {"the water input overfills the inactive store",
       {0, 0.98, 0, 0, 0.95, 30, 0, 0.98}, 500.0, 5.0, 500, 30, 1},
  };
  const TopmodelSubbasinParameters p = plainParameters();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopmodelCellState s = c.start;
    TopmodelCellInput in;
    in.meanDeficit = c.meanDeficit;
    in.rootZonePores = 50.0;
    in.nFK = 100.0;
    in.waterInput = c.waterInput;
    const TopmodelCellFluxes f = topmodelCellStep(p, in, s);
    EXPECT_NEAR(s.SD, c.SD, 1e-12);
    EXPECT_NEAR(s.nFKia, c.nFKia, 1e-12);
    EXPECT_NEAR(s.SBia, c.SBia, 1e-12);
    const auto stored = [&](const TopmodelCellState& x, double deficit) {
      return x.SB * in.nFK + x.SBia * x.nFKia + x.SUZ + x.SIF - deficit;
    };
    const double change = stored(s, s.SD) - stored(c.start, c.meanDeficit);
    EXPECT_NEAR(c.waterInput, f.QD + f.QI + f.percolation + change, 1e-12);
  }
}

TEST(TopmodelCell, StabilityIndexTakesBothAnglesInDegrees) {
  // A dry, cohesionless slope whose friction angle equals its slope angle
  // is just stable: tan(phi) / tan(theta) = 1.
  EXPECT_NEAR(soilStabilityIndex(0, 0, 1800, 30, 1.0, 30, 0.1, 5000.0), 1.0, 1e-9);
  EXPECT_NEAR(soilStabilityIndex(0, 0, 1800, 35, 1.0, 20, 0.1, 5000.0),
              std::tan(35 * 0.017453292519944444) / std::tan(20 * 0.017453292519944444), 1e-9);
  for (const double slope : {0.0, 90.0, 95.0}) {
    EXPECT_EQ(soilStabilityIndex(0, 0, 1800, 30, 1.0, slope, 0.1, 10.0), -1.0) << slope;
  }
}

// Storage of a subbasin [mm]: soil, drainage and interflow storages of its
// cells, minus the mean deficit, plus the direct flow in the linear storage
// and in transit.
double subbasinStorage(TopmodelBasin& b, const bodenmodellklasse& m, int s) {
  double cells = 0.0;
  int count = 0;
  GridMatrix sb = b.grid("soil_storage");
  GridMatrix nfk = b.grid("available_soil_moisture");
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (b.zoneGrid[r][c] == N || m.subbasinOf(r, c) != s) continue;
      cells += sb[r][c] * nfk[r][c] + m.SUZ.data[r][c] + m.SIF.data[r][c];
      ++count;
    }
  }
  const auto i = static_cast<std::size_t>(s);
  const double f = std::exp(-m.timeInterval / m.parameters[i].kQD);
  double transit = 0.0;
  for (std::size_t k = 2; k < m.flowTimeZones[i].size(); ++k) transit += m.flowTimeZones[i][k].sx;
  return cells / count - m.meanSaturationDeficit[i] + m.QD[i] * f / (1.0 - f) + transit / count;
}

// Rain of the step at each cell [mm]: dry, light, heavy and bursts above
// the bypass threshold.
std::vector<double> rainOfStep(int step) {
  const double pattern[] = {0, 2, 12, 30, 0, 0, 6, 45, 1, 0, 0, 20};
  std::vector<double> cells(kRows * kCols);
  for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = pattern[(step + i) % 12];
  return cells;
}

// Runs `steps` steps of rain and evapotranspiration and checks every
// subbasin's balance in every step: input = runoff + ET + storage change.
void runWithBalance(TopmodelBasin& b, bodenmodellklasse& m, int steps,
                    const std::function<void()>& afterStep = {}) {
  GridMatrix rain = b.grid("precipitation");
  GridMatrix sb = b.grid("soil_storage");
  GridMatrix nfk = b.grid("available_soil_moisture");
  for (int n = 0; n < steps; ++n) {
    std::vector<double> before(5), input(5, 0.0), et(5, 0.0), count(5, 0.0);
    for (int s = 1; s <= 4; ++s) before[s] = subbasinStorage(b, m, s);
    const std::vector<double> r = rainOfStep(n);
    for (int row = 1; row <= kRows; ++row) {
      for (int c = 1; c <= kCols; ++c) {
        if (b.zoneGrid[row][c] == N) continue;
        rain[row][c] = r[static_cast<std::size_t>((row - 1) * kCols + c - 1)];
        input[m.subbasinOf(row, c)] += rain[row][c];
        count[m.subbasinOf(row, c)] += 1.0;
      }
    }
    b.step(m, n + 1);
    if (afterStep) afterStep();
    // Real evapotranspiration takes up to 0.4 mm out of the soil storage
    // after the soil model, as the evapotranspiration model does.
    for (int row = 1; row <= kRows; ++row) {
      for (int c = 1; c <= kCols; ++c) {
        if (b.zoneGrid[row][c] == N || nfk[row][c] <= 0.0) continue;
        const double amount = std::min(0.4, sb[row][c] * nfk[row][c]);
        sb[row][c] -= amount / nfk[row][c];
        et[m.subbasinOf(row, c)] += amount;
      }
    }
    for (int s = 1; s <= 4; ++s) {
      const double change = subbasinStorage(b, m, s) - before[s];
      const double runoff = m.QD[s] + m.QI[s] + m.QB[s] + m.QBB[s];
      EXPECT_NEAR(input[s] / count[s], runoff + et[s] / count[s] + change, 1e-9)
          << "subbasin " << s << ", step " << n;
      EXPECT_DOUBLE_EQ(m.Qg[0][s], runoff);
    }
  }
}

TEST_F(TopmodelTest, EverySubbasinKeepsItsWaterBalance) {
  // Flow times of one to three steps, slow baseflow on, a cell without soil
  // storage and a cell under snow.
  addGrid("flow_times", {3600, 1, 3601, 10800, 3600, 7200, 3600, N, 3600, 7200, 3600, 3600});
  addGrid("available_soil_moisture", {100, 120, 80, 100, 100, 0, 100, N, 150, 100, 100, 60});
  addGrid("snowstorage_solid", {0, 0, 0, 0, 0, 0, 20, N, 0, 0, 0, 0});
  auto model = build(SoilSection{});
  ASSERT_TRUE(model);
  runWithBalance(*this, *model, 36);
  // The run formed saturation excess, interflow and both baseflows.
  EXPECT_GT(model->QD[1], 0.0);
  EXPECT_GT(model->QI[1], 0.0);
  EXPECT_GT(model->QBB[1], 0.0);
}

TEST_F(TopmodelTest, InfiltrationExcessKeepsEverySubbasinsWaterBalance) {
  // The infiltration model in front of the soil model: its surface runoff
  // leaves as direct flow, the macropore share stays in the soil input.
  addGrid("flow_times", {3600, 1, 3601, 10800, 3600, 7200, 3600, N, 3600, 7200, 3600, 3600});
  addGrid("fillable_porosity", masked(0.0));
  soilTypes[1].suction = 20.0;  // [mm]
  int error = -1;
  auto model = build<infiltrationsmodellklasse>(
      SoilSection{}, error, "infiltration_model",
      "[infiltration_model]\n1\n60\ninfex.asc\n0\ninfex.sta 0\nsat.asc\n0\n0.25\n");
  ASSERT_EQ(error, 0) << diagnostics.text();
  model->selectWaterInputGrid(false);
  GridMatrix excess = grid("infiltration_excess");
  double total = 0.0;
  runWithBalance(*this, *model, 24, [&] {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (excess[r][c] != N) total += excess[r][c];
  });
  EXPECT_GT(total, 1.0);  // the bursts above the conductivity formed excess
}

TEST_F(TopmodelTest, WithoutFlowTimesDirectFlowEntersItsStorageInTheSameStep) {
  SoilSection section;
  section.method = 1;
  auto model = build(section);
  ASSERT_TRUE(model);
  GridMatrix rain = grid("precipitation");
  for (int c = 1; c <= kCols; ++c) rain[1][c] = 100.0;
  step(*model);
  double mean = 0.0;
  for (int c = 1; c <= kCols; ++c) mean += model->QDgrid.data[1][c] / 4.0;
  EXPECT_GT(mean, 0.0);
  EXPECT_NEAR(model->directFlowInput[1], mean, 1e-12);
  const double f = std::exp(-60.0 / 120.0);
  EXPECT_NEAR(model->QD[1], mean * (1.0 - f), 1e-12);
  EXPECT_EQ(model->QBB[1], 0.0);  // no slow baseflow without method 2
}

TEST(TopmodelThreads, OneAndFourThreadsGiveTheSameResults) {
  auto run = [](int threads) {
    omp_set_num_threads(threads);
    TopmodelBasin b;
    b.addGrid("flow_times", {3600, 1, 3601, 10800, 3600, 7200, 3600, N, 3600, 7200, 3600, 3600});
    auto model = b.build(SoilSection{});
    std::vector<double> out;
    GridMatrix rain = b.grid("precipitation");
    for (int n = 0; n < 12; ++n) {
      const std::vector<double> r = rainOfStep(n);
      for (int row = 1; row <= kRows; ++row)
        for (int c = 1; c <= kCols; ++c)
          if (b.zoneGrid[row][c] != N) rain[row][c] = r[static_cast<std::size_t>((row - 1) * kCols + c - 1)];
      b.step(*model, n + 1);
      for (int s = 1; s <= 4; ++s) out.push_back(model->Qg[0][s]);
    }
    for (const char* name : {"saturation_deficite", "unsaturated_zone_storage",
                             "interflow_storage", "soil_storage", "directflow", "peakflow"}) {
      const std::vector<double> cells = b.cells(b.grid(name));
      out.insert(out.end(), cells.begin(), cells.end());
    }
    return out;
  };
  const std::vector<double> one = run(1);
  const std::vector<double> four = run(4);
  omp_set_num_threads(2);
  ASSERT_EQ(one.size(), four.size());
  for (std::size_t i = 0; i < one.size(); ++i) EXPECT_EQ(one[i], four[i]) << i;
}

TEST_F(TopmodelTest, GlacierAndLakeCellsAreSaturatedAndGlacierSubbasinsKeepTheSnowRunoff) {
  // Subbasin 1 carries a glacier cell, subbasin 3 a lake cell.
  addGrid("ice_firn", {N, 1, N, N, N, N, N, N, N, N, N, N});
  addGrid("lake_codes", {N, N, N, N, 2, N, N, N, N, N, N, N});
  addGrid("ponding_storage_top", masked(0.0));
  addGrid("max_ponding_storage", masked(0.0));
  SoilSection section;
  section.lakeSection = "[lake_model]\n1\n1\n";
  auto model = build(section);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->glacierFlags, (std::vector<int>{0, 1, 0, 0, 0}));
  model->Qg[0][1] = 7.5;  // written by the snow model
  GridMatrix rain = grid("precipitation");
  for (int c = 1; c <= kCols; ++c) rain[1][c] = rain[2][c] = 30.0;
  step(*model);
  for (const auto& [r, c] : {std::pair{1, 2}, std::pair{2, 1}}) {
    EXPECT_EQ(model->QDgrid.data[r][c], 0.0);
    EXPECT_EQ(model->SD.data[r][c], 0.0);
    EXPECT_EQ(grid("soil_storage")[r][c], 1.0);
    EXPECT_EQ(model->SSP.data[r][c], 1.0);
  }
  EXPECT_EQ(model->Qg[0][1], 7.5);
  EXPECT_EQ(model->QB[1], 0.0);
  EXPECT_EQ(model->meanSaturationDeficit[1], 0.0);
  EXPECT_GT(model->Qg[0][2], 0.0);
}

TEST_F(TopmodelTest, WaterInputIsChosenOnceByTheStepOrder) {
  struct Case {
    bool interceptionFirst;
    const char* expected;
  };
  for (const Case& c : {Case{true, "snowcover_outflow"}, Case{false, "throughfall0"}}) {
    TopmodelBasin b;
    b.addGrid("throughfall0", b.masked(1.0));
    b.addGrid("snowcover_outflow", b.masked(2.0));
    int error = 0;
    auto model = b.build(SoilSection{}, error);
    ASSERT_EQ(error, 0);
    model->selectWaterInputGrid(c.interceptionFirst);
    model->selectWaterInputGrid(!c.interceptionFirst);  // keeps the first choice
    EXPECT_EQ(model->waterInputGrid, b.grid(c.expected)) << c.expected;
  }
}

}  // namespace
}  // namespace topmodel_test
