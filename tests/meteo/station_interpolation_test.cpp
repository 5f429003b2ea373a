/*
 * Checks interpolateRows on small grids whose cell values can be worked out by hand. A test builds
 * a TestGrid and a step from stepOf, adds the inputs its method needs, runs the rows into t.result
 * and then looks at the cells, the diagnostics text or the thrown code. The result grid keeps its
 * content between runs, so several tests fill it first to tell a cell that was left alone from one
 * that was computed. The step holds pointers to its tables, so a test can change a table or the
 * step and run again. Cell values are compared exactly, without a tolerance.
 */
#include "meteo/station_interpolation.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry_test_support.h"
#include "meteo_test_support.h"
#include "support/test_support.h"

namespace {

using meteo_test::date;
using meteo_test::Diagnostics;
using meteo_test::thrownCode;

using meteo_test::kNodataValue;
using meteo_test::kNoValue;
// N: cell outside the model or not computed here
using halvo_test::N;

using meteo_test::Station;
using meteo_test::stationTable;

// A grid of rows × cols cells of 100 m with its lower left corner at (0, 0):
// cell (r, c) has its centre at ((c - 0.5)·100, (rows - r + 0.5)·100) and
// the elevation 1000 + 100·c m.
struct TestGrid : geometry_test::ModelGrid {
  // Cells count from 1 in both directions, so the loops include rows and cols themselves. The
  // elevation depends on the column alone, which lets a test read it off the cell's place in the
  // row.
  TestGrid(int rows, int cols) : ModelGrid(rows, cols, 100.0) {
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= cols; ++c) elevation[r][c] = 1000 + 100 * c;
    }
  }
};

// Sets what the tests share; search radius, adjustment, regression and lapse rate stay at their
// defaults until a test fills them in. The step stores the two pointers as given, so the table and
// the stream must outlive it. Null stations go with the pure regression method, null diagnostics
// with tests that read no messages. Name and date come back in warnings, as in "temperature on
// 1.1.2000 6 h".
InterpolationStep stepOf(int method, const StationTable* stations, DiagnosticsStream* diagnostics) {
  InterpolationStep step;
  step.method = method;
  step.stations = stations;
  step.nodataValue = kNodataValue;
  step.diagnostics = diagnostics;
  step.name = "temperature";
  step.date = date(2000, 1, 1, 6);
  return step;
}

using Values = std::vector<std::vector<double>>;

// Cell (1, 3) has its centre at (250, 250): 8·250 - 6·250 = 500 is below 700, so station 1 gives
// 1·10 = 10. Cell (3, 2) at (150, 50) gives 900, so station 2 gives 2·10 = 20. Three cells are
// masked, each by a different grid, so a mask that is ignored shows up as a number in place of N.
TEST(StationInterpolationGrid, NearestStationOverOwnCellsWithScaling) {
  TestGrid t(3, 4);
  t.zone[2][2] = kNodata;  // outside the model
  OwnedGrid regions(nullptr, 3, 4);
  regions[1][4] = 1;  // computed by another process
  OwnedGrid master(nullptr, 3, 4);
  master[3][3] = kNodata;  // no master cell of its response unit
  // Entry 0 is a filler because rows count from 1. Both limits are inclusive: row 3 runs from
  // column 2 to column 4.
  const std::vector<ColumnRange> columns = {{}, {1, 4}, {1, 4}, {2, 4}};
  // The grid takes raw pointers, so regions, master and columns have to live until interpolateRows
  // has returned.
  t.grid.processRegions = regions.get();
  t.grid.masterHru = master.get();
  t.grid.validColumnRange = columns.data();
  // A visit would leave station 1's value 10 here, and scaling the old value would leave 770.
  t.result[3][1] = 77;  // outside the row's column range: not visited

  // Station 1 top left, station 2 bottom right: station 1 is nearer where
  // 8x - 6y < 700.
  const StationTable stations = stationTable({{0, 300, 0, 1}, {400, 0, 0, 2}});
  InterpolationStep step = stepOf(kMethodThiessen, &stations, nullptr);
  step.adjustment.scalingFactor = 10;
  interpolateRows(step, t.grid, t.result.get());
  EXPECT_EQ(t.values(), (Values{{10, 10, 10, N}, {10, N, 20, 20}, {77, 20, N, 20}}));
}

