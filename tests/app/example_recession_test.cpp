// The layered-soil example's rivers in dry summer weather, read from its
// stored reference run (which the reference test keeps equal to a run of the
// example): without rain the outlet recedes, its discharge falling day after
// day, instead of sawing up and down as an exchange between the aquifer, the
// valley columns and the river that overshoots within its day would make it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference_outputs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::kExampleReferenceOutputs;
using halvo_test::readTextFile;

// Basin precipitation below this counts as a dry day [mm].
constexpr double kDryDay = 0.1;
// Largest share of the dry summer days on which the outlet's daily change may
// turn round [-]: 23 of the 30 turned when each day's exfiltration emptied
// the valley columns to the river bottom, 9 when the river and the aquifer
// each took their exchange from their own share of the day's start heads.
constexpr double kTurningShare = 0.15;

struct Day {
  int month = 0;
  double value = 0.0;  // the table's last column
};

// The dated rows of a statistics table, its last column each: the basin
// total or, in the routed discharge, the outlet.
std::vector<Day> lastColumn(const fs::path& table) {
  std::istringstream in(readTextFile(table.string()));
  std::vector<Day> days;
  for (std::string line; std::getline(in, line);) {
    std::istringstream row(line);
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    if (!(row >> year >> month >> day >> hour)) continue;
    Day d;
    d.month = month;
    for (double v; row >> v;) d.value = v;
    days.push_back(d);
  }
  return days;
}

TEST(ExampleBasinRecession, TheOutletRecedesOnDrySummerDaysWithoutTurning) {
  const std::vector<Day> outlet = lastColumn(kExampleReferenceOutputs / "routed_discharge.sta");
  const std::vector<Day> rain = lastColumn(kExampleReferenceOutputs / "precipitation.sta");
  ASSERT_EQ(outlet.size(), rain.size());
  ASSERT_GT(outlet.size(), 300U) << "a year of days";
  int dryDays = 0;
  int turns = 0;
  std::string turned;
  for (std::size_t i = 2; i < outlet.size(); ++i) {
    // June to August, the day and the day before dry.
    if (outlet[i].month < 6 || outlet[i].month > 8) continue;
    if (rain[i].value >= kDryDay || rain[i - 1].value >= kDryDay) continue;
    ++dryDays;
    const double before = outlet[i - 1].value - outlet[i - 2].value;  // [m3/s]
    const double change = outlet[i].value - outlet[i - 1].value;      // [m3/s]
    if (before * change < 0.0) {
      ++turns;
      turned += " " + std::to_string(i + 1);
    }
  }
  ASSERT_GE(dryDays, 20) << "the example's summer has dry days";
  EXPECT_LE(turns, kTurningShare * dryDays)
      << "the outlet's daily change turns on " << turns << " of " << dryDays
      << " dry summer days (days of the year:" << turned << ")";
}

}  // namespace
