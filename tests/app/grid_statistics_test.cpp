#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/defaultini.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/zone_ranking.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::thrownCode;

using halvo_test::N;
// Cell values (1,1) (1,2) (1,3) (2,1) (2,2) (2,3) of one step.
using StepValues = std::vector<double>;

// A set-up object on a 2x3 basin: zone 10 in (1,1), (1,2), (2,1), zone 20 in
// (1,3), (2,3), and (2,2) outside the basin (area fractions 0.6 and 0.4).
// Entry 2 is the elevation model; the test registers its own grids after it.
class GridStatisticsTest : public ::testing::Test {
 protected:
  GridStatisticsTest() {
    int error = -1;
    setup = std::make_unique<defaultini>(error, diagnostics.get(), folder.file("t.ctl"),
                                         &statistics, statistics.size(), kLayeredSoilModel,
                                         &registry, outsideRun);
    EXPECT_EQ(error, 0);
    setup->nrows = 2;
    setup->ncols = 3;
    setup->firstRow = 1;
    setup->lastRow = 2;
    setup->cellsize = 1000.0;
    output = folder.path().string() + "/";
    setup->defaultOutputDirectory = &output;

    zoneGrid = halvo_test::gridOfCells(2, 3,
                                       {10, 10, 20,  //
                                        10, N, 20});
    zones = halvo_test::rankedZones(zoneGrid.get(), 2, 3, 1000.0);
    zones.attachTo(*setup);
    setup->registerGrid(1, "zones.asc", zoneGrid.get(), nullptr, 1, "[zone_grid]", 0, 1, 2);
    setup->registerGrid(2, "dem.asc", elevation.get(), nullptr, 1, "[elevation_model]", 0, 1, 2);
  }
  ~GridStatisticsTest() override { setup->deleteModule(); }

  // Registers a grid of the set-up at `index` with a statistics file (none
  // when `statFile` is empty) and counts it among the set-up's own grids.
  GridMatrix addGrid(int index, const std::string& name, const std::string& statFile, int code) {
    grids.emplace_back(nullptr, 2, 3);
    setup->registerGrid(index, name + ".asc", grids.back().get(), nullptr, 1, name, 0, 1, 2);
    if (!statFile.empty()) {
      registry[index].statFileName = statFile;
      registry[index].statCode = code;
    }
    setup->gridCount = index - 2;
    return grids.back().get();
  }

  // One time step of the run: the grid takes the step's values, then the
  // statistics are stepped as the time loop does.
  void step(GridMatrix grid, const StepValues& values, std::int64_t hour) {
    for (int r = 1; r <= 2; ++r) {
      for (int c = 1; c <= 3; ++c) grid[r][c] = values[(r - 1) * 3 + (c - 1)];
    }
    setup->startGridStatisticsStep();
    setup->accumulateGridStatistics();
    setup->writeGridStatisticsStep(hour, 1, 1, 2000);
  }

  std::string file(const std::string& name) const { return folder.file(name); }

  TempDir folder;
  std::string output;
  CapturedDiagnostics diagnostics;
  GridRegistry registry;
  StatisticsRegistry statistics;
  RunFiles outsideRun;  // the record of what the set-up reads, which no run asks
  std::unique_ptr<defaultini> setup;
  OwnedGrid zoneGrid;
  OwnedGrid elevation{nullptr, 2, 3};
  ZoneTables zones;
  std::vector<OwnedGrid> grids;
};

// Header of a table with a column per zone for the grid `name`.
std::string headerOfZones(const std::string& name = "runoff") {
  return "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\n" + name +
         "_submodel:(default)\n"
         "--\t--\t--\t--\t0.6000000\t0.4000000\t1.0000\n";
}

