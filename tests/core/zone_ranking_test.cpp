/*
 * Checks how zone and region grids are turned into ranked tables, in which the codes found get
 * positions from 1 in ascending code order. Small grids are built in memory, ranked, and the
 * returned tables compared with values worked out by hand. The run variant, rankZones, scans the
 * grid and returns a column range per row; rankSubmodelZones takes such ranges as input, rounds
 * codes differently and has an additional subbasin limit. Invalid input is reported through the
 * diagnostics stream and thrown as an int, so the failure tests check both the caught code and the
 * console text. Grids and ranges are passed as raw pointers and must outlive the call.
 */
#include "core/zone_ranking.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "support/test_support.h"

namespace {

using halvo_test::N;

// A grid of the given rows (row 1 first); every row has the same length.
OwnedGrid makeGrid(const std::vector<std::vector<double>>& rows) {
  // At least one row is needed, because the column count is taken from rows.front(). The vectors
  // count from 0 and the grid from 1, hence the shift by one in the copy loop.
  const int nrows = static_cast<int>(rows.size());
  const int ncols = static_cast<int>(rows.front().size());
  OwnedGrid grid(nullptr, nrows, ncols);
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) grid[r][c] = rows[r - 1][c - 1];
  }
  return grid;
}

OwnedGrid constantGrid(int nrows, int ncols, double value) {
  OwnedGrid grid(nullptr, nrows, ncols);
  grid.fill(value);
  return grid;
}

// One row of consecutive codes first..first+count-1.
OwnedGrid codeRow(int first, int count) {
  OwnedGrid grid(nullptr, 1, count);
  for (int c = 1; c <= count; ++c) grid[1][c] = first + c - 1;
  return grid;
}

// Entry 0 is a filler, so that the ranges can be indexed by the row number counted from 1; 2 rows
// give 3 entries.
std::vector<ColumnRange> fullRows(int nrows, int ncols) {
  return std::vector<ColumnRange>(nrows + 1, ColumnRange{1, ncols});
}

class ZoneRankingTest : public ::testing::Test {
 protected:
  // The result holds raw pointers to both grids, so the caller keeps them alive while using it.
  // Without relative areas a cell weighs 1. A cell side of 1000 m makes a full cell 1 km2, so the
  // basin area in km2 equals the summed cell weight.
  ZoneGridInput input(const OwnedGrid& grid, int nrows, int ncols, GridMatrix rel = nullptr) {
    ZoneGridInput in;
    in.zoneGrid = grid.get();
    in.relCellArea = rel;
    in.nrows = nrows;
    in.ncols = ncols;
    in.cellsize = 1000.0;
    in.fileName = "zones.asc";
    in.moduleName = "snow";
    return in;
  }

  // The order of these members matters: diagnostics is initialized from dir and console, so both
  // have to be declared before it, and they are destroyed after it.
  halvo_test::TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), 4};
};

// Codes 7, 3 and 12 in a 4x4 grid with a row without zone cells.
const std::vector<std::vector<double>> kThreeZones = {
    {N, 7, 7, N},
    {3, 3, 7, N},
    {N, N, N, N},
    {N, 12, N, 12},
};

