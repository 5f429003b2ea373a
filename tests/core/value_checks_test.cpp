#include "core/value_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::gridOfCells;
using halvo_test::thrownCode;

TEST(ParseFiniteNumber, TakesFiniteNumbersOnlyAndLeavesTheRestAsStrtodDoes) {
  struct Case {
    const char* text;
    double value;
    int used;  // characters taken; 0: no number
  };
  const Case cases[] = {
      {"12.5mm", 12.5, 4},   {"  -3e2;", -300.0, 6}, {"1e-400", 0.0, 6},
      {"nan", 0.0, 0},       {"-NaN(1)", 0.0, 0},    {"inf", 0.0, 0},
      {"-infinity", 0.0, 0}, {"1e400", 0.0, 0},      {"word", 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char* end = nullptr;
    const double value = parseFiniteNumber(c.text, &end);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(end - c.text, c.used);
  }
}

// The range helper every reader checks with: open and closed ends, bounds at
// infinity, a "not given" value outside the interval, whole numbers only;
// never a NaN or an infinity, and a text that says what it accepts.
// A value as a file writes it under a scaling factor is named as the
// product reads in decimal, not with the binary remainder of the product.
TEST(ScaledNumberText, NamesTheProductOfAValueAndItsFactorAsItReads) {
  struct Case {
    double value;
    double factor;
    const char* text;
  };
  const Case cases[] = {{127.0, 0.1, "12.7"},        {32767.0, 0.1, "3276.7"},
                        {9999.0, 0.1, "999.9"},      {-32768.0, 0.01, "-327.68"},
                        {1100.0, 1.0 / 0.1, "11000"}, {123456.789, 0.001, "123.456789"},
                        {2.1, 1000.0, "2100"},        {5000.0, 1.0, "5000"}};
  for (const Case& c : cases) {
    EXPECT_EQ(scaledNumberText(c.value * c.factor), c.text) << c.value << " x " << c.factor;
  }
  EXPECT_EQ(scaledNumberText(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(scaledNumberText(std::nan("")), "nan");
}

TEST(ValueRange, AcceptsItsIntervalAndSaysWhatItAccepts) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    ValueRange range;
    std::vector<double> accepted;
    std::vector<double> refused;
    const char* text;
  };
  const Case cases[] = {
      {"closed", range::between(0.0, 1.0), {0.0, 0.5, 1.0}, {-1e-12, 1.0000001, nan},
       "accepted are values from 0 to 1"},
      {"open below", range::aboveUpTo(0.0, 100.0).in("m"), {1e-300, 100.0}, {0.0, -1.0, 100.5},
       "accepted are values above 0 to 100 m"},
      {"no upper bound", range::atLeast(-100.0).in("%"), {-100.0, 1e300}, {-100.5, inf, nan},
       "accepted are finite values from -100 %"},
      {"open, no upper bound", range::positive(), {1e-300, 1e300}, {0.0, -0.0, inf},
       "accepted are finite values above 0"},
      {"no lower bound", range::atMost(5.0), {-1e300, 5.0}, {5.5, -inf},
       "accepted are finite values up to 5"},
      {"no bounds", range::finite(), {-1e300, 0.0, 1e300}, {inf, -inf, nan},
       "accepted are finite values"},
      {"not given", range::between(0.0, 1.0).in("m/s").orNotGiven(-1.0), {-1.0, 0.0, 1.0},
       {-0.5, -2.0, 2.0}, "accepted are values from 0 to 1 m/s, or -1 (not given)"},
      {"whole numbers", range::between(1, 12).whole(), {1.0, 12.0}, {0.0, 1.5, 12.000001, 13.0},
       "accepted are whole numbers from 1 to 12"},
      {"write codes", range::writeCode(), {0.0, 73.0, 1e15}, {-1.0, 2.5, inf},
       "accepted are whole numbers from 0"},
      {"elevations", range::elevation(), {-1000.0, 0.0, 9000.0}, {-1000.5, 9000.5},
       "accepted are values from -1000 to 9000 m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (double value : c.accepted) EXPECT_TRUE(c.range.accepts(value)) << value;
    for (double value : c.refused) EXPECT_FALSE(c.range.accepts(value)) << value;
    EXPECT_EQ(c.range.text(), c.text);
  }
}

// A start state comes back from files that keep six significant digits: a
// value the model wrote at a bound of its range reads back a little beyond
// it, and must still be taken; a value further off, or one that is not a
// whole number where whole numbers are asked for, is not.
TEST(ValueRange, TakesAValueAsASixDigitFileGivesItBack) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  char written[32];
  const auto sixDigits = [&](double value) {
    std::snprintf(written, sizeof written, "%g", value);
    return std::stod(written);
  };
  // The bottom of a column of layers 0.3 + 0.3 + 0.6 m below 523.4 m.
  const double bottom = ((523.4 - 0.3) - 0.3) - 0.6 - 523.4;
  ASSERT_NE(bottom, -1.2);  // the difference of elevations is not the written -1.2
  struct Case {
    const char* what;
    ValueRange range;
    std::vector<double> accepted;
    std::vector<double> refused;
  };
  const Case cases[] = {
      {"a table at the column's bottom", range::between(bottom, 0.0),
       {sixDigits(bottom), bottom, 0.0}, {-1.2001, 1e-12, nan}},
      {"a saturated layer of seven-digit saturation", range::between(0.05, 0.4499996),
       {sixDigits(0.4499996), 0.05}, {0.45001, 0.0499, nan}},
      {"a bound at 0 stays exact", range::nonNegative(), {0.0, sixDigits(1e-300)}, {-1e-300}},
      {"whole numbers are not widened", range::between(0.0, 5.0).whole(), {0.0, 5.0},
       {5.000001, -0.000001, 2.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (double value : c.accepted) EXPECT_TRUE(c.range.acceptsWrittenValue(value)) << value;
    for (double value : c.refused) EXPECT_FALSE(c.range.acceptsWrittenValue(value)) << value;
  }
}

TEST(FileCanHoldValues, TextValuesNeedTwoBytesButTheLastBinaryValuesTheirSize) {
  struct Case {
    std::int64_t bytes;
    double count;
    int valueSize;
    bool holds;
  };
  const Case cases[] = {
      {9, 5.0, 0, true},      // "1 2 3 4 5"
      {8, 5.0, 0, false},
      {40, 5.0, 8, true},     {39, 5.0, 8, false},
      {20, 5.0, 4, true},     {-1, 1e18, 8, true},  // size unknown
      {100, std::nan(""), 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes, " + std::to_string(c.count) + " values");
    EXPECT_EQ(fileCanHoldValues(c.bytes, c.count, c.valueSize), c.holds);
  }
  // Small sizes are let through, so that the reader reports where a file ends.
  EXPECT_TRUE(sizeFitsFile(8, 5.0, 0));
  EXPECT_TRUE(sizeFitsFile(0, kValuesAllocatedUnchecked, 8));
  EXPECT_FALSE(sizeFitsFile(0, kValuesAllocatedUnchecked + 1.0, 8));
  EXPECT_TRUE(sizeFitsFile(std::int64_t{16000000}, 2e6, 8));
}

TEST(RequireGridValue, FindsTheFirstCellOfTheModelAreaOutsideTheRange) {
  // Row 1: outside, inside, inside; row 2: inside, outside, inside.
  const OwnedGrid zones = gridOfCells(2, 3, {-9999, 1, 1, 2, -9999, 2});
  struct Case {
    std::vector<double> cells;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {{-9999, 5, 6, 7, -9999, 8}, ""},  // holes outside the model area
      {{1, 5, 6, 7, 200, 8}, ""},
      {{0, 5, 6, 7, 0, -9999},
       "grid topo.asc (topographic_faktor) holds no value (-9999) in row 2, col 3, a cell of "
       "the model area (the zone grid zones.asc holds 2 there); accepted are values from -100 "
       "to 100"},
      {{0, 5, 101, -101, 0, 8},
       "grid topo.asc (topographic_faktor) holds 101 in row 1, col 3, a cell of the model area"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const OwnedGrid grid = gridOfCells(2, 3, c.cells);
    CapturedDiagnostics diagnostics;
    const int code = thrownCode([&] {
      requireValue(diagnostics.get(), 22, grid.get(), GridShape{2, 3, -9999.0},
                   GridPlace::parameterGrid(
                       "topo.asc", "topographic_faktor",
                       {zones.get(), "a cell of the model area", "the zone grid zones.asc"}),
                   range::between(-100.0, 100.0));
    });
    if (std::string(c.message).empty()) {
      EXPECT_EQ(code, -1);
    } else {
      EXPECT_EQ(code, 22);
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message)) << diagnostics.text();
    }
  }
}

// A parameter grid's cells take the parameter's range; a cell without a
// value passes only where no value has a meaning of its own.
TEST(RequireGridValue, TakesTheParametersRangeAndNoDataOnlyWhereItMeansNone) {
  const OwnedGrid zones = gridOfCells(2, 3, {-9999, 1, 1, 2, -9999, 2});
  const ValueRange leakage = range::between(0.0, 1.0).in("1/s");
  const ValueRange fixedHead = range::between(-500.0, 9000.0).in("m").orNotGiven(-9999.0);
  struct Case {
    std::vector<double> cells;
    ValueRange range;
    bool noDataAccepted;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {{2147483648.0, 0.5, 1, 0, 7, 1e-9}, leakage, false, ""},  // outside the area: not read
      {{0, 0.5, 2147483648.0, 0, 0, 0}, leakage, false,
       "grid kolm.asc (gw_kolmation_1) holds 2147483648 in row 1, col 3, a cell of the model "
       "area (the zone grid zones.asc holds 1 there); accepted are values from 0 to 1 1/s"},
      {{0, 0.5, 0.5, -9999, 0, 0}, leakage, false,
       "grid kolm.asc (gw_kolmation_1) holds no value (-9999) in row 2, col 1"},
      {{0, -9999, 100, -9999, 0, 0}, fixedHead, true, ""},
      {{0, -9999, 100, -1e6, 0, 0}, fixedHead, true,
       "holds -1e+06 in row 2, col 1, a cell of the model area (the zone grid zones.asc holds "
       "2 there); accepted are values from -500 to 9000 m, or -9999 (not given)"},
      {{0, std::nan(""), 100, 0, 0, 0}, fixedHead, true, "holds nan in row 1, col 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const OwnedGrid grid = gridOfCells(2, 3, c.cells);
    CapturedDiagnostics diagnostics;
    const int code = thrownCode([&] {
      requireValue(diagnostics.get(), 22, grid.get(), GridShape{2, 3, -9999.0},
                   GridPlace::parameterGrid(
                       "kolm.asc", "gw_kolmation_1",
                       {zones.get(), "a cell of the model area", "the zone grid zones.asc"},
                       c.noDataAccepted),
                   c.range);
    });
    if (std::string(c.message).empty()) {
      EXPECT_EQ(code, -1) << diagnostics.text();
    } else {
      EXPECT_EQ(code, 22);
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message)) << diagnostics.text();
    }
  }
}

// No place checks nothing by accident: it is built only by name, a parameter
// grid needs its area, and the one place without cells says so.
static_assert(!std::is_default_constructible_v<GridPlace>);

TEST(RequireGridValue, OnlyThePlaceWithoutZoneGridLooksAtNoCell) {
  const OwnedGrid grid = gridOfCells(2, 3, {1e30, 1e30, 1e30, 1e30, 1e30, 1e30});
  EXPECT_THROW(GridPlace::parameterGrid("kolm.asc", "gw_kolmation_1", GridArea{}),
               std::logic_error);
  EXPECT_THROW(GridPlace::startState("theta.stack", "theta", {}), std::logic_error);
  CapturedDiagnostics diagnostics;
  const GridPlace none = GridPlace::withoutZoneGrid("kolm.asc", "gw_kolmation_1");
  EXPECT_TRUE(none.looksAtNoCell());
  EXPECT_EQ(thrownCode([&] {
              requireValue(diagnostics.get(), 22, grid.get(), GridShape{2, 3, -9999.0}, none,
                           range::between(0.0, 1.0));
            }),
            -1);
  const GridPlace everyCell =
      GridPlace::startState("kolm.asc", "gw_kolmation_1", [](int, int) { return true; });
  EXPECT_FALSE(everyCell.looksAtNoCell());
  EXPECT_EQ(thrownCode([&] {
              requireValue(diagnostics.get(), 22, grid.get(), GridShape{2, 3, -9999.0},
                           everyCell, range::between(0.0, 1.0));
            }),
            22);
}

}  // namespace
