// The example basin over its first three months in one run, and in two: the
// first stops in mid-February storing its state, the second goes on from
// that state. The second run's outputs equal those of the same dates of the
// run in one piece, table row by table row (routed discharge and the lake's
// level and balance among them), and it ends in the same state.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;

// The example over January to March. Every sub-model writes its state
// grids at the end of the run as binary doubles (text grids round the
// state). The forest leafs out by its fixpoint days: the leaf-out forcing
// summed since February is kept by no state file, so a run that starts in
// mid-February could not know it.
std::string restartableControl(std::string control) {
  replaceOnce(control, "method = DynamicPhenology_1", "method = VariableDayCount");
  replaceOnce(control, "31      end day\n12      end month", "31      end day\n3       end month");
  replaceOnce(control, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
  for (const char* grid : {"hgeo.stack      elevations of the layer bottoms\n",
                           "snow_days.asc       name of the snow-cover days grid\n",
                           "snow_age.asc        name of the snow age grid\n",
                           "snow_solid.asc      name of the solid snow storage grid\n",
                           "snow_liquid.asc     name of the liquid snow storage grid\n",
                           "is.asc          file name of the interception storage grids\n",
                           "scn_load.asc            name of the canopy snow load grid\n",
                           "scn_age.asc             name of the canopy snow age grid\n",
                           "scn_albedo.asc          name of the canopy snow albedo grid\n",
                           "silting_disposition.asc name of the disposition grid\n",
                           "rain_pause.asc  name of the rain-pause grid [d]\n"}) {
    replaceOnce(control, std::string(grid) + "0", std::string(grid) + "3");
  }
  replaceOnce(control, "snow_storage.asc    name of the total snow storage grid\n6",
              "snow_storage.asc    name of the total snow storage grid\n3");
  // A reservoir without lake at the outlet, releasing by the running mean of
  // its volume over three days: its history crosses the split.
  replaceOnce(control, "TG 3 (AE=33.98, AF=1.0)\n",
              "TG 3 (AE=33.98, AF=1.0)\nSP 2 (file = reservoir_2.txt V0 = 50000 C0 = 0 0 0 0 0 0 "
              "0 0 0 dTmin = 600 UseRunningAvg = 72)\n");
  replaceOnce(control, "600000   3.0\n",
              "600000   3.0\n\n[abstraction_rule_reservoir_2]\n2\n0 0\n200000 2.0\n");
  // The water still running over the surface at the end of a run is kept by
  // no state file, so surface routing stays off here.
  replaceOnce(control, "[SurfaceRoutingModel]\n1               flow control",
              "[SurfaceRoutingModel]\n0               flow control");
  return control;
}

// The lines of a table by their date (the first four words); heading lines
// under "". The goodness of fit that closes the routed-discharge table (from
// its first line of dashes on) sums the steps of each run alone and is left
// out.
std::map<std::string, std::string> rowsByDate(const std::string& text) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("----------", 0) == 0) break;
    std::istringstream words(line);
    std::string key;
    std::string word;
    for (int i = 0; i < 4 && words >> word; ++i) key += word + " ";
    if (line.rfind("20", 0) != 0) key.clear();
    rows[key] += line + "\n";
  }
  return rows;
}

