// Irrigation drawing on the rivers of the routing model, linked as the
// driver links them: every step the water irrigation adds to the cells is
// the water routing takes out of the rivers, and the river network keeps
// its balance with that withdrawal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lateral/irrigation_fixture.h"
#include "routing/routing_fixture.h"

namespace {

using irrigation_test::IrrigationFixture;
using irrigation_test::kCols;
using irrigation_test::scheduleEntry;

class IrrigationFromRivers : public ::testing::Test, public IrrigationFixture {};

TEST_F(IrrigationFromRivers, WaterAddedToCellsIsWaterTakenFromRiversEveryStep) {
  // 1 mm an hour on subbasin 1 (a tributary) and on 3 (the routing
  // subbasin, served at its outlet) in the hours of 2 and 3 January.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {24.0, 24.0}));
  irrigateRow(1, 1);
  irrigateRow(3, 1);
  routing_test::RoutingSection routingSection;
  routingSection.after = "\n" + section(1, 60.0);
  auto irrigation = build(routingSection.text(), "");
  int error = -1;
  StatisticsRegistry routingStatistics{200};
  abflussmodellklasse routing(error, diagnostics.get(), &routingStatistics, 200, "routing_model",
                              settings, 0, nullptr, 0);
  ASSERT_EQ(error, 0) << diagnostics.text();

  std::vector<double> runoff = {0.0, 5.0, 3.0, 4.0};  // [mm per step]
  double* runoffRows[1] = {runoff.data()};
  routing.linkIrrigationRequest(irrigation->getSurfaceWaterRequest());
  routing.linkDischargeInput(runoffRows);
  routing.connectAbstractionsAndInitialize();
  irrigation->linkMaxIrrigation(routing.getMaxIrrig(), routing.getMaxIrrigFromReservoirs());
  irrigation->linkRoutingTarget(routing.getRoutingTarget());
  irrigation->linkAbfrel(routing.getAbfrel());

  const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
  double irrigated = 0.0;
  double stored = routing.storedVolume();
  int stepsWithWater = 0;
  for (int step = 0; step < 96; ++step) {
    const std::int64_t day = 1 + step / 24;
    const std::int64_t hour = step % 24;
    irrigation->runTimeStep(hour, day, 1, 2003);
    routing.runTimeStep(hour, day, 1, 2003);
    const double added = irrigation->surfaceWaterVolume;                          // [m³]
    const double taken = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
    EXPECT_NEAR(added, taken, 1e-9 * (1.0 + added)) << "step " << step;
    double in = 0.0;
    for (int i = 1; i <= 3; ++i) in += runoff[i] * basinArea * routing.zoneTable[i].areaFraction * 1000.0;
    const double out = routing.routedFlow[0][3] * routing.volumePerMillimetre(3);
    const double now = routing.storedVolume();
    EXPECT_NEAR(in - taken, out + now - stored, 1e-9 * in) << "step " << step;
    stored = now;
    irrigated += added;
    if (added > 0.0) ++stepsWithWater;
  }
  // Both days irrigate (after the rivers first carry water); the rivers
  // limit nothing here: 1 mm an hour on 7 cells of 100 m, 70 m³ an hour.
  EXPECT_EQ(stepsWithWater, 48);
  EXPECT_NEAR(irrigated, 48 * 70.0, 1e-6);
  for (int c = 1; c <= kCols; ++c) EXPECT_DOUBLE_EQ(grid("irrigation_amounts")[2][c], 0.0);
}

}  // namespace
