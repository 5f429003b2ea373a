// Irrigation rules on plain values: the dated schedule, the two on-demand
// triggers, the sharing of surface-water requests between reservoirs and
// rivers, and the reduction of the cells' amounts.
#include "lateral/irrigation_rules.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/river_flow_record.h"

namespace {

IrrigationTableEntry scheduleEntry() {
  IrrigationTableEntry e;
  e.method = kIrrigationFixedSchedule;
  e.origin = kIrrigationFromSurfaceWater;
  e.tabcnt = 2;
  e.month = {0, 5, 6};
  e.day = {0, 15, 1};
  e.amount = {0.0, 24.0, 12.0};
  return e;
}

TEST(IrrigationRule, DatedRowsGiveTheirAmountOnTheirDayOnly) {
  const IrrigationTableEntry e = scheduleEntry();
  IrrigationCellState cell;
  cell.previousAmount = 7.0;  // a schedule does not carry amounts over
  struct Case {
    double step;  // [min]
    std::int64_t month, day;
    double expected;  // [mm per step]
  };
  for (const Case& t : {Case{1440, 5, 15, 24.0}, Case{60, 5, 15, 1.0}, Case{1440, 5, 16, 0.0},
                        Case{1440, 6, 1, 12.0}, Case{180, 6, 1, 1.5}, Case{1440, 1, 15, 0.0}}) {
    EXPECT_DOUBLE_EQ(irrigationRuleAmount(e, cell, t.step, t.month, t.day), t.expected)
        << t.month << "-" << t.day << " step " << t.step;
  }
}

TEST(IrrigationRule, SoilMoistureTriggerRefillsTheRootZoneAndKeepsItsRate) {
  IrrigationTableEntry e;
  e.method = kIrrigationBySuction;
  IrrigationCellState cell;
  cell.rootZoneContent = 0.15;
  cell.startContent = 0.20;
  cell.targetContent = 0.30;
  cell.rootDepth = 0.5;
  // (0.30 - 0.15) * 0.5 m * 1000 = 75 mm a day, spread over the day.
  EXPECT_NEAR(irrigationRuleAmount(e, cell, 1440, 7, 1), 75.0, 1e-12);
  EXPECT_NEAR(irrigationRuleAmount(e, cell, 60, 7, 1), 75.0 / 24.0, 1e-12);
  // Hourly: the started rate goes on until the target is reached...
  cell.previousAmount = 75.0 / 24.0;
  cell.rootZoneContent = 0.25;  // above the start, below the target
  EXPECT_DOUBLE_EQ(irrigationRuleAmount(e, cell, 60, 7, 1), 75.0 / 24.0);
  cell.rootZoneContent = 0.18;  // below the start again: still the same rate
  EXPECT_DOUBLE_EQ(irrigationRuleAmount(e, cell, 60, 7, 1), 75.0 / 24.0);
  cell.rootZoneContent = 0.30;
  EXPECT_DOUBLE_EQ(irrigationRuleAmount(e, cell, 60, 7, 1), 0.0);
  // ...daily steps stop after one step.
  cell.rootZoneContent = 0.25;
  EXPECT_DOUBLE_EQ(irrigationRuleAmount(e, cell, 1440, 7, 1), 0.0);
}

TEST(IrrigationRule, EvapotranspirationTriggerStartsBelowItsRatio) {
  IrrigationTableEntry e;
  e.method = kIrrigationByEtRatio;
  e.minEtrEtp = 0.6;
  IrrigationCellState cell;
  cell.rootZoneContent = 0.2;
  cell.targetContent = 0.3;
  cell.rootDepth = 1.0;
  cell.etRatio = 0.5;
  EXPECT_NEAR(irrigationRuleAmount(e, cell, 1440, 7, 1), 100.0, 1e-9);
  cell.etRatio = 0.6;  // not below: no new irrigation
  EXPECT_DOUBLE_EQ(irrigationRuleAmount(e, cell, 1440, 7, 1), 0.0);
}

TEST(IrrigationRule, TheLargestAmountOfAStepBoundsEveryAmountTheRuleGives) {
  // A schedule gives at most its largest row over the step; a refill at
  // most the target content over the deepest roots from a dry root zone.
  const IrrigationTableEntry schedule = scheduleEntry();
  IrrigationTableEntry suction;
  suction.method = kIrrigationBySuction;
  IrrigationTableEntry etRatio;
  etRatio.method = kIrrigationByEtRatio;
  IrrigationTableEntry unknown;
  unknown.method = 0;
  struct Case {
    const char* what;
    const IrrigationTableEntry& entry;
    double step;      // [min]
    double expected;  // [mm per step]
  };
  const Case cases[] = {{"schedule, daily", schedule, 1440, 24.0},
                        {"schedule, hourly", schedule, 60, 1.0},
                        {"suction, daily", suction, 1440, 0.3 * 1.5 * 1000.0},
                        {"ETR/ETP, three-hourly", etRatio, 180, 0.3 * 1.5 * 1000.0 / 8.0},
                        {"no method", unknown, 1440, 0.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(largestRuleAmount(c.entry, 0.3, 1.5, c.step), c.expected, 1e-9) << c.what;
  }
  // Every amount the refill rules give on a cell with shallower roots or
  // a wetter root zone lies below it.
  IrrigationCellState cell;
  cell.rootZoneContent = 0.1;
  cell.startContent = 0.2;
  cell.targetContent = 0.3;
  cell.rootDepth = 1.2;
  cell.etRatio = 0.0;
  etRatio.minEtrEtp = 0.5;
  for (const IrrigationTableEntry* entry : {&suction, &etRatio}) {
    const double amount = irrigationRuleAmount(*entry, cell, 60, 7, 1);
    EXPECT_GT(amount, 0.0);
    EXPECT_LE(amount, largestRuleAmount(*entry, 0.3, 1.5, 60));
  }
}

// Subbasins 1 and 2 flow into 3 (area shares 0.25, 0.25, 0.5).
struct Network {
  std::vector<SurfaceWaterIrrigationRecord> request = std::vector<SurfaceWaterIrrigationRecord>(4);
  RoutingTargetTable targets{{0, 1, 2, 0, 0, 0, 0}, {0, 3, 3, 0}, {0, 0, 0, 1}};
  std::vector<double> river = std::vector<double>(4, 0.0);
  std::vector<double> reservoirs = std::vector<double>(4, 0.0);
  Network() {
    const double shares[] = {10.0, 0.25, 0.25, 0.5};
    for (int k = 0; k <= 3; ++k) request[static_cast<std::size_t>(k)].areaShare = shares[k];
  }
  void ask(int k, double meanMm) {
    request[static_cast<std::size_t>(k)].requestSum = meanMm * 4.0;
    request[static_cast<std::size_t>(k)].weightSum = 4.0;
  }
  SurfaceWaterShares share() {
    return shareSurfaceWater(request.data(), 3, targets, river.data(), reservoirs.data());
  }
};

TEST(SurfaceWaterSharing, RiverRatiosAndTheFlagWithoutReservoirs) {
  Network n;
  n.ask(1, 2.0);  // its river offers half of it
  n.ask(2, 1.0);  // its river offers more than enough
  n.river = {0.0, 1.0, 5.0, 10.0};
  const SurfaceWaterShares s = n.share();
  EXPECT_TRUE(s.shortage);
  EXPECT_DOUBLE_EQ(s.riverSupplyRatio[1], 0.5);
  EXPECT_DOUBLE_EQ(s.riverSupplyRatio[2], 1.0);
  EXPECT_DOUBLE_EQ(s.riverSupplyRatio[3], 1.0);  // no request
  EXPECT_DOUBLE_EQ(n.river[1], 0.5);             // the ratio replaces the availability
  // Without reservoirs the cells get the river's ratio of their request.
  EXPECT_DOUBLE_EQ(surfaceWaterReduction(0.5, 2.0, 0.0), 0.5);
  EXPECT_DOUBLE_EQ(surfaceWaterReduction(1.0, 1.0, 0.0), 1.0);
}

TEST(SurfaceWaterSharing, ARoutingSubbasinIsServedOnceWhateverDrainsIntoIt) {
  // Subbasin 3 asks 2 mm; below it flows 4 (share 0.5) so 3's river
  // withdrawal lowers 4's available water once: 2 * 0.5 / 0.5 = 2 mm, not 4.
  Network n;
  n.request.resize(5);
  n.request[4].areaShare = 0.5;
  n.targets = {{0, 1, 2, 3, 0, 0, 0, 0, 0}, {0, 3, 3, 4, 0}, {0, 0, 0, 1, 2}};
  n.river.assign(5, 0.0);
  n.reservoirs.assign(5, 0.0);
  n.ask(3, 2.0);
  n.river[3] = 10.0;
  n.river[4] = 10.0;
  shareSurfaceWater(n.request.data(), 4, n.targets, n.river.data(), n.reservoirs.data());
  EXPECT_DOUBLE_EQ(n.river[4], 1.0);  // ratio: no request of its own
  // Seen before the ratios replace it: run once more with a request at 4.
  n.ask(4, 16.0);
  n.river[3] = 10.0;
  n.river[4] = 10.0;
  const SurfaceWaterShares s =
      shareSurfaceWater(n.request.data(), 4, n.targets, n.river.data(), n.reservoirs.data());
  EXPECT_DOUBLE_EQ(s.riverSupplyRatio[4], (10.0 - 2.0) / 16.0);
}

TEST(SurfaceWaterSharing, ReservoirsServeFirst) {
  Network n;
  n.ask(3, 3.0);
  n.reservoirs[3] = 2.0;
  n.river[3] = 0.5;
  const SurfaceWaterShares s = n.share();
  EXPECT_DOUBLE_EQ(s.reservoirShare[3], 2.0);
  EXPECT_DOUBLE_EQ(s.riverSupplyRatio[3], 0.5);  // 0.5 of the remaining 1 mm
  EXPECT_TRUE(s.shortage);
  EXPECT_DOUBLE_EQ(s.meanRequest[3], 3.0);
  // The cells get what the sources give: 2 mm from the reservoir and half
  // of the remaining 1 mm from the river, 2.5 of 3 mm.
  EXPECT_DOUBLE_EQ(surfaceWaterReduction(0.5, 3.0, 2.0), 2.5 / 3.0);
}

TEST(SurfaceWaterSharing, ReducedCellsGetWhatReservoirAndRiverGive) {
  // Mean request J, reservoir share S, river ratio M: on average the cells
  // receive S + M (J - S), never more, never less.
  struct Case {
    double M, J, S;
  };
  const Case cases[] = {
      {1.0, 3.0, 3.0},   // the reservoir serves it all, another subbasin is short
      {0.0, 3.0, 1.0},   // the river is dry: only the reservoir's 1 mm
      {0.25, 4.0, 0.0},  // no reservoir: the river's quarter
      {0.5, 2.0, 0.5},
      {0.7, 0.0, 0.0},   // no request: the river ratio as it is
  };
  for (const Case& c : cases) {
    const double factor = surfaceWaterReduction(c.M, c.J, c.S);
    const double received = c.J > 0.0 ? factor * c.J : c.M;
    const double given = c.J > 0.0 ? c.S + c.M * (c.J - c.S) : c.M;
    EXPECT_NEAR(received, given, 1e-12) << c.M << " " << c.J << " " << c.S;
    EXPECT_LE(factor, 1.0);
  }
}

// Subbasin 1 drains into 2, 2 into 3, 3 into 4; routing writes the records
// of 2 and 4, not that of 3 (basin 10 km², subbasin 2 a share of 0.4).
TEST(RiverFlowLowering, WithdrawalLowersTheDischargeHereAndBelow) {
  std::vector<SurfaceWaterIrrigationRecord> request(5);
  const double shares[] = {10.0, 0.1, 0.4, 0.3, 0.2};
  for (int k = 0; k <= 4; ++k) request[static_cast<std::size_t>(k)].areaShare = shares[k];
  const RoutingTargetTable targets{std::vector<int>(9, 0), {0, 2, 3, 4, 0}, {0, 0, 1, 0, 2}};
  std::vector<RiverFlowRecord> records(5);
  auto river = [&](int k, int block, double Q, double area) {
    RiverFlowRecord& r = records[static_cast<std::size_t>(k)];
    r.routingNumber = block;
    r.flowm3s = Q;
    r.area = area;
    r.flow_mm[0] = 60.0 * 0.06 * Q / area;
  };
  river(1, 1, 9.0, 1.0);
  river(2, 1, 10.0, 6.0);
  river(3, 0, 8.0, 9.0);
  river(4, 2, 2.0, 10.0);
  // 3 mm over subbasin 2 (4 km²) in an hour: 12,000 m³, 10/3 m³/s.
  lowerRiverFlowRecords(records.data(), request.data(), targets, {{2, 3.0}}, 60.0);
  const double taken = 3.0 * 4.0e6 / 1000.0 / 3600.0;
  EXPECT_DOUBLE_EQ(records[1].flowm3s, 9.0);  // above the withdrawal
  EXPECT_NEAR(records[2].flowm3s, 10.0 - taken, 1e-12);
  EXPECT_NEAR(records[2].flow_mm[0], (10.0 - taken) * 3600.0 / 6.0e6 * 1000.0, 1e-12);
  EXPECT_DOUBLE_EQ(records[3].flowm3s, 8.0);  // no routing record
  // Further down the river holds less than was taken: it runs dry, not negative.
  EXPECT_EQ(records[4].flowm3s, 0.0);
  EXPECT_EQ(records[4].flow_mm[0], 0.0);
  // Without records nothing happens.
  lowerRiverFlowRecords(nullptr, request.data(), targets, {{2, 3.0}}, 60.0);
}

TEST(RiverFlowLowering, TheSharingRecordsEachRiverWithdrawal) {
  Network n;
  n.ask(3, 3.0);
  n.river[3] = 2.0;
  const SurfaceWaterShares s = n.share();
  ASSERT_EQ(s.withdrawals.size(), 1u);  // 1 and 2 both drain into 3: served once
  EXPECT_EQ(s.withdrawals[0].subbasin, 3);
  EXPECT_DOUBLE_EQ(s.withdrawals[0].depth, 2.0);
}

}  // namespace
