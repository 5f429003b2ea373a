// Sums of a period that a split run crosses: the first run's partial sums go
// through the storage content file into the run that continues it, which
// then writes the period's grid as the one run does; where nothing is
// carried the continued run sums its own steps and says so.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/run_files.h"
#include "small_grid_object.h"
#include "core/period_sums.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

// Records the period grids instead of writing them: name and cell (2, 3).
class PeriodSumsRecorder : public modelobject {
 public:
  using modelobject::modelobject;
  void writeGridMasked(const std::string& fileName, GridMatrix grid, bool, bool, bool) override {
    written.push_back(fileName + " " + std::to_string(grid[2][3]));
  }
  std::vector<std::string> written;
};

// One run over a 3 x 4 grid with one summed grid "runoff" of `writeCode`.
struct PeriodSumsRun {
  PeriodSumsRun(DiagnosticsStream* diagnostics, int writeCode)
      : object(diagnostics, "unused", outsideRun) {
    halvo_test::setUpSmallGridObject(object, registry, zone);
    object.registerGrid(2, "runoff.asc", data.get(), nullptr, 1, "runoff", writeCode, 1, 3);
    object.setEndTime(2099, 12, 31, 24);
  }

  // The steps of `dates`: each adds its own value (day + hour / 100, and
  // cell (2, 3) a tenth more) to the sums.
  void steps(const std::vector<ModelDate>& dates) {
    for (const ModelDate& d : dates) {
      object.currentDate = d;
      data.fill(static_cast<double>(d.day) + static_cast<double>(d.hour) / 100.0);
      data[2][3] += 0.1;
      object.writeGridOutput(2, 1, false);
    }
  }

  GridRegistry registry;
  RunFiles outsideRun;  // the record of what the object reads, which no run asks
  PeriodSumsRecorder object;
  OwnedGrid zone{nullptr, 3, 4};
  OwnedGrid data{nullptr, 3, 4};
};

class PeriodSums : public ::testing::Test {
 protected:
  halvo_test::TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), kLevelDebug};
};

}  // namespace

