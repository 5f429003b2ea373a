// The example basin (three days of its weather) with one parameter grid cell,
// one word of the control file or one table out of order: each run stops
// with its code and a FATAL entry that names the file, the row and column
// or the line, the value and what is accepted. Before, each ran to exit 0
// with changed results.

#include <gtest/gtest.h>

#include <functional>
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

// Each test lists bad edits in a table of cases, and expectStop applies each edit to its own new
// basin, runs the program and checks the exit code and the FATAL text. The edits come from
// gridCell and controlLine, which only build functions, so nothing touches a basin until
// expectStop calls them. The last test goes the other way: it stacks unusual but valid input in
// one basin and expects a run without faults.
struct WordOrCellCase {
  const char* what;
  std::function<void(BadInputBasin&)> edit;
  // In these tables a grid cell stops with 22, a numfiles word with 104 and the other control file
  // words with 17.
  int code;
  std::vector<std::string> reason;  // fragments of one FATAL entry
};

void expectStop(const WordOrCellCase& c) {
  SCOPED_TRACE(c.what);
  // A new basin for each case keeps one case's edit from reaching the next.
  BadInputBasin basin;
  c.edit(basin);
  halvo_test::expectStopWithFatalEntry(basin, Program::halvovzo, c.code, c.reason);
}

// Rewrites one cell (or, with `wholeRow`, the cell's row) of the example's
// grid `name` in the first row that holds a basin cell.
std::function<void(BadInputBasin&)> gridCell(const std::string& name, const std::string& value,
                                             bool wholeRow) {
  // Captures by value, because name and value may refer to temporaries that are gone when the edit
  // finally runs.
  return [=](BadInputBasin& basin) {
    const auto [row, col] = halvo_test::firstBasinCell();
    const std::string text = halvo_test::readTextFile(basin.file(name));
    // The captures row = row and col = col make copies, since a C++17 lambda cannot capture
    // structured bindings directly.
    halvo_test::writeTextFile(
        basin.file(name),
        halvo_test::withGridCells(text, [&, row = row, col = col](int r, int c,
                                                                  const std::string& old) {
          // With wholeRow the cells of that row outside the basin change too; elsewhere the old
          // text goes back as it was.
          return r == row && (wholeRow || c == col) ? value : old;
        }));
  };
}

// The text in from has to match the control file with its exact run of blanks, and it may span
// lines, as the reservoir rule's two table points do.
std::function<void(BadInputBasin&)> controlLine(const std::string& from, const std::string& to) {
  return [=](BadInputBasin& basin) { basin.replace(kControl, from, to); };
}

// Uses the same cell as gridCell, so the expected position follows the edit: row 3 and col 7 would
// give "in row 3, col 7".
std::string firstCellInColText() {
  const auto [row, col] = halvo_test::firstBasinCell();
  return "in row " + std::to_string(row) + ", col " + std::to_string(col);
}

// -9999 is a fault in the leakage grid but means "not given" in the fixed head grid, so the fixed
// head case uses -1e6, which the message prints as -1e+06.
TEST(InputWordsAndCellsEndToEnd, AParameterGridCellOutsideItsRangeOrWithoutValueStops) {
  // Only the row is needed here: the no-data case changes the whole row, and its expected text
  // leaves the column open.
  const auto [row, col] = halvo_test::firstBasinCell();
  (void)col;
  const WordOrCellCase cases[] = {
      {"a leakage factor of 2^31 1/s", gridCell("gw_kolmation_1.asc", "2147483648", false), 22,
       {"gw_kolmation_1.asc (gw_kolmation_1) holds 2147483648 " + firstCellInColText(),
        "accepted are values from 0 to 1 1/s"}},
      {"a row of no-data leakage factors", gridCell("gw_kolmation_1.asc", "-9999", true), 22,
       {"gw_kolmation_1.asc (gw_kolmation_1) holds no value (-9999) in row " +
            std::to_string(row),
        "a cell of the model area"}},
      {"a fixed head below the earth's lowest ground", gridCell("gw_fixed_head_2.asc", "-1e6", false),
       22, {"gw_fixed_head_2.asc (gw_boundary_fix_h_2) holds -1e+06 " + firstCellInColText(),
            "accepted are values from -1000 to 9000 m, or -9999 (not given)"}},
      {"a river 1e30 m deep", gridCell("river_depth.asc", "1e30", false), 22,
       {"river_depth.asc (river_depth) holds 1e+30 " + firstCellInColText()}},
  };
  for (const WordOrCellCase& c : cases) expectStop(c);
}

