// The time steps of a meteorological input: grids and statistics rows per
// step, the end of the data, rewinding for spin-up, stopping, the date
// check, the progress line, HRU copies and the point evaluation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/hru_record.h"
#include "core/model_date.h"
#include "interpolator_basin.h"
#include "support/test_support.h"

namespace {

using meteo_test::dayEnd;
using meteo_test::InterpolatorBasin;
using meteo_test::SectionSpec;
using meteo_test::thrownCode;
using Grid = std::vector<std::vector<double>>;

using halvo_test::N;

using meteo_test::kTwoStationRecords;

ModelDate dateOf(const meteointerpol& m) {
  ModelDate d;
  m.getCurrentDate(d.hour, d.day, d.month, d.year);
  return d;
}

class InterpolatorStep : public ::testing::Test {
 protected:
  InterpolatorStep() { basin.writeFile("stations.dat", meteo_test::kTwoStationHeading + kTwoStationRecords); }

  std::unique_ptr<meteointerpol> build(const SectionSpec& spec) {
    basin.writeControlFile({spec});
    int error = -1;
    auto m = basin.build(spec.name, error);
    EXPECT_EQ(error, 0) << basin.diagnostics.text();
    return m;
  }

  // The time loop of the driver: interpolate the current record, then
  // advance, until the data end. Returns the dates of the steps.
  std::vector<std::string> run(meteointerpol& m, std::vector<Grid>* grids = nullptr) {
    std::vector<std::string> dates;
    for (int guard = 0; guard < 50; ++guard) {
      const ModelDate d = dateOf(m);
      m.interpolate(d.hour, d.day, d.month, d.year);
      m.writeResultGrid();
      dates.push_back(dateWithHourText(d));
      if (grids != nullptr) grids->push_back(InterpolatorBasin::values(m.resultGrid()));
      m.advanceRecord();
      if (m.isEndOfData()) break;
    }
    return dates;
  }

