// Both programs on the example basin (three days of its weather) with a key
// misspelt or the lines of the control file shifted: each run stops with a
// FATAL entry naming the user's control file, the line and the key (with
// the nearest known key), where it used to ignore the line and run on with
// defaults. Lines left over after a section's last value are named in a
// WARNING, and the run goes on.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::kControl;
using halvo_test::kTopmodelControl;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::withGridCells;
using halvo_test::writeTextFile;

struct KeyOrLineCase {
  const char* what;
  Program program;
  std::function<void(BadInputBasin&)> makeWrong;
  int code;
  // Fragments of one FATAL entry (quotes as the diagnostics file writes them).
  std::vector<const char*> message;
};

void expectStopsNamingTheLine(const KeyOrLineCase& c) {
  SCOPED_TRACE(c.what);
  BadInputBasin basin;
  c.makeWrong(basin);
  halvo_test::expectStopWithFatalEntry(basin, c.program, c.code,
                                       {c.message.begin(), c.message.end()});
}

TEST(KeysAndLinesEndToEnd, UnknownKeysStopNamingLineAndNearestKey) {
  const KeyOrLineCase cases[] = {
      {"a misspelt output directory key", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "DefaultOutputDirectory =", "DefaultOutputDirectroy =");
       },
       17,
       {"small_basin.ctl, section [output_interval], line 24",
        "unknown key &quot;DefaultOutputDirectroy&quot;",
        "did you mean &quot;DefaultOutputDirectory&quot;?"}},
      // Keys compare with their letter case.
      {"a key of the grid formats in other letter case", Program::halvovcz,
       [](BadInputBasin& b) {
         b.replace(kTopmodelControl, "WriteAsciiGrids = 1", "WriteASCIIGrids = 1");
       },
       17,
       {"small_basin_topmodel.ctl, section [output_interval]",
        "unknown key &quot;WriteASCIIGrids&quot;", "did you mean &quot;WriteAsciiGrids&quot;?"}},
      // The key lines go on after an empty line, up to the next section.
      {"a misspelt key after an empty line", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "WriteAsciiGrids = 1\n", "WriteAsciiGrids = 1\n\nWriteDoubleGrid = 0\n");
       },
       17,
       {"section [output_interval], line 27", "unknown key &quot;WriteDoubleGrid&quot;",
        "did you mean &quot;WriteDoubleGrids&quot;?"}},
      {"a rule key after an empty line is read", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "600000   3.0\n", "600000   3.0\n\nstart_hour = 25\n");
       },
       17,
       {"[abstraction_rule_reservoir_1]", "start_hour = 25"}},
      {"a misspelt rule key", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "600000   3.0\n", "600000   3.0\nstarthour = 6\n"); },
       17,
       {"section [abstraction_rule_reservoir_1], line 770",
        "unknown key &quot;starthour&quot;", "did you mean &quot;start_hour&quot;?"}},
      {"a misspelt key of a land-use entry", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45;\n}\n2 grassland", "  RootDist = 1; TReduWet = 0.95; HReduDry = 3.45; StressFactorDynPhn = 0.5;\n}\n2 grassland"); },
       29,
       {"section [landuse_table], line 142, entry 1 forest",
        "unknown key &quot;StressFactorDynPhn&quot;",
        "did you mean &quot;StressFactorDynPhen&quot;?"}},
      {"text that is no key = value item in a land-use entry", Program::halvovcz,
       [](BadInputBasin& b) { b.replace(kTopmodelControl, "RootDist = 1;", "RootDist = 1; IntercepCap 0.3;"); },
       29,
       {"section [landuse_table]", "entry 1 forest",
        "the text &quot;IntercepCap 0.3&quot; is no item of the form key = value"}},
      // A tuning key was found anywhere in its line: a misspelt one was
      // passed over, and a value that was no number kept the default.
      {"a misspelt tuning key", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "max_iterations = 100\n", "max_iteration = 100\n");
       },
       17,
       {"small_basin.ctl, section [unsatzon_tuning], line 653 (key line)",
        "unknown key &quot;max_iteration&quot;", "did you mean &quot;max_iterations&quot;?"}},
      {"a tuning value that is no number", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "max_error = 1e-5\n", "max_error = small\n"); },
       17,
       {"section [unsatzon_tuning], line 652 (max_error): the text &quot;small&quot; after the "
        "&quot;=&quot; of &quot;max_error = small&quot; is no number"}},
      {"a misspelt key of a soil entry", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "thickness = 0.2 0.3 0.5;\n}\n2 sandy_loam", "thickness = 0.2 0.3 0.5; ThicknesScaling = 2;\n}\n2 sandy_loam"); },
       29,
       {"section [soil_table], line 164, entry 1 loam", "unknown key &quot;ThicknesScaling&quot;",
        "did you mean &quot;ThicknessScaling&quot;?"}},
  };
  for (const KeyOrLineCase& c : cases) expectStopsNamingTheLine(c);
}

