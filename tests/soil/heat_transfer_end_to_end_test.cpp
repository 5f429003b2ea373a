// halvovzo on the example basin over twenty winter days with heat transfer
// in the soil: a cold spell freezes the ground, a mild one thaws its top
// again, so frozen ground lies under thawed soil; the soil outputs are the
// same with one and with four threads.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;

class WinterExample {
 public:
  WinterExample() {
    halvo_test::copyExampleBasin(folder_.path());
    halvo_test::cutExampleInputsAfter(folder_.path(), "2003  1 20 24");
    // Ten days 10 K colder than the example's January, then ten days 8 K
    // milder.
    halvo_test::rewriteStationRecords(
        file("temperature.dat"),
        [](int year, int month, int day, int hour, const std::vector<double>& values) {
          std::ostringstream row;
          row << year << ' ' << month << ' ' << day << ' ' << hour;
          for (double t : values) row << ' ' << t + (day <= 10 ? -10.0 : 8.0);
          return row.str() + "\n";
        });
    std::string control = readTextFile(file("small_basin.ctl"));
    halvo_test::setRunEnd(control, 20, 1);
    halvo_test::writeTextFile(file("small_basin.ctl"), control);
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  halvo_test::CommandResult run(int threads) const {
    return halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                     "OMP_NUM_THREADS=" + std::to_string(threads));
  }

 private:
  halvo_test::TempDir folder_;
};

TEST(HeatTransferEndToEnd, FrostAndThawAreTheSameWithOneAndFourThreads) {
  const WinterExample one;
  const WinterExample four;
  const auto first = one.run(1);
  ASSERT_EQ(first.exitCode, 0) << halvo_test::outputTail(first.output);
  const auto second = four.run(4);
  ASSERT_EQ(second.exitCode, 0) << halvo_test::outputTail(second.output);

  for (const char* name : {"soil_thaw.sta", "soil_infex.sta", "soil_qd.sta", "soil_qi.sta",
                           "soil_qb.sta", "soil_sb2.sta", "soil_theta.txt", "soil_gwn.sta"}) {
    SCOPED_TRACE(name);
    const std::string a = readTextFile(one.file(std::string("output/") + name));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, readTextFile(four.file(std::string("output/") + name)));
  }

  // Frozen ground below thawed soil shows as a thaw depth (negative, in
  // metres below the surface) on some days; never a value that is not a
  // number.
  std::istringstream table(readTextFile(one.file("output/soil_thaw.sta")));
  std::string line;
  int frozenDays = 0;
  int rows = 0;
  while (std::getline(table, line)) {
    if (line.rfind("2003", 0) != 0) continue;
    ++rows;
    EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    std::istringstream fields(line);
    double year = 0, month = 0, day = 0, hour = 0, mean = 0;
    fields >> year >> month >> day >> hour;
    for (int zone = 0; zone < 4; ++zone) fields >> mean;  // the basin mean is last
    if (mean < 0.0) ++frozenDays;
  }
  EXPECT_EQ(rows, 20);
  EXPECT_GT(frozenDays, 0);
}

}  // namespace
