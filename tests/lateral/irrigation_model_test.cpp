// The irrigation model on the 3 x 4 fixture basin: its links to routing,
// the amounts its step gives the cells and their precipitation, the
// groundwater cap, the surface-water request and its reduction.
#include <gtest/gtest.h>

#include <vector>

#include "core/tracer_definition.h"

#include "irrigation_fixture.h"

namespace irrigation_test {
namespace {

using halvo_test::contains;
using halvo_test::thrownCode;

// What routing hands irrigation: 1 and 2 flow into 3.
struct RoutingArrays {
  std::vector<double> river = std::vector<double>(4, 100.0);
  std::vector<double> reservoirs = std::vector<double>(4, 0.0);
  double* riverRows[1] = {river.data()};
  double* reservoirRows[1] = {reservoirs.data()};
  RoutingTargetTable targets{{0, 1, 2, 0, 0, 0, 0}, {0, 3, 3, 0}, {0, 0, 0, 1}};
  std::vector<double> abfrel = std::vector<double>(4, 1.0);
  void linkTo(irrigationclass& model) {
    model.linkMaxIrrigation(riverRows, reservoirRows);
    model.linkRoutingTarget(&targets);
    model.linkAbfrel(abfrel.data());
  }
};

class IrrigationModelTest : public ::testing::Test, public IrrigationFixture {};

TEST_F(IrrigationModelTest, IrrigationWithoutRoutingStopsWith60) {
  RoutingArrays routing;
  struct Case {
    const char* what;
    bool rivers, reservoirs, targets, abfrel;
  };
  for (const Case& t : {Case{"(Adress of array maxirrig[] is NULL", false, true, true, true},
                        Case{"(Adress of array maxirrigFromReservoirs[] is NULL", true, false,
                             true, true},
                        Case{"(Adress of array routing-target is NULL)", true, true, false, true},
                        Case{"(Adress of array abfrel is NULL)", true, true, true, false}}) {
    auto model = build();
    const int code = thrownCode([&] {
      model->linkMaxIrrigation(t.rivers ? routing.riverRows : nullptr,
                               t.reservoirs ? routing.reservoirRows : nullptr);
      model->linkRoutingTarget(t.targets ? &routing.targets : nullptr);
      model->linkAbfrel(t.abfrel ? routing.abfrel.data() : nullptr);
    });
    EXPECT_EQ(code, 60) << t.what;
    EXPECT_TRUE(contains(diagnostics.text(), t.what)) << t.what;
    EXPECT_TRUE(contains(diagnostics.text(),
                         "if irrigation is modelled, also routing has to be modelled!"));
  }
  // Off: the links are not checked and there is no request.
  auto off = build("", section(0));
  EXPECT_EQ(thrownCode([&] {
              off->linkMaxIrrigation(nullptr, nullptr);
              off->linkRoutingTarget(nullptr);
              off->linkAbfrel(nullptr);
            }),
            -1);
  EXPECT_EQ(off->getSurfaceWaterRequest(), nullptr);
}

TEST_F(IrrigationModelTest, ScheduledGroundwaterIsCappedByPumpingAndAddedToPrecipitation) {
  addEntry(scheduleEntry(kIrrigationFromGroundwater, {5}, {15}, {24.0}));
  irrigateRow(1, 1);
  leaveDrainableWater(1, 2, 5.0);
  EXPECT_NEAR(grid("Max_Pumping")[1][2], 5.0, 1e-9);
  grid("precipitation")[1][3] = 2.0;
  auto model = build();
  RoutingArrays routing;
  routing.linkTo(*model);
  linkWell(*model);
  model->runTimeStep(0, 15, 5, 2003);
  // The columns give the water: from the groundwater layer, or all the
  // drainable water the capped cell held.
  EXPECT_NEAR(theta(1, 1, 2), 0.4 - 24.0 / 250.0, 1e-12);
  EXPECT_NEAR(theta(1, 2, 3), fieldCapacity(), 1e-12);
  EXPECT_EQ(theta(2, 1, 2), 0.4);
  GridMatrix amount = grid("irrigation_amounts");
  GridMatrix rain = grid("precipitation");
  const double expected[kCols + 1] = {0, 24.0, 5.0, 24.0, 24.0};
  for (int c = 1; c <= kCols; ++c) {
    EXPECT_NEAR(amount[1][c], expected[c], 1e-12) << c;
    EXPECT_DOUBLE_EQ(amount[2][c], 0.0);
  }
  EXPECT_NEAR(rain[1][2], 5.0, 1e-12);
  EXPECT_DOUBLE_EQ(rain[1][3], 26.0);
  EXPECT_DOUBLE_EQ(rain[2][1], 0.0);
  // Groundwater asks nothing of the rivers: 77 mm on four 100 m cells.
  EXPECT_DOUBLE_EQ(model->getSurfaceWaterRequest()[1].requestSum, 0.0);
  EXPECT_NEAR(model->groundwaterVolume, 77.0 / 1000.0 * 1e4, 1e-8);
  // The next day nothing.
  model->runTimeStep(0, 16, 5, 2003);
  EXPECT_DOUBLE_EQ(amount[1][1], 0.0);
  EXPECT_DOUBLE_EQ(rain[1][1], 24.0);
}

TEST_F(IrrigationModelTest, SoilMoistureRuleRefillsTheRootZoneOverTheDay) {
  IrrigationTableEntry e;
  e.method = kIrrigationBySuction;
  e.origin = kIrrigationFromGroundwater;
  addEntry(e);
  irrigateRow(2, 1);
  grid("SB_1_grid")[2][1] = 0.05;  // below SBLOW
  auto model = build("", section(1, 60.0));
  RoutingArrays routing;
  routing.linkTo(*model);
  linkWell(*model);
  model->runTimeStep(1, 1, 7, 2003);
  // (0.3 - 0.05) * 0.5 m * 1000 * 60 / 1440
  EXPECT_NEAR(grid("irrigation_amounts")[2][1], 125.0 / 24.0, 1e-12);
  EXPECT_DOUBLE_EQ(grid("irrigation_amounts")[2][2], 0.0);
  grid("SB_1_grid")[2][1] = 0.2;  // still below the target: the same rate
  model->runTimeStep(2, 1, 7, 2003);
  EXPECT_NEAR(grid("irrigation_amounts")[2][1], 125.0 / 24.0, 1e-12);
}

TEST_F(IrrigationModelTest, RequestDoesNotDependOnTheStatisticsTables) {
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {5}, {15}, {8.0}));
  irrigateRow(2, 1);
  for (const char* codes : {"irrig_gw.sta 0\nirrig_sw.sta 0\n", "irrig_gw.sta 4001\nirrig_sw.sta 4003\n"}) {
    auto model =
        build("", std::string("[irrigation]\n1 flow control\n1440 interval\n") + codes);
    RoutingArrays routing;
    routing.linkTo(*model);
    for (int day = 13; day <= 15; ++day) {
      routing.river.assign(4, 100.0);  // as routing leaves it every step
      model->runTimeStep(0, day, 5, 2003);
    }
    const SurfaceWaterIrrigationRecord& r = model->getSurfaceWaterRequest()[2];
    EXPECT_DOUBLE_EQ(r.meanRequest(), 8.0) << codes;
    EXPECT_DOUBLE_EQ(r.weightSum, 4.0) << codes;
  }
}

