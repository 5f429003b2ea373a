// Layered snow in the soil column on the small basin of the fixture: a pack
// of two 30 mm layers lies on the soil; mild days melt it into the soil and
// off the surface while every cell's water (soil and pack together) closes
// its balance; frost keeps it. And the heat of a column with snow layers:
// its change equals what crosses its two boundaries, and the pack's balance
// after the heat sub-steps takes the unfrozen share of the temperatures they
// left.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "soil/column_solver.h"
#include "soil_model_fixture.h"
#include "support/test_support.h"

namespace soil_test {
namespace {

// The fixture's pack, or one of other snow properties: its layers'
// saturated conductivity [m/s], drainage density [1/m] and water holding
// capacity [-].
struct SnowProperties {
  const char* ksat = "1e-4";
  const char* drainageDensity = "0.02";
  const char* holdingCapacity = "0.1";
};

class LayeredSnowColumn : public SoilModelTest {
 protected:
  LayeredSnowColumn() {
    rain = registered("precipitation");
    air = registered("temperature");
  }
  std::unique_ptr<unsatzonmodellklasse> snowModel(const SnowProperties& snow = {}) {
    std::string sections = kLayeredSnowSections;
    halvo_test::replaceOnce(sections, "-1\n0.02\n0.1\n",
                            std::string("-1\n") + snow.drainageDensity + "\n" +
                                snow.holdingCapacity + "\n");
    halvo_test::replaceOnce(sections, "ksat = 1e-4", std::string("ksat = ") + snow.ksat);
    SoilSection section;
    section.extraSections = std::string(kHeatTransferSection) + sections;
    auto model = buildOk(section);
    model->selectWaterInputGrid(false);
    // Layers 2 and 3 hold 30 mm of ice each at density 0.3 (0.1 m).
    for (const char* name : {"SnowWaterEquivalentSolid", "SnowDensity", "SnowLayerThickness",
                             "SnowWaterEquivalentLiquid"}) {
      const StackMatrix stack = model->findOwnGrid(name)->levels();
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          for (int m = 2; m <= 3; ++m) {
            const std::string n = name;
            stack[r][c][m] = n == "SnowWaterEquivalentSolid" ? 30.0
                             : n == "SnowDensity"             ? 0.3
                             : n == "SnowLayerThickness"      ? 0.1
                                                              : 0.0;
          }
        }
      }
    }
    return model;
  }
  // Water of the soil and of the snow pack [mm].
  double water(const unsatzonmodellklasse& m, int r, int c) const {
    const StackMatrix theta = m.findOwnGrid("theta")->levels();
    const StackMatrix solid = m.findOwnGrid("SnowWaterEquivalentSolid")->levels();
    const StackMatrix liquid = m.findOwnGrid("SnowWaterEquivalentLiquid")->levels();
    double w = 0.0;
    for (int k = 1; k <= m.maxSoilLayers; ++k) w += theta[r][c][k] * 0.2 * 1000.0;
    for (int i = 1; i <= m.maxSnowLayers; ++i) w += solid[r][c][i] + liquid[r][c][i];
    return w;
  }
  double cell(const unsatzonmodellklasse& m, const char* name, int r, int c) const {
    return m.findOwnGrid(name)->data()[r][c];
  }
  // `days` daily steps at `airTemperature`; every cell's balance closes.
  // Returns the runoff of all cells and days [mm].
  double run(unsatzonmodellklasse& m, int days, double airTemperature, int firstDay,
             double rainPerDay = 0.0) {
    double runoff = 0.0;
    for (int day = 0; day < days; ++day) {
      std::vector<double> before;
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          air[r][c] = airTemperature;
          rain[r][c] = rainPerDay;
          before.push_back(water(m, r, c));
        }
      }
      m.beginTimeStep(24, firstDay + day, 3, 2003);
      m.runTimeStep(24, firstDay + day, 3, 2003);
      std::size_t i = 0;
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c, ++i) {
          const double out = cell(m, "directflow", r, c) + cell(m, "interflow", r, c) +
                             cell(m, "baseflow", r, c);
          EXPECT_NEAR(water(m, r, c) - before[i], rainPerDay - out, 1e-4)
              << "day " << day << " " << r << c;
          runoff += out;
        }
      }
    }
    return runoff;
  }
  double pack(const unsatzonmodellklasse& m, int r, int c) const {
    const StackMatrix solid = m.findOwnGrid("SnowWaterEquivalentSolid")->levels();
    const StackMatrix liquid = m.findOwnGrid("SnowWaterEquivalentLiquid")->levels();
    return solid[r][c][0] + liquid[r][c][0];
  }

  GridMatrix rain = nullptr, air = nullptr;
};

