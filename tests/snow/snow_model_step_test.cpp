// The snow model's step on the 3 x 4 test basin: one or two point-model
// calls by the step length, release of liquid water, fresh snow and albedo,
// slides that move snow without losing any, and the layered snow column.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "core/hru_record.h"
#include "snow_model_fixture.h"
#include "tables/layered_snow_properties.h"

namespace snow_test {
namespace {

double sumOf(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) {
    if (v != N) sum += v;
  }
  return sum;
}

TEST_F(SnowModelTest, StepOf720MinutesMakesOneCallAnd721ANightAndADayCall) {
  // Degree-day method, 2.5 mm/(deg C d), 1 deg C by day and -1 deg C by
  // night, 3 mm of precipitation on 100 mm of snow.
  for (const double interval : {720.0, 721.0}) {
    SCOPED_TRACE(interval);
    SnowSection section(1);
    section.interval = interval;
    auto model = build(section);
    model->solidStorage.data[1][1] = 100.0;
    model->runTimeStep(12, 15, 1, 2003);
    const double stepsPerDay = 1440.0 / interval;
    double solid = 100.0 + 0.25 * 3.0 - 2.5 / stepsPerDay;  // one call at 1 deg C
    if (interval > 720.0) {
      const double night = model->solar.nightFraction;
      const double day = model->solar.daylightFraction;
      ASSERT_GT(night, 0.0);
      ASSERT_GT(day, 0.0);
      solid = 100.0 + night * 3.0 + day * 0.25 * 3.0 - day * 2.5 / stepsPerDay;
    }
    // The melt water stays as liquid up to 10 % of the snow.
    const double liquid = 100.0 + 3.0 - solid;
    EXPECT_NEAR(model->solidStorage.data[1][1], solid, 1e-12);
    EXPECT_NEAR(model->liquidStorage.data[1][1], liquid, 1e-12);
    EXPECT_NEAR(model->totalStorage.data[1][1], 103.0, 1e-12);
    EXPECT_EQ(model->snowOutflow.data[1][1], 0.0);
    // A cell without snow keeps what it cannot melt and lets the rest through.
    EXPECT_GT(model->snowOutflow.data[2][2], 0.0);
    EXPECT_NEAR(model->snowOutflow.data[2][2] + model->totalStorage.data[2][2], 3.0, 1e-12);
    model->deleteModule();  // frees its registry entries for the next model
  }
}

TEST_F(SnowModelTest, EnergyBalanceKeepsEveryCellsWaterOverTwoHundredHours) {
  // Method 5, hourly: warm and cold hours, sun and night, dry and humid air.
  // Per cell: snowfall + rain - outflow - sublimation = storage change
  // (the evaporation grid starts each hour at 0, as evapotranspiration
  // leaves it without snow evaporation of its own).
  GridMatrix T = registry[indexOf("temperature")].data;
  GridMatrix P = registry[indexOf("precipitation")].data;
  GridMatrix humidity = addGrid("air_humidity", 0.7);
  GridMatrix radiation = addGrid("AspectCorrectedGlobalRadiation", 0.0);
  addGrid("cloudiness", 0.4);
  GridMatrix evaporation = addGrid("snow_evaporation", 0.0);
  SnowSection section(5);
  section.interval = 60.0;
  auto model = build(section);
  std::vector<double> balance(kRows * kCols, 0.0);
  for (int hour = 0; hour < 200; ++hour) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        T[r][c] = -4.0 + 7.0 * std::sin(hour / 8.0 + c) - r;
        P[r][c] = hour % 5 == 0 ? 2.0 : 0.0;
        humidity[r][c] = 0.3 + 0.6 * (hour % 3) / 2.0;
        radiation[r][c] = std::fmax(0.0, 400.0 * std::sin(hour * 0.2618));
        evaporation[r][c] = 0.0;
      }
    }
    model->runTimeStep(hour % 24 + 1, 1 + hour / 24, 2, 2003);
    model->finishTimeStep(hour % 24 + 1, 1 + hour / 24, 2, 2003);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        balance[(r - 1) * kCols + c - 1] += model->snowFraction.data[r][c] +
                                            model->rainFraction.data[r][c] -
                                            model->snowOutflow.data[r][c] - evaporation[r][c];
      }
    }
  }
  double largest = 0.0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (zoneGrid[r][c] == N) continue;
      EXPECT_NEAR(balance[(r - 1) * kCols + c - 1], model->totalStorage.data[r][c], 1e-9)
          << r << "," << c;
      EXPECT_NEAR(model->totalStorage.data[r][c],
                  model->solidStorage.data[r][c] + model->liquidStorage.data[r][c], 1e-12);
      largest = std::fmax(largest, model->totalStorage.data[r][c]);
    }
  }
  EXPECT_GT(largest, 10.0);  // [mm] snow built up somewhere
}

