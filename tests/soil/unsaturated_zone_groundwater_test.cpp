// The unsaturated zone's groundwater as the driver reaches it on the small
// basin of the fixture: a groundwater table an external model delivers is
// taken over cell by cell, with the water it adds or takes shown in
// "Balance", after which the linked cells keep no baseflow of their own and
// recharge the external model with the flux into their groundwater layer;
// and the water a well can draw, which irrigation pumps from the columns.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/irrigation_table.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

class UnsaturatedZoneGroundwater : public SoilModelTest {
 protected:
  // Hourly steps; a baseflow of the cells' own law (reduction 0.05).
  std::unique_ptr<unsatzonmodellklasse> buildHourly() {
    SoilSection section;
    section.head = "1\n60\n";
    section.rows = {"2 1", "40 30", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
    auto model = buildOk(section);
    if (model) model->selectWaterInputGrid(false);
    return model;
  }
  // Water of a cell's column [mm] (five 0.2 m layers).
  static double storage(const unsatzonmodellklasse& m, int r, int c) {
    const StackMatrix theta = m.findOwnGrid("theta")->levels();
    double water = 0.0;
    for (int k = 1; k <= 5; ++k) water += theta[r][c][k] * 0.2 * 1000.0;
    return water;
  }
  static GridMatrix own(const unsatzonmodellklasse& m, const char* name) {
    return m.findOwnGrid(name)->data();
  }
};

TEST_F(UnsaturatedZoneGroundwater, ExternalTableIsTakenOverAndFeedsTheRechargeFromThenOn) {
  auto linked = buildHourly();
  ASSERT_TRUE(linked);
  const StackMatrix z = linked->findOwnGrid("geodetic_heads")->levels();
  const double surface = z[1][1][0];  // [m] the same in every cell
  const double oldTable = surface + own(*linked, "groundwater_distance")[1][1];
  // Tables [m]: into layer 1, down into layer 5, none, a little up, and below
  // the column (moved to its bottom).
  const double table[kRows][kCols] = {{surface - 0.1, surface - 0.95, N, oldTable + 0.05},
                                      {surface - 2.0, surface - 2.0, surface - 2.0, surface - 2.0}};
  // The cell without an external table (row 1, column 3) has its table
  // half-way down layer 4, the part of the layer above it wetter than field
  // capacity: its own baseflow drains that part too, which its table's
  // move counts and the flux into the layer does not.
  own(*linked, "groundwater_distance")[1][3] = -0.7;
  linked->findOwnGrid("theta")->levels()[1][3][4] = 0.5 * (0.43 + 0.40);
  GridMatrix external = own(*linked, "GWTableExtern");
  std::vector<double> before;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      external[r][c] = table[r - 1][c - 1];
      before.push_back(storage(*linked, r, c));
    }
  }
  const double baseflowBefore = own(*linked, "baseflow")[1][3];
  linked->coupleGroundwaterStorage(1440);

  std::size_t i = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c, ++i) {
      SCOPED_TRACE(::testing::Message() << "row " << r << " column " << c);
      const double balance = own(*linked, "Balance")[r][c];
      // The balance is the water the column took or gave.
      EXPECT_NEAR(storage(*linked, r, c) - before[i], balance, 1e-9);
      if (external[r][c] == N) {
        EXPECT_EQ(balance, 0.0);
        EXPECT_EQ(own(*linked, "baseflow")[r][c], baseflowBefore);
        continue;
      }
      // The table stands where the external model put it (no deeper than
      // the column's bottom), in the layer that holds it, without baseflow.
      const double expected = std::max(table[r - 1][c - 1], z[r][c][5]);
      EXPECT_NEAR(external[r][c], expected, 1e-12);
      EXPECT_NEAR(own(*linked, "groundwater_distance")[r][c], expected - surface, 1e-12);
      const int level = static_cast<int>(own(*linked, "groundwater_level")[r][c]);
      EXPECT_LE(z[r][c][level], expected + 1e-12);
      EXPECT_GE(z[r][c][level - 1], expected - 1e-12);
      EXPECT_EQ(own(*linked, "baseflow")[r][c], 0.0);
    }
  }
  EXPECT_GT(own(*linked, "Balance")[1][1], 0.0);
  EXPECT_LT(own(*linked, "Balance")[1][2], 0.0);
  EXPECT_GT(own(*linked, "Balance")[1][4], 0.0);
  EXPECT_LT(own(*linked, "Balance")[2][1], 0.0);

  // A rainy step: a linked cell recharges with the flux into its
  // groundwater layer and drains no baseflow; the cell without an external
  // table goes on by its own baseflow law and counts the table's moves.
  GridMatrix rain = registered("precipitation");
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) rain[r][c] = 6.0;
  }
  linked->beginTimeStep(0, 3, 5, 2003);
  linked->runTimeStep(0, 3, 5, 2003);
  const StackMatrix flux = linked->findOwnGrid("q_down")->levels();
  const double mmPerSubstep = 3600.0 * 1000.0;  // one water sub-step of an hour
  int compared = 0;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      SCOPED_TRACE(::testing::Message() << "row " << r << " column " << c);
      const double recharge = own(*linked, "groundwater_recharge")[r][c];
      const int level = static_cast<int>(own(*linked, "groundwater_level")[r][c]);
      // A table in the top layer has no layer above to be fed by.
      const double intoGroundwater = level < 2 ? 0.0 : -mmPerSubstep * flux[r][c][level - 1];
      if (external[r][c] == N) {
        ASSERT_GE(level, 2);
        EXPECT_GT(own(*linked, "baseflow")[r][c], 0.0);
        EXPECT_GT(std::abs(recharge - intoGroundwater), 1e-3);
        continue;
      }
      EXPECT_EQ(own(*linked, "baseflow")[r][c], 0.0);
      EXPECT_NEAR(recharge, intoGroundwater, 1e-9 * (1.0 + std::abs(recharge)));
      if (level >= 2) ++compared;
    }
  }
  EXPECT_GE(compared, 5);
  linked->finishRun(false);
}

