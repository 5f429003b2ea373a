/*
 * Checks the staged set-up of a model run: which settings the control file sections yield, which
 * values are refused, and with which code and message. A test takes a ControlFileFixture, replaces
 * or removes sections of its default control file and hands it to a SetupRun. The run then goes
 * through its first stages with runStages, or to the end with runAll. A result of 0 means that all
 * those stages went through; otherwise the test compares the error code and looks for the reason
 * in messages(). Stages build on each other, so a test runs just as many as its section needs.
 */
#include "app/defaultini.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "control_file_fixture.h"
#include "core/grid_registry.h"
#include "setup_run.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::ControlFileFixture;
using halvo_test::SetupRun;
using halvo_test::TempDir;
using halvo_test::thrownCode;
using halvo_test::writeTextFile;

// Both constants are counts for runStages, not stage numbers: a count of 3 ends with stage 2.
constexpr int kStagesUntilTimeIsRead = 3;     // stages 0, 1, 2
constexpr int kStagesUntilTablesAreRead = 6;  // stages 0 to 5

// This test calls initStep directly to pin down the number of stages. The 23 calls for stages 0 to
// 22 must leave done unset, and only the call after them may set it.
TEST(SetupStages, RunThroughAndHandOverTheSettings) {
  // Only the first word of a name line is the name. The words "air temperature" behind it must not
  // turn up in the settings.
  SetupRun run(ControlFileFixture()
                   .set("[meteo_names]", "temperature  air temperature\nprecipitation\n")
                   .set("[soil_surface_groundwater_substeps]", "4\n"));
  defaultini& setup = run.setup();
  bool done = false;
  for (int stage = 0; stage <= 22; ++stage) {
    setup.initStep(done);
    ASSERT_FALSE(done) << "after stage " << stage;
  }
  setup.initStep(done);
  EXPECT_TRUE(done);
  EXPECT_EQ(setup.setupComplete, 1);
  // The value is read before handOverSettings, because the hand-over leaves internControlFile
  // empty.
  EXPECT_EQ(setup.readGroundwaterSubsteps(), 4);

  ModelSettings settings;
  setup.handOverSettings(settings);
  EXPECT_EQ(settings.controlFilePath, run.path() + ".intern");
  EXPECT_TRUE(setup.internControlFile.empty());
  EXPECT_EQ(settings.progressInterval, 24);
  EXPECT_EQ(settings.stationWarningSwitch, 0);
  EXPECT_DOUBLE_EQ(settings.latitude, 51.0);
  EXPECT_DOUBLE_EQ(settings.longitude, 13.5);
  EXPECT_DOUBLE_EQ(settings.referenceMeridian, 15.0);
  EXPECT_DOUBLE_EQ(settings.localTimeShift, 1.0);
  EXPECT_EQ(settings.meteoCount, 2);
  // Names count from 1 and element 0 stays empty, so the vector holds one element more than
  // meteoCount.
  EXPECT_EQ(settings.meteoNames, (std::vector<std::string>{"", "temperature", "precipitation"}));
  EXPECT_EQ(settings.outputListCount, 2);
  // Element 0 is the number of codes and the codes follow from element 1: {2, 3, 7} means the two
  // codes 3 and 7.
  EXPECT_EQ(settings.outputListCodes, (std::vector<int>{2, 3, 7}));
  // The pointer in the set-up follows the codes to their new owner. It is valid only as long as
  // settings keeps this vector unchanged.
  EXPECT_EQ(setup.outputList, settings.outputListCodes.data());
  EXPECT_EQ(settings.startYear, 2000);
  EXPECT_EQ(settings.endDay, 31);
  EXPECT_EQ(settings.endHour, 24);
  // dateKey takes the year first and the hour last, the reverse of the order in the control file
  // and in ModelDate.
  EXPECT_EQ(setup.endDateKey, dateKey(2000, 12, 31, 24));
  EXPECT_TRUE(settings.writeAsciiGrids);
  EXPECT_FALSE(settings.writeNetcdfGrids);
  EXPECT_EQ(settings.irrigationTable, nullptr);
  EXPECT_EQ(settings.defaultOutputDirectory, nullptr);
}

