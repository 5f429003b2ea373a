// The unsaturated zone's sub-step on the small basin of the fixture: every
// cell's water closes its balance in every step through the model's grids,
// whatever the cell's inputs (the sealed surface's runoff among them), and a
// skipped cell stays untouched; the recharge of a deep column is the water
// that crossed its groundwater table.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/physical_constants.h"
#include "core/run_files.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

class UnsaturatedZoneStep : public SoilModelTest {
 protected:
  UnsaturatedZoneStep() {
    // The fixture's precipitation is the water reaching the soil.
    rain = registered("precipitation");
    // Evapotranspiration's grids of one vegetation layer.
    addGrid("landuse1", {1, 1, 1, 1, 1, 1, N, 1});
    addGrid("root_depth1", std::vector<double>(8, 0.45));
    addGrid("vegetation_coverage_degree1", std::vector<double>(8, 0.9));
    potential = addGrid("pot_transpiration1", std::vector<double>(8, 0.0));
    evaporationDemand = addGrid("potential_evaporation", std::vector<double>(8, 0.0));
    real0 = addGrid("real_transpiration0", std::vector<double>(8, 0.0));
    addGrid("real_transpiration1", std::vector<double>(8, 0.0));
    addGrid("real_evaporation", std::vector<double>(8, 0.0));
  }
  // Water of the soil column of a cell [mm].
  double storage(const unsatzonmodellklasse& m, int r, int c) const {
    const StackMatrix theta = m.findOwnGrid("theta")->levels();
    double water = 0.0;
    for (int k = 1; k <= m.maxSoilLayers; ++k) water += theta[r][c][k] * 0.2 * 1000.0;
    return water;
  }
  double cell(const unsatzonmodellklasse& m, const char* name, int r, int c) const {
    return m.findOwnGrid(name)->data()[r][c];
  }

  // 72 hourly steps of showers and evapotranspiration demand; after each
  // step every cell's storage change equals its input less its outflows.
  void runBalance(const char* methode);

  GridMatrix rain = nullptr, potential = nullptr, evaporationDemand = nullptr, real0 = nullptr;
  GridMatrix sealingRunoff = nullptr;  // [mm per step] when the test registers it
};

TEST_F(UnsaturatedZoneStep, EveryCellClosesItsBalanceInEveryStep) {
  for (const char* methode : {"2", "3"}) {
    SCOPED_TRACE(methode);
    runBalance(methode);
  }
}

// The runoff of sealed soil reaches the soil model as direct flow: the
// column's balance counts it as input and as direct flow.
TEST_F(UnsaturatedZoneStep, SealingRunoffLeavesAsDirectFlowAndTheBalanceCloses) {
  sealingRunoff = addGrid("DirectRunoffSiltingUp", std::vector<double>(8, 0.0));
  runBalance("2");
}

// Where a glacier's extent changed, the soil water of the profile under the
// change shows in the glacier-resizing table: taken in ((old - new) share
// times "SB_2_grid", negative) where the ice grew, freed where it shrank,
// nothing where the shares agree or one of them is not a share.
TEST_F(UnsaturatedZoneStep, GlacierResizingTableShowsTheSoilWaterUnderTheChangedIce) {
  const std::vector<double> before = {0.0, 0.5, 1.0, 0.3, N, 0.6, 0.0, 1.0};
  const std::vector<double> now = {0.5, 0.25, 1.0, 0.3, 0.5, 0.0, 0.0, 0.5};
  addGrid("GlacierizedCells", now);
  addGrid("GlacierizedCellsOld", before);
  addGrid("GlacierMassBalance", std::vector<double>(8, 0.0));
  auto model = buildOk(SoilSection{});
  model->selectWaterInputGrid(false);
  model->beginTimeStep(0, 1, 5, 2003);
  model->runTimeStep(0, 1, 5, 2003);
  model->routeSubbasinRunoff(0, 1, 5, 2003);
  std::vector<double> expected;
  for (std::size_t i = 0; i < now.size(); ++i) {
    const double water = cell(*model, "SB_2_grid", 1 + static_cast<int>(i) / kCols,
                              1 + static_cast<int>(i) % kCols);
    if (now[i] < 1.0) {
      ASSERT_GT(water, 10.0) << i;  // a column was computed
    }
    expected.push_back(before[i] == N ? 0.0 : (before[i] - now[i]) * water);
  }
  model->writeStatistics();
  model->finishRun(false);

  // One cell per subbasin: each subbasin's row value is its cell's.
  std::istringstream table(halvo_test::readTextFile(file("sb2_immo.sta")));
  std::vector<double> row;
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    int year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;
    for (double v; words >> v;) row.push_back(v);
  }
  ASSERT_EQ(row.size(), expected.size() + 1);  // and the basin's mean
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(row[i], expected[i], 1e-3) << "cell " << i;
  }
}