TEST_F(SnowModelTest, FreshSnowResetsAgeAndGivesTheFreshSnowAlbedo) {
  GridMatrix T = registry[indexOf("temperature")].data;
  GridMatrix P = registry[indexOf("precipitation")].data;
  auto model = build(SnowSection(1));
  // (1,1): 10 mm of old snow, fresh snow of 3 mm at -5 deg C;
  // (1,2): 10 mm of old snow, no precipitation: one day older;
  // (1,3): 2 mm of snow and 3 mm of snowfall make exactly 5 mm: no snow day.
  for (int c = 1; c <= 3; ++c) {
    T[1][c] = -5.0;
    model->snowAge.data[1][c] = 4.0;
  }
  model->solidStorage.data[1][1] = 10.0;
  model->solidStorage.data[1][2] = 10.0;
  model->solidStorage.data[1][3] = 2.0;
  P[1][2] = 0.0;
  model->runTimeStep(24, 15, 1, 2003);
  EXPECT_EQ(model->snowAge.data[1][1], 0.0);
  EXPECT_DOUBLE_EQ(model->albedoInput[1][1], 0.9);
  EXPECT_EQ(model->snowDays.data[1][1], 1.0);
  EXPECT_EQ(model->snowAge.data[1][2], 5.0);
  EXPECT_DOUBLE_EQ(model->albedoInput[1][2], 0.45 + 0.45 * std::exp(-0.12 * 5.0));
  EXPECT_EQ(model->snowDays.data[1][3], 0.0);
  EXPECT_DOUBLE_EQ(model->totalStorage.data[1][3], 5.0);
  EXPECT_DOUBLE_EQ(model->albedoInput[1][3], 0.2);  // the ground's albedo
}

TEST_F(SnowModelTest, SlidesMoveSnowDownhillWithoutLosingAny) {
  addSlideInputs({0, 27.5, 55, 60,  //
                  11, 0, 0, 0,      //
                  0, 0, 0, N});
  auto model = build(SnowSection(8));
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (zoneGrid[r][c] == N) continue;
      model->solidStorage.data[r][c] = 9.0;
      model->liquidStorage.data[r][c] = 1.0;
      model->totalStorage.data[r][c] = 10.0;
    }
  }
  const double before = sumOf(cells(model->totalStorage.data));
  model->finishTimeStep(24, 15, 1, 2003);
  // Only (1,3) at 55 and (1,4) at 60 degrees release 1 %. (1,3) sends a
  // third each to (1,2), (1,4) and (2,3); (1,4) cannot keep it (no
  // capacity) and sends its 0.1 + 1/30 half back to (1,3), whose turn is
  // past, and half to (2,4).
  const double third = 0.1 / 3.0;
  const std::vector<double> expected = {10,
                                        10 + third,
                                        9.9 + 2 * third,
                                        9.9,  //
                                        10,
                                        10,
                                        10 + third,
                                        10 + 2 * third,  //
                                        10,
                                        10,
                                        10,
                                        N};
  const std::vector<double> total = cells(model->totalStorage.data);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(total[i], expected[i], 1e-12) << i;
  EXPECT_NEAR(sumOf(total), before, 1e-12);
  EXPECT_NEAR(model->inputMass.data[1][3], 0.1, 1e-15);
  EXPECT_NEAR(model->inputMass.data[1][4], 0.1, 1e-15);
  EXPECT_NEAR(model->mobileMass.data[1][3], 2 * third, 1e-15);  // stayed where it arrived late
  // Liquid and solid keep their proportion.
  EXPECT_NEAR(model->liquidStorage.data[2][4], total[7] / 10.0, 1e-12);
  EXPECT_NEAR(model->solidStorage.data[2][4] + model->liquidStorage.data[2][4], total[7], 1e-12);
}

TEST_F(SnowModelTest, ResponseUnitsComputeOnTheirMasterCellAndCopyItAtTheEnd) {
  // One unit over the whole basin, its master cell (1,1) with 40 mm of snow.
  addGrid("HydrologicResponseUnits", 1.0);
  addGrid("MasterHydrologicResponseUnits", {1, N, N, N, N, N, N, N, N, N, N, N});
  HruRecord master;
  master.number = 1;
  master.row = 1;
  master.column = 1;
  std::vector<HruRecord*> units = {nullptr, &master};
  settings.spinUpSwitch = 1;
  settings.hruList = &units;
  auto model = build(SnowSection(1));
  model->solidStorage.data[1][1] = 40.0;
  model->runTimeStep(24, 15, 1, 2003);
  EXPECT_EQ(model->snowFraction.data[2][3], 0.0);  // not computed
  model->finishTimeStep(24, 15, 1, 2003);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      if (zoneGrid[r][c] == N) continue;
      EXPECT_EQ(model->totalStorage.data[r][c], model->totalStorage.data[1][1]) << r << c;
      EXPECT_EQ(model->snowFraction.data[r][c], model->snowFraction.data[1][1]) << r << c;
    }
  }
  EXPECT_GT(model->totalStorage.data[2][3], 40.0);
}

