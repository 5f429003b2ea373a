// The layered-soil example's rivers in dry weather: without rain the
// valley soils' baseflow and the outlet recede, falling day after day,
// instead of sawing up and down as an exchange between the aquifer, the
// valley columns and the river that overshoots within its day would make
// them, and no valley column fills and empties itself into its river. The
// stored reference run (which the reference test keeps equal to a run of
// the example) shows the baseflow and each valley river cell's
// exfiltration; a run without the lake's irrigation draws shows the outlet
// as the soils make it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::kExampleReferenceOutputs;
using halvo_test::readTextFile;

// Basin precipitation below this counts as a dry day [mm].
constexpr double kDryDay = 0.1;

struct Day {
  int month = 0;
  std::vector<double> values;  // the table's value columns
};

// The dated rows of a statistics table.
std::vector<Day> daysOf(const std::string& text) {
  std::istringstream in(text);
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
    for (double v; row >> v;) d.values.push_back(v);
    days.push_back(d);
  }
  return days;
}

// Days of June to August (index into the tables) that are dry with the day
// before, from the basin total of the precipitation table.
std::vector<std::size_t> drySummerDays(const std::vector<Day>& rain) {
  std::vector<std::size_t> days;
  for (std::size_t i = 2; i < rain.size(); ++i) {
    if (rain[i].month < 6 || rain[i].month > 8) continue;
    if (rain[i].values.back() >= kDryDay || rain[i - 1].values.back() >= kDryDay) continue;
    days.push_back(i);
  }
  return days;
}

// The dry days on which the daily change of column `column` turns round.
std::vector<std::size_t> turningDays(const std::vector<Day>& table, std::size_t column,
                                     const std::vector<std::size_t>& days) {
  std::vector<std::size_t> turned;
  for (std::size_t i : days) {
    const double before = table[i - 1].values[column] - table[i - 2].values[column];
    const double change = table[i].values[column] - table[i - 1].values[column];
    if (before * change < 0.0) turned.push_back(i + 1);  // day of the year
  }
  return turned;
}

std::string listed(const std::vector<std::size_t>& days) {
  std::string text;
  for (std::size_t d : days) text += " " + std::to_string(d);
  return text;
}

// A statistics table of the stored reference run.
std::string referenceTable(const std::string& name) {
  return readTextFile((kExampleReferenceOutputs / name).string());
}

// The outlet's daily change (routed discharge, subbasin 3) turns on at most
// `share` of the year's dry summer days.
void expectOutletTurnsOnAtMost(double share, const std::string& routedDischarge,
                               const std::string& precipitation) {
  const std::vector<Day> outlet = daysOf(routedDischarge);
  const std::vector<Day> rain = daysOf(precipitation);
  ASSERT_EQ(outlet.size(), rain.size());
  ASSERT_GT(outlet.size(), 300U) << "a year of days";
  const std::vector<std::size_t> days = drySummerDays(rain);
  ASSERT_GE(days.size(), 20U) << "the example's summer has dry days";
  const std::vector<std::size_t> turned = turningDays(outlet, 2, days);
  EXPECT_LE(static_cast<double>(turned.size()), share * static_cast<double>(days.size()))
      << "the outlet's daily change turns on " << turned.size() << " of " << days.size()
      << " dry summer days (days of the year:" << listed(turned) << ")";
}

// Each subbasin's baseflow (what the valley soils give their rivers) changes
// on a dry summer day by less than 0.5 % of itself on most days (its median
// change), and by less than 3 % on average: the average takes in the day
// the lake's irrigation draws leave a cell at the lake's edge dry, whose
// column then drains into its river. While the valley columns filled from
// the aquifer and emptied into their rivers every few days, the median
// change was 1 % in subbasins 1 and 2; while the aquifer's exchange and the
// river's exfiltration each took their share of the day's start heads, the
// average was 7 to 8 % in subbasins 1 and 3, and 28 to 40 % when a day's
// exfiltration emptied the valley columns to the river bottom.
TEST(ExampleBasinRecession, TheSubbasinsBaseflowRecedesOnDrySummerDays) {
  constexpr double kMedianDailyChange = 0.005;  // [-] of the day before's baseflow
  constexpr double kMeanDailyChange = 0.03;     // [-]
  const std::vector<Day> baseflow = daysOf(referenceTable("soil_qb.sta"));
  const std::vector<Day> rain = daysOf(referenceTable("precipitation.sta"));
  ASSERT_EQ(baseflow.size(), rain.size());
  const std::vector<std::size_t> days = drySummerDays(rain);
  ASSERT_GE(days.size(), 20U) << "the example's summer has dry days";
  for (std::size_t s = 0; s < 3; ++s) {
    std::vector<double> changes;  // [-]
    for (std::size_t i : days) {
      const double before = baseflow[i - 1].values[s];  // [mm]
      ASSERT_GT(before, 0.0) << "subbasin " << s + 1;
      changes.push_back(std::fabs(baseflow[i].values[s] - before) / before);
    }
    double sum = 0.0;
    for (double c : changes) sum += c;
    std::sort(changes.begin(), changes.end());
    EXPECT_LE(changes[changes.size() / 2], kMedianDailyChange) << "subbasin " << s + 1;
    EXPECT_LE(sum / static_cast<double>(changes.size()), kMeanDailyChange) << "subbasin " << s + 1;
  }
}