TEST_F(ZoneRankingTest, RunZoneGridGivesPositionsInCodeOrderAreasAndColumnRanges) {
  const OwnedGrid grid = makeGrid(kThreeZones);
  const ZoneTables t = rankZones(&diagnostics, input(grid, 4, 4));

  ASSERT_EQ(t.zoneCount, 3);
  EXPECT_EQ(t.largestZoneCode, 12);
  ASSERT_EQ(t.zoneIndexByCode.size(), 13u);
  // The index is the code and the value its position: code 3 is at 1, code 7 at 2, code 12 at 3. A
  // 0 marks a code that does not occur, and the table ends at the largest code, which gives 13
  // entries.
  const std::vector<int> expectedIndex = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 3};
  EXPECT_EQ(t.zoneIndexByCode, expectedIndex);

  // Three zones need four records, as record 0 belongs to the basin.
  ASSERT_EQ(t.zones.size(), 4u);
  struct Expected {
    double code, cells, fraction;
  };
  const Expected zones[] = {{3, 2, 2.0 / 7}, {7, 3, 3.0 / 7}, {12, 2, 2.0 / 7}};
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t.zones[i].code, zones[i - 1].code);
    EXPECT_EQ(t.zones[i].cellCount, zones[i - 1].cells);
    EXPECT_EQ(t.zones[i].weight, zones[i - 1].cells);
    EXPECT_EQ(t.zones[i].areaWeight, zones[i - 1].cells);
    EXPECT_DOUBLE_EQ(t.zones[i].areaFraction, zones[i - 1].fraction);
  }
  // Basin record: 7 cells of 1000 m x 1000 m are 7 km2; its sums stay 0.
  EXPECT_DOUBLE_EQ(t.zones[0].areaFraction, 7.0);
  EXPECT_EQ(t.zones[0].cellCount, 0.0);
  EXPECT_EQ(t.zones[0].weight, 0.0);

  ASSERT_EQ(t.validColumnRange.size(), 5u);
  // Row 3 has no zone cell and gets 0 to -1, a range whose last column is below its first, so a
  // loop over it does not run. In row 4 the range 2 to 4 spans the nodata cell in column 3: it
  // marks the outer limits, not a gapless run.
  const ColumnRange ranges[] = {{2, 3}, {1, 3}, {0, -1}, {2, 4}};
  for (int r = 1; r <= 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(t.validColumnRange[r].first, ranges[r - 1].first);
    EXPECT_EQ(t.validColumnRange[r].last, ranges[r - 1].last);
  }
  EXPECT_NE(console.str().find("ranking zones from zones.asc for snow"), std::string::npos);
}

TEST_F(ZoneRankingTest, RelativeCellAreaWeighsTheZonesAndTheBasinArea) {
  const OwnedGrid grid = makeGrid(kThreeZones);
  const OwnedGrid rel = constantGrid(4, 4, 0.5);
  const ZoneTables t = rankZones(&diagnostics, input(grid, 4, 4, rel.get()));
  // Zone 7 at position 2 has three cells of 0.5, so its weight is 1.5 while the cell count stays
  // 3. Its fraction is 1.5 / 3.5 = 3/7, the same as with full cells, because a uniform factor
  // cancels out. The basin shrinks to 7 * 0.5 = 3.5 km2.
  EXPECT_EQ(t.zones[2].weight, 1.5);
  EXPECT_EQ(t.zones[2].areaWeight, 1.5);
  EXPECT_EQ(t.zones[2].cellCount, 3.0);
  EXPECT_DOUBLE_EQ(t.zones[2].areaFraction, 3.0 / 7);
  EXPECT_DOUBLE_EQ(t.zones[0].areaFraction, 3.5);
}

TEST_F(ZoneRankingTest, SubmodelVariantKeepsOnlyWholeNumbersOfTheBasinTotal) {
  // Two zones of three cells of relative area 0.5: weights 1.5 each, but the
  // running total drops the fraction after each zone: 1, then 2.
  const OwnedGrid grid = makeGrid({{4, 4, 4}, {9, 9, 9}});
  const OwnedGrid rel = constantGrid(2, 3, 0.5);
  const auto ranges = fullRows(2, 3);
  const ZoneTables t =
      rankSubmodelZones(&diagnostics, input(grid, 2, 3, rel.get()), ranges.data());
  ASSERT_EQ(t.zoneCount, 2);
  // The column ranges are an input of this variant, so none are returned.
  EXPECT_TRUE(t.validColumnRange.empty());
  EXPECT_EQ(t.zones[1].weight, 1.5);
  // The divisor is the whole-number total: 1.5 / 2 = 0.75, where the unrounded total 3 would give
  // 0.5.
  EXPECT_DOUBLE_EQ(t.zones[1].areaFraction, 0.75);
  EXPECT_DOUBLE_EQ(t.zones[2].areaFraction, 0.75);
  EXPECT_DOUBLE_EQ(t.zones[0].areaFraction, 2.0);
}

