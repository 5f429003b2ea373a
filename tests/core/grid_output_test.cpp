/*
 * Tests when grid and stack outputs fall due, which file names they get and which values they
 * hold. The scheduling tests replace the writers with a recorder, set the model date by hand, call
 * the output method for a registered grid index and compare the recorded names and cells. The last
 * test lets the real object write text grids to a folder and reads them back. Write codes are read
 * digit by digit: in 353 the ones digit 3 asks for the grid at the end of the run, the tens digit
 * 5 for the mean over the run, and the hundreds digit 3 for minimum and maximum. Each case
 * registers its grid anew and releases it afterwards, so that the cases can share an index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/run_files.h"
#include "small_grid_object.h"
#include "support/test_support.h"

namespace {

// Takes cell 2/1 out of the zone grid in the file test, and is the value expected in aggregates
// wherever a cell does not count.
constexpr double kNd = -9999.0;

// Records what the scheduling hands to the writers instead of writing.
class WriteRecorder : public modelobject {
 public:
  using modelobject::modelobject;

  // Only the name has no default. The grid writers leave topLevel at -1, so a record with another
  // value came from writeStack.
  struct Write {
    std::string name;
    bool masked = false;
    double cell22 = 0.0;  // value of row 2, column 2 at the time of writing
    int topLevel = -1;    // stacks
  };

  // The three overrides take the place of the file writing, so the order of the records is the
  // order in which the scheduling made its calls.
  void writeGrid(const std::string& fileName, GridMatrix grid, bool, bool, bool) override {
    // The cell is copied now because the tests refill the same grid between steps; reading it
    // later would give the value of the last step.
    writes.push_back({fileName, false, grid[2][2]});
  }
  void writeGridMasked(const std::string& fileName, GridMatrix grid, bool, bool, bool) override {
    writes.push_back({fileName, true, grid[2][2]});
  }
  void writeStack(const std::string& fileName, StackMatrix, int topLevel, bool, bool,
                  bool) override {
    // A stack record keeps no cell value, so cell22 is 0.0 whatever the stack holds.
    writes.push_back({fileName, false, 0.0, topLevel});
  }

  // Keeps the order of writing and any duplicates, so a comparison with it also checks how often
  // and in which order files were written.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& w : writes) result.push_back(w.name);
    return result;
  }

  std::vector<Write> writes;
};

// A 3 x 4 model grid whose zone grid covers every cell.
class ScheduleTest : public ::testing::Test {
 protected:
  // The end date set here is what the scheduling cases mean by the end of the run, unless a test
  // calls setEndTime again.
  ScheduleTest() {
    halvo_test::setUpSmallGridObject(object, registry, zone);
    data.fill(5.0);
    object.setEndTime(2010, 12, 31, 24);
  }

  // Takes the date from year down to hour, while ModelDate is filled from hour up to year. Hour 24
  // of a day stands for its end, as 24 on 31 December does for the end of the year.
  void at(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
          double hoursToIntervalEnd = 0.0) {
    object.currentDate = ModelDate{hour, day, month, year};
    object.hoursToIntervalEnd = hoursToIntervalEnd;
  }

  // The members are built in this order, and later ones use earlier ones: diagnostics takes
  // console and dir, and object takes diagnostics and outsideRun. Moving object up would hand it
  // references to members not yet constructed.
  halvo_test::TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), kLevelDebug};
  GridRegistry registry;
  RunFiles outsideRun;  // the record of what the object reads, which no run asks
  WriteRecorder object{&diagnostics, "unused", outsideRun};
  OwnedGrid zone{nullptr, 3, 4};
  OwnedGrid data{nullptr, 3, 4};
};

using Names = std::vector<std::string>;
using Rows = std::vector<std::vector<double>>;

}  // namespace

// Each case makes one call at one date. Aggregates are therefore built from a single step, and
// only the names are compared. A day counts as ended when the hour plus the whole hours to the
// interval end reach 24: 23 with 1.0 or 1.5 gives 24, while 23 with 0.0 does not.
TEST_F(ScheduleTest, WriteCodesFollowTheCalendar) {
  struct Case {
    const char* name;
    int writeCode;
    ModelDate date;  // hour, day, month, year
    double hoursToIntervalEnd;
    Names expected;
  };
  // The dated cases all have different stamps, so none of them gets the number that a repeated
  // stamp adds to the name. Where one call writes several files, the names stand in the order of
  // writing.
  const Case cases[] = {
      {"daily at hour 24", 4, {24, 17, 3, 2005}, 0.0, {"runoff.grd"}},
      {"daily at hour 23 with one hour to the interval end", 4, {23, 17, 3, 2005}, 1.0,
       {"runoff.grd"}},
      {"daily at hour 23, hours to the end truncated", 4, {23, 17, 3, 2005}, 1.5, {"runoff.grd"}},
      {"daily: hour 23 does not end the day", 4, {23, 17, 3, 2005}, 0.0, {}},
      {"monthly: 28 February of a leap year is not the month's end", 6, {24, 28, 2, 2004}, 0.0,
       {}},
      {"monthly: 29 February of a leap year", 6, {24, 29, 2, 2004}, 0.0,
       {"runo_20040229.024"}},
      {"monthly: 28 February of a common year", 6, {24, 28, 2, 2005}, 0.0,
       {"runo_20050228.024"}},
      {"monthly: 30 April", 6, {24, 30, 4, 2005}, 0.0, {"runo_20050430.024"}},
      {"monthly: 30 March", 6, {24, 30, 3, 2005}, 0.0, {}},
      {"yearly: 31 December of a leap year", 7, {24, 31, 12, 2004}, 0.0,
       {"runo_20041231.024"}},
      {"yearly: 30 December", 7, {24, 30, 12, 2004}, 0.0, {}},
      {"end of run only: before the end", 3, {23, 31, 12, 2010}, 0.0, {}},
      {"end of run only: at the end", 3, {24, 31, 12, 2010}, 0.0, {"runoff.grd"}},
      {"end of run only: past the end", 3, {1, 1, 1, 2011}, 0.0, {"runoff.grd"}},
      {"dated, at the end also plain", 2, {24, 31, 12, 2010}, 0.0,
       {"runo_20101231.024", "runoff.grd"}},
      {"monthly, at an end that is no month's end: plain only", 6, {1, 1, 1, 2011}, 0.0,
       {"runoff.grd"}},
      {"sum over the run", 10, {24, 31, 12, 2010}, 0.0, {"runoff.sum"}},
      {"sum over the year", 20, {24, 31, 12, 2005}, 0.0, {"runoff_0500.sum"}},
      {"sum over the month, leap February", 30, {24, 29, 2, 2004}, 0.0, {"runoff_200402.sum"}},
      {"sum over the month, not yet", 30, {24, 28, 2, 2004}, 0.0, {}},
      {"sum over the day", 40, {24, 17, 3, 2005}, 0.0, {"runoff_0503.17s"}},
      {"mean over the run", 50, {24, 31, 12, 2010}, 0.0, {"runoff.mit"}},
      {"mean over the year", 60, {24, 31, 12, 2005}, 0.0, {"runoff_0500.mit"}},
      {"mean over the month", 70, {24, 31, 3, 2005}, 0.0, {"runoff_200503.mit"}},
      {"mean over the day", 80, {24, 17, 3, 2005}, 0.0, {"runoff_0503.17m"}},
      {"minimum and maximum at the end", 300, {24, 31, 12, 2010}, 0.0,
       {"runoff.min", "runoff.max"}},
      {"minimum and maximum before the end", 300, {24, 30, 12, 2010}, 0.0, {}},
      {"write mode 9 and sum digit 9 write nothing", 99, {24, 31, 12, 2010}, 0.0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    object.registerGrid(3, "runoff.grd", data.get(), nullptr, 1, "runoff", c.writeCode, 1, 3);
    // Drops the records of the case before, and would also drop a write made by the registration
    // itself, as write mode 8 makes one.
    object.writes.clear();
    at(c.date.year, c.date.month, c.date.day, c.date.hour, c.hoursToIntervalEnd);
    // The last argument suppresses writing when true; false lets every output that is due go to
    // the writers.
    object.writeGridOutput(3, 1, false);
    EXPECT_EQ(object.names(), c.expected);
    object.releaseGrid(3);
  }
}

// A dated name starts with the first four characters of the base name. If two dated grids would
// then collide, both use the whole base name, and if that is equal too, the whole file name.
// Folders count as part of the name, so equal beginnings in /a and /b do not collide.
TEST_F(ScheduleTest, DatedNamesAreDistinctForDistinctGrids) {
  struct Case {
    const char* name;
    std::vector<std::string> outputNames;  // registered in this order, write code 2
    Names expected;                        // one call each, at 12:00 on 17 March 2005
  };
  const Case cases[] = {
      {"four characters of the base name", {"/out/temperature.grd"}, {"/out/temp_20050317.012"}},
      {"a name without a dot", {"runoff"}, {"runo_20050317.012"}},
      {"a short base name", {"ab.grd"}, {"ab_20050317.012"}},
      {"names that share four characters keep their base names",
       {"/out/temperature.grd", "/out/temperature_14.grd"},
       {"/out/temperature_20050317.012", "/out/temperature_14_20050317.012"}},
      {"names that share their base names keep the whole name",
       {"temp.a", "temp.b"}, {"temp.a_20050317.012", "temp.b_20050317.012"}},
      {"the same beginning in different folders", {"/a/temperature.grd", "/b/temperature_14.grd"},
       {"/a/temp_20050317.012", "/b/temp_20050317.012"}},
      {"a grid never written dated does not count", {"temperature.grd", "temp_in.asc"},
       {"temp_20050317.012"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The grids are registered while the vector still grows, so the registered pointers have to
    // stay valid when it moves its elements.
    std::vector<OwnedGrid> grids;
    for (std::size_t i = 0; i < c.outputNames.size(); ++i) {
      grids.emplace_back(nullptr, 3, 4);
      // Only this name gets write code 0, which writes nothing. Its four characters equal those of
      // temperature.grd, so the case shows that undated grids do not force the longer name.
      const bool dated = c.outputNames[i] != "temp_in.asc";
      object.registerGrid(static_cast<int>(3 + i), c.outputNames[i], grids.back().get(), nullptr,
                          1, "grid" + std::to_string(i), dated ? 2 : 0, 1, 3);
    }
    object.writes.clear();
    at(2005, 3, 17, 12);
    // Writing starts only after all grids of the case are registered, so the first grid's name can
    // already take the later ones into account.
    for (std::size_t i = 0; i < c.outputNames.size(); ++i) {
      object.writeGridOutput(static_cast<int>(3 + i), 1, false);
    }
    EXPECT_EQ(object.names(), c.expected);
    // The stamp stays with an entry for the whole run; each case starts afresh.
    for (std::size_t i = 0; i < c.outputNames.size(); ++i) {
      object.releaseGrid(static_cast<int>(3 + i));
      registry[static_cast<int>(3 + i)] = GridRegistryEntry{};
    }
  }
}

// The first file with a stamp has no number, the second ends in _001 and the third in _002. The
// step to hour 13 changes the stamp, and the name is plain again.
TEST_F(ScheduleTest, RepeatedStampsAreNumbered) {
  object.registerGrid(3, "/out/temperature.grd", data.get(), nullptr, 1, "temperature", 2, 1, 3);
  at(2005, 3, 17, 12);
  for (int i = 0; i < 3; ++i) object.writeGridOutput(3, 1, false);
  at(2005, 3, 17, 13);
  object.writeGridOutput(3, 1, false);
  EXPECT_EQ(object.names(), (Names{"/out/temp_20050317.012", "/out/temp_20050317.012_001",
                                   "/out/temp_20050317.012_002", "/out/temp_20050317.013"}));
}

// Mode 8 gives four writes here: one by the registration, one by the call at noon, and two by the
// call at the end of the run, where the plain grid follows the filled one.
TEST_F(ScheduleTest, FilledGridIsWrittenAtRegistrationAndEveryCall) {
  at(2005, 3, 17, 12);
  object.registerGrid(3, "soil.grd", data.get(), nullptr, 1, "soil", 8, 1, 3);
  object.writeGridOutput(3, 1, false);
  at(2010, 12, 31, 24);
  object.writeGridOutput(3, 1, false);
  EXPECT_EQ(object.names(),
            (Names{"soil.grd.filled", "soil.grd.filled", "soil.grd.filled", "soil.grd"}));

  // A grid without data is skipped whatever it asks for.
  object.writes.clear();
  // Each digit of 1318 asks for some output, yet with neither a grid nor a stack the call must
  // return before it counts a step, which is why stepCount stays 0.
  object.registerGrid(4, "none.grd", nullptr, nullptr, 1, "none", 1318, 1, 3);
  object.writeGridOutput(4, 1, false);
  EXPECT_TRUE(object.writes.empty());
  EXPECT_EQ(registry[4].stepCount, 0.0);
}

// The value equals the day of the month in February, so the mean shows which days went in: 1 to 29
// give 15, while 1 to 28 would give 14.5.
TEST_F(ScheduleTest, MonthlyMeanCoversTheWholeLeapFebruary) {
  object.registerGrid(3, "evaporation.grd", data.get(), nullptr, 1, "evaporation", 70, 1, 3);
  // Daily steps from 31 January to 1 March 2004; the value is the step's
  // number, 0 on 31 January.
  struct Day {
    int month;
    int day;
  };
  std::vector<Day> days = {{1, 31}};
  for (int d = 1; d <= 29; ++d) days.push_back({2, d});
  days.push_back({3, 1});
  // 31 January closes its month after a single step with value 0. That output must reset the sum
  // and the step count, or February would be divided by 30 instead of 29.
  for (std::size_t k = 0; k < days.size(); ++k) {
    data.fill(static_cast<double>(k));
    at(2004, days[k].month, days[k].day, 24);
    object.writeGridOutput(3, 1, false);
  }
  ASSERT_EQ(object.names(), (Names{"evaporation_200401.mit", "evaporation_200402.mit"}));
  EXPECT_DOUBLE_EQ(object.writes[0].cell22, 0.0);
  EXPECT_DOUBLE_EQ(object.writes[1].cell22, 15.0);  // mean of 1..29
  EXPECT_EQ(registry[3].stepCount, 1.0);            // 1 March since the last output
}

// Code 150 asks for the minimum and the mean over the run. The date stays at the end of the run,
// so all three calls have output due and only the suppress argument holds back the first two.
TEST_F(ScheduleTest, SuppressedAggregatesKeepRunningUntilWritten) {
  object.registerGrid(3, "runoff.grd", data.get(), nullptr, 1, "runoff", 150, 1, 3);
  at(2010, 12, 31, 24);
  data.fill(2.0);
  object.writeGridOutput(3, 1, true);
  data.fill(-4.0);
  object.writeGridOutput(3, 1, true);
  EXPECT_TRUE(object.writes.empty());
  data.fill(11.0);
  object.writeGridOutput(3, 1, false);
  ASSERT_EQ(object.names(), (Names{"runoff.min", "runoff.mit"}));
  // A reset at the suppressed calls would leave only the last step, and both minimum and mean
  // would be 11.
  EXPECT_DOUBLE_EQ(object.writes[0].cell22, -4.0);
  EXPECT_DOUBLE_EQ(object.writes[1].cell22, 3.0);  // (2 - 4 + 11) / 3
}

// Stacks share the file naming of grids but know fewer modes: 6, 7 and 8 write nothing even at the
// end of the run, where a grid of mode 8 is written both filled and plain.
TEST_F(ScheduleTest, StacksAreWrittenByTheirModesOneToFive) {
  OwnedStack stack(nullptr, 3, 4, 2);
  struct Case {
    int writeMode;
    ModelDate date;
    Names expected;
  };
  const ModelDate dayEnd{24, 17, 3, 2005};
  const ModelDate midDay{12, 17, 3, 2005};
  const ModelDate runEnd{24, 31, 12, 2010};
  const Case cases[] = {
      {1, midDay, {"layers.stk"}},
      {2, midDay, {"laye_20050317.012"}},
      {2, runEnd, {"laye_20101231.024", "layers.stk"}},
      {3, dayEnd, {}},
      {3, runEnd, {"layers.stk"}},
      {4, midDay, {}},
      {4, dayEnd, {"layers.stk"}},
      {5, dayEnd, {"laye_20050317.024"}},
      {6, runEnd, {}},
      {7, runEnd, {}},
      {8, runEnd, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writeMode);
    object.registerGrid(3, "layers.stk", nullptr, stack.get(), 2, "layers", c.writeMode, 1, 3);
    object.writes.clear();
    at(c.date.year, c.date.month, c.date.day, c.date.hour);
    object.writeStackOutput(3);
    EXPECT_EQ(object.names(), c.expected);
    // The writer must receive the level count 2 given at registration.
    for (const auto& w : object.writes) EXPECT_EQ(w.topLevel, 2);
    object.releaseGrid(3);
  }
}

namespace {

// Pairs a name with its value, so that one comparison covers names, values and order. The doubles
// are compared exactly, which holds because the expected results are small whole numbers.
struct NamedValue {
  std::string name;
  double cell22;
  bool operator==(const NamedValue&) const = default;
};
using NamedValues = std::vector<NamedValue>;

std::vector<NamedValue> namedValues(const WriteRecorder& object) {
  NamedValues result;
  for (const auto& w : object.writes) result.push_back({w.name, w.cell22});
  return result;
}

// GoogleTest finds this overload by the type's namespace and uses it in failure messages, so it
// must stay in the same namespace as NamedValue.
void PrintTo(const NamedValue& v, std::ostream* os) { *os << v.name << "=" << v.cell22; }

}  // namespace

// The data end on 3 January 2010, long before the end date: the last step
// ends the run, and what the end of the run makes due is written then.
TEST_F(ScheduleTest, RunEndingBeforeItsEndDateWritesWhatTheEndMakesDue) {
  struct Case {
    int writeCode;
    NamedValues expected;  // written after the last step; values 5, 2, 8 on 1 to 3 January
  };
  // Modes 1 and 4 have already written in the last step and owe nothing more. Modes 2, 3, 7 and 8
  // still owe the plain grid. The sum over the run is 5 + 2 + 8 = 15 and the mean 15 / 3 = 5.
  const Case cases[] = {
      {3, {{"runoff.grd", 8.0}}},
      {2, {{"runoff.grd", 8.0}}},
      {7, {{"runoff.grd", 8.0}}},
      {8, {{"runoff.grd", 8.0}}},
      {1, {}},
      {4, {}},
      {10, {{"runoff.sum", 15.0}}},
      {50, {{"runoff.mit", 5.0}}},
      {30, {}},  // a month's sum is due at the month's end only
      {300, {{"runoff.min", 2.0}, {"runoff.max", 8.0}}},
      {353, {{"runoff.grd", 8.0}, {"runoff.min", 2.0}, {"runoff.max", 8.0}, {"runoff.mit", 5.0}}},
  };
  const double values[] = {5.0, 2.0, 8.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writeCode);
    object.registerGrid(3, "runoff.grd", data.get(), nullptr, 1, "runoff", c.writeCode, 1, 3);
    for (int day = 1; day <= 3; ++day) {
      data.fill(values[day - 1]);
      at(2010, 1, day, 24);
      object.writeGridOutput(3, 1, false);
    }
    // Removes what the three daily steps wrote, so that only the writes of the finish are
    // compared.
    object.writes.clear();
    // The date passed is that of the last step made above. A finish that names another step writes
    // nothing for this grid.
    object.finishRunOutput(ModelDate{24, 3, 1, 2010});
    EXPECT_EQ(namedValues(object), c.expected);
    // The finish takes no grid index, so a grid left registered could add its writes to the next
    // case.
    object.releaseGrid(3);
  }

  OwnedStack stack(nullptr, 3, 4, 2);
  struct StackCase {
    int writeMode;
    Names expected;
  };
  // Modes 2 and 5 wrote their dated file in the step and owe the plain one at the finish; mode 3
  // has written nothing before it.
  const StackCase stackCases[] = {
      {1, {}}, {2, {"layers.stk"}}, {3, {"layers.stk"}}, {4, {}}, {5, {"layers.stk"}}, {6, {}}};
  for (const StackCase& c : stackCases) {
    SCOPED_TRACE(c.writeMode);
    object.registerGrid(3, "layers.stk", nullptr, stack.get(), 2, "layers", c.writeMode, 1, 3);
    at(2010, 1, 3, 24);
    object.writeStackOutput(3);
    object.writes.clear();
    object.finishRunOutput(ModelDate{24, 3, 1, 2010});
    EXPECT_EQ(object.names(), c.expected);
    object.releaseGrid(3);
  }
}

// End outputs may come from the last regular step or from the finish, but not from both. When the
// step falls on the end date, writeGridOutput has written them and the finish adds nothing; when
// the data end early, the finish writes them.
TEST_F(ScheduleTest, EndOfRunOutputsAreWrittenOnce) {
  struct Case {
    const char* name;
    ModelDate endDate;
    ModelDate finishedStep;  // the step the run's finish names as its last
    Names expected;          // written by the finish
  };
  const ModelDate lastStep{24, 3, 1, 2010};
  const Case cases[] = {
      // A cancel with the next interval moves the end date to the step, too.
      {"the last step at the end date", lastStep, lastStep, {}},
      {"the data end early", {24, 31, 12, 2010}, lastStep,
       {"runoff.grd", "runoff.min", "runoff.max", "runoff.mit"}},
      {"a grid not written in the last step", {24, 31, 12, 2010}, {24, 4, 1, 2010}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the fixture's end date, since the first case needs the third daily step to be the
    // end of the run.
    object.setEndTime(c.endDate.year, c.endDate.month, c.endDate.day, c.endDate.hour);
    object.registerGrid(3, "runoff.grd", data.get(), nullptr, 1, "runoff", 353, 1, 3);
    for (int day = 1; day <= 3; ++day) {
      at(2010, 1, day, 24);
      object.writeGridOutput(3, 1, false);
    }
    object.writes.clear();
    object.finishRunOutput(c.finishedStep);
    EXPECT_EQ(object.names(), c.expected);
    object.writes.clear();
    // A repeated finish for the same step must find nothing left to write.
    object.finishRunOutput(c.finishedStep);
    EXPECT_TRUE(object.writes.empty()) << "a second finish";
    object.releaseGrid(3);
  }
}

namespace {

// Values of a text grid file, row 1 first (the six header pairs skipped).
Rows readTextGridValues(const std::string& path, int nrows, int ncols) {
  std::istringstream text(halvo_test::readTextFile(path));
  std::string word;
  for (int i = 0; i < 12; ++i) text >> word;
  Rows rows(static_cast<std::size_t>(nrows), std::vector<double>(static_cast<std::size_t>(ncols)));
  for (auto& row : rows) {
    for (double& v : row) {
      text >> word;
      v = std::strtod(word.c_str(), nullptr);
    }
  }
  return rows;
}

}  // namespace

// Three daily steps over the turn of the year 2004/2005 with the run ending
// on 1 January 2005; the grids ask for every kind of output. The output
// folder must then hold exactly the files the write codes ask for.
TEST(GridOutputFiles, FewStepsWriteExactlyTheFilesTheWriteCodesAskFor) {
  halvo_test::TempDir dir;
  // A folder of its own keeps diag.xml out of the listing, which is compared with the expected
  // files in full.
  std::filesystem::create_directory(dir.path() / "out");
  // The trailing slash is needed because file names are appended to this string directly when the
  // files are read back.
  const std::string outputFolder = dir.file("out/");
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), kLevelDebug};
  ModelObjectOptions options;
  // Text output is what readTextGridValues can parse.
  options.writeAsciiGrids = true;
  options.defaultOutputDirectory = &outputFolder;
  RunFiles outsideRun;
  modelobject object(&diagnostics, "unused", outsideRun, options);
  GridRegistry registry;
  object.nrows = 3;
  object.ncols = 4;
  object.firstRow = 1;
  object.lastRow = 3;
  object.cellsize = 1.0;
  object.gridRegistry = &registry;
  object.setEndTime(2005, 1, 1, 24);

  // Counted cells: inside each row's valid columns (row 1: 2..4, row 3:
  // 1..3), inside the zone grid (not cell 2/1) and in region 0 (not 3/2).
  std::vector<ColumnRange> ranges = {{0, -1}, {2, 4}, {1, 4}, {1, 3}};
  object.validColumnRange = ranges.data();
  OwnedGrid zone(nullptr, 3, 4);
  zone.fill(1.0);
  zone[2][1] = kNd;
  OwnedGrid regions(nullptr, 3, 4);
  regions[3][2] = 1.0;
  OwnedGrid zeros(nullptr, 3, 4);
  object.registerGrid(1, "zone.asc", zone.get(), nullptr, 1, "[zone_grid]", 0, 1, 3);
  object.registerGrid(2, "regions.asc", regions.get(), nullptr, 1, "MPIRegions", 0, 1, 3);
  object.registerGrid(3, "start.asc", zeros.get(), nullptr, 1, "VegetationStart1", 0, 1, 3);
  object.registerGrid(4, "stop.asc", zeros.get(), nullptr, 1, "VegetationStop1", 0, 1, 3);
  object.registerGrid(5, "duration.asc", zeros.get(), nullptr, 1, "VegetationDuration1", 0, 1, 3);

  struct Output {
    const char* fileName;
    int writeCode;
  };
  const Output outputs[] = {
      {"temperature.grd", 2},       // dated every step
      {"temperature_14.grd", 315},  // dated daily, sum over the run, minimum and maximum
      {"runoff.asc", 1050},         // mean over the run, sum over the vegetation period
      {"ab.grd", 27},               // dated yearly, sum over the year
      {"snow.grd", 8},              // ".filled" at registration and every step
  };
  std::vector<OwnedGrid> grids;
  for (const Output& output : outputs) {
    grids.emplace_back(nullptr, 3, 4);
    grids.back().fill(-1.0);
    // Indices 1 to 5 are taken above, so the five outputs land on 6 to 10, the range the step loop
    // writes.
    object.registerGrid(object.findFreeGridIndex(), output.fileName, grids.back().get(), nullptr,
                        1, output.fileName, output.writeCode, 1, 3);
  }
  const int runoff = object.getGridIndex("runoff.asc");

  // Step s holds (10 r + c) + s, negated in step 2, so that step 2 gives the
  // minimum and step 3 the maximum.
  auto valueAt = [](int s, int r, int c) { return (s == 2 ? -1 : 1) * (10.0 * r + c) + s; };
  const ModelDate days[] = {{24, 30, 12, 2004}, {24, 31, 12, 2004}, {24, 1, 1, 2005}};
  for (int s = 1; s <= 3; ++s) {
    object.currentDate = days[s - 1];
    for (auto& grid : grids) {
      for (int r = 1; r <= 3; ++r) {
        for (int c = 1; c <= 4; ++c) grid[r][c] = valueAt(s, r, c);
      }
    }
    // The flags are set before the call that acts on them. The reset in step 2 comes after that
    // step's value is added, so the vegetation sum written in step 3 holds step 3 alone, 26 in
    // cell 2/3.
    if (s == 2) registry[runoff].vegetationResetDue = 1;  // vegetation period from step 2 on
    if (s == 3) registry[runoff].vegetationWriteDue = 1;
    for (int index = 6; index <= 10; ++index) object.writeGridOutput(index, 1, false);
  }

  std::set<std::string> written;
  for (const auto& file : std::filesystem::directory_iterator(dir.path() / "out")) {
    written.insert(file.path().filename().string());
  }
  // The two temperature grids share four characters and so keep their base names. The year 2004
  // closes in step 2, which gives the dated ab file and its yearly sum; 1 January ends the run but
  // not a year, so only the plain ab.grd follows. Files written again under the same name, as
  // snow.grd.filled is, appear once.
  const std::set<std::string> expected = {
      "temperature_20041230.024", "temperature_20041231.024", "temperature_20050101.024",
      "temperature.grd",
      "temperature_14_20041230.024", "temperature_14_20041231.024",
      "temperature_14_20050101.024", "temperature_14.grd", "temperature_14.sum",
      "temperature_14.min", "temperature_14.max",
      "runoff.mit", "runoff_0005_vegper.sum",
      "ab_20041231.024", "ab_0400.sum", "ab.grd",
      "snow.grd.filled", "snow.grd",
  };
  EXPECT_EQ(written, expected);

  // Aggregates hold nodata outside the counted cells.
  auto counted = [&](int r, int c) {
    // Leaves eight cells: 1/2 to 1/4, 2/2 to 2/4, 3/1 and 3/3.
    return c >= ranges[r].first && c <= ranges[r].last && !(r == 2 && c == 1) &&
           !(r == 3 && c == 2);
  };
  struct Check {
    const char* file;
    std::function<double(int, int)> value;  // at counted cells
  };
  // The yearly sum covers steps 1 and 2, where the cell's own part cancels: (10 r + c + 1) + (-(10
  // r + c) + 2) is 3 in every counted cell.
  const Check checks[] = {
      {"temperature_14.sum", [&](int r, int c) { return valueAt(1, r, c) + valueAt(2, r, c) + valueAt(3, r, c); }},
      {"temperature_14.min", [&](int r, int c) { return valueAt(2, r, c); }},
      {"temperature_14.max", [&](int r, int c) { return valueAt(3, r, c); }},
      {"runoff.mit", [&](int r, int c) { return (valueAt(1, r, c) + valueAt(2, r, c) + valueAt(3, r, c)) / 3.0; }},
      // Reset after its value was added in step 2, then step 3 added.
      {"runoff_0005_vegper.sum", [&](int r, int c) { return valueAt(3, r, c); }},
      {"ab_0400.sum", [&](int r, int c) { return valueAt(1, r, c) + valueAt(2, r, c); }},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.file);
    const Rows values = readTextGridValues(outputFolder + check.file, 3, 4);
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 4; ++c) {
        // The tolerance below grows with this value but does not fall under 1e-5. The mean 29 / 3
        // in cell 2/3 is read back as 9.66667, about 3e-6 off, with nearly 1e-4 allowed.
        const double want = counted(r, c) ? check.value(r, c) : kNd;
        // Aggregates are written as text with six significant digits.
        EXPECT_NEAR(values[r - 1][c - 1], want, 1e-5 * std::max(1.0, std::fabs(want)))
            << "row " << r << " column " << c;
      }
    }
  }
  // The grid itself is written as it stands, in every cell.
  const struct {
    const char* file;
    int step;
  } plain[] = {{"temperature_20041231.024", 2}, {"ab_20041231.024", 2}, {"snow.grd", 3},
               {"snow.grd.filled", 3}, {"temperature_14.grd", 3}};
  // The step tells whose values the file must hold. For snow.grd.filled it is 3, because each
  // write replaces the one before, starting with the -1 grid written at registration.
  for (const auto& p : plain) {
    SCOPED_TRACE(p.file);
    const Rows values = readTextGridValues(outputFolder + p.file, 3, 4);
    for (int r = 1; r <= 3; ++r) {
      // Exact comparison works because the values are whole numbers of at most two digits, which
      // the text keeps in full.
      for (int c = 1; c <= 4; ++c) EXPECT_EQ(values[r - 1][c - 1], valueAt(p.step, r, c));
    }
  }
}