TEST_F(PeriodSums, TheContinuedRunWritesThePeriodAsTheOneRun) {
  struct Case {
    const char* name;
    int writeCode;
    int stepHours;
    ModelDate start;     // hour, day, month, year of the one run's first step
    int steps;           // of the one run
    int firstRunSteps;   // the second run takes the rest
    bool stateHasSums;   // false: a state without the section (an older file)
    bool carried;        // the second run writes what the one run writes
    const char* warned;  // part of the second run's WARNING; "" none
  };
  const Case cases[] = {
      {"monthly sum split on 16 August", 30, 24, {24, 1, 8, 2003}, 31, 16, true, true, ""},
      {"monthly mean split on 16 August", 70, 24, {24, 1, 8, 2003}, 31, 16, true, true, ""},
      {"monthly mean split on 28 of a leap February", 70, 24, {24, 1, 2, 2004}, 29, 28, true,
       true, ""},
      {"yearly sum split on 30 June", 20, 24, {24, 1, 1, 2003}, 365, 181, true, true, ""},
      {"daily sum of hourly steps split at noon", 40, 1, {1, 17, 8, 2003}, 24, 12, true, true,
       ""},
      {"split at a month's end: nothing to carry", 30, 24, {24, 1, 7, 2003}, 62, 31, true, true,
       ""},
      {"a state without sums, mid-month", 30, 24, {24, 1, 8, 2003}, 31, 16, false, false,
       "this run starts inside 8.2003 and its start state"},
      {"a state without sums, mid-year", 60, 24, {24, 1, 1, 2003}, 365, 100, false, false,
       "the sums and means of 2003 of runoff hold this run's steps only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ModelDate> all = halvo_test::stepDates(c.start, c.steps, c.stepHours);
    const std::vector<ModelDate> firstPart(all.begin(), all.begin() + c.firstRunSteps);
    const std::vector<ModelDate> rest(all.begin() + c.firstRunSteps, all.end());

    PeriodSumsRun one(&diagnostics, c.writeCode);
    one.steps(all);
    PeriodSumsRun first(&diagnostics, c.writeCode);
    first.steps(firstPart);
    const std::string state = dir.file("storage.txt");
    halvo_test::writeTextFile(state, "[snow_model]\n1 (other sections come first)\n\n");
    if (c.stateHasSums) {
      period_sums::appendSection(&diagnostics, state,
                                 period_sums::sectionText(first.registry, firstPart.back(),
                                                          -9999.0));
    }
    // What the second run writes without the state: its own steps only.
    PeriodSumsRun own(&diagnostics, c.writeCode);
    own.steps(rest);

    console.str("");
    PeriodSumsRun second(&diagnostics, c.writeCode);
    period_sums::restore(&diagnostics, second.registry, state, rest.front(), 0.0,
                         c.stepHours * 60);
    second.steps(rest);

    const std::vector<std::string> expected(one.object.written.end() - second.object.written.size(),
                                            one.object.written.end());
    ASSERT_FALSE(second.object.written.empty());
    if (c.carried) {
      EXPECT_EQ(second.object.written, expected);
      EXPECT_EQ(first.object.written.size() + second.object.written.size(),
                one.object.written.size());
    } else {
      EXPECT_EQ(second.object.written, own.object.written);
      EXPECT_NE(second.object.written.front(), expected.front());
    }
    if (*c.warned == '\0') {
      EXPECT_FALSE(halvo_test::contains(console.str(), "WARNING")) << console.str();
    } else {
      EXPECT_TRUE(halvo_test::contains(console.str(), c.warned)) << console.str();
    }
  }
}

TEST_F(PeriodSums, StoredSumsThatDoNotFitTheRunAreLeftOrRefused) {
  PeriodSumsRun first(&diagnostics, 30);
  first.steps(halvo_test::stepDates({24, 1, 8, 2003}, 16, 24));
  const std::string section =
      period_sums::sectionText(first.registry, {24, 16, 8, 2003}, -9999.0);
  ASSERT_TRUE(halvo_test::contains(section, "(sum kind, steps, first and last row and last column of runoff)"));

  struct Case {
    const char* name;
    std::string from;  // replaced in the stored section
    std::string to;
    int writeCode;      // of the continued run's grid
    ModelDate start;    // its first step
    int code;           // thrown; 0 none
    bool carried;
  };
  const Case cases[] = {
      {"as stored", "", "", 30, {24, 17, 8, 2003}, 0, true},
      {"the grid now sums the year: it starts afresh", "", "", 20, {24, 17, 8, 2003}, 0, false},
      {"the state ends after the run's start", "", "", 30, {24, 10, 8, 2003}, 0, false},
      {"the state is of another month", "2003 8 16 24", "2003 7 16 24", 30, {24, 17, 8, 2003}, 0,
       false},
      {"another number of columns", "1 3 4 (sum", "1 3 5 (sum", 30, {24, 17, 8, 2003}, 71,
       false},
      {"a last step in month 13", "2003 8 16 24", "2003 13 16 24", 30, {24, 17, 8, 2003}, 71,
       false},
      {"a row whose label is cut", "(row 2)", "(row 2", 30, {24, 17, 8, 2003}, 71, false},
      {"no count of steps", "3 16 1 3 4", "3 -1 1 3 4", 30, {24, 17, 8, 2003}, 71, false},
      {"a grid of another name", "column of runoff)", "column of snow)", 30, {24, 17, 8, 2003},
       0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = section;
    if (!c.from.empty()) {
      ASSERT_NE(text.find(c.from), std::string::npos);
      text.replace(text.find(c.from), c.from.size(), c.to);
    }
    const std::string state = dir.file("storage.txt");
    halvo_test::writeTextFile(state, text);
    PeriodSumsRun second(&diagnostics, c.writeCode);
    int thrown = 0;
    try {
      period_sums::restore(&diagnostics, second.registry, state, c.start, 0.0, 1440);
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, c.code);
    EXPECT_EQ(second.registry[2].stepCount, c.carried ? 16.0 : 0.0);
  }
}
