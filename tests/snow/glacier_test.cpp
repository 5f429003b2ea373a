// Glacier records and the glacier list: volume-area scaling, placing an
// area change on band cells, building and rebuilding the list from the
// grids, registering changeable cells, and the annual balance.
#include "snow/glacier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "snow/glacier_list.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::gridOfCells;
using halvo_test::N;

// The constructor takes the band count second and the scaling factor, exponent, volume and area
// from the fifth argument on. The expected volumes are 28.5 x area^1.357, so 10 km² gives 28.5 x
// 22.75 = 648.4.
TEST(GlacierScaling, VolumeAndAreaFollowThePowerLaw) {
  struct Case {
    double area, volume;  // [km²], [10^6 m³]
  };
  for (const Case& c : {Case{1.0, 28.5}, Case{10.0, 648.40}, Case{0.1, 1.2527}}) {
    SCOPED_TRACE(c.area);
    Glacier g(1, 1, 0, 1, 28.5, 1.357, 0.0, c.area, 100.0);
    // The expected volumes are rounded, hence a tolerance of 0.005 % plus 5e-5.
    EXPECT_NEAR(g.volumeFromArea(), c.volume, 5e-3 * c.volume / 100.0 + 5e-5);
    // With the area cleared, the way back can rest only on the volume that volumeFromArea() stored
    // in the record besides returning it.
    g.area = 0.0;
    g.areaFromVolume();  // back from the volume
    EXPECT_NEAR(g.area, c.area, 1e-9 * c.area);
  }
  // The other way round, from a given volume: (100 / 28.5)^(1 / 1.357) = 2.5219 km².
  Glacier g(1, 1, 0, 1, 28.5, 1.357, 100.0, 0.0, 100.0);
  g.areaFromVolume();
  EXPECT_NEAR(g.area, 2.5219, 5e-5);
}

// Two lower bounds apply: 0.01 km² for a start area and 0.0543 km² for an area worked out from a
// volume. Whenever a bound takes effect, the volume is set to match the raised area, so that the
// two stay on the power law.
TEST(GlacierScaling, SmallGlaciersAreHeldAtTheLowerBounds) {
  // A start area of 5e-5 km² becomes 0.01 km².
  Glacier start(1, 1, 0, 1, 28.5, 1.36, 0.0, 5e-5, 100.0);
  EXPECT_DOUBLE_EQ(start.volumeFromArea(), 28.5 * std::pow(0.01, 1.36));
  EXPECT_EQ(start.area, 0.01);
  // The volume of 0.01 km² lies below that of 0.0543 km², so the call lifts both the old area and
  // the old volume.
  start.oldVolume = start.volume;
  start.areaFromOldVolume();
  EXPECT_EQ(start.oldArea, 0.0543);
  EXPECT_DOUBLE_EQ(start.oldVolume, 28.5 * std::pow(0.0543, 1.36));

  // A balance that leaves the volume below the smallest one.
  Glacier shrinking(1, 1, 0, 1, 28.5, 1.36, 0.5, 0.2, 100.0);
  shrinking.volume = 0.001;
  shrinking.areaFromVolume();
  EXPECT_EQ(shrinking.area, 0.0543);
  EXPECT_DOUBLE_EQ(shrinking.volume, shrinking.smallestVolume());

  // A volume of exactly 0 is first taken from the area (0.0543 without one).
  Glacier empty(1, 1, 0, 1, 28.5, 1.36, 0.0, 0.0, 100.0);
  empty.areaFromVolume();
  EXPECT_EQ(empty.area, 0.0543);
  EXPECT_DOUBLE_EQ(empty.volume, 28.5 * std::pow(0.0543, 1.36));
}

