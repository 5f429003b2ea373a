// Reservoirs and abstractions inside the routing network of the three-
// subbasin fixture: subbasin 1 drains into a reservoir that an abstraction
// draws on by a rule (its water enters subbasin 3 through an internal
// inflow) and another takes a fraction of (its water leaves the basin);
// subbasin 3 receives 1 and 2. Water is kept step by step, and the tables
// show every step's balance.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "element_table_rows.h"
#include "routing_fixture.h"

namespace routing_test {
namespace {

const std::string kZlValues =
    " kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=3000, AE=0.01)";

RoutingSection reservoirNetwork() {
  RoutingSection section;
  section.descriptions = {"TG 1 (AE=0.04, AF=1.0)",
                          "AL 1 (mode = intern_with_rule_from_reservoir)",
                          "AL 2 (mode = extern al2.txt 0 0.2 1 mm)",
                          "SP 1 (file = sp1.txt V0 = 5000 C0 = 0 0 0 0 0 0 0 0 0 dTmin = 60)",
                          "TG 3 (AE=0.11, AF=1.0)",
                          olItem(1),
                          olItem(2),
                          "ZL 1 (mode = intern" + kZlValues};
  section.after =
      "\n[abstraction_rule_reservoir_1]\n3\n0 0\n5000 0.01\n20000 0.05\n\n"
      "[abstraction_rule_abstraction_1]\n2\n0 0\n20000 0.005\n\n[end]\n";
  return section;
}

// A key given twice in one SP item: the first is read, and a WARNING names
// both items of the line.
TEST_F(RoutingModelTest, AReservoirKeyGivenTwiceInItsItemTakesTheFirstWithAWarning) {
  RoutingSection section = reservoirNetwork();
  section.descriptions[3] = "SP 1 (file = sp1.txt V0 = 5000 C0 = 0 dTmin = 30 dTmin = 120)";
  auto model = build(section);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->routingBlocks[1]->reservoirs[1]->dTmin, 30.0);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning,
      "section [routing_model], line 17, TG 1, SP 1 (dTmin): the key dTmin is given a second "
      "time (first in control file " + settings.controlFilePath +
          ", the first dTmin item of line 17); the run takes the value of the first dTmin item "
          "of line 17, &quot;30&quot;, and passes over that of the second dTmin item of line 17"))
      << diagnostics.text();
  // Keys given once give no WARNING.
  EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, "(V0)")) << diagnostics.text();
  EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, ", OL ")) << diagnostics.text();
}

TEST_F(RoutingModelTest, ReservoirAndAbstractionsKeepTheNetworksWater) {
  auto model = build(reservoirNetwork());
  ASSERT_TRUE(model);
  WaterRunoff runoff;
  runoff.water = {0.0, 1.0, 0.5, 0.2};
  model->linkDischargeInput(runoff.link());
  model->connectAbstractionsAndInitialize();
  routingclass& upper = *model->routingBlocks[1];
  SP_class& reservoir = *upper.reservoirs[1];
  const AL_class& rule = *upper.abstractions[1];
  EXPECT_EQ(rule.connectedRouting, 3);  // paired with the internal inflow of TG 3

  const double stored0 = model->storedVolume();
  const double volume0 = reservoir.reservoirState[0];
  double in = 0.0;
  double out = 0.0;
  double leaving = 0.0;
  double internal = 0.0;
  const int steps = 48;
  for (int step = 0; step < steps; ++step) {
    runoff.water = {0.0, step < 12 ? 6.0 : 0.3, 0.5, 0.2};
    const double before = reservoir.reservoirState[0];
    model->runTimeStep(step % 24, 1 + step / 24, 1, 2000);
    const double after = reservoir.reservoirState[0];
    // The reservoir: change = inflow - outflow - abstractions.
    const BalanceTerm* b = reservoir.balance;
    EXPECT_NEAR(after - before,
                b[SP_class::Qin].volume - b[SP_class::Qout].volume - b[SP_class::Abstr].volume,
                1e-9 * before);
    EXPECT_GE(after, 0.0);
    EXPECT_EQ(reservoir.irrigationDebt, 0.0);
    for (int i = 1; i <= 3; ++i) {
      in += runoff.water[static_cast<std::size_t>(i)] * model->zoneTable[0].areaFraction *
            model->zoneTable[i].areaFraction * 1000.0;
    }
    // Subbasin 1 is the upper block's own runoff; 2 and 3 drain to TG 3.
    out += model->routedFlow[0][3] * model->volumePerMillimetre(3);
    leaving += upper.millimetresToCubicMetres(upper.getAbstractionSum(), upper.setup.tgArea, 60.0) *
               3600.0;
    internal += rule.abstractionFlow[0] * 3600.0;
  }
  EXPECT_GT(leaving, 0.0);
  EXPECT_GT(internal, 0.0);
  const double change = model->storedVolume() - stored0 + reservoir.reservoirState[0] - volume0;
  EXPECT_NEAR(in, out + leaving + change, 1e-7 * in);

  // The tables hold one row per step and the same balance.
  model->flushOutputs();
  const auto rows = elementTableRows(file("sp1.txt"));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps));
  double volume = volume0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 37u);
    // V = 6, Qin[m3] = 7, Qout[m3] = 10, Abstr[m3] = 28, Err[m3] = 31 (0-based).
    EXPECT_NEAR(row[6] - volume, row[7] - row[10] - row[28] + row[31], 1e-4 * volume);
    volume = row[6];
  }
  const auto abstracted = elementTableRows(file("al2.txt"));
  ASSERT_EQ(abstracted.size(), static_cast<std::size_t>(steps));
  double tableLeaving = 0.0;
  for (const auto& row : abstracted) tableLeaving += row[4] * 3600.0;
  EXPECT_NEAR(tableLeaving, leaving, 1e-4 * leaving);
}

TEST_F(RoutingModelTest, InternalAbstractionsPairWithOneInflowOfAnotherBlock) {
  struct Case {
    std::vector<std::string> descriptions;
    int code;
    std::string message;
  };
  const std::string al = "AL 1 (mode = intern 0 0.5 1 mm)";
  const Case cases[] = {
      {{"TG 1 (AE=0.04, AF=1.0)", al, "TG 3 (AE=0.11, AF=1.0)", olItem(1),
        "ZL 1 (mode = intern" + kZlValues},
       0,
       ""},
      {{"TG 3 (AE=0.11, AF=1.0)", olItem(1), al, "ZL 1 (mode = intern" + kZlValues},
       301,
       "Abstraction AL 1 from routing description 1 and inflow ZL 1 are both defined for the "
       "same routing-subbasin TG 3"},
      {{"TG 1 (AE=0.04, AF=1.0)", al, al, "TG 3 (AE=0.11, AF=1.0)", olItem(1),
        "ZL 1 (mode = intern" + kZlValues},
       300,
       "Inflow 1 is already connected to an internal abstraction."},
      {{"TG 1 (AE=0.04, AF=1.0)", al, "TG 3 (AE=0.11, AF=1.0)", olItem(1)},
       303,
       "Internal abstraction AL 1 is not connected to any internal inflow."},
  };
  for (const Case& c : cases) {
    RoutingSection section;
    section.descriptions = c.descriptions;
    auto model = build(section);
    ASSERT_TRUE(model);
    WaterRunoff runoff;
    model->linkDischargeInput(runoff.link());
    EXPECT_EQ(halvo_test::thrownCode([&] { model->connectAbstractionsAndInitialize(); }, 0), c.code)
        << c.message;
    EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message)) << c.message;
  }
}

}  // namespace
}  // namespace routing_test