  InterpolatorBasin basin;
};

TEST_F(InterpolatorStep, EveryRecordGivesAGridAndAStatisticsRowUntilTheDataEnd) {
  auto m = build(SectionSpec{});
  std::vector<Grid> grids;
  EXPECT_EQ(run(*m, &grids),
            (std::vector<std::string>{"1.1.2000 24 h", "2.1.2000 24 h", "3.1.2000 24 h"}));
  ASSERT_EQ(grids.size(), 3u);
  // Nearest station; on the third day only B is valid, so every cell reads 7.
  EXPECT_EQ(grids[0], (Grid{{10, 10, 10, 20}, {10, 10, 20, 20}, {N, 20, 20, 20}}));
  EXPECT_EQ(grids[1], (Grid{{0, 0, 0, 5}, {0, 0, 5, 5}, {N, 5, 5, 5}}));
  EXPECT_EQ(grids[2], (Grid{{7, 7, 7, 7}, {7, 7, 7, 7}, {N, 7, 7, 7}}));
  EXPECT_TRUE(m->isEndOfData());

  // Zone 1 has four A cells and one B cell, zone 2 one A cell and five B
  // cells; the total weighs all eleven cells alike.
  m->flushStatistics();
  const std::string table = basin.readFile("temperature.stat");
  const std::string rows = table.substr(table.find("2000\t"));
  EXPECT_EQ(rows,
            "2000\t 1\t 1\t24\t12.0000\t18.3333\t15.4545\n"
            "2000\t 1\t 2\t24\t1.0000\t4.1667\t2.7273\n"
            "2000\t 1\t 3\t24\t7.0000\t7.0000\t7.0000\n");
  m->deleteModule();
}

TEST_F(InterpolatorStep, RewindingStartsTheSameRecordsAgain) {
  auto m = build(SectionSpec{});
  std::vector<Grid> first;
  const auto dates = run(*m, &first);
  ASSERT_TRUE(m->isEndOfData());

  // A spin-up repetition: rewind, then the advance takes the start record.
  m->rewindInput();
  EXPECT_FALSE(m->isEndOfData());
  m->advanceRecord();
  EXPECT_EQ(dateWithHourText(dateOf(*m)), "1.1.2000 24 h");
  std::vector<Grid> second;
  EXPECT_EQ(run(*m, &second), dates);
  EXPECT_EQ(second, first);
  m->deleteModule();
}

TEST_F(InterpolatorStep, EndOfTheDataBeforeTheEndDateAndStopAtTheCurrentDate) {
  // The station data end two days before the model's end date.
  basin.settings.endDate = dayEnd(2000, 1, 5);
  auto m = build(SectionSpec{});
  EXPECT_EQ(run(*m).size(), 3u);
  EXPECT_TRUE(m->isEndOfData());
  m->deleteModule();

  // "Cancel with the next interval": the current record becomes the last.
  m = build(SectionSpec{});
  m->advanceRecord();
  m->stopAtCurrentDate();
  EXPECT_EQ(run(*m), (std::vector<std::string>{"2.1.2000 24 h"}));
  EXPECT_TRUE(m->isEndOfData());
  m->deleteModule();
}

TEST_F(InterpolatorStep, AStepAtAnotherDateThanTheRecordStopsWith52) {
  auto m = build(SectionSpec{});
  EXPECT_EQ(thrownCode([&] { m->interpolate(24, 2, 1, 2000); }), 52);
  EXPECT_TRUE(basin.diagnostics.hasEntry(
      kLevelFatal,
      "error in date columns of temperature;;first Meteo data set (this is the set from which "
      "data is get:;2.1.2000 24. h;;but in temperature:;1.1.2000 24. h"))
      << basin.diagnostics.text();
  m->deleteModule();
}

TEST_F(InterpolatorStep, ProgressLineEveryIntervalOfHoursAtTheStepEnd) {
  struct Case {
    int interval;
    double hoursToStepEnd;  // the records are stamped hour 24
    bool written;
  };
  const std::string line = "         temperature 1.1.2000 24. h ";
  for (const Case& c : {Case{1, 0, true}, Case{24, 0, true}, Case{24, 6, false},
                        Case{5, 1, true}, Case{0, 6, true}}) {
    SCOPED_TRACE(std::to_string(c.interval) + " " + std::to_string(c.hoursToStepEnd));
    InterpolatorBasin other;
    other.writeFile("stations.dat", meteo_test::kTwoStationHeading + kTwoStationRecords);
    other.settings.progressInterval = c.interval;
    other.writeControlFile({SectionSpec{}});
    int error = -1;
    auto m = other.build("temperature", error);
    ASSERT_EQ(error, 0);
    m->setTimeStepHours(c.hoursToStepEnd);
    m->interpolate(24, 1, 1, 2000);
    EXPECT_EQ(other.diagnostics.text().find(line) != std::string::npos, c.written)
        << other.diagnostics.text();
    m->deleteModule();
  }
}

TEST_F(InterpolatorStep, MethodsReadTheGridsOfTheSetUp) {
  // Regression file of method 2: 5 + 0.01 * elevation in the middle band,
  // no trend. Cell (1, 1) lies at 700 m, cell (3, 4) at 1200 m.
  basin.writeFile("regression.txt",
                  "jr mo dd hh i1 g1 lower i2 g2 upper i3 g3 t tx ty\n"
                  "2000 1 1 24 0 0 0 5 0.01 10000 0 0 -9999 0 0\n");
  struct Case {
    const char* what;
    std::string method, regressionLine, methodLine;
    double cell11, cell34;
  };
  const std::vector<Case> cases = {
      // Inverse distance, exponent 2: a station at the cell counts 1 m away.
      {"inverse distance", "1", "none", "", (10 + 20 / 13e6) / (1 + 1 / 13e6),
       (20 + 10 / 13e6) / (1 + 1 / 13e6)},
      // Nearest station carried to the cell's elevation at -0.0065 per m:
      // A at 600 m, B at 1300 m.
      {"lapse rate", "12", "", "-0.0065", 10 - 0.0065 * 100, 20 + 0.0065 * 100},
      {"regression file", "2", "regression.txt", "", 12, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SectionSpec spec;
    spec.method = c.method;
    spec.regressionLine = c.regressionLine.empty() ? spec.regressionLine
                                                   : basin.file(c.regressionLine);
    spec.methodLine = c.methodLine;
    auto m = build(spec);
    ASSERT_NE(m, nullptr);
    m->interpolate(24, 1, 1, 2000);
    EXPECT_NEAR(m->resultGrid()[1][1], c.cell11, 1e-9);
    EXPECT_NEAR(m->resultGrid()[3][4], c.cell34, 1e-9);
    m->deleteModule();
  }
}

TEST_F(InterpolatorStep, AnisotropicMeshAndFittedMethods) {
  // Anisotropy b/a 0.5 along the x axis: distances across it count half.
  // At cell (1, 1) B lies 3000 m east and 2000 m south: d^2 = 1500^2 + 2000^2.
  SectionSpec anisotropic;
  anisotropic.method = "1";
  anisotropic.anisotropyRatio = "0.5";
  auto m = build(anisotropic);
  const int rotatedX = m->isGridPresent("CoordXRot_temperature", false);
  EXPECT_GT(rotatedX, 0);
  m->interpolate(24, 1, 1, 2000);
  EXPECT_NEAR(m->resultGrid()[1][1], (10 + 20 / 6.25e6) / (1 + 1 / 6.25e6), 1e-9);
  EXPECT_NEAR(m->valueAtPoint(500, 2500, 700), m->resultGrid()[1][1], 1e-9);
  m->deleteModule();
  EXPECT_FALSE(basin.registry[rotatedX].inUse());

  // Regression fitted to the two stations, both in the middle band: the
  // line through (600 m, 10) and (1300 m, 20) gives 10 + 100 / 70 at 700 m.
  // Before the first fit there is no regression and the grid keeps nodata.
  SectionSpec fitted;
  fitted.method = "10";
  fitted.methodLine = "0 5000 100 0 10";
  m = build(fitted);
  m->interpolate(24, 1, 1, 2000);
  EXPECT_EQ(m->resultGrid()[1][1], N);
  m->computeRegressionFromStations(0);
  m->interpolate(24, 1, 1, 2000);
  EXPECT_NEAR(m->resultGrid()[1][1], 10 + 100.0 / 70.0, 1e-9);
  EXPECT_NEAR(m->resultGrid()[3][4], 10 + 600.0 / 70.0, 1e-9);
  m->deleteModule();

  // A spline mesh of two columns of two stations is bilinear between them:
  // NW 10, NE 20, SW 30, SE 40 at the centres of the corner cells.
  basin.writeFile("mesh.dat",
                  "mesh stations\n"
                  "YY MM DD HH 600 600 600 600\n"
                  "YY MM DD HH 500 3500 500 3500\n"
                  "YY MM DD HH 2500 2500 500 500\n"
                  "YY MM DD HH NW NE SW SE\n"
                  "2000 1 1 24 10 20 30 40\n");
  SectionSpec spline;
  spline.method = "7";
  spline.inputLines = {"mesh.dat"};
  m = build(spline);
  m->interpolate(24, 1, 1, 2000);
  const double third = 1.0 / 3.0;
  EXPECT_NEAR(m->resultGrid()[1][1], 10, 1e-9);
  EXPECT_NEAR(m->resultGrid()[2][2], 10 + 10 * third + 10, 1e-9);
  EXPECT_NEAR(m->resultGrid()[3][4], 40, 1e-9);
  m->deleteModule();
}

TEST_F(InterpolatorStep, ScalingLimitsAndScalingGridInThisOrder) {
  // Factor 2, then values above 30 become 30, then the scaling grid halves
  // the last column.
  basin.addGrid("ScalingGrid_temperature",
                {{1, 1, 1, 0.5}, {1, 1, 1, 0.5}, {1, 1, 1, 0.5}});
  SectionSpec spec;
  spec.scaling = "2";
  spec.upperLimit = "30";
  spec.upperReplacement = "30";
  auto m = build(spec);
  m->interpolate(24, 1, 1, 2000);
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()),
            (Grid{{20, 20, 20, 15}, {20, 20, 30, 15}, {N, 30, 30, 15}}));
  m->deleteModule();
}

