// Heat transfer in the unsaturated zone's sub-steps on the small basin of
// the fixture: a cold spell freezes the topsoil from the surface down while
// every cell's water still closes its balance, also on a day of rain on the
// frozen soil; the thaw depth by hand.

#include <gtest/gtest.h>

#include <vector>

#include "soil/column_solver.h"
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
    for (int i = 1; registry[i].inUse(); ++i) {
      if (registry[i].internalName == "precipitation") rain = registry[i].data;
      if (registry[i].internalName == "temperature") air = registry[i].data;
    }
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

TEST(ThawDepth, CrossingOfTheFreezingTemperatureBetweenLayerCentres) {
  // Five 0.2 m layers; centres at -0.1, -0.3, ... below the surface at 0.
  LayerValues z(0, 6), T(0, 6), frozen(0, 6);
  for (int k = 0; k <= 5; ++k) z[k] = -0.2 * k;
  frozen.fill(-0.05);
  struct Case {
    std::vector<double> temperatures;  // layers 1..5
    double lower;
    double expected;
  };
  const Case cases[] = {
      // Thawed over frozen: 1.95 at -0.3 m, -1.05 at -0.5 m: two thirds of the way.
      {{3.0, 1.95, -1.05, -2.0, -3.0}, -4.0, -0.3 - 0.2 * 2.0 / 3.0},
      // Warm throughout and not colder than the lower boundary: the whole column.
      {{1.0, 2.0, 3.0, 4.0, 5.0}, 5.0, -1.0},
      // Frozen throughout: no thawed soil.
      {{-1.0, -2.0, -3.0, -4.0, -5.0}, -6.0, 0.0},
      // Two crossings: the deeper one counts.
      {{2.0, -1.0, 1.0, -1.0, -2.0}, -3.0, -0.5 - 0.2 * 1.05 / 2.0},
  };
  for (const Case& c : cases) {
    for (int k = 1; k <= 5; ++k) T[k] = c.temperatures[static_cast<std::size_t>(k - 1)];
    EXPECT_NEAR(column_steps::thawDepth(5, T, frozen, z, c.lower), c.expected, 1e-9);
  }
}

}  // namespace
}  // namespace soil_test
