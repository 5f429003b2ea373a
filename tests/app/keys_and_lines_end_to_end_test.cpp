// Both programs on the example basin (three days of its weather) with a key
// misspelt or the lines of the control file shifted: each run stops with a
// FATAL entry naming the user's control file, the line and the key (with
// the nearest known key), where it used to ignore the line and run on with
// defaults. Lines left over after a section's last value are named in a
// WARNING, and the run goes on.

#include <gtest/gtest.h>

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

}  // namespace