// One snow layer type as the unsaturated zone reads it: per layer 1..n its
// thickness [m] and density [kg/m3] (element 0 unused), its saturated water
// content 0.9.
LayeredSnowProperties snowLayerTypes(const std::vector<double>& thickness,
                                     const std::vector<double>& density) {
  LayeredSnowProperties types;
  types.types.assign(2, SoilTypeRecord(1));
  types.types[0].code = 1;
  types.types[1].layerCount = static_cast<int>(thickness.size()) - 1;
  types.types[1].thickness = thickness;
  types.types[1].DryDensity = density;
  types.types[1].theta_sat.assign(thickness.size(), 0.9);
  return types;
}

// Fresh snow lies in a layer at its type's density, at most at the density
// of the layer's saturated water content: a snow type without DryDensity
// takes the dry soil's 1500 kg/m3, and its snow was laid at a water content
// of 1.5, which the soil column's water could not follow.
TEST_F(SnowModelTest, FreshSnowLiesAtMostAtTheLayersSaturatedWaterContent) {
  struct Case {
    double density;    // [kg/m3] of the snow type
    double thickness;  // [m] of 18 mm of fresh snow
  };
  StackMatrix solid = addStack("SnowWaterEquivalentSolid");
  addStack("SnowWaterEquivalentLiquid");
  StackMatrix thickness = addStack("SnowLayerThickness");
  StackMatrix density = addStack("SnowDensity");
  GridMatrix upper = addGrid("upperIndexSnow", 2.0);  // n + 1: empty
  auto model = build(SnowSection(1));
  for (const Case& c : {Case{1500.0, 0.02}, Case{900.0, 0.02}, Case{300.0, 0.06}}) {
    SCOPED_TRACE(c.density);
    const LayeredSnowProperties snowTypes = snowLayerTypes({0.0, 1.0}, {0.0, c.density});
    model->linkLayeredSnowModel(true, &snowTypes, 0.0);
    thickness[1][1][1] = density[1][1][1] = -9999.0;
    solid[1][1][1] = 0.0;
    upper[1][1] = 2.0;
    model->updateSnowLayers(1, 1, false, 1.0, 18.0, -2.0);
    EXPECT_DOUBLE_EQ(thickness[1][1][1], c.thickness);
    EXPECT_DOUBLE_EQ(density[1][1][1], 18.0 / (c.thickness * 1000.0));
  }
}

TEST_F(SnowModelTest, LayeredSnowColumnTakesAndLosesSnowAtTheTop) {
  StackMatrix solid = addStack("SnowWaterEquivalentSolid");
  StackMatrix liquid = addStack("SnowWaterEquivalentLiquid");
  StackMatrix thickness = addStack("SnowLayerThickness");
  StackMatrix density = addStack("SnowDensity");
  GridMatrix upper = addGrid("upperIndexSnow", 3.0);  // n + 1: empty
  auto model = build(SnowSection(1));
  // Two layers: the lower one holds at most 0.1 m of snow of 200 kg/m3.
  const LayeredSnowProperties snowTypes = snowLayerTypes({0.0, 1.0, 0.1}, {0.0, 100.0, 200.0});
  model->linkLayeredSnowModel(true, &snowTypes, 0.0);
  for (int k = 1; k <= 2; ++k) thickness[1][1][k] = density[1][1][k] = -9999.0;

  model->updateSnowLayers(1, 1, false, 1.0, 30.0, -2.0);
  // Layer 2 takes 0.2 * 0.1 * 1000 = 20 mm, layer 1 the other 10 mm.
  EXPECT_DOUBLE_EQ(solid[1][1][2], 20.0);
  EXPECT_DOUBLE_EQ(solid[1][1][1], 10.0);
  EXPECT_DOUBLE_EQ(solid[1][1][0], 30.0);
  EXPECT_DOUBLE_EQ(thickness[1][1][1], 0.1);  // 10 mm at 0.1 g/cm3
  EXPECT_EQ(upper[1][1], 1.0);

  model->updateSnowLayers(1, 1, true, 1.0, -30.0, -2.0);  // skipped
  EXPECT_DOUBLE_EQ(solid[1][1][0], 30.0);

  liquid[1][1][1] = 2.0;
  model->updateSnowLayers(1, 1, false, 0.5, -30.0, -2.0);  // 15 mm from the top
  EXPECT_EQ(solid[1][1][1], 0.0);
  EXPECT_DOUBLE_EQ(liquid[1][1][0], 2.0);  // the emptied layer's water leaves
  EXPECT_DOUBLE_EQ(solid[1][1][2], 15.0);
  EXPECT_EQ(upper[1][1], 2.0);

  model->updateSnowLayers(1, 1, false, 1.0, -100.0, -2.0);  // more than the column holds
  EXPECT_EQ(solid[1][1][0], 0.0);
  EXPECT_EQ(upper[1][1], 3.0);
  EXPECT_EQ(thickness[1][1][2], -9999.0);
}

