// A reservoir that is a lake: it builds its level-volume table from the lake
// cells, converts between level and volume with it, takes its volume from
// the water on the cells and closes its balance with the water that reached
// the cells' ponds, their evaporation, the exchange with the soil below and
// their overflow.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/file_handle.h"
#include "core/tracer_definition.h"
#include "element_table_rows.h"
#include "lake_grids.h"
#include "routing/description_text.h"
#include "routing/reservoir.h"
#include "routing_step.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::gridOfCells;

using routing_test::kStep;
constexpr double kCellArea = 100.0;  // [m²] cells of 10 m

// Lake 7: one row of three cells at 100, 100.5 and 101 m whose surfaces lie
// at 102 m, filled to 101.5 m (300 m³). One tracer.
class ReservoirLakeTest : public ::testing::Test {
 protected:
  ReservoirLakeTest() : cwd(dir.path()) {
    dem = gridOfCells(1, 3, {100.0, 100.5, 101.0});
    maxPond = gridOfCells(1, 3, {2000.0, 1500.0, 1000.0});
    zoneGrid = gridOfCells(1, 3, {1.0, 1.0, 1.0});
    codeGrid = gridOfCells(1, 3, {7.0, 7.0, 7.0});
    pond = gridOfCells(1, 3, {1500.0, 1000.0, 500.0});
    tracer = gridOfCells(1, 3, {0.0, 0.0, 0.0});
    evaporation = gridOfCells(1, 3, {4.0, 4.0, 4.0});
    precipitation = gridOfCells(1, 3, {10.0, 10.0, 10.0});
    toSoil = gridOfCells(1, 3, {-0.36, -0.36, -0.36});  // 1e-7 m/s rising over an hour
    overflow = gridOfCells(1, 3, {0.0, 0.0, 0.0});
    grids = oneRowLakeGrids(3, codeGrid.get(), maxPond.get(), pond.get(), zoneGrid.get(),
                            dem.get(), tracer.get(), zoneIndex.data(), 1);
  }

  // SP item `number` of routing subbasin 1 with the lake model on.
  std::unique_ptr<SP_class> make(int number) {
    auto r = std::make_unique<SP_class>();
    ReservoirSetup values;
    values.diagnostics = diagnostics.get();
    values.tracerDefinitions = tracers.data();
    values.tracerCount = 1;
    values.routingCode = 1;
    values.cellSize = 10.0;
    values.nodata = kNodata;
    values.lakeSwitch = 1;
    values.outputDirectory = &folder;
    values.lakeGrids = &grids;
    values.ponds.input = precipitation.get();
    values.ponds.evaporation = evaporation.get();
    values.ponds.toSoil = toSoil.get();
    values.ponds.overflow = overflow.get();
    r->setup(values);
    const std::string n = std::to_string(number);
    const std::string item = "SP " + n + " (file = lake" + n + ".txt V0 = 5 C0 = 0)";
    routing_text::DescriptionCursor cursor(item);
    r->readParameters(number, cursor);
    r->buildLakeTable();
    r->sumLakeVolume();
    r->distributeLevelToCells(r->reservoirState[0]);
    const std::string path = dir.file("rules.ctl");
    halvo_test::writeTextFile(path, "[abstraction_rule_reservoir_" + n +
                                        "]\n3\n0 0\n200 0.001\n400 0.01\n[end]\n");
    FileHandle file = openFile(path, "r");
    r->readAbstractionRules(file.get());
    return r;
  }
  double pondedVolume() const {
    double v = 0.0;
    for (int col = 1; col <= 3; ++col) v += kCellArea * pond.get()[1][col] / 1000.0;
    return v;
  }

  halvo_test::TempDir dir;
  halvo_test::WorkingDirectory cwd;
  std::string folder = dir.path().string() + "/";
  halvo_test::CapturedDiagnostics diagnostics;
  std::vector<TracerDefinition> tracers = std::vector<TracerDefinition>(2);
  std::vector<int> zoneIndex{0, 1};
  OwnedGrid dem, maxPond, zoneGrid, codeGrid, pond, tracer, evaporation, precipitation, toSoil,
      overflow;
  LakeGrids grids;
};

