// The example basin carrying a tracer over 14 to 20 June: the rain brings a
// tracer of concentration 1 (non-evaporating, not radioactive; none in the
// soil or the groundwater at the start) and subbasin 1's arable land is
// watered from its river and reservoir on 15, 17 and 19 June. The tracer
// enters the soil, leaves it with the runoff into the rivers, and comes back
// to the cells with the irrigation water at the rivers' concentration; the
// outputs are the same with one and with four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::tableRows;

class TracerExample : public halvo_test::ExampleBasinRun {
 public:
  explicit TracerExample(int threads) {
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  6 20 24");
    std::string control = halvo_test::readTextFile(folder.file("small_basin.ctl"));
    halvo_test::useExampleTracerWeek(control);
    halvo_test::writeTextFile(folder.file("small_basin.ctl"), control);
    run(threads);
  }
};

using TracerExampleEndToEnd = halvo_test::OneAndFourThreadRuns<TracerExample>;

// Column `subbasin` (1..3; 4 the basin) of a statistics table, one value a
// day from 14 June.
std::vector<double> column(const std::string& table, std::size_t subbasin) {
  std::vector<double> values;
  for (const auto& row : tableRows(table)) {
    if (row.size() >= subbasin) values.push_back(row[subbasin - 1]);
  }
  return values;
}

TEST_F(TracerExampleEndToEnd, RunsEndNormally) {
  for (const auto* run : {oneThread.get(), fourThreads.get()}) {
    ASSERT_EQ(run->result.exitCode, 0) << halvo_test::outputTail(run->result.output);
  }
}

// The water reaching the cells carries the rain's concentration, 1, on
// rainy days; on the irrigated subbasin 1 it is mixed with the irrigation
// water, which carries what the rivers carried after the day before: no
// tracer at first, then the tracer the soil released into them.
TEST_F(TracerExampleEndToEnd, IrrigationWaterCarriesTheRiversTracer) {
  const std::string irrigated = oneThread->output("chlirrig.sta");
  const std::vector<double> rain = column(oneThread->output("precipitation.sta"), 1);
  const std::vector<double> irrigation = column(oneThread->output("irrigation_from_rivers.sta"), 1);
  const std::vector<double> rivers = column(oneThread->output("chlrouti.sta"), 1);
  const std::vector<double> cells = column(irrigated, 1);
  const std::vector<double> elsewhere = column(irrigated, 2);
  ASSERT_EQ(cells.size(), 7u);
  ASSERT_EQ(rain.size(), cells.size());
  ASSERT_EQ(irrigation.size(), cells.size());
  ASSERT_EQ(rivers.size(), cells.size());
  ASSERT_EQ(elsewhere.size(), cells.size());
  bool tracerCameBack = false;
  for (std::size_t d = 0; d < cells.size(); ++d) {
    SCOPED_TRACE(testing::Message() << "June " << 14 + d);
    EXPECT_EQ(elsewhere[d], rain[d] > 0.0 ? 1.0 : 0.0);
    if (irrigation[d] == 0.0) {
      EXPECT_EQ(cells[d], rain[d] > 0.0 ? 1.0 : 0.0);
    } else if (rain[d] == 0.0) {
      ASSERT_GT(d, 0u);
      EXPECT_NEAR(cells[d], rivers[d - 1], 1e-5 * rivers[d - 1]);
      tracerCameBack = tracerCameBack || cells[d] > 0.0;
    } else {
      EXPECT_GT(cells[d], rivers[d - 1]);
      EXPECT_LT(cells[d], 1.0);
    }
  }
  EXPECT_TRUE(tracerCameBack);
}

// The soil holds the tracer it took in and passes some of it with the
// runoff to the rivers, down to the outlet.
TEST_F(TracerExampleEndToEnd, SoilAndRiversCarryTheTracer) {
  const std::vector<double> runoff = column(oneThread->output("chlunsat.sta"), 4);
  const std::vector<double> outlet = column(oneThread->output("chlrouti.sta"), 3);
  ASSERT_EQ(runoff.size(), 7u);
  ASSERT_EQ(outlet.size(), 7u);
  EXPECT_EQ(runoff.front(), 0.0);
  EXPECT_GT(runoff.back(), 1e-3);
  EXPECT_GT(outlet.back(), 1e-4);
  for (double c : runoff) EXPECT_LE(c, 1.0);

  // The soil's tracer at the end of the run, every cell's layers.
  const std::string stack = oneThread->output("chlunsat.asc");
  ASSERT_FALSE(stack.empty());
  std::istringstream values(stack);
  int positive = 0;
  int negative = 0;
  for (std::string word; values >> word;) {
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    if (*end != '\0' || v == -9999.0) continue;
    positive += v > 0.0 ? 1 : 0;
    negative += v < 0.0 ? 1 : 0;
  }
  EXPECT_GT(positive, 1000);
  EXPECT_EQ(negative, 0);
}

TEST_F(TracerExampleEndToEnd, OutputsAreTheSameForOneAndFourThreads) {
  for (const char* name :
       {"chlirrig.sta", "chlunsat.sta", "chlrouti.sta", "chlinter.sta", "chlsnow_.sta",
        "chlSurfa.sta", "chlgrou1.sta", "chlpoint.sta", "chlunsat.asc", "routed_discharge.sta",
        "irrigation_from_rivers.sta", "soil_qg.sta"}) {
    const std::string a = oneThread->output(name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, fourThreads->output(name)) << name;
  }
}

}  // namespace
