// Heat transfer in the unsaturated zone's sub-steps on the small basin of
// the fixture: a cold spell freezes the topsoil from the surface down while
// every cell's water still closes its balance, also on a day of rain on the
// frozen soil; the thaw depth by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "soil/column_solver.h"
#include "soil/soil_spin_up.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

const char* const kHeatSection =
    "[heat_transfer]\n1\n11\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n1940\n"
    "2090\n334000\n1000\n1.22\n0.5\n60\n1800\n1\n1\ntemper.txt\nthaw.sta 2001\ntemper.stack\n0\n"
    "thaw.asc\n0\nse.stack\n0\n";

class ColumnHeat : public SoilModelTest {
 protected:
  ColumnHeat() {
    rain = registered("precipitation");
    air = registered("temperature");
  }
  double storage(const unsatzonmodellklasse& m, int r, int c) const {
    const StackMatrix theta = m.findOwnGrid("theta")->levels();
    double water = 0.0;
    for (int k = 1; k <= m.maxSoilLayers; ++k) water += theta[r][c][k] * 0.2 * 1000.0;
    return water;
  }
  double cell(const unsatzonmodellklasse& m, const char* name, int r, int c) const {
    return m.findOwnGrid(name)->data()[r][c];
  }
  double level(const unsatzonmodellklasse& m, const char* name, int r, int c, int k) const {
    return m.findOwnGrid(name)->levels()[r][c][k];
  }

  // Ten days of daily steps at `airTemperature`, then a day of 30 mm rain at
  // the same temperature; returns the water the soil took up that day
  // [mm], summed over the cells. Every step closes every cell's balance.
  double rainAfterTenDays(double airTemperature, std::unique_ptr<unsatzonmodellklasse>& model) {
    SoilSection section;
    section.extraSections = kHeatSection;
    model = buildOk(section);
    EXPECT_TRUE(model->isHeatTransferActive());
    model->selectWaterInputGrid(false);
    double taken = 0.0;
    for (int step = 0; step < 11; ++step) {
      std::vector<double> before;
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          air[r][c] = airTemperature;
          rain[r][c] = step == 10 ? 30.0 : 0.0;
          before.push_back(storage(*model, r, c));
        }
      }
      model->beginTimeStep(24, 1 + step, 1, 2003);
      model->runTimeStep(24, 1 + step, 1, 2003);
      std::size_t i = 0;
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c, ++i) {
          const double out = cell(*model, "directflow", r, c) + cell(*model, "interflow", r, c) +
                             cell(*model, "baseflow", r, c);
          const double change = storage(*model, r, c) - before[i];
          EXPECT_NEAR(change, rain[r][c] - out, 1e-4) << "step " << step << " " << r << c;
          if (step == 10) taken += cell(*model, "total_infiltration", r, c);
        }
      }
    }
    return taken;
  }

  GridMatrix rain = nullptr, air = nullptr;
};

TEST_F(ColumnHeat, ColdSpellFreezesTheTopsoilAndTheWaterBalanceCloses) {
  std::unique_ptr<unsatzonmodellklasse> cold, mild;
  const double frozenTakes = rainAfterTenDays(-15.0, cold);
  const double thawedTakes = rainAfterTenDays(8.0, mild);
  // The first layer froze: below 0 degC with most of its water as ice;
  // deeper layers stay warmer, towards the lower boundary.
  const double t1 = level(*cold, "Soil_Temperature_Stack", 1, 1, 1);
  const double t5 = level(*cold, "Soil_Temperature_Stack", 1, 1, 5);
  EXPECT_LT(t1, -1.0);
  EXPECT_GT(t5, t1);
  EXPECT_LT(level(*cold, "Soil_SE_Stack", 1, 1, 1), 0.5);
  EXPECT_DOUBLE_EQ(level(*mild, "Soil_SE_Stack", 1, 1, 1), 1.0);
  EXPECT_GT(level(*mild, "Soil_Temperature_Stack", 1, 1, 1), 0.0);
  // Rain reached both soils.
  EXPECT_GT(frozenTakes, 0.0);
  EXPECT_GT(thawedTakes, 0.0);
  cold->finishRun(false);
  mild->finishRun(false);
}

