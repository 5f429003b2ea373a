// Both programs on the example basin (three days of its weather) continuing
// from a warm state after a calibration changed a capacity: the saturated or
// residual water content of a soil, the share of its snow a snow cover holds
// as water (CWH), the water a canopy holds, the snow its crowns hold. A
// stored value beyond the new capacity, as far as a calibration explains it,
// starts at the new capacity or leaves its store with the first step, and
// one WARNING says in how many cells and how much water over the basin; the
// water the store holds together with what left it is what the run without
// the change has. A value no calibration explains (a percentage, a negative
// content, more liquid water than the snow's own water equivalent, ten times
// what any canopy or crown of the run holds) still stops the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/bad_input_basin.h"
#include "core/value_checks.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::withGridCells;
using halvo_test::writeTextFile;

// The mean water of the soil columns at the start of the basin's last run
// [m], as its model log gives it (six decimals).
double startSoilWater(const BadInputBasin& basin) {
  const std::string log = readTextFile(basin.file("modell_0.log"));
  const std::string label = "mean soil water content for all cells at model-start: ";
  const std::size_t at = log.rfind(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "modell_0.log gives no start soil water";
    return 0.0;
  }
  return std::stod(log.substr(at + label.size()));
}

// The value of every cell of the model area of a text grid, by row and column.
std::map<std::pair<int, int>, double> modelCells(const std::string& gridText) {
  std::map<std::pair<int, int>, double> cells;
  withGridCells(gridText, [&](int r, int c, const std::string& v) {
    if (std::stod(v) != -9999.0) cells[{r, c}] = std::stod(v);
    return v;
  });
  return cells;
}

// The example's state was spun up with saturated water contents of 0.41,
// 0.39 and 0.37 m3/m3 and residual ones of 0.04, 0.04 and 0.03 m3/m3 for its
// sandy loam, whose driest layers hold 0.13 to 0.27 m3/m3. A calibration run
// lowers the saturated ones by 0.02 or raises the residual ones to 0.18: the
// stored water beyond the new values starts at them, and one WARNING says in
// how many cells and how much water that removed or added, the difference
// of the columns' water at the start. A water content that cannot be one (41,
// a percentage; -0.05) still stops the run, with the new values as limits.
TEST(RecalibratedStateEndToEnd, WaterContentsBeyondTheNewSoilTableStartAtItWithOneWarning) {
  struct WaterContentCase {
    const char* what;
    const char* from;
    const char* to;
    const char* limit;
    const char* change;
    double sign;  // of the change of the columns' water
  };
  const WaterContentCase cases[] = {
      {"saturated water content lowered by 0.02", "theta_sat = 0.41 0.39 0.37",
       "theta_sat = 0.39 0.37 0.35", "lies above the saturated water content of the soil table",
       "which removed ", -1.0},
      {"residual water content raised to 0.18", "theta_res = 0.04 0.04 0.03",
       "theta_res = 0.18 0.18 0.18", "lies below the residual water content of the soil table",
       "which added ", 1.0},
  };
  BadInputBasin plain;
  const BadInputRun plainRun = halvo_test::runExpectingStatus(plain, Program::halvovzo, 0);
  for (const WaterContentCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(halvo_test::warningsWithEvery(plainRun.diagnostics, {c.limit}), 0U);
    const std::vector<std::string> warned = {
        "start state theta.stack (theta): the water content of ",
        " cells of the model area " + std::string(c.limit), "there it starts at it, " +
        std::string(c.change), " mm of water over the basin"};
    BadInputBasin basin;
    basin.replace("small_basin.ctl", c.from, c.to);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    ASSERT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warned), 1U);
    // The water changed is what the columns hold more or less at the start
    // than from the same state without the change [mm over the basin].
    const double changed = halvo_test::numberInWarning(run.diagnostics, c.change);
    const double difference = (startSoilWater(basin) - startSoilWater(plain)) * 1000.0;
    EXPECT_GT(changed, 1.0);
    EXPECT_NEAR(c.sign * changed, difference, 0.002);
    EXPECT_GT(halvo_test::numberInWarning(run.diagnostics, "the water content of "), 0.0);
  }
  const struct {
    const char* what;
    const char* value;
    const char* accepted;
  } stops[] = {
      {"a percentage in one cell", "41", "m3/m3 (residual to saturated water content)"},
      {"a negative water content in one cell", "-0.05",
       "m3/m3 (residual to saturated water content)"},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.what);
    BadInputBasin basin;
    basin.replace("small_basin.ctl", cases[0].from, cases[0].to);
    basin.replace("small_basin.ctl", cases[1].from, cases[1].to);
    std::string stack = readTextFile(basin.file("theta.stack"));
    const std::size_t at = stack.find("\n0.41");
    ASSERT_NE(at, std::string::npos);
    stack.replace(at + 1, stack.find('\n', at + 1) - at - 1, stop.value);
    writeTextFile(basin.file("theta.stack"), stack);
    halvo_test::expectStopWithFatalEntry(
        basin, Program::halvovzo, 22,
        {"start state theta.stack (theta) holds " + std::string(stop.value) + " in",
         stop.accepted});
  }
}

