// A run split in two, the second continuing from the state the first wrote
// at its end as "Continuing a run" of docs/user-guide.md says, equals the run
// in one piece: every row of every table of the second run on every date, and the
// end states, are those of the run over both periods. One test per program
// on the example basin from 1 January to 10 March, split after
// 20 February, when the forest's spring forcing is being summed, the lake
// holds water, water runs over the slopes and halvovcz's slow baseflow
// store is filled.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;

// Two passive threads: the outputs are the same for any count, and a
using halvo_test::kTwoPassiveThreads;

constexpr int kDaysOfSecondRun = 18;
constexpr std::size_t kHeaderValues = 12;  // of a binary grid or stack  // 21 February to 10 March

// The doubles of a binary grid or stack file (its header included).
std::vector<double> doublesOf(const fs::path& file) {
  const std::string bytes = readTextFile(file.string());
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

struct ContinuedRun {
  std::string control;                  // control file name
  std::string output;                   // output folder of the control file
  std::string storageFile;              // storage content file in the output folder
  std::function<std::string(std::string)> withState;  // step 1 of the user guide
  std::vector<std::string> readFlags;   // the lines step 2 sets to 1
  std::vector<std::string> storedGrids; // the standard grids step 2 reads (up to "readcode")
  std::vector<std::string> endStates;   // end-state files compared
  double gridTolerance = 0.0;           // of the end-state values, relative above 1
  std::function<halvo_test::CommandResult(const fs::path&)> run;
  // Not 0: the first run's folder sees an earlier run first, which ends on
  // this day and month; the first run then runs again in the same folder.
  int earlierFirstRunEndDay = 0;
  int earlierFirstRunEndMonth = 0;
};

// The three runs of a program on copies of the example basin.
class ContinuedRunTest : public ::testing::Test {
 protected:
  void runAll(const ContinuedRun& p) {
    for (const fs::path& folder : {whole, first, second}) {
      fs::create_directories(folder / p.output);
      halvo_test::copyExampleBasin(folder);
    }
    const std::string original = readTextFile((whole / p.control).string());
    std::string control = p.withState(original);
    halvo_test::setRunEnd(control, 10, 3);
    halvo_test::writeTextFile((whole / p.control).string(), control);
    std::string firstControl = control;
    halvo_test::setRunEnd(firstControl, 20, 2);
    halvo_test::writeTextFile((first / p.control).string(), firstControl);
    std::string secondControl = control;
    replaceOnce(secondControl, "1       start day\n1       start month",
                "21      start day\n2       start month");
    for (const std::string& flag : p.readFlags) {
      replaceOnce(secondControl, "0               " + flag, "1               " + flag);
    }
    for (const std::string& grid : p.storedGrids) {
      replaceOnce(secondControl, grid + "  readcode = 0", grid + "  readcode = 1");
    }
    halvo_test::writeTextFile((second / p.control).string(), secondControl);

    auto wholeRun = std::async(std::launch::async, [&] { return p.run(whole); });
    if (p.earlierFirstRunEndDay != 0) {
      std::string earlierControl = firstControl;
      halvo_test::setRunEnd(earlierControl, p.earlierFirstRunEndDay, p.earlierFirstRunEndMonth);
      halvo_test::writeTextFile((first / p.control).string(), earlierControl);
      const auto earlierRun = p.run(first);
      ASSERT_EQ(earlierRun.exitCode, 0) << halvo_test::outputTail(earlierRun.output);
      halvo_test::writeTextFile((first / p.control).string(), firstControl);
    }
    const auto firstRun = p.run(first);
    ASSERT_EQ(firstRun.exitCode, 0) << halvo_test::outputTail(firstRun.output);
    // Step 3: the end state of the first run goes into the second's folder
    // (every grid and stack it wrote, and the storage content file).
    for (const auto& entry : fs::directory_iterator(first / p.output)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".sta" || extension == ".txt" || extension == ".sum" ||
          extension == ".mit") {
        continue;
      }
      fs::copy_file(entry.path(), second / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
    fs::copy_file(first / p.output / p.storageFile, second / p.storageFile,
                  fs::copy_options::overwrite_existing);
    const auto secondRun = p.run(second);
    ASSERT_EQ(secondRun.exitCode, 0) << halvo_test::outputTail(secondRun.output);
    const auto wholeResult = wholeRun.get();
    ASSERT_EQ(wholeResult.exitCode, 0) << halvo_test::outputTail(wholeResult.output);
  }

  // Every table of the second run, row by row, and the end states.
  void expectSecondRunIsTheRest(const ContinuedRun& p) {
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(second / p.output)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      if ((extension != ".sta" && extension != ".txt") || name == p.storageFile) continue;
      SCOPED_TRACE(name);
      const auto expected = halvo_test::tableRowsByDate(readTextFile((whole / p.output / name).string()));
      const auto rows = halvo_test::tableRowsByDate(readTextFile(entry.path().string()));
      // The heading and a row for each day (tables still without rows have
      // the heading only).
      if (expected.size() > 1) {
        ++tables;
        EXPECT_EQ(rows.size(), kDaysOfSecondRun + 1u);
      }
      for (const auto& [date, row] : rows) {
        const auto found = expected.find(date);
        ASSERT_NE(found, expected.end()) << date;
        ASSERT_TRUE(halvo_test::textsMatch(found->second, row)) << date << "\n" << found->second << row;
      }
    }
    EXPECT_GT(tables, 30);
    for (const std::string& name : p.endStates) {
      SCOPED_TRACE(name);
      const auto expected = doublesOf(whole / p.output / name);
      const auto values = doublesOf(second / p.output / name);
      ASSERT_FALSE(expected.empty());
      ASSERT_EQ(values.size(), expected.size());
      // The twelve header values (geometry and the statistics of the cells)
      // are left out: with a tolerance the statistics follow the cells.
      std::size_t differing = 0;
      for (std::size_t i = p.gridTolerance > 0.0 ? kHeaderValues : 0; i < values.size(); ++i) {
        const double scale = std::max({std::abs(values[i]), std::abs(expected[i]), 1.0});
        if (std::abs(values[i] - expected[i]) > p.gridTolerance * scale) {
          ++differing;
        }
      }
      EXPECT_EQ(differing, 0u);
    }
  }

  // The largest value of a binary grid written by the first run.
  double largestOfFirstRun(const ContinuedRun& p, const std::string& name) const {
    const auto values = doublesOf(first / p.output / name);
    double largest = -1e300;
    for (std::size_t i = kHeaderValues; i < values.size(); ++i) largest = std::max(largest, values[i]);
    return largest;
  }

  halvo_test::TempDir root;
  fs::path whole = root.path() / "whole";
  fs::path first = root.path() / "first";
  fs::path second = root.path() / "second";
};

TEST_F(ContinuedRunTest, HalvovzoGoesOnAsOneRunWould) {
  ContinuedRun p;
  p.control = "small_basin.ctl";
  p.output = "output";
  p.storageFile = "soil_storage.txt_0";
  p.withState = [](std::string c) {
    // The reservoir added below changes the network: the whole and the first
    // run start from the computed state, the second from the first's end.
    halvo_test::startFromComputedState(c);
    // Binary grids; the example writes every state grid at its end, the
    // total snow storage at the end of each month (and so at the end).
    replaceOnce(c, "WriteAsciiGrids = 1", "WriteDoubleGrids = 1");
    replaceOnce(c, "snow_storage.asc    name of the total snow storage grid\n6",
                "snow_storage.asc    name of the total snow storage grid\n3");
    // Not from the user guide: a reservoir without lake at the outlet releasing
    // by the running mean of its volume over three days, whose history
    // crosses the split.
    replaceOnce(c, "TG 3 (AE=33.98, AF=1.0)\n",
                "TG 3 (AE=33.98, AF=1.0)\nSP 2 (file = reservoir_2.txt V0 = 50000 C0 = 0 0 0 0 0 "
                "0 0 0 0 dTmin = 600 UseRunningAvg = 72)\n");
    replaceOnce(c, "600000   3.0\n",
                "600000   3.0\n\n[abstraction_rule_reservoir_2]\n2\n0 0\n200000 2.0\n");
    return c;
  };
  p.readFlags = {"start without snow\n",   "start with an empty canopy\n",
                 "start without sealing", "start state: computed", "storages start empty",
                 "initial heads from the groundwater table"};
  p.storedGrids = {"SumOfForcingUnits1  fillcode = 0", "Pheno_start1        fillcode = 0",
                   "SurfStorSiltingUp fillcode = 0"};
  p.endStates = {"theta.stack",       "hhyd.stack",       "temper.stack",       "gwstand.asc",
                 "gwlevel.asc",       "gwhead1.asc",      "gwhead2.asc",        "snow_storage.asc",
                 "snow_liquid.asc",   "is.asc",           "scn_load.asc",       "pond.asc",
                 "surfstor.asc",      "surf_velocity.stack", "SumOfForcingUnits1.asc",
                 "Pheno_start1.asc",  "leaf_area_index1.asc"};
  p.run = [](const fs::path& folder) {
    return halvo_test::runHalvovzoIn(folder, "small_basin.ctl", kTwoPassiveThreads);
  };
  runAll(p);
  if (HasFatalFailure()) return;

  // The states that matter were there to be carried: the forest's forcing
  // sum, water on the slopes, the lake's and the reservoir's volumes.
  EXPECT_GT(largestOfFirstRun(p, "SumOfForcingUnits1.asc"), 0.0);
  EXPECT_GT(largestOfFirstRun(p, "surfstor.asc"), 0.0);
  const std::string stored = readTextFile((first / "output" / p.storageFile).string());
  for (const char* section : {"[routing_model]\n", "[unsatzon_model]\n",
                              "[SurfaceRoutingModel]\n", "[snow_model]\n"}) {
    EXPECT_TRUE(contains(stored, section)) << section;
  }
  expectSecondRunIsTheRest(p);
  // The lake held water on its cells all along: every row of its table has
  // a wet area.
  const auto lakeRows = halvo_test::tableRowsByDate(readTextFile((second / "output" / "reservoir_1.txt").string()));
  for (const auto& [date, row] : lakeRows) {
    if (date.empty()) continue;
    std::istringstream words(row);
    std::string word;
    for (int i = 0; i < 5; ++i) words >> word;
    double area = 0.0;  // [m²]
    words >> area;
    EXPECT_GT(area, 0.0) << date;
  }
  // The storage content file at the end, every digit.
  EXPECT_EQ(readTextFile((second / "output" / p.storageFile).string()),
            readTextFile((whole / "output" / p.storageFile).string()));
}

// The continued runs of halvovcz as the user guide describes them. The whole
// and the first run start from the example's stored state where it belongs
// to the run (`fromStoredState`), otherwise from the parameters; the second
// run reads the first one's end state either way.
ContinuedRun halvovczContinuedRun(bool fromStoredState) {
  ContinuedRun p;
  p.control = "small_basin_topmodel.ctl";
  p.output = "output_topmodel";
  p.storageFile = "storage_content.txt";
  p.withState = [fromStoredState](std::string c) {
    if (!fromStoredState) halvo_test::startTopmodelFromComputedState(c);
    replaceOnce(c, "WriteAsciiGrids = 1", "WriteDoubleGrids = 1");
    replaceOnce(c, "snow_storage_topmodel.asc  name of the total snow storage grid\n6",
                "snow_storage_topmodel.asc  name of the total snow storage grid\n3");
    return c;
  };
  // The stored start reads the snow, the canopy, the soil's state, the root
  // zone and the leaf-out already; the start from the parameters turns them
  // on for the second run.
  if (!fromStoredState) {
    p.readFlags = {"start without snow\n", "start with an empty canopy\n",
                   "start from the parameters\n"};
    p.storedGrids = {"SumOfForcingUnits1  fillcode = 0", "Pheno_start1        fillcode = 0",
                     "root_depth1  fillcode = 0", "available_soil_moisture  fillcode = 0",
                     "soil_storage      fillcode = 0"};
  }
  p.endStates = {"sd.asc",          "suz.asc",         "sif.asc",
                 "nfkia.asc",       "ssp.asc",         "soil_storage.asc",
                 "snow_storage_topmodel.asc", "is_topmodel.asc", "root_depth1.asc",
                 "SumOfForcingUnits1_topmodel.asc", "available_soil_moisture.asc"};
  p.run = [](const fs::path& folder) {
    return halvo_test::runHalvovczIn(folder, "small_basin_topmodel.ctl", kTwoPassiveThreads);
  };
  return p;
}

TEST_F(ContinuedRunTest, HalvovczGoesOnAsOneRunWould) {
  const ContinuedRun p = halvovczContinuedRun(true);
  runAll(p);
  if (HasFatalFailure()) return;

  EXPECT_GT(largestOfFirstRun(p, "SumOfForcingUnits1_topmodel.asc"), 0.0);
  // The slow baseflow store goes to the storage content file.
  EXPECT_TRUE(contains(readTextFile((first / p.output / p.storageFile).string()), "(QBB[1])\n"));
  expectSecondRunIsTheRest(p);
  EXPECT_EQ(readTextFile((second / p.output / p.storageFile).string()),
            readTextFile((whole / p.output / p.storageFile).string()));
  // The fill of the inactive store counts by the water it holds [mm]: where
  // the store is empty but for the last bits its fill means nothing.
  const auto capacity = doublesOf(whole / p.output / "nfkia.asc");
  const auto fill = doublesOf(whole / p.output / "sbia.asc");
  const auto continuedFill = doublesOf(second / p.output / "sbia.asc");
  ASSERT_EQ(continuedFill.size(), fill.size());
  ASSERT_EQ(capacity.size(), fill.size());
  for (std::size_t i = kHeaderValues; i < fill.size(); ++i) {
    EXPECT_NEAR(capacity[i] * continuedFill[i], capacity[i] * fill[i], 1e-12) << i;
  }
}

TEST_F(ContinuedRunTest, HalvovczWithoutRoutingGoesOnFromTheLatestRunOfItsFolder) {
  // Without routing, the soil model's section comes first in the storage
  // content file. The first run's folder has seen an earlier run, over ten
  // days less: the file holds the state of the latest run alone, and the
  // continued run goes on from it as one run over both periods would. The
  // stored start state holds the routing's stores: without routing the run
  // starts from the parameters.
  ContinuedRun p = halvovczContinuedRun(false);
  p.withState = [withState = p.withState](std::string c) {
    c = withState(c);
    replaceOnce(c, "[routing_model]\n1               flow control",
                "[routing_model]\n0               flow control");
    return c;
  };
  p.earlierFirstRunEndDay = 10;
  p.earlierFirstRunEndMonth = 2;
  runAll(p);
  if (HasFatalFailure()) return;

  const std::string stored = readTextFile((first / p.output / p.storageFile).string());
  EXPECT_EQ(stored.find("[routing_model]"), std::string::npos);
  EXPECT_EQ(halvo_test::countOf(stored, "[soil_model]\n"), 1) << stored.substr(0, 400);
  EXPECT_EQ(halvo_test::countOf(stored, "[snow_model]\n"), 1);
  expectSecondRunIsTheRest(p);
  EXPECT_EQ(readTextFile((second / p.output / p.storageFile).string()),
            readTextFile((whole / p.output / p.storageFile).string()));
}

}  // namespace