// Thawed soil is what lies above frozen ground: a column frozen from its
// top down has none, however warm the layers the lower boundary warms below
// it; a column frozen nowhere is thawed to its bottom.
TEST_F(ColumnHeat, AFrozenTopLayerHoldsTheThawDepthAtTheSurface) {
  std::unique_ptr<unsatzonmodellklasse> cold, mild;
  rainAfterTenDays(-15.0, cold);
  rainAfterTenDays(8.0, mild);
  const int n = cold->maxSoilLayers;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
      // Frozen at the top, unfrozen at the bottom.
      ASSERT_LT(level(*cold, "Soil_SE_Stack", r, c, 1), 0.5);
      ASSERT_GT(level(*cold, "Soil_Temperature_Stack", r, c, n), 0.0);
      EXPECT_EQ(cell(*cold, "ThawDepthTMod", r, c), 0.0);
      const double* z = mild->findOwnGrid("geodetic_heads")->levels()[r][c];
      EXPECT_NEAR(cell(*mild, "ThawDepthTMod", r, c), z[n] - z[0], 1e-12);
    }
  }
  cold->finishRun(false);
  mild->finishRun(false);
}

// Coupled with the groundwater model: a frozen column (row 1) hands its
// frozen soil below the thaw depth to the groundwater model and seals the
// aquifer's first layer with the frozen leakage; a warm column (row 2)
// hands none and takes the unfrozen one.
TEST_F(ColumnHeat, FrozenGroundReachesTheGroundwaterModelAndSwitchesItsLeakage) {
  addGrid("gw_head_1", std::vector<double>(8, 990.0));
  addGrid("gw_k_x_1", std::vector<double>(8, 1e-4));
  addGrid("gw_k_y_1", std::vector<double>(8, 1e-4));
  addGrid("gw_1_colmation_frozen", std::vector<double>(8, 1e-9));
  addGrid("gw_1_colmation_unfrozen", std::vector<double>(8, 1e-6));
  const GridMatrix leakage = addGrid("gw_kolmation_1", std::vector<double>(8, 0.0));
  SoilSection section;
  section.extraSections = kHeatSection;
  auto model = buildOk(section);
  model->groundwaterFlowActive = 1;
  model->selectWaterInputGrid(false);
  ASSERT_GT(model->isGridPresent("frozenSoilInGroundwater", false), 0);
  const StackMatrix T = model->findOwnGrid("Soil_Temperature_Stack")->levels();
  const GridMatrix lower = model->findOwnGrid("T_Lower_Boundary_Condition")->data();
  auto setCell = [&](int r, int c, double t) {
    air[r][c] = t;
    lower[r][c] = t;
    for (int k = 0; k <= model->maxSoilLayers; ++k) T[r][c][k] = t;
  };
  for (int c = 1; c <= kCols; ++c) {
    setCell(1, c, -5.0);
    setCell(2, c, 5.0);
  }
  model->soilTemperatureToInitialise = false;
  model->beginTimeStep(24, 1, 1, 2003);
  model->runTimeStep(24, 1, 1, 2003);
  const GridMatrix frozen = model->findOwnGrid("frozenSoilInGroundwater")->data();
  const GridMatrix level = model->findOwnGrid("groundwater_level")->data();
  for (int c = 1; c <= kCols; ++c) {
    // Frozen throughout, no thaw depth: every 0.2 m layer from the table's
    // layer down whose top lies below the surface.
    const int first = std::max(2, static_cast<int>(level[1][c]));
    ASSERT_LE(first, model->maxSoilLayers);
    EXPECT_NEAR(frozen[1][c], 0.2 * (model->maxSoilLayers - first + 1), 1e-9) << c;
    EXPECT_EQ(leakage[1][c], 1e-9) << c;
    EXPECT_EQ(frozen[2][c], 0.0) << c;
    EXPECT_EQ(leakage[2][c], 1e-6) << c;
  }
  model->finishRun(false);
}

TEST_F(ColumnHeat, PreRunNeedsHeatTransfer) {
  auto model = buildOk(SoilSection{});
  int code = 0;
  try {
    model->beginSpinUp(24, 1, 1, 2003);
  } catch (int thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, 1040);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelFatal, "heat transfer model not active in unsatzon_model. This is required for "
                   "pre-SpinUp!"));
  model->finishRun(false);
}

