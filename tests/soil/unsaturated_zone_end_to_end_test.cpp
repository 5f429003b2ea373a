// halvovzo on the example basin, shortened to three days: the unsaturated
// zone reads its sections, starts its soil columns and writes the same start
// state, tables, end state and stored routing state with one and with four
// threads; and in hourly steps over January, the same soil tables with one
// and with four threads.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::TempDir;

// A copy of the example basin run in its own folder.
class ExampleFolder {
 public:
  ExampleFolder() { halvo_test::copyExampleBasin(folder_.path()); }
  std::string file(const std::string& name) const { return folder_.file(name); }
  const std::filesystem::path& path() const { return folder_.path(); }
  halvo_test::CommandResult run(int threads) const {
    return halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                     "OMP_NUM_THREADS=" + std::to_string(threads));
  }

 private:
  TempDir folder_;
};

class ShortExample : public ExampleFolder {
 public:
  ShortExample() {
    std::string control = readTextFile(file("small_basin.ctl"));
    halvo_test::setRunEnd(control, 3, 1);
    halvo_test::writeTextFile(file("small_basin.ctl"), control);
  }
  // The lines of the model log the soil model wrote (other lines carry times).
  std::string soilLogLines() const {
    std::istringstream log(readTextFile(file("modell_0.log")));
    std::string line;
    std::string lines;
    while (std::getline(log, line)) {
      if (contains(line, "soil water content")) lines += line + "\n";
    }
    return lines;
  }
};

TEST(UnsaturatedZoneEndToEnd, StartStateIsTheSameWithOneAndFourThreads) {
  const ShortExample one;
  const ShortExample four;
  const auto first = one.run(1);
  ASSERT_EQ(first.exitCode, 0) << halvo_test::outputTail(first.output);
  const auto second = four.run(4);
  ASSERT_EQ(second.exitCode, 0) << halvo_test::outputTail(second.output);

  // Four start lines: the control cell and the three means.
  const std::string log = one.soilLogLines();
  EXPECT_EQ(halvo_test::countOf(log, "at model-start: "), 4) << log;
  EXPECT_TRUE(contains(log, "soil water content (for control point r=30 c=40) at model-start: "));
  EXPECT_TRUE(contains(log, "mean soil water content for partly or completely glacierized cells at "
                            "model-start: 0.000000 m^3/m^2"));
  EXPECT_EQ(log, four.soilLogLines());

  for (const char* name : {"T_Lower_Boundary_Condition_000", "soil_gwstand.sta", "soil_theta.txt",
                           "soil_other.txt", "soil_etr.txt", "soil_thaw.sta", "soil_qd.sta",
                           "soil_qi.sta", "soil_qg.sta", "theta.stack", "gwstand.asc",
                           "soil_storage.txt_0"}) {
    SCOPED_TRACE(name);
    const std::string a = readTextFile(one.file(std::string("output/") + name));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, readTextFile(four.file(std::string("output/") + name)));
  }

  // The lower-boundary temperature follows the elevation model cell by cell.
  const std::vector<double> dem = halvo_test::asciiGridValues(one.file("dem.asc"));
  const std::vector<double> boundary =
      halvo_test::asciiGridValues(one.file("output/T_Lower_Boundary_Condition_000"));
  ASSERT_EQ(dem.size(), boundary.size());
  int cells = 0;
  for (std::size_t i = 0; i < dem.size(); ++i) {
    if (dem[i] == -9999.0) {
      EXPECT_EQ(boundary[i], -9999.0);
      continue;
    }
    EXPECT_NEAR(boundary[i], 12.0 - 0.007 * dem[i], 1e-5) << i;
    ++cells;
  }
  EXPECT_GT(cells, 1000);
}

// The example in hourly steps over January: every daily record of the
// station files becomes 24 hourly ones (precipitation spread evenly, the
// day's global radiation over the eight hours of its stamps 9 to 16).
class HourlyExample : public ExampleFolder {
 public:
  HourlyExample() {
    halvo_test::makeExampleJanuaryHourly(path());
    std::string control = readTextFile(file("small_basin.ctl"));
    // The stored start state holds the channels of daily steps.
    halvo_test::startFromComputedState(control);
    halvo_test::replaceOnce(control, "$set $step = 1440", "$set $step = 60");
    halvo_test::replaceOnce(control, "24      start hour", "1       start hour");
    halvo_test::setRunEnd(control, 31, 1);
    halvo_test::writeTextFile(file("small_basin.ctl"), control);
  }
};

TEST(UnsaturatedZoneEndToEnd, HourlySoilStepsAreTheSameWithOneAndFourThreads) {
  const HourlyExample one;
  const HourlyExample four;
  const auto first = one.run(1);
  ASSERT_EQ(first.exitCode, 0) << halvo_test::outputTail(first.output);
  const auto second = four.run(4);
  ASSERT_EQ(second.exitCode, 0) << halvo_test::outputTail(second.output);
  for (const char* name : {"soil_gwstand.sta", "soil_gwn.sta", "soil_sb2.sta", "soil_qb.sta",
                           "soil_infilt.sta", "soil_theta.txt", "soil_other.txt"}) {
    SCOPED_TRACE(name);
    const std::string a = readTextFile(one.file(std::string("output/") + name));
    // A row for every hour of the month below the three header lines.
    if (contains(name, ".sta")) {
      EXPECT_EQ(halvo_test::countOf(a, "\n2003\t 1\t"), 31 * 24) << a;
    }
    EXPECT_EQ(a, readTextFile(four.file(std::string("output/") + name)));
  }
}

}  // namespace
