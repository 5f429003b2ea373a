// The routing step on the three-subbasin fixture network: own runoff of a
// block without channels, and water kept exactly through queues, delays
// that change with the flow and both linear stores.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "routing_fixture.h"

namespace routing_test {
namespace {

double inflowVolume(const abflussmodellklasse& model, const WaterRunoff& runoff) {
  double volume = 0.0;
  for (int i = 1; i <= 3; ++i) {
    volume += runoff.water[static_cast<std::size_t>(i)] * model.zoneTable[0].areaFraction *
              model.zoneTable[i].areaFraction * 1000.0;
  }
  return volume;
}

// Storage constant 5 steps: recession factor exp(-1/5) per step.
const double kFactor5 = std::exp(-0.2);

TEST(LinearStores, EmptyAndFillAsTheHandValuesGive) {
  // Emptying 10 mm without inflow: the store's outflow that holds 10 mm.
  StoreOutflows stores{10.0 * (1.0 - kFactor5) / kFactor5, 0.0};
  const double emptying[] = {8.1873, 6.7032, 5.4881, 4.4933, 3.6788};
  for (const double expected : emptying) {
    stores = linearStoresStep(0.0, stores, 0.0, kFactor5, kFactor5);
    EXPECT_NEAR(linearStoreContent(stores.main, kFactor5), expected, 5e-5);
  }
  // Constant inflow 10 from empty.
  stores = StoreOutflows{};
  for (const double expected : {1.8127, 3.2968, 4.5119}) {
    stores = linearStoresStep(10.0, stores, 0.0, kFactor5, kFactor5);
    EXPECT_NEAR(stores.main + stores.flood, expected, 5e-5);
  }
}

TEST(LinearStores, APulseComesOutWholeWhenTheFloodPlainShareChanges) {
  // 10 mm, half of it onto the flood plain, then the share drops to 0: each
  // store keeps its own water, so all 10 mm leave (mixing the two stores'
  // outflows by the new share let only 7.2 mm out).
  const double mainFactor = std::exp(-1.0 / 2.0);
  const double floodFactor = std::exp(-1.0 / 20.0);
  StoreOutflows stores = linearStoresStep(10.0, StoreOutflows{}, 0.5, mainFactor, floodFactor);
  double out = stores.main + stores.flood;
  for (int step = 0; step < 2000; ++step) {
    stores = linearStoresStep(0.0, stores, 0.0, mainFactor, floodFactor);
    out += stores.main + stores.flood;
  }
  EXPECT_NEAR(out, 10.0, 1e-9);
}

TEST_F(RoutingModelTest, InternalInflowWithoutAnAbstractionStops) {
  RoutingSection section;
  section.descriptions = {"TG 3 (AE=0.11, AF=1.0)", olItem(1),
                          "ZL 1 (mode = intern kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, "
                          "I=0.001, L=3000, AE=5.0)"};
  auto model = build(section);
  WaterRunoff runoff;
  model->linkDischargeInput(runoff.link());
  try {
    model->connectAbstractionsAndInitialize();
    ADD_FAILURE() << "no error";
  } catch (int code) {
    EXPECT_EQ(code, 302);
  }
  EXPECT_TRUE(halvo_test::contains(
      diagnostics.text(),
      "for TG 3:\nInternal Inflow ZL 1 has no conenction to an internal abstraction."))
      << diagnostics.text();
}

TEST_F(RoutingModelTest, MissingRunoffStops) {
  auto model = build(RoutingSection{});
  try {
    model->linkDischargeInput(nullptr);
    ADD_FAILURE() << "no error";
  } catch (int code) {
    EXPECT_EQ(code, 43);
  }
}

TEST_F(RoutingModelTest, BlockWithoutChannelsPassesItsShareOfTheRunoff) {
  RoutingSection section;
  section.descriptions = {"TG 3 (AE=0.03, AF=1.0)"};
  auto model = build(section);
  WaterRunoff runoff;
  runoff.water = {0.0, 1.0, 2.0, 6.0};
  model->linkDischargeInput(runoff.link());
  model->connectAbstractionsAndInitialize();
  model->runTimeStep(1, 1, 1, 2000);
  const routingclass& block = *model->routingBlocks[1];
  EXPECT_DOUBLE_EQ(model->routedFlow[0][3], block.channelShare[0] * 6.0);
}

TEST_F(RoutingModelTest, NetworkKeepsItsWaterWhileDelaysAndFloodPlainSharesChange) {
  // Flows from near nothing to far above bankfull and back: delays grow and
  // shrink and the flood-plain share changes from step to step.
  // With and without a constant inflow of 0.02 m³/s (72 m³ an hour).
  struct Case {
    double kv;
    double inflowPerStep;  // [m³]
  };
  for (const Case& test : {Case{10.0, 0.0}, Case{2.0, 0.0}, Case{10.0, 72.0}}) {
    const double kv = test.kv;
    RoutingSection section;
    section.descriptions = {
        "TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2, kv=" + std::to_string(kv) +
            ", Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, I=0.01, L=3000, AE=0.04)",
        "OL 2 (kh=5, kv=" + std::to_string(kv) +
            ", Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, I=0.01, L=3000, AE=0.04)"};
    if (test.inflowPerStep > 0.0) {
      section.descriptions.push_back(
          "ZL 1 (mode = constant 0.02, kh=3, kv=10, Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, "
          "I=0.01, L=2000, AE=0.05)");
    }
    auto model = build(section);
    WaterRunoff runoff;
    runoff.water = {0.0, 0.5, 0.5, 0.5};
    model->linkDischargeInput(runoff.link());
    model->connectAbstractionsAndInitialize();
    const double stored0 = model->storedVolume();
    double in = 0.0;
    double out = 0.0;
    for (int step = 0; step < 300; ++step) {
      const double pulse = step < 100 ? 30.0 * std::fabs(std::sin(step * 0.3)) : 0.01;
      runoff.water = {0.0, pulse, 0.5 * pulse, 0.2};
      model->runTimeStep(step % 24, 1 + step / 24, 1, 2000);
      in += inflowVolume(*model, runoff) + test.inflowPerStep;
      out += model->routedFlow[0][3] * model->volumePerMillimetre(3);
    }
    const double change = model->storedVolume() - stored0;
    EXPECT_NEAR(in, out + change, 1e-9 * in) << "kv " << kv;
    EXPECT_GT(out, 0.5 * in) << "kv " << kv;
  }
}

TEST_F(RoutedNetworkTest, QueuesKeepTheTracerWhileDelaysChange) {
  // The runoff's concentration changes from step to step while the delays
  // grow and shrink with the flow: the tracer entering with the runoff
  // leaves at the outlet with the water it came with, or is held in the
  // queues and translation balances. Storage constants of 0.01 h leave
  // nothing in the linear stores of these hourly steps.
  const std::string values =
      " (kh=0.01, kv=0.01, Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, I=0.01, L=3000, AE=0.04)";
  const std::string inflow =
      "ZL 1 (mode = constant 0.02, kh=0.01, kv=0.01, Bm=2, Bv=10, Tm=0.1, Mm=25, Mv=10, "
      "I=0.002, L=9000, AE=0.05)";
  const std::vector<std::vector<std::string>> networks = {
      {"TG 3 (AE=0.11, AF=1.0)", "OL 1" + values,
       "OL 2 (kh=0.01, kv=0.01, Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, I=0.01, L=6000, AE=0.04)",
       inflow},
      {"TG 3 (AE=0.11, AF=1.0)", "SUMTRIB 1&2" + values, inflow}};
  for (const auto& descriptions : networks) {
    SCOPED_TRACE(descriptions[1]);
    auto model = started(descriptions, 0);
    auto stored = [&] {
      double mass = 0.0;  // [concentration x m³]
      for (std::size_t b = 1; b < model->routingBlocks.size(); ++b) {
        const routingclass& block = *model->routingBlocks[b];
        mass += block.storedTracer(1) * model->volumePerMillimetre(block.position);
      }
      return mass;
    };
    const double stored0 = stored();
    double in = 0.0;
    double out = 0.0;
    for (int step = 1; step <= 300; ++step) {
      runoff.forStep(step);
      model->runTimeStep(step % 24, 1 + step / 24, 1, 2000);
      for (int i = 1; i <= 3; ++i) {
        const auto si = static_cast<std::size_t>(i);
        in += runoff.water[si] * runoff.tracer[si] * model->zoneTable[0].areaFraction *
              model->zoneTable[i].areaFraction * 1000.0;
      }
      out += model->routedFlow[0][3] * model->routedFlow[1][3] * model->volumePerMillimetre(3);
    }
    EXPECT_GT(stored(), 0.0);
    EXPECT_NEAR(in, out + stored() - stored0, 1e-9 * in);
  }
}

TEST_F(RoutingModelTest, PulseLeavesALongChannelAfterItsTravelTime) {
  // One channel of 100 km (3 m wide, Manning 30, slope 0.001, storage
  // constants 0.01 h, banks 1 m high) from subbasin 1 to the outlet, daily
  // steps. 150 mm of runoff in a day (1736 l/s/km²) flows at the table row
  // of 1585 l/s/km² (qmin 1 or 100; 1.26 m³/s over 0.795 km²: by hand
  // 0.71 m deep at 0.583 m/s, 47.6 h) or of 1703 l/s/km² (qmin 400).
  // Whatever the number of sub-channels the table asks for, the pulse's
  // centre of mass leaves the outlet after that row's travel time, rounded
  // down to whole sub-intervals.
  struct Case {
    double qmin;  // [l/s/km²]
    int S;
    int subchannels;
  };
  const std::vector<Case> cases = {{1.0, 4, 32},   {1.0, 24, 32}, {100.0, 4, 4},
                                   {100.0, 24, 4}, {400.0, 4, 1}, {400.0, 24, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE("qmin " + std::to_string(c.qmin) + ", S " + std::to_string(c.S));
    RoutingSection section;
    section.interval = 1440.0;
    section.tableLine = std::to_string(c.qmin) + " 10000.0 20 " + std::to_string(c.S);
    section.descriptions = {"TG 3 (AE=0.11, AF=1.0)",
                            "OL 1 (kh=0.01, kv=0.01, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, "
                            "L=100000, AE=0.795)"};
    auto model = build(section);
    WaterRunoff runoff;
    model->linkDischargeInput(runoff.link());
    model->connectAbstractionsAndInitialize();
    const routingclass& block = *model->routingBlocks[1];
    const wqtab& table = block.tables[1];
    EXPECT_EQ(table.subchannelCount, c.subchannels);
    const double pulse = 150.0;  // [mm on the second day]
    const int row = block.wqTableIndex(1, pulse);
    if (c.qmin < 400.0) {
      // Within the Manning iteration's tolerance of 0.005 m/s.
      EXPECT_NEAR(table.Q[row], 1.26, 1e-4);
      EXPECT_NEAR(table.dm[row], 0.71, 0.01);
      EXPECT_NEAR(table.v[row], 0.583, 0.005);
      EXPECT_NEAR(table.t[row], 47.6, 0.5);
    }
    const double subinterval = 24.0 / c.S;  // [h]
    double inSum = 0.0, inMoment = 0.0, outSum = 0.0, outMoment = 0.0;
    for (int day = 0; day < 6; ++day) {
      runoff.water = {0.0, day == 1 ? pulse : 0.0, 0.0, 0.0};
      model->runTimeStep(24, day + 1, 1, 2000);
      for (int i = 1; i <= c.S; ++i) {
        const double hour = (day * c.S + i) * subinterval;
        const double out = model->subintervalFlow[0][static_cast<std::size_t>(i)][3];
        inSum += runoff.water[1];
        inMoment += hour * runoff.water[1];
        outSum += out;
        outMoment += hour * out;
      }
    }
    EXPECT_NEAR(outSum, block.channelShare[1] * inSum, 1e-9 * inSum);
    const double lag = outMoment / outSum - inMoment / inSum;  // [h]
    EXPECT_LE(lag, table.t[row] + 1e-9);
    EXPECT_GT(lag, table.t[row] - subinterval);
  }
}

TEST_F(RoutingModelTest, InitialisationRoutesOncePerStepOfTheLongestTravelTime) {
  // A channel whose slowest travel time is 30.5 h (30 whole hours count):
  // the first runoff is routed 30 times at hourly steps, 60 times at
  // half-hour steps and twice at daily steps.
  RoutingSection probe;
  probe.descriptions = {"TG 3 (AE=0.11, AF=1.0)", olItem(1)};
  const double slowestVelocity = build(probe)->routingBlocks[1]->tables[1].v[1];  // [m/s]
  const double length = 30.5 * 3600.0 * slowestVelocity;                         // [m]
  struct Case {
    double step;  // [min]
    int passes;
  };
  for (const Case& c : {Case{60.0, 30}, Case{30.0, 60}, Case{1440.0, 2}}) {
    RoutingSection section;
    section.interval = c.step;
    section.descriptions = {
        "TG 3 (AE=0.11, AF=1.0)",
        "OL 1 (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=0.001, L=" +
            std::to_string(length) + ", AE=0.04)"};
    auto model = build(section);
    ASSERT_NEAR(model->routingBlocks[1]->tables[1].t[1], 30.5, 0.01);
    WaterRunoff runoff;
    runoff.water = {0.0, 1.0, 0.5, 0.2};
    model->linkDischargeInput(runoff.link());
    model->connectAbstractionsAndInitialize();
    EXPECT_EQ(model->initialisationPasses, c.passes) << c.step << " min";
    const std::string entry = "routing the initialization discharges (" +
                              std::to_string(c.passes) + " times)" +
                              std::string(static_cast<std::size_t>(c.passes), '.');
    EXPECT_NE(diagnostics.text().find(entry), std::string::npos) << c.step << " min";
    model->deleteModule();
  }
}

}  // namespace
}  // namespace routing_test