TEST_F(ReservoirLakeTest, LevelAndVolumeFollowTheLakeCells) {
  auto r = make(7);
  ASSERT_TRUE(r->isLake());
  // The volume is the water on the cells, not V0.
  EXPECT_NEAR(r->reservoirState[0], 300.0, 1e-9);
  EXPECT_NEAR(r->waterLevel, 101.5, 1e-9);
  struct Case {
    double level, volume;
  };
  const Case cases[] = {
      {100.25, 25.0}, {100.5, 50.0}, {101.0, 150.0}, {101.5, 300.0}, {102.0, 450.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(r->volumeFromLevel(c.level), c.volume, 1e-6) << c.level;
    EXPECT_NEAR(r->levelFromVolume(c.volume), c.level, 1e-9) << c.volume;
  }
  // A level spread over the cells holds the volume it came from.
  r->distributeLevelToCells(150.0);
  EXPECT_NEAR(r->waterLevel, 101.0, 1e-9);
  EXPECT_NEAR(pondedVolume(), 150.0, 1e-6);
  EXPECT_EQ(pond.get()[1][3], 0.0);  // the highest cell is dry at its own elevation
}

TEST_F(ReservoirLakeTest, ReservoirWhoseNumberIsNoLakeCodeStaysWithoutLake) {
  auto r = make(8);
  EXPECT_FALSE(r->isLake());
  EXPECT_EQ(r->reservoirState[0], 5.0);  // V0 stands
  EXPECT_EQ(r->levelFromVolume(300.0), 0.0);
  EXPECT_EQ(r->volumeFromLevel(101.0), 0.0);
  EXPECT_NEAR(pondedVolume(), 300.0, 1e-9);  // the cells of lake 7 are untouched
}

TEST_F(ReservoirLakeTest, StepBalanceHoldsTheLakeTerms) {
  auto r = make(7);
  const double t = kStep * 60.0;
  for (int s = 0; s < 3; ++s) {
    // The soil model's water of the step on the wet lake cells [mm].
    for (int col = 1; col <= 3; ++col) {
      double& p = pond.get()[1][col];
      if (p > 0.0) p += 10.0 - 4.0 + 1e-7 * t * 1000.0;
    }
    const double before = r->reservoirState[0];
    const double abstraction = 2.0;  // [m³]
    r->balanceStep(kStep, 0.0, abstraction, nullptr, {0.0, 0.0}, 0.01, {}, 2003, 1, 1, 1 + s);
    const auto& b = r->balance;
    const double wet = r->lakeArea / kCellArea;
    EXPECT_NEAR(b[SP_class::PREC].volume, wet * kCellArea * 0.010, 1e-9) << s;
    EXPECT_NEAR(b[SP_class::ETR].volume, wet * kCellArea * 0.004, 1e-9) << s;
    EXPECT_NEAR(b[SP_class::QGW].volume, wet * kCellArea * 1e-7 * t, 1e-9) << s;
    EXPECT_GT(b[SP_class::Qout].volume, 0.0);
    const double change = b[SP_class::Qin].volume - b[SP_class::Qout].volume - abstraction +
                          b[SP_class::PREC].volume - b[SP_class::ETR].volume +
                          b[SP_class::QGW].volume;
    EXPECT_NEAR(r->reservoirState[0] - before, change, 1e-6) << s;
    EXPECT_NEAR(b[SP_class::Err].volume, 0.0, 1e-6) << s;
    // The new level is spread over the cells again.
    EXPECT_NEAR(pondedVolume(), r->reservoirState[0], 1e-6) << s;
    EXPECT_NEAR(r->waterLevel, r->levelFromVolume(r->reservoirState[0]), 1e-12) << s;
  }
}

// The lake's water on a cell changes only by what the soil step brought to
// the cell's pond and took from it. A cell counts when it held the lake's
// water at the step's start (the last level stood above its ground) or holds
// water now; a dry cell whose rain soaked away brings nothing to the lake.
TEST_F(ReservoirLakeTest, TheTermsOfTheCellsThatHeldTheLakesWaterCloseItsTable) {
  struct Case {
    const char* what;
    double level;   // [m a.s.l.] the lake's level at the start (wet: 100 and 100.5 m)
    double soaked;  // [mm] the highest wet cell's pond, all of it taken in by its column
    double rain;    // [mm] on the dry cell at 101 m, soaked away
  };
  const Case cases[] = {
      {"a flooded column takes in its cell's whole pond", 100.7, 200.0, 0.0},
      {"rain on a dry cell soaks away", 100.7, 0.0, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pond = gridOfCells(1, 3, {1500.0, 1000.0, 500.0});
    grids.ponding = pond.get();
    auto r = make(7);
    const double before = r->volumeFromLevel(c.level);  // [m³]
    r->reservoirState[0] = before;
    r->distributeLevelToCells(before);
    GridMatrix p = pond.get();
    // The soil step: no rain or evaporation on the wet cells; the column of
    // the cell at 100.5 m takes in `soaked` of its pond; the dry cell's
    // rain goes into its column.
    for (int col = 1; col <= 3; ++col) {
      precipitation.get()[1][col] = col == 3 ? c.rain : 0.0;
      evaporation.get()[1][col] = 0.0;
      toSoil.get()[1][col] = col == 3 ? c.rain : 0.0;
    }
    toSoil.get()[1][2] = c.soaked;
    p[1][2] -= c.soaked;
    r->balanceStep(kStep, 0.0, 0.0, nullptr, {0.0, 0.0}, 0.0, {}, 2003, 1, 1, 1);
    const auto& b = r->balance;
    EXPECT_NEAR(b[SP_class::QGW].volume, -c.soaked * kCellArea / 1000.0, 1e-9);
    EXPECT_NEAR(b[SP_class::PREC].volume, 0.0, 1e-9);
    EXPECT_NEAR(b[SP_class::Err].volume, 0.0, 1e-9);
    EXPECT_NEAR(r->reservoirState[0] - before,
                b[SP_class::QGW].volume - b[SP_class::Qout].volume, 1e-9);
  }
}

// The irrigation water of a step is claimed from the lake's volume at the
// end of the step before, and the irrigated cells receive it before the
// lake gives it. A lake that lost water to evaporation in between gives
// what it holds, irrigation first; the rest is owed, given first in the next
// step and kept out of what irrigation is offered until then, so the cells
// get no more than the lake gives and the lake's table closes without error
// in every step. Abstractions handed in get what is left.
TEST_F(ReservoirLakeTest, ALakeGivesIrrigationNoMoreThanItHolds) {
  struct Case {
    const char* what;
    double irrigation, abstraction;  // [m³] handed in
    double given, abstracted, owed;  // [m³] expected: Irrig and Abstr in the table, owed after
  };
  // 300 m³ on three wet cells; 4 mm evaporate from 300 m²: 1.2 m³.
  const Case cases[] = {
      {"the whole volume claimed for irrigation", 300.0, 0.0, 298.8, 0.0, 1.2},
      {"irrigation within the water left", 100.0, 0.0, 100.0, 0.0, 0.0},
      {"irrigation first, the abstraction gets the rest", 200.0, 150.0, 200.0, 98.8, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pond = gridOfCells(1, 3, {1500.0, 1000.0, 500.0});
    grids.ponding = pond.get();
    precipitation = gridOfCells(1, 3, {0.0, 0.0, 0.0});
    evaporation = gridOfCells(1, 3, {4.0, 4.0, 4.0});
    toSoil = gridOfCells(1, 3, {0.0, 0.0, 0.0});
    auto r = make(7);
    ASSERT_NEAR(r->reservoirState[0], 300.0, 1e-9);
    r->openOutputFile();
    for (int col = 1; col <= 3; ++col) pond.get()[1][col] -= 4.0;
    r->balanceStep(kStep, c.irrigation, c.abstraction, nullptr, {0.0, 0.0}, 0.0, {}, 2003, 1, 1,
                   1);
    r->appendOutputRow(2003, 1, 1, 1);
    EXPECT_NEAR(r->irrigationDebt, c.owed, 1e-9);
    EXPECT_NEAR(r->volumeFreeForIrrigation(),
                std::max(0.0, r->reservoirState[0] - c.owed), 1e-9);
    // The next step: 6 mm of rain on the lake cells (1.8 m³), no
    // evaporation, nothing claimed; the lake first gives what it owes.
    const double V1 = r->reservoirState[0];
    for (int col = 1; col <= 3; ++col) {
      pond.get()[1][col] += 6.0;
      precipitation.get()[1][col] = 6.0;
      evaporation.get()[1][col] = 0.0;
    }
    r->balanceStep(kStep, 0.0, 0.0, nullptr, {0.0, 0.0}, 0.0, {}, 2003, 1, 1, 2);
    r->appendOutputRow(2003, 1, 1, 2);
    r->flushOutput(1);
    EXPECT_EQ(r->irrigationDebt, 0.0);
    const auto rows = routing_test::elementTableRows(halvo_test::readTextFile(folder + "lake7.txt"));
    ASSERT_EQ(rows.size(), 2u);
    // [m3] columns (0-based): V 6, Qin 7, Qout 10, Irrig 13, QGW 16, ETR 19,
    // PREC 22, dV 25, Abstr 28, Err 31, Spill 34; six significant digits.
    const double digits = 5e-3;
    const double starts[] = {300.0, V1};
    const double irrigated[] = {c.given, c.owed};  // what the lake gave in each step
    const double evaporated[] = {1.2, 0.0};
    for (std::size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(k);
      const std::vector<double>& row = rows[k];
      ASSERT_EQ(row.size(), 38u);
      EXPECT_NEAR(row[13], irrigated[k], digits);
      EXPECT_NEAR(row[19], evaporated[k], digits);
      EXPECT_NEAR(row[28], k == 0 ? c.abstracted : 0.0, digits);
      EXPECT_NEAR(row[31], 0.0, digits);
      EXPECT_GE(row[6], 0.0);
      EXPECT_NEAR(row[6] - starts[k],
                  row[7] - row[10] - row[13] + row[16] - row[19] + row[22] - row[28], digits);
      EXPECT_NEAR(row[6] - starts[k], row[25], digits);
    }
    // Over both steps the lake gave exactly what the cells received.
    EXPECT_NEAR(rows[0][13] + rows[1][13], c.irrigation, digits);
    EXPECT_NEAR(pondedVolume(), r->reservoirState[0], 1e-6);
  }
}

}  // namespace