TEST(KeysAndLinesEndToEnd, LinesShiftedUnderTheirHeaderStopNamingTheFirstSuchLine) {
  const KeyOrLineCase cases[] = {
      // The header below its first line: every value would be taken one
      // line late, the last from the first key line.
      {"the [output_interval] header below its first line", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "[output_interval]\n24      progress interval",
                   "24      progress interval");
         b.replace(kControl, "0       warnings about", "[output_interval]\n0       warnings about");
       },
       17,
       {"small_basin.ctl, section [output_interval], line 24 (minutes to the interval end)",
        "the key line &quot;DefaultOutputDirectory = output/&quot; stands where a number is due"}},
  };
  for (const KeyOrLineCase& c : cases) expectStopsNamingTheLine(c);
}

// Lines a method, switch or count leaves unread are valid, but so do the
// lines of a section whose header was deleted look: the run goes on and
// names the first such line of the section, asking for a missing header.
TEST(KeysAndLinesEndToEnd, LinesLeftOverAreNamedInAWarning) {
  const KeyOrLineCase cases[] = {
      // Without its header the 30 lines of [heat_transfer] follow the
      // lines of [unsatzon_model], whose reader ends before them.
      {"the [heat_transfer] header deleted", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "[heat_transfer]\n", "\n"); }, 0,
       {"small_basin.ctl, section [unsatzon_model], line 619",
        "the line &quot;1               heat transfer in the soil (freezing and thawing) on&quot; "
        "and those after it up to the next section are read by no reader of [unsatzon_model]",
        "is a section header missing above this line?"}},
      {"a line too many at the end of a sub-model's section", Program::halvovcz,
       [](BadInputBasin& b) {
         b.replace(kTopmodelControl, "[infiltration_model]", "1 one line too many\n\n[infiltration_model]");
       },
       0,
       {"small_basin_topmodel.ctl", "the line &quot;1 one line too many&quot; and those after it",
        "up to the next section are read by no reader of [soil_model]"}},
  };
  for (const KeyOrLineCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.makeWrong(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, c.program, c.code);
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics, std::vector<std::string>(c.message.begin(), c.message.end())),
              1U)
        << run.diagnostics;
  }
}