TEST_F(ZoneRankingTest, SubmodelVariantScansOnlyTheValidColumnRanges) {
  const OwnedGrid grid = makeGrid({{5, 5, 8}, {8, 8, 8}});
  // Entry 0 is unused, row 1 is limited to columns 1 and 2, and row 2 is empty. Code 8 lies wholly
  // outside these ranges, so a scan that ignored them would find two zones.
  std::vector<ColumnRange> ranges = {{}, {1, 2}, {0, -1}};
  const ZoneTables t = rankSubmodelZones(&diagnostics, input(grid, 2, 3), ranges.data());
  ASSERT_EQ(t.zoneCount, 1);
  EXPECT_EQ(t.zones[1].code, 5.0);
  EXPECT_EQ(t.zones[1].cellCount, 2.0);
}

// The set-up variant drops the fraction (2.6 becomes 2), while the sub-model variant rounds to the
// nearest code (2.6 becomes 3, -0.4 becomes 0). Code 0 is a valid zone and gets position 1, so its
// cell must not be counted in basin record 0.
TEST_F(ZoneRankingTest, CellValueRoundsByVariantAndItsCellCountsForThatZone) {
  struct Case {
    const char* variant;
    double value;
    int expectedCode;
  };
  const Case cases[] = {
      {"set-up", 2.6, 2},  {"sub-model", 2.6, 3}, {"set-up", 2.4, 2},
      {"sub-model", 2.4, 2}, {"set-up", 0.0, 0},   {"sub-model", -0.4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + std::to_string(c.value));
    const OwnedGrid grid = makeGrid({{c.value, N}});
    const auto ranges = fullRows(1, 2);
    const ZoneTables t = std::string(c.variant) == "set-up"
                             ? rankZones(&diagnostics, input(grid, 1, 2))
                             : rankSubmodelZones(&diagnostics, input(grid, 1, 2), ranges.data());
    ASSERT_EQ(t.zoneCount, 1);
    EXPECT_EQ(t.largestZoneCode, c.expectedCode);
    EXPECT_EQ(t.zones[1].code, c.expectedCode);
    EXPECT_EQ(t.zoneIndexByCode[c.expectedCode], 1);
    EXPECT_EQ(t.zones[1].cellCount, 1.0);
    EXPECT_EQ(t.zones[0].cellCount, 0.0);
  }
}

TEST_F(ZoneRankingTest, ZoneLimitsAcceptTheMaximumAndStopOneAbove) {
  {
    // Codes start at 0, so the largest one is kMaxZoneCount - 1 and sits at position
    // kMaxZoneCount.
    const OwnedGrid grid = codeRow(0, kMaxZoneCount);
    const ZoneTables t = rankZones(&diagnostics, input(grid, 1, kMaxZoneCount));
    EXPECT_EQ(t.zoneCount, kMaxZoneCount);
    EXPECT_EQ(t.zoneIndexByCode[kMaxZoneCount - 1], kMaxZoneCount);
  }
  {
    const OwnedGrid grid = codeRow(0, kMaxSubbasinCount);
    const auto ranges = fullRows(1, kMaxSubbasinCount);
    const ZoneTables t =
        rankSubmodelZones(&diagnostics, input(grid, 1, kMaxSubbasinCount), ranges.data());
    EXPECT_EQ(t.zoneCount, kMaxSubbasinCount);
  }
}

// One rejected grid, the variant that has to reject it, and the thrown code. expectedMessage is
// searched for within the console text, so a part of the message is enough.
struct FailureCase {
  const char* name;
  std::vector<std::vector<double>> zones;
  std::function<void(DiagnosticsStream*, const ZoneGridInput&)> rank;
  int expectedCode;
  const char* expectedMessage;
};

void rankRunZones(DiagnosticsStream* d, const ZoneGridInput& in) { rankZones(d, in); }
// Supplies full column ranges so that both variants share one signature; the local vector lives
// until the ranking returns.
void rankOwnZones(DiagnosticsStream* d, const ZoneGridInput& in) {
  const auto ranges = fullRows(in.nrows, in.ncols);
  rankSubmodelZones(d, in, ranges.data());
}

