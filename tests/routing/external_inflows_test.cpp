// Inflows read from files step by step: dates, missing values, tracer
// columns, the water they bring and the errors of bad files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tracer_definition.h"
#include "routing_fixture.h"

namespace routing_test {
namespace {

// The channel of an "extern" inflow over 5 km² reading `file` from row 1
// with its tracer values from column `tracerColumn` on.
RoutingSection inflowSection(const std::string& file, int tracerColumn = 5) {
  RoutingSection section;
  section.descriptions = {
      "TG 3 (AE=0.11, AF=1.0)", olItem(1),
      "ZL 1 (mode = extern " + file + " 1 " + std::to_string(tracerColumn) +
          ", kh=2, kv=10, Bm=3, Bv=30, Tm=1, Mm=30, Mv=15, I=0.001, L=3000, AE=5.0)"};
  return section;
}

constexpr double kStepMinutes = 60.0;
constexpr double kInflowArea = 5.0;  // [km²]
constexpr int kInflowPosition = 4;   // three subbasins, then inflow 1

class ExternalInflowTest : public RoutingModelTest {
 protected:
  // Reads the rows of `hours` (2003-01-01) one step each; returns the code
  // thrown, 0 when all steps were read.
  int readSteps(abflussmodellklasse& model, const std::vector<int>& hours, ComponentArrays& flows) {
    routingclass& block = *model.routingBlocks[1];
    return halvo_test::thrownCode(
        [&] {
          for (int hour : hours) {
            block.readExternalInflows(flows, 2003, 1, 1, hour);
            steps.push_back(flows[0][kInflowPosition]);
          }
        },
        0);
  }
  std::vector<double> steps;  // water at the inflow's position after each step [mm]
};

TEST_F(ExternalInflowTest, RowsFeedTheInflowStepByStep) {
  halvo_test::writeTextFile(dir.file("inflow.dat"),
                            "inflow at the upper weir\nyear month day hour Q\n"
                            "2002 12 31 24 9.0\n"
                            "2003 1 1 1 2.0\n"
                            "103 1 1 2 -9999\n"  // a year without its century, a missing value
                            "2003 1 1 3 0.5\n");
  auto model = build(inflowSection("inflow.dat"));
  routingclass& block = *model->routingBlocks[1];
  EXPECT_DOUBLE_EQ(block.inflowValues[0][1], 2.0);  // the row of the start date
  ComponentArrays flows(1, std::vector<double>(5, 0.0));
  ASSERT_EQ(readSteps(*model, {1, 2, 3}, flows), 0) << diagnostics.text();
  // Water entering the channel: mm · km² · 1000 m³ = Q · dt · 60 s.
  const std::vector<double> discharges = {2.0, 0.0, 0.5};  // [m³/s]
  for (std::size_t i = 0; i < discharges.size(); ++i) {
    EXPECT_NEAR(steps[i] * kInflowArea * 1000.0, discharges[i] * kStepMinutes * 60.0, 1e-9) << i;
  }
}

TEST_F(ExternalInflowTest, TracerValuesComeFromTheirOwnColumns) {
  for (int t = 1; t <= 2; ++t) {
    tracerTable[t].name = t == 1 ? "aaa" : "bbb";
    tracerTable[t].path = folder;
    tracerTable[t].statExt = "sta";
  }
  halvo_test::writeTextFile(dir.file("inflow.dat"),
                            "year month day hour Q other c1 c2\n"
                            "2003 1 1 1 4.0 99 7 8\n"
                            "2003 1 1 2 4.0 99 -9999 6\n");
  int error = -1;
  auto model = build(inflowSection("inflow.dat", 6), error, 2);
  ASSERT_EQ(error, 0) << diagnostics.text();
  routingclass& block = *model->routingBlocks[1];
  EXPECT_DOUBLE_EQ(block.inflowValues[1][1], 7.0);
  EXPECT_DOUBLE_EQ(block.inflowValues[2][1], 8.0);
  ComponentArrays flows(3, std::vector<double>(5, 0.0));
  block.readExternalInflows(flows, 2003, 1, 1, 1);
  EXPECT_DOUBLE_EQ(flows[1][kInflowPosition], 7.0);
  EXPECT_DOUBLE_EQ(flows[2][kInflowPosition], 8.0);
  block.readExternalInflows(flows, 2003, 1, 1, 2);
  EXPECT_DOUBLE_EQ(flows[1][kInflowPosition], 0.0);  // missing
  EXPECT_DOUBLE_EQ(flows[2][kInflowPosition], 6.0);
}

TEST_F(ExternalInflowTest, BadFilesStopWithTheirCode) {
  struct Case {
    std::string name;
    std::string content;  // empty: no file
    int tracerColumn;
    int tracers;
    int buildCode;
    std::vector<int> hours;
    int readCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"skips a step",
       "2003 1 1 1 1.0\n2003 1 1 3 1.0\n",
       5,
       0,
       0,
       {1, 2},
       36,
       "error comparing dates in inflow.dat:\n     read: 2003.1.1, 3. h,\nshould be: 2003.1.1, 2. "
       "h."},
      {"ends early",
       "2003 1 1 1 1.0\n2003 1 1 2 1.0\n",
       5,
       0,
       0,
       {1, 2, 3},
       39,
       "error reading from inflow.dat (or from its buffer) for inflow 1\nreached end of file!"},
      {"missing", "", 5, 0, 37, {}, 0, "error opening inflow.dat for inflow 1"},
      {"start date absent",
       "2003 1 2 1 1.0\n2003 1 2 2 1.0\n",
       5,
       0,
       38,
       {},
       0,
       "starting date 1.1.2003, 1. h in inflow.dat not found"},
      {"too few tracer columns",
       "2003 1 1 1 1.0 5.0\n",
       6,
       1,
       38,
       {},
       0,
       "there is not the required number of columns in inflow.dat for reading ZL[1]"},
  };
  tracerTable[1].name = "aaa";
  tracerTable[1].path = folder;
  tracerTable[1].statExt = "sta";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("inflow.dat"));
    if (!c.content.empty()) halvo_test::writeTextFile(dir.file("inflow.dat"), c.content);
    int error = -1;
    auto model = build(inflowSection("inflow.dat", c.tracerColumn), error, c.tracers);
    ASSERT_EQ(error, c.buildCode) << diagnostics.text();
    if (error == 0) {
      ComponentArrays flows(static_cast<std::size_t>(c.tracers) + 1, std::vector<double>(5, 0.0));
      steps.clear();
      EXPECT_EQ(readSteps(*model, c.hours, flows), c.readCode);
      EXPECT_EQ(steps.size(), c.hours.size() - 1);  // every step before the failing one
    }
    EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message)) << "[" << c.message << "]";
  }
}

}  // namespace
}  // namespace routing_test