struct SnowStateFiles {
  Program program;
  const char* solid;
  const char* liquid;
  const char* outputFolder;
};

// The share of their snow that the example's snow covers hold as water
// (CWH), and the share a calibration run takes instead.
constexpr double kStoredHold = 0.1;
constexpr const char* kStoredHoldLine = "0.1             CWH for snow model";
constexpr const char* kLowerHoldLine = "0.05            CWH for snow model";
constexpr double kLowerHold = 0.05;

// The example's snow cover as a thaw day leaves it: every cell's snow holds
// as much water as CWH 0.1 lets it.
void thawTheStoredSnow(BadInputBasin& basin, const SnowStateFiles& files) {
  const std::map<std::pair<int, int>, double> solid =
      modelCells(readTextFile(basin.file(files.solid)));
  writeTextFile(basin.file(files.liquid),
                withGridCells(readTextFile(basin.file(files.liquid)),
                              [&](int r, int c, const std::string& v) {
                                const auto at = solid.find({r, c});
                                if (at == solid.end()) return v;
                                return numberText(kStoredHold * at->second);
                              }));
}

// The water of the snow cover at the end of the first day and what left it
// that day [mm over the basin].
double snowAndOutflowOfTheFirstDay(const BadInputRun& run) {
  return halvo_test::firstDayTotal(run, "snow_storage.sta") +
         halvo_test::firstDayTotal(run, "snow_outflow.sta");
}