// An external table above the ground of a cell whose table lies in its top
// layer: the layer fills to saturation and no further, "Balance" is the
// water that entered, and in the dry step after it the column loses only
// what leaves it as runoff.
TEST_F(UnsaturatedZoneGroundwater, ExternalTableAboveTheGroundFillsTheTopLayerToSaturation) {
  auto linked = buildHourly();
  ASSERT_TRUE(linked);
  const StackMatrix theta = linked->findOwnGrid("theta")->levels();
  const StackMatrix z = linked->findOwnGrid("geodetic_heads")->levels();
  const double surface = z[1][1][0];  // [m]
  // Loam (saturated at 0.43) with its table 0.1 m deep in layer 1, the
  // layers below it saturated.
  theta[1][1][1] = 0.35;
  for (int k = 2; k <= 5; ++k) theta[1][1][k] = 0.43;
  own(*linked, "groundwater_level")[1][1] = 1.0;
  own(*linked, "groundwater_distance")[1][1] = -0.1;
  GridMatrix external = own(*linked, "GWTableExtern");
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) external[r][c] = N;
  }
  external[1][1] = surface + 0.3;
  const double start = storage(*linked, 1, 1);
  linked->coupleGroundwaterStorage(60);
  EXPECT_NEAR(theta[1][1][1], 0.43, 1e-12);
  EXPECT_NEAR(own(*linked, "Balance")[1][1], 1000.0 * 0.08 * 0.2, 1e-9);
  EXPECT_NEAR(storage(*linked, 1, 1) - start, own(*linked, "Balance")[1][1], 1e-9);

  const double taken = storage(*linked, 1, 1);
  linked->beginTimeStep(0, 3, 5, 2003);
  linked->runTimeStep(0, 3, 5, 2003);
  for (int k = 1; k <= 5; ++k) EXPECT_LE(theta[1][1][k], 0.43 + 1e-12) << "layer " << k;
  const double runoff = own(*linked, "directflow")[1][1] + own(*linked, "interflow")[1][1] +
                        own(*linked, "baseflow")[1][1];  // [mm]
  EXPECT_NEAR(storage(*linked, 1, 1) - taken, -runoff, 1e-6);
  linked->finishRun(false);
}