TEST(StationInterpolationGrid, InverseDistanceCellsByHand) {
  TestGrid t(2, 2);  // centres (50, 150), (150, 150), (50, 50), (150, 50)
  const StationTable stations = stationTable({{50, 150, 0, 10}, {150, 50, 0, 30}});
  InterpolationStep step = stepOf(kMethodIdw, &stations, nullptr);
  step.idw = {2.0, 1000.0};
  interpolateRows(step, t.grid, t.result.get());
  // At a station: weights 1 (1 m) and 1/(2·100²); off the diagonal both 100·√2 m away.
  const double atFirst = (10 + 30 / 20000.0) / (1 + 1 / 20000.0);
  // In numbers the two station cells come to about 10.001 and 29.999, as the far station still
  // pulls a little. The other two cells are equally far from both stations, so they take the plain
  // mean (10 + 30) / 2 = 20.
  const double atSecond = (10 / 20000.0 + 30) / (1 / 20000.0 + 1);
  EXPECT_EQ(t.values(), (Values{{atFirst, 20}, {20, atSecond}}));
}

// A record without any valid station value gives the method's no-value
// result, adjusted once: the previous step's value is not scaled again.
TEST(StationInterpolationGrid, AllStationsMissingIsAdjustedOnce) {
  for (int method : {kMethodIdw, kMethodThiessen, kMethodThiessenLapseRate}) {
    SCOPED_TRACE(method);
    TestGrid t(2, 2);
    // Were the old value scaled instead of replaced, the cells would read 10.
    t.result.fill(5.0);  // the previous step
    StationTable stations = stationTable({{0, 0, 0, kNoValue}, {100, 0, 0, kNoValue}});
    // The flag is set although no station has a value, so the path for equal values has to cope
    // with a table that holds none.
    stations.allEqual = true;
    InterpolationStep step = stepOf(method, &stations, nullptr);
    step.idw = {2.0, 1e6};
    step.adjustment.scalingFactor = 2;
    step.adjustment.lowerLimit = -100;
    // The no-value result times 2 falls below -100 and is replaced by -1.
    step.adjustment.lowerReplacement = -1;
    // The second pass starts from cells holding -1. Scaling them again would give -2, which lies
    // above the limit of -100 and would therefore stay visible.
    for (int repeat = 0; repeat < 2; ++repeat) {
      interpolateRows(step, t.grid, t.result.get());
      EXPECT_EQ(t.values(), (Values{{-1, -1}, {-1, -1}}));
    }
  }
}

TEST(StationInterpolationGrid, EqualStationValuesFillEveryCell) {
  TestGrid t(1, 3);  // elevations 1100, 1200, 1300
  StationTable stations =
      stationTable({{0, 0, 1000, kNoValue}, {50, 50, 1000, 3}, {1e6, 0, 2000, 3}});
  // The missing first station does not count against equality; the two valid ones both read 3.
  stations.allEqual = true;
  InterpolationStep step = stepOf(kMethodIdw, &stations, nullptr);
  step.idw = {2.0, 60.0};  // only the first cell has a station in reach
  // Cells 2 and 3 lie 100 m and 200 m from station 2, beyond the 60 m radius, yet they get 3: with
  // equal values the search radius plays no part.
  interpolateRows(step, t.grid, t.result.get());
  EXPECT_EQ(t.values(), (Values{{3, 3, 3}}));
  // The lapse-rate method still carries the value to the cell's elevation.
  step.method = kMethodThiessenLapseRate;
  step.lapseRate = {-0.01, -9999, -9999, false};
  // Station 2 at 1000 m is the nearest valid one for each cell, so the first gets 3 - 0.01·(1100 -
  // 1000) = 2. The far station at 2000 m would have given 12.
  interpolateRows(step, t.grid, t.result.get());
  EXPECT_EQ(t.values(), (Values{{3 - 1, 3 - 2, 3 - 3}}));
}

