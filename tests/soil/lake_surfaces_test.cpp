// The surface of each lake that the river cells inside it drain to.

#include "soil/lake_surfaces.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "support/zone_grids.h"

namespace {

constexpr double kNoLake = -9999.0;

// Two lakes on a row of five cells and a cell of no lake: lake 1 over
// cells 1-3 (ground 10, 9 and 8 m), lake 2 over cells 4-5 (ground 20 and
// 21 m), cell 6 outside both.
struct TwoLakes {
  explicit TwoLakes(const std::vector<double>& ponds)  // [mm] on the six cells
      : codes(halvo_test::gridOfCells(1, 6, {1, 1, 1, 2, 2, kNoLake})),
        ponding(halvo_test::gridOfCells(1, 6, ponds)),
        elevation(halvo_test::gridOfCells(1, 6, {10, 9, 8, 20, 21, 5})) {}
  std::vector<std::pair<double, double>> surfaces(bool withCell3 = true) const {
    const LakeCellGrids lakes{codes.get(), ponding.get(), elevation.get(), kNoLake, 1, 1, 6};
    return lakeSurfaces(lakes, [withCell3](int, int c) { return withCell3 || c != 3; });
  }
  OwnedGrid codes, ponding, elevation;
};

// A lake stands where the water of its wet cells stands; a lake whose cells
// all hold no water (drawn empty) stands at its lowest cell's ground, where
// its level-volume table holds nothing, not at the river bottoms below it.
// Cells outside the lakes and inactive cells play no part.
TEST(LakeSurfaces, AWetLakeStandsAtItsWaterAndADryOneAtItsLowestGround) {
  struct Case {
    const char* what;
    std::vector<double> ponds;  // [mm]
    bool withCell3;
    std::vector<std::pair<double, double>> expected;  // code, level [m]
  };
  const Case cases[] = {
      {"both lakes hold water", {0, 500, 1500, 200, 0, 300}, true, {{1, 9.5}, {2, 20.2}}},
      {"lake 1 drawn empty", {0, 0, 0, 200, 0, 300}, true, {{1, 8.0}, {2, 20.2}}},
      {"lake 1 drawn empty, its lowest cell inactive", {0, 0, 0, 0, 0, 0}, false,
       {{1, 9.0}, {2, 20.0}}},
      {"water on the higher cell only", {250, 0, 0, 0, 100, 0}, true, {{1, 10.25}, {2, 21.1}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const TwoLakes lakes(k.ponds);
    const auto surfaces = lakes.surfaces(k.withCell3);
    ASSERT_EQ(surfaces.size(), k.expected.size());
    for (std::size_t i = 0; i < surfaces.size(); ++i) {
      EXPECT_EQ(surfaces[i].first, k.expected[i].first);
      EXPECT_NEAR(surfaces[i].second, k.expected[i].second, 1e-12) << "lake " << surfaces[i].first;
    }
  }
}

}  // namespace