TEST_F(ColumnHeat, PreRunOfAColdClimateBuildsPermafrost) {
  SoilSection section;
  section.extraSections = kHeatSection;
  auto model = buildOk(section);
  // A fifth of a year of a cold climate: 59 days of -8 degC, 14 of +4 degC.
  for (int day = 0; day < 73; ++day) {
    const double t = day < 14 ? 4.0 : -8.0;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) air[r][c] = t;
    }
    model->beginSpinUp(24, 1, 1, 2003);
  }
  EXPECT_GT(model->isGridPresent("FreezingDegreeDays", false), 0);
  model->finishSpinUp();
  EXPECT_EQ(model->isGridPresent("FreezingDegreeDays", false), 0);
  EXPECT_FALSE(model->soilTemperatureToInitialise);
  // Mean (14 x 4 - 59 x 8) / 73; TTOP at 1 m (layer 5, the deepest), the
  // line to the mean above it.
  const double mean = (14.0 * 4.0 - 59.0 * 8.0) / 73.0;
  const StackMatrix T = model->findOwnGrid("Soil_Temperature_Stack")->levels();
  EXPECT_NEAR(T[1][1][0], mean, 1e-9);
  const double theta = model->findOwnGrid("theta")->levels()[1][1][1];
  const double thawed = soil_spin_up::layerConductivity(0.43, 0.58, theta, 0.5562);
  const double frozen = soil_spin_up::layerConductivity(0.43, 0.58, theta, 2.33);
  const double top = soil_spin_up::topOfPermafrostTemperature(thawed, frozen, 1.0, 1.0,
                                                              56.0, 472.0, 0.2);
  EXPECT_LT(top, 0.0);
  EXPECT_NEAR(T[1][1][5], top, 1e-9);
  const double* z = model->findOwnGrid("geodetic_heads")->levels()[1][1];
  EXPECT_NEAR(T[1][1][2], mean + (top - mean) * (z[0] - z[2]) / (z[0] - z[5]), 1e-9);
  for (const char* name : {"FreezingDegreeDays", "thawingDegreeDays", "AnnualTemperature"}) {
    EXPECT_TRUE(std::filesystem::exists(file(name))) << name;
  }
  model->finishRun(false);
}

TEST(ThawDepth, FreezingTemperatureIsWhereTheLiquidShareFallsToTheGivenShare) {
  SoilTypeRecord soil(1);
  soil.layerCount = 1;
  soil.alpha = {0.0, 1.2};
  soil.Par_n = {0.0, 1.4};
  soil.Par_m = {0.0, 1.0 - 1.0 / 1.4};
  soil.buildFreezingCurve(1, 1.22);
  const TableValues& curve = soil.liquidFractionCurve[1];
  for (const double share : {0.9, 0.6, 0.4}) {
    const double t = column_steps::freezingTemperatureOf(soil, 1, share);
    const auto i = static_cast<std::size_t>(-t * 100.0 + 0.5);  // 1000 points over 10 K
    ASSERT_GE(i, 2u);
    EXPECT_LE(curve[i], share) << share;
    if (i > 2) {
      EXPECT_GT(curve[i - 1], share) << share;
    }
  }
  // A share the curve never falls below: its coldest point.
  EXPECT_DOUBLE_EQ(column_steps::freezingTemperatureOf(soil, 1, -1.0), -10.0);
  // At or above the unfrozen start: the first point.
  EXPECT_DOUBLE_EQ(column_steps::freezingTemperatureOf(soil, 1, 1.0), -0.01);
}

TEST(GlacierCells, NearestCellWithAProfileIsFoundInGrowingRings) {
  // A 6 x 7 grid; accepted cells marked 1.
  const std::vector<std::string> grid = {"0000000",
                                         "0000001",
                                         "0000000",
                                         "0000000",
                                         "1000000",
                                         "0000010"};
  auto accept = [&](int r, int c) {
    return grid[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)] == '1';
  };
  struct Case {
    int row, col, expectedRow, expectedCol;
  };
  const Case cases[] = {
      {3, 3, 5, 1},  // ring 2
      {4, 6, 2, 7},  // (2,7) and (6,6) both in ring 2: (2,7) comes first row by row
      {1, 1, 5, 1},  // ring 4 from the corner, rings cut by the grid's edges
      {6, 7, 6, 6},  // ring 1
  };
  for (const Case& c : cases) {
    const GridCell found = nearestCellInRings(c.row, c.col, 6, 7, accept);
    EXPECT_EQ(found.row, c.expectedRow) << c.row << "," << c.col;
    EXPECT_EQ(found.col, c.expectedCol) << c.row << "," << c.col;
  }
  EXPECT_EQ(nearestCellInRings(3, 3, 6, 7, [](int, int) { return false; }).row, 0);
}

