// The set-up's region weight grids on the default test basin: what is
// registered under which names, what is written, and what the control file
// must give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid_fixture.h"
#include "setup_run.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGrid;
using halvo_test::asciiGridValues;
using halvo_test::ControlFileFixture;
using halvo_test::kTestNodata;
using halvo_test::SetupRun;

using halvo_test::N;

// Value of cell (row, col) of the 4 x 3 test basin in a list of values.
double at(const std::vector<double>& values, int row, int col) {
  // Rows and columns count from 1 and the list runs row by row: cell (2, 3) is index 1 * 4 + 2 =
  // 6. A cell beyond the list throws instead of reading past its end.
  return values.at(static_cast<std::size_t>((row - 1) * 4 + (col - 1)));
}

// The basin with the region grid "regions.asc" (see regionGridText).
ControlFileFixture twoRegions(const std::string& distance) {
  // The distance is passed as text, so a test can also give a unit behind the number or a word
  // that is no number.
  return ControlFileFixture()
      .set("[standard_grids]", "1\nregions.asc regression_regions 0\n")
      .set("[region_transition_distance]", distance + "\n");
}

// Region 1 in the western two columns, region `east` in the eastern two.
std::string regionGridText(double east) {
  return asciiGrid({N, 1, east, N,  //
                    1, 1, east, east,  //
                    N, 1, east, N});
}

// The set-up makes its own region grid here, with code 1 on each model cell. One region needs no
// second pair, and its weight is 1 on each model cell.
TEST(RegionWeightGrids, WithoutARegionGridOneRegionCoversTheModel) {
  SetupRun run{ControlFileFixture()};
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  defaultini& s = run.setup();
  GridRegistry& registry = run.registry();

  ASSERT_GT(s.regionGridIndex, 2);
  EXPECT_EQ(*registry[s.regionGridIndex].internalName, "regression_regions");
  EXPECT_EQ(*registry[s.regionGridIndex].fileName, "zone.intern.r1");
  EXPECT_EQ(s.weights1Index, s.regionGridIndex + 1);
  EXPECT_EQ(*registry[s.weights1Index].internalName, "regression_weights1");
  EXPECT_EQ(*registry[s.weights1Index].fileName, "zone.intern.intern.w1");
  EXPECT_EQ(registry[s.weights1Index].writeMode, 0);
  EXPECT_EQ(s.gridCount + 2, s.weights1Index);  // the last grids of the set-up
  EXPECT_EQ(s.regionCount, 1);
  EXPECT_EQ(s.isGridPresent("regression_regions2", true), 0);
  EXPECT_DOUBLE_EQ(s.transitionDistance, 0.01);

  // The weights are on disk as soon as the set-up has ended, although their write mode is 0.
  const std::vector<double> written = asciiGridValues(run.file("zone.intern.intern.w1"));
  EXPECT_EQ(written, (std::vector<double>{N, 1, 1, N, 1, 1, 1, 1, N, 1, 1, N}));
  // The grid is indexed from 1: [1][1] is the nodata corner of the basin, and [2][3] lies inside
  // it.
  EXPECT_EQ(s.regionGrid[1][1], N);
  EXPECT_EQ(s.regionGrid[2][3], 1.0);
  EXPECT_NE(run.messages().find("MakeRegionWeightGrids..."), std::string::npos);
}