// The change is given per cell, so the band has to place that amount times its cell count. What a
// cell cannot take because its fraction would leave 0 to 1 goes to the others, and what fits
// nowhere is returned.
TEST(GlacierBand, AreaChangeIsHandedOnFromCappedCells) {
  struct Case {
    std::string name;
    std::vector<double> fractions;
    double changePerCell;
    std::vector<double> expectedFractions;
    std::vector<double> expectedCodes;
    double unplaced;
    int fifthPasses;  // 1: the band needed its fifth pass
  };
  // Four cells at 0.2 make 0.8. The first takes 0.1 up to its cap, and the 0.1 it leaves over is
  // split among the other three: 0.5 + 0.2 + 0.1 / 3.
  const double third = 0.7 + 0.1 / 3.0;
  // In the shrinking case 0.6 has to go. The first cell can give only its 0.2, so the second gives
  // 0.4 and ends at 0.2. A cell that reaches 0 also has its code replaced, while the others keep
  // 5.
  const std::vector<Case> cases = {
      {"growing, one cell reaches 1", {0.9, 0.5, 0.5, 0.5}, 0.2, {1.0, third, third, third},
       {5, 5, 5, 5}, 0.0, 0},
      {"shrinking, one cell leaves", {0.2, 0.6}, -0.3, {0.0, 0.2}, {kCellLeftGlacierCode, 5},
       0.0, 0},
      // 2.45 to place where 2.4 fit: each pass fills one more cell.
      {"growing beyond the band", {0.9, 0.9, 0.5, 0.2, 0.1}, 0.49, {1, 1, 1, 1, 1},
       {5, 5, 5, 5, 5}, 0.05, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> fractions = c.fractions;
    std::vector<double> codes(fractions.size(), 5.0);
    GlacierElevationBand band;
    // The band keeps pointers to these elements and writes through them, so the vectors must not
    // be resized while it is in use, and the results are read from them directly.
    for (std::size_t i = 0; i < fractions.size(); ++i) band.addCell(&fractions[i], &codes[i]);
    int fifthPasses = 0;
    EXPECT_NEAR(band.redistributeAreaChange(c.changePerCell, fifthPasses), c.unplaced, 1e-12);
    EXPECT_EQ(fifthPasses, c.fifthPasses);
    for (std::size_t i = 0; i < fractions.size(); ++i) {
      EXPECT_NEAR(fractions[i], c.expectedFractions[i], 1e-12) << i;
      EXPECT_EQ(codes[i], c.expectedCodes[i]) << i;
    }
  }
}

// Counting comes before placing here because it sets the exclusion flags. The sign of its argument
// tells growth from shrinkage, which decides whether a full cell counts as changeable.
TEST(GlacierBand, CellsThatCannotChangeAreMarkedAndTakeNothing) {
  std::vector<double> fractions = {1.0, 0.4, 0.0};
  std::vector<double> codes = {5.0, 5.0, 5.0};
  GlacierElevationBand band;
  for (std::size_t i = 0; i < fractions.size(); ++i) band.addCell(&fractions[i], &codes[i]);
  EXPECT_EQ(band.countChangeableCells(0.5), 2);  // the full cell cannot grow
  EXPECT_EQ(band.excluded, (std::vector<int>{1, 0, 0}));
  int fifthPasses = 0;
  // An excluded cell has no share to hand on: the two others gain 0.1 each. Were the full cell's
  // 0.1 passed to them, they would gain 0.15.
  EXPECT_NEAR(band.redistributeAreaChange(0.1, fifthPasses), 0.0, 1e-12);
  EXPECT_EQ(fractions, (std::vector<double>{1.0, 0.5, 0.1}));
}

TEST(GlacierBands, CellsGoToTheBandOfTheirElevationAndTheEndsCatchTheRest) {
  Glacier g(1, 3, 0, 1, 28.5, 1.36, 0.0, 0.0, 100.0);
  // These two cells only set the elevation range, 1000 to 1300 m, which createElevationBands()
  // divides; they must be added before it runs. Cells enter the bands later, through
  // registerCell().
  g.addCell(true, 1.0, 1000.0, 1e4);
  g.addCell(true, 1.0, 1300.0, 1e4);
  g.createElevationBands();
  ASSERT_EQ(g.bands.size(), 3u);
  double f = 0.5, c = 1.0;
  // All six share one fraction and one code, since only the counts matter. 900 m falls below the
  // range and joins the lowest band, 1400 m lies above it and joins the highest.
  for (double e : {900.0, 1000.0, 1150.0, 1299.0, 1300.0, 1400.0}) g.registerCell(&f, &c, e);
  EXPECT_EQ(g.bands[0].cellCount, 2);
  EXPECT_EQ(g.bands[1].cellCount, 1);
  EXPECT_EQ(g.bands[2].cellCount, 3);
  EXPECT_EQ(g.registeredCells, 6);
  // The lowest band counts three times plus its extra weight per sweep.
  g.extraWeightFactorBand0 = 1;
  // From the lowest band up the weights are 3, 2 and 1 for 2, 1 and 3 cells. With the extra 6 for
  // the lowest band the divisor is 17, so a change of 12 gives about 0.706 per cell.
  EXPECT_DOUBLE_EQ(g.changePerCell(12.0), 12.0 / (3 * 2 + 2 * 1 + 1 * 3 + 1 * 2 * 3));
}

// A 4 x 5 grid of 100 m cells, subbasin 1 in columns 1..4 and subbasin 2
// in column 5; rows fall from 1400 m (row 1) to 1100 m (row 4).
class GlacierListTest : public ::testing::Test {
 protected:
  static constexpr int kRows = 4;
  static constexpr int kCols = 5;
  GlacierListTest() {
    subbasins = gridOfCells(kRows, kCols, {1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2});
    std::vector<double> heights;
    for (int r = 1; r <= kRows; ++r) {
      // Subtracting the column gives every cell a height of its own, so a minimum or maximum
      // points to one cell: 1399 m is (1,1) and 1298 m is (2,2).
      for (int c = 1; c <= kCols; ++c) heights.push_back(1500.0 - 100.0 * r - c);
    }
    elevation = gridOfCells(kRows, kCols, heights);
    firn = gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, 0.0));
    massBalance = gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, 0.0));
    oldMassBalance = gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, 0.0));
  }
  // Takes 20 values row by row. Current and old grids start equal, so a test that needs a change
  // since the last state must alter one of them afterwards.
  void setGlacier(const std::vector<double>& fractionCells, const std::vector<double>& codeCells) {
    fraction = gridOfCells(kRows, kCols, fractionCells);
    fractionOld = gridOfCells(kRows, kCols, fractionCells);
    codes = gridOfCells(kRows, kCols, codeCells);
    codesOld = gridOfCells(kRows, kCols, codeCells);
  }
  // The list gets raw pointers to grids the fixture owns. Call this after setGlacier(), which
  // replaces four of them; a list made earlier would not see the new ones.
  GlacierList list(int bands = 2) {
    GlacierGrids g;
    g.nrows = kRows;
    g.ncols = kCols;
    g.cellSize = 100.0;
    g.subbasins = subbasins.get();
    g.elevation = elevation.get();
    g.fraction = fraction.get();
    g.fractionOld = fractionOld.get();
    g.codes = codes.get();
    g.codesOld = codesOld.get();
    g.firnTotal = firn.get();
    g.firnLevels = 0;
    g.massBalance = massBalance.get();
    g.oldMassBalance = oldMassBalance.get();
    GlacierParameters p;
    p.VAscaling = 28.5;
    p.VAexponent = 1.36;
    p.numElevBands = bands;
    return GlacierList(diagnostics.get(), g, p);
  }
  // Sums in units of whole cells; times 0.01 it is km², as a cell measures 100 m x 100 m. It reads
  // the current grids, so it shows what the list has written to them.
  double fractionSum(int code) const {
    double sum = 0.0;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        if (codes[r][c] == code) sum += fraction[r][c];
    return sum;
  }
  halvo_test::CapturedDiagnostics diagnostics;
  OwnedGrid subbasins, elevation, firn, massBalance, oldMassBalance;
  OwnedGrid fraction, fractionOld, codes, codesOld;
};

