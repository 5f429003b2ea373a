// River cells of a soil that exchanges water with its rivers both ways are
// computed in the pseudo-row: on the fixture basin a day of showers gives
// bitwise the same grids and stacks as when the same cells are computed in
// their own rows (so every value the column step uses travels with them),
// with one and with four threads; tracers cannot travel with them (1150).

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/tracer_definition.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

class RiverCellsInPseudoRow : public SoilModelTest {
 protected:
  RiverCellsInPseudoRow() {
    // One river link of three cells, from its highest cell down.
    links.emplace_back(1);
    for (const auto& [row, col] : {std::pair{1, 2}, {2, 3}, {2, 2}}) {
      RiverLinkCell cell;
      cell.row = row;
      cell.col = col;
      cell.linkId = 1;
      links.back().appendCell(cell);
    }
    send.assign(1, links.back().getCells());
    receive = send;
    lists = RiverLinkLists{&receive, &send, &links};
    std::vector<double> river(kRows * kCols, -9999.0);
    river[1] = river[5] = river[6] = 1.0;
    addGrid("river_links", river);
    addGrid("concflux_tracer_1_input", std::vector<double>(kRows * kCols, 1.0));
  }

  static SoilSection section(int interaction) {
    SoilSection s;
    s.head = "1\n60\n";
    s.flags = std::to_string(interaction) + "\n0\n0\n0\n1e-9\n";
    s.rows = {"2 1", "40 30", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
    return s;
  }

  // A day of showers; every grid and stack of the model at its end, and
  // the values per cell that travelled with the river cells.
  std::vector<double> runDay(bool pseudoRow, int& perCell) {
    auto model = buildOk(section(2));
    int error = -1;
    model->createTracerGrids(error, 0, nullptr, &statistics, 200);
    EXPECT_EQ(error, 0) << diagnostics.text();
    if (pseudoRow) model->riverLinkLists = &lists;
    perCell = model->prepareMPIReinfiltration();
    model->selectWaterInputGrid(false);
    runRainySteps(*model, 24, [](int step, int r, int c) {
      return step < 8 ? 0.7 * ((step + r * c) % 13) : 0.0;
    });
    std::vector<double> values;
    for (const auto& g : model->ownGrids) {
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          if (g->stack) {
            for (int k = 0; k <= g->layers; ++k) values.push_back(g->levels()[r][c][k]);
          } else {
            values.push_back(g->data()[r][c]);
          }
        }
      }
    }
    model->finishRun(false);
    return values;
  }

  std::vector<RiverLink> links;
  std::vector<std::vector<RiverLinkCell>> send, receive;
  RiverLinkLists lists;
};

TEST_F(RiverCellsInPseudoRow, PseudoRowGivesTheResultsOfTheCellsInTheirRows) {
  int perCell = -1;
  omp_set_num_threads(1);
  const std::vector<double> inPlace = runDay(false, perCell);
  EXPECT_EQ(perCell, 0);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    const std::vector<double> pseudo = runDay(true, perCell);
    EXPECT_GT(perCell, 30);
    ASSERT_EQ(pseudo.size(), inPlace.size());
    EXPECT_EQ(std::memcmp(pseudo.data(), inPlace.data(), pseudo.size() * sizeof(double)), 0);
  }
  omp_set_num_threads(2);
}

// What the rivers lose is what their cells took in: a cell that needs
// several water sub-steps adds the mean of its draws over them, so the
// river's record hands routing, after the step, the volume the cells'
// "river_infiltration" shows (a daily step of five water sub-steps here).
TEST_F(RiverCellsInPseudoRow, TheRiverLosesWhatItsCellsTookIn) {
  addGrid("gw_head_1", std::vector<double>(kRows * kCols, 990.0));
  addGrid("river_depth", std::vector<double>(kRows * kCols, 0.5));
  addGrid("river_width", std::vector<double>(kRows * kCols, 5.0));
  addGrid("kolmation", std::vector<double>(kRows * kCols, 1e-5));
  SoilSection s = section(2);
  s.head = "1\n1440\n";
  s.methode = "3";
  auto model = buildOk(s);
  model->groundwaterFlowActive = 1;
  int error = -1;
  model->createTracerGrids(error, 0, nullptr, &statistics, 200);
  ASSERT_EQ(error, 0) << diagnostics.text();
  model->riverLinkLists = &lists;
  model->prepareMPIReinfiltration();
  model->selectWaterInputGrid(false);
  GridMatrix rain = registered("precipitation");
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) rain[r][c] = 40.0;  // [mm/d]
  }
  ASSERT_GE(model->riverFlowRecords.size(), 2u);
  RiverFlowRecord& river = model->riverFlowRecords[1];
  river.flowm3s = 5.0;  // [m3/s] plenty to draw from
  river.speed = 0.5;    // [m/s]
  model->beginTimeStep(24, 3, 5, 2003);
  model->runTimeStep(24, 3, 5, 2003);
  model->routeSubbasinRunoff(24, 3, 5, 2003);

  const GridMatrix taken = registered("river_infiltration");      // [mm]
  const GridMatrix substeps = registered("number_of_substeps");
  double volume = 0.0;  // [m3] taken in by the river's cells
  for (const auto& [row, col] : {std::pair{1, 2}, {2, 3}, {2, 2}}) {
    EXPECT_GT(substeps[row][col], 1.0);
    volume += taken[row][col] / 1000.0 * 1000.0 * 1000.0;  // cells of 1 km2
  }
  ASSERT_GT(volume, 0.0);
  EXPECT_NEAR(river.riverExchange * 86400.0, volume, 1e-9 * volume);
  model->finishRun(false);
}

// Only an exchange with rivers both ways computes river cells apart; with
// it, tracers stop the run.
TEST_F(RiverCellsInPseudoRow, TracersWithRiverCellsStopWith1150) {
  TracerDefinition definitions[2];
  definitions[1] = tracerInFolder(1);
  definitions[1].maxConc = 10.0;
  for (const int interaction : {1, 2}) {
    SCOPED_TRACE(interaction);
    auto model = buildOk(section(interaction));
    int error = -1;
    model->createTracerGrids(error, 1, definitions, &statistics, 200);
    ASSERT_EQ(error, 0) << diagnostics.text();
    model->riverLinkLists = &lists;
    if (interaction == 1) {
      EXPECT_EQ(model->prepareMPIReinfiltration(), 0);
    } else {
      EXPECT_EQ(halvo_test::thrownCode([&] { model->prepareMPIReinfiltration(); }), 1150);
      EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "prepareMPIReinfiltration() doesn"))
          << diagnostics.text();
    }
    model->finishRun(false);
  }
}

// Without anything to give the tracer of the water reaching the soil, the
// late set-up stops with 33.
TEST_F(SoilModelTest, TracerWithoutAnInputConcentrationStopsTheSetUpWith33) {
  TracerDefinition definitions[2];
  definitions[1] = tracerInFolder(1);
  auto model = buildOk(SoilSection{});
  int error = -1;
  model->createTracerGrids(error, 1, definitions, &statistics, 200);
  EXPECT_EQ(error, 33);
  model->finishRun(false);
}

}  // namespace
}  // namespace soil_test