TEST(RegionWeightGrids, TwoRegionsOfAStandardGridGetTheirPairWrittenOnce) {
  // Only the number counts; the extra blank and the word behind it are accepted.
  SetupRun run{twoRegions("250  metres")};
  run.writeFile("regions.asc", regionGridText(5.0));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  defaultini& s = run.setup();
  GridRegistry& registry = run.registry();

  EXPECT_EQ(s.regionGridIndex, 3);  // the standard grid
  // The codes are 1 and 5, so the number of regions and the largest code differ. Neither can stand
  // in for the other.
  EXPECT_EQ(s.regionCount, 2);
  EXPECT_EQ(s.largestRegionCode, 5);
  struct Registered {
    int index;
    const char* internalName;
    const char* fileName;
  };
  // The file names keep the stem of the standard grid "regions.asc" and end in the kind of grid
  // and the number of its pair.
  const Registered expected[] = {
      {s.weights1Index, "regression_weights1", "regions.intern.w1"},
      {s.regions2Index, "regression_regions2", "regions.intern.r2"},
      {s.weights2Index, "regression_weights2", "regions.intern.w2"},
  };
  for (const Registered& e : expected) {
    // An index of 0 would mean that no grid was registered, so the loop must stop before it looks
    // into the registry.
    ASSERT_GT(e.index, 0) << e.internalName;
    EXPECT_EQ(*registry[e.index].internalName, e.internalName);
    EXPECT_EQ(*registry[e.index].fileName, e.fileName);
    EXPECT_EQ(registry[e.index].writeMode, 0);
  }
  EXPECT_EQ(s.regions2Index, s.weights1Index + 1);
  EXPECT_EQ(s.weights2Index, s.weights1Index + 2);
  EXPECT_EQ(s.isGridPresent("regression_weights3", true), 0);

  // u = 2.5 cells: (2, 2) borders region 5 (d = 1), (2, 1) lies 2 away.
  const auto w1 = asciiGridValues(run.file("regions.intern.w1"));
  const auto r2 = asciiGridValues(run.file("regions.intern.r2"));
  const auto w2 = asciiGridValues(run.file("regions.intern.w2"));
  ASSERT_EQ(w1.size(), 12u);
  // Both weights fit 0.5 + 0.5 * d / u: with u = 2.5, d = 1 gives 0.5 + 0.2 = 0.7 and d = 2 gives
  // 0.5 + 0.4 = 0.9.
  EXPECT_DOUBLE_EQ(at(w1, 2, 2), 0.7);
  EXPECT_DOUBLE_EQ(at(w1, 2, 1), 0.9);
  EXPECT_DOUBLE_EQ(at(w1, 2, 3), 0.7);
  // The second region grid names the other region of a cell: 5 for a cell in region 1, and 1 for a
  // cell in region 5.
  EXPECT_EQ(at(r2, 2, 2), 5.0);
  EXPECT_EQ(at(r2, 2, 3), 1.0);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 4; ++c) {
      // Nodata cells must agree in both weight grids, and they have no sum to check.
      if (at(w1, r, c) == N) {
        EXPECT_EQ(at(w2, r, c), N);
        continue;
      }
      EXPECT_NEAR(at(w1, r, c) + at(w2, r, c), 1.0, 1e-6) << r << "/" << c;
    }
  }
}

// Without the blocker, the second region grid would take the entry right behind the first weight
// grid, as the test above shows. Here that entry is taken, so the set-up has to look for free
// ones.
TEST(RegionWeightGrids, SecondPairTakesFreeEntriesAndLeavesOtherGridsAlone) {
  SetupRun run{twoRegions("250  metres")};
  run.writeFile("regions.asc", regionGridText(5.0));
  ASSERT_EQ(run.runStages(20), 0) << run.messages();  // up to the region weights
  defaultini& s = run.setup();
  GridRegistry& registry = run.registry();

  // A grid right behind the entry the first weight grid will take.
  const int firstFree = s.findFreeGridIndex();
  ASSERT_GT(firstFree, 0);
  OwnedGrid blocker(nullptr, s.nrows, s.ncols);
  blocker.fill(42.0);
  s.registerGrid(firstFree + 1, "blocker.asc", blocker.get(), nullptr, 1, "blocker", 0, 1,
                 s.nrows);

  ASSERT_EQ(run.runAll(), 0) << run.messages();
  EXPECT_EQ(s.weights1Index, firstFree);
  EXPECT_NE(s.regions2Index, firstFree + 1);
  EXPECT_NE(s.weights2Index, firstFree + 1);
  EXPECT_EQ(*registry[firstFree + 1].internalName, "blocker");
  // Comparing the pointers shows that the entry still refers to the blocker's own cells and was
  // not given another grid under the same name.
  EXPECT_EQ(registry[firstFree + 1].data, blocker.get());
  EXPECT_EQ(*registry[s.regions2Index].internalName, "regression_regions2");
  EXPECT_EQ(*registry[s.weights2Index].internalName, "regression_weights2");
  // The blocker is declared after the run and is destroyed before it. Its entry must be released
  // first, or the registry would point to freed cells while the set-up is torn down.
  s.releaseGrid(firstFree + 1);
}

TEST(RegionWeightGrids, ControlFileAndRegionGridErrors) {
  struct Case {
    const char* name;
    ControlFileFixture fixture;
    // Code of the eastern region. With 0.0 the model cells of the two eastern columns carry code
    // 0, which stops the set-up with 3 instead of 17.
    double east;
    int code;
  };
  const Case cases[] = {
      {"section missing", twoRegions("1").remove("[region_transition_distance]"), 5.0, 17},
      {"value unreadable", twoRegions("wide"), 5.0, 17},
      {"region code 0 on a model cell", twoRegions("100"), 0.0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetupRun run{c.fixture};
    run.writeFile("regions.asc", regionGridText(c.east));
    EXPECT_EQ(run.runAll(), c.code) << run.messages();
  }
}

}  // namespace