// Lines a user means as they stand run: a misspelt section header is
// named with the header it likely means; a rule-table line with a
// description, a river wider than its cell, a southern melt season and a
// tuning key after an empty line are taken, the last three with a WARNING
// where the model changes or turns round what it was given; a control file
// may end with its routing descriptions.
TEST(KeysAndLinesEndToEnd, ValidLinesRunWithTheirWarning) {
  struct Case {
    const char* what;
    Program program;
    std::function<void(BadInputBasin&)> change;
    std::vector<std::string> warning;  // fragments of one WARNING; empty: none of `absent`
    const char* absent;                // a text no WARNING holds
  };
  const Case cases[] = {
      {"[heat_transfer] misspelt", Program::halvovzo,
       [](BadInputBasin& b) { b.replace(kControl, "[heat_transfer]\n", "[heat_transfr]\n"); },
       {"small_basin.ctl, line 618: the section header [heat_transfr] is known to neither "
        "program, so no reader takes its lines; did you mean [heat_transfer]?"},
       ""},
      // The TOPMODEL program knows the other program's headers too.
      {"a misspelt [heat_transfer] in the TOPMODEL program", Program::halvovcz,
       [](BadInputBasin& b) {
         b.replace(kTopmodelControl, "[special_output]", "[Heat_Transfer]\n0 off\n\n[special_output]");
       },
       {"small_basin_topmodel.ctl, line 527: the section header [Heat_Transfer]",
        "did you mean [heat_transfer]?"},
       ""},
      // An edited copy of [snow_model] pasted at the end of the file, as a
      // user trying a variant would: the run takes the first copy and names
      // the second with the line of the first.
      {"[snow_model] given a second time", Program::halvovzo,
       [](BadInputBasin& b) {
         std::string text = readTextFile(b.file(kControl));
         const std::size_t start = text.find("[snow_model]\n");
         std::string copy = text.substr(start, text.find("\n[", start) + 1 - start);
         halvo_test::replaceOnce(copy, "3.5             RMFMAX", "4.5             RMFMAX");
         text += "\n" + copy;
         writeTextFile(b.file(kControl), text);
       },
       {"small_basin.ctl, line 832: the section [snow_model] is given a second time; every reader "
        "takes the first (control file small_basin.ctl, line 401), so no reader takes the lines "
        "of this one"},
       ""},
      // Sections of the other program or of a sub-model switched off, and
      // every section of the examples once.
      {"the example's sections", Program::halvovzo, [](BadInputBasin&) {}, {},
       "known to neither program"},
      {"the example's sections once", Program::halvovzo, [](BadInputBasin&) {}, {},
       "given a second time"},
      {"[heat_transfer] in the TOPMODEL program", Program::halvovcz,
       [](BadInputBasin& b) {
         b.replace(kTopmodelControl, "[special_output]", "[heat_transfer]\n0 off\n\n[special_output]");
       },
       {}, "known to neither program"},
      {"a rule-table line with a description", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "600000   3.0\n", "600000   3.0     full lake: flood release\n");
       },
       {}, "full lake"},
      {"a river wider than its cell", Program::halvovzo,
       [](BadInputBasin& b) {
         writeTextFile(b.file("river_width.asc"),
                       withGridCells(readTextFile(b.file("river_width.asc")),
                                     [](int, int, const std::string& value) {
                                       return value == "-9999" || value == "0" ? value : "150";
                                     }));
       },
       {"grid river_width.asc (river_width) is wider than the cell size of 100 m in ",
        "cells of the model area: row ", "; there it is taken as 100 m"},
       ""},
      {"a midsummer melt factor below the midwinter one", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "3.5             RMFMAX", "1.0             RMFMAX");
       },
       {"section [snow_model], line 415 (RMFMAX): RMFMAX 1 is below RMFMIN 1.5: the seasonal "
        "melt factor then peaks in December"},
       ""},
      // The end of the file ends the routing descriptions: without the
      // optional sections after them the run used to stop with 38.
      {"the TOPMODEL control file ending with its routing descriptions", Program::halvovcz,
       [](BadInputBasin& b) {
         std::string text = readTextFile(b.file(kTopmodelControl));
         text.erase(text.find("\n[special_output]") + 1);
         while (text.ends_with("\n\n")) text.pop_back();
         writeTextFile(b.file(kTopmodelControl), text);
       },
       {"small_basin_topmodel.ctl has no section [special_output]: special_output is off"},
       ""},
      {"a soil tuning line after an empty line", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "max_error = 1e-5\nmax_iterations = 100\n",
                   "max_iterations = 100\n\nmax_error = 1e-6\n");
       },
       {}, "unsatzon_tuning"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.change(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, c.program, 0);
    if (!c.warning.empty()) {
      EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, c.warning), 1U) << run.diagnostics;
    }
    if (*c.absent != '\0') {
      for (const std::string& warning : halvo_test::warningEntries(run.diagnostics)) {
        EXPECT_FALSE(contains(warning, c.absent)) << warning;
      }
    }
  }
}

// A tuning key after an empty line is read: out of its range it stops.
TEST(KeysAndLinesEndToEnd, TuningKeyAfterAnEmptyLineIsRead) {
  BadInputBasin basin;
  basin.replace(kControl, "max_error = 1e-5\nmax_iterations = 100\n",
                "max_iterations = 100\n\nmax_error = 2\n");
  halvo_test::expectStopWithFatalEntry(
      basin, Program::halvovzo, 17,
      {"section [unsatzon_tuning], line 654 (max_error): the value 2 is out of range"});
}

