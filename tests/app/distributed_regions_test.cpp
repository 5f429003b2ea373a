// The region grids of a run ("MPIRegions", "MPIHelper", "MPIHalo") and the
// river links. This program runs as one instance, which takes every cell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/defaultini.h"
#include "control_file_fixture.h"
#include "grid_fixture.h"
#include "setup_run.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGrid;
using halvo_test::ControlFileFixture;
using halvo_test::GridGeometry;
using halvo_test::kTestNodata;
using halvo_test::SetupRun;

using halvo_test::N;
// runStages takes a count, not a stage number, so 7 stops the set-up once stage 6 has made the
// region grids and the river links.
constexpr int kStagesUntilRegions = 7;  // stages 0 to 6

// One small zone grid is followed through the region and halo grids, the run-length rows of the
// helper grid, the cell counts and the log, which must all tell the same story.
TEST(RegionGrids, OneInstanceTakesEveryModelCell) {
  // Row 1 alternates between model and no-data cells (one run per cell),
  // row 2 holds no model cell, row 3 a block in the middle.
  GridGeometry g;
  g.ncols = 7;
  g.nrows = 3;
  SetupRun run{ControlFileFixture()};
  run.writeFile("zone.asc", asciiGrid({1, N, 1, N, 1, N, 1,  //
                                       N, N, N, N, N, N, N,  //
                                       N, N, 1, 2, 2, N, N},
                                      g));
  run.writeFile("dem.asc", asciiGrid(std::vector<double>(21, 100.0), g));
  ASSERT_EQ(run.runStages(kStagesUntilRegions), 0) << run.messages();
  defaultini& s = run.setup();

  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 7; ++c) {
      const bool model = s.zoneGrid[r][c] != N;
      EXPECT_EQ(run.cell("MPIRegions", r, c), model ? 0.0 : N) << r << "," << c;
      // The halo grid stays no-data even on the model cells, where the region grid holds 0.
      EXPECT_EQ(run.cell("MPIHalo", r, c), N) << r << "," << c;
    }
  }
  // Value 0: leading cells without a region; then (value, length) per run.
  const std::vector<std::vector<double>> helper = {
      {0, 0, 1, N, 1, 0, 1, N, 1, 0, 1, N, 1, 0, 1},
      {7},
      {2, 0, 3, N, 2},
  };
  // Row 3 reads 2, 0, 3, N, 2: two leading no-data cells, three cells of region 0, two no-data
  // cells. Zones 1 and 2 share one run because runs follow the region, not the zone. Row 2 is all
  // leading cells, so its 7 has no pair after it.
  GridMatrix helperGrid = run.registry()[s.mpiHelperIndex].data;
  EXPECT_EQ(s.mpiHelperGrid, helperGrid);
  for (int r = 1; r <= 3; ++r) {
    const std::vector<double>& expected = helper[static_cast<std::size_t>(r - 1)];
    // Values count from 0 although rows count from 1. The alternating row 1 needs the most room,
    // one value plus seven pairs, so indices 0 to 14; what shorter rows leave over must be 0.
    for (int i = 0; i <= 2 * 7; ++i) {
      const double value = i < static_cast<int>(expected.size()) ? expected[static_cast<std::size_t>(i)] : 0.0;
      EXPECT_EQ(helperGrid[r][i], value) << "row " << r << ", value " << i;
    }
  }
  EXPECT_EQ(s.mpiRegionGrid, run.registry()[s.mpiRegionsIndex].data);
  // Four model cells in row 1 and three in row 3.
  EXPECT_EQ(s.instanceCellCounts, (std::vector<std::int64_t>{7, 0}));
  // The row range spans the empty row 2 as well.
  EXPECT_EQ(s.firstRow, 1);
  EXPECT_EQ(s.lastRow, 3);
  EXPECT_TRUE(s.riverLinks.empty());
  const std::string log = run.messages();
  EXPECT_NE(log.find("MPI regular cells: 7\nMPI river cells: 0"), std::string::npos) << log;
  EXPECT_NE(log.find("MPI num cells: 7 for instance: 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("link cells"), std::string::npos) << log;
}

TEST(RiverLinks, StayWholeAndRunDownhill) {
  GridGeometry g;
  g.ncols = 5;
  g.nrows = 4;
  std::vector<double> dem;
  for (int r = 1; r <= 4; ++r) {
    // A row adds 10 and a column at most 5, so each cell is higher than any cell of the row to its
    // north: (3, 2) has 132, (2, 2) has 122.
    for (int c = 1; c <= 5; ++c) dem.push_back(100.0 + 10.0 * r + c);  // the south is higher
  }
  SetupRun run(ControlFileFixture().set("[standard_grids]", "1\nrivers.asc river_links 0\n"));
  run.writeFile("zone.asc", asciiGrid(std::vector<double>(20, 1.0), g));
  run.writeFile("dem.asc", asciiGrid(dem, g));
  // Link 3 of three cells, links 1 and 2 of two; a cell of value 0 is no river cell.
  run.writeFile("rivers.asc", asciiGrid({N, 3, N, N, 1,  //
                                         N, 3, N, N, 1,  //
                                         2, 3, N, 0, N,  //
                                         2, N, N, N, N},
                                        g));
  ASSERT_EQ(run.runStages(kStagesUntilRegions), 0) << run.messages();
  const defaultini& s = run.setup();

  struct LinkCells {
    int linkId;
    std::vector<std::pair<int, int>> cells;  // (row, column), highest first
  };
  // Order matters here: the links stand as a scan by rows from the north-west first meets them (3,
  // 1, 2), not by number, while the cells within a link go by falling elevation.
  const std::vector<LinkCells> expected = {
      {3, {{3, 2}, {2, 2}, {1, 2}}},
      {1, {{2, 5}, {1, 5}}},
      {2, {{4, 1}, {3, 1}}},
  };
  ASSERT_EQ(s.riverLinks.size(), expected.size());
  for (std::size_t l = 0; l < expected.size(); ++l) {
    const RiverLink& link = s.riverLinks[l];
    EXPECT_EQ(link.linkId, expected[l].linkId) << l;
    EXPECT_EQ(link.instance, 0) << l;
    // Stops the test before a shorter link would be indexed past its end below.
    ASSERT_EQ(link.cellCount, static_cast<int>(expected[l].cells.size())) << l;
    for (std::size_t i = 0; i < expected[l].cells.size(); ++i) {
      const RiverLinkCell& cell = link.getCells()[i];
      EXPECT_EQ(std::make_pair(cell.row, cell.col), expected[l].cells[i]) << l << "," << i;
      // Positions count from 0 at the link's highest cell.
      EXPECT_EQ(cell.positionInLink, static_cast<int>(i));
      EXPECT_EQ(cell.linkId, link.linkId);
      EXPECT_EQ(cell.region, 0);
      // For cell (3, 2) the index is 2 * 5 + 1 = 11, the value 132.
      EXPECT_DOUBLE_EQ(cell.elevation, dem[static_cast<std::size_t>((cell.row - 1) * 5 + cell.col - 1)]);
    }
  }
  ASSERT_EQ(s.ownRegionLinkCells.size(), 1u);
  EXPECT_EQ(s.ownRegionLinkCells[0].size(), 7u);
  ASSERT_EQ(s.ownLinkCellsByRegion.size(), 1u);
  EXPECT_EQ(s.ownLinkCellsByRegion[0].size(), 7u);
  // The count takes in both kinds: 13 regular cells, among them the one of river value 0, and 7
  // link cells.
  EXPECT_EQ(s.instanceCellCounts, (std::vector<std::int64_t>{20, 0}));

  const std::string log = run.messages();
  // Each entry is searched for on its own, so the order of the log lines is not checked.
  for (const char* entry : {"MPI regular cells: 13\nMPI river cells: 7",
                            "MPI num cells: 13 for instance: 0", " + link cells: 3 for river link 3",
                            " + link cells: 2 for river link 1", " + link cells: 2 for river link 2",
                            "        total: 20 for instance 0"}) {
    EXPECT_NE(log.find(entry), std::string::npos) << entry << "\n" << log;
  }
}

}  // namespace
