// The time of a stored state: the date of its last step and the time step of
// the run that wrote it, written behind the sub-models' sections of the
// storage content file and read back with a range for each value.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/state_time.h"
#include "support/test_support.h"

namespace {

std::string dateOf(const ModelDate& d) { return dateWithHourText(d); }

class StateTime : public ::testing::Test {
 protected:
  // Writes `text` as a storage content file and reads its state time; the
  // code thrown, 0 when none.
  int read(const std::string& text, std::optional<state_time::StateTime>& result) {
    halvo_test::writeTextFile(path, text);
    console.str("");
    return halvo_test::thrownCode([&] { result = state_time::read(&diagnostics, path); }, 0);
  }

  halvo_test::TempDir dir;
  std::string path = dir.file("soil_storage.txt_0");
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), kLevelDebug};
};

// What the sub-models wrote before the section.
const char* const kModuleSections = "[snow_model]\n1 (number of subasins)\n\n";

}  // namespace

TEST(StateTimeDates, AStepBeforeOrAfterADateIsTheDateOfTheCalendar) {
  struct DateCase {
    ModelDate date;
    std::int64_t hours;
    const char* expected;
  };
  const DateCase cases[] = {
      {{24, 4, 1, 2003}, 24, "5.1.2003 24 h"},
      {{24, 1, 1, 2003}, -24, "31.12.2002 24 h"},   // the step before a year's first day
      {{1, 1, 1, 2003}, -1, "31.12.2002 24 h"},     // hourly steps dated by their end
      {{0, 1, 1, 2003}, -1, "31.12.2002 23 h"},     // dated by their start
      {{24, 28, 2, 2004}, 24, "29.2.2004 24 h"},    // a leap day
      {{24, 28, 2, 1900}, 24, "1.3.1900 24 h"},     // no leap day in 1900
      {{0, 1, 3, 2000}, -24, "29.2.2000 0 h"},      // but in 2000
      {{24, 31, 12, 2003}, 1, "1.1.2004 1 h"},
      {{12, 15, 6, 2003}, -24 * 365, "15.6.2002 12 h"},
  };
  for (const DateCase& c : cases) {
    EXPECT_EQ(dateOf(shiftedDate(c.date, c.hours)), c.expected) << dateOf(c.date) << " " << c.hours;
  }
  // Whether a run's first step follows a state's last.
  EXPECT_TRUE(state_time::followsDirectly({24, 4, 1, 2003}, {24, 5, 1, 2003}, 1440));
  EXPECT_TRUE(state_time::followsDirectly({24, 4, 1, 2003}, {1, 5, 1, 2003}, 60));
  EXPECT_TRUE(state_time::followsDirectly({24, 31, 12, 2003}, {24, 1, 1, 2004}, 1440));
  EXPECT_FALSE(state_time::followsDirectly({24, 4, 1, 2003}, {24, 10, 1, 2003}, 1440));
  EXPECT_FALSE(state_time::followsDirectly({24, 4, 1, 2003}, {24, 3, 1, 2003}, 1440));
  EXPECT_FALSE(state_time::followsDirectly({24, 4, 1, 2003}, {24, 4, 1, 2003}, 1440));
  EXPECT_FALSE(state_time::followsDirectly({24, 4, 1, 2003}, {1, 5, 1, 2003}, 1440));
}

TEST_F(StateTime, TheTimeARunWritesReadsBackAndAFileWithoutItIsReadAsBefore) {
  std::optional<state_time::StateTime> stored;
  ASSERT_EQ(read(std::string(kModuleSections) + state_time::sectionText({24, 4, 1, 2003}, 1440) +
                     "[period_sums]\n",
                 stored),
            0);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(dateOf(stored->lastStep), "4.1.2003 24 h");
  EXPECT_EQ(stored->stepMinutes, 1440.0);
  EXPECT_EQ(stored->path, path);
  EXPECT_TRUE(halvo_test::contains(stored->stepPlace, "section [state_time], line 6"));
  EXPECT_EQ(read(state_time::sectionText({1, 29, 2, 2004}, 60), stored), 0);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->stepMinutes, 60.0);

  // Files of the layout before, and a file that is not there (its readers
  // say so): no time, no check.
  EXPECT_EQ(read(kModuleSections, stored), 0);
  EXPECT_FALSE(stored.has_value());
  stored = state_time::read(&diagnostics, dir.file("missing.txt"));
  EXPECT_FALSE(stored.has_value());
}

TEST_F(StateTime, ATimeNoRunCanHaveWrittenStopsTheRunNamingItsLine) {
  const std::string good = state_time::sectionText({24, 4, 1, 2003}, 1440);
  struct TimeCase {
    const char* name;
    std::string from;
    std::string to;
    std::vector<std::string> message;
  };
  const std::string dateLine = "2003 1 4 24 (last step of the state: year, month, day, hour)\n";
  const std::string stepLine = "1440 (time step [min])\n";
  const TimeCase cases[] = {
      {"a month 13", "2003 1 4 24", "2003 13 4 24", {"line 5", "expected is a date"}},
      {"31 April", "2003 1 4 24", "2003 4 31 24", {"line 5", "a day of that month"}},
      {"hour 25", "2003 1 4 24", "2003 1 4 25", {"line 5", "an hour from 0 to 24"}},
      {"a year of 1e6", "2003 1 4 24", "1e6 1 4 24", {"line 5", "a year from 0 to 9999"}},
      {"a step of 1e6 min", "1440 (time", "1e6 (time",
       {"line 6, time step: the value 1e+06 is out of range", "from 1 to 527040"}},
      {"a step of -1 min", "1440 (time", "-1 (time", {"line 6, time step: the value -1"}},
      {"a step of half a minute", "1440 (time", "0.5 (time", {"whole numbers"}},
      {"the date given twice", dateLine, dateLine + dateLine,
       {"line 6", "the line repeats the line before it"}},
      {"the step given twice", stepLine, stepLine + stepLine,
       {"line 7", "this line is one too many"}},
      {"the date with three numbers", "2003 1 4 24 (last", "2003 1 4 (last",
       {"line 5", "it does not begin with 4 numbers"}},
      {"the step line without its number", "1440 (time", "(time", {"line 6"}},
      {"the section given twice", stepLine + "\n", stepLine + "\n" + good,
       {"line 8", "given a second time"}},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = kModuleSections + good;
    halvo_test::replaceOnce(text, c.from, c.to);
    std::optional<state_time::StateTime> stored;
    EXPECT_EQ(read(text, stored), 71);
    for (const std::string& part : c.message) {
      EXPECT_TRUE(halvo_test::contains(console.str(), part)) << part << "\n" << console.str();
    }
    EXPECT_TRUE(halvo_test::contains(console.str(), path + ", section [state_time]"))
        << console.str();
  }
}