// A key given twice in a section or table entry used to pass without a word,
// one of its values taken by a rule of the reader (the later line of
// [output_interval], the first item of a land-use entry, the last of a soil
// row). Where the reader has such a rule the run keeps it and a WARNING names
// both lines and the value taken; where it has none the run stops naming
// both lines.
TEST(KeysAndLinesEndToEnd, KeysGivenTwiceAreNamedWithBothLines) {
  struct Case {
    const char* what;
    Program program;
    std::function<void(BadInputBasin&)> change;
    int code;                            // 0: the run goes on with one WARNING
    std::vector<std::string> fragments;  // of the WARNING or FATAL entry
  };
  const Case cases[] = {
      {"the output folder given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "DefaultOutputDirectory = $out\n",
                   "DefaultOutputDirectory = elsewhere/\nDefaultOutputDirectory = $out\n");
       },
       0,
       {"small_basin.ctl, section [output_interval], line 25 (DefaultOutputDirectory): the key "
        "DefaultOutputDirectory is given a second time (first in control file ",
        "small_basin.ctl, line 24); the run takes the value of line 25, &quot;output/&quot;, and "
        "passes over that of line 24"}},
      {"a grid format given twice in the TOPMODEL program", Program::halvovcz,
       [](BadInputBasin& b) {
         b.replace(kTopmodelControl, "WriteAsciiGrids = 1",
                   "WriteAsciiGrids = 0\nWriteAsciiGrids = 1");
       },
       0,
       {"small_basin_topmodel.ctl, section [output_interval], line ", " (WriteAsciiGrids): ",
        "the run takes the value of line ", "&quot;1&quot;, and passes over that of line "}},
      {"a symbol defined twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "$set $step = 1440\n", "$set $step = 1440\n$set $step = 60\n");
       },
       0,
       {"small_basin.ctl, line 18 ($step): the symbol $step is given a second time (first in "
        "control file ",
        "small_basin.ctl, line 17); the run takes the value of line 17, &quot;1440&quot;, and "
        "passes over that of line 18"}},
      {"a land-use row given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "HReduDry = 3.45;\n}\n3 arable",
                   "HReduDry = 3.45;\n  LAI = 2 2 5 4 2;\n}\n3 arable");
       },
       0,
       {"section [landuse_table], line 149, entry 2 grassland (LAI): the key LAI is given a "
        "second time (first in control file ",
        "small_basin.ctl, line 145); the run takes the value of line 145, &quot;1 1.5 4.5 3.5 "
        "1&quot;, and passes over that of line 149"}},
      {"a soil row given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "thickness = 0.2 0.3 0.5;\n}\n2 sandy_loam",
                   "thickness = 0.2 0.3 0.5;\n  ksat = 4e-6 3e-6 1e-6;\n}\n2 sandy_loam");
       },
       0,
       {"section [soil_table], line 165, entry 1 loam (ksat): the key ksat is given a second "
        "time (first in control file ",
        "small_basin.ctl, line 163); the run takes the value of line 165, &quot;4e-6 3e-6 "
        "1e-6&quot;, and passes over that of line 163"}},
      {"a single soil value given twice", Program::halvovcz,
       [](BadInputBasin& b) {
         b.replace(kTopmodelControl, "suction = 250;\n}", "suction = 250;\n  suction = 300;\n}");
       },
       0,
       {"small_basin_topmodel.ctl, section [soil_table], line 137, entry 1 loam (suction): the "
        "key suction is given a second time (first in control file ",
        "small_basin_topmodel.ctl, line 136); the run takes the value of line 136, "
        "&quot;250&quot;, and passes over that of line 137"}},
      {"a fill code given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "soil.asc      soil_types          fillcode = 0",
                   "soil.asc      soil_types          fillcode = 0  fillcode = 1");
       },
       0,
       {"section [standard_grids], line 74, grid soil_types (fillcode): the key fillcode is "
        "given a second time (first in control file ",
        "small_basin.ctl, the first fillcode item of line 74); the run takes the value of the "
        "first fillcode item of line 74, &quot;0&quot;, and passes over that of the second "
        "fillcode item of line 74"}},
      {"a point-output list given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "    Xcoords = 3503950, 3503950, 3503950, 3503950; Ycoords = 5602350",
                   "    Xcoords = 3503950, 3503950;\n    Xcoords = 3503950, 3503950, 3503950, "
                   "3503950; Ycoords = 5602350");
       },
       0,
       {"section [special_output], line 817, file block 3, entity 1 (Xcoords): the key Xcoords "
        "is given a second time (first in control file ",
        "small_basin.ctl, line 816); the run takes the value of line 817, &quot;3503950, "
        "3503950, 3503950, 3503950&quot;, and passes over that of line 816"}},
      {"a data-assimilation list given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "listfilename = swe_survey.txt;\n",
                   "listfilename = swe_survey.txt;\n       listfilename = swe_survey_2004.txt;\n");
       },
       0,
       {"section [data_assimilation], line 829, rule 1 (listfilename): the key listfilename is "
        "given a second time (first in control file ",
        "small_basin.ctl, line 828); the run takes the value of line 828, "
        "&quot;swe_survey.txt&quot;, and passes over that of line 829"}},
      // Nothing says which of two lines of these sections counts.
      {"a groundwater tuning key given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "[lake_model]\n",
                   "[groundwater_tuning]\nfrozenDepthScaling = 1\nfrozenDepthScaling = 0.5\n\n"
                   "[lake_model]\n");
       },
       17,
       {"small_basin.ctl, section [groundwater_tuning], line 735 (frozenDepthScaling): the key "
        "frozenDepthScaling is given a second time (first in control file ",
        "small_basin.ctl, line 734); a key stands once in a section: one of the two values "
        "would be passed over"}},
      {"a rule key given twice", Program::halvovzo,
       [](BadInputBasin& b) {
         b.replace(kControl, "600000   3.0\n", "600000   3.0\nTargetCap = 5\nTargetCap = 4\n");
       },
       17,
       {"small_basin.ctl, section [abstraction_rule_reservoir_1], line 771 (TargetCap): the key "
        "TargetCap is given a second time (first in control file ",
        "small_basin.ctl, line 770)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.change(basin);
    if (c.code != 0) {
      halvo_test::expectStopWithFatalEntry(basin, c.program, c.code, c.fragments);
      continue;
    }
    const BadInputRun run = halvo_test::runExpectingStatus(basin, c.program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, c.fragments), 1U) << run.diagnostics;
  }
}

