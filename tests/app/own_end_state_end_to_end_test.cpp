// The state a run writes at its end starts the next run, whatever the
// set-up: each case runs the example basin (or halvovcz's) over 1 and
// 2 January, copies the files of its start state from the output folder
// into the folder of a second run, as "Continuing a run" of
// docs/user-guide.md says, and runs 3 and 4 January from them. Every second run ends with status 0;
// the example as it is also goes on as one run over the four days would.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::writeTextFile;

using halvo_test::kTwoPassiveThreads;

// One set-up: what it changes in a run's folder and control file; `first`
// for the run that starts the chain, which may start otherwise than the run
// that continues from its end state.
struct ChainSetup {
  const char* name;
  bool topmodel;
  std::function<void(const fs::path& folder, std::string& control, bool first)> edit;
  bool againstOneRun;  // the continued run is compared with one run over both periods
  const char* firstRunWarning = nullptr;  // a WARNING the first run gives
};

void PrintTo(const ChainSetup& setup, std::ostream* out) { *out << setup.name; }

std::string withEveryCell(const std::string& grid, const std::string& value) {
  return halvo_test::withGridCells(grid, [&](int, int, const std::string& old) {
    return old == "-9999" ? old : value;
  });
}

// The example's soil read from a measured groundwater table (read flag 2),
// `depth` [m, negative] below the surface in every cell.
void measuredTable(const fs::path& folder, std::string& control, const std::string& depth) {
  replaceOnce(control,
              "\n1               start state: read from the files of the example "
              "(scripts/make-example.py --start-state)\n",
              "\n2               start state: the groundwater table measured (gwstand.asc)\n");
  const std::string grid = (folder / "gwstand.asc").string();
  writeTextFile(grid, withEveryCell(readTextFile(grid), depth));
}

// Every grid and stack of the folder, the zone grid among them, with a cell
// size of more than six decimals, as a GIS writes it.
void exportedCellSize(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".asc" && extension != ".stack") continue;
    std::string text = readTextFile(entry.path().string());
    std::istringstream lines(text);
    std::string edited;
    int number = 0;
    for (std::string line; std::getline(lines, line); ++number) {
      const std::string key = line.substr(0, line.find_first_of(" \t"));
      if (number < 12 && (key == "cellsize" || key == "cs")) line = key + "\t100.0000004";
      edited += line + "\n";
    }
    writeTextFile(entry.path().string(), edited);
  }
}

const ChainSetup kSetups[] = {
    {"the example as it is", false, [](const fs::path&, std::string&, bool) {}, true},
    // The exchange with the aquifer is the column's baseflow [mm per step]
    // (the stored state belongs to the example with groundwater flow).
    {"the example without the groundwater flow model", false,
     [](const fs::path&, std::string& control, bool first) {
       halvo_test::switchOffSubmodels(control, {"groundwater_flow"});
       if (first) halvo_test::startFromComputedState(control);
     },
     false},
    // A baseflow of a thousand times the example's drains every column to
    // its bottom within the first run: the tables read back lie at the
    // bottom, which the reader computes as a difference of elevations
    // (-4.600000000000023 or -4.599999999999909) and the grid holds as -4.6.
    {"a table at the column's bottom", false,
     [](const fs::path&, std::string& control, bool first) {
       halvo_test::switchOffSubmodels(control, {"groundwater_flow"});
       replaceOnce(control, "1.0     1.0     QB-Red.Faktor", "1000    1000    QB-Red.Faktor");
       if (first) halvo_test::startFromComputedState(control);
     },
     false},
    // Saturated layers hold theta_sat, written with six digits: 0.45 > 0.4499996.
    {"a theta_sat of seven digits", false,
     [](const fs::path&, std::string& control, bool first) {
       replaceOnce(control, "theta_sat = 0.45 0.42 0.4;",
                   "theta_sat = 0.4499996 0.4199996 0.3999996;");
       replaceOnce(control, "theta_sat = 0.41 0.39 0.37;",
                   "theta_sat = 0.4099996 0.3899996 0.3699996;");
       if (first) halvo_test::startFromComputedState(control);
     },
     false},
    {"a cell size of 100.0000004", false,
     [](const fs::path& folder, std::string&, bool) { exportedCellSize(folder); }, false},
    {"read flag 2 with a table below the soil column", false,
     [](const fs::path& folder, std::string& control, bool first) {
       if (first) measuredTable(folder, control, "-50");
     },
     false,
     "the measured groundwater table of 3398 cells of the model area lies below the bottom of the "
     "soil column (the deepest 45.4"},
    {"halvovcz", true, [](const fs::path&, std::string&, bool) {}, false},
};

// The rows of a table (those that begin with a year).
std::vector<std::string> rowsOfTheYear(const std::string& table) {
  std::vector<std::string> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("2003", 0) == 0) rows.push_back(line);
  }
  return rows;
}

class OwnEndState : public ::testing::TestWithParam<ChainSetup> {
 protected:
  // A copy of the example over the given days, edited by the set-up.
  void prepare(const fs::path& folder, const ChainSetup& setup, bool first,
               const std::string& days) {
    fs::create_directories(folder);
    halvo_test::copyExampleBasin(folder);
    fs::create_directories(folder / "output_topmodel");
    const std::string name = controlFile(setup);
    std::string control = readTextFile((folder / name).string());
    replaceOnce(control, "1       start day\n1       start month\n",
                days.substr(0, days.find('|')));
    replaceOnce(control, "31      end day\n12      end month\n", days.substr(days.find('|') + 1));
    setup.edit(folder, control, first);
    writeTextFile((folder / name).string(), control);
  }

