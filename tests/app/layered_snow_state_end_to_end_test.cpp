// The layered-soil program on the example basin with the layered snow on,
// continuing from the state its own run left (1 and 2 January, 121.8 mm of
// snow over the basin in three layers): every value of the snow layers'
// stacks is read back within what a pack can hold, naming the file, the
// cell, the level, the value and what is accepted; a state of a run whose
// layers held more water (a larger dWaterHoldingCapacity) leaves the water
// above the new hold with the first step and one WARNING; the model's own
// end states continue as the one run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "app/layered_snow_basin.h"
#include "core/value_checks.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::writeTextFile;

constexpr int kSnowLevelsPerCell = 4;  // levels 0..3: the cell's sum, three layers
constexpr int kSnowStackHeaderLines = 12;
constexpr int kSnowExampleColumns = 80;

// The density item of the snow type switchLayeredSnowOn writes.
constexpr const char* kSnowTypeDensity = "DryDensity = 300; ";

// The layered snow on, its snow type's density item `density` (none: the
// type takes the dry soil's density of [heat_transfer]).
void switchLayeredSnowOnWithDensity(BadInputBasin& basin, const std::string& density) {
  halvo_test::switchLayeredSnowOn(basin);
  if (density != kSnowTypeDensity) basin.replace("small_basin.ctl", kSnowTypeDensity, density);
}

// The files of the state the layered-snow run leaves at the end of `day`
// of January (the files the example holds as a start state and the layered
// snow's stacks), by name, its snow type's density item `density`: written
// once for all cases.
const std::map<std::string, std::string>& layeredSnowEndState(
    int day, const std::string& density = kSnowTypeDensity) {
  static std::map<std::pair<int, std::string>, std::map<std::string, std::string>> states;
  std::map<std::string, std::string>& state = states[{day, density}];
  if (!state.empty()) return state;
  BadInputBasin basin;
  switchLayeredSnowOnWithDensity(basin, density);
  std::string control = readTextFile(basin.file("small_basin.ctl"));
  halvo_test::setRunEnd(control, day, 1);
  writeTextFile(basin.file("small_basin.ctl"), control);
  const BadInputRun run = basin.run(Program::halvovzo);
  EXPECT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
  const std::filesystem::path folder =
      std::filesystem::path(basin.file("")).parent_path() / "output";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const bool stack = std::find(std::begin(halvo_test::kLayeredSnowStateFiles),
                                 std::end(halvo_test::kLayeredSnowStateFiles),
                                 name) != std::end(halvo_test::kLayeredSnowStateFiles);
    if (stack || std::filesystem::exists(halvo_test::kExampleBasin / name)) {
      state[name] = readTextFile(entry.path().string());
    }
  }
  return state;
}

// A basin with the layered snow on that starts on the day after `day` of
// January from the state its run left then, and runs that one day.
void continueLayeredSnowRun(BadInputBasin& basin, int day,
                            const std::string& density = kSnowTypeDensity) {
  switchLayeredSnowOnWithDensity(basin, density);
  for (const auto& [name, content] : layeredSnowEndState(day, density)) {
    writeTextFile(basin.file(name), content);
  }
  std::string control = readTextFile(basin.file("small_basin.ctl"));
  halvo_test::setRunStart(control, day + 1, 1);
  halvo_test::setRunEnd(control, day + 1, 1);
  writeTextFile(basin.file("small_basin.ctl"), control);
}

// The values of a layered snow stack, by cell (row, column) and level.
using SnowLevels = std::map<std::pair<int, int>, std::vector<double>>;

SnowLevels snowStackCells(const std::string& text) {
  SnowLevels cells;
  std::istringstream lines(text);
  std::string line;
  for (int i = 0; i < kSnowStackHeaderLines; ++i) std::getline(lines, line);
  int index = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const int cell = index / kSnowLevelsPerCell;
    cells[{cell / kSnowExampleColumns + 1, cell % kSnowExampleColumns + 1}].push_back(
        std::stod(line));
    ++index;
  }
  return cells;
}