TEST_F(SnowModelTest, WithLayeredSnowTheCoverReleasesWhatItsLayersDoNotHold) {
  // A pack of 30 mm of ice and 2 mm of water in the lower of two layers;
  // the cover's storages agree with it, as the soil model leaves them. A
  // mild day of rain and snow (3 mm) melts some of it: the cover then holds just
  // what the layers hold, and all other water (rain and melt) leaves it for
  // the soil column, which moves water through the layers.
  StackMatrix solid = addStack("SnowWaterEquivalentSolid");
  StackMatrix liquid = addStack("SnowWaterEquivalentLiquid");
  StackMatrix thickness = addStack("SnowLayerThickness");
  StackMatrix density = addStack("SnowDensity");
  GridMatrix upper = addGrid("upperIndexSnow", 3.0);
  auto model = build(SnowSection(1));
  const LayeredSnowProperties snowTypes = snowLayerTypes({0.0, 1.0, 1.0}, {0.0, 100.0, 100.0});
  model->linkLayeredSnowModel(true, &snowTypes, 0.0);
  thickness[1][1][1] = density[1][1][1] = -9999.0;
  solid[1][1][2] = solid[1][1][0] = 30.0;
  liquid[1][1][2] = 2.0;
  thickness[1][1][2] = 0.32;
  density[1][1][2] = 0.1;
  upper[1][1] = 2.0;
  model->solidStorage.data[1][1] = 30.0;
  model->liquidStorage.data[1][1] = 2.0;
  model->runTimeStep(24, 15, 1, 2003);
  const double pack = solid[1][1][1] + solid[1][1][2] + liquid[1][1][1] + liquid[1][1][2];
  EXPECT_DOUBLE_EQ(model->solidStorage.data[1][1], solid[1][1][1] + solid[1][1][2]);
  EXPECT_DOUBLE_EQ(model->liquidStorage.data[1][1], liquid[1][1][1] + liquid[1][1][2]);
  // Precipitation 3 mm = outflow + change of the pack.
  EXPECT_NEAR(model->snowOutflow.data[1][1] + pack - 32.0, 3.0, 1e-12);
}

TEST_F(SnowModelTest, DumpModeWritesImplausibleSnowColumnsUpToTheLargestCount) {
  StackMatrix solid = addStack("SnowWaterEquivalentSolid");
  addStack("SnowWaterEquivalentLiquid");
  StackMatrix thickness = addStack("SnowLayerThickness");
  StackMatrix density = addStack("SnowDensity");
  GridMatrix upper = addGrid("upperIndexSnow", 3.0);
  auto model = build(SnowSection(1));
  const LayeredSnowProperties snowTypes = snowLayerTypes({0.0, 1.0, 1.0}, {0.0, 100.0, 100.0});
  model->linkLayeredSnowModel(true, &snowTypes, 0.0);
  model->setDumpOptions(true, false, false, 1);
  // (1,1): 50 mm of snow in layer 1 above an empty layer 2.
  solid[1][1][1] = 50.0;
  thickness[1][1][1] = 0.5;
  density[1][1][1] = 0.1;
  upper[1][1] = 1.0;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  model->runTimeStep(24, 15, 1, 2003);
  model->runTimeStep(24, 16, 1, 2003);
  std::filesystem::current_path(before);
  EXPECT_TRUE(std::filesystem::exists(dir.file("MPI_0_swes(1)_dump_row_1_col_1_2003011524.dmp")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("MPI_0_swes(1)_dump_row_1_col_1_2003011624.dmp")));
  EXPECT_EQ(model->dumpFileCount, 2);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelDebug, "with maxDumpFiles=1 active!"));

  // With close-after-dump the run stops with 199.
  model->setDumpOptions(true, true, false, 0);
  std::filesystem::current_path(dir.path());
  const int code = halvo_test::thrownCode([&] { model->runTimeStep(24, 17, 1, 2003); });
  std::filesystem::current_path(before);
  EXPECT_EQ(code, 199);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "-closeAfterDump active!"));
}

}  // namespace
}  // namespace snow_test
