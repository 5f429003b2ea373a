// Irrigation drawing on the rivers and reservoirs of the routing model,
// linked as the driver links them: every step the water irrigation adds to
// the cells is the water routing takes out of the rivers and reservoirs, and
// the river network and the reservoir keep their balance with that
// withdrawal.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "lateral/irrigation_fixture.h"
#include "routing/element_table_rows.h"
#include "routing/reservoir.h"
#include "routing/routing_fixture.h"
#include "routing/routing_subbasin.h"

namespace {

using irrigation_test::IrrigationFixture;
using irrigation_test::kCols;
using irrigation_test::scheduleEntry;

class IrrigationFromRivers : public ::testing::Test, public IrrigationFixture {
 protected:
  // Builds irrigation and routing from one control file and links them as
  // the driver does; the routing model reads its runoff from `runoff`.
  void buildLinked(const routing_test::RoutingSection& routingSection) {
    irrigation = build(routingSection.text(), "");
    int error = -1;
    routingModel = std::make_unique<abflussmodellklasse>(error, diagnostics.get(),
                                                         &routingStatistics, 200, "routing_model",
                                                         settings, 0, nullptr, 0);
    ASSERT_EQ(error, 0) << diagnostics.text();
    routingModel->linkIrrigationRequest(irrigation->getSurfaceWaterRequest());
    routingModel->linkDischargeInput(runoffRows);
    routingModel->connectAbstractionsAndInitialize();
    irrigation->linkMaxIrrigation(routingModel->getMaxIrrig(),
                                  routingModel->getMaxIrrigFromReservoirs());
    irrigation->linkRoutingTarget(routingModel->getRoutingTarget());
    irrigation->linkAbfrel(routingModel->getAbfrel());
  }

  std::vector<double> runoff = {0.0, 5.0, 3.0, 4.0};  // [mm per step]
  double* runoffRows[1] = {runoff.data()};
  StatisticsRegistry routingStatistics{200};
  std::unique_ptr<irrigationclass> irrigation;
  std::unique_ptr<abflussmodellklasse> routingModel;
};

TEST_F(IrrigationFromRivers, WaterAddedToCellsIsWaterTakenFromRiversEveryStep) {
  // 1 mm an hour on subbasin 1 (a tributary) and on 3 (the routing
  // subbasin, served at its outlet) in the hours of 2 and 3 January.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {24.0, 24.0}));
  irrigateRow(1, 1);
  irrigateRow(3, 1);
  routing_test::RoutingSection routingSection;
  routingSection.after = "\n" + section(1, 60.0);
  buildLinked(routingSection);
  if (HasFatalFailure()) return;
  abflussmodellklasse& routing = *routingModel;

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

TEST_F(IrrigationFromRivers, ReservoirGivesWhatItsSubbasinsCellsReceive) {
  // Subbasin 1 drains into a reservoir; its four cells get 1 mm an hour in
  // the hours of 2 and 3 January, which the reservoir holds many times.
  addEntry(scheduleEntry(kIrrigationFromSurfaceWater, {1, 1}, {2, 3}, {24.0, 24.0}));
  irrigateRow(1, 1);
  routing_test::RoutingSection routingSection;
  routingSection.descriptions = {
      "TG 1 (AE=0.04, AF=1.0)",
      "SP 1 (file = sp1.txt V0 = 5000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 60)",
      "TG 3 (AE=0.11, AF=1.0)", routing_test::olItem(1), routing_test::olItem(2)};
  routingSection.after =
      "\n[abstraction_rule_reservoir_1]\n3\n0 0\n5000 0.01\n20000 0.05\n\n" + section(1, 60.0);
  buildLinked(routingSection);
  if (HasFatalFailure()) return;
  abflussmodellklasse& routing = *routingModel;
  SP_class& reservoir = *routing.routingBlocks[1]->reservoirs[1];
  double** offered = routing.getMaxIrrigFromReservoirs();

  const double basinArea = routing.zoneTable[0].areaFraction;  // [km²]
  const double ownArea = basinArea * routing.zoneTable[1].areaFraction;  // [km²]
  double fromReservoir = 0.0;
  double stored = routing.storedVolume() + reservoir.reservoirState[0];
  for (int step = 0; step < 96; ++step) {
    const std::int64_t day = 1 + step / 24;
    const std::int64_t hour = step % 24;
    const double before = reservoir.reservoirState[0];
    irrigation->runTimeStep(hour, day, 1, 2003);
    routing.runTimeStep(hour, day, 1, 2003);
    const double after = reservoir.reservoirState[0];
    const BalanceTerm* b = reservoir.balance;
    const double added = irrigation->surfaceWaterVolume;                               // [m³]
    const double fromRivers = routing.irrigationWithdrawnLastStep() * basinArea * 1000.0;  // [m³]
    EXPECT_NEAR(added, fromRivers + b[SP_class::Irrig].volume, 1e-9 * (1.0 + added))
        << "step " << step;
    // The reservoir's step: change = inflow - outflow - irrigation - abstractions.
    EXPECT_EQ(reservoir.shortfall, 0.0);
    EXPECT_NEAR(after - before,
                b[SP_class::Qin].volume - b[SP_class::Qout].volume - b[SP_class::Irrig].volume -
                    b[SP_class::Abstr].volume,
                1e-9 * before);
    // What the reservoir offers for the next step: its volume over the subbasin [mm].
    EXPECT_NEAR(offered[0][1], after / (ownArea * 1000.0), 1e-12 * after);
    // The whole network: runoff in = routed out + withdrawals + storage change.
    double in = 0.0;
    for (int i = 1; i <= 3; ++i) {
      in += runoff[i] * basinArea * routing.zoneTable[i].areaFraction * 1000.0;
    }
    const double out = routing.routedFlow[0][3] * routing.volumePerMillimetre(3);
    const double now = routing.storedVolume() + after;
    EXPECT_NEAR(in - fromRivers - b[SP_class::Irrig].volume, out + now - stored, 1e-9 * in)
        << "step " << step;
    stored = now;
    fromReservoir += b[SP_class::Irrig].volume;
  }
  // Every irrigated hour is served by the reservoir: 1 mm on 4 cells of 100 m.
  EXPECT_NEAR(fromReservoir, 48 * 40.0, 1e-6);

  // The reservoir's table shows the irrigation (column Irrig in m³).
  routing.flushOutputs();
  const auto rows = routing_test::elementTableRows(halvo_test::readTextFile(dir.file("sp1.txt")));
  ASSERT_EQ(rows.size(), 96u);
  double tableIrrigation = 0.0;
  for (const auto& row : rows) tableIrrigation += row[13];
  EXPECT_NEAR(tableIrrigation, fromReservoir, 1e-4 * fromReservoir);
}

}  // namespace