TEST_F(GridStatisticsTest, ZoneMeansAveragedAndSummedOverTwoStepsPerRow) {
  // The cell outside the basin holds 1000 and must never count.
  // StepValues means: zone 10 7/3, 2, 10, 0; zone 20 4, 2, 10, 0; basin 3, 2, 10, 0.
  const std::vector<StepValues> steps = {{1, 2, 3, 4, 1000, 5},
                                   {2, 2, 2, 2, 1000, 2},
                                   {10, 10, 10, 10, 1000, 10},
                                   {0, 0, 0, 0, 1000, 0}};
  struct Case {
    int code;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // Averaged: zone 10 (7 + 6) / 6, zone 20 (8 + 4) / 4, basin (15 + 10) / 10.
      {2002, headerOfZones() +
                 "2000\t 1\t 1\t 2\t2.16667\t3.00000\t2.50000\n"
                 "2000\t 1\t 1\t 4\t5.00000\t5.00000\t5.00000\n"},
      // Summed: the sums of the step means, 7/3 + 2, 4 + 2, 3 + 2.
      {4002, headerOfZones() +
                 "2000\t 1\t 1\t 2\t4.33333\t6.00000\t5.00000\n"
                 "2000\t 1\t 1\t 4\t10.00000\t10.00000\t10.00000\n"},
      // The set-up has no output list of its own: listed zones give the total only.
      {5002, "YY\tMM\tDD\tHH\ttot_average\n"
             "runoff_submodel:(default)\n"
             "--\t--\t--\t--\t1.0000\n"
             "2000\t 1\t 1\t 2\t2.50000\n"
             "2000\t 1\t 1\t 4\t5.00000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string name = "runoff" + std::to_string(c.code) + ".sta";
    GridMatrix grid = addGrid(3, "runoff", name, c.code);
    setup->createGridStatistics();
    ASSERT_NE(registry[3].statistics, nullptr);
    for (std::size_t s = 0; s < steps.size(); ++s) step(grid, steps[s], s + 1);
    setup->flushGridStatistics();
    EXPECT_EQ(readTextFile(file(name)), c.expected);
    setup->releaseGridStatistics();
    EXPECT_EQ(registry[3].statistics, nullptr);
  }
}

TEST_F(GridStatisticsTest, NoDataValuesOfTheGridStayOutOfTheMeans) {
  GridMatrix grid = addGrid(3, "runoff", "runoff.sta", 2001);
  setup->createGridStatistics();
  step(grid, {1, 2, 3, 4, 1000, N}, 1);  // zone 20 mean 3, not (3 - 9999) / 2
  step(grid, {N, N, 6, N, 1000, N}, 2);  // zone 10 has no data in this step
  setup->flushGridStatistics();
  EXPECT_EQ(readTextFile(file("runoff.sta")), headerOfZones() +
                                                  "2000\t 1\t 1\t 1\t2.33333\t3.00000\t2.50000\n"
                                                  "2000\t 1\t 1\t 2\t0.00000\t6.00000\t6.00000\n");
}

TEST_F(GridStatisticsTest, OnlyTheSetupsOwnGridsWithAStatisticsFileGetATable) {
  addGrid(3, "without", "", 0);
  addGrid(4, "with", "with.sta", 2001);
  addGrid(5, "beyond", "beyond.sta", 2001);
  setup->gridCount = 2;  // entry 5 belongs to a sub-model
  setup->createGridStatistics();
  EXPECT_EQ(setup->gridStatistics.size(), 1u);
  EXPECT_EQ(registry[3].statistics, nullptr);
  EXPECT_NE(registry[4].statistics, nullptr);
  EXPECT_EQ(registry[4].statZoneGrid, zoneGrid.get());
  EXPECT_EQ(registry[5].statistics, nullptr);
  EXPECT_TRUE(std::filesystem::exists(file("with.sta")));
  EXPECT_FALSE(std::filesystem::exists(file("beyond.sta")));

  // The table is published under the grid's internal name.
  ASSERT_NE(statistics[0].internalName, nullptr);
  EXPECT_EQ(std::string(statistics[0].internalName), "with_submodel:(default)");
  EXPECT_EQ(statistics[0].columnCount, 3);
}

TEST_F(GridStatisticsTest, AFailedFlushKeepsItsRowsAndTheOtherTablesAreWritten) {
  GridMatrix first = addGrid(3, "first", "first.sta", 2001);
  GridMatrix second = addGrid(4, "second", "second.sta", 2001);
  setup->createGridStatistics();
  for (GridMatrix grid : {first, second}) {
    for (int r = 1; r <= 2; ++r) {
      for (int c = 1; c <= 3; ++c) grid[r][c] = 1.0;
    }
  }
  setup->startGridStatisticsStep();
  setup->accumulateGridStatistics();
  setup->writeGridStatisticsStep(1, 1, 1, 2000);

  // The first table's file cannot be opened for the flush.
  std::filesystem::rename(file("first.sta"), file("first.keep"));
  std::filesystem::create_directory(file("first.sta"));
  EXPECT_EQ(thrownCode([&] { setup->flushGridStatistics(); }), 15);
  const std::string row = "2000\t 1\t 1\t 1\t1.00000\t1.00000\t1.00000\n";
  EXPECT_EQ(readTextFile(file("second.sta")), headerOfZones("second") +
                                                  row);

  // Once the file can be written again, its rows are written once.
  std::filesystem::remove(file("first.sta"));
  std::filesystem::rename(file("first.keep"), file("first.sta"));
  setup->flushGridStatistics();
  setup->flushGridStatistics();
  EXPECT_EQ(readTextFile(file("first.sta")),
            headerOfZones("first") + row);
  EXPECT_EQ(readTextFile(file("second.sta")).find(row), readTextFile(file("second.sta")).rfind(row));
}

}  // namespace