// Four plain values come first, then the key lines. Leading blanks and tabs and words behind a
// value do not matter, and a repeated key takes its last value: /state/ replaces /first/, and
// WriteNetcdfGrids ends as 1 after a 0.
TEST(OutputSettings, OutputIntervalValuesAndKeyLines) {
  SetupRun run(ControlFileFixture().set("[output_interval]",
                                        "1\n1\n0\n0\n"
                                        "  WriteAsciiGrids = 1\n"
                                        "\tWriteNetcdfGrids = 0\n"
                                        "WriteDoubleGrids = 0 (no double grids)\n"
                                        "DefaultOutputDirectory = /out/ further words\n"
                                        "InitialStateDirectory = /first/\n"
                                        "InitialStateDirectory = /state/\n"
                                        "\n"
                                        "WriteNetcdfGrids = 1\n"));
  ASSERT_EQ(run.runStages(1), 0) << run.messages();
  const defaultini& setup = run.setup();
  EXPECT_EQ(setup.outputProgressInterval, 1);
  EXPECT_EQ(setup.stationWarningSwitch, 1);
  EXPECT_DOUBLE_EQ(setup.minToIntEnd, 0.0);
  EXPECT_TRUE(setup.writeAsciiGrids);
  EXPECT_FALSE(setup.writeDoubleGrids);
  EXPECT_TRUE(setup.writeNetcdfGrids);  // key lines go on after an empty line
  // A directory without a key line stays a null pointer, so this must be checked before the text
  // is read.
  ASSERT_NE(setup.defaultOutputDirectory, nullptr);
  EXPECT_EQ(*setup.defaultOutputDirectory, "/out/");
  ASSERT_NE(setup.initialStateDirectory, nullptr);
  EXPECT_EQ(*setup.initialStateDirectory, "/state/");
}

// The switches and the unit code take their own values; a station switch of
// 2 was taken as 1, a negative shift to the interval end as 0.
TEST(OutputSettings, OutputIntervalValuesOutsideTheirRangesStopTheSetUp) {
  struct Case {
    const char* body;
    const char* reason;
  };
  const Case cases[] = {
      {"1\n2\n1\n0\n", "line 4 (warnings about cells without a station): the value 2 is out of "
                        "range; accepted are values from 0 to 1"},
      {"1\n0\n5\n0\n", "line 5 (unit of the routed discharge): the value 5 is out of range"},
      {"1\n0\n1\n-30\n", "line 6 (minutes to the interval end): the value -30 is out of range"},
      {"1e30\n0\n1\n0\n", "line 3 (progress interval): the value 1e30 is out of range"},
      {"1\n0\n1\n0\nWriteAsciiGrids = 2\n",
       "line 7 (WriteAsciiGrids): the value \"2\" is no switch; accepted are whole numbers from 0 "
       "to 1 (0 off, 1 on)"},
  };
  for (const Case& c : cases) {
    SetupRun run(ControlFileFixture().set("[output_interval]", c.body));
    EXPECT_EQ(run.runStages(1), 17) << c.body;
    EXPECT_NE(run.messages().find(c.reason), std::string::npos) << run.messages();
  }
}