// The snow model changes the glacierized shares at the end of its yearly
// evaluation step, after the soil step, and renews its copy of the old
// shares at the start of the next step, before the soil step. The soil
// water under the changed ice still shows in the resizing table of that
// next step, once: a retreat frees it, an advance takes it in.
TEST_F(UnsaturatedZoneStep, GlacierResizingOfTheYearlyUpdateShowsInTheNextStep) {
  const std::vector<double> before = {0.8, 0.5, 0.0, 0.3, 0.3, 0.6, 0.0, 1.0};
  const std::vector<double> after = {0.6, 0.25, 0.25, 0.3, 0.0, 0.6, 0.0, 1.0};
  GridMatrix now = addGrid("GlacierizedCells", before);
  GridMatrix old = addGrid("GlacierizedCellsOld", before);
  addGrid("GlacierMassBalance", std::vector<double>(8, 0.0));
  auto model = buildOk(SoilSection{});
  model->selectWaterInputGrid(false);
  std::vector<double> expected;
  for (int step = 0; step < 3; ++step) {
    if (step == 1) {
      // The update at the end of step 0, then the copy of step 1.
      for (std::size_t i = 0; i < after.size(); ++i) {
        const int r = 1 + static_cast<int>(i) / kCols;
        const int c = 1 + static_cast<int>(i) % kCols;
        now[r][c] = after[i];
        old[r][c] = after[i];
      }
    }
    model->beginTimeStep(step, 1, 10, 2003);
    model->runTimeStep(step, 1, 10, 2003);
    model->routeSubbasinRunoff(step, 1, 10, 2003);
    if (step == 1) {
      for (std::size_t i = 0; i < after.size(); ++i) {
        const int r = 1 + static_cast<int>(i) / kCols;
        const int c = 1 + static_cast<int>(i) % kCols;
        expected.push_back((before[i] - after[i]) * cell(*model, "SB_2_grid", r, c));
      }
    }
  }
  model->writeStatistics();
  model->finishRun(false);

  std::istringstream table(halvo_test::readTextFile(file("sb2_immo.sta")));
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(table, line);) {
    std::istringstream words(line);
    int year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;
    rows.emplace_back();
    for (double v; words >> v;) rows.back().push_back(v);
  }
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    ASSERT_EQ(rows[k].size(), expected.size() + 1) << "row " << k;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_NEAR(rows[k][i], k == 1 ? expected[i] : 0.0, 1e-3)
          << "row " << k << " cell " << i;
    }
  }
  EXPECT_GT(expected[0], 10.0);  // 0.2 of a column freed
  EXPECT_LT(expected[2], -10.0);  // 0.25 of a column taken in
}