TEST_F(UnsaturatedZoneGroundwater, WellDrawsWhatMaxPumpingOffersFromTheColumns) {
  IrrigationTable table;
  table.entries.resize(2);
  table.entries[0].code = 1;
  table.entries[1].method = kIrrigationFixedSchedule;
  table.entries[1].origin = kIrrigationFromGroundwater;
  settings.irrigationTable = &table;
  addGrid("irrigation_codes", std::vector<double>(8, 1.0));
  auto model = buildHourly();
  ASSERT_TRUE(model);
  int error = -1;
  model->createTracerGrids(error, 0, nullptr, &statistics, statistics.size());
  ASSERT_EQ(error, 0) << diagnostics.text();
  GroundwaterSource* well = model->getGroundwaterSource();
  ASSERT_NE(well, nullptr);
  model->computeMaxPumping();
  const GridMatrix maxPumping = own(*model, "Max_Pumping");
  const StackMatrix theta = model->findOwnGrid("theta")->levels();
  const double fc = soilTable[1].getFieldCapacity(1);
  const int level = static_cast<int>(own(*model, "groundwater_level")[1][1]);
  ASSERT_LT(level, 5);
  // The water above field capacity from the groundwater layer down to the
  // last-but-one layer.
  double drainable = 0.0;
  for (int k = level; k < 5; ++k) drainable += 200.0 * std::max(0.0, theta[1][1][k] - fc);
  EXPECT_GT(drainable, 0.0);
  EXPECT_NEAR(maxPumping[1][1], drainable, 1e-9);
  // Pumping all of it leaves those layers at field capacity and the rest
  // of the column as it was.
  const double bottom = theta[1][1][5];
  const double top = level > 1 ? theta[1][1][level - 1] : 0.0;
  const double before = storage(*model, 1, 1);
  EXPECT_NEAR(well->pump(1, 1, maxPumping[1][1] + 50.0, nullptr), drainable, 1e-9);
  EXPECT_NEAR(before - storage(*model, 1, 1), drainable, 1e-9);
  for (int k = level; k < 5; ++k) EXPECT_NEAR(theta[1][1][k], fc, 1e-12) << k;
  EXPECT_EQ(theta[1][1][5], bottom);
  if (level > 1) {
    EXPECT_EQ(theta[1][1][level - 1], top);
  }
  model->computeMaxPumping();
  EXPECT_NEAR(maxPumping[1][1], 0.0, 1e-9);
  model->releaseTracerGrids();
  model->finishRun(false);
}

// Two identical cells, one of which pumps: the well lowers the pumped
// cell's table with the water it takes, so the next step reads no false
// capillary rise from it and both cells report the same recharge, apart
// from what the pumped water itself changes (a lower table, less baseflow).
TEST_F(UnsaturatedZoneGroundwater, PumpedWaterIsNotReportedAsCapillaryRise) {
  IrrigationTable table;
  table.entries.resize(2);
  table.entries[0].code = 1;
  table.entries[1].method = kIrrigationFixedSchedule;
  table.entries[1].origin = kIrrigationFromGroundwater;
  settings.irrigationTable = &table;
  addGrid("irrigation_codes", std::vector<double>(8, 1.0));
  auto model = buildHourly();
  ASSERT_TRUE(model);
  int error = -1;
  model->createTracerGrids(error, 0, nullptr, &statistics, statistics.size());
  ASSERT_EQ(error, 0) << diagnostics.text();
  GroundwaterSource* well = model->getGroundwaterSource();
  ASSERT_NE(well, nullptr);
  runRainySteps(*model, 2, [](int, int, int) { return 0.0; });
  model->computeMaxPumping();
  const GridMatrix distance = own(*model, "groundwater_distance");
  ASSERT_EQ(distance[1][1], distance[1][2]);
  const double amount = 0.8 * own(*model, "Max_Pumping")[1][1];  // [mm]
  ASSERT_GT(amount, 20.0);
  const double before = storage(*model, 1, 1);
  EXPECT_NEAR(well->pump(1, 1, amount, nullptr), amount, 1e-9);
  EXPECT_NEAR(before - storage(*model, 1, 1), amount, 1e-9);
  // The table fell with the water the well took.
  EXPECT_LT(distance[1][1], distance[1][2] - 0.05);

  runRainySteps(*model, 1, [](int, int, int) { return 0.0; });
  const GridMatrix recharge = own(*model, "groundwater_recharge");
  const GridMatrix rise = own(*model, "Capillar_Uprise");
  const GridMatrix baseflow = own(*model, "baseflow");
  // Recharge counts the baseflow the table gives; the pumped cell's lower
  // table gives less. What remains between the twins is the little water
  // rising into the layers the well left at field capacity.
  EXPECT_NEAR(recharge[1][1] - baseflow[1][1], recharge[1][2] - baseflow[1][2],
              2e-3 * amount);
  EXPECT_NEAR(rise[1][1], rise[1][2], 2e-3 * amount);
  model->releaseTracerGrids();
  model->finishRun(false);
}

}  // namespace
}  // namespace soil_test