// A warm state of a thaw day, continued with a lower CWH (0.05 instead of
// 0.1): the water the snow no longer holds leaves it with the first step,
// the first day's snow and outflow together are the run's without the
// change, and one WARNING names the cells and the water. Liquid water above
// the snow's own water equivalent, which no CWH explains, still stops.
TEST(RecalibratedStateEndToEnd, WaterAboveALowerSnowHoldLeavesTheSnowWithTheFirstStep) {
  const SnowStateFiles programs[] = {
      {Program::halvovzo, "snow_solid.asc", "snow_liquid.asc", "output"},
      {Program::halvovcz, "snow_solid_topmodel.asc", "snow_liquid_topmodel.asc", "output_topmodel"},
  };
  for (const SnowStateFiles& files : programs) {
    SCOPED_TRACE(halvo_test::programName(files.program));
    const std::string control = files.program == Program::halvovzo ? "small_basin.ctl"
                                                                   : "small_basin_topmodel.ctl";
    const std::vector<std::string> warned = {
        std::string("start state ") + files.liquid + " (snowstorage_liquid): the liquid water of ",
        " cells of the model area lies above what their snow holds with CWH 0.05",
        " mm of water over the basin, which the first step lets leave the snow as its outflow"};
    BadInputBasin stored;
    thawTheStoredSnow(stored, files);
    const BadInputRun storedRun = halvo_test::runExpectingStatus(stored, files.program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(storedRun.diagnostics, {warned[1]}), 0U);

    BadInputBasin lower;
    thawTheStoredSnow(lower, files);
    lower.replace(control, kStoredHoldLine, kLowerHoldLine);
    const BadInputRun run = halvo_test::runExpectingStatus(lower, files.program, 0);
    ASSERT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warned), 1U);
    // What the stored snow holds above the new hold, cell by cell.
    const auto solid = modelCells(readTextFile(lower.file(files.solid)));
    const auto liquid = modelCells(readTextFile(lower.file(files.liquid)));
    double above = 0.0;  // [mm x cells]
    long cells = 0;
    for (const auto& [cell, water] : liquid) {
      const double excess = water - kLowerHold * solid.at(cell);
      if (excess <= 0.0) continue;
      above += excess;
      ++cells;
    }
    EXPECT_GT(cells, 1000);
    EXPECT_NEAR(halvo_test::numberInWarning(run.diagnostics, "the liquid water of "), cells, 0.0);
    EXPECT_NEAR(halvo_test::numberInWarning(run.diagnostics, "(CWH times the solid water equivalent): "),
                above / static_cast<double>(liquid.size()), 0.01);
    // The first day's snow and outflow hold the water of the run without
    // the change: nothing is lost or made.
    EXPECT_NEAR(snowAndOutflowOfTheFirstDay(run), snowAndOutflowOfTheFirstDay(storedRun), 0.002);
    EXPECT_GT(snowAndOutflowOfTheFirstDay(run), 1.0);

    BadInputBasin beyond;
    const auto [row, col] = halvo_test::firstBasinCell();
    const double snow = modelCells(readTextFile(beyond.file(files.solid))).at({row, col});
    halvo_test::setFirstBasinCell(beyond, files.liquid, numberText(snow * 1.01));
    beyond.replace(control, kStoredHoldLine, kLowerHoldLine);
    halvo_test::expectStopWithFatalEntry(
        beyond, files.program, 22,
        {std::string(files.liquid) + " (snowstorage_liquid) holds " +
             numberText(snow * 1.01),
         "at most the cell&apos;s solid water equivalent of",
         "no snow holds more liquid water, whatever its CWH"});
  }
}

