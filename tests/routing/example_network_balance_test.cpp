// The example basin's river network routed in-process through its whole
// year: the daily runoff of its three subbasins (surface routing's table of
// the stored reference run) passes the reservoir of subbasin 1 and the two
// channels to the outlet, where the abstraction takes its share. The water
// that enters the network leaves it at the outlet or through the
// abstraction, or is still held in the queues, translation balances, linear
// stores and the reservoir. The routing model alone is stepped, so the year
// costs milliseconds rather than a run of the whole example.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/model_date.h"
#include "routing_fixture.h"
#include "support/zone_grids.h"

namespace routing_test {
namespace {

constexpr int kExampleRows = 60;
constexpr int kExampleCols = 80;
constexpr double kExampleCellsize = 100.0;  // [m]
constexpr double kDayMinutes = 1440.0;

class ExampleNetworkYear : public RoutingModelTest {
 protected:
  ExampleNetworkYear() {
    zoneGrid = halvo_test::gridOfCells(
        kExampleRows, kExampleCols,
        halvo_test::asciiGridValues((halvo_test::kExampleBasin / "zone.asc").string()));
    zones = halvo_test::rankedZones(zoneGrid.get(), kExampleRows, kExampleCols, kExampleCellsize);
    registry[1].data = zoneGrid.get();
    zones.attachTo(settings);
    settings.ncols = kExampleCols;
    settings.nrows = kExampleRows;
    settings.lastRow = kExampleRows;
    settings.cellsize = kExampleCellsize;
    settings.endDate = ModelDate{24, 1, 1, 2003};
    std::filesystem::copy_file(halvo_test::kExampleBasin / "observed_discharge.dat",
                               dir.file("observed_discharge.dat"));
  }
};

TEST_F(ExampleNetworkYear, WaterEnteringTheNetworkLeavesItOrStaysInIt) {
  halvo_test::writeTextFile(
      settings.controlFilePath,
      "[output_interval]\n24\n0\n1 unit\n0\n" + halvo_test::exampleRoutingSections());
  int error = -1;
  auto model = std::make_unique<abflussmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                     "routing_model", settings, 0,
                                                     tracerTable.data(), 0);
  ASSERT_EQ(error, 0) << diagnostics.text();
  const std::string reference = halvo_test::readTextFile(
      (std::filesystem::path(HALVO_TEST_DATA_DIR) / "reference" / "small_basin" / "surf_qg.sta")
          .string());
  const std::vector<std::vector<double>> runoffRows = halvo_test::subbasinValues(reference);
  ASSERT_EQ(runoffRows.size(), 365u);

  std::vector<double> water(4, 0.0);  // [mm per day]
  double* components[1] = {water.data()};
  water = {0.0, runoffRows[0][0], runoffRows[0][1], runoffRows[0][2]};
  model->linkDischargeInput(components);
  model->connectAbstractionsAndInitialize();
  model->setInitialised(1);
  ASSERT_EQ(model->blockCount, 2);
  routingclass& outlet = *model->routingBlocks[2];
  SP_class& reservoir = *model->routingBlocks[1]->reservoirs[1];

  const double stored0 = model->storedVolume() + reservoir.reservoirState[0];  // [m³]
  double in = 0.0;       // [m³]
  double out = 0.0;      // [m³] at the outlet
  double taken = 0.0;    // [m³] by the abstraction
  int month = 1;
  int day = 1;
  for (const std::vector<double>& row : runoffRows) {
    water = {0.0, row[0], row[1], row[2]};
    model->runTimeStep(24, day, month, 2003);
    // Each subbasin's runoff over its own area [m³].
    for (int i = 1; i <= 3; ++i) {
      in += water[static_cast<std::size_t>(i)] * model->zoneTable[0].areaFraction *
            model->zoneTable[i].areaFraction * 1000.0;
    }
    out += model->routedFlow[0][3] * model->volumePerMillimetre(3);
    taken += outlet.millimetresToCubicMetres(outlet.getAbstractionSum(), outlet.setup.tgArea,
                                             kDayMinutes) *
             kDayMinutes * 60.0;
    if (++day > daysInMonth(month, 2003)) {
      day = 1;
      ++month;
    }
  }
  const double change = model->storedVolume() + reservoir.reservoirState[0] - stored0;
  EXPECT_GT(out, 0.5 * in);
  EXPECT_GT(taken, 0.0);
  EXPECT_NEAR(in, out + taken + change, 1e-6 * in)
      << "in " << in << ", out " << out << ", taken " << taken << ", change " << change;

  // The year was compared with the example's observed discharge.
  EXPECT_EQ(model->fitStepCount, 365);  // the gauge's whole year
  model->deleteModule();
  EXPECT_NE(file("routed_discharge.sta").find("LIN. R-SQUARE\t0"), std::string::npos);
}

}  // namespace
}  // namespace routing_test
