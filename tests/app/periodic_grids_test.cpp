#include "app/periodic_grids.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/model_date.h"
#include "support/zone_grids.h"

namespace {

// The periodicity of a grid definition.
struct Periodicity {
  int count;
  const char* unit;
  int step;
  bool persistent = true;
  int keepSteps = 0;
};

Periodicity periodicEntry(int count, const char* unit, int step, bool persistent = true,
                          int keepSteps = 0) {
  return {count, unit, step, persistent, keepSteps};
}

// Dates of `count` steps of `hours` hours each from hour `hour` of the date.
// Hourly steps run through hours 1..24 of a day.
std::vector<ModelDate> steps(int count, int hours, std::int64_t year, std::int64_t month,
                             std::int64_t day, std::int64_t hour) {
  return halvo_test::stepDates(ModelDate{hour, day, month, year}, count, hours);
}

// The actions over the dates as one letter per step: "." none, "R" re-read,
// "B" back to the grid as loaded.
std::string actions(const Periodicity& p, const std::vector<ModelDate>& dates) {
  // The entry as the grid definitions leave a periodic grid.
  GridRegistryEntry entry;
  entry.periodCount = p.count;
  entry.periodUnit = p.unit;
  entry.periodStep = p.step;
  entry.persistent = p.persistent;
  entry.keepSteps = p.keepSteps;
  entry.periodsPassed = 0;
  entry.stepsInPeriod = 0;
  entry.lastDateComponent = 9999;
  std::string letters;
  for (const ModelDate& date : dates) {
    switch (advancePeriodicGrid(entry, date)) {
      case PeriodicGridAction::none:
        letters += '.';
        break;
      case PeriodicGridAction::reread:
        letters += 'R';
        break;
      case PeriodicGridAction::restore:
        letters += 'B';
        break;
    }
  }
  return letters;
}

// Positions of the letter in the text.
std::vector<int> positionsOf(const std::string& text, char letter) {
  std::vector<int> positions;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == letter) positions.push_back(static_cast<int>(i));
  }
  return positions;
}

TEST(PeriodicGrids, RereadStepsFollowCountUnitAndStep) {
  const auto hourly = steps(96, 1, 2005, 3, 1, 1);        // four days from hour 1
  const auto hourlyFromNoon = steps(60, 1, 2005, 3, 1, 12);
  const auto daily = steps(70, 24, 2005, 1, 30, 24);      // 30 Jan to 9 Apr
  const auto dailyYear = steps(400, 24, 2005, 1, 1, 24);  // 1 Jan 2005 to 4 Feb 2006
  struct Case {
    const char* name;
    Periodicity entry;
    std::vector<ModelDate> dates;
    std::vector<int> rereads;
  };
  const Case cases[] = {
      {"hourly, daily at the first step", periodicEntry(1, "D", 1), hourly, {0, 24, 48, 72}},
      {"H counts days like D", periodicEntry(1, "H", 1), hourly, {0, 24, 48, 72}},
      {"hourly, every second day at the 7th step", periodicEntry(2, "D", 7), hourly, {30, 78}},
      {"run starting at noon", periodicEntry(1, "D", 1), hourlyFromNoon, {0, 13, 37}},
      {"daily steps, every day", periodicEntry(1, "D", 1), daily,
       [] {
         std::vector<int> all;
         for (int i = 0; i < 70; ++i) all.push_back(i);
         return all;
       }()},
      {"daily steps, every second day", periodicEntry(2, "D", 1), steps(6, 24, 2005, 3, 1, 24),
       {1, 3, 5}},
      {"daily steps, monthly", periodicEntry(1, "M", 1), daily, {0, 2, 30, 61}},
      {"daily steps, every July", periodicEntry(1, "Y", 7), dailyYear, {181}},
      {"unit words are searched for the letters", periodicEntry(1, "perDay", 1),
       steps(3, 24, 2005, 3, 1, 24), {0, 1, 2}},
      {"no unit letter", periodicEntry(1, "week", 1), daily, {}},
      {"count 0", periodicEntry(0, "D", 1), daily, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string letters = actions(c.entry, c.dates);
    EXPECT_EQ(positionsOf(letters, 'R'), c.rereads) << letters;
    EXPECT_TRUE(positionsOf(letters, 'B').empty());
  }
}

TEST(PeriodicGrids, NonPersistentGridsComeBackAfterTheirSteps) {
  const auto hourly = steps(60, 1, 2005, 3, 1, 1);
  {
    const std::string letters = actions(periodicEntry(1, "D", 1, false, 5), hourly);
    EXPECT_EQ(positionsOf(letters, 'R'), (std::vector<int>{0, 24, 48}));
    EXPECT_EQ(positionsOf(letters, 'B'), (std::vector<int>{5, 29, 53}));
  }
  {
    // A re-read due before the restore starts the count of steps anew.
    const std::string letters = actions(periodicEntry(1, "D", 1, false, 30), hourly);
    EXPECT_EQ(positionsOf(letters, 'R'), (std::vector<int>{0, 24, 48}));
    EXPECT_TRUE(positionsOf(letters, 'B').empty());
  }
  {
    // Kept for 0 steps: never restored.
    const std::string letters = actions(periodicEntry(1, "D", 1, false, 0), hourly);
    EXPECT_TRUE(positionsOf(letters, 'B').empty());
  }
}

TEST(PeriodicGrids, RepeatedRunOverTheSameDayBeginsANewPeriod) {
  // A spin-up repeats the run's dates: the hour falls back on the same day.
  auto dates = steps(24, 1, 2005, 3, 1, 1);
  const auto again = dates;
  dates.insert(dates.end(), again.begin(), again.end());
  EXPECT_EQ(positionsOf(actions(periodicEntry(1, "D", 1), dates), 'R'),
            (std::vector<int>{0, 24}));
}

TEST(PeriodicGrids, DatedFileNames) {
  EXPECT_EQ(periodicGridFileName("input/soil.asc", ModelDate{7, 17, 3, 2005}),
            "input/soil.asc_2005031707");
  EXPECT_EQ(periodicGridFileName("lai", ModelDate{24, 1, 12, 999}), "lai_0999120124");
}

}  // namespace