// Level `level` of the first basin cell in the stack `name` set to `value`.
void setFirstBasinCellLevel(BadInputBasin& basin, const std::string& name, int level,
                            const std::string& value) {
  const auto [row, col] = halvo_test::firstBasinCell();
  const int line = kSnowStackHeaderLines +
                   ((row - 1) * kSnowExampleColumns + (col - 1)) * kSnowLevelsPerCell + level;
  std::string content = readTextFile(basin.file(name));
  std::size_t start = 0;
  for (int i = 0; i < line; ++i) start = content.find('\n', start) + 1;
  content.replace(start, content.find('\n', start) - start, value);
  writeTextFile(basin.file(name), content);
}

// Level `level` of the first basin cell in the stack `name` of the state
// of 2 January.
double storedFirstCellLevel(const std::string& name, int level) {
  return snowStackCells(layeredSnowEndState(2).at(name))
      .at(halvo_test::firstBasinCell())[static_cast<std::size_t>(level)];
}

struct SnowStackCase {
  const char* what;
  const char* file;
  int level;  // -1: the grid of the upper layer
  std::string value;
  std::vector<std::string> message;  // besides the file, value, cell and level
};

// Values no pack can hold, each in the first basin cell (a cell with three
// layers of snow on 2 January), stop the continued run with 22, naming the
// file, the value, the cell and level, and what is accepted.
TEST(LayeredSnowStateEndToEnd, AValueNoSnowLayerCanHoldStopsTheRun) {
  const auto [row, col] = halvo_test::firstBasinCell();
  const std::string cell = "row " + std::to_string(row) + ", col " + std::to_string(col);
  const double ice2 = storedFirstCellLevel("swes.stack", 2);         // [mm]
  const double bottom2 = storedFirstCellLevel("hgeosnow.stack", 2);  // [m]
  ASSERT_GT(ice2, 1.0);
  ASSERT_GT(storedFirstCellLevel("swes.stack", 1), 1.0);
  const std::string aboveIce = numberText(ice2 * 1.01);
  const std::string below = numberText(bottom2 - 5.0);
  const SnowStackCase cases[] = {
      {"1e8 mm of ice in a layer",
       "swes.stack",
       2,
       "1e8",
       {"accepted are values from 0 to 1e+07 mm (snow water equivalent)"}},
      {"negative ice", "swes.stack", 1, "-1", {"accepted are values from 0 to"}},
      {"a cell's sum of ice that is not the sum of its layers",
       "swes.stack",
       0,
       "1e6",
       {"the sum of the cell&apos;s layers"}},
      {"more liquid water than the layer's ice",
       "swel.stack",
       2,
       aboveIce,
       {"at most the layer&apos;s solid water equivalent of " + numberText(ice2) + " mm"}},
      {"negative liquid water", "swel.stack", 3, "-1", {"at most the layer&apos;s solid"}},
      {"a negative layer thickness", "thicksnow.stack", 1, "-1", {"m (a layer with ice"}},
      {"a layer 1e6 m thick", "thicksnow.stack", 1, "1e6", {"m (a layer with ice"}},
      {"a density in kg/m3", "denssnow.stack", 1, "300", {"g/cm3 (water equivalent per volume"}},
      {"a temperature in kelvin",
       "tempsnow.stack",
       2,
       "270",
       {"deg C (snow: from absolute zero to the melting point)"}},
      {"a water content of 30", "thetasnow.stack", 2, "30", {"m3/m3"}},
      {"a layer's bottom below the one beneath it",
       "hgeosnow.stack",
       1,
       below,
       {"at or above the bottom of the layer below"}},
      {"the pack's bottom off the soil surface", "hgeosnow.stack", 3, "0", {"m (the soil surface"}},
      {"a hydraulic head of 1e6 m", "hhydsnow.stack", 2, "1e6", {"less 150 m of suction"}},
      {"an upper layer of 0", "uppersnow.asc", -1, "0", {"(a snow layer, or 4 for none)"}},
      {"a negative upper layer", "uppersnow.asc", -1, "-1", {"(a snow layer, or 4 for none)"}},
      {"an upper layer of 2.5",
       "uppersnow.asc",
       -1,
       "2.5",
       {"accepted are whole numbers from 1 to 4"}},
      {"an upper layer below the pack",
       "uppersnow.asc",
       -1,
       "5",
       {"accepted are whole numbers from 1 to 4"}},
  };
  for (const SnowStackCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    continueLayeredSnowRun(basin, 2);
    if (c.level < 0) {
      halvo_test::setFirstBasinCell(basin, c.file, c.value);
    } else {
      setFirstBasinCellLevel(basin, c.file, c.level, c.value);
    }
    const std::string place = c.level < 0 ? cell : cell + ", level " + std::to_string(c.level);
    std::vector<std::string> message = {std::string(c.file) + " (", " in " + place};
    message.insert(message.end(), c.message.begin(), c.message.end());
    halvo_test::expectStopWithFatalEntry(basin, Program::halvovzo, 22, message);
  }
}