// The same key in two entries, entities or blocks is no repetition: the
// example's land uses, soil types and point-output entities all give the
// same keys, and both programs run it without a word about them.
TEST(KeysAndLinesEndToEnd, KeysOfDifferentEntriesAreNoRepetition) {
  for (Program program : {Program::halvovzo, Program::halvovcz}) {
    SCOPED_TRACE(halvo_test::programName(program));
    BadInputBasin basin;
    const BadInputRun run = halvo_test::runExpectingStatus(basin, program, 0);
    for (const std::string& warning : halvo_test::warningEntries(run.diagnostics)) {
      EXPECT_FALSE(contains(warning, " is given ")) << warning;
    }
  }
}

// A file the control file names that is not there stops the run naming the
// control file's section and line, the folder it was looked for in and the
// system's reason.
TEST(KeysAndLinesEndToEnd, MissingFilesNameTheirLineTheFolderAndTheReason) {
  struct Case {
    const char* file;
    Program program;
    int code;
    std::vector<const char*> message;
  };
  const Case cases[] = {
      {"temperature.dat", Program::halvovzo, 49,
       {"error opening temperature.dat. It is named in control file ",
        "small_basin.ctl, section [temperature], line 175 and was looked for in the folder ",
        ": No such file or directory"}},
      {"soil.asc", Program::halvovzo, 21,
       {"still error opening soil.asc - no retry. It is named in control file ",
        "small_basin.ctl, section [standard_grids], line 74 and was looked for in the folder ",
        ": No such file or directory"}},
      {"precipitation.dat", Program::halvovcz, 49,
       {"error opening precipitation.dat. It is named in control file ",
        "small_basin_topmodel.ctl, section [precipitation], line 168",
        ": No such file or directory"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    BadInputBasin basin;
    std::filesystem::remove(basin.file(c.file));
    const BadInputRun run = halvo_test::expectStopWithFatalEntry(
        basin, c.program, c.code, {c.message.begin(), c.message.end()});
    // The folder is the run's own.
    EXPECT_TRUE(contains(run.diagnostics,
                         "looked for in the folder " +
                             std::filesystem::path(basin.file(c.file)).parent_path().string()))
        << run.diagnostics;
  }
}

}  // namespace