// A subbasin with glacier cells adds the glacier runoff the snow model sets
// for the step to its soil runoff; in a step the snow model sets none (here
// there is no snow model) it adds nothing, not its runoff of the step before.
TEST_F(UnsaturatedZoneStep, GlacierSubbasinAddsOnlyTheGlacierRunoffOfTheStep) {
  addGrid("ice_firn", {0.5, 0, 0, 0, 0, 0, 0, 0});  // subbasin 1 holds a glacier
  SoilSection section;
  section.head = "1\n60\n";
  auto model = buildOk(section);
  int error = -1;
  model->createTracerGrids(error, 0, nullptr, &statistics, 200);
  ASSERT_EQ(error, 0) << diagnostics.text();
  model->selectWaterInputGrid(false);
  ASSERT_EQ(model->subbasinHasGlacier[1], 1);
  double** qg = model->getTotalRunoffArray();
  const SubbasinRunoff& runoff = model->subbasinRunoff;
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) rain[r][c] = step == 0 ? 20.0 : 0.0;
    }
    model->beginTimeStep(step, 3, 5, 2003);
    model->runTimeStep(step, 3, 5, 2003);
    const double glacierRunoff = step == 2 ? 2.5 : -1.0;  // [mm] -1: none set
    if (glacierRunoff >= 0.0) qg[0][1] = glacierRunoff;  // as the snow model would
    model->routeSubbasinRunoff(step, 3, 5, 2003);
    for (int s = 1; s <= 2; ++s) {
      const double soil = runoff.QDd[0][s] + runoff.QIi[0][s] + runoff.QBb[0][s];  // [mm]
      ASSERT_GT(soil, 0.0) << s;
      const double expected = s == 1 && glacierRunoff >= 0.0 ? soil + glacierRunoff : soil;
      EXPECT_DOUBLE_EQ(qg[0][s], expected) << s;
    }
  }
  model->finishRun(false);
}

void UnsaturatedZoneStep::runBalance(const char* methode) {
  SoilSection section;
  section.head = "1\n60\n";
  section.methode = methode;
  // Baseflow reduction 0.05 mm per step and storage constants of 2 h.
  section.rows = {"2 1", "40 30", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
  auto model = buildOk(section);
  ASSERT_TRUE(model->isActive());
  model->selectWaterInputGrid(false);
  for (int step = 0; step < 72; ++step) {
    std::vector<double> before;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Showers of 0..12 mm/h that differ from cell to cell.
        rain[r][c] = (step % 9 < 3) ? 0.5 * ((step + r * c) % 25) : 0.0;
        potential[r][c] = 0.1 + 0.05 * ((step + c) % 6);
        evaporationDemand[r][c] = 0.03;
        if (sealingRunoff != nullptr) sealingRunoff[r][c] = (step % 9 == 1) ? 0.3 * (r + c) : 0.0;
        before.push_back(storage(*model, r, c));
      }
    }
    model->beginTimeStep(step % 24, 1 + step / 24, 5, 2003);
    model->runTimeStep(step % 24, 1 + step / 24, 5, 2003);
    std::size_t i = 0;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c, ++i) {
        const double out = real0[r][c] + cell(*model, "directflow", r, c) +
                           cell(*model, "interflow", r, c) + cell(*model, "baseflow", r, c);
        const double sealed = sealingRunoff != nullptr ? sealingRunoff[r][c] : 0.0;
        ASSERT_GE(cell(*model, "directflow", r, c), sealed - 1e-9);
        ASSERT_NEAR(storage(*model, r, c) - before[i], rain[r][c] + sealed - out, 1e-4)
            << "step " << step << " row " << r << " column " << c;
      }
    }
  }
  // Water did move every way.
  EXPECT_GT(cell(*model, "baseflow", 1, 1), 0.0);
  EXPECT_GT(real0[1][1], 0.0);
  model->finishRun(false);
}