TEST_F(InterpolatorStep, CellsOfAResponseUnitTakeTheValueOfItsMasterCell) {
  // Every cell is a unit of its own except (3, 4), which belongs to unit 1
  // whose master cell is (1, 1).
  basin.addGrid("HydrologicResponseUnits", {{1, 2, 3, 4}, {5, 6, 7, 8}, {N, 9, 10, 1}});
  basin.addGrid("MasterHydrologicResponseUnits", {{1, 2, 3, 4}, {5, 6, 7, 8}, {N, 9, 10, N}});
  const int masters[10][2] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1},
                              {2, 2}, {2, 3}, {2, 4}, {3, 2}, {3, 3}};
  HruList units;
  units.reset();
  for (const auto& cell : masters) {
    HruRecord unit;
    unit.number = units.size();
    unit.row = cell[0];
    unit.column = cell[1];
    units.append(unit);
  }
  basin.settings.spinUpSwitch = 1;
  basin.settings.hruList = &units.pointers;
  auto m = build(SectionSpec{});
  m->interpolate(24, 1, 1, 2000);
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()),
            (Grid{{10, 10, 10, 20}, {10, 10, 20, 20}, {N, 20, 20, 10}}));
  // Zone 2 counts the copied value: (10 + 4 * 20 + 10) / 6.
  m->flushStatistics();
  const std::string table = basin.readFile("temperature.stat");
  EXPECT_NE(table.find("2000\t 1\t 1\t24\t12.0000\t16.6667\t14.5455\n"), std::string::npos)
      << table;
  m->deleteModule();
}

