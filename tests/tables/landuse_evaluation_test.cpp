// A land use's parameters by day: day of the year, fixpoints shifted by
// altitude, interpolation between fixpoints, the hold before a cell's stage
// start, the old monthly resistances, the vegetation period and the n-factor;
// evaluations of one record side by side from many threads.

#include <gtest/gtest.h>

#include <vector>

#include "core/memory_handling.h"
#include "core/parallel_rows.h"
#include "landuse_entry_fixture.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "tables/landuse_record.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::thrownCode;

using landuse_test::entryOf;
using landuse_test::row;

TEST(LanduseDayOfYear, FebruaryFollowsTheGregorianLeapYears) {
  const LanduseRecord e = entryOf(kLanduseVariableDayCount, {100, 200}, {1, 2});
  struct Case {
    int day, month, year, expected;
  };
  for (const Case& c : {Case{31, 12, 2000, 366}, Case{31, 12, 1900, 365}, Case{1, 3, 2004, 61},
                        Case{1, 3, 2100, 60}, Case{1, 1, 2003, 1}, Case{0, 1, 2003, 0}}) {
    EXPECT_EQ(e.getDayOfYear(c.day, c.month, c.year), c.expected)
        << c.day << "." << c.month << "." << c.year;
  }
  EXPECT_EQ(thrownCode([&] { e.getDayOfYear(33, 12, 2001); }), 150);
  EXPECT_EQ(thrownCode([&] { e.getDayOfYear(-1, 1, 2001); }), 150);
  // Evaluations by date stop there as well.
  EXPECT_EQ(thrownCode([&] { e.getLAIForDate(nullptr, 40, 12, 2003, 1, 400.0, 1, 1); }), 150);
}

TEST(LanduseFixpoints, ShiftWithAltitudeAndStopOutsideTheYear) {
  const LanduseRecord e = entryOf(kLanduseVariableDayCount, {100, 200, 300}, {1, 2, 3}, 0.01);
  EXPECT_EQ(e.shiftFixpointsByAltitude(nullptr, -1, 900.0), (std::vector<int>{-66, 105, 205, 305}));
  // Truncated toward zero: 150 m below the base shift by -1.5, i.e. -1.
  EXPECT_EQ(e.shiftFixpointsByAltitude(nullptr, -1, 250.0), (std::vector<int>{-66, 99, 199, 299}));

  const LanduseRecord late = entryOf(kLanduseVariableDayCount, {100, 360}, {1, 2}, 0.01);
  EXPECT_EQ(late.shiftFixpointsByAltitude(nullptr, -1, 1000.0).back(), 366);
  CapturedDiagnostics diag;
  EXPECT_EQ(thrownCode([&] { late.getLAIForDay(diag.get(), 200, 1, 1, 1, 1100.0); }), 152);
  EXPECT_TRUE(diag.hasEntry(
      0, "altitude correction resulted in a Julian day of 367 for fix point 2 (JD should be "
         "between 1 and 366)"));
  // The root depth also names the cell.
  EXPECT_EQ(thrownCode([&] { late.getRootDepthForDay(diag.get(), 200, 2, 5, 6, 1100.0); }), 152);
  EXPECT_TRUE(diag.hasEntry(0, "Coordinates: i=5, j=6;Layer=2;Altitude=1100m;Julday=200"));
}

