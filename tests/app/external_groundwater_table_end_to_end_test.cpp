// halvovzo on the example basin coupled with an external groundwater model
// that the test plays: every daily step it delivers a groundwater table
// 0.3 m below the ground through the coupling files ("GWTableExtern"), and
// the soil columns take it over. The run hands back, after every step, the
// water each column took or gave for it ("Balance"), its baseflow and its
// table. Linked cells drain no baseflow of their own; the table they end
// the step with is the external one moved only by the step's own water; and
// every cell closes its balance with the taken-over water as one more term.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "soil/soil_water_balance.h"
#include "support/child_process.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::ChildProcess;
using halvo_test::readTextFile;
using halvo_test::writeTextFile;
using soil_balance::kNoData;

constexpr int kDays = 4;
constexpr double kDepth = 0.3;       // [m] of the external table below the ground
using soil_balance::kTolerance;

// The coupling section: the external model's table read in every step,
// `gridsToWrite` (one line each) written for it.
std::string externalCouplingSection(const std::vector<std::string>& gridsToWrite) {
  std::string section =
      "\n[ExternalCoupling]\n"
      "1                  coupled\n"
      "partner.sem        semaphore file of the external model\n"
      "5                  wait interval [ms]\n"
      "I                  every step\n"
      "1440               the external model's step [min]\n"
      "1                  grids to read\n"
      "partner_table.asc GWTableExtern 0 0\n" +
      std::to_string(gridsToWrite.size()) + "                  grids to write\n";
  for (const std::string& grid : gridsToWrite) section += grid + "\n";
  return section +
         "0                  statistics to write\n"
         "inform.sem         semaphore file for the external model\n"
         "ready              its content\n";
}

// The external model's table [m a.s.l.]: the header of the grid `demText`
// and `level(cell, z)` for each cell (counted from 0) of ground z.
std::string externalTable(const std::string& demText,
                          const std::function<double(int, double)>& level) {
  std::istringstream dem(demText);
  std::ostringstream table;
  std::string line;
  for (int i = 0; i < 6 && std::getline(dem, line); ++i) table << line << '\n';
  char number[32];
  int cell = 0;
  for (double z; dem >> z; ++cell) {
    std::snprintf(number, sizeof number, "%.10g ", level(cell, z));
    table << number;
  }
  return table.str();
}

// The example without the water paths the column balance does not show
// (surface routing, groundwater flow, the lake model), coupled in every step.
class ExternalTableBasin {
 public:
  ExternalTableBasin() {
    halvo_test::copyExampleBasin(folder_.path());
    halvo_test::cutExampleInputsAfter(folder_.path(), "2003  1  4 24");
    std::string control = readTextFile(file("small_basin.ctl"));
    halvo_test::switchOffSubmodels(control,
                                   {"SurfaceRoutingModel", "groundwater_flow", "lake_model"});
    halvo_test::startFromComputedState(control);
    soil_balance::writeAfterEveryStep(control, soil_balance::kColumnGrids);
    control += externalCouplingSection({"ext_balance.asc    Balance               Actual",
                                "ext_baseflow.asc   baseflow              Actual",
                                "ext_distance.asc   groundwater_distance  Actual"});
    writeTextFile(file("small_basin.ctl"), control);
    // The external table: kDepth below the ground of every cell [m a.s.l.].
    partnerTable_ = externalTable(readTextFile(file("dem.asc")), [](int, double z) {
      return z == kNoData ? z : z - kDepth;
    });
  }

  std::string file(const std::string& name) const { return folder_.file(name); }
  const fs::path& path() const { return folder_.path(); }
  // The external model's turn: the table, then its semaphore file.
  void deliverTable() const {
    writeTextFile(file("partner_table.asc"), partnerTable_);
    writeTextFile(file("partner.sem.part"), "Command=Continue;");
    fs::rename(file("partner.sem.part"), file("partner.sem"));
  }

 private:
  halvo_test::TempDir folder_;
  std::string partnerTable_;
};

using halvo_test::waitForFile;