// The daily river exfiltration [mm] of river cells from a point table of the
// stored reference run: the cells' names (symbol/column/row) and each day's
// values, of the columns whose symbol is EX.
struct ExfiltrationTable {
  std::vector<std::string> names;
  std::vector<Day> days;
};

ExfiltrationTable exfiltrationTable(const std::string& name) {
  const std::string text = referenceTable(name);
  std::istringstream head(text);
  std::string labels;
  std::getline(head, labels);  // YY MM DD HH, then symbol/column/row of each value
  std::vector<std::string> words;
  std::istringstream line(labels);
  for (std::string word; line >> word;) words.push_back(word);
  words.erase(words.begin(), words.begin() + 4);
  ExfiltrationTable table;
  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].rfind("EX/", 0) != 0) continue;
    kept.push_back(i);
    table.names.push_back(words[i]);
  }
  for (const Day& d : daysOf(text)) {
    EXPECT_EQ(d.values.size(), words.size()) << name;
    Day cells;
    cells.month = d.month;
    for (std::size_t i : kept) cells.values.push_back(i < d.values.size() ? d.values[i] : 0.0);
    table.days.push_back(cells);
  }
  return table;
}

// The daily river exfiltration of every valley river cell outside the lake
// (valley_exfiltration.txt, one column a cell) in dry spells: on a day
// when no water reached the ground (rain or melt leaving the snow cover,
// snow_outflow.sta) and none in the three days before, so that the last
// rain has percolated to the valley tables, no cell's exfiltration rises by
// more than a tenth and falls back by more than a tenth the next day. While
// the aquifer filled the valley columns from below and their rivers emptied
// them from above, a dozen cells did so every six days or so, dry spells
// included (seven times on such days).
TEST(ExampleBasinRecession, NoValleyRiverCellFillsAndEmptiesItselfInDrySpells) {
  constexpr double kSpike = 1.1;     // [-] rise and fall of a one-day spike
  constexpr int kDaysBefore = 3;     // of a dry spell before its day
  const ExfiltrationTable valley = exfiltrationTable("valley_exfiltration.txt");
  const std::vector<Day>& cells = valley.days;
  const std::vector<std::string>& names = valley.names;
  const std::vector<Day> input = daysOf(referenceTable("snow_outflow.sta"));
  ASSERT_EQ(cells.size(), input.size());
  ASSERT_GT(cells.size(), 300U) << "a year of days";
  ASSERT_GE(names.size(), 100U) << "the valley's river cells";
  std::vector<std::size_t> dry;
  for (std::size_t i = kDaysBefore; i + 1 < input.size(); ++i) {
    bool none = true;
    for (std::size_t k = i - kDaysBefore; k <= i; ++k) {
      none = none && input[k].values.back() < kDryDay;
    }
    if (none) dry.push_back(i);
  }
  ASSERT_GE(dry.size(), 30U) << "the example's year has dry spells";
  double exfiltration = 0.0;  // [mm] over the cells and the year
  std::string spikes;
  for (std::size_t c = 0; c < names.size(); ++c) {
    for (const Day& d : cells) exfiltration += d.values[c];
    for (std::size_t i : dry) {
      const double before = cells[i - 1].values[c];
      const double day = cells[i].values[c];
      const double after = cells[i + 1].values[c];
      if (day > kSpike * before && after * kSpike < day) {
        spikes += " " + names[c] + " on day " + std::to_string(i + 1) + " (" +
                  std::to_string(before) + ", " + std::to_string(day) + ", " +
                  std::to_string(after) + " mm)";
      }
    }
  }
  EXPECT_GT(exfiltration, 0.0) << "the valley's soils give their rivers water";
  EXPECT_EQ(spikes, "") << "one-day spikes of exfiltration in dry spells:" << spikes;
}