// The glacier example's own end state of 31 October 2000: its glacier cells
// follow the glacier's degree-day rules, which keep the rain of cold days in
// the snow until a day melts it, and hold more liquid water than CWH times
// their snow. That state starts the next run as it is (it stopped the run),
// and with CWH 0.05 the WARNING counts only the cells off the glaciers,
// whose water the first step releases.
TEST(RecalibratedStateEndToEnd, TheGlacierExamplesOwnSnowStartsTheNextRun) {
  halvo_test::TempDir first;
  halvo_test::copyGlacierExample(first.path());
  const std::string control = "glacier_basin.ctl";
  std::string text = readTextFile(first.file(control));
  for (const char* grid : {"snow_days.asc       name of the snow-cover days grid\n",
                           "snow_age.asc        name of the snow age grid\n",
                           "snow_solid.asc      name of the solid snow storage grid\n",
                           "snow_liquid.asc     name of the liquid snow storage grid\n"}) {
    halvo_test::replaceOnce(text, std::string(grid) + "0", std::string(grid) + "3");
  }
  halvo_test::replaceOnce(text, "snow_storage.asc    name of the total snow storage grid\n7",
                          "snow_storage.asc    name of the total snow storage grid\n3");
  halvo_test::setRunEnd(text, 31, 10, 2000);
  writeTextFile(first.file(control), text);
  const auto written = halvo_test::runHalvovzoIn(first.path(), control, "OMP_NUM_THREADS=1");
  ASSERT_EQ(written.exitCode, 0) << halvo_test::outputTail(written.output);

  // The state's snow beyond each hold, off the glaciers and on them.
  const auto solid = modelCells(readTextFile(first.file("output/snow_solid.asc")));
  const auto liquid = modelCells(readTextFile(first.file("output/snow_liquid.asc")));
  const auto glacier = modelCells(readTextFile(first.file("glacier_fraction.asc")));
  const auto cellsAbove = [&](double hold, bool onGlaciers) {
    long cells = 0;
    for (const auto& [cell, water] : liquid) {
      const bool onGlacier = glacier.count(cell) > 0 && glacier.at(cell) > 0.0;
      if (onGlacier == onGlaciers && water > hold * solid.at(cell) * (1.0 + 1e-5)) ++cells;
    }
    return cells;
  };
  EXPECT_GT(cellsAbove(kStoredHold, true), 0);
  EXPECT_EQ(cellsAbove(kStoredHold, false), 0);
  EXPECT_GT(cellsAbove(kLowerHold, false), 0);

  for (const bool lower : {false, true}) {
    SCOPED_TRACE(lower ? "CWH 0.05" : "CWH 0.1");
    halvo_test::TempDir next;
    halvo_test::copyGlacierExample(next.path());
    for (const char* grid :
         {"snow_solid.asc", "snow_liquid.asc", "snow_storage.asc", "snow_days.asc", "snow_age.asc"}) {
      std::filesystem::copy_file(first.path() / "output" / grid, next.path() / grid);
    }
    text = readTextFile(first.file(control));
    halvo_test::replaceOnce(text, "0               read the storage grids from files (1)",
                            "1               read the storage grids from files (1)");
    if (lower) halvo_test::replaceOnce(text, kStoredHoldLine, kLowerHoldLine);
    halvo_test::setRunStart(text, 1, 11);
    halvo_test::setRunEnd(text, 5, 11, 2000);
    writeTextFile(next.file(control), text);
    const auto run =
        halvo_test::runHalvovzoIn(next.path(), control + " -diagfile:diag.xml", "OMP_NUM_THREADS=1");
    ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    const std::string diagnostics = readTextFile(next.file("diag.xml"));
    const std::vector<std::string> warned = {
        "start state snow_liquid.asc (snowstorage_liquid): the liquid water of ",
        " cells of the model area lies above what their snow holds"};
    EXPECT_EQ(halvo_test::warningsWithEvery(diagnostics, warned), lower ? 1U : 0U);
    if (lower) {
      EXPECT_EQ(halvo_test::numberInWarning(diagnostics, "the liquid water of "), cellsAbove(kLowerHold, false));
    }
  }
}

struct CanopyStateFiles {
  Program program;
  const char* cell;   // the cell's store, interception_storage0
  const char* layer;  // the store of the one vegetation layer, interception_storage1
};

const CanopyStateFiles kCanopyStates[] = {
    {Program::halvovzo, "is.asc", "is_Layer_1.asc"},
    {Program::halvovcz, "is_topmodel.asc", "is_topmodel_Layer_1.asc"},
};

// Every cell of the model area of a stored canopy holding `water` [mm].
void fillStoredCanopy(BadInputBasin& basin, const std::string& grid, const std::string& water) {
  writeTextFile(basin.file(grid), withGridCells(readTextFile(basin.file(grid)),
                                                [&](int, int, const std::string& v) {
                                                  return v == "-9999" ? v : water;
                                                }));
}

// The water of the canopy at the end of the first day, with what left it
// that day as evaporation and throughfall [mm over the basin].
double canopyAndOutflowOfTheFirstDay(const BadInputRun& run) {
  return halvo_test::firstDayTotal(run, "is.sta") + halvo_test::firstDayTotal(run, "ei.sta") +
         halvo_test::firstDayTotal(run, "throughfall.sta");
}