TEST(ExternalGroundwaterTable, ColumnsTakeOverTheLinkedTableAndCloseTheirBalanceWithIt) {
  ExternalTableBasin basin;
  basin.deliverTable();
  ChildProcess program(HALVOVZO_PATH, {"small_basin.ctl"}, basin.path().string());
  std::vector<std::vector<double>> balance;  // [day][cell] water taken over [mm]
  for (int day = 1; day <= kDays; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    ASSERT_TRUE(waitForFile(program, basin.file("inform.sem"))) << program.output();
    balance.push_back(halvo_test::doubleGridValues(basin.file("output/ext_balance.asc")));
    const std::vector<double> baseflow =
        halvo_test::doubleGridValues(basin.file("output/ext_baseflow.asc"));
    const std::vector<double> distance =
        halvo_test::doubleGridValues(basin.file("output/ext_distance.asc"));
    ASSERT_EQ(baseflow.size(), balance.back().size());
    ASSERT_EQ(distance.size(), balance.back().size());
    int cells = 0;
    int moved = 0;
    for (std::size_t i = 0; i < baseflow.size(); ++i) {
      if (distance[i] == kNoData) continue;
      ++cells;
      EXPECT_EQ(baseflow[i], 0.0) << "cell " << i;
      // A winter day's water moves the table only a little from where the
      // external model put it.
      EXPECT_NEAR(distance[i], -kDepth, 0.1) << "cell " << i;
      if (std::abs(balance.back()[i]) > 1.0) ++moved;
    }
    ASSERT_GT(cells, 3000);
    // The first take-over moves the tables of the soil's own start.
    if (day == 1) {
      EXPECT_GT(moved, cells / 2);
    }
    fs::remove(basin.file("inform.sem"));
    if (day < kDays) basin.deliverTable();
  }
  ASSERT_TRUE(program.readUntil("the end.", 60)) << program.output();
  EXPECT_EQ(program.wait(), 0) << program.output();

  // Every cell, every step: the change of its water is what reached it less
  // what left, plus what the take-over of the table added.
  const std::string out = basin.file("output");
  soil_balance::ColumnDay before = soil_balance::columnDay(out, 1);
  for (int day = 2; day <= kDays; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    const soil_balance::ColumnDay now = soil_balance::columnDay(out, day);
    const std::vector<double>& taken = balance[static_cast<std::size_t>(day - 1)];
    ASSERT_EQ(now.stored.size(), before.stored.size());
    ASSERT_EQ(taken.size(), now.stored.size());
    int failures = 0;
    double takenTotal = 0.0;
    for (std::size_t i = 0; i < now.stored.size(); ++i) {
      if (now.stored[i] == kNoData) continue;
      const double change = now.stored[i] - before.stored[i];
      const double expected = now.input[i] - now.atmosphere[i] - now.runoff[i] + taken[i];
      if (std::abs(change - expected) > kTolerance && ++failures <= 5) {
        ADD_FAILURE() << "cell " << i << ": stored " << before.stored[i] << " -> "
                      << now.stored[i] << ", input " << now.input[i] << ", to the atmosphere "
                      << now.atmosphere[i] << ", runoff " << now.runoff[i] << ", taken over "
                      << taken[i];
      }
      takenTotal += std::abs(taken[i]);
    }
    ASSERT_EQ(failures, 0);
    EXPECT_GT(takenTotal, 0.0);
    before = now;
  }
}

}  // namespace

namespace {

constexpr double kMmPerDayPerRate = 86400.0 * 1000.0;  // [mm per day] per [m/s]

// The example for its first day with its own aquifer below the soil columns,
// every grid of the columns' water written in double precision; coupled or
// not with an external model that gives `cells` a table `aboveGround` [m]
// above the ground (its semaphore file written before the run, so that the
// one day needs no turn of the partner).
class OneDayOverTheAquifer {
 public:
  static constexpr soil_balance::DatedGrid kRiverInfiltration = {
      "gwin.asc        river infiltration\n", "gwin"};
  static constexpr soil_balance::DatedGrid kRiverExfiltration = {
      "gwex.asc        river exfiltration\n", "gwex"};