TEST_F(IrrigationModelTest, ShortRiverReducesOnlyTheSurfaceWaterCells) {
  addEntry(scheduleEntry(kIrrigationFromGroundwater, {5}, {15}, {10.0}));
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {5}, {15}, {10.0}));
  irrigateRow(1, 2);  // surface water; its river offers half of the request
  grid("irrigation_codes")[1][4] = 1;  // groundwater beside the short river
  irrigateRow(2, 1);                   // groundwater in the other tributary
  auto model = build();
  RoutingArrays routing;
  routing.river = {0.0, 3.75, 0.0, 0.0};  // half of 3 x 10 mm over 4 cells
  routing.linkTo(*model);
  linkWell(*model);
  model->runTimeStep(0, 15, 5, 2003);
  GridMatrix amount = grid("irrigation_amounts");
  for (int c = 1; c <= kCols; ++c) {
    EXPECT_DOUBLE_EQ(amount[1][c], c < 4 ? 5.0 : 10.0) << c;
    EXPECT_DOUBLE_EQ(amount[2][c], 10.0) << c;
  }
  // Routing takes what is left after the reduction; the ratio replaced the
  // availability, and no reservoir serves.
  EXPECT_DOUBLE_EQ(model->getSurfaceWaterRequest()[1].meanRequest(), 3.75);
  EXPECT_DOUBLE_EQ(routing.river[1], 0.5);
  EXPECT_DOUBLE_EQ(routing.reservoirs[1], 0.0);
  EXPECT_NEAR(model->surfaceWaterVolume, 15.0 / 1000.0 * 1e4, 1e-9);
  EXPECT_NEAR(model->groundwaterVolume, 50.0 / 1000.0 * 1e4, 1e-9);
}

