// halvovzo on the example basin, seen from the evapotranspiration model: a
// year of daily Penman-Monteith potential evapotranspiration in a
// mid-latitude valley, the same with one and four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::basinTotals;
using halvo_test::outputTail;
using halvo_test::readTextFile;

class ExampleRun {
 public:
  // The year, or its first quarter when `lastRecord` names the last record.
  explicit ExampleRun(int threads, const std::string& lastRecord = "") {
    halvo_test::copyExampleBasinWithoutSoil(folder_.path());
    for (const auto& input : halvo_test::kExampleInputs) {
      if (lastRecord.empty()) break;
      halvo_test::cutStationFileAfter(folder_.file(input + ".dat"), lastRecord);
    }
    result = halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                       "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  std::string output(const std::string& name) const {
    return readTextFile(folder_.file("output/" + name));
  }
  halvo_test::CommandResult result;

 private:
  halvo_test::TempDir folder_;
};

// The year is run with four threads; its first quarter again with one.
TEST(EvapotranspirationEndToEnd, AYearInAMidLatitudeValleyTheSameWithOneAndFourThreads) {
  const ExampleRun four(4);
  ASSERT_EQ(four.result.exitCode, 0) << outputTail(four.result.output);
  const std::vector<double> days = basinTotals(four.output("etp.sta"));
  ASSERT_EQ(days.size(), 365u);
  for (std::size_t d = 0; d < days.size(); ++d) {
    ASSERT_TRUE(std::isfinite(days[d])) << d + 1;
    ASSERT_GE(days[d], 0.0) << d + 1;
    ASSERT_LT(days[d], 12.0) << d + 1;
  }
  // Potential evapotranspiration of the basin over the year [mm].
  const double year = std::accumulate(days.begin(), days.end(), 0.0);
  EXPECT_GT(year, 450.0);
  EXPECT_LT(year, 800.0);
  // Summer days evaporate several times what winter days do.
  const double january = std::accumulate(days.begin(), days.begin() + 31, 0.0);
  const double july = std::accumulate(days.begin() + 181, days.begin() + 212, 0.0);
  EXPECT_GT(july, 4.0 * january);
  for (double c : basinTotals(four.output("cloudiness.sta"))) {
    ASSERT_GE(c, 0.0);
    ASSERT_LE(c, 1.0);
  }

  const ExampleRun one(1, "2003  3 31 24");
  ASSERT_EQ(one.result.exitCode, 0) << outputTail(one.result.output);
  // The quarter's tables are the year's first rows, byte for byte.
  for (const char* name : {"etp.sta", "etp_Layer_1.sta", "eip.sta", "eip_Layer_1.sta",
                           "evap.sta", "rgex.sta", "cloudiness.sta"}) {
    const std::string quarter = one.output(name);
    EXPECT_EQ(basinTotals(quarter).size(), 90u) << name;
    EXPECT_EQ(quarter, four.output(name).substr(0, quarter.size())) << name;
  }
  for (const char* name : {"etp_200303.sum", "etp_Layer_1_200303.sum", "temperature_200303.mit"}) {
    const std::string grid = one.output(name);
    EXPECT_FALSE(grid.empty()) << name;
    EXPECT_EQ(grid, four.output(name)) << name;
  }
}

}  // namespace