TEST(StationInterpolationGrid, RegressionFileAloneAndMixed) {
  TestGrid t(1, 3);  // centres (50, 50), (150, 50), (250, 50); elevations 1100, 1200, 1300
  RegressionRecord regression;
  regression.intercept1 = 100;
  regression.lowerElevation = 0;
  regression.intercept2 = 100;
  regression.gradient2 = 0.01;  // 111, 112, 113 in the cells
  regression.upperElevation = 5000;
  regression.trendConstant = kNoValue;
  Diagnostics diagnostics;

  InterpolationStep step = stepOf(kMethodRegression, nullptr, diagnostics.get());
  // The step points at the record, so the later change of intercept1 takes effect without setting
  // it again.
  step.regression = &regression;
  step.adjustment.scalingFactor = 2;
  interpolateRows(step, t.grid, t.result.get());
  EXPECT_EQ(t.values(), (Values{{222, 224, 226}}));

  // Method 3: a quarter inverse distance; the last cell has no station in
  // reach, so the regression stands alone there.
  const StationTable stations = stationTable({{50, 50, 0, 20}, {150, 50, 0, 20}});
  step.method = kMethodIdwRegression;
  step.stations = &stations;
  // The radius is just short of the 100 m between cell centres: cells 1 and 2 reach only the
  // station at their own centre, cell 3 reaches none.
  step.idw = {2.0, 99.0};
  step.idwFraction = 0.25;
  // The step is reused, so the factor 2 of the first run has to be taken back.
  step.adjustment.scalingFactor = 1;
  step.noStationWarning = true;
  interpolateRows(step, t.grid, t.result.get());
  // The first cell is 83.25 + 5 = 88.25. The last one takes the full 113, not three quarters of
  // it.
  EXPECT_EQ(t.values(), (Values{{0.75 * 111 + 0.25 * 20, 0.75 * 112 + 0.25 * 20, 113}}));
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning, "description= \"at x=250, y=50 no station within the specified search radius!"));

  // Without a valid regression method 3 is inverse distance alone.
  regression.intercept1 = kNoValue;
  step.noStationWarning = false;
  // The last cell now has neither a station in reach nor a regression, which leaves the no-value
  // result.
  interpolateRows(step, t.grid, t.result.get());
  EXPECT_EQ(t.values(), (Values{{20, 20, kNoValue}}));
}

TEST(StationInterpolationGrid, MissingRegressionKeepsThePreviousValuesWithAWarning) {
  TestGrid t(2, 2);
  t.result.fill(7.0);
  RegressionRecord regression;
  regression.intercept1 = kNoValue;
  Diagnostics diagnostics;
  InterpolationStep step = stepOf(kMethodRegression, nullptr, diagnostics.get());
  step.regression = &regression;
  // The factor would turn the kept 7 into 14 if the old values were adjusted again.
  step.adjustment.scalingFactor = 2;
  interpolateRows(step, t.grid, t.result.get());
  EXPECT_EQ(t.values(), (Values{{7, 7}, {7, 7}}));
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "no valid regression for temperature on 1.1.2000 6 h"));
}