// A grid format is switched by 0 or 1 ("1;" as a formatted read takes it)
// and off by "no", "false" or "off"; an on-word would have been read as off,
// so it stops the set-up, as does a key that only contains a known one.
TEST(OutputSettings, SwitchWordsAndKeysAreReadAsTheyAreMeant) {
  struct Case {
    const char* line;
    int code;
    bool on;                 // the text grid switch after the line
    const char* reason = "";  // with code 17
  };
  const Case cases[] = {
      {"WriteAsciiGrids = 1;", 0, true},
      {"WriteAsciiGrids = 0;", 0, false},
      {"WriteAsciiGrids = no", 0, false},
      {"WriteAsciiGrids = FALSE", 0, false},
      {"WriteAsciiGrids = off;  text grids off", 0, false},
      {"WriteAsciiGrids = yes", 17, false, "the value \"yes\" is no switch"},
      {"WriteAsciiGrids = on", 17, false, "the value \"on\" is no switch"},
      {"WriteAsciiGrids = 1;;", 17, false, "the value \"1;\" is no switch"},
      {"Write_AsciiGrids_WriteAsciiGrids = 1", 17, false,
       "unknown key \"Write_AsciiGrids_WriteAsciiGrids\" in \"Write_AsciiGrids_WriteAsciiGrids = "
       "1\"; did you mean \"WriteAsciiGrids\"? Known keys (letter case counts): WriteAsciiGrids, "
       "WriteDoubleGrids, WriteNetcdfGrids, InitialStateDirectory, DefaultOutputDirectory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The switch is turned on first, so the cases that expect it off fail if their line is merely
    // skipped.
    SetupRun run(ControlFileFixture().set(
        "[output_interval]", std::string("1\n0\n1\n0\nWriteAsciiGrids = 1\n") + c.line + "\n"));
    EXPECT_EQ(run.runStages(1), c.code) << run.messages();
    // After an error the state of the switch is not defined by this test, so only the code and the
    // message count.
    if (c.code == 0) {
      EXPECT_EQ(run.setup().writeAsciiGrids, c.on);
    }
    EXPECT_NE(run.messages().find(c.reason), std::string::npos) << run.messages();
  }
}

TEST(OutputSettings, KeyLinesStopAtTheNextSection) {
  // Without an empty line after the four values the keys of a later section
  // must not be taken for output settings.
  SetupRun run(ControlFileFixture()
                   .set("[output_interval]", "1\n0\n0\n1440\n")
                   .set("[special_output]", "WriteAsciiGrids = 1\n"));
  ASSERT_EQ(run.runStages(1), 0) << run.messages();
  EXPECT_FALSE(run.setup().writeAsciiGrids);
  // The value is kept in minutes and also in hours: 1440 minutes are 1440 / 60 = 24 hours.
  EXPECT_DOUBLE_EQ(run.setup().minToIntEnd, 1440.0);
  EXPECT_DOUBLE_EQ(run.setup().hoursToIntervalEnd, 24.0);
}

TEST(OutputSettings, OutputList) {
  struct Case {
    const char* body;
    int code;
    std::vector<int> codes;
  };
  // Codes must rise strictly, or the set-up stops with 97: 5, 5, 7 fails on the repeated code and
  // 5, 9, 7 on the step back. A list of wrong length or without a readable count stops with 17. A
  // count of 0 leaves the vector empty; it does not hold the 0 as its first element.
  const Case cases[] = {
      {"3\n5\n5\n7\n", 97, {}},
      {"3\n5\n9\n7\n", 97, {}},
      {"1\n42\n", 0, {1, 42}},
      {"0\n", 0, {}},
      {"-2\n", 17, {}},  // no count of codes
      {"2 4\n9\n", 0, {2, 4, 9}},  // the first code may stand on the count's line
      {"3\n4\n9\n", 17, {}},       // fewer codes than the count
      {"several\n", 17, {}},
  };
  for (const auto& c : cases) {
    SetupRun run(ControlFileFixture().set("[output_list]", c.body));
    EXPECT_EQ(run.runStages(1), c.code) << c.body;
    if (c.code == 0) {
      EXPECT_EQ(run.setup().outputListCodes, c.codes) << c.body;
    } else if (c.code == 97) {
      EXPECT_NE(run.messages().find("order of subbasin codes in output_list!"), std::string::npos);
    }
  }
}

TEST(CountedLists, HoldAsManyItemsAsTheirCount) {
  // A list shorter than its count used to take the next section's header for
  // its last item (the error then named that section, or none).
  struct Case {
    const char* name;
    ControlFileFixture fixture;
    // Number of stages up to the one that reads the list: 1 for the output list and the names, 2
    // for the standard grids, 9 for the variable grids.
    int stages;
    const char* message;
  };
  // The messages name the section that comes next in the control file, so they depend on the order
  // in which the fixture writes its sections.
  const Case cases[] = {
      {"output list shorter", ControlFileFixture().set("[output_list]", "3\n3\n7\n"), 1,
       "[output_list] lists 2 subbasin codes before the next section [coordinates], fewer than "
       "their count of 3"},
      {"meteorological names shorter", ControlFileFixture().set("[meteo_data_count]", "3\n"), 1,
       "[meteo_names] lists 2 names before the next section [model_time], fewer than their "
       "count of 3"},
      {"standard grids shorter", ControlFileFixture().set("[standard_grids]", "2\na.asc alpha 0\n"),
       2, "[standard_grids] lists 1 grids before the next section [variable_grids], fewer than "
       "their count of 2"},
      {"variable grids shorter", ControlFileFixture().set("[variable_grids]", "1\n"), 9,
       "[variable_grids] lists 0 grids before the next section [landuse_table], fewer than their "
       "count of 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRun run(c.fixture);
    EXPECT_EQ(run.runStages(c.stages), 17);
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << run.messages();
  }
}

// A count lowered to drop the last items of a list is valid: the items
// beyond it are left unread (the run names them once its set-up is done).
TEST(CountedLists, ItemsBeyondTheCountAreLeftUnread) {
  {
    // The count of 2 ends the list after 3 and 7. The 9 is neither stored nor taken for an error.
    SetupRun run(ControlFileFixture().set("[output_list]", "2\n3\n7\n9\n"));
    ASSERT_EQ(run.runStages(1), 0) << run.messages();
    EXPECT_EQ(run.setup().outputListCodes, (std::vector<int>{2, 3, 7}));
  }
  {
    // Neither the empty line nor the third name disturbs the reading of the two names that are
    // counted.
    SetupRun run(
        ControlFileFixture().set("[meteo_names]", "temperature\nprecipitation\n\nwind_speed\n"));
    ASSERT_EQ(run.runStages(1), 0) << run.messages();
    EXPECT_EQ(run.setup().meteoNames, (std::vector<std::string>{"", "temperature", "precipitation"}));
  }
  {
    SetupRun run(ControlFileFixture().set("[standard_grids]", "1\na.asc alpha 0\nb.asc beta 0\n"));
    ASSERT_EQ(run.runStages(2), 0) << run.messages();
    // isGridPresent gives the index of the grid, or 0 if no grid has that internal name. The grid
    // beyond the count must not be registered.
    EXPECT_GT(run.setup().isGridPresent("alpha", true), 0);
    EXPECT_EQ(run.setup().isGridPresent("beta", true), 0);
  }
  {
    // With a count of 0 even the first grid line is left unread.
    SetupRun run(ControlFileFixture().set("[variable_grids]", "0\nstore.asc soil_storage 0 1.5\n"));
    EXPECT_EQ(run.runStages(9), 0) << run.messages();
    EXPECT_EQ(run.setup().isGridPresent("soil_storage", true), 0);
  }
}

// A missing section and an unreadable value both stop with 17, so only the message tells them
// apart. A section that is missing is reported with (EOF), a value with the name of the setting it
// was meant for.
TEST(OutputSettings, RequiredSectionsAndValues) {
  struct Case {
    ControlFileFixture fixture;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {ControlFileFixture().remove("[output_interval]"), 17, "[output_interval]; (EOF)not found!"},
      {ControlFileFixture().set("[output_interval]", "daily\n"), 17, "output control; not found!"},
      {ControlFileFixture().remove("[coordinates]"), 17, "[coordinates]; (EOF)not found!"},
      {ControlFileFixture().set("[coordinates]", "51.0\n13.5\nsouth\n"), 17,
       "reference meridian; defaultsnot found!"},
      {ControlFileFixture().set("[meteo_data_count]", "-1\n"), 17,
       "number of meteorological variables"},
      // names are read in sequence: a missing one at the end of the file
      {ControlFileFixture().remove("[meteo_names]").set("[meteo_names]", "temperature\n"), 17,
       "name of a meteorological input"},
      {ControlFileFixture().set("[meteo_names]", std::string(201, 'n') + "\nprecipitation\n"), 17,
       "name of a meteorological input"},
  };
  for (const auto& c : cases) {
    SetupRun run(c.fixture);
    EXPECT_EQ(run.runStages(1), c.code) << c.message;
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << run.messages();
  }
}

TEST(ModelTime, DatesAreLimitedToTheCalendar) {
  struct Case {
    // Start and end, each as hour, day, month and year. The blanks become line ends below, so that
    // each value stands on its own line.
    const char* body;
    ModelDate start;
    ModelDate end;
  };
  // Two-digit years belong to the 1900s: 84 becomes 1984 and 99 becomes 1999, while 1000 stays as
  // it is. In the second case the end year 2001 gives February 28 days, so the start on 29
  // February 2000 is moved to the 28th and not refused.
  const Case cases[] = {
      {"0 29 2 2000 24 31 12 2000", {0, 29, 2, 2000}, {24, 31, 12, 2000}},
      // February of the table follows the end year
      {"0 29 2 2000 24 31 12 2001", {0, 28, 2, 2000}, {24, 31, 12, 2001}},
      {"0 1 1 84 24 31 12 99", {0, 1, 1, 1984}, {24, 31, 12, 1999}},
      {"0 1 1 1000 24 31 12 1000", {0, 1, 1, 1000}, {24, 31, 12, 1000}},
  };
  for (const auto& c : cases) {
    std::string body;
    for (char ch : std::string(c.body)) body += ch == ' ' ? '\n' : ch;
    SetupRun run(ControlFileFixture().set("[model_time]", body + "\n"));
    ASSERT_EQ(run.runStages(kStagesUntilTimeIsRead), 0) << c.body << run.messages();
    const defaultini& setup = run.setup();
    // Comparing the keys covers year, month, day and hour in one step.
    EXPECT_EQ(dateKey(setup.startDate), dateKey(c.start)) << c.body;
    EXPECT_EQ(dateKey(setup.endDate), dateKey(c.end)) << c.body;
    EXPECT_EQ(setup.endDateKey, dateKey(c.end)) << c.body;
  }
  // Months, days and hours outside the calendar, and an end before the
  // start, stop the run with the line of the value.
  const struct {
    // The upper limit of the day follows the month: 30 for April, 28 for February 2003. In the
    // last case 24 h of 1 January and 0 h of 2 January are the same moment on the clock, but the
    // end still counts as earlier because its day is.
    const char* body;
    const char* message;
  } refused[] = {
      {"6 0 1 2001 12 31 12 2001", "(starting day): the value 0 is out of range"},
      {"6 1 0 2001 12 31 12 2001", "(starting month): the value 0 is out of range"},
      {"0 1 1 2001 12 31 13 2001", "(end month): the value 13 is out of range"},
      {"0 31 4 2001 0 28 2 2004", "(starting day): the value 31 is out of range; "
                                  "accepted are values from 1 to 30"},
      {"0 1 1 2001 0 29 2 2003", "(and day): the value 29 is out of range; accepted "
                                 "are values from 1 to 28"},
      {"25 1 1 2001 0 1 2 2003", "(starting hour): the value 25 is out of range"},
      {"0 2 1 2001 24 1 1 2001", "the end 1.1.2001 24 h lies before the start 2.1.2001 0 h"},
  };
  for (const auto& c : refused) {
    std::string body;
    for (char ch : std::string(c.body)) body += ch == ' ' ? '\n' : ch;
    SetupRun wrong(ControlFileFixture().set("[model_time]", body + "\n"));
    EXPECT_EQ(wrong.runStages(kStagesUntilTimeIsRead), 17) << c.body;
    EXPECT_NE(wrong.messages().find(c.message), std::string::npos) << wrong.messages();
  }
  // The list ends after the end day, so the end month is the first value that cannot be read, and
  // the message must name it.
  SetupRun run(ControlFileFixture().set("[model_time]", "0\n1\n1\n2000\n24\n31\n"));
  EXPECT_EQ(run.runStages(kStagesUntilTimeIsRead), 17);
  EXPECT_NE(run.messages().find("end month in ; defaultsnot found!"), std::string::npos)
      << run.messages();
}

TEST(SetupStages, RadiationCorrectionSectionMustExist) {
  SetupRun run(ControlFileFixture().remove("[radiation_correction]"));
  EXPECT_EQ(run.runStages(kStagesUntilTablesAreRead), 17);
  EXPECT_NE(run.messages().find("[radiation_correction]; (EOF)not found!"), std::string::npos);
}

// The section is optional and gives 1 substep when it is absent. A section that is present must
// hold a number.
TEST(SetupStages, GroundwaterSubsteps) {
  struct Case {
    const char* body;  // nullptr: no section
    int code;
    int substeps;
  };
  const Case cases[] = {{nullptr, 0, 1}, {"6\n", 0, 6}, {"many\n", 17, 0}};
  for (const auto& c : cases) {
    ControlFileFixture fixture;
    if (c.body != nullptr) fixture.set("[soil_surface_groundwater_substeps]", c.body);
    SetupRun run(fixture);
    // The set-up succeeds even with the body "many", because the stages do not read this section.
    // The error comes only when readGroundwaterSubsteps is called.
    ASSERT_EQ(run.runAll(), 0);
    int substeps = 0;
    // thrownCode gives -1 when nothing was thrown, so the 0 for success in the table has to be
    // translated.
    EXPECT_EQ(thrownCode([&] { substeps = run.setup().readGroundwaterSubsteps(); }),
              c.code == 0 ? -1 : c.code);
    if (c.code == 0) {
      EXPECT_EQ(substeps, c.substeps);
    }
  }
}

// The table is read only because [irrigation] holds 1. Its entries count from 1, so [2] is the
// second line with code 9.
TEST(SetupStages, IrrigationTableIsReadWhenSwitchedOn) {
  const std::string table =
      "2\n"
      "7 wheat 2 1 4.2 2.5 starting from 5 1 with 10 mm to 5 31 with 20 mm every 10 day\n"
      "9 rice 4 2 0.6\n";
  SetupRun run(ControlFileFixture().set("[irrigation]", "1\n").set("[irrigation_table]", table));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  ModelSettings settings;
  run.setup().handOverSettings(settings);
  ASSERT_NE(settings.irrigationTable, nullptr);
  ASSERT_EQ(settings.irrigationTable->count(), 2);
  // From 5 1 to 5 31 every 10 days gives four dates, 1, 11, 21 and 31 May, which matches the 4
  // expected here.
  EXPECT_EQ((*settings.irrigationTable)[1].tabcnt, 4);
  EXPECT_EQ((*settings.irrigationTable)[2].code, 9);

  // The TOPMODEL build neither reads nor hands over an irrigation table.
  SetupRun topmodel(ControlFileFixture().remove("[irrigation]"), kTopmodelSoilModel);
  ASSERT_EQ(topmodel.runAll(), 0) << topmodel.messages();
  ModelSettings topmodelSettings;
  topmodel.setup().handOverSettings(topmodelSettings);
  EXPECT_EQ(topmodelSettings.irrigationTable, nullptr);
}

TEST(SetupStages, IrrigationFailures) {
  struct Case {
    ControlFileFixture fixture;
    int code;
    const char* message;
  };
  // The switch is needed even when nothing is irrigated, and the table only when the switch is 1.
  // A table that is there but has a description that cannot be read stops with 29 instead of 17,
  // and the message gives the number of the entry.
  const Case cases[] = {
      {ControlFileFixture().remove("[irrigation]"), 17, "[irrigation]; (EOF)not found!"},
      {ControlFileFixture().set("[irrigation]", "1\n"), 17, "[irrigation_table]; (EOF)not found!"},
      {ControlFileFixture().set("[irrigation]", "1\n").set("[irrigation_table]",
                                                             "1\n3 maize 2 1 4 2 every day\n"),
       29, "irrigation description for irrigation type 1 is wrong"},
  };
  for (const auto& c : cases) {
    SetupRun run(c.fixture);
    EXPECT_EQ(run.runStages(kStagesUntilTablesAreRead), c.code) << c.message;
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << run.messages();
  }
}

}  // namespace