TEST_F(InterpolatorStep, ValueAtAPoint) {
  SectionSpec spec;
  spec.scaling = "2";
  spec.lowerLimit = "15";
  spec.lowerReplacement = "5";
  auto m = build(spec);
  // Near A: 10 scaled to 20; near B: 20 scaled to 40.
  EXPECT_DOUBLE_EQ(m->valueAtPoint(600, 2400, 700), 20);
  EXPECT_DOUBLE_EQ(m->valueAtPoint(3400, 600, 1200), 40);
  m->advanceRecord();
  // B reads 5: scaled 10 lies below the lower limit and is replaced.
  EXPECT_DOUBLE_EQ(m->valueAtPoint(3400, 600, 1200), 5);
  m->deleteModule();

  // A reads 0: scaled 0 lies below the lower limit and its replacement, but
  // is a measurement: the point nearest to A takes the replacement 5, not
  // B's 10.
  spec.lowerLimit = "8";
  m = build(spec);
  m->advanceRecord();
  EXPECT_DOUBLE_EQ(m->valueAtPoint(600, 2400, 700), 5);
  EXPECT_DOUBLE_EQ(m->valueAtPoint(3400, 600, 1200), 10);
  m->deleteModule();

  // Without any valid station the method's no-value result comes back
  // untouched, so callers can tell it from data.
  basin.writeFile("stations.dat", meteo_test::kTwoStationHeading + "2000 1 1 24 -9999 -9999\n");
  m = build(spec);
  EXPECT_DOUBLE_EQ(m->valueAtPoint(600, 2400, 700), -1000);
  m->deleteModule();
}

}  // namespace