TEST_F(LayeredSnowColumn, FrostKeepsThePackAndMildDaysMeltItIntoTheSoil) {
  auto model = snowModel();
  ASSERT_EQ(model->maxSnowLayers, 3);
  run(*model, 3, -10.0, 1);
  // The pack stays below freezing and keeps its ice; only the little water
  // still liquid in it seeps into the soil.
  EXPECT_GT(pack(*model, 1, 1), 59.9);
  EXPECT_EQ(cell(*model, "upperIndexSnow", 1, 1), 2.0);
  const StackMatrix Tsnow = model->findOwnGrid("Temperature_Stack_Snow")->levels();
  EXPECT_LT(Tsnow[1][1][2], 0.0);
  EXPECT_LT(Tsnow[1][1][3], 0.0);
  run(*model, 20, 8.0, 4);
  // Twenty mild days: heat enters through the pack's top and melts it; its
  // water went into the soil or ran off (the balances above).
  EXPECT_EQ(pack(*model, 1, 1), 0.0);
  EXPECT_GT(model->findOwnGrid("Soil_Temperature_Stack")->levels()[1][1][1], 0.0);
  model->finishRun(false);
}

TEST_F(LayeredSnowColumn, WaterLeavingThePackSidewaysRunsOff) {
  // A pack that conducts water fast, holds half its ice as liquid water and
  // drains sideways: its wet layers lose water laterally while mild days
  // melt it. That water leaves the cell as runoff, in every cell and day.
  SnowProperties draining;
  draining.ksat = "1e-2";
  draining.drainageDensity = "0.5";
  draining.holdingCapacity = "0.5";
  auto model = snowModel(draining);
  run(*model, 3, -10.0, 1);
  const double runoff = run(*model, 20, 8.0, 4);
  EXPECT_EQ(pack(*model, 1, 1), 0.0);
  EXPECT_GT(runoff, 0.0);
  model->finishRun(false);
}

TEST_F(LayeredSnowColumn, RainThePackCannotTakeRunsOff) {
  // 150 mm of rain a day on the frozen pack of 60 mm: its layers fill up
  // and the rain they cannot take runs off; the cells close their balance.
  auto model = snowModel();
  run(*model, 3, -10.0, 1);
  const double runoff = run(*model, 2, 0.0, 4, 150.0);
  EXPECT_GT(runoff, 0.0);
  model->finishRun(false);
}

