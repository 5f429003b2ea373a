// halvovzo on the example basin with a land-use grid that is read again from
// a dated file at the first step of every month.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGridValues;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

const std::string kLanduseLine = "landuse.asc   landuse             fillcode = 0";

// The example basin in a fresh folder; its land-use grid is re-read monthly
// and written at the end of every month.
class MonthlyLanduseBasin {
 public:
  MonthlyLanduseBasin() {
    halvo_test::copyExampleBasinWithoutSoil(folder_.path());
    std::string control = readTextFile(file("small_basin.ctl"));
    const std::size_t at = control.find(kLanduseLine);
    EXPECT_NE(at, std::string::npos);
    control.replace(at, kLanduseLine.size(),
                    kLanduseLine + " periodicity = 1 M 1 writecode = 6");
    writeTextFile(file("small_basin.ctl"), control);
    landuse_ = readTextFile(file("landuse.asc"));
  }

  std::string file(const std::string& name) const { return folder_.file(name); }

  // The dated land-use file of the month's first step: the basin's land uses,
  // with codes 1 and 3 swapped when `swapped`.
  void writeMonth(int month, bool swapped) const {
    std::string text = landuse_;
    if (swapped) {
      // Values follow the six header lines; swap " 1" and " 3" there.
      std::size_t start = 0;
      for (int line = 0; line < 6; ++line) start = text.find('\n', start) + 1;
      for (std::size_t i = start; i + 1 < text.size(); ++i) {
        const bool word = (i == start || text[i - 1] == ' ' || text[i - 1] == '\n') &&
                          (text[i + 1] == ' ' || text[i + 1] == '\n');
        if (!word) continue;
        if (text[i] == '1') {
          text[i] = '3';
        } else if (text[i] == '3') {
          text[i] = '1';
        }
      }
    }
    char name[64];
    std::snprintf(name, sizeof name, "landuse.asc_2003%02d0124", month);
    writeTextFile(file(name), text);
  }

  halvo_test::CommandResult run() const {
    return halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl");
  }

 private:
  TempDir folder_;
  std::string landuse_;
};

TEST(PeriodicGridRun, LanduseIsReadAgainEveryMonth) {
  const MonthlyLanduseBasin basin;
  for (int month = 1; month <= 12; ++month) basin.writeMonth(month, month == 2);
  const auto run = basin.run();
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const auto january = asciiGridValues(basin.file("output/land_20030131.024"));
  const auto february = asciiGridValues(basin.file("output/land_20030228.024"));
  const auto march = asciiGridValues(basin.file("output/land_20030331.024"));
  ASSERT_FALSE(january.empty());
  ASSERT_EQ(january.size(), february.size());
  int swappedCells = 0;
  for (std::size_t i = 0; i < january.size(); ++i) {
    const double expected = january[i] == 1 ? 3 : january[i] == 3 ? 1 : january[i];
    EXPECT_EQ(february[i], expected) << i;
    if (january[i] == 1 || january[i] == 3) ++swappedCells;
  }
  EXPECT_GT(swappedCells, 0);
  EXPECT_EQ(march, january);
}

TEST(PeriodicGridRun, AMissingMonthStopsTheRunWith21) {
  const MonthlyLanduseBasin basin;
  for (int month = 1; month <= 4; ++month) basin.writeMonth(month, false);
  const auto run = basin.run();
  EXPECT_EQ(run.exitCode, 21) << run.output;
  EXPECT_NE(run.output.find("still error opening"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("landuse.asc_2003050124"), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(basin.file("output/land_20030430.024")));
}

}  // namespace
