// Unusual but valid set-ups that stored control files and grids hold, each
// on the example basin (three days of its weather): every run ends with
// exit 0, says what a user would want to know in a WARNING, and, where the
// set-up means nothing for the results, writes the outputs of the unchanged
// run.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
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
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::writeTextFile;

struct ValidSetupCase {
  const char* what;
  std::function<void(BadInputBasin&)> edit;
  bool sameOutputs;  // the set-up means nothing for the results
  const char* warning = nullptr;  // a WARNING entry holding this text, when given
  bool releases = false;          // the reservoir releases water on every day
};

// The example's text grids whose header the model reads, with the zone grid
// that gives the model its geometry.
const char* const kGrids[] = {"zone.asc", "dem.asc", "landuse.asc", "soil.asc"};

// Runs every case on the example; each ends with exit 0 and its WARNING,
// writes the unchanged run's outputs where the set-up means nothing for the
// results, and lets the reservoir release water where asked.
void expectEachRunsToItsEnd(const std::vector<ValidSetupCase>& cases) {
  BadInputBasin unchanged;
  const BadInputRun reference = unchanged.run(Program::halvovzo);
  ASSERT_EQ(reference.exitCode, 0) << halvo_test::outputTail(reference.output);
  const std::map<std::string, std::string> referenceOutputs(reference.outputs.begin(),
                                                            reference.outputs.end());
  for (const ValidSetupCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.edit(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    if (run.exitCode != 0) continue;
    if (c.warning != nullptr) {
      EXPECT_GE(halvo_test::warningsWithEvery(run.diagnostics, {c.warning}), 1U) << c.warning;
    }
    if (c.sameOutputs) {
      const std::map<std::string, std::string> outputs(run.outputs.begin(), run.outputs.end());
      EXPECT_EQ(outputs.size(), referenceOutputs.size());
      for (const auto& [name, content] : referenceOutputs) {
        const auto found = outputs.find(name);
        EXPECT_TRUE(found != outputs.end() && found->second == content)
            << name << " differs from the unchanged run's";
      }
    }
    if (c.releases) {
      const std::vector<double> outflows = halvo_test::reservoirColumn(run, "Qout[m3]");
      EXPECT_EQ(outflows.size(), 3U);
      for (double outflow : outflows) EXPECT_GT(outflow, 1000.0);  // [m³] a day
    }
  }
}

TEST(ValidSetupsEndToEnd, UnusualButValidSetupsRunToTheirEnd) {
  const std::vector<ValidSetupCase> cases = {
      // A replacement is any finite number: "below 0.1 mm is 0", and a
      // marker such as -9999 for what lies beyond a limit.
      {"precipitation below 0.1 mm replaced by 0",
       [](BadInputBasin& b) {
         b.replace(kControl, "0               lower limit [mm]", "0.1             lower limit [mm]");
       },
       false},
      {"a marker replacement below the lower limit",
       [](BadInputBasin& b) {
         b.replace(kControl, "0               lower limit [mm]\n0               replacement",
                   "0               lower limit [mm]\n-9999           replacement");
       },
       true},
      // A daily step applies a window from 6 h to 18 h every day, for the
      // share of the day it covers.
      {"a reservoir's rule window of hours in a daily model",
       [](BadInputBasin& b) {
         b.replace(kControl, "600000   3.0\n", "600000   3.0\nstart_hour = 6\nstop_hour = 18\n");
       },
       false, "rule column 1 (start_hour 6, stop_hour 18) applies from 5 to 18 h", true},
      // A ponding grid drawn over the lake only: no pond elsewhere.
      {"no-data in max_ponding_storage outside the lake",
       [](BadInputBasin& b) {
         const std::string lakes = readTextFile(b.file("lake_codes.asc"));
         std::set<std::pair<int, int>> lakeCells;
         halvo_test::withGridCells(lakes, [&](int row, int col, const std::string& value) {
           if (value != "-9999") lakeCells.insert({row, col});
           return value;
         });
         const std::string ponding = readTextFile(b.file("max_ponding.asc"));
         writeTextFile(b.file("max_ponding.asc"),
                       halvo_test::withGridCells(
                           ponding, [&](int row, int col, const std::string& value) {
                             return lakeCells.count({row, col}) != 0 ? value : "-9999";
                           }));
       },
       true, "(max_ponding_storage) holds no value (-9999) in 3391 cells of the model area"},
      // The text grid's own keys: the centre of the lower-left cell, upper
      // case, and no nodata_value line (its default is -9999).
      {"grids placed by xllcenter and yllcenter",
       [](BadInputBasin& b) {
         for (const char* grid : kGrids) {
           b.replace(grid, "xllcorner 3500000.0", "xllcenter 3500050.0");
           b.replace(grid, "yllcorner 5600000.0", "yllcenter 5600050.0");
         }
       },
       true},
      {"grid headers in upper case without nodata_value",
       [](BadInputBasin& b) {
         for (const char* grid : kGrids) {
           b.replace(grid, "ncols 80\nnrows 60\nxllcorner 3500000.0\nyllcorner 5600000.0\n"
                           "cellsize 100.0\nnodata_value -9999\n",
                     "NCOLS 80\nNROWS 60\nXLLCENTER 3500050.0\nYLLCENTER 5600050.0\n"
                     "CELLSIZE 100.0\n");
         }
       },
       true},
      // Any other method runs without solving the aquifer, as stored files
      // may switch it off; a typo must not go unsaid.
      {"groundwater flow method 3",
       [](BadInputBasin& b) {
         b.replace(kControl, "1               method: point iteration",
                   "3               method: point iteration");
       },
       false, "method 3 is neither 1 (point iteration) nor 2 (row-wise tridiagonal): the aquifer "
              "is not solved"},
      // Every elevation has the range of the elevation model.
      {"a fixed head of the upper aquifer 700 m below sea level",
       [](BadInputBasin& b) {
         b.replace(kControl, "gw_boundary_fix_h_1    fillcode = 0  readcode = 0  defaultValue = -9999",
                   "gw_boundary_fix_h_1    fillcode = 0  readcode = 0  defaultValue = -700");
       },
       false},
  };
  expectEachRunsToItsEnd(cases);
}

// Lines that a method, a switch or a count leaves unread stay in stored
// control files from one run to the next: each run goes on, with one
// WARNING naming the section's first such line.
TEST(ValidSetupsEndToEnd, LinesAMethodSwitchOrCountLeavesUnreadAreNamedAndTheRunGoesOn) {
  const std::string snowReadFlag =
      "1               read the storage grids: the snow cover the year ends with "
      "(scripts/make-example.py --start-state)\n";
  const std::string temperatureLimits =
      "60              replacement above it\n0               no climate scenario\n\n"
      "[precipitation]";
  const std::string lastLayer =
      "gwbal2.asc      balance of layer 2 [mm]\n3               write code: at the end of the run\n";
  const std::string lastStandardGrid =
      "Pheno_start1.asc        Pheno_start1        fillcode = 0  readcode = 1  writecode = 3  "
      "defaultValue = -1\n";
  const std::string irrigationEntry = "30 times every 3 days\n";
  const std::vector<ValidSetupCase> cases = {
      {"snow method 4 with the lines of the energy balance kept",
       [=](BadInputBasin& b) {
         b.replace(kControl, snowReadFlag,
                   snowReadFlag +
                       "snow_temperature.asc\n0\nsnow_temperature.sta 0\n"
                       "surface_temperature.asc\n0\nsurface_temperature.sta 0\n"
                       "input_mass.asc\n0\ninput_mass.sta 0\nmobile_mass.asc\n0\nmobile_mass.sta 0\n"
                       "deposition.asc\n0\ndeposition.sta 0\n60\n1.0\n30\n0.5\n1.0\n1.0\n");
       },
       true,
       "the line &quot;snow_temperature.asc&quot; and those after it up to the next section are "
       "read by no reader of [snow_model]"},
      {"interception method 11 with the canopy snow groups kept",
       [](BadInputBasin& b) {
         b.replace(kControl, "21              method", "11              method");
       },
       false,
       "the line &quot;scn_temperature.asc     name of the sub-canopy temperature grid&quot; and "
       "those after it up to the next section are read by no reader of [interception_model]"},
      {"soil method 2 with the lines of the dynamic step kept",
       [](BadInputBasin& b) {
         b.replace(kControl, "soil_storage.txt  name of the storage content file\n",
                   "soil_storage.txt  name of the storage content file\n"
                   "60              minimum dynamic time step [s]\n"
                   "soil_substeps.sta 0\nsubsteps.asc\n0\n");
       },
       true,
       "the line &quot;60              minimum dynamic time step [s]&quot; and those after it up "
       "to the next section are read by no reader of [unsatzon_model]"},
      {"a climate scenario table kept with the scenario off",
       [=](BadInputBasin& b) {
         b.replace(kControl, temperatureLimits,
                   "60              replacement above it\n0               no climate scenario\n"
                   "1               scenario method\n2               rows\n"
                   "3500000 5600000 1 1 1 1 1 1 1 1 1 1 1 1\n"
                   "3508000 5606000 1 1 1 1 1 1 1 1 1 1 1 1\n\n[precipitation]");
       },
       true, "the line &quot;1               scenario method&quot; and those after it"},
      {"the lines of a third aquifer layer with two layers counted",
       [=](BadInputBasin& b) {
         b.replace(kControl, lastLayer,
                   lastLayer + "gwhead3.asc\n0\ngwflowx3.asc\n0\ngwflowy3.asc\n0\ngwbal3.asc\n0\n");
       },
       true,
       "the line &quot;gwhead3.asc&quot; and those after it up to the next section are read by no "
       "reader of [groundwater_flow]"},
      {"no point series files with their block kept",
       [](BadInputBasin& b) { b.replace(kControl, "numfiles = 3;", "numfiles = 0;"); }, false,
       "the line &quot;{ filename = points.txt; header = snow_and_temperature_at_three_cells;&quot;"},
      {"an irrigation entry more than the count",
       [=](BadInputBasin& b) {
         b.replace(kControl, irrigationEntry,
                   irrigationEntry +
                       "2 arable_later 2 2 3.0 2.0 starting from 7 1 with 4 mm 10 times every 3 "
                       "days\n");
       },
       true, "the line &quot;2 arable_later 2 2 3.0 2.0 starting from 7 1"},
      {"a meteorological name more than the count",
       [](BadInputBasin& b) {
         b.replace(kControl, "air_pressure\n\n[model_time]",
                   "air_pressure\nrelative_sunshine\n\n[model_time]");
       },
       true, "the line &quot;relative_sunshine&quot; and those after it"},
      {"the subbasin output list's count lowered",
       [](BadInputBasin& b) { b.replace(kControl, "\n3\n1\n2\n3\n", "\n2\n1\n2\n3\n"); }, false,
       "the line &quot;3&quot; and those after it up to the next section are read by no reader of "
       "[output_list]"},
      {"a standard grid more than the count",
       [=](BadInputBasin& b) {
         b.replace(kControl, lastStandardGrid,
                   lastStandardGrid +
                       "extra_grid  extra_grid  fillcode = 0  readcode = 0  defaultValue = 0\n");
       },
       true, "the line &quot;extra_grid  extra_grid"},
      {"a variable grid more than the count",
       [](BadInputBasin& b) {
         b.replace(kControl, "0       variable grids",
                   "1       variable grids\nsoil.asc  soil_copy  0  -9999\n0\n1\n"
                   "soil.asc  soil_copy2  0  -9999\n0\n1");
       },
       true, "the line &quot;soil.asc  soil_copy2  0  -9999&quot; and those after it"},
  };
  expectEachRunsToItsEnd(cases);
}

// Spellings that mean what they say: off-words and "1;" for the grid
// formats, equal neighbouring keys of a rule table (a step), the soil
// method given as "Method =" or alone, and text grids that an editor began
// with a byte-order mark.
TEST(ValidSetupsEndToEnd, ValidSpellingsOfSwitchesTablesAndGridsRun) {
  const std::vector<ValidSetupCase> cases = {
      {"text grids switched on by 1;",
       [](BadInputBasin& b) { b.replace(kControl, "WriteAsciiGrids = 1", "WriteAsciiGrids = 1;"); },
       true},
      {"grid formats switched off by no, false and off",
       [](BadInputBasin& b) {
         b.replace(kControl, "WriteAsciiGrids = 1\n",
                   "WriteAsciiGrids = 1\nWriteDoubleGrids = no\nWriteNetcdfGrids = false\n"
                   "WriteNetcdfGrids = off;\n");
       },
       true},
      {"a rule table whose outflow steps at one volume",
       [](BadInputBasin& b) {
         b.replace(kControl, "100000   0.05\n300000   0.5", "100000   0.05\n100000   0.5");
       },
       false},
      {"the soil method as Method = MultipleHorizons and alone",
       [](BadInputBasin& b) {
         b.replace(kControl, "1 loam { method = MultipleHorizons;",
                   "1 loam { Method = MultipleHorizons;");
         b.replace(kControl, "2 sandy_loam { method = MultipleHorizons;",
                   "2 sandy_loam { MultipleHorizons;");
       },
       true},
      {"text grids beginning with a byte-order mark",
       [](BadInputBasin& b) {
         for (const char* grid : {"zone.asc", "dem.asc", "gw_fixed_head_2.asc", "max_ponding.asc"}) {
           writeTextFile(b.file(grid), "\xEF\xBB\xBF" + readTextFile(b.file(grid)));
         }
       },
       true},
  };
  expectEachRunsToItsEnd(cases);
}

}  // namespace