// The example's canopies hold at most 0.45 mm (the forest's winter leaf
// area of 1.5 times 0.3 mm per unit of leaf area); the largest capacity of
// its land uses is the forest's in full leaf, 6 x 0.3 = 1.8 mm. A state
// holding 5 mm on every canopy (a capacity lowered by a calibration, or a
// land use of less leaf area) runs: the water above the canopy's capacity
// leaves with the first step, the first day's canopy, evaporation and
// throughfall hold the 5 mm, and one WARNING names the cells and the
// water. Beyond ten times the largest capacity (18 mm: 100 mm, 1e4 mm),
// and a negative store, the run stops naming the file, the cell, the value
// and the range.
TEST(RecalibratedStateEndToEnd, CanopyWaterAboveTheCapacityLeavesWithTheFirstStep) {
  const std::string cell = "row 3, col 29";
  for (const CanopyStateFiles& files : kCanopyStates) {
    SCOPED_TRACE(halvo_test::programName(files.program));
    BadInputBasin plain;
    const BadInputRun plainRun = halvo_test::runExpectingStatus(plain, files.program, 0);
    const std::vector<std::string> warned = {
        std::string("start state ") + files.layer + " (interception_storage1): the canopy water of ",
        " cells of the model area lies above what their canopy holds at the state&apos;s date",
        " mm of water over the basin, which leaves the canopy with the first step"};
    EXPECT_EQ(halvo_test::warningsWithEvery(plainRun.diagnostics, {warned[1]}), 0U);
    const std::vector<double> stored = halvo_test::validGridValues(plain.file(files.layer));
    EXPECT_LT(*std::max_element(stored.begin(), stored.end()), 0.5);

    BadInputBasin wet;
    fillStoredCanopy(wet, files.layer, "5");
    fillStoredCanopy(wet, files.cell, "5");
    const BadInputRun run = halvo_test::runExpectingStatus(wet, files.program, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warned), 1U);
    EXPECT_GT(halvo_test::numberInWarning(run.diagnostics, "the canopy water of "), 1000.0);
    const double above = halvo_test::numberInWarning(run.diagnostics, "times the leaf area): ");
    EXPECT_GT(above, 4.5);
    EXPECT_LT(above, 5.0);
    // The 5 mm stay in the model: the first day's canopy, evaporation and
    // throughfall hold what the stored canopy holds more than the example's.
    EXPECT_NEAR(canopyAndOutflowOfTheFirstDay(run) - canopyAndOutflowOfTheFirstDay(plainRun),
                5.0 - halvo_test::meanOf(stored), 0.01);

    const struct {
      const char* what;
      const char* grid;
      const char* value;
      std::string shown;
    } stops[] = {
        {"100 mm in the layer's store", files.layer, "100", "100"},
        {"1e4 mm in the cell's store", files.cell, "1e4", "10000"},
        {"a negative store", files.layer, "-1", "-1"},
    };
    for (const auto& stop : stops) {
      SCOPED_TRACE(stop.what);
      BadInputBasin basin;
      halvo_test::setFirstBasinCell(basin, stop.grid, stop.value);
      halvo_test::expectStopWithFatalEntry(
          basin, files.program, 22,
          {std::string(stop.grid) + " (interception_storage", "holds " + stop.shown + " in " + cell,
           "accepted are values from 0 to 18 mm (water held by the canopy: at most 10 times the "
           "largest capacity a land use of this run can have, 1.8"});
    }
  }
}

// The snow in the forest's crowns at the end of the first day with what
// left them that day (sublimation, snow falling and water dripping from
// them) [mm over the basin]: the day's precipitation and the stored load.
double crownSnowAndOutflowOfTheFirstDay(const BadInputRun& run) {
  return halvo_test::firstDayTotal(run, "scn_load.sta") +
         halvo_test::firstDayTotal(run, "scn_sublimation.sta") +
         halvo_test::firstDayTotal(run, "scn_unload.sta") +
         halvo_test::firstDayTotal(run, "scn_liquid.sta");
}