TEST_F(ZoneRankingTest, InvalidZoneGridsStopWithTheirCodeAndMessage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sub-model limits apply after rounding: 32767.5 becomes 32768 and -0.6 becomes -1, both out
  // of range, whereas -0.4 passes as 0 in the rounding test. NaN needs its own cases because it
  // compares false with either limit.
  const FailureCase cases[] = {
      {"run grid all nodata", {{N, N}, {N, N}}, rankRunZones, 7,
       "all cells in the zone grid zones.asc are NODATA!"},
      {"own grid all nodata", {{N, N}, {N, N}}, rankOwnZones, 7,
       "all cells in zones.asc are NODATA!"},
      {"run grid NaN", {{1, nan}}, rankRunZones, 3,
       "invalid zone code in zones.asc!\n (codes has to be between 0 and 32767)!"},
      {"own grid NaN", {{1, nan}}, rankOwnZones, 3,
       "wrong zone index in zones.asc!\n Zones have to range from 0 to 32767!"},
      {"run grid code above range", {{32768}}, rankRunZones, 3, "invalid zone code"},
      {"own grid code above range", {{32767.5}}, rankOwnZones, 3, "wrong zone index"},
      {"run grid negative code", {{-1.5}}, rankRunZones, 3, "invalid zone code"},
      {"own grid negative code", {{-0.6}}, rankOwnZones, 3, "wrong zone index"},
      {"run grid zero weight", {{0, 1}}, rankRunZones, 7, "are NODATA!"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The console collects text across the loop; without emptying it, a message from an earlier
    // case could satisfy the search below.
    console.str("");
    const OwnedGrid grid = makeGrid(c.zones);
    const int ncols = static_cast<int>(c.zones.front().size());
    const int nrows = static_cast<int>(c.zones.size());
    ZoneGridInput in = input(grid, nrows, ncols);
    // Declared outside the if block because in.relCellArea points into it until the ranking has
    // run.
    OwnedGrid zeroArea;
    // The case is recognized by its name, so the two strings must stay the same. Its codes 0 and 1
    // are valid, but cell areas of 0 make the total weight 0, which ends in the same code 7 as a
    // grid of nodata.
    if (std::string(c.name) == "run grid zero weight") {
      zeroArea = constantGrid(nrows, ncols, 0.0);
      in.relCellArea = zeroArea.get();
    }
    try {
      c.rank(&diagnostics, in);
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << "no failure";
    } catch (int code) {
      EXPECT_EQ(code, c.expectedCode);
    }
    EXPECT_NE(console.str().find(c.expectedMessage), std::string::npos) << console.str();
    EXPECT_EQ(diagnostics.level(), kLevelFatal);
  }
}

TEST_F(ZoneRankingTest, TooManyZonesStopWithCode4) {
  struct Case {
    const char* name;
    int count;
    std::function<void(DiagnosticsStream*, const ZoneGridInput&)> rank;
    const char* message;
  };
  // The codes run from 1 to at most 16001, below the code limit 32767, so the count is what fails.
  // With 10001 zones the sub-model variant passes its zone limit of 16000 and is stopped by the
  // subbasin limit.
  const Case cases[] = {
      {"run grid", kMaxZoneCount + 1, rankRunZones, "too much zones in zones.asc, (max. 16000)!"},
      {"own grid", kMaxZoneCount + 1, rankOwnZones, "too much zones in zones.asc, (max. 16000!)"},
      {"own grid subbasins", kMaxSubbasinCount + 1, rankOwnZones,
       "too much subbasins (10001) in snow (max. 10000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.str("");
    const OwnedGrid grid = codeRow(1, c.count);
    try {
      c.rank(&diagnostics, input(grid, 1, c.count));
      ADD_FAILURE() << "no failure";
    } catch (int code) {
      EXPECT_EQ(code, 4);
    }
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
  }
}

TEST_F(ZoneRankingTest, RegionsGetPositionsAndMeanCellPositionsInsideTheBasin) {
  // Region 5 covers cells (1,1), (1,2), (2,1); region 2 covers (2,2), (3,2),
  // (3,3); cell (1,3) lies outside the basin, so its region value 0 is not read.
  const OwnedGrid zones = makeGrid({{1, 1, N}, {1, 1, N}, {N, 1, 1}});
  const OwnedGrid regions = makeGrid({{5, 5, 0}, {5, 2, 0}, {0, 2, 2}});
  const RegionTables t =
      rankRegions(&diagnostics, regions.get(), zones.get(), 3, 3, N, "regions.asc", "super");
  ASSERT_EQ(t.regionCount, 2);
  EXPECT_EQ(t.largestRegionCode, 5);
  // Code 2 takes position 1 and code 5 position 2, although region 5 comes first in the grid.
  EXPECT_EQ(t.regionIndexByCode, (std::vector<int>{0, 0, 1, 0, 0, 2}));
  ASSERT_EQ(t.regions.size(), 3u);
  EXPECT_EQ(t.regions[0].cellCount, 0.0);
  // Region 2 (position 1): rows 2, 3, 3 and columns 2, 2, 3.
  EXPECT_EQ(t.regions[1].cellCount, 3.0);
  EXPECT_DOUBLE_EQ(t.regions[1].meanRowExact, 8.0 / 3);
  EXPECT_DOUBLE_EQ(t.regions[1].meanColumnExact, 7.0 / 3);
  // The integer means drop the fraction: 8/3 = 2.67 gives row 2 and not 3, and 7/3 gives column 2.
  EXPECT_EQ(t.regions[1].meanRow, 2);
  EXPECT_EQ(t.regions[1].meanColumn, 2);
  // Region 5 (position 2): rows 1, 1, 2 and columns 1, 2, 1.
  EXPECT_DOUBLE_EQ(t.regions[2].meanRowExact, 4.0 / 3);
  EXPECT_EQ(t.regions[2].meanRow, 1);
  EXPECT_EQ(t.regions[2].meanColumn, 1);
  EXPECT_NE(console.str().find("ranking regions from regions.asc for super"), std::string::npos);
}

TEST_F(ZoneRankingTest, InvalidRegionGridsStopWithTheirCode) {
  struct Case {
    const char* name;
    OwnedGrid regions;
    int ncols;
    int expectedCode;
    const char* message;
  };
  // The zone grid decides what is inside the basin, so nodata in the region grid there is an
  // invalid code and not a skipped cell. Unlike zones, regions may not use code 0.
  Case cases[] = {
      {"region code 0", makeGrid({{1, 0}}), 2, 3,
       "invalid region code in regions.asc!\n (codes has to be between 1 and 32767)!\n"},
      {"nodata inside the basin", makeGrid({{1, N}}), 2, 3, "invalid region code"},
      {"31 regions", codeRow(1, kMaxRegionCount + 1), kMaxRegionCount + 1, 4,
       "too much zones in regions.asc, (max. 30)!\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.str("");
    // Zone 1 everywhere puts the whole row inside the basin, so no region cell is passed over.
    const OwnedGrid zones = constantGrid(1, c.ncols, 1.0);
    try {
      rankRegions(&diagnostics, c.regions.get(), zones.get(), 1, c.ncols, N, "regions.asc",
                  "super");
      ADD_FAILURE() << "no failure";
    } catch (int code) {
      EXPECT_EQ(code, c.expectedCode);
    }
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
  }
  // The limit itself, 30 regions, is still accepted.
  const OwnedGrid regions = codeRow(1, kMaxRegionCount);
  const OwnedGrid zones = constantGrid(1, kMaxRegionCount, 1.0);
  EXPECT_EQ(rankRegions(&diagnostics, regions.get(), zones.get(), 1, kMaxRegionCount, N,
                        "regions.asc", "super")
                .regionCount,
            kMaxRegionCount);
}

}  // namespace