// halvovcz reads back the state it wrote at the end of a run on the
// example's wettest day (its subbasins' mean deficits at their lowest of
// the year, about 60 mm on 11 May) and on its driest (about 95 mm on
// 29 August), and goes on from it, whether the cells' deficits are read
// with it or computed.
TEST_F(ContinuedRunTest, HalvovczReadsTheStateItWroteOnAWetAndADryDay) {
  const ContinuedRun p = halvovczContinuedRun(true);
  struct EndDay {
    const char* what;
    int day;
    int month;
    double lowestMean;   // [mm] of subbasin 1 the written state holds
    double highestMean;  // [mm]
  };
  const EndDay endDays[] = {{"wet", 11, 5, 55.0, 62.0}, {"dry", 29, 8, 90.0, 100.0}};
  for (const EndDay& end : endDays) {
    SCOPED_TRACE(end.what);
    const fs::path writing = root.path() / end.what / "writing";
    const fs::path reading = root.path() / end.what / "reading";
    for (const fs::path& folder : {writing, reading}) {
      fs::create_directories(folder / p.output);
      halvo_test::copyExampleBasin(folder);
    }
    const std::string control = p.withState(readTextFile((writing / p.control).string()));
    std::string writingControl = control;
    halvo_test::setRunEnd(writingControl, end.day, end.month);
    halvo_test::writeTextFile((writing / p.control).string(), writingControl);
    std::string readingControl = control;
    halvo_test::setRunEnd(readingControl, 3, 1);
    halvo_test::writeTextFile((reading / p.control).string(), readingControl);

    const auto written = p.run(writing);
    ASSERT_EQ(written.exitCode, 0) << halvo_test::outputTail(written.output);
    for (const auto& entry : fs::directory_iterator(writing / p.output)) {
      const std::string extension = entry.path().extension().string();
      if (extension == ".sta" || extension == ".txt" || extension == ".sum" ||
          extension == ".mit") {
        continue;
      }
      fs::copy_file(entry.path(), reading / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
    fs::copy_file(writing / p.output / p.storageFile, reading / p.storageFile,
                  fs::copy_options::overwrite_existing);
    const std::string stored = readTextFile((reading / p.storageFile).string());
    const std::size_t label = stored.find(" (SDmean[1])");
    ASSERT_NE(label, std::string::npos);
    const double mean = std::stod(stored.substr(stored.rfind('\n', label) + 1));
    EXPECT_GT(mean, end.lowestMean);
    EXPECT_LT(mean, end.highestMean);
    // Read with the cells' deficits (read flag 1) and with the cells from
    // the parameters (2).
    for (const char* flag : {"1", "2"}) {
      SCOPED_TRACE(flag);
      std::string flagged = readingControl;
      replaceOnce(flagged, "1               start state: read the state grids",
                  std::string(flag) + "               start state: read the state grids");
      halvo_test::writeTextFile((reading / p.control).string(), flagged);
      const auto read = p.run(reading);
      EXPECT_EQ(read.exitCode, 0) << halvo_test::outputTail(read.output);
    }
  }
}