TEST(LanduseFixpoints, ValuesBetweenFixpointsAndAcrossTheNewYear) {
  const LanduseRecord e = entryOf(kLanduseVariableDayCount, {100, 300}, {1, 3});
  struct Case {
    int day;
    double expected;
  };
  for (const Case& c : {Case{100, 1.0}, Case{300, 3.0}, Case{200, 2.0}, Case{150, 1.5},
                        // After the last fixpoint: from day 300 of the year before
                        // (-66) to day 100, at 350 - 366 = -16.
                        Case{350, 1.0 * 50.0 / 166.0 + 3.0 * 116.0 / 166.0},
                        Case{50, 1.0 * 116.0 / 166.0 + 3.0 * 50.0 / 166.0}}) {
    EXPECT_NEAR(e.getLAIForDay(nullptr, c.day, 1, 1, 1, 400.0), c.expected, 1e-12) << c.day;
  }
  // Two fixpoints on one day: the lower one's value.
  const LanduseRecord twice = entryOf(kLanduseVariableDayCount, {100, 200, 200, 300}, {1, 2, 5, 3});
  EXPECT_DOUBLE_EQ(twice.getZ0ForDay(nullptr, 200, 1, 1, 1, 400.0), 2.0);
  // The interval holding a day is named by its upper end.
  EXPECT_EQ(e.findFixpointInterval(nullptr, 100, -1, 400.0), 1);
  EXPECT_EQ(e.findFixpointInterval(nullptr, 101, -1, 400.0), 2);
  EXPECT_EQ(e.findFixpointInterval(nullptr, 301, -1, 400.0), 3);
}

TEST(LanduseFixpoints, StageDrivenEntryHoldsItsValueUntilTheCellsStageStarts) {
  LanduseRecord e = entryOf(kLanduseDynamicPhenology1, {1, -1, 40, 280, 320}, {});
  e.LAI = row({1.5, 1.5, 6, 5.5, 1.5});
  e.rsc = row({150, 150, 60, 80, 150});
  ASSERT_EQ(e.stageFixpoint, 2);
  OwnedGrid stage(nullptr, 1, 2);
  GridMatrix layers[2] = {nullptr, stage.get()};
  e.setCellStageStart(layers);

  stage[1][1] = -1;  // not started
  stage[1][2] = 100;
  for (int day : {1, 50, 200, 300}) {
    EXPECT_DOUBLE_EQ(e.getLAIForDay(nullptr, day, 1, 1, 1, 400.0), 1.5) << day;
  }
  EXPECT_DOUBLE_EQ(e.getLAIForDay(nullptr, 100, 1, 1, 2, 400.0), 1.5);
  EXPECT_DOUBLE_EQ(e.getLAIForDay(nullptr, 120, 1, 1, 2, 400.0), 1.5 + 4.5 * 20.0 / 40.0);
  EXPECT_DOUBLE_EQ(e.getLAIForDay(nullptr, 140, 1, 1, 2, 400.0), 6.0);
  EXPECT_DOUBLE_EQ(e.getLAIForDay(nullptr, 210, 1, 1, 2, 400.0), 6.0 - 0.5 * 70.0 / 140.0);
  // The canopy resistance of DynamicPhenology_1 holds too.
  EXPECT_DOUBLE_EQ(e.getRscForDay(nullptr, 200, 1, 1, 1, 400.0), 150.0);
}

TEST(LanduseFixpoints, AStageDrivenRecordWithoutStageFixpointStopsInsteadOfWritingBeforeIt) {
  LanduseRecord e = entryOf(kLanduseDynamicPhenology1, {1, 100, 200}, {1, 2, 3});
  ASSERT_EQ(e.stageFixpoint, 0);
  e.stageFixpoint = -1;
  CapturedDiagnostics diag;
  EXPECT_EQ(thrownCode([&] { e.getLAIForDay(diag.get(), 150, 1, 1, 1, 400.0); }), 29);
  EXPECT_TRUE(diag.hasEntry(0, "land use 7: a stage-driven entry needs a stage fixpoint"));
}