// Every valley river cell outside the lake (valley_exfiltration.txt) and
// every river cell of the lake (lake_exfiltration.txt) on every day of the
// year when no water reached the ground (snow_outflow.sta): no cell gives its
// river a burst, more than 10 mm and more than three times what it gave the
// day before and the day after. While the river took nothing from a valley
// column until the layer under the river bottom had filled whole and the
// table leapt through the wet layer above it, a dozen cells gave nothing for
// days and then about 36 mm (up to 73) in a day, seven times on such days;
// while a lake cell's column drained down to its river bottom below the
// lake's water, the lake's upper edge gave about 140 mm on the first day
// after its pond reached 0 (twice on such days).
TEST(ExampleBasinRecession, NoValleyOrLakeRiverCellGivesABurstOnADryDay) {
  constexpr double kBurst = 10.0;  // [mm]
  constexpr double kRatio = 3.0;   // [-] to the day before and the day after
  const std::vector<Day> input = daysOf(referenceTable("snow_outflow.sta"));
  struct Cells {
    const char* file;
    std::size_t atLeast;  // cells the table lists
  };
  for (const Cells& each : {Cells{"valley_exfiltration.txt", 100}, Cells{"lake_exfiltration.txt", 4}}) {
    SCOPED_TRACE(each.file);
    const ExfiltrationTable table = exfiltrationTable(each.file);
    ASSERT_EQ(table.days.size(), input.size());
    ASSERT_GT(table.days.size(), 300U) << "a year of days";
    ASSERT_GE(table.names.size(), each.atLeast) << "the river cells";
    std::string bursts;
    int dryDays = 0;
    double exfiltration = 0.0;  // [mm] over the cells and the year
    for (std::size_t i = 1; i + 1 < table.days.size(); ++i) {
      for (double v : table.days[i].values) exfiltration += v;
      if (input[i].values.back() >= kDryDay) continue;
      ++dryDays;
      for (std::size_t c = 0; c < table.names.size(); ++c) {
        const double before = table.days[i - 1].values[c];  // [mm]
        const double day = table.days[i].values[c];
        const double after = table.days[i + 1].values[c];
        if (day > kBurst && day > kRatio * std::max(before, after)) {
          bursts += " " + table.names[c] + " on day " + std::to_string(i + 1) + " (" +
                    std::to_string(before) + ", " + std::to_string(day) + ", " +
                    std::to_string(after) + " mm)";
        }
      }
    }
    ASSERT_GE(dryDays, 100) << "the example's year has dry days";
    EXPECT_GT(exfiltration, 0.0) << "the cells give their rivers water";
    EXPECT_EQ(bursts, "") << "bursts of exfiltration on dry days:" << bursts;
  }
}

// Every valley river cell outside the lake and every river cell of the lake
// on every day of the year, wet days included: no cell gives its river a
// one-day pulse, a day more than 50 mm above the day before and the day
// after. While the river drained the water standing above its layer only
// once that layer counted as saturated (from 99.95 % of its pore space),
// the day after a December rain had filled the valley columns gave three
// neighbouring cells above the lake about 205 mm between days of about 89
// and 62 to 78 mm, and a cell below the lake 63 mm between days of 3 and
// 1 mm.
TEST(ExampleBasinRecession, NoRiverCellGivesAOneDayPulse) {
  constexpr double kPulse = 50.0;  // [mm] above the day before and the day after
  for (const char* file : {"valley_exfiltration.txt", "lake_exfiltration.txt"}) {
    SCOPED_TRACE(file);
    const ExfiltrationTable table = exfiltrationTable(file);
    ASSERT_GT(table.days.size(), 300U) << "a year of days";
    ASSERT_GE(table.names.size(), 4U) << "the river cells";
    std::string pulses;
    for (std::size_t i = 1; i + 1 < table.days.size(); ++i) {
      for (std::size_t c = 0; c < table.names.size(); ++c) {
        const double before = table.days[i - 1].values[c];  // [mm]
        const double day = table.days[i].values[c];
        const double after = table.days[i + 1].values[c];
        if (day > before + kPulse && day > after + kPulse) {
          pulses += " " + table.names[c] + " on day " + std::to_string(i + 1) + " (" +
                    std::to_string(before) + ", " + std::to_string(day) + ", " +
                    std::to_string(after) + " mm)";
        }
      }
    }
    EXPECT_EQ(pulses, "") << "one-day pulses of exfiltration:" << pulses;
  }
}

// The example as it is: the arable land of subbasin 1 draws 4 mm from the
// lake every third day from 1 June, and each draw lowers the lake's outflow
// for a day or two, so that the outlet turns on some dry days (7 of 30; 23
// turned when a day's exfiltration emptied the valley columns).
TEST(ExampleBasinRecession, TheOutletTurnsOnDrySummerDaysOnlyWithTheLakesIrrigationDraws) {
  expectOutletTurnsOnAtMost(0.25, referenceTable("routed_discharge.sta"),
                            referenceTable("precipitation.sta"));
}

// Without irrigation the outlet carries what the soils give: on dry summer
// days it recedes, its daily change turning on at most one day in seven (1
// of 30; 11 of 30 while the aquifer's exchange and the river's exfiltration
// each took their share of the day's start heads).
TEST(ExampleBasinRecession, WithoutIrrigationTheOutletRecedesOnDrySummerDays) {
  halvo_test::ExampleBasinRun example;
  const std::string path = example.folder.file("small_basin.ctl");
  std::string control = readTextFile(path);
  halvo_test::switchOffSubmodels(control, {"irrigation"});
  halvo_test::writeTextFile(path, control);
  example.run(4);
  ASSERT_EQ(example.result.exitCode, 0) << halvo_test::outputTail(example.result.output);
  expectOutletTurnsOnAtMost(0.15, example.output("routed_discharge.sta"),
                            example.output("precipitation.sta"));
}

}  // namespace