  static std::string controlFile(const ChainSetup& setup) {
    return setup.topmodel ? "small_basin_topmodel.ctl" : "small_basin.ctl";
  }
  static std::string outputFolder(const ChainSetup& setup) {
    return setup.topmodel ? "output_topmodel" : "output";
  }

  halvo_test::CommandResult run(const fs::path& folder, const ChainSetup& setup) const {
    const std::string arguments = controlFile(setup) + " -diagfile:diag.xml";
    return setup.topmodel ? halvo_test::runHalvovczIn(folder, arguments, kTwoPassiveThreads)
                          : halvo_test::runHalvovzoIn(folder, arguments, kTwoPassiveThreads);
  }

  halvo_test::TempDir root;
};

// The days of a run: the lines of its start, "|", the lines of its end.
const char* const kFirstDays =
    "1       start day\n1       start month\n|2       end day\n1       end month\n";
const char* const kSecondDays =
    "3       start day\n1       start month\n|4       end day\n1       end month\n";
const char* const kAllDays =
    "1       start day\n1       start month\n|4       end day\n1       end month\n";

TEST_P(OwnEndState, TheEndStateOfARunStartsTheNext) {
  const ChainSetup& setup = GetParam();
  const fs::path first = root.path() / "first";
  const fs::path second = root.path() / "second";
  prepare(first, setup, true, kFirstDays);
  prepare(second, setup, false, kSecondDays);
  const halvo_test::CommandResult firstRun = run(first, setup);
  ASSERT_EQ(firstRun.exitCode, 0) << halvo_test::outputTail(firstRun.output);
  if (setup.firstRunWarning != nullptr) {
    EXPECT_TRUE(halvo_test::contains(readTextFile((first / "diag.xml").string()),
                                     setup.firstRunWarning));
  }
  if (std::string(setup.name) == "a table at the column's bottom") {
    int atBottom = 0;
    halvo_test::withGridCells(readTextFile((first / "output" / "gwstand.asc").string()),
                              [&](int, int, const std::string& value) {
                                // The bottom as the elevations' difference
                                // (-4.6 give or take the last digit).
                                atBottom += std::fabs(std::stod(value) + 4.6) < 1e-9 ? 1 : 0;
                                return value;
                              });
    EXPECT_GT(atBottom, 1000);
  }

  // The start state: every file of the output folder that the folder holds
  // as an input (the grids and stacks of the end state and the storage
  // content file).
  int copied = 0;
  for (const auto& entry : fs::directory_iterator(first / outputFolder(setup))) {
    const fs::path target = second / entry.path().filename();
    if (!fs::exists(target)) continue;
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
    ++copied;
  }
  EXPECT_GE(copied, setup.topmodel ? 14 : 20);
  const halvo_test::CommandResult secondRun = run(second, setup);
  halvo_test::BadInputRun continued;
  continued.exitCode = secondRun.exitCode;
  continued.output = secondRun.output;
  continued.diagnostics = readTextFile((second / "diag.xml").string());
  for (const std::string& fault : halvo_test::faultsOf(continued)) ADD_FAILURE() << fault;
  ASSERT_EQ(secondRun.exitCode, 0) << halvo_test::outputTail(secondRun.output);
  if (!setup.againstOneRun) return;

  // Every store went on: the days of the second run are those of one run
  // over all four days. The snow and the canopy's water and snow carry
  // over to the printed decimal; the soil's water and what it gives the
  // rivers follow the soil's state, which text grids keep to six digits.
  const fs::path whole = root.path() / "whole";
  prepare(whole, setup, true, kAllDays);
  const halvo_test::CommandResult wholeRun = run(whole, setup);
  ASSERT_EQ(wholeRun.exitCode, 0) << halvo_test::outputTail(wholeRun.output);
  struct Table {
    const char* name;
    double relative;  // tolerance beyond one unit of the last printed decimal
  };
  for (const Table& table : {Table{"snow_storage.sta", 0.0}, Table{"snow_age.sta", 0.0},
                             Table{"is.sta", 0.0}, Table{"scn_load.sta", 0.0},
                             Table{"soil_sb2.sta", 1e-3}, Table{"soil_qg.sta", 1e-2},
                             Table{"routed_discharge.sta", 1e-2}}) {
    SCOPED_TRACE(table.name);
    const std::vector<std::string> expected =
        rowsOfTheYear(readTextFile((whole / outputFolder(setup) / table.name).string()));
    const std::vector<std::string> continuedDays =
        rowsOfTheYear(readTextFile((second / outputFolder(setup) / table.name).string()));
    ASSERT_EQ(expected.size(), 4u);
    ASSERT_EQ(continuedDays.size(), 2u);
    for (std::size_t day = 0; day < 2; ++day) {
      std::istringstream want(expected[day + 2]);
      std::istringstream got(continuedDays[day]);
      std::string a;
      std::string b;
      while (want >> a && got >> b) {
        EXPECT_TRUE(halvo_test::wordsMatch(a, b, {table.relative}))
            << "day " << day + 3 << ": " << a << " in one run, " << b << " continued";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, OwnEndState, ::testing::ValuesIn(kSetups),
                         [](const ::testing::TestParamInfo<ChainSetup>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           }
                           return name;
                         });

}  // namespace