// The layers' water above dWaterHoldingCapacity times their ice, cell by
// cell [mm], of a stored state.
std::map<std::pair<int, int>, double> waterAboveHold(
    const std::map<std::string, std::string>& state, double hold) {
  const SnowLevels solid = snowStackCells(state.at("swes.stack"));
  const SnowLevels liquid = snowStackCells(state.at("swel.stack"));
  std::map<std::pair<int, int>, double> above;
  for (const auto& [cell, ice] : solid) {
    if (ice[0] == -9999.0) continue;
    double water = 0.0;
    for (std::size_t k = 1; k < ice.size(); ++k) {
      const double excess = liquid.at(cell)[k] - hold * ice[k];
      if (excess > 1e-5 * hold * ice[k]) water += excess;
    }
    above[cell] = water;
  }
  return above;
}

// The example's layers hold water up to half their ice (dWaterHoldingCapacity
// 0.5) on 1 and 2 January. A calibration run continuing with 0.1 (or 0.3)
// reads the state: the water above the new hold leaves the pack with the
// first step, so that no layer of the day's end holds more than the new hold
// lets it, and one WARNING gives the cells and the water over the basin. The
// same state continued with the capacity it was written with runs without it.
TEST(LayeredSnowStateEndToEnd, WaterAboveALowerHoldLeavesThePackWithTheFirstStep) {
  const std::vector<std::string> warned = {
      "(SnowWaterEquivalentLiquid): the liquid water of ",
      " cells of the model area lies above what the layers of their snow hold with "
      "dWaterHoldingCapacity ",
      " mm of water over the basin, which the first step lets leave the pack into the soil"};
  for (const int day : {1, 2}) {
    for (const double hold : {0.1, 0.3}) {
      SCOPED_TRACE("state of " + std::to_string(day) + " January, hold " + numberText(hold));
      BadInputBasin same;
      continueLayeredSnowRun(same, day);
      const BadInputRun sameRun = halvo_test::runExpectingStatus(same, Program::halvovzo, 0);
      EXPECT_EQ(halvo_test::warningsWithEvery(sameRun.diagnostics, {warned[1]}), 0U);

      BadInputBasin lower;
      continueLayeredSnowRun(lower, day);
      lower.replace("small_basin.ctl", halvo_test::kLayeredSnowHoldLine,
                    numberText(hold) + "             water holding capacity of the snow [-]");
      const BadInputRun run = halvo_test::runExpectingStatus(lower, Program::halvovzo, 0);
      ASSERT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warned), 1U);
      const auto above = waterAboveHold(layeredSnowEndState(day), hold);
      long cells = 0;
      double water = 0.0;  // [mm x cells]
      for (const auto& [cell, excess] : above) {
        if (excess > 0.0) ++cells;
        water += excess;
      }
      EXPECT_GT(cells, 100);
      EXPECT_EQ(halvo_test::numberInWarning(run.diagnostics, "the liquid water of "), cells);
      EXPECT_NEAR(halvo_test::numberInWarning(run.diagnostics, "solid water equivalent): "),
                  water / static_cast<double>(above.size()), 0.01);
      // At the day's end no layer holds more than the new hold.
      const std::filesystem::path output =
          std::filesystem::path(lower.file("")).parent_path() / "output";
      const SnowLevels solid = snowStackCells(readTextFile((output / "swes.stack").string()));
      const SnowLevels liquid = snowStackCells(readTextFile((output / "swel.stack").string()));
      double most = 0.0;  // [mm] the largest water above the hold
      for (const auto& [cell, ice] : solid) {
        for (std::size_t k = 1; k < ice.size(); ++k) {
          if (ice[k] > 0.0) most = std::max(most, liquid.at(cell)[k] - hold * ice[k]);
        }
      }
      EXPECT_LT(most, 1e-6);
      // The pack lost that water: it holds less than the run without the change.
      EXPECT_LT(halvo_test::firstDayTotal(run, "snow_storage.sta"),
                halvo_test::firstDayTotal(sameRun, "snow_storage.sta"));
    }
  }
}

