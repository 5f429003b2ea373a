// The river-flow records routing keeps for the soil, irrigation and
// groundwater flow: after every step the record of each subbasin whose
// channel flows into a routing subbasin holds its routed flow, discharge,
// velocity, catchment area and channel, and the river water the soil drew
// in the step leaves the channel.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/river_flow_record.h"
#include "routing_fixture.h"

namespace routing_test {
namespace {

using RiverFlowRecordTest = RoutedNetworkTest;

bool untouched(const RiverFlowRecord& record) {
  const RiverFlowRecord zero{};
  return std::memcmp(&record, &zero, sizeof record) == 0;
}

TEST_F(RiverFlowRecordTest, TributaryRecordsHoldTheRoutedFlowAfterEachStep) {
  struct Case {
    bool joined;
    int channelOf[3];  // channel of positions 1 and 2
  };
  for (const Case& c : {Case{false, {0, 1, 2}}, Case{true, {0, 1, 1}}}) {
    auto model = started(network(c.joined), 0);
    std::vector<RiverFlowRecord> records(4);
    model->linkRiverFlowRecords(records.data());
    const routingclass& block = *model->routingBlocks[1];
    for (int step = 0; step < 6; ++step) {
      records[1].riverExchangeTotal = 7.0;  // a running mean left from a sub-step
      runoff.forStep(step);
      model->runTimeStep(step, 1, 1, 2000);
      for (int p : {1, 2}) {
        const RiverFlowRecord& r = records[static_cast<std::size_t>(p)];
        const auto at = static_cast<std::size_t>(p);
        const double flow = model->routedFlow[0][at];  // [mm per hour] over 0.04 km²
        EXPECT_EQ(r.flow_mm[0], flow);
        EXPECT_EQ(r.flow_mm[1], model->routedFlow[1][at]);
        EXPECT_NEAR(r.flowm3s, flow / 1000.0 * 0.04e6 / 3600.0, 1e-8 * r.flowm3s);
        const int j = c.channelOf[p];
        EXPECT_EQ(r.speed, block.tables[static_cast<std::size_t>(j)]
                               .v[static_cast<std::size_t>(block.wqTableIndex(j, flow))]);
        EXPECT_GT(r.speed, 0.0);
        EXPECT_DOUBLE_EQ(r.area, 0.04);
        EXPECT_EQ(r.routingNumber, 1);
        EXPECT_EQ(r.channelNumber, j);
        EXPECT_EQ(r.riverExchange, 0.0);
        EXPECT_EQ(r.riverExchangeTotal, 0.0);
      }
      // The outlet flows into no routing subbasin: nobody writes its record.
      EXPECT_TRUE(untouched(records[0]));
      EXPECT_TRUE(untouched(records[3]));
    }
  }
}

TEST_F(RiverFlowRecordTest, WaterTheSoilDrewLeavesTheRiver) {
  // Two equal networks; in the second the soil draws 0.002 m³/s from
  // subbasin 1's river in step 10. From then on the second holds and has
  // passed on exactly 0.002 · 3600 m³ less.
  auto a = started(network(false), 0);
  auto b = started(network(false), 0);
  std::vector<RiverFlowRecord> recordsA(4), recordsB(4);
  a->linkRiverFlowRecords(recordsA.data());
  b->linkRiverFlowRecords(recordsB.data());
  double passedA = 0.0, passedB = 0.0;  // [m³] at the outlet
  for (int step = 0; step < 40; ++step) {
    runoff.forStep(step);
    if (step == 10) recordsB[1].riverExchange = 0.002;
    a->runTimeStep(step % 24, 1 + step / 24, 1, 2000);
    b->runTimeStep(step % 24, 1 + step / 24, 1, 2000);
    passedA += a->routedFlow[0][3] * a->volumePerMillimetre(3);
    passedB += b->routedFlow[0][3] * b->volumePerMillimetre(3);
    const double missing = (a->storedVolume() + passedA) - (b->storedVolume() + passedB);
    EXPECT_NEAR(missing, step < 10 ? 0.0 : 0.002 * 3600.0, 1e-6) << "step " << step;
  }
  EXPECT_EQ(recordsB[1].riverExchange, 0.0);
}

}  // namespace
}  // namespace routing_test