  OneDayOverTheAquifer(const std::vector<int>& cells, double aboveGround) {
    halvo_test::copyExampleBasin(folder_.path());
    std::string control = readTextFile(file("small_basin.ctl"));
    halvo_test::setRunEnd(control, 1, 1);
    std::vector<soil_balance::DatedGrid> grids = soil_balance::kColumnGrids;
    grids.push_back(kRiverInfiltration);
    grids.push_back(kRiverExfiltration);
    soil_balance::writeAfterEveryStep(control, grids);
    if (!cells.empty()) {
      control += externalCouplingSection({"ext_balance.asc    Balance               Actual"});
      // The external table [m a.s.l.] on the linked cells, none elsewhere.
      writeTextFile(file("partner_table.asc"),
                    externalTable(readTextFile(file("dem.asc")), [&](int cell, double z) {
                      const bool linked =
                          std::find(cells.begin(), cells.end(), cell) != cells.end();
                      return linked ? z + aboveGround : kNoData;
                    }));
      writeTextFile(file("partner.sem"), "Command=Continue;");
    }
    writeTextFile(file("small_basin.ctl"), control);
    result_ = halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                        "OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=2");
  }
  const halvo_test::CommandResult& result() const { return result_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // The water of every cell's column and pond at the end of the day, and
  // what reached it or left it that day [mm].
  soil_balance::ColumnDay day() const {
    const std::string out = file("output");
    soil_balance::ColumnDay d = soil_balance::columnDay(out, 1);
    const std::vector<double> in = soil_balance::cells(out, kRiverInfiltration, 1);
    const std::vector<double> ex = soil_balance::cells(out, kRiverExfiltration, 1);
    if (in.size() != d.stored.size() || ex.size() != d.stored.size()) {
      ADD_FAILURE() << "no river exchange grids";
      return {};
    }
    for (std::size_t i = 0; i < d.stored.size(); ++i) {
      if (d.stored[i] == kNoData) continue;
      // The column's exchange with the aquifer is the one the start state
      // holds in transit, the same in both runs: left out of the runoff.
      d.runoff[i] += ex[i] - in[i] - d.baseflow[i];
    }
    return d;
  }

 private:
  halvo_test::TempDir folder_;
  halvo_test::CommandResult result_;
};

TEST(ExternalGroundwaterTable, OverTheOwnAquiferTheFirstCoupledDayKeepsTheExchangeInTransit) {
  // Nine linked cells: five on the valley floor beside the river, which the
  // aquifer feeds (40 to 90 mm a day held in transit by the stored start
  // state), and four on the slopes, which feed it. Each run is the
  // example's first day, compared with the same day without the coupling:
  // every cell's water changes by what its own terms and the taken-over
  // table say, to 0.01 mm; the lake's cells are left out, their pond being
  // the lake's common level.
  constexpr int kCols = 80;
  const auto at = [&](int row, int col) { return (row - 1) * kCols + (col - 1); };
  const std::vector<int> valley = {at(30, 41), at(31, 41), at(32, 41), at(33, 41), at(34, 41)};
  std::vector<int> linked = valley;
  for (int cell : {at(20, 20), at(21, 20), at(45, 60), at(10, 30)}) linked.push_back(cell);
  const std::vector<double> inTransit =
      halvo_test::asciiGridValues((halvo_test::kExampleBasin / "deltagw.asc").string());  // [m/s]
  const std::vector<double> lake =
      halvo_test::asciiGridValues((halvo_test::kExampleBasin / "lake_codes.asc").string());
  ASSERT_EQ(inTransit.size(), 4800u);
  for (int cell : valley) {
    ASSERT_GT(-inTransit[static_cast<std::size_t>(cell)] * kMmPerDayPerRate, 40.0) << cell;
  }

  const OneDayOverTheAquifer twin({}, 0.0);
  ASSERT_EQ(twin.result().exitCode, 0) << halvo_test::outputTail(twin.result().output);
  const soil_balance::ColumnDay without = twin.day();
  // The external table 0.3 m below the ground, 1 m below, and 0.3 m above.
  for (double aboveGround : {-0.3, -1.0, 0.3}) {
    SCOPED_TRACE("external table " + std::to_string(aboveGround) + " m above the ground");
    const OneDayOverTheAquifer coupled(linked, aboveGround);
    ASSERT_EQ(coupled.result().exitCode, 0) << halvo_test::outputTail(coupled.result().output);
    const soil_balance::ColumnDay with = coupled.day();
    const std::vector<double> taken = halvo_test::doubleGridValues(coupled.file("output/ext_balance.asc"));
    ASSERT_EQ(with.stored.size(), without.stored.size());
    ASSERT_EQ(taken.size(), with.stored.size());
    int failures = 0;
    double takenOver = 0.0;
    for (std::size_t i = 0; i < with.stored.size(); ++i) {
      if (with.stored[i] == kNoData || lake[i] != kNoData) continue;
      const auto terms = [&](const soil_balance::ColumnDay& d) {
        return d.input[i] - d.atmosphere[i] - d.runoff[i];
      };
      const double change = with.stored[i] - without.stored[i];
      const double expected = terms(with) - terms(without) + taken[i];
      if (std::abs(change - expected) > 0.01 && ++failures <= 5) {
        ADD_FAILURE() << "cell " << i << ": water " << without.stored[i] << " -> "
                      << with.stored[i] << " mm, terms " << terms(without) << " -> "
                      << terms(with) << " mm, taken over " << taken[i]
                      << " mm, in transit at the start "
                      << inTransit[i] * kMmPerDayPerRate << " mm";
      }
      takenOver += std::abs(taken[i]);
    }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(takenOver, 1.0);
  }
}

}  // namespace