// The layered snow's own end state continues on the next day as the one
// run does: the same snow of the day and the same stacks at its end, and
// no WARNING about the state. So does the end state of a snow type without
// DryDensity, whose snow is laid at its layers' saturated water content
// (the dry soil's 1500 kg/m3 that it takes lie above it): its run of
// 1 January used to leave a layer at +2.8 degC with its ice and soil water
// above the saturated water content, and the next run stopped on it.
TEST(LayeredSnowStateEndToEnd, TheModelsOwnEndStateContinuesAsTheOneRun) {
  struct Case {
    const char* what;
    std::string density;  // the snow type's density item
    int day;              // of January, the state's
  };
  const Case cases[] = {{"the example's snow type", kSnowTypeDensity, 2},
                        {"a snow type without DryDensity", "", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin whole;
    switchLayeredSnowOnWithDensity(whole, c.density);
    std::string control = readTextFile(whole.file("small_basin.ctl"));
    halvo_test::setRunEnd(control, c.day + 1, 1);
    writeTextFile(whole.file("small_basin.ctl"), control);
    const BadInputRun wholeRun = halvo_test::runExpectingStatus(whole, Program::halvovzo, 0);
    BadInputBasin continued;
    continueLayeredSnowRun(continued, c.day, c.density);
    const BadInputRun run = halvo_test::runExpectingStatus(continued, Program::halvovzo, 0);
    // The whole run warns that its pack starts from the stored snow cover;
    // the continued run says nothing of its own state (the snow type
    // without DryDensity is named in every run).
    for (const std::string& warning : halvo_test::warningEntries(run.diagnostics)) {
      EXPECT_TRUE(c.density.empty() &&
                  halvo_test::contains(warning, "[LayeredSnowProperties], entry 1 snow: "))
          << warning;
    }
    // The snow of the continued day, as the whole run has it that day.
    const auto lastDay = [](const BadInputRun& r) {
      for (const auto& [name, content] : r.outputs) {
        if (name == "snow_storage.sta") return halvo_test::basinTotals(content).back();
      }
      return -1.0;
    };
    EXPECT_EQ(lastDay(run), lastDay(wholeRun));
    for (const char* stack : {"swes.stack", "swel.stack", "thicksnow.stack", "tempsnow.stack",
                              "theta.stack"}) {
      SCOPED_TRACE(stack);
      const auto folderOf = [](const BadInputBasin& b) {
        return std::filesystem::path(b.file("")).parent_path() / "output";
      };
      EXPECT_EQ(readTextFile((folderOf(whole) / stack).string()),
                readTextFile((folderOf(continued) / stack).string()));
    }
  }
}

}  // namespace