// Code 7 comes first because the grid is searched row by row from (1,1), not in the order of the
// codes.
TEST_F(GlacierListTest, GlaciersAreListedInOrderOfTheirFirstCell) {
  setGlacier({1, 0, 0, 0.5, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             {7, N, N, 3, N, 7, 7, N, N, N, N, N, N, N, N, N, N, N, N, N});
  GlacierList glaciers = list();
  glaciers.build();
  ASSERT_EQ(glaciers.glaciers().size(), 2u);
  EXPECT_EQ(glaciers.glaciers()[0].code, 7);
  EXPECT_EQ(glaciers.glaciers()[1].code, 3);
  EXPECT_EQ(glaciers.indexOf(7), 0);
  EXPECT_EQ(glaciers.indexOf(3), 1);
  EXPECT_DOUBLE_EQ(glaciers.glaciers()[0].area, 0.03);
  EXPECT_EQ(glaciers.glaciers()[0].cellCount, 3);
  EXPECT_EQ(glaciers.glaciers()[0].maxElevation, 1399.0);
  EXPECT_EQ(glaciers.glaciers()[0].minElevation, 1298.0);
}

TEST_F(GlacierListTest, GlacierInTwoSubbasinsStopsWith84) {
  // The two cells lie side by side in row 1, in columns 4 and 5, on either side of the subbasin
  // boundary.
  setGlacier({0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             {N, N, N, 4, 4, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N});
  GlacierList glaciers = list();
  EXPECT_EQ(halvo_test::thrownCode([&] { glaciers.build(); }), 84);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "glacier 4 is located in more than one subbasin"));
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "row 1 and col 5 belongs to subbasin 2"));
}