class RestartExample : public ::testing::Test {
 protected:
  RestartExample() {
    for (const fs::path& folder : {whole, first, second}) {
      fs::create_directories(folder);
      halvo_test::copyExampleBasin(folder);
    }
    const std::string control = restartableControl(readTextFile(controlOf(whole)));
    halvo_test::writeTextFile(controlOf(whole), control);
    std::string firstControl = control;
    replaceOnce(firstControl, "31      end day\n3       end month",
                "14      end day\n2       end month");
    halvo_test::writeTextFile(controlOf(first), firstControl);
    // The second run reads its grids, the input grids as the state grids,
    // from the first run's output folder.
    std::string secondControl = control;
    replaceOnce(secondControl, "1       start day\n1       start month",
                "15      start day\n2       start month");
    replaceOnce(secondControl, "WriteAsciiGrids = 0",
                "WriteAsciiGrids = 0\nInitialStateDirectory = ../first/output/");
    for (const char* line : {"read the storage grids from files (1) or start without snow (0)",
                             "read the storage grids from files (1) or start empty (0)",
                             "start without sealing", "start state: computed",
                             "initial heads from the groundwater table"}) {
      replaceOnce(secondControl, std::string("0               ") + line,
                  std::string("1               ") + line);
    }
    halvo_test::writeTextFile(controlOf(second), secondControl);
  }
  // Two passive threads: the outputs are the same for any count, and a
  // busy-waiting team crawls on a loaded machine.
  static halvo_test::CommandResult run(const fs::path& folder) {
    return halvo_test::runHalvovzoIn(folder, "small_basin.ctl",
                                     "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
  }
  static std::string controlOf(const fs::path& folder) {
    return (folder / "small_basin.ctl").string();
  }

  halvo_test::TempDir root;
  fs::path whole = root.path() / "whole";
  fs::path first = root.path() / "first";
  fs::path second = root.path() / "second";
};

TEST_F(RestartExample, ContinuedRunEqualsTheRunInOnePiece) {
  const auto firstRun = run(first);
  ASSERT_EQ(firstRun.exitCode, 0) << halvo_test::outputTail(firstRun.output);
  const std::string stored = readTextFile((first / "output" / "soil_storage.txt_0").string());
  ASSERT_TRUE(halvo_test::contains(stored, "[unsatzon_model]\n3 (number of subasins)\n")) << stored;
  for (const auto& input : fs::directory_iterator(halvo_test::kExampleBasin)) {
    if (input.path().extension() == ".asc") {
      fs::copy_file(input.path(), first / "output" / input.path().filename());
    }
  }
  const auto secondRun = run(second);
  ASSERT_EQ(secondRun.exitCode, 0) << halvo_test::outputTail(secondRun.output);
  const auto wholeRun = run(whole);
  ASSERT_EQ(wholeRun.exitCode, 0) << halvo_test::outputTail(wholeRun.output);

  // Every table of the second run, row by row.
  int tables = 0;
  for (const auto& entry : fs::directory_iterator(second / "output")) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (extension != ".sta" && extension != ".txt") continue;
    SCOPED_TRACE(name);
    const auto expected = rowsByDate(readTextFile((whole / "output" / name).string()));
    const auto rows = rowsByDate(readTextFile(entry.path().string()));
    // The heading and a row for each of the 45 days (tables still without
    // rows have the heading only).
    if (expected.size() > 1) {
      ++tables;
      EXPECT_EQ(rows.size(), 46u);
    }
    for (const auto& [date, row] : rows) {
      const auto found = expected.find(date);
      ASSERT_NE(found, expected.end()) << date;
      ASSERT_EQ(row, found->second) << date;
    }
  }
  EXPECT_GT(tables, 40);
  // The lake held water on its cells all along: every row of its table has
  // a wet area. The reservoir's table was compared too.
  EXPECT_EQ(rowsByDate(readTextFile((second / "output" / "reservoir_2.txt").string())).size(),
            46u);
  const auto lakeRows = rowsByDate(readTextFile((second / "output" / "reservoir_1.txt").string()));
  ASSERT_EQ(lakeRows.size(), 46u);
  for (const auto& [date, row] : lakeRows) {
    if (date.empty()) continue;
    std::istringstream words(row);
    std::string word;
    for (int i = 0; i < 5; ++i) words >> word;
    double area = 0.0;  // [m²]
    words >> area;
    EXPECT_GT(area, 0.0) << date;
  }
  // The state at the end, the storage content file (17 digits) included:
  // channels, the lake's volume and the soil's state bit for bit.
  for (const char* name : {"theta.stack", "hhyd.stack", "temper.stack", "gwstand.asc",
                           "gwlevel.asc", "gwhead1.asc", "snow_storage.asc", "is.asc", "pond.asc",
                           "soil_storage.txt_0"}) {
    SCOPED_TRACE(name);
    const std::string state = readTextFile((second / "output" / name).string());
    EXPECT_FALSE(state.empty());
    EXPECT_TRUE(state == readTextFile((whole / "output" / name).string()));
  }
}

}  // namespace