TEST(ThawDepth, CrossingOfTheFreezingTemperatureBetweenLayerCentres) {
  // Five 0.2 m layers; centres at -0.1, -0.3, ... below the surface at 0.
  LayerValues z(0, 6), T(0, 6), frozen(0, 6);
  for (int k = 0; k <= 5; ++k) z[k] = -0.2 * k;
  frozen.fill(-0.05);
  struct Case {
    std::vector<double> temperatures;  // layers 1..5
    double expected;
  };
  const Case cases[] = {
      // Thawed over frozen: 1.95 at -0.3 m, -1.05 at -0.5 m: two thirds of the way.
      {{3.0, 1.95, -1.05, -2.0, -3.0}, -0.3 - 0.2 * 2.0 / 3.0},
      // Warm throughout: the whole column.
      {{1.0, 2.0, 3.0, 4.0, 5.0}, -1.0},
      // Warm throughout but cooling with depth (spring and summer): no layer
      // is frozen, so the whole column is thawed.
      {{12.0, 10.0, 8.0, 6.0, 4.0}, -1.0},
      // Frozen throughout: no thawed soil.
      {{-1.0, -2.0, -3.0, -4.0, -5.0}, 0.0},
      // Two crossings: the deeper one counts.
      {{2.0, -1.0, 1.0, -1.0, -2.0}, -0.5 - 0.2 * 1.05 / 2.0},
      // Winter: frozen from the top over layers warmed from below; however
      // warm the deepest layer, no soil is thawed above the frozen ground.
      {{-8.0, -3.0, -0.5, 2.0, 4.0}, 0.0},
      // A frozen layer between thawed ones: the thawed soil ends above it.
      {{1.0, -1.0, 1.0, 2.0, 3.0}, -0.1 - 0.2 * 1.05 / 2.0},
  };
  for (const Case& c : cases) {
    for (int k = 1; k <= 5; ++k) T[k] = c.temperatures[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(column_steps::thawDepth(5, T, frozen, z), c.expected, 1e-9)
        << c.temperatures[0] << " " << c.temperatures[4];
  }
}

TEST(FrozenSoilInGroundwater, FrozenLayersBelowTheTableAndTheThawDepthCount) {
  // Five 0.2 m layers below a surface at 0; freezing at -0.05 degC.
  LayerValues z(0, 6), T(0, 6), frozen(0, 6), dz(0, 6);
  for (int k = 0; k <= 5; ++k) z[k] = -0.2 * k;
  dz.fill(0.2);
  frozen.fill(-0.05);
  struct Case {
    std::vector<double> temperatures;  // layers 1..5
    double groundwaterLevel;
    double thawDepth;  // [m]
    double expected;   // [m]
  };
  const Case cases[] = {
      // Thawed to 0.5 m: layer 3 (top at 0.4 m) is above the thaw depth.
      {{3.0, 1.0, -1.0, -2.0, -3.0}, 1.0, -0.5, 0.4},
      // Only the layers from the table's layer down count.
      {{3.0, 1.0, -1.0, -2.0, -3.0}, 5.0, -0.5, 0.2},
      // Frozen from the surface (no thawed soil): the top layer's upper
      // boundary is the surface itself, not below the thaw depth.
      {{-1.0, -1.0, -1.0, -1.0, -1.0}, 1.0, 0.0, 0.8},
      // Exactly at the freezing temperature counts as frozen.
      {{1.0, 1.0, 1.0, -0.05, 1.0}, 1.0, -0.1, 0.2},
      // Unfrozen throughout.
      {{1.0, 2.0, 3.0, 4.0, 5.0}, 1.0, -1.0, 0.0},
  };
  for (const Case& c : cases) {
    for (int k = 1; k <= 5; ++k) T[k] = c.temperatures[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(column_steps::frozenSoilInGroundwater(5, T, frozen, z, dz, c.groundwaterLevel,
                                                      c.thawDepth),
                c.expected, 1e-12);
  }
}

}  // namespace
}  // namespace soil_test