// A deep column (60 layers of 0.1 m) started with its groundwater table in
// the deepest layer, under 10 mm of rain a day and a baseflow of up to
// 20 mm a day: the recharge the tables report is the water that crossed the
// table, the baseflow plus what the saturated zone gained, never the whole
// column above the table.
TEST_F(SoilModelTest, RechargeOfADeepColumnIsTheWaterThatCrossedTheTable) {
  RunFiles outsideRun;
  modelobject reader(diagnostics.get(), dir.file("none.txt"), outsideRun);
  soilTable[1] = SoilTypeRecord(1);
  soilTable[1].readMultipleHorizonsEntry(
      reader,
      "1 deep { method = MultipleHorizons; layers = 60; ksat = 1e-5; theta_sat = 0.43; "
      "theta_res = 0.05; alpha = 3.6; Par_n = 1.56; thickness = 0.1; }");
  settings.soilTable = soilTable.data();
  SoilSection section;
  section.iniGwLevel = "1";  // equilibrium with the deepest layer
  // kelsqlat 8, QB-Red 20 mm a day.
  section.rows = {"2 1", "40 30", "1 1", "8 8", "20 20", "0.5 0.5"};
  auto model = buildOk(section);
  model->selectWaterInputGrid(false);
  const auto grid = [&](const char* name) { return model->findOwnGrid(name)->data()[1][1]; };
  const auto water = [&] {
    const StackMatrix theta = model->findOwnGrid("theta")->levels();
    double w = 0.0;  // [mm]
    for (int k = 1; k <= 60; ++k) w += theta[1][1][k] * 0.1 * 1000.0;
    return w;
  };
  // The start state puts the table on top of the saturated layer 60.
  EXPECT_EQ(grid("groundwater_level"), 60.0);
  EXPECT_NEAR(grid("groundwater_distance"), -5.9, 1e-9);
  GridMatrix rain = registered("precipitation");
  for (int day = 1; day <= 3; ++day) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) rain[r][c] = 10.0;
    }
    const double before = water();
    model->beginTimeStep(24, day, 5, 2003);
    model->runTimeStep(24, day, 5, 2003);
    const double baseflow = grid("baseflow");
    // Only baseflow leaves this column; it gains little.
    ASSERT_NEAR(water() - before, 10.0 - baseflow, 1e-4) << "day " << day;
    // What crossed the table downward (upward) cannot exceed the rain and
    // the water that left at the bottom (the water of the unsaturated zone).
    EXPECT_LE(grid("groundwater_recharge"), 10.0 + baseflow) << "day " << day;
    EXPECT_GE(grid("groundwater_recharge"), -(before - water()) - baseflow) << "day " << day;
    EXPECT_DOUBLE_EQ(grid("Percolation") + grid("Capillar_Uprise"), grid("groundwater_recharge"));
  }
  model->finishRun(false);
}


// The rows of a control-cell point file: the values after year, month, day
// and hour, a row per line below the header.
std::vector<std::vector<double>> pointRows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;
    rows.emplace_back();
    for (double v; words >> v;) rows.back().push_back(v);
  }
  return rows;
}

