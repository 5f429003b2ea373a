/*
 * Exercises the base class teilmodellklasse, from construction over a control file to the calls a
 * run makes on it. The fixture holds the settings, the grid registry and a string console, and a
 * test changes the settings before it builds a sub-model. The constructor reads the section head,
 * reports through an error code and leaves the file open for further values when the sub-model is
 * active. Later tests step the model in time, compare its solar geometry with a separately filled
 * object and look at which grids it picked up from the registry.
 */
#include "core/submodel.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "support/test_support.h"

namespace {

using halvo_test::contains;

// A sub-model base built over a control file written by the test, with the
// settings of a small run and the diagnostics going to a string console.
class SubmodelTest : public ::testing::Test {
 protected:
  // The settings get addresses of fixture members, so the registry and the zone array live as long
  // as the sub-models a test builds. The diagnostics stream writes both to console_ and to a file
  // in dir_.
  SubmodelTest()
      : diagnostics_(std::make_unique<DiagnosticsStream>(console_, dir_.file("diag.xml"),
                                                         kLevelDebug)) {
    settings_.controlFilePath = dir_.file("run.ctl");
    settings_.gridRegistry = &registry_;
    // A non-null pointer here is what makes the sub-model a real one; the dummy test sets it to
    // null.
    settings_.zoneIndexByCode = zoneIndexByCode_;
    settings_.ncols = 4;
    settings_.nrows = 3;
    settings_.firstRow = 1;
    settings_.lastRow = 3;
    settings_.progressInterval = 24;
    // The order is hour, day, month, year, so the run ends at hour 24 of 31 December 2001.
    settings_.endDate = ModelDate{24, 31, 12, 2001};
  }

  // Writes the control file afresh and constructs the sub-model over it, so a test can call it
  // repeatedly with other contents. The object is returned even when error is not 0, which lets a
  // test look at the state a failed construction leaves. Changes to settings_ have to come before
  // the call.
  std::unique_ptr<teilmodellklasse> build(const std::string& controlFile, int& error,
                                          bool sectionRequired = true,
                                          const std::string& name = "snow_model") {
    halvo_test::writeTextFile(settings_.controlFilePath, controlFile);
    return std::make_unique<teilmodellklasse>(error, diagnostics_.get(), name, settings_,
                                              sectionRequired);
  }

  std::string console() const { return console_.str(); }
  // Needed before exact comparisons, because construction already writes lines to the console.
  void clearConsole() { console_.str(""); }

