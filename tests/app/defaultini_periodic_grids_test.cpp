// While the run proceeds the set-up reads periodic standard grids again from
// their dated files and passes its grids through the scheduled output.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/defaultini.h"
#include "control_file_fixture.h"
#include "grid_fixture.h"
#include "setup_run.h"
#include "support/test_support.h"
#include "table_fixture.h"

namespace {

using halvo_test::asciiGrid;
using halvo_test::ControlFileFixture;
using halvo_test::kTestNodata;
using halvo_test::landuseTable;
using halvo_test::multilayerTable;
using halvo_test::SetupRun;
using halvo_test::thrownCode;

using halvo_test::N;

// A grid of the test basin with `value` on every cell.
std::string uniformGrid(double value) { return asciiGrid(std::vector<double>(12, value)); }

// Month and year are not part of a step. The tests pass 3 and 2000 themselves, so a day must be a
// day of March.
struct Step {
  std::int64_t hour;
  std::int64_t day;
};

// Steps of March 2000: hourly steps run through hours 1..24 of a day,
// daily steps stand at hour 24.
std::vector<Step> hourlySteps(int days) {
  std::vector<Step> steps;
  for (int d = 1; d <= days; ++d) {
    // The hour starts at 1 and includes 24, so the first step of a day is hour 1. This is why the
    // dated files of the hourly case end in 01.
    for (int h = 1; h <= 24; ++h) steps.push_back({h, d});
  }
  return steps;
}
std::vector<Step> dailySteps(int days) {
  std::vector<Step> steps;
  // Each day has a single step at hour 24, so the dated files of the daily case end in 24.
  for (int d = 1; d <= days; ++d) steps.push_back({24, d});
  return steps;
}

// Each dated file holds its day number, so a cell value tells which file was read last. A period
// that is skipped, or read a step late, shows up as the number of the day before.
TEST(PeriodicGrids, DatedFilesAreReadAtEachPeriodStart) {
  struct Case {
    const char* name;
    const char* definition;
    std::vector<Step> steps;
    std::vector<const char*> files;  // one per day, value = day number
    Step missing;                    // first step of day 4, whose file is missing
  };
  const Case cases[] = {
      {"hourly steps, daily period", "periodicity = 1 D 1", hourlySteps(3),
       {"lai.asc_2000030101", "lai.asc_2000030201", "lai.asc_2000030301"}, {1, 4}},
      {"daily steps, daily period", "periodicity = 1 D 1", dailySteps(3),
       {"lai.asc_2000030124", "lai.asc_2000030224", "lai.asc_2000030324"}, {24, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRun run(ControlFileFixture().set(
        "[standard_grids]", std::string("1\nlai.asc leaf_area 0 ") + c.definition + "\n"));
    run.writeFile("lai.asc", uniformGrid(0.5));
    for (std::size_t day = 0; day < c.files.size(); ++day) {
      // The files get 1.0, 2.0 and 3.0, none of which equals the 0.5 of the undated file.
      run.writeFile(c.files[day], uniformGrid(static_cast<double>(day + 1)));
    }
    ASSERT_EQ(run.runAll(), 0) << run.messages();
    defaultini& s = run.setup();
    // The set-up alone reads the undated lai.asc. The dated files take effect only with the first
    // call of updatePeriodicGrids.
    EXPECT_EQ(run.cell("leaf_area", 2, 2), 0.5);

    for (const Step& step : c.steps) {
      s.updatePeriodicGrids(step.hour, step.day, 3, 2000, 60);
      // With hourly steps this also checks that hours 2 to 24 keep what hour 1 has read, although
      // no file exists for those hours.
      ASSERT_EQ(run.cell("leaf_area", 2, 2), static_cast<double>(step.day))
          << "day " << step.day << " hour " << step.hour;
    }
    // Entry 3 of the registry is the first standard grid. After the last step it names the file of
    // day 3, for example lai.asc_2000030301.
    EXPECT_EQ(*run.registry()[3].periodFileName, c.files.back());

    // The file of the next period is missing: the run stops.
    EXPECT_EQ(thrownCode([&] {
                // Day 4 starts a new period without a file. The grid must not silently keep the
                // value 3.0 of day 3.
                s.updatePeriodicGrids(c.missing.hour, c.missing.day, 3, 2000, 60);
              }),
              21);
    EXPECT_NE(run.messages().find("still error opening"), std::string::npos);
  }
}

// With "persistent = 0 3" the dated grid holds for three steps, counting the one that reads it.
// Hours 1 to 3 give 4.0, and from hour 4 on the 0.5 of lai.asc is back without another read of
// that file's name in the control file.
TEST(PeriodicGrids, NonPersistentGridComesBackAsLoaded) {
  SetupRun run(ControlFileFixture().set(
      "[standard_grids]", "1\nlai.asc leaf_area 0 periodicity = 1 D 1 persistent = 0 3\n"));
  run.writeFile("lai.asc", uniformGrid(0.5));
  run.writeFile("lai.asc_2000030101", uniformGrid(4.0));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  const std::vector<double> expected = {4.0, 4.0, 4.0, 0.5, 0.5};
  for (int h = 1; h <= 5; ++h) {
    run.setup().updatePeriodicGrids(h, 1, 3, 2000, 60);
    EXPECT_EQ(run.cell("leaf_area", 2, 2), expected[static_cast<std::size_t>(h - 1)]) << h;
  }
}

// The file holds land use codes, but the model grid holds positions in the land use table. A
// re-read must translate the codes as the set-up did, or a cell would hold 9 where 2 belongs.
TEST(PeriodicGrids, ReReadLanduseGridHoldsTablePositions) {
  // Land uses 5 and 9: positions 1 and 2. The dated grid swaps them.
  const std::vector<double> asLoaded = {N, 5, 9, N, 5, 5, 9, 9, N, 9, 9, N};
  const std::vector<double> dated = {N, 9, 5, N, 9, 9, 5, 5, N, 5, 5, N};
  struct Case {
    const char* name;
    const char* persistence;
  };
  // The second text starts with a blank because it is appended directly to "periodicity = 1 D 1".
  const Case cases[] = {{"persistent", ""}, {"back as loaded after 2 steps", " persistent = 0 2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No alb.asc is written. With readcode = 0 and a default value the set-up gets by without the
    // file.
    SetupRun run(ControlFileFixture()
                     .set("[landuse_table]", landuseTable({5, 9}))
                     .set("[standard_grids]", std::string("2\nalb.asc albedo 0 readcode = 0 defaultValue = 0.2\nlu.asc landuse 0 "
                                                          "periodicity = 1 D 1") +
                                                  c.persistence + "\n"));
    run.writeFile("lu.asc", asciiGrid(asLoaded));
    run.writeFile("lu.asc_2000030101", asciiGrid(dated));
    ASSERT_EQ(run.runAll(), 0) << run.messages();
    const std::vector<double> loadedPositions = {N, 1, 2, N, 1, 1, 2, 2, N, 2, 2, N};
    // The dated code 9 becomes position 2 and code 5 becomes position 1, so every model cell
    // changes its value against loadedPositions.
    const std::vector<double> datedPositions = {N, 2, 1, N, 2, 2, 1, 1, N, 1, 1, N};
    EXPECT_EQ(run.basinCells("landuse1"), loadedPositions);

    run.setup().updatePeriodicGrids(1, 1, 3, 2000, 60);
    EXPECT_EQ(run.basinCells("landuse1"), datedPositions);
    // Step 2 is still covered by "persistent = 0 2"; step 3 is the first one behind it. The grid
    // that comes back must hold positions as well, not the codes of the file.
    run.setup().updatePeriodicGrids(2, 1, 3, 2000, 60);
    run.setup().updatePeriodicGrids(3, 1, 3, 2000, 60);
    EXPECT_EQ(run.basinCells("landuse1"),
              c.persistence[0] == '\0' ? datedPositions : loadedPositions);
  }
}

// Table order, not code size, sets the positions: 7 is 1 and 3 is 2. Stand 100 therefore gives 1
// and 2 in its layers, stand 200 gives 2 and nodata.
TEST(PeriodicGrids, ReReadMultilayerLanduseRenewsTheLayerGrids) {
  // Land uses 7 and 3; stands 100 (7 over 3) and 200 (3, second layer empty).
  SetupRun run(ControlFileFixture()
                   .set("[landuse_table]", landuseTable({7, 3}))
                   .set("[multilayer_landuse]", multilayerTable({{100, {7, 3}}, {200, {3, -9999}}}))
                   .set("[standard_grids]", "2\nalb.asc albedo 0 readcode = 0 defaultValue = 0.2\nlu.asc landuse 0 periodicity = 1 M 1\n"));
  run.writeFile("lu.asc", asciiGrid({N, 100, 100, N, 100, 100, 100, 100, N, 100, 100, N}));
  run.writeFile("lu.asc_2000040124",
                asciiGrid({N, 200, 200, N, 100, 100, 200, 200, N, 100, 100, N}));
  // This file holds stand 100 as the loaded grid does, so a read on 31 March changes no model
  // cell. The changes checked below can come only from the file of 1 April.
  run.writeFile("lu.asc_2000033124", uniformGrid(100));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  EXPECT_EQ(run.basinCells("landuse2"),
            (std::vector<double>{N, 2, 2, N, 2, 2, 2, 2, N, 2, 2, N}));

  run.setup().updatePeriodicGrids(24, 31, 3, 2000, 1440);
  run.setup().updatePeriodicGrids(24, 1, 4, 2000, 1440);
  // Stand 200 is second in the stand table, and its upper land use 3 is also second in the land
  // use table. That is why landuse and landuse1 expect the same numbers here.
  EXPECT_EQ(run.basinCells("landuse"),
            (std::vector<double>{N, 2, 2, N, 1, 1, 2, 2, N, 1, 1, N}));
  EXPECT_EQ(run.basinCells("landuse1"),
            (std::vector<double>{N, 2, 2, N, 1, 1, 2, 2, N, 1, 1, N}));
  // Cells that turned to stand 200 must lose their second layer. If only the first layer were
  // renewed, they would still show the 2 from before.
  EXPECT_EQ(run.basinCells("landuse2"),
            (std::vector<double>{N, N, N, N, 2, 2, N, N, N, 2, 2, N}));
}

// Two calls share the scheduled output, and together they must cover the standard, the variable
// and the later grid without an overlap.
TEST(PeriodicGrids, EveryGridOfTheSetUpIsWrittenOncePerStep) {
  OwnedGrid late(nullptr, 3, 4);  // outlives the set-up that registers it
  late.fill(9.0);
  SetupRun run(ControlFileFixture()
                   .set("[standard_grids]",
                        "1\nstdg.asc std_grid 0 readcode=0 defaultValue=3 writecode=2\n")
                   .set("[variable_grids]", "1\nvarg.asc var_grid 0 6.0\n2   write code\n"
                                            "0   read code\n"));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  defaultini& s = run.setup();
  // A grid the set-up registers after the variable grids.
  const int lateIndex = s.gridCount + 3;
  // Grids take the entries from 3 up, so gridCount + 3 is the first entry behind the last grid. It
  // must lie behind the first variable grid for the test to cover grids added later.
  ASSERT_GT(s.firstVariableGrid, 0);
  ASSERT_LT(s.firstVariableGrid, lateIndex);
  s.registerGrid(lateIndex, "late.asc", late.get(), nullptr, 0, "late_grid", 2, 1, 3);
  // The test raises the count itself so that the new entry falls within the range 3 to gridCount +
  // 2.
  ++s.gridCount;

  s.writeStandardGrids(7, 1, 3, 2000);
  s.writeVariableGrids(7, 1, 3, 2000);
  namespace fs = std::filesystem;
  // The names carry year, month and day, then the hour with three digits as extension: hour 7 of 1
  // March 2000 gives 20000301.007.
  for (const char* name : {"stdg_20000301.007", "varg_20000301.007", "late_20000301.007"}) {
    EXPECT_TRUE(fs::exists(run.file(name))) << name;
    // A second pass through the output in the same step would add a name
    // with a repeat count.
    EXPECT_FALSE(fs::exists(run.file(std::string(name) + "_001"))) << name;
  }
  // The output calls also leave their date in currentDate.
  EXPECT_EQ(s.currentDate.hour, 7);
  EXPECT_EQ(s.currentDate.day, 1);
}

}  // namespace