TEST(StationInterpolationGrid, NoStationWarningsInRowOrder) {
  TestGrid t(2, 3);  // centres y 150 (row 1) and 50 (row 2), x 50, 150, 250
  const StationTable stations = stationTable({{50, 150, 0, 1}});
  Diagnostics diagnostics;
  InterpolationStep step = stepOf(kMethodIdw, &stations, diagnostics.get());
  // The radius covers the direct neighbours at 100 m but not the diagonal one at about 141 m, so
  // three of the six cells warn.
  step.idw = {2.0, 110.0};
  step.noStationWarning = true;
  interpolateRows(step, t.grid, t.result.get());
  const std::string text = diagnostics.text();
  const std::vector<std::string> expected = {" at x=250, y=150 ", " at x=150, y=50 ",
                                             " at x=250, y=50 "};
  std::size_t from = 0;
  for (const auto& piece : expected) {
    const std::size_t at = text.find(piece, from);
    // This has to stop the test: npos must not enter the sum that sets the next search start.
    ASSERT_NE(at, std::string::npos) << piece << "\n" << text;
    from = at + piece.size();
  }
  EXPECT_EQ(text.find(" at x=", from), std::string::npos);
  // Method 1 writes two blanks after the level.
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "description= \" at x=250, y=150"));
}

TEST(StationInterpolationGrid, SameResultWithOneAndFourThreads) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> position(-2000, 12000);
  std::uniform_real_distribution<double> value(-5, 25);
  std::vector<Station> list;
  // Braced initialisers are evaluated left to right, so the draws go to x, y and value in that
  // order.
  for (int s = 0; s < 30; ++s) list.push_back({position(random), position(random), 0, value(random)});
  const StationTable stations = stationTable(list);
  RegressionRecord regression;
  regression.intercept1 = 3;
  regression.gradient1 = 0.001;
  regression.intercept2 = 4;
  regression.gradient2 = -0.002;
  regression.lowerElevation = 2000;
  regression.upperElevation = 4000;
  regression.trendConstant = kNoValue;
  for (int method : {kMethodIdw, kMethodIdwRegression}) {
    SCOPED_TRACE(method);
    InterpolationStep step = stepOf(method, &stations, nullptr);
    step.regression = &regression;
    step.idw = {1.5, 4000.0};
    step.idwFraction = 0.4;
    // Elevations run from 1100 m to 10000 m across the columns, so the cells fall below, between
    // and above the two band limits.
    TestGrid one(120, 90);
    TestGrid four(120, 90);
    omp_set_num_threads(1);
    interpolateRows(step, one.grid, one.result.get());
    omp_set_num_threads(4);
    // This setting acts on loops with schedule(runtime). Chunks of one iteration make the split
    // between threads vary from run to run.
    omp_set_schedule(omp_sched_dynamic, 1);
    interpolateRows(step, four.grid, four.result.get());
    for (int r = 1; r <= 120; ++r) {
      // The 91 doubles are index 0 and columns 1 to 90. Comparing bytes also catches a difference
      // in the last bit, such as a sum taken in another order would give.
      ASSERT_EQ(std::memcmp(one.result[r], four.result[r], sizeof(double) * 91), 0) << r;
    }
  }
}

// The step carries stations and nothing else, so methods 5, 7 and 11 each lack an input, while 13
// lies outside the range of methods. Each has to throw code 53 after writing its fatal entry.
TEST(StationInterpolationGrid, MethodWithoutItsInputsStops) {
  const StationTable stations = stationTable({{0, 0, 0, 1}});
  struct Case {
    int method;
    std::string fatalText;
  };
  const std::vector<Case> cases = {
      {kMethodBilinear, "interpolation method 5 of temperature has no station geometry"},
      {kMethodBicubicSpline, "interpolation method 7 of temperature has no station geometry"},
      {kMethodIdwStationRegression,
       "interpolation method 11 of temperature has no regression parameters"},
      {13, "interpolation method has to range from 1..12 (here: 13"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    TestGrid t(1, 1);
    // A new stream per case keeps an earlier case's entry from satisfying the check.
    Diagnostics diagnostics;
    InterpolationStep step = stepOf(c.method, &stations, diagnostics.get());
    EXPECT_EQ(thrownCode([&] { interpolateRows(step, t.grid, t.result.get()); }), 53);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.fatalText));
  }
}

}  // namespace