TEST_F(IrrigationModelTest, TracerInputIsNeededOnlyWhileIrrigating) {
  // Irrigating, the water's concentration mixes with the input's, which
  // must be there; an idle module makes no tracer grids and looks for
  // nothing (the sub-models after it take the input concentration itself).
  std::vector<TracerDefinition> tracers(2);
  tracers[1].name = "tra";
  tracers[1].path = folder;
  tracers[1].statExt = "sta";
  struct Case {
    int flowControl;
    int spinUp;
    bool withInput;
    int error;
  };
  // The input grid is added for the last case only.
  for (const Case& t : {Case{1, 0, false, 33}, Case{0, 0, false, 0}, Case{1, 1, false, 0},
                        Case{1, 0, true, 0}}) {
    SCOPED_TRACE(::testing::Message() << t.flowControl << " " << t.spinUp << " " << t.withInput);
    settings.spinUpSwitch = t.spinUp;
    if (t.withInput) add("concflux_tracer_1_input", 3.0);
    auto model = build("", section(t.flowControl));
    int error = -1;
    model->createTracerGrids(error, 1, tracers.data(), &statistics, 200);
    EXPECT_EQ(error, t.error);
    EXPECT_EQ(model->isGridPresent("concflux_tracer_1_irrigation", false) != 0,
              model->isIrrigating());
    model->releaseTracerGrids();
    EXPECT_EQ(model->isGridPresent("concflux_tracer_1_irrigation", true), 0);
    model->deleteModule();
  }
}

TEST_F(IrrigationModelTest, GroundwaterCellsWithoutAWellReceiveNothing) {
  // A run without soil columns has no groundwater to pump: the cells of a
  // groundwater rule get nothing, the surface-water cells their amounts.
  addEntry(scheduleEntry(kIrrigationFromGroundwater, {5}, {15}, {24.0}));
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {5}, {15}, {8.0}));
  irrigateRow(1, 1);
  irrigateRow(2, 2);
  auto model = build();
  RoutingArrays routing;
  routing.linkTo(*model);
  model->runTimeStep(0, 15, 5, 2003);
  for (int c = 1; c <= kCols; ++c) {
    EXPECT_EQ(grid("irrigation_amounts")[1][c], 0.0) << c;
    EXPECT_EQ(grid("precipitation")[1][c], 0.0) << c;
    EXPECT_EQ(grid("irrigation_amounts")[2][c], 8.0) << c;
  }
  EXPECT_EQ(model->groundwaterVolume, 0.0);
}

}  // namespace
}  // namespace irrigation_test