  // The order of these members matters: dir_ and console_ are built before diagnostics_, which
  // uses both, and are destroyed after it.
  halvo_test::TempDir dir_;
  std::ostringstream console_;
  std::unique_ptr<DiagnosticsStream> diagnostics_;
  GridRegistry registry_;
  int zoneIndexByCode_[2] = {0, 1};
  RunFiles outsideRun_;  // the record of what the sub-models read, which no run asks
  // Declared after outsideRun_, because its initializer needs that object.
  SubmodelSettings settings_{outsideRun_};
};

TEST_F(SubmodelTest, SectionHeadOfAnActiveSubmodelLeavesTheRestOfTheSectionToIt) {
  // Starting at -1, which is no expected code, shows that the constructor really sets the error,
  // also to 0 on success.
  int error = -1;
  // The section [other] comes first with different numbers, so a reader that took the first values
  // in the file would end with flow control 0 and an interval of 1440.
  auto model = build(
      "[other]\n0 flow\n1440 interval\n"
      "[snow_model]\n1 flow control parameter\n60 time interval [min]\n7.5 next item\n",
      error);
  ASSERT_EQ(error, 0) << console();
  EXPECT_EQ(model->getFlowControl(), 1);
  EXPECT_EQ(model->timeInterval, 60.0);
  // A day has 1440 minutes, and 1440 / 60 gives 24 steps.
  EXPECT_EQ(model->stepsPerDay, 24.0);
  EXPECT_TRUE(model->hasOpenSection());
  double next = 0.0;
  // Reading goes on where the constructor stopped, at the third item of the section; the words
  // after the number are not part of the value.
  model->readValue(next, "next item ");
  EXPECT_EQ(next, 7.5);
  EXPECT_TRUE(contains(console(), "initializing module snow_model"));
}

TEST_F(SubmodelTest, SectionHeadFailuresAndTheirCodes) {
  struct Case {
    const char* name;
    std::string controlFile;
    bool sectionRequired;
    double minToIntEnd;  // [min]
    int error;
    // The value expected after construction, which on failure depends on how far the reading came:
    // 0 if the parameter itself was not read, otherwise the value from the file.
    int flowControl;
    std::string entry;  // part of the console text
  };
  // Code 17 stands for a section that is missing or cannot be read, 63 for a shift longer than the
  // step. The shift may equal the step, so 60 against 60 passes and 61 against 60 fails. The
  // longest accepted step is 366 * 1440 = 527040 minutes. With the time interval missing the flow
  // control is already 1, because it is read before the interval.
  const std::vector<Case> cases = {
      {"missing required section", "[rain]\n1\n60\n", true, 0, 17, 0,
       "error in control file, [snow_model]; (EOF)not found!"},
      // An absent optional section is no error: a WARNING, no FATAL line.
      {"missing optional section: off, with a warning", "[rain]\n1\n60\n", false, 0, 0, 0,
       "run.ctl has no section [snow_model]: snow_model is off in this run"},
      {"unreadable flow control parameter", "[snow_model]\non\n60\n", true, 0, 17, 0,
       "flow control parameter for ; snow_model"},
      {"missing time interval", "[snow_model]\n1\n", true, 0, 17, 1,
       "time interval for ; snow_model"},
      {"shift to the step end equal to the step", "[snow_model]\n1\n60\n", true, 60, 0, 1, ""},
      {"shift one minute longer than the step", "[snow_model]\n1\n60\n", true, 61, 63, 1,
       "the time step 60 minutes as given in the section for the module snow_model"},
      {"an inactive sub-model is checked as well", "[snow_model]\n0\n60\n", true, 61, 63, 0,
       "is shorter than the parameter min_to_int_end with 61 minutes"},
      // Steps are counted in whole minutes and no longer than a year.
      {"a step of 1e-300 minutes", "[snow_model]\n1\n1e-300\n", true, 0, 17, 1,
       "section [snow_model], line 3 (time interval): the value 1e-300 is out of range; "
       "accepted are values from 1 to 527040 min"},
      {"a step of no length", "[snow_model]\n0\n0\n", true, 0, 17, 0,
       "section [snow_model], line 3 (time interval): the value 0 is out of range;"},
      {"a step of a leap year", "[snow_model]\n1\n527040\n", true, 0, 0, 1, ""},
      {"a step of NaN minutes", "[snow_model]\n1\nnan\n", true, 0, 17, 1,
       "section [snow_model], line 3 (time interval): the value nan is not a finite number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clearConsole();
    // The fixture is shared by the passes of this loop, so the shift is set anew for each case.
    settings_.minToIntEnd = c.minToIntEnd;
    int error = -1;
    auto model = build(c.controlFile, error, c.sectionRequired);
    EXPECT_EQ(error, c.error) << console();
    EXPECT_EQ(model->getFlowControl(), c.flowControl);
    // A failed construction must not leave the section open, even when the flow control read
    // before the failure was 1. For code 0 this line demands nothing.
    EXPECT_FALSE(model->hasOpenSection() && c.error != 0);
    // An empty entry means that the console text is not checked, not that it has to be empty.
    if (!c.entry.empty()) {
      EXPECT_TRUE(contains(console(), c.entry)) << console();
    }
  }
}

// 0 switches a sub-model off and 1 on; routing, surface routing and
// groundwater flow give higher values a meaning of their own. A negative value
// or one beyond them is refused with its place, and so is a number that is no
// whole number of an int ("-1e30" was read as -1).
TEST_F(SubmodelTest, FlowControlParameterTakesTheValuesItsSubmodelDefines) {
  struct Case {
    const char* module;
    // Kept as text, so that numbers which do not fit an int can be written into the control file.
    const char* value;
    int error;
    const char* accepted;  // the end of the FATAL entry, when refused
  };
  // The upper limit depends on the module name: 1 for snow_model and irrigation, 2 for
  // routing_model, 3 for SurfaceRoutingModel. The message has two forms: an int outside the limits
  // is answered with "values from", a number no int can hold with "whole numbers from". 2147483648
  // is one more than the largest 32-bit int and gets the second form.
  const Case cases[] = {
      {"snow_model", "1", 0, ""},
      {"snow_model", "0", 0, ""},
      {"snow_model", "2", 17, "the value 2 is out of range; accepted are values from 0 to 1"},
      {"snow_model", "-1", 17, "the value -1 is out of range; accepted are values from 0 to 1"},
      {"irrigation", "-1e30", 17,
       "the value -1e30 is out of range; accepted are whole numbers from 0 to 1"},
      {"snow_model", "2147483648", 17,
       "the value 2147483648 is out of range; accepted are whole numbers from 0 to 1"},
      {"routing_model", "2", 0, ""},
      {"routing_model", "3", 17, "the value 3 is out of range; accepted are values from 0 to 2"},
      {"groundwater_flow", "3", 0, ""},
      {"SurfaceRoutingModel", "3", 0, ""},
      {"SurfaceRoutingModel", "4", 17,
       "the value 4 is out of range; accepted are values from 0 to 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.value);
    clearConsole();
    int error = -1;
    auto model = build("# a comment line\n[" + std::string(c.module) + "]\n" + c.value +
                           "  flow control\n60\n",
                       error, true, c.module);
    EXPECT_EQ(error, c.error) << console();
    if (c.error != 0) {
      EXPECT_TRUE(contains(console(), std::string("section [") + c.module +
                                          "], line 3 (flow control parameter): " + c.accepted))
          << console();
    }
  }
}

// The object is constructed directly, because build() would create the file whose absence is
// tested.
TEST_F(SubmodelTest, MissingControlFileIsCode28) {
  settings_.controlFilePath = dir_.file("absent.ctl");
  int error = -1;
  teilmodellklasse model(error, diagnostics_.get(), "snow_model", settings_);
  EXPECT_EQ(error, 28);
  EXPECT_TRUE(contains(console(), "error opening " + dir_.file("absent.ctl")));
}

// The path names a file that does not exist. Code 0 instead of 28 therefore shows that the missing
// zone data is noticed before the file is opened.
TEST_F(SubmodelTest, WithoutZoneDataTheSubmodelIsADummyThatReadsNothing) {
  settings_.zoneIndexByCode = nullptr;
  settings_.controlFilePath = dir_.file("absent.ctl");
  int error = -1;
  teilmodellklasse model(error, diagnostics_.get(), "snow_model", settings_);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(model.getFlowControl(), 0);
  EXPECT_FALSE(model.hasOpenSection());
  EXPECT_FALSE(contains(console(), "initializing module"));
}

TEST_F(SubmodelTest, InactiveSubmodelClosesTheFileAndIgnoresItsSteps) {
  int error = -1;
  auto model = build("[snow_model]\n0\n1440\n", error);
  ASSERT_EQ(error, 0);
  EXPECT_FALSE(model->hasOpenSection());
  // A recognisable date with year 4; had the step been taken, the year would be 2000.
  model->currentDate = ModelDate{1, 2, 3, 4};
  clearConsole();
  // Hour 24 is a multiple of the progress interval of 24, so an active sub-model would print a
  // line here.
  model->runTimeStep(24, 1, 1, 2000);
  EXPECT_EQ(model->currentDate.year, 4);
  EXPECT_EQ(console(), "");
}

TEST_F(SubmodelTest, StoresTheRunSettingsAndCountsTheOutputList) {
  // Element 0 is reserved for the count, and the three entries follow from index 1.
  int outputList[4] = {0, 11, 12, 13};
  settings_.outputList = outputList;
  settings_.outputListCount = 3;
  settings_.minToIntEnd = 30;
  settings_.substepCount = 4;
  settings_.latitude = 47.5;
  settings_.longitude = 8.25;
  settings_.referenceMeridian = 15.0;
  int error = -1;
  auto model = build("[snow_model]\n1\n1.5\n", error);
  EXPECT_EQ(error, 63);  // 30 minutes of shift exceed a 1.5-minute step
  settings_.minToIntEnd = 0;
  model = build("[snow_model]\n1\n1.5\n", error);
  ASSERT_EQ(error, 0);
  // The constructor writes the count into the caller's array, and the model keeps the pointer to
  // that same array, so the array has to outlive the model.
  EXPECT_EQ(outputList[0], 3);
  EXPECT_EQ(model->outputList, outputList);
  // The getter gives whole minutes and drops the fraction: 1.5 becomes 1. The daylight computation
  // below still works with 1.5.
  EXPECT_EQ(model->getTimeInterval(), 1);
  EXPECT_EQ(model->getSubstepCount(), 4);
  model->setSubstepCount(6);
  EXPECT_EQ(model->getSubstepCount(), 6);
  EXPECT_EQ(model->latitude, 47.5);
  // Solar geometry works for the model area's position.
  EXPECT_EQ(model->solar.latitude, 47.5);
  EXPECT_EQ(model->solar.longitude, 8.25);
  // Filled by hand with the same position and given the model's shift of 0 and step of 1.5
  // minutes. Both sides do the same arithmetic, so the results can be compared exactly.
  SolarGeometry reference;
  reference.latitude = 47.5;
  reference.longitude = 8.25;
  reference.referenceMeridian = 15.0;
  model->currentDate = ModelDate{12, 21, 6, 2001};
  model->computeDaylightFraction();
  reference.computeDaylightFraction(ModelDate{12, 21, 6, 2001}, 0.0, 1.5);
  EXPECT_EQ(model->solar.daylightFraction, reference.daylightFraction);
  EXPECT_EQ(model->solar.sunsetHour, reference.sunsetHour);
  // dateKey takes the year first, whereas ModelDate in the fixture starts with the hour.
  EXPECT_EQ(model->endDateKey, dateKey(2001, 12, 31, 24));
  EXPECT_EQ(model->ncols, 4);
}

TEST_F(SubmodelTest, ProgressLineFollowsTheHourAtTheStepEnd) {
  struct Case {
    int progressInterval;  // [h]
    double minToIntEnd;    // [min]
    std::vector<int> hoursWithLine;
  };
  // A line is due when the hour plus the shift is a multiple of the interval. With an interval of
  // 24 and a shift of 60 minutes, hour 23 ends at 24 and prints, while hours 0 and 24 end at 1 and
  // 25 and do not.
  const std::vector<Case> cases = {
      {6, 0, {0, 6, 12, 18, 24}},
      {24, 60, {23}},
      {1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
              23, 24}},
      // An interval below 1 counts as 1.
      {0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
              23, 24}},
      {-6, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
               23, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progressInterval);
    settings_.progressInterval = c.progressInterval;
    settings_.minToIntEnd = c.minToIntEnd;
    int error = -1;
    auto model = build("[snow_model]\n1\n60\n", error);
    ASSERT_EQ(error, 0);
    std::vector<int> hours;
    // Hours 0 and 24 are both run, as both count as multiples of the interval.
    for (int hour = 0; hour <= 24; ++hour) {
      clearConsole();
      model->runTimeStep(hour, 5, 3, 2001);
      EXPECT_EQ(model->currentDate.hour, hour);
      if (!console().empty()) {
        hours.push_back(hour);
        // The line shows the hour passed in, not the shifted one, and day and month without
        // leading zeros.
        EXPECT_EQ(console(),
                  "          snow_model 5.3.2001 " + std::to_string(hour) +
                      ". h (time of meteo data)\n");
      }
    }
    EXPECT_EQ(hours, c.hoursWithLine);
  }
}

// The flag goes round in three states: 0 is silent and stays 0, 1 prints the values and becomes 2,
// and 2 is silent and returns to 0. The call after a report thus suppresses output once and lets a
// later error be reported again.
TEST_F(SubmodelTest, FloatingPointErrorIsReportedOnceAndThenReArmed) {
  int error = -1;
  auto model = build("[snow_model]\n1\n60\n", error);
  ASSERT_EQ(error, 0);
  clearConsole();
  model->reportFloatingPointError(1, 2, 3, 4, 0.5, 1.5, 2.5, 3.5, 4.5);
  EXPECT_EQ(console(), "");
  EXPECT_EQ(model->floatingPointError, 0);

  model->floatingPointError = 1;  // as the SIGFPE handler sets it
  model->reportFloatingPointError(1, 2, 3, 4, 0.5, 1.5, 2.5, 3.5, 4.5);
  EXPECT_EQ(model->floatingPointError, 2);
  EXPECT_EQ(console(), "fpe in i1: 1, i2: 2, i3: 3, i4: 4\na1: 0.5 a2: 1.5 a3: 2.5 a4: 3.5 a5: 4.5 \n");
  clearConsole();
  model->reportFloatingPointError(0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(model->floatingPointError, 0);
  EXPECT_EQ(console(), "");
}

TEST_F(SubmodelTest, RelativeCellAreaIsTakenFromTheRegistryWhenPresent) {
  OwnedGrid zones(diagnostics_.get(), 3, 4);
  OwnedGrid area(diagnostics_.get(), 3, 4);
  registry_[1].data = zones.get();
  registry_[1].fileName = "zones.asc";
  registry_[1].internalName = "[zone_grid]";
  int error = -1;
  // Flow control 0 is enough here, since the grids are looked up for an inactive sub-model as
  // well.
  auto without = build("[snow_model]\n0\n60\n", error);
  EXPECT_EQ(without->relCellArea, nullptr);
  EXPECT_EQ(without->zoneGrid, zones.get());

  // Entries 2 to 4 stay empty, so the lookup must not end at the first free entry.
  registry_[5].data = area.get();
  registry_[5].fileName = "zones.intern.rca";
  registry_[5].internalName = "RelCellArea";
  // A new sub-model is needed, because the pointer is fetched during construction.
  auto with = build("[snow_model]\n0\n60\n", error);
  EXPECT_EQ(with->relCellArea, area.get());
}

}  // namespace
