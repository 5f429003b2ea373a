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

// Outflows of the reservoir's rows [m³] (the column Qout[m3] of its file).
std::vector<double> reservoirOutflows(const BadInputRun& run) {
  std::vector<double> outflows;
  for (const auto& [name, content] : run.outputs) {
    if (name != "reservoir_1.txt") continue;
    std::istringstream lines(content);
    std::string line;
    int column = -1;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> row;
      for (std::string word; words >> word;) row.push_back(word);
      if (column < 0) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (row[i] == "Qout[m3]") column = static_cast<int>(i);
        }
      } else if (row.size() > static_cast<std::size_t>(column) && row[0] != "YY" &&
                 row[0].find_first_not_of("0123456789") == std::string::npos) {
        outflows.push_back(std::stod(row[static_cast<std::size_t>(column)]));
      }
    }
  }
  return outflows;
}

// Whether the diagnostics file holds a WARNING entry (level 2) with `text`.
bool hasWarning(const std::string& diagnostics, const std::string& text) {
  std::istringstream lines(diagnostics);
  std::string line;
  while (std::getline(lines, line)) {
    if (contains(line, "<line level=\"2\"") && contains(line, text)) return true;
  }
  return false;
}

TEST(ValidSetupsEndToEnd, UnusualButValidSetupsRunToTheirEnd) {
  const ValidSetupCase cases[] = {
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
      // A daily step covers its whole day: a window from 6 h to 18 h
      // applies every day.
      {"a reservoir's rule window of hours in a daily model",
       [](BadInputBasin& b) {
         b.replace(kControl, "600000   3.0\n", "600000   3.0\nstart_hour = 6\nstop_hour = 18\n");
       },
       true, nullptr, true},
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
  BadInputBasin unchanged;
  const BadInputRun reference = unchanged.run(Program::halvovzo);
  ASSERT_EQ(reference.exitCode, 0) << halvo_test::outputTail(reference.output);
  const std::map<std::string, std::string> referenceOutputs(reference.outputs.begin(),
                                                            reference.outputs.end());
  for (const ValidSetupCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.edit(basin);
    const BadInputRun run = basin.run(Program::halvovzo);
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    if (c.warning != nullptr) {
      EXPECT_TRUE(hasWarning(run.diagnostics, c.warning)) << c.warning;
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
      const std::vector<double> outflows = reservoirOutflows(run);
      EXPECT_EQ(outflows.size(), 3U);
      for (double outflow : outflows) EXPECT_GT(outflow, 1000.0);  // [m³] a day
    }
  }
}

}  // namespace