TEST(LanduseOldFormat, MonthlyResistancesBetweenMidMonths) {
  LanduseRecord e = entryOf(kLanduseOldFormat, {110, 170, 250, 280}, {1, 2, 3, 4});
  e.rsc.assign(14, 0.0);
  for (int m = 1; m <= 12; ++m) e.rsc[static_cast<std::size_t>(m)] = 10.0 * m;
  e.rsc[0] = e.rsc[12];
  e.rsc[13] = e.rsc[1];
  // On the 15th: the month's value; on 14 March between February and March
  // (February of the date's year: 28 days in 2003, 29 in 2004).
  EXPECT_DOUBLE_EQ(e.getRscForDate(nullptr, 15, 6, 2003, 1, 400.0, 1, 1), 60.0);
  EXPECT_DOUBLE_EQ(e.getRscForDate(nullptr, 14, 3, 2003, 1, 400.0, 1, 1),
                   30.0 * 26.0 / 28.0 + 20.0 * 2.0 / 28.0);
  EXPECT_DOUBLE_EQ(e.getRscForDate(nullptr, 14, 3, 2004, 1, 400.0, 1, 1),
                   30.0 * 27.0 / 29.0 + 20.0 * 2.0 / 29.0);
  // Early January: from December of the year before.
  EXPECT_DOUBLE_EQ(e.getRscForDate(nullptr, 1, 1, 2003, 1, 400.0, 1, 1),
                   10.0 * 16.0 / 31.0 + 120.0 * 15.0 / 31.0);
  // By day of the year: day 74 is 15 March.
  EXPECT_DOUBLE_EQ(e.getRscForDay(nullptr, 74, 1, 1, 1, 400.0), 30.0);
  EXPECT_EQ(thrownCode([&] { e.getRscForDate(nullptr, 1, 13, 2003, 1, 400.0, 1, 1); }), 154);
}

TEST(LanduseBalance, VegetationPeriodAndNFactorOfEntriesWithoutThem) {
  LanduseRecord e = entryOf(kLanduseVariableDayCount, {100, 200, 300}, {1, 2, 3});
  for (int day : {1, 100, 250, 366}) {
    EXPECT_EQ(e.checkVegetationPeriodForDay(nullptr, day, 1, 1, 1, 400.0), 0.0);
    EXPECT_EQ(e.checkVegetationPeriodEndForDay(nullptr, day, 1, 1, 1, 400.0), 0.0);
    EXPECT_EQ(e.getNFactorForDay(nullptr, day), kNotGivenNFactor);
  }
  // With a period from fixpoint 2 to 3: its first day is the shifted day of
  // fixpoint 2, its end the day of fixpoint 3.
  e.StartVegetationPeriodForBalance = 2;
  e.StopVegetationPeriodForBalance = 3;
  EXPECT_EQ(e.checkVegetationPeriodForDay(nullptr, 200, 1, 1, 1, 400.0), 200.0);
  EXPECT_EQ(e.checkVegetationPeriodForDay(nullptr, 100, 1, 1, 1, 400.0), -1.0);
  EXPECT_EQ(e.checkVegetationPeriodEndForDay(nullptr, 300, 1, 1, 1, 400.0), 300.0);
  EXPECT_EQ(e.checkVegetationPeriodEndForDay(nullptr, 200, 1, 1, 1, 400.0), -1.0);
  // The n-factor follows the unshifted fixpoints.
  e.nFactor = row({0.5, 1.0, 0.5});
  EXPECT_DOUBLE_EQ(e.getNFactorForDay(nullptr, 150), 0.75);
  EXPECT_DOUBLE_EQ(e.getNFactorForDate(nullptr, 30, 5, 2003), 0.75);
}

TEST(LanduseEvaluation, RecordsEvaluatedSideBySideGiveTheSerialValues) {
  // Every evaluation of one record at once from many threads, at altitudes
  // that shift the fixpoints differently: each must see only its own shift.
  const LanduseRecord e = entryOf(kLanduseVariableDayCount, {60, 120, 200, 280}, {1, 4, 6, 2}, 0.02);
  constexpr int kCount = 4000;
  std::vector<double> serial(kCount);
  std::vector<double> parallel(kCount);
  const auto value = [&](int i) {
    return e.getLAIForDay(nullptr, 1 + i % 365, 1, 1, 1, 400.0 + (i * 37) % 800) +
           e.getRscForDate(nullptr, 1 + i % 28, 1 + i % 12, 2000 + i % 5, 1, 400.0 + i % 700, 1, 1);
  };
  for (int i = 0; i < kCount; ++i) serial[static_cast<std::size_t>(i)] = value(i);
  parallelFor(0, kCount - 1, [&](int i) { parallel[static_cast<std::size_t>(i)] = value(i); });
  EXPECT_EQ(serial, parallel);
}

}  // namespace
