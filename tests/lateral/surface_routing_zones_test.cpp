// The subbasin runoff tables of surface routing (surf_qd.sta and the like):
// each subbasin's column shows its own runoff, and the basin column is the
// mean of the subbasins weighted by their areas, as in every other table.

#include <gtest/gtest.h>
#include <omp.h>

#include <vector>

#include "surface_routing_fixture.h"

namespace {

using namespace surface_routing_test;

TEST(SurfaceRoutingTables, BasinColumnIsTheAreaWeightedMeanOfTheSubbasins) {
  omp_set_num_threads(1);  // many short loops on a small grid
  // Subbasin 1 is the first row (3 cells), subbasin 2 the three rows below
  // (9 cells); every cell is a river cell, so the water given to a cell is
  // direct flow in the same step.
  SurfaceBasin basin(4, 3);
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 3; ++c) {
      basin.zoneCells[basin.at(r, c)] = r == 1 ? 1.0 : 2.0;
      basin.river[basin.at(r, c)] = 1.0;
    }
  }
  SurfaceSection section;
  section.runoffTableCode = 2001;
  auto model = basin.build(section);
  ASSERT_NE(model, nullptr);
  for (int r = 1; r <= 4; ++r) {
    for (int c = 1; c <= 3; ++c) {
      basin.directflow[r][c] = r == 1 ? 2.0 : 6.0;  // [mm]
      basin.interflow[r][c] = r == 1 ? 1.0 : 3.0;   // [mm]
    }
  }
  basin.step(*model, 1);
  model->flushStatistics();

  struct Case {
    const char* table;
    double subbasin1;  // [mm]
    double subbasin2;  // [mm]
  };
  const Case cases[] = {
      {"qdsr.sta", 2.0, 6.0},
      {"qisr.sta", 1.0, 3.0},
      {"qgsr.sta", 3.0, 9.0},  // no baseflow is linked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string table = halvo_test::readTextFile(basin.dir.file(c.table));
    const std::vector<std::vector<double>> subbasins = halvo_test::subbasinValues(table);
    const std::vector<double> basinColumn = halvo_test::basinTotals(table);
    ASSERT_EQ(subbasins.size(), 1u) << table;
    ASSERT_EQ(subbasins[0].size(), 2u);
    ASSERT_EQ(basinColumn.size(), 1u);
    EXPECT_NEAR(subbasins[0][0], c.subbasin1, 1e-5);
    EXPECT_NEAR(subbasins[0][1], c.subbasin2, 1e-5);
    // 3 and 9 cells: not the plain mean of the two subbasins.
    EXPECT_NEAR(basinColumn[0], (3.0 * c.subbasin1 + 9.0 * c.subbasin2) / 12.0, 1e-5);
  }
}

}  // namespace