TEST_F(GlacierListTest, MarkedCellTakesTheCodeOfItsFirstNeighbourInItsSubbasin) {
  struct Case {
    std::string name;
    std::vector<double> codeCells;
    double expected;
  };
  // The marked cell is (1,1); its neighbours in order: right (1,2), below
  // (2,1), below-right (2,2).
  const std::vector<Case> cases = {
      {"right", {-1, 6, N, N, N, 8, 9, N, N, N, N, N, N, N, N, N, N, N, N, N}, 6},
      {"below", {-1, N, N, N, N, 8, 9, N, N, N, N, N, N, N, N, N, N, N, N, N}, 8},
      {"below-right", {-1, N, N, N, N, N, 9, N, N, N, N, N, N, N, N, N, N, N, N, N}, 9},
      {"none: largest code + 1", {-1, N, N, N, N, N, N, N, 9, 4, N, N, N, N, N, N, N, N, N, N},
       10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> fractions(kRows * kCols, 0.0);
    // Every cell with a glacier code is fully covered. The marked cell, index 0, is left out and
    // gets nodata, so the 0.25 checked below must come from rebuild().
    for (std::size_t i = 1; i < fractions.size(); ++i) fractions[i] = c.codeCells[i] > 0 ? 1 : 0;
    fractions[0] = N;
    setGlacier(fractions, c.codeCells);
    GlacierList glaciers = list();
    glaciers.build();
    glaciers.rebuild(-1, true);
    EXPECT_EQ(codes[1][1], c.expected);
    EXPECT_EQ(codesOld[1][1], c.expected);
    EXPECT_EQ(fraction[1][1], 0.25);
  }
}

TEST_F(GlacierListTest, OnlyEdgeOrPartlyCoveredCellsAreRegistered) {
  // A 3 x 3 glacier in subbasin 1 with its interior cell (2,2) full or not.
  for (double interior : {1.0, 0.8}) {
    SCOPED_TRACE(interior);
    // (1,1), (1,2) and (2,1) are full and have only glacier cells beside them within the grid, so
    // they stay out. That leaves five edge cells, and the interior cell joins them only when it is
    // partly covered.
    setGlacier({1, 1, 1, 0, 0, 1, interior, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
               {2, 2, 2, N, N, 2, 2, 2, N, N, 2, 2, 2, N, N, N, N, N, N, N});
    GlacierList glaciers = list(1);
    glaciers.build();
    glaciers.initialise();
    const Glacier& g = glaciers.glaciers()[0];
    // The grid's border is no edge: (1,3), (2,3), (3,1), (3,2), (3,3) are.
    EXPECT_EQ(g.registeredCells, interior < 1.0 ? 6 : 5);
  }
}

// The fractions add up to 6.3 cells, 0.063 km² or about 0.664 million m³. The loss leads to about
// 0.0604 km², still above the lower bound of 0.0543, and the gain to about 0.0731 km², which still
// fits on the eight glacier cells (0.08 km²).
TEST_F(GlacierListTest, YearlyBalanceChangesVolumeAndPlacesTheAreaOnTheCells) {
  struct Case {
    std::string name;
    double balance;  // [mm] over the year on every glacier cell
  };
  for (const Case& c : {Case{"loss", -500.0}, Case{"gain", 2000.0}}) {
    SCOPED_TRACE(c.name);
    setGlacier({1, 1, 1, 0, 0, 1, 0.8, 0.6, 0, 0, 0.5, 0.4, 0, 0, 0, 0, 0, 0, 0, 0},
               {2, 2, 2, N, N, 2, 2, 2, N, N, 2, 2, N, N, N, N, N, N, N, N});
    GlacierList glaciers = list(2);
    glaciers.build();
    glaciers.initialise();
    Glacier& g = glaciers.glaciers()[0];
    // Start from the extent of the cells so that only the balance counts.
    g.oldArea = g.area = fractionSum(2) * 0.01;
    g.oldVolume = g.volume = 28.5 * std::pow(g.oldArea, 1.36);
    const double volumeBefore = g.oldVolume;
    double balanceVolume = 0.0;  // [10^6 m³]
    for (int r = 1; r <= kRows; ++r) {
      for (int k = 1; k <= kCols; ++k) {
        if (codes[r][k] != 2) continue;
        massBalance[r][k] = c.balance;
        // Millimetres on 1e4 m² per cell, in 10^6 m³. This must be summed before the balance is
        // computed, because that step changes the fractions.
        balanceVolume += 1e4 * fraction[r][k] * c.balance / 0.85 / 1000.0 / 1e6;
      }
    }
    glaciers.computeGlacierBalance();
    const Glacier& after = glaciers.glaciers()[0];
    // After the call the old volume and old area hold the updated state, the start for the next
    // balance.
    EXPECT_NEAR(after.oldVolume - volumeBefore, balanceVolume, 1e-12);
    EXPECT_NEAR(after.oldArea, std::pow(after.oldVolume / 28.5, 1 / 1.36), 1e-12);
    // The cells carry the new area.
    EXPECT_NEAR(fractionSum(2) * 0.01, after.oldArea, 1e-6);
    // Placing the area must not push any cell outside 0 to 1, whether the glacier grows or
    // shrinks.
    for (int r = 1; r <= kRows; ++r) {
      for (int k = 1; k <= kCols; ++k) {
        EXPECT_GE(fraction[r][k], 0.0);
        EXPECT_LE(fraction[r][k], 1.0);
      }
    }
  }
}

TEST_F(GlacierListTest, LostMassBalanceGoesToTheRemainingCells) {
  // Cell (2,3) left the glacier, (2,2) shrank from 0.8 to 0.5.
  setGlacier({1, 1, 1, 0, 0, 1, 0.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
             {2, 2, 2, N, N, 2, 2, N, N, N, N, N, N, N, N, N, N, N, N, N});
  fractionOld[2][2] = 0.8;
  fractionOld[2][3] = 0.6;
  // The old code still names glacier 2 while the current one is nodata, which marks the cell as
  // lost by that glacier.
  codesOld[2][3] = 2;
  for (int r = 1; r <= 2; ++r)
    for (int k = 1; k <= 3; ++k) massBalance[r][k] = 100.0 * (r + k);
  double before = 0.0;  // Σ old fraction × balance [mm]
  for (int r = 1; r <= 2; ++r)
    for (int k = 1; k <= 3; ++k) before += fractionOld[r][k] * massBalance[r][k];
  GlacierList glaciers = list();
  glaciers.build();
  glaciers.spreadLostMassBalance(-1);
  const Glacier& g = glaciers.glaciers()[0];
  // (2,2) gave up 0.3 at 400 mm and (2,3) 0.6 at 500 mm, together 420. The remaining fractions sum
  // to 4.5, so this comes to 93.3 mm per unit of fraction.
  EXPECT_DOUBLE_EQ(g.lostMassBalance, 0.3 * 400.0 + 0.6 * 500.0);
  EXPECT_DOUBLE_EQ(g.fractionSum, 4.5);
  double after = 0.0;
  for (int r = 1; r <= 2; ++r)
    for (int k = 1; k <= 3; ++k)
      if (codes[r][k] == 2) after += fraction[r][k] * massBalance[r][k];
  // The total stays at 1820: the remaining cells hold 1400 of their own and take over the 420.
  EXPECT_NEAR(after, before, 1e-9);
}

}  // namespace