// A lenient reader could let these words through: 1,2 reads as 1 up to the comma, 1e-300 truncates
// to 0 as an integer, and nan compares false with both ends of a range.
TEST(InputWordsAndCellsEndToEnd, ANumberIsTheWholeWordAndASwitchIsZeroOrOne) {
  const WordOrCellCase cases[] = {
      {"a decimal comma", controlLine("1.2             snow: constant", "1,2             snow: constant"),
       17,
       {"section [precipitation_correction], line", "the word", "1,2",
        "is no number; accepted are numbers written as one word"}},
      {"a fill code of 1e-300",
       controlLine("landuse.asc   landuse             fillcode = 0",
                   "landuse.asc   landuse             fillcode = 1e-300"),
       17, {"section [standard_grids], line", "fillcode of grid landuse",
            "the value 1e-300 is out of range"}},
      {"numfiles = nan", controlLine("numfiles = 3;", "numfiles = nan;"), 104,
       {"section [special_output], line", "numfiles", "the value nan is out of range"}},
      {"numfiles = abc", controlLine("numfiles = 3;", "numfiles = abc;"), 104,
       {"section [special_output], line", "the value abc is out of range"}},
      {"text grids switched on by yes", controlLine("WriteAsciiGrids = 1", "WriteAsciiGrids = yes"),
       17, {"section [output_interval], line", "WriteAsciiGrids",
            "yes", "is no switch; accepted are whole numbers from 0 to 1 (0 off, 1 on)"}},
      {"text grids switched on by 1,0", controlLine("WriteAsciiGrids = 1", "WriteAsciiGrids = 1,0"),
       17, {"WriteAsciiGrids", "1,0", "is no switch"}},
  };
  for (const WordOrCellCase& c : cases) expectStop(c);
}

// Both faults lie between two lines, so each edit replaces the pair together. The volumes trade
// places while the discharges stay, which puts 300000 at point 4 below 600000 at point 3; the
// sub-steps become 1800 s against 300 s.
TEST(InputWordsAndCellsEndToEnd, ALookupTableOutOfOrderOrCrossedSubStepLimitsStop) {
  const WordOrCellCase cases[] = {
      {"reservoir rule volumes 0, 100000, 600000, 300000",
       controlLine("300000   0.5\n600000   3.0", "600000   0.5\n300000   3.0"), 17,
       {"section [abstraction_rule_reservoir_1], line", "table point 4, first column",
        "the value 300000 is below 600000 of table point 3"}},
      {"the shortest surface sub-step above the longest",
       controlLine("300             shortest sub-step [s]\n3600            longest sub-step [s]",
                   "1800            shortest sub-step [s]\n300             longest sub-step [s]"),
       17, {"section [SurfaceRoutingModel], line", "minimum sub time step",
            "the shortest sub-step of 1800 s", "is longer than the longest of 300 s"}},
  };
  for (const WordOrCellCase& c : cases) expectStop(c);
}

// The spellings of a number stored files use, and a boundary grid's no-data
// cells (no fixed head there), keep the example running.
TEST(InputWordsAndCellsEndToEnd, ValidSpellingsAndMeaningfulNoDataStillRun) {
  BadInputBasin basin;
  basin.replace(kControl, "1.2             snow: constant", "+1.2E0          snow: constant");
  // Words set off by blanks after the switch are accepted, unlike 1,0, which is one word.
  basin.replace(kControl, "WriteAsciiGrids = 1", "WriteAsciiGrids = 1   text grids");
  basin.replace(kControl, "0       minutes from the hour", "0.      minutes from the hour");
  // gridCell returns the edit, and the second pair of parentheses applies it to this basin at
  // once.
  gridCell("gw_fixed_head_2.asc", "-9999", true)(basin);
  const BadInputRun run = basin.run(Program::halvovzo);
  // ADD_FAILURE does not end the test, so all the faults are listed and the exit code is still
  // checked.
  for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
  EXPECT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
}

}  // namespace