// The first temperatures of a pack that no state gave them: from the air at
// its top to the soil's first layer at its bottom, never above 0 degC, and
// never warmer than keeps its ice and water: a layer starts no warmer than
// the temperature at which its freezing curve leaves unfrozen the share of
// its water that is liquid (at 0 degC all of it would be water and leave the
// pack at once). The fixture's pack of 30 mm of ice per layer holds 3 mm of
// liquid water here; a dry pack under warm air starts where its curve
// leaves no water unfrozen.
TEST_F(LayeredSnowColumn, FirstSnowTemperaturesLieBetweenTheAirAndTheSoil) {
  for (const double liquidWater : {3.0, 0.0}) {  // [mm] per layer
    SCOPED_TRACE(liquidWater);
    auto model = snowModel();
    const StackMatrix liquid = model->findOwnGrid("SnowWaterEquivalentLiquid")->levels();
    const StackMatrix density = model->findOwnGrid("SnowDensity")->levels();
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        for (int m = 2; m <= 3; ++m) {
          liquid[r][c][m] = liquidWater;
          density[r][c][m] = (30.0 + liquidWater) / 100.0;
        }
      }
    }
    const GridMatrix lower = model->findOwnGrid("T_Lower_Boundary_Condition")->data();
    for (int c = 1; c <= kCols; ++c) {
      air[1][c] = -10.0;
      air[2][c] = 5.0;
    }
    model->beginTimeStep(24, 1, 3, 2003);
    const StackMatrix T = model->findOwnGrid("Temperature_Stack_Snow")->levels();
    const StackMatrix soil = model->findOwnGrid("Soil_Temperature_Stack")->levels();
    const SoilTypeRecord& snow = model->getSnowPropertyTable()->types[1];
    // The unfrozen share of a layer's water at temperature `t` [-].
    const auto unfrozen = [&](int layer, double t) {
      std::vector<double> temperatures(4, t), thetas(4, (30.0 + liquidWater) / 100.0), share(4);
      snow.computeUnfrozenFraction(share.data(), temperatures.data(), thetas.data());
      return share[static_cast<std::size_t>(layer)];
    };
    for (int c = 1; c <= kCols; ++c) {
      // Soil layer 1 (centre 0.1 m of 1 m): a tenth of the way to the
      // lower boundary.
      const double t1 = 0.9 * -10.0 + 0.1 * lower[1][c];
      ASSERT_NEAR(soil[1][c][1], t1, 1e-9);
      EXPECT_EQ(T[1][c][1], N);
      EXPECT_EQ(cell(*model, "upperIndexSnow", 1, c), 2.0);
      for (int m = 2; m <= 3; ++m) {
        if (liquidWater > 0.0) {
          // Under cold air the pack of layers 2 and 3 (0.1 m each): their
          // centres at a quarter and three quarters of its depth, from the
          // air to soil layer 1.
          const double share = m == 2 ? 0.25 : 0.75;
          EXPECT_NEAR(T[1][c][m], share * t1 + (1.0 - share) * -10.0, 1e-9) << c;
          // Under warm air: below 0 degC, where its liquid water is the
          // unfrozen share.
          EXPECT_LT(T[2][c][m], 0.0);
          EXPECT_NEAR(unfrozen(m, T[2][c][m]), liquidWater / (30.0 + liquidWater), 1e-6);
        } else {
          EXPECT_EQ(T[1][c][m], snow.freezingLowerLimit);
          EXPECT_EQ(T[2][c][m], snow.freezingLowerLimit);
          EXPECT_EQ(unfrozen(m, T[2][c][m]), 0.0);
        }
      }
    }
    model->finishRun(false);
  }
}

// Snow property record and soil record with their freezing curves.
SoilTypeRecord layerRecord(int layers, double thetaSat, double conductivity, double density) {
  SoilTypeRecord t(1);
  t.layerCount = layers;
  const auto size = static_cast<std::size_t>(layers) + 1;
  t.alpha.assign(size, 2.0);
  t.Par_n.assign(size, 2.0);
  t.Par_m.assign(size, 0.5);
  t.Par_tau.assign(size, 0.5);
  t.theta_sat.assign(size, thetaSat);
  t.theta_res.assign(size, 0.02);
  t.ksat.assign(size, 1e-5);
  t.thickness.assign(size, 0.1);
  t.DryDensity.assign(size, density);
  t.DryHeatCapacity.assign(size, 800.0);
  t.DryThermalConduct.assign(size, conductivity);
  t.buildLayerTables();
  for (int i = 1; i <= layers; ++i) t.buildFreezingCurve(i, 1.22);
  return t;
}

