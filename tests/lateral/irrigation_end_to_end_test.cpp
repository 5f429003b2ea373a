// The example basin with irrigation of subbasin 1's arable land from its
// river and reservoir (subbasin 1 drains into lake 1), over ten days whose
// schedule waters on 2, 5 and 8 January: the water the cells receive is the
// request the river is asked for and what the reservoir gives, and the
// outputs are the same with one and four threads.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "routing/element_table_rows.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

class IrrigationExample : public halvo_test::ExampleBasinRun {
 public:
  explicit IrrigationExample(int threads) {
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  1 10 24");
    std::string control = halvo_test::readTextFile(folder.file("small_basin.ctl"));
    halvo_test::replaceOnce(control, "starting from 6 1 with 4 mm 30 times every 3 days",
                            "starting from 1 2 with 4 mm 3 times every 3 days");
    // The cells' amounts summed over the run.
    halvo_test::replaceOnce(control, "irrig.asc       irrigation amounts\n0 ",
                            "irrig.asc       irrigation amounts\n10");
    halvo_test::writeTextFile(folder.file("small_basin.ctl"), control);
    run(threads);
  }
};

class IrrigationEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one = std::make_unique<IrrigationExample>(1);
    four = std::make_unique<IrrigationExample>(4);
  }
  static void TearDownTestSuite() {
    one.reset();
    four.reset();
  }
  static std::unique_ptr<IrrigationExample> one;
  static std::unique_ptr<IrrigationExample> four;
};

std::unique_ptr<IrrigationExample> IrrigationEndToEnd::one;
std::unique_ptr<IrrigationExample> IrrigationEndToEnd::four;

// Subbasin 1's column (the first after the date) of every data row.
std::vector<double> firstSubbasin(const std::string& table) {
  std::vector<double> values;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    double value = 0.0;
    if (words >> year >> month >> day >> hour >> value) values.push_back(value);
  }
  return values;
}

TEST_F(IrrigationEndToEnd, CellsReceiveWhatTheRiverIsAskedFor) {
  ASSERT_EQ(one->result.exitCode, 0) << halvo_test::outputTail(one->result.output);
  const std::vector<double> rivers = firstSubbasin(one->output("irrigation_from_rivers.sta"));
  const std::vector<double> groundwater =
      firstSubbasin(one->output("irrigation_from_groundwater.sta"));
  ASSERT_EQ(rivers.size(), 10u);
  ASSERT_EQ(groundwater.size(), 10u);
  double asked = 0.0;  // [mm over subbasin 1]
  for (std::size_t d = 0; d < rivers.size(); ++d) {
    const bool scheduled = d == 1 || d == 4 || d == 7;
    if (scheduled) {
      EXPECT_GT(rivers[d], 0.0) << "day " << d + 1;
    } else {
      EXPECT_EQ(rivers[d], 0.0) << "day " << d + 1;
    }
    EXPECT_EQ(groundwater[d], 0.0);
    asked += rivers[d];
  }
  // The cells' amounts over the run, spread over subbasin 1's cells.
  const std::vector<double> zones = halvo_test::asciiGridValues(one->folder.file("zone.asc"));
  const std::vector<double> sums = halvo_test::asciiGridValues(one->folder.file("output/irrig.sum"));
  ASSERT_EQ(zones.size(), sums.size());
  double received = 0.0;
  int cells = 0;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (zones[i] != 1.0) continue;
    ++cells;
    received += sums[i];
  }
  ASSERT_GT(cells, 0);
  EXPECT_NEAR(received / cells, asked, 1e-3 * asked);

  // Lake 1 holds far more than the requests: it gives all the water, in
  // the steps the cells receive it (column Irrig [m³]; 100 m cells).
  const auto lake = routing_test::elementTableRows(one->output("reservoir_1.txt"));
  ASSERT_EQ(lake.size(), rivers.size());
  constexpr double kCubicMetresPerMm = 100.0 * 100.0 / 1000.0;
  for (std::size_t d = 0; d < lake.size(); ++d) {
    ASSERT_GT(lake[d].size(), 13u);
    const double cellsReceived = rivers[d] * cells * kCubicMetresPerMm;  // [m³]
    EXPECT_NEAR(lake[d][13], cellsReceived, 1e-3 * cellsReceived + 1e-3) << "day " << d + 1;
  }
}

TEST_F(IrrigationEndToEnd, OutputsAreTheSameForOneAndFourThreads) {
  ASSERT_EQ(one->result.exitCode, 0);
  ASSERT_EQ(four->result.exitCode, 0) << halvo_test::outputTail(four->result.output);
  for (const char* name : {"irrigation_from_rivers.sta", "irrigation_from_groundwater.sta",
                           "irrig.sum", "routed_discharge.sta"}) {
    const std::string text = one->output(name);
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(text, four->output(name)) << name;
  }
}

}  // namespace
