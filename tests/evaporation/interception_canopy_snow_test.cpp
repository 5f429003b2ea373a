// The interception model's snow-canopy methods (21, 22, 31, 32) on the 2 x 3
// test basin: set-up and its stops, the canopy snow of one cell against
// hand values, the water balance of the canopy (snow and liquid store), the
// canopy energy balance switch, and wholly glacier cells.

#include <gtest/gtest.h>

#include <cmath>

#include "interception_fixture.h"

namespace {

using et_test::InterceptionSection;
using et_test::InterceptionTest;

class CanopySnowTest : public InterceptionTest {
 protected:
  CanopySnowTest() {
    addEtGrids(1);
    // Weather above the canopy: calm radiation, saturated air, so that
    // neither sublimation nor deposition enters the hand values.
    addGrid("AspectCorrectedGlobalRadiation", 0.0);
    addGrid("air_humidity", 1.0);
    addGrid("cloudiness", 0.5);
    landuse[1].IntercepCap = -1.0;  // capacity LAI 3 x 0.3 = 0.9 mm
  }
  InterceptionSection section(const std::string& method) {
    InterceptionSection s;
    s.method = method;
    return s;
  }
  // Water of the cell's step: precipitation + stores before = throughfall0
  // + solid unload + evaporation + sublimation + stores after.
  void expectBalance(double precipitation, double storedBefore, double loadBefore) {
    const double out = at("throughfall0") + at("Snow_canopy_unload_solid") +
                       at("interception_evaporation0") + at("Snow_canopy_sublim");
    const double storeChange = at("interception_storage0") - storedBefore +
                               at("Snow_canopy_load") - loadBefore;
    EXPECT_NEAR(precipitation, out + storeChange, 1e-9);
  }
};

TEST_F(CanopySnowTest, SetUpRegistersCanopyGridsOrStops) {
  struct Case {
    std::string method;
    bool withSurfaceTemperature;
    int code;
    int canopyGrids;  // registered canopy grids
  };
  for (const Case& c : {Case{"23", false, 1161, 0}, Case{"21", false, 0, 11},
                        Case{"32", true, 0, 15}, Case{"31", false, 1160, 0}}) {
    SCOPED_TRACE(c.method);
    if (c.withSurfaceTemperature && indexOf("surftemp") == 0) {
      addGrid("snow_storage_total", 0.0);
      addGrid("surftemp", 270.0);
    }
    if (!c.withSurfaceTemperature && indexOf("surftemp") > 0) removeGrid("surftemp");
    int error = -1;
    auto model = build(section(c.method), error);
    EXPECT_EQ(error, c.code) << diagnostics.text();
    if (c.code == 1160) {
      // "albedo" and "snow_storage_total" are there; the surface temperature is not.
      EXPECT_NE(diagnostics.text().find("snow surface temperatur not available"),
                std::string::npos)
          << diagnostics.text();
    }
    if (c.code != 0) continue;
    const int load = indexOf("Snow_canopy_load");
    ASSERT_GT(load, 0);
    EXPECT_EQ(indexOf("Snow_canopy_IR_radiation"), load + 10);
    EXPECT_EQ(*registry[load + 10].fileName, "SCN_IR");
    EXPECT_EQ(indexOf("CEB_DUMMY"), c.canopyGrids == 15 ? load + 14 : 0);
    EXPECT_DOUBLE_EQ(at("Snow_canopy_albedo"), 0.2);
    model->deleteModule();
    EXPECT_EQ(indexOf("Snow_canopy_load"), 0);
  }
}

// One cell and step, LAI 3 of a forest (z0 0.1 m), the day's mean
// temperature 0 deg C (no step pushed yet). Canopy cover
// c = 0.29 ln 3 + 0.55 = 0.86860; snow capacity 4.4 x 3 = 13.2 mm.
TEST_F(CanopySnowTest, CanopyHoldsShedsAndMeltsSnowByHand) {
  struct Case {
    const char* what;
    std::string method;
    double temperature, precipitation, loadBefore, lai;
    double liquid, solid, loadAfter;  // out of the canopy snow [mm]
  };
  const Case cases[] = {
      // -5 deg C, all snow: load 0.7 x 13.2 (1 - exp(-10 / 13.2)); the rest
      // reaches the ground as snow; the sub-canopy air (269.03 K) does not melt it.
      {"snowfall", "21", -5.0, 10.0, 0.0, 3.0, 0.0, 10.0 - 4.908273778344224,
       4.908273778344224},
      // 5 deg C, all rain: it passes the snow model untouched.
      {"rain", "22", 5.0, 10.0, 0.0, 3.0, 10.0, 0.0, 0.0},
      // 10 deg C, 5 mm held: sub-canopy air 283.16 - 0.2 c 10 K melts up to
      // 3.3 x 0.025 x 24 x 8.2628 = 16.36 mm; all 5 mm go, 1 part in 3.3 as
      // water, 2.3 parts as snow.
      {"melt", "21", 10.0, 0.0, 5.0, 3.0, 5.0 / 3.3, 5.0 * 2.3 / 3.3, 0.0},
      // LAI 0.8 is below the minimum of 1: the water passes as it is, and
      // the load left from the leafy season falls to the ground.
      {"thin canopy", "21", -5.0, 4.0, 2.0, 0.8, 4.0, 2.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = build(section(c.method));
    // Sharp rain/snow split at 0 deg C.
    model->rainSnowThreshold = 0.0;
    model->transitionZone = 0.0;
    set("temperature", c.temperature);
    set("precipitation", c.precipitation);
    set("Snow_canopy_load", c.loadBefore);
    set("leaf_area_index1", c.lai);
    set("vegetation_coverage_degree1", 1.0);
    set("interception_storage1", 0.0);
    set("pot_transpiration1", 0.0);
    set("potential_InterceptionEvap1", 0.0);
    model->computeCell(1, 1);
    EXPECT_NEAR(at("Snow_canopy_unload_liquid"), c.liquid, 1e-12);
    EXPECT_NEAR(at("Snow_canopy_unload_solid"), c.solid, 1e-12);
    EXPECT_NEAR(at("Snow_canopy_load"), c.loadAfter, 1e-12);
    EXPECT_EQ(at("Snow_canopy_sublim"), 0.0);
    // The liquid store gets the liquid part only, up to 0.3 mm per unit LAI.
    EXPECT_NEAR(at("interception_storage1"), std::min(c.liquid, 0.3 * c.lai), 1e-12);
    if (c.loadAfter == 0.0) {
      EXPECT_DOUBLE_EQ(at("Snow_canopy_albedo"), c.lai < 1.0 ? 0.2 : 0.1);
    }
    expectBalance(c.precipitation, 0.0, c.loadBefore);
    model->deleteModule();
  }
}

// Steps with snowfall, sublimation, melt, evaporation and a full liquid store:
// every step and cell closes its water to 1e-9 mm.
TEST_F(CanopySnowTest, CanopyWaterBalanceClosesEveryStep) {
  auto model = build(section("21"));
  model->rainSnowThreshold = 0.5;
  model->transitionZone = 1.0;
  set("leaf_area_index1", 5.0);
  set("pot_transpiration1", 0.3);
  struct Step {
    double temperature, precipitation, humidity, radiation;
  };
  bool sublimated = false;
  bool melted = false;
  for (const Step& s : {Step{-8.0, 12.0, 0.6, 120.0}, Step{-2.0, 0.0, 0.97, 20.0},
                        Step{9.0, 0.0, 1.0, 0.0}, Step{0.5, 6.0, 0.95, 50.0},
                        Step{-12.0, 0.0, 1.0, 0.0}, Step{4.0, 3.0, 0.7, 250.0}}) {
    SCOPED_TRACE(s.temperature);
    set("temperature", s.temperature);
    set("precipitation", s.precipitation);
    set("air_humidity", s.humidity);
    set("AspectCorrectedGlobalRadiation", s.radiation);
    set("pot_transpiration1", 0.3);
    const double stored = at("interception_storage1");
    const double load = at("Snow_canopy_load");
    model->computeCell(1, 1);
    expectBalance(s.precipitation, stored, load);
    sublimated = sublimated || at("Snow_canopy_sublim") > 0.0;
    melted = melted || (s.precipitation == 0.0 && at("Snow_canopy_unload_liquid") > 0.0);
    EXPECT_GE(at("Snow_canopy_load"), 0.0);
  }
  EXPECT_TRUE(sublimated);
  EXPECT_TRUE(melted);
}

TEST_F(CanopySnowTest, EnergyBalanceIsSolvedOnlyAboveSnow) {
  addGrid("snow_storage_total", 0.0);
  addGrid("surftemp", 268.0);
  auto model = build(section("31"));
  set("temperature", -3.0);
  set("precipitation", 2.0);
  set("AspectCorrectedGlobalRadiation", 200.0);
  set("leaf_area_index1", 4.0);
  model->computeCell(1, 1);
  // No snow on the ground: residual 0, the canopy at the sub-canopy air.
  EXPECT_EQ(at("Canopy_Energy_balance"), 0.0);
  EXPECT_DOUBLE_EQ(at("CEB_Canopy_Temperature"), at("Snow_canopy_temperature") + 273.16);
  EXPECT_EQ(at("CEB_DUMMY"), 0.0);
  // Snow on the ground: the bisection finds the canopy temperature, the
  // residual is below 1 W/m2, and the difference is taken to the air above.
  set("snow_storage_total", 40.0);
  model->computeCell(1, 1);
  EXPECT_LT(std::fabs(at("Canopy_Energy_balance")), 1.0);
  EXPECT_DOUBLE_EQ(at("CEB_Canopy_Temperature_Old"), at("CEB_Canopy_Temperature"));
  EXPECT_NEAR(at("CEB_DUMMY"), at("CEB_Canopy_Temperature") - (-3.0 + 273.16), 1e-9);
  EXPECT_GT(at("Snow_canopy_IR_radiation"), 0.0);
}

TEST_F(CanopySnowTest, WhollyGlacierCellPassesItsWaterToTheSnowModel) {
  GridMatrix glacier = addGrid("GlacierizedCells", 0.0);
  auto model = build(section("21"));
  glacier[1][1] = 1.0;
  set("precipitation", 3.0);
  set("interception_storage1", 0.5);
  set("Snow_canopy_load", 2.0);
  model->computeCell(1, 1);
  // Precipitation and both stores go on as the snow model's input.
  EXPECT_DOUBLE_EQ(at("throughfall0"), 5.5);
  for (const char* name : {"interception_storage1", "interception_evaporation0",
                           "Snow_canopy_load", "Snow_canopy_unload_solid"}) {
    EXPECT_EQ(at(name), 0.0) << name;
  }
}

TEST_F(CanopySnowTest, StepPushesOneDayTemperaturePerDate) {
  auto model = build(section("21"));
  set("temperature", 6.0);
  model->runTimeStep(24, 1, 1, 2003);
  model->runTimeStep(24, 1, 1, 2003);  // same date: no second grid
  EXPECT_EQ(model->dayTemperatureStack->count, 1);
  EXPECT_DOUBLE_EQ(model->dayTemperatureStack->meanAt(1, 1), 6.0);
  EXPECT_EQ(model->dayTemperatureStack->maxDepth, 1);  // daily steps
  model->deleteModule();
}

}  // namespace