// The example's forest crowns hold snow up to 4.4 mm per unit of leaf area
// times its winter leaf area of 1.5 (6.6 mm); its state holds at most
// 1.02 mm. A state holding 20 mm in every crown (a run with more leaf area
// or a larger factor on it), or the example's state continued with that
// factor lowered from 1 to 0.1 (0.66 mm), runs: the load above the crowns'
// capacity at the state's date falls to the ground with the first step
// (where the crowns hold no snow, all of it), the day's crowns and what
// left them hold the stored load, and one WARNING names the cells and the
// snow. Beyond ten times the most any crown of the run can hold (4.4 mm
// times the forest's summer leaf area of 6: 264 mm), and a negative load,
// the run stops naming the file, the cell, the value and the range.
TEST(RecalibratedStateEndToEnd, CrownSnowAboveTheCrownsCapacityFallsWithTheFirstStep) {
  const std::vector<std::string> warned = {
      "start state scn_load.asc (Snow_canopy_load): the snow load of ",
      " cells of the model area lies above what their crowns hold at the state&apos;s date (4.4 "
      "mm per unit of leaf area",
      " mm of snow over the basin, which falls to the ground with the first step"};
  BadInputBasin plain;
  const BadInputRun plainRun = halvo_test::runExpectingStatus(plain, Program::halvovzo, 0);
  EXPECT_EQ(halvo_test::warningsWithEvery(plainRun.diagnostics, {warned[1]}), 0U);
  const std::vector<double> stored = halvo_test::validGridValues(plain.file("scn_load.asc"));
  EXPECT_LT(*std::max_element(stored.begin(), stored.end()), 1.1);
  const struct {
    const char* what;
    std::function<void(BadInputBasin&)> prepare;
    double largestCells;  // at least this many cells above
    double stored;        // [mm over the basin] the load the state holds
    double crownHolds;    // [mm] the most a crown holds on the first day
  } cases[] = {
      {"20 mm in every crown", [](BadInputBasin& b) { fillStoredCanopy(b, "scn_load.asc", "20"); },
       3000, 20.0, 6.6},
      {"the factor on the leaf area lowered to 0.1",
       [](BadInputBasin& b) {
         b.replace("small_basin.ctl", "1.0             factor on the summed LAI",
                   "0.1             factor on the summed LAI");
       },
       10, halvo_test::meanOf(stored), 0.66},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.prepare(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    ASSERT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warned), 1U);
    EXPECT_GT(halvo_test::numberInWarning(run.diagnostics, "the snow load of "), c.largestCells);
    EXPECT_GT(halvo_test::numberInWarning(run.diagnostics, "none below their minima): "), 0.0);
    // Nothing lost or made: the day's crowns and their outflow hold the
    // stored load more than the example's.
    EXPECT_NEAR(crownSnowAndOutflowOfTheFirstDay(run) - crownSnowAndOutflowOfTheFirstDay(plainRun),
                c.stored - halvo_test::meanOf(stored), 0.01);
    // No crown holds more than it can at the day's end.
    const std::vector<double> left =
        halvo_test::validGridValues(basin.file("output/scn_load.asc"));
    EXPECT_LE(*std::max_element(left.begin(), left.end()), c.crownHolds + 1e-6);
  }
  const struct {
    const char* what;
    const char* value;
    std::string shown;
  } stops[] = {
      {"300 mm in a crown", "300", "300"},
      {"1e4 mm in a crown", "1e4", "10000"},
      {"a negative load", "-1", "-1"},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.what);
    BadInputBasin basin;
    halvo_test::setFirstBasinCell(basin, "scn_load.asc", stop.value);
    halvo_test::expectStopWithFatalEntry(
        basin, Program::halvovzo, 22,
        {"scn_load.asc (Snow_canopy_load) holds " + stop.shown + " in row 3, col 29",
         "accepted are values from 0 to 264 mm (snow held by the crowns: at most 10 times the "
         "largest load the crowns of this run can hold, 26.4 mm"});
  }
}

}  // namespace