// The heat sub-steps take a layer's unfrozen share at their start: a thin
// layer they warm past the melting point still held its ice there, and
// kept it at up to +2.8 degC in the example's January, a state no run can
// start from. The share is taken anew at the temperature the sub-steps
// left: in the pack's balance a layer above 0 degC melts away, a frozen one
// keeps its ice in the share of its temperature.
TEST(SnowColumnHeat, TheBalanceTakesTheUnfrozenShareOfTheTemperatureTheHeatStepsLeft) {
  const SoilTypeRecord snow = layerRecord(2, 0.9, 0.3, 300.0);
  const SoilTypeRecord soil = layerRecord(2, 0.43, 2.5, 1500.0);
  ColumnParameters p;
  p.soil = &soil;
  p.snow = &snow;
  p.nsoil = 2;
  p.nsnow = 2;
  struct Case {
    double temperature;  // [degC] of the top snow layer after the heat sub-steps
    bool keepsIce;
  };
  for (const Case& t : {Case{0.5, false}, Case{-3.0, true}}) {
    SCOPED_TRACE(t.temperature);
    ColumnWork w(2, 2, 1, true);
    SoilColumn& c = w.column;
    c.top = -2;
    for (int k = -1; k <= 2; ++k) {
      c.thickness[k] = 0.1;
      c.theta[k] = k < 1 ? 0.3 : 0.2;
      c.thetaSat[k] = k < 1 ? 0.9 : 0.43;
      c.thetaRes[k] = 0.02;
      w.heat.temperature[k] = -2.0;
      w.heat.SE[k] = 0.1;  // the share at the sub-steps' start
    }
    w.heat.temperature[-1] = t.temperature;
    // 30 mm of ice and water in each snow layer, 3 of them liquid.
    std::vector<double> solid = {54.0, 27.0, 27.0}, liquid = {6.0, 3.0, 3.0},
                        density = {0.0, 0.3, 0.3};
    ColumnCellState s;
    s.snowPack = {solid.data(), liquid.data(), density.data()};
    SnowBalanceSettings settings;
    settings.waterHoldingCapacity = 0.5;
    settings.suctionPerKelvin = 1.22;
    settings.cIce = 2090.0;
    settings.cWater = 4187.0;
    column_steps::updateSnowFrozenState(p, w);
    const double melt = column_steps::balanceSnowPack(p, w, s, settings, false);
    EXPECT_EQ(solid[1] > 0.0, t.keepsIce);
    if (t.keepsIce) {
      EXPECT_LT(w.heat.SE[-1], 1.0);
      EXPECT_NEAR(solid[1] + liquid[1] + melt, 30.0, 1e-9);
    } else {
      EXPECT_NEAR(melt, 30.0, 1e-9);  // the whole layer leaves as water
      EXPECT_EQ(c.top, -1);
    }
    EXPECT_GT(solid[2], 0.0);  // the cold layer below keeps its ice
  }
}

TEST(SnowColumnHeat, HeatContentChangesByWhatCrossesTheBoundaries) {
  // Two snow layers on four soil layers, all above 0 degC (no latent heat);
  // warm air over the snow, a cooler lower boundary; explicit scheme.
  const SoilTypeRecord snow = layerRecord(2, 0.9, 0.3, 300.0);
  const SoilTypeRecord soil = layerRecord(4, 0.43, 2.5, 1500.0);
  ColumnParameters p;
  p.soil = &soil;
  p.snow = &snow;
  p.nsoil = 4;
  p.nsnow = 2;
  ColumnWork w(4, 2, 1, true);
  SoilColumn& c = w.column;
  c.top = -2;
  for (int k = -1; k <= 4; ++k) {
    c.thickness[k] = 0.1;
    c.theta[k] = k < 1 ? 0.3 : 0.25;
    c.thetaRes[k] = 0.02;
    w.heat.temperature[k] = 1.0 + 0.5 * (k + 1);
  }
  ColumnHeatSettings hs;
  hs.method = 1;
  hs.cIce20 = hs.cIce0;
  ColumnHeatCell cell;
  cell.airTemperature = cell.upperTemperature = 10.0;
  cell.lowerTemperature = 2.0;
  const double soilStart = w.heat.temperature[1];
  w.heat.temperatureStart = w.heat.temperature;
  column_steps::updateThermalProperties(p, w, hs, w.heat.temperature);
  // The snow conducts less than the soil.
  EXPECT_LT(w.heat.thermalConductivity[0], 0.5 * w.heat.thermalConductivity[1]);
  double content = columnHeatContent(-2, 4, w.heat.temperature, w.heat.heatCapacity, c.thickness);
  double entered = 0.0;  // [J/m2] through the two boundaries
  for (int step = 0; step < 96; ++step) {
    column_steps::runHeatSteps(p, w, cell, hs, 1, 900.0);
    const double crossing = 900.0 * (w.heat.heatFlux[4] - w.heat.heatFlux[-2]);
    const double after =
        columnHeatContent(-2, 4, w.heat.temperature, w.heat.heatCapacity, c.thickness);
    EXPECT_NEAR(after - content, crossing, 1e-9 * std::fabs(content)) << "step " << step;
    content = after;
    entered += crossing;
  }
  // Heat came in through the snow and warmed the soil below it.
  EXPECT_GT(entered, 0.0);
  EXPECT_GT(w.heat.temperature[1], soilStart + 0.5);
}

}  // namespace
}  // namespace soil_test
