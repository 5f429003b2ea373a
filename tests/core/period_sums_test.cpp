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

// What one step of "runoff" can give in these tests [mm per step].
const ParameterGridRange kRunoffStepRange[] = {
    {"runoff", false, range::between(0.0, 100.0).in("mm per step")}};

// A run whose first step is `first`, in steps of `stepMinutes`, from a
// state whose time is `stateTime` (null: a file without it).
period_sums::RunStart runStart(const ModelDate& first, int stepMinutes,
                               const state_time::StateTime* stateTime = nullptr) {
  period_sums::RunStart run;
  run.firstStep = first;
  run.stepMinutes = stepMinutes;
  run.nodata = -9999.0;
  run.stateTime = stateTime;
  run.stepRanges = kRunoffStepRange;
  return run;
}

// The stored section of 16 August's sums (steps 1 to 16 August) of the
// first run of a 3 x 4 "runoff" grid of write code 30 with the value
// `cell` put in row `row`, column `col` (0: none) and the count `count`.
std::string augustSection(DiagnosticsStream* diagnostics, int row = 0, int col = 0,
                          const std::string& cell = "", const std::string& count = "16");

class PeriodSums : public ::testing::Test {
 protected:
  halvo_test::TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), kLevelDebug};
};

std::string augustSection(DiagnosticsStream* diagnostics, int row, int col,
                          const std::string& cell, const std::string& count) {
  PeriodSumsRun first(diagnostics, 30);
  first.steps(halvo_test::stepDates({24, 1, 8, 2003}, 16, 24));
  std::istringstream lines(period_sums::sectionText(first.registry, {24, 16, 8, 2003}, -9999.0));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("3 16 1 3 4 ")) line.replace(2, 2, count);
    if (row > 0 && line.ends_with("(row " + std::to_string(row) + ")")) {
      std::istringstream values(line);
      std::string rebuilt;
      for (int c = 1; c <= 4; ++c) {
        std::string value;
        values >> value;
        rebuilt += (c == col ? cell : value) + " ";
      }
      line = rebuilt + "(row " + std::to_string(row) + ")";
    }
    text += line + "\n";
  }
  return text;
}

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
    period_sums::restore(&diagnostics, second.registry, state,
                         runStart(rest.front(), c.stepHours * 60));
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
      period_sums::restore(&diagnostics, second.registry, state, runStart(c.start, 1440));
    } catch (int code) {
      thrown = code;
    }
    EXPECT_EQ(thrown, c.code);
    EXPECT_EQ(second.registry[2].stepCount, c.carried ? 16.0 : 0.0);
  }
}

