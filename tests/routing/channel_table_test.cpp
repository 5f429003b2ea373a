// Water level-discharge tables of the channels: the Manning iteration, the
// table rows and file, row lookup, sub-channels and the translation queues.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_files.h"
#include "routing_fixture.h"

namespace routing_test {
namespace {

// Data rows of a table file (the lines after the fourth rule line of dashes).
std::vector<std::vector<double>> tableRows(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int rules = 0;
  std::vector<std::vector<double>> rows;
  while (std::getline(in, line)) {
    if (line.rfind("-----", 0) == 0) {
      ++rules;
      continue;
    }
    if (rules < 3) continue;
    std::istringstream fields(line);
    std::vector<double> row;
    double value = 0.0;
    while (fields >> value) row.push_back(value);
    rows.push_back(row);
  }
  return rows;
}

TEST_F(RoutingModelTest, ManningIterationStopsWithinTolerance) {
  auto model = build(RoutingSection{});
  const routingclass& block = *model->routingBlocks[1];
  double depth = 0.0;
  double radius = 0.0;
  double velocity = 1.0;
  int passes = 0;
  const double v = block.manningVelocity(10.0, 10.0, depth, radius, velocity, 30.0,
                                         std::sqrt(0.001), 0.005, 50, &passes);
  // By hand: v' = R^0.66667 · 30 · √0.001 with R = A/(2A/10 + 10), A = 10/v,
  // from 1.0: 0.8401, 0.9241, 0.8775, 0.9026, 0.8889, 0.8963, 0.8923.
  EXPECT_NEAR(v, 0.8923, 5e-5);
  EXPECT_EQ(passes, 7);
  EXPECT_DOUBLE_EQ(velocity, v);
  EXPECT_NEAR(depth, 10.0 / 0.8963411 / 10.0, 1e-6);  // from the velocity of pass 6
  EXPECT_NEAR(v, 0.8937, 0.005);                      // the exact root, within the tolerance
}

TEST_F(RoutingModelTest, TableSpansTheSpecificDischargesGeometrically) {
  auto model = build(RoutingSection{});
  const std::vector<std::vector<double>> rows = tableRows(file("wq_table.001"));
  ASSERT_EQ(rows.size(), 21u);
  EXPECT_DOUBLE_EQ(rows.front()[2], 1.0);
  EXPECT_DOUBLE_EQ(rows.back()[2], 10000.0);
  const routingclass& block = *model->routingBlocks[1];
  for (int i = 1; i < 21; ++i) {
    EXPECT_NEAR(block.tables[1].q[i + 1] / block.tables[1].q[i], 1.5849, 1e-4) << i;
  }
  // Row 21: 10000 l/s/km² over 0.04 km² is 0.4 m³/s, 36 mm in an hour.
  EXPECT_NEAR(block.tables[1].Q[21], 0.4, 1e-12);
  EXPECT_NEAR(block.tables[1].qmm[21], 36.0, 1e-9);
  const std::string text = file("wq_table.001");
  EXPECT_TRUE(halvo_test::contains(
      text,
      "waterlevel-discharge-table for the channel of subbasin 1 to the outlet of subbasin 3\n"));
  EXPECT_TRUE(halvo_test::contains(text, "intervals for w-q-table[-]        :      21\n"));
  EXPECT_TRUE(halvo_test::contains(text, "storage constant mean channel [h] :    2.00\n"));
}

TEST_F(RoutingModelTest, ValuesNotAboveZeroTakeTheDefaults) {
  RoutingSection section;
  section.descriptions = {"TG 3 (AE=0.11, AF=1.0)",
                          "OL 1 (kh=0, kv=-1, Bm=0, Bv=nan, Tm=0, Mm=0, Mv=0, I=0, L=0, AE=0)"};
  auto model = build(section);
  const ChannelParameters& p = model->routingBlocks[1]->parameters[1];
  const std::vector<std::pair<double, double>> expected = {{p.mainWidth, 0.1},
                                                           {p.floodWidth, 0.1},
                                                           {p.bankHeight, 0.1},
                                                           {p.mainManning, 1.0},
                                                           {p.floodManning, 1.0},
                                                           {p.slope, 0.0316},
                                                           {p.length, 1.0},
                                                           {p.area, 1e-6},
                                                           {p.kh, std::exp(-1.0 / 0.01)},
                                                           {p.kv, std::exp(-1.0 / 0.01)}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_DOUBLE_EQ(expected[i].first, expected[i].second) << "parameter " << i;
  }
  EXPECT_TRUE(
      halvo_test::contains(file("wq_table.001"), "slope angle            [1/1]      :  0.0010\n"));
}

TEST_F(RoutingModelTest, ChannelWithinItsBanksHasNoFloodPlainFlow) {
  RoutingSection section;
  section.descriptions = {"TG 3 (AE=0.11, AF=1.0)",
                          "OL 1 (kh=2, kv=10, Bm=3, Bv=30, Tm=100, Mm=30, Mv=15, I=0.001, "
                          "L=3000, AE=0.04)",
                          "OL 2 (kh=2, kv=10, Bm=3, Bv=30, Tm=0.2, Mm=30, Mv=15, I=0.001, "
                          "L=3000, AE=40)"};
  auto model = build(section);
  const routingclass& block = *model->routingBlocks[1];
  for (int i = 1; i <= 21; ++i) {
    EXPECT_EQ(block.tables[1].df[i], 0.0);
    EXPECT_EQ(block.tables[1].vf[i], 0.0);
    EXPECT_EQ(block.tables[1].floodShare[i], 0.0);
  }
  // The large channel overflows at the top: part of its discharge flows on
  // the flood plain, and the main channel stands near its bank height
  // above the flood-plain water.
  const wqtab& big = block.tables[2];
  EXPECT_GT(big.floodShare[21], 0.0);
  EXPECT_LT(big.floodShare[21], 1.0);
  EXPECT_NEAR(big.dm[21] - big.df[21], 0.2, 0.011);
}

TEST_F(RoutingModelTest, FlowMapsToItsTableRow) {
  auto model = build(RoutingSection{});  // 60-minute step, 1 to 10000 in 20 intervals
  const routingclass& block = *model->routingBlocks[1];
  struct Case {
    double flowMm;
    int row;
  };
  // 0.5 mm an hour is 138.9 l/s/km², ln(138.9)/ln(1.5849) = 10.7; 100 mm
  // lies above the top row.
  for (const Case& c : std::vector<Case>{{0.0, 1}, {0.5, 11}, {100.0, 21}, {-3.0, 1}}) {
    EXPECT_EQ(block.wqTableIndex(1, c.flowMm), c.row) << c.flowMm;
  }
}

TEST_F(RoutingModelTest, QueueSegmentsHoldTheLongestDelay) {
  // A narrow fast channel above a wide, very rough flood plain: the mean
  // velocity falls once the water leaves the banks, so higher rows are
  // slower than the lowest one.
  RoutingSection section;
  section.descriptions = {"TG 3 (AE=0.11, AF=1.0)",
                          "OL 1 (kh=2, kv=10, Bm=1, Bv=2000, Tm=0.05, Mm=40, Mv=0.5, I=0.001, "
                          "L=20000, AE=40)"};
  auto model = build(section);
  routingclass& block = *model->routingBlocks[1];
  const wqtab& w = block.tables[1];
  const int n = static_cast<int>(w.subchannelCount);
  int longest = 0;
  int longestShare = 0;
  for (int i = 1; i <= 21; ++i) {
    longest = std::max(longest, w.delta[i]);
    for (int s = 1; s <= n; ++s) {
      longestShare = std::max(longestShare, subchannelDelay(w.delta[i], n, s));
    }
  }
  ASSERT_GT(longest, w.delta[1]) << "the table must have a row slower than the lowest";
  EXPECT_EQ(w.segmentLength, block.S + longestShare);

  ComponentArrays flows(1, std::vector<double>(4, 0.0));
  std::vector<std::vector<double*>> queueTable(1, std::vector<double*>(4, nullptr));
  block.allocateFlowArrays(&flows, &queueTable);
  for (int i = 1; i <= 21; ++i) {
    flows[0][1] = w.qmm[i];
    block.fillChannelStorages();
    for (int s = 1; s <= n; ++s) {
      // Sub-channel s writes up to its queue end; it must stay in its own segment.
      EXPECT_LE(w.queueEnd[s], s * w.segmentLength) << "row " << i << ", sub-channel " << s;
    }
  }
  block.deleteModule();
}

TEST_F(RoutingModelTest, QueuesStartWithTheFlowAtTheirPosition) {
  RoutingSection section;
  section.descriptions = {
      "TG 3 (AE=0.11, AF=1.0)", olItem(1),
      "ZL 1 (mode = constant 2.5, kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, "
      "L=3000, AE=5.0)"};
  auto model = build(section);
  routingclass& block = *model->routingBlocks[1];
  ComponentArrays flows(1, std::vector<double>(5, 0.0));
  flows[0][1] = 0.7;
  std::vector<std::vector<double*>> queueTable(1, std::vector<double*>(5, nullptr));
  block.allocateFlowArrays(&flows, &queueTable);
  // The constant inflow: 2.5 m³/s over 5 km² in an hour is 1.8 mm.
  EXPECT_NEAR(flows[0][4], 2.5 * 0.06 * 60.0 / 5.0, 1e-12);
  ASSERT_NE(queueTable[0][1], nullptr);
  ASSERT_NE(queueTable[0][4], nullptr);
  const int slots = block.tables[1].storageElements + block.S;
  for (int i = 1; i <= slots; ++i) EXPECT_EQ(queueTable[0][1][i], 0.7);
  EXPECT_EQ(queueTable[0][4][block.tables[2].storageElements + block.S], flows[0][4]);
  block.deleteModule();
  EXPECT_EQ(queueTable[0][1], nullptr);
}

TEST(TranslationLayout, SubchannelsDelaysAndQueueElementsFollowTheTravelTimes) {
  // Travel times falling geometrically from row 1 to row 21 [h].
  struct Case {
    double slowest;  // [h]
    double fastest;  // [h]
    double step;     // [min]
    int S;
    int subchannels;
    int slowestDelay;  // through the whole channel [sub-intervals]
    int fastestDelay;
    int storageElements;
  };
  const std::vector<Case> cases = {
      // 8 h of spread at hourly steps: 8 sub-channels; 10 h and 2 h are 40
      // and 8 quarter-hours, at most 5 in one sub-channel: 8 segments of
      // 4 + 5 elements.
      {10.0, 2.0, 60.0, 4, 8, 40, 8, 72},
      // The spread fits into one step: one sub-channel.
      {1.5, 1.0, 60.0, 4, 1, 6, 4, 10},
      // Half-hour steps in two sub-intervals: 16 sub-channels share 40
      // half-hours, 2 or 3 each (the per-sub-channel 2.5 rounded down lost
      // 8 of the 40).
      {10.0, 2.0, 30.0, 2, 16, 40, 8, 80},
      // Daily steps in quarter-days: 30 sub-channels share the 116 of the
      // slowest row (3.9 each, which rounded down per sub-channel lost 26).
      {700.0, 3.0, 1440.0, 4, 30, 116, 0, 240},
  };
  for (const Case& c : cases) {
    std::vector<double> t(22, 0.0);
    for (int row = 1; row <= 21; ++row) {
      t[static_cast<std::size_t>(row)] =
          c.slowest * std::pow(c.fastest / c.slowest, (row - 1) / 20.0);
    }
    const TranslationLayout layout = translationLayout(t, c.step, c.S);
    SCOPED_TRACE(std::to_string(c.slowest) + " to " + std::to_string(c.fastest) + " h");
    EXPECT_EQ(layout.subchannels, c.subchannels);
    EXPECT_EQ(layout.delay[1], c.slowestDelay);
    EXPECT_EQ(layout.delay[21], c.fastestDelay);
    EXPECT_EQ(layout.storageElements, c.storageElements);
    EXPECT_EQ(layout.segmentLength * layout.subchannels, layout.storageElements);
    // Every row's sub-channels share its delay whole and each share fits
    // into a segment after its S elements.
    for (int row = 1; row <= 21; ++row) {
      const int total = layout.delay[static_cast<std::size_t>(row)];
      int sum = 0;
      for (int s = 1; s <= layout.subchannels; ++s) {
        const int share = subchannelDelay(total, layout.subchannels, s);
        EXPECT_GE(share, total / layout.subchannels) << "row " << row << ", sub-channel " << s;
        EXPECT_LE(share, layout.segmentLength - c.S) << "row " << row << ", sub-channel " << s;
        sum += share;
      }
      EXPECT_EQ(sum, total) << "row " << row;
    }
  }
}

TEST(RoutingConversions, CubicMetresAndMillimetresAreInverse) {
  struct Case {
    double Q;     // [m³/s]
    double area;  // [km²]
    double dt;    // [min]
  };
  DiagnosticsStream* none = nullptr;
  AreaShares shares{{1.0, 1.0}, {1.0, 1.0}};
  std::vector<int> index = {0, 1};
  RoutingSubbasinSetup setup;
  setup.subbasinCount = 1;
  setup.code = 1;
  setup.shares = &shares;
  setup.zoneIndexByCode = index.data();
  int error = -1;
  RunFiles outsideRun;
  routingclass block(error, none, "none.ctl", outsideRun, {}, setup);
  ASSERT_EQ(error, 0);
  for (const Case& c : std::vector<Case>{{1.0, 1.0, 1440.0}, {2.5, 5.0, 60.0}, {0.3, 0.04, 15.0}}) {
    const double mm = block.cubicMetresToMillimetres(c.Q, c.area, c.dt);
    // Volume of the step: mm · km² · 1000 m³ = Q · dt · 60 s.
    EXPECT_NEAR(mm * c.area * 1000.0, c.Q * c.dt * 60.0, 1e-9 * c.Q * c.dt * 60.0);
    EXPECT_NEAR(block.millimetresToCubicMetres(mm, c.area, c.dt), c.Q, 1e-8 * c.Q);
  }
  EXPECT_EQ(block.weightedMean(3.0, 5.0, 0.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(block.weightedMean(3.0, 5.0, -1.0, 3.0), 4.5);
}

}  // namespace
}  // namespace routing_test