// A dry summer in daily steps: transpiration and soil evaporation draw the
// top layer of the control cell down to (about) its residual water content,
// where it has nothing left to give while the demand goes on. The cell's
// row of evapotranspiration per layer (etr.txt: the soil evaporation in
// column 0, then the transpiration each layer gave) reports what the column
// lost, never what was asked of a layer: with one water sub-step a day,
// each layer's water changed by the flows through its top and bottom less
// what the row says it gave (column 0 comes from the top layer, the soil's
// only evaporating one); on the days of a June shower, when the dynamic
// method takes several water sub-steps, the row is the day's, the sum of
// them all; every row is what the cell's grids report for the day, and the
// summer's rows add up to the column's loss and the rain less its runoff.
// Roots reaching below the groundwater table take their water from the
// table's layer, and the row says so.
TEST_F(UnsaturatedZoneStep, TheControlCellsRowsReportWhatEachLayerGaveToTheAtmosphere) {
  struct Case {
    const char* name;
    const char* methode;
    const char* tableLayerDivisor;  // the start table: layer 4 ("1") or 3 ("2")
    double rootDepth;               // [m]
    double shower;                  // [mm] on every fifth day
  };
  const Case cases[] = {
      {"table in layer 4, roots in the top three layers", "2", "1", 0.45, 0.0},
      {"dynamic sub-steps, several on the days of a shower", "3", "1", 0.45, 2.0},
      {"table in layer 3, roots in every layer", "2", "2", 0.9, 0.0},
  };
  const int days = 61;  // June and July
  const int n = 5;      // layers of 0.2 m
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SoilSection section;
    section.methode = k.methode;
    section.iniGwLevel = k.tableLayerDivisor;
    section.controlCell = "1 2";
    // No baseflow, interflow or tile drains: the column loses water to the
    // atmosphere alone.
    section.rows = {"2 1", "40 30", "0 0", "500 400", "0 0", "0.5 0.5"};
    auto model = buildOk(section);
    model->selectWaterInputGrid(false);
    GridMatrix roots = registered("root_depth1");
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) roots[r][c] = k.rootDepth;
    }
    const StackMatrix theta = model->findOwnGrid("theta")->levels();
    const StackMatrix flux = model->findOwnGrid("q_down")->levels();
    std::vector<std::vector<double>> lost;  // [mm] per day and layer
    std::vector<double> reported;           // [mm] the grids' evapotranspiration of the day
    double runoff = 0.0;                    // [mm]
    double rainfall = 0.0;                  // [mm]
    double driest = 1.0;                    // [m3/m3] of the top layer at a day's end
    const double start = storage(*model, 1, 2);
    for (int day = 1; day <= days; ++day) {
      std::vector<double> before(n + 1);
      for (int l = 1; l <= n; ++l) before[l] = theta[1][2][l];
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          rain[r][c] = day % 5 == 0 && day <= 30 ? k.shower : 0.0;
          potential[r][c] = 6.0;
          evaporationDemand[r][c] = 3.0;
        }
      }
      const int month = day <= 30 ? 6 : 7;
      model->beginTimeStep(24, day <= 30 ? day : day - 30, month, 2003);
      model->runTimeStep(24, day <= 30 ? day : day - 30, month, 2003);
      // Each layer's loss over the day: what it held less what it holds,
      // plus the day's net flow through its top and bottom (positive up).
      lost.emplace_back(n + 1, 0.0);
      for (int l = 1; l <= n; ++l) {
        const double through = (flux[1][2][l] - flux[1][2][l - 1]) * kSecondsPerDay * kMmPerM;
        lost.back()[l] = (before[l] - theta[1][2][l]) * 0.2 * kMmPerM + through;  // [mm]
      }
      reported.push_back(real0[1][2]);
      driest = std::min(driest, theta[1][2][1]);
      rainfall += rain[1][2];
      runoff += cell(*model, "directflow", 1, 2) + cell(*model, "interflow", 1, 2) +
                cell(*model, "baseflow", 1, 2);
    }
    const double summerLoss = start - storage(*model, 1, 2);
    // The top layer dried to about its residual water content, 0.078.
    EXPECT_LT(driest, 0.08);
    {
      halvo_test::WorkingDirectory here(dir.path());
      model->writeStatistics();
      model->finishRun(false);
    }
    const std::vector<std::vector<double>> rows =
        pointRows(halvo_test::readTextFile(file("etr.txt")));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(days));
    double summer = 0.0;  // [mm] the rows' sum
    for (int d = 0; d < days; ++d) {
      SCOPED_TRACE("day " + std::to_string(d + 1));
      const std::vector<double>& row = rows[static_cast<std::size_t>(d)];
      ASSERT_EQ(row.size(), static_cast<std::size_t>(n + 1));
      double sum = 0.0;
      for (double v : row) sum += v;
      summer += sum;
      // The row is the day's evapotranspiration of the cell's grids.
      EXPECT_NEAR(sum, reported[static_cast<std::size_t>(d)], 1e-5 * (1.0 + sum));
      if (std::string(k.methode) != "2") continue;
      for (int l = 1; l <= n; ++l) {
        const double gave = row[static_cast<std::size_t>(l)] + (l == 1 ? row[0] : 0.0);
        EXPECT_NEAR(gave, lost[static_cast<std::size_t>(d)][static_cast<std::size_t>(l)], 1e-4)
            << "layer " << l;
      }
    }
    EXPECT_NEAR(summer, summerLoss + rainfall - runoff, 1e-3);
    EXPECT_GT(summer, 50.0);
  }
}

}  // namespace
}  // namespace soil_test