TEST_F(PeriodSums, StoredSumsOutsideWhatTheirStepsCanGiveAreRefused) {
  // 16 daily steps of at most 100 mm: every sum from 0 to 1600 mm; the
  // state's last step is the 16th, so at most 16 steps of August.
  struct Case {
    const char* name;
    int row;
    int col;
    std::string cell;
    std::string count;
    std::vector<std::string> message;  // empty: read and carried
  };
  const Case cases[] = {
      {"as stored", 0, 0, "", "16", {}},
      {"the largest sum 16 steps can give", 2, 3, "1600", "16", {}},
      {"a cell no step summed", 1, 1, "-9999", "16", {}},
      {"a negative sum of a quantity that cannot be negative", 2, 3, "-10000", "16",
       {"section [period_sums], line 6", "the sum of runoff in row 2, column 3", "-10000",
        "from 0 to 1600 (the sum of 16 steps of runoff, each from 0 to 100 mm per step)"}},
      {"a sum no run reaches", 3, 4, "1e30", "16", {"row 3, column 4", "1e+30", "from 0 to 1600"}},
      {"one step counted where 16 were summed", 0, 0, "", "1 ",
       {"the sum of runoff in row 1, column 1", "from 0 to 100 (the sum of 1 steps"}},
      {"more steps than August had up to the 16th", 0, 0, "", "17",
       {"line 4", "count 17 steps, but 8.2003 holds at most 16 steps of 1440 min",
        "16.8.2003 24 h", "expected is a count from 1 to 16"}},
      {"a million steps", 0, 0, "", "1000000", {"count 1000000 steps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string state = dir.file("storage.txt");
    halvo_test::writeTextFile(state, augustSection(&diagnostics, c.row, c.col, c.cell, c.count));
    PeriodSumsRun second(&diagnostics, 30);
    console.str("");
    const int code = halvo_test::thrownCode(
        [&] {
          period_sums::restore(&diagnostics, second.registry, state,
                               runStart({24, 17, 8, 2003}, 1440));
        },
        0);
    if (c.message.empty()) {
      EXPECT_EQ(code, 0) << console.str();
      EXPECT_EQ(second.registry[2].stepCount, 16.0);
      if (c.row > 0) {
        EXPECT_EQ(second.registry[2].sumGrid[c.row][c.col], std::stod(c.cell));
      }
      continue;
    }
    EXPECT_EQ(code, 71);
    for (const std::string& part : c.message) {
      EXPECT_TRUE(halvo_test::contains(console.str(), part)) << part << "\n" << console.str();
    }
  }
}

TEST_F(PeriodSums, ARunThatDoesNotStartWithTheStepAfterTheStateStartsThePeriodAfreshAndSaysSo) {
  state_time::StateTime sixteenth;
  sixteenth.lastStep = {24, 16, 8, 2003};
  sixteenth.stepMinutes = 1440;
  sixteenth.path = "storage.txt";
  struct Case {
    const char* name;
    bool withTime;       // the file holds the state's time
    bool withSums;       // and its August sums
    ModelDate first;     // the run's first step
    bool carried;
    const char* warned;  // part of the one WARNING; "" none
    bool afresh = true;  // the WARNING says which sums start afresh
  };
  const Case cases[] = {
      {"the step after the state's last", true, true, {24, 17, 8, 2003}, true, ""},
      {"the step after, a file without the state's time", false, true, {24, 17, 8, 2003}, true,
       ""},
      {"a gap of three days", true, true, {24, 20, 8, 2003}, false,
       "ends with its step of 16.8.2003 24 h and this run's first step is 20.8.2003 24 h, not the "
       "step after it: the run goes on from the state as it stands; the sums and means of 8.2003 "
       "of runoff start afresh with this run's steps"},
      {"a gap, a file without the state's time", false, true, {24, 20, 8, 2003}, false,
       "ends with its step of 16.8.2003 24 h and this run's first step is 20.8.2003 24 h"},
      {"a run that goes back into the state's steps", true, true, {24, 10, 8, 2003}, false,
       "this run's first step is 10.8.2003 24 h, not the step after it"},
      {"a gap, the state without sums", true, false, {24, 20, 8, 2003}, false,
       "start afresh with this run's steps"},
      {"the step after, the state without sums", true, false, {24, 17, 8, 2003}, false,
       "holds no sums of that period", false},
      {"a gap into the next month: nothing to carry", true, true, {24, 1, 9, 2003}, false,
       "this run's first step is 1.9.2003 24 h, not the step after it: the run goes on from the "
       "state as it stands",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string state = dir.file("storage.txt");
    std::string text = "[snow_model]\n1 (other sections come first)\n\n";
    if (c.withTime) text += state_time::sectionText(sixteenth.lastStep, 1440);
    if (c.withSums) text += augustSection(&diagnostics);
    halvo_test::writeTextFile(state, text);
    sixteenth.path = state;
    PeriodSumsRun second(&diagnostics, 30);
    console.str("");
    period_sums::restore(&diagnostics, second.registry, state,
                         runStart(c.first, 1440, c.withTime ? &sixteenth : nullptr));
    EXPECT_EQ(second.registry[2].stepCount, c.carried ? 16.0 : 0.0);
    // The entries as the console shows them, each a line of its own.
    const std::string said = console.str();
    if (*c.warned == '\0') {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_EQ(halvo_test::countOf(said, "\n"), 1) << said;
      EXPECT_TRUE(halvo_test::contains(said, c.warned)) << said;
      EXPECT_EQ(halvo_test::contains(said, "afresh"), c.afresh) << said;
    }
  }
}
