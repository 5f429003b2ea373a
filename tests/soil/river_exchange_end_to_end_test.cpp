// The example basin over five January days with its valley floor (columns 40
// and 41) as the river of subbasins 1 and 2, exchanging water with the soil
// both ways while groundwater flow runs: the cells below the river draw
// water from it within what its discharge allows, routing takes that water
// out of the river, and the outputs are the same with one and four threads
// although those cells share their river's allowance.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

// The valley floor of subbasins 1 and 2, whose rivers flow into subbasin 3.
bool onRiver(int col, double zone) {
  return (col == 40 || col == 41) && (zone == 1 || zone == 2);
}

class RiverExchangeExample : public halvo_test::ExampleBasinRun {
 public:
  RiverExchangeExample(int threads, bool exchange, bool tracer = false) {
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  1  5 24");
    const std::string zones = folder.file("zone.asc");
    // A river 0.5 m deep and 5 m wide; its cells link to their own subbasin.
    auto write = [&](const char* name, double onTheRiver) {
      halvo_test::writeGridOverZones(zones, folder.file(name), [&](int col, double zone) {
        return onRiver(col, zone) ? (onTheRiver < 0.0 ? zone : onTheRiver) : 0.0;
      });
    };
    write("river_depth.asc", 0.5);
    write("river_width.asc", 5.0);
    write("river_links.asc", -1.0);
    // The river bed's conductance of the example's river grids is lowered.
    write("kolmation.asc", 1e-5);
    std::string control = halvo_test::readTextFile(folder.file("small_basin.ctl"));
    // The columns start from the tables the soil computes, below the rivers.
    halvo_test::startFromComputedState(control);
    // With a tracer, the water input carries it at a fixed concentration
    // (irrigation and the soil need it).
    if (tracer) {
      halvo_test::addStandardGrids(control,
                                   "concflux_tracer_1_input  concflux_tracer_1_input  "
                                   "fillcode = 0  readcode = 0  defaultValue = 1.0\n");
    }
    // The exchange's tables, a row per day.
    halvo_test::replaceOnce(control, "soil_gwin.sta     0 ", "soil_gwin.sta     2001 ");
    halvo_test::replaceOnce(control, "soil_gwex.sta     0 ", "soil_gwex.sta     2001 ");
    halvo_test::replaceOnce(
        control,
        "1               exchange with rivers: the soil gives its groundwater to the river cells\n",
        exchange ? "2               exchange with rivers both ways\n"
                 : "0               no exchange with rivers\n");
    if (tracer) {
      halvo_test::replaceOnce(control, "0               no tracers\n",
                              "1               number of tracers\n"
                              "Chloride non_radioactive non_evaporating min_conc = 0.5 "
                              "max_conc = 200 mg/l soilini = 1.5 gwini = 2.5 statcode = 2001 "
                              "gridcode = 0 path = ./ statext = sta gridext = asc\n");
    }
    halvo_test::writeTextFile(folder.file("small_basin.ctl"), control);
    run(threads);
  }
};

class RiverExchangeEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one = std::make_unique<RiverExchangeExample>(1, true);
    four = std::make_unique<RiverExchangeExample>(4, true);
    without = std::make_unique<RiverExchangeExample>(1, false);
  }
  static void TearDownTestSuite() {
    one.reset();
    four.reset();
    without.reset();
  }
  inline static std::unique_ptr<RiverExchangeExample> one, four, without;
};

TEST_F(RiverExchangeEndToEnd, RunsEndNormallyAndTheRiversLoseWaterToTheSoil) {
  for (const auto* run : {one.get(), four.get(), without.get()}) {
    ASSERT_EQ(run->result.exitCode, 0) << run->result.output;
  }
  // The cells drew river water: the outlet passes on clearly less on some
  // days (never less than nothing), and the soil holds more. It passes on
  // more only by what the soil gave the rivers through their beds, which
  // reaches them as their baseflow: never more than all the soil gave so
  // far. The table's last column is the outlet, subbasin 3 [m³/s].
  const std::vector<double> drawn = halvo_test::basinTotals(one->output("routed_discharge.sta"));
  const std::vector<double> kept = halvo_test::basinTotals(without->output("routed_discharge.sta"));
  ASSERT_EQ(drawn.size(), 5u);
  ASSERT_EQ(kept.size(), drawn.size());
  const std::vector<double> zones = halvo_test::asciiGridValues(one->folder.file("zone.asc"));
  const auto given = halvo_test::subbasinValues(one->output("soil_gwex.sta"));  // [mm]
  ASSERT_EQ(given.size(), drawn.size());
  double givenSoFar = 0.0;  // [m³/s over a day]
  bool less = false;
  for (std::size_t d = 0; d < drawn.size(); ++d) {
    ASSERT_EQ(given[d].size(), 3u);
    for (std::size_t i = 0; i < zones.size(); ++i) {
      const int s = static_cast<int>(zones[i]);
      if (s < 1 || s > 3) continue;
      givenSoFar += given[d][static_cast<std::size_t>(s - 1)] / 1000.0 * 1e4 / 86400.0;
    }
    EXPECT_LE(drawn[d], kept[d] + givenSoFar + 1e-9) << "day " << d + 1;
    EXPECT_GE(drawn[d], 0.0) << "day " << d + 1;
    less = less || drawn[d] < kept[d] - 0.01;
  }
  EXPECT_TRUE(less);
  EXPECT_NE(one->output("theta.stack"), without->output("theta.stack"));
}

// The soil's tables of the exchange: river water taken in by the cells of
// the rivers' subbasins 1 and 2 and none where no river runs (subbasin 3);
// nothing without the exchange.
TEST_F(RiverExchangeEndToEnd, TheExchangeTablesShowWhatTheRiverCellsTookIn) {
  const auto rows = halvo_test::tableRows(one->output("soil_gwin.sta"));
  ASSERT_EQ(rows.size(), 5u);
  std::vector<double> taken(3, 0.0);
  for (const auto& row : rows) {
    ASSERT_GE(row.size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
      EXPECT_GE(row[s], 0.0);
      taken[s] += row[s];
    }
  }
  EXPECT_GT(taken[0], 0.0);
  EXPECT_GT(taken[1], 0.0);
  EXPECT_EQ(taken[2], 0.0);
  EXPECT_EQ(halvo_test::tableRows(one->output("soil_gwex.sta")).size(), 5u);
  for (const char* name : {"soil_gwin.sta", "soil_gwex.sta"}) {
    for (const auto& row : halvo_test::tableRows(without->output(name))) {
      for (double v : row) EXPECT_EQ(v, 0.0) << name;
    }
  }
}

// With groundwater flow the subbasins' baseflow is the water their cells
// give the rivers through the beds; what the aquifer takes from or gives the
// columns ("baseflow" of the cells) the groundwater model carries on, and
// none of it reaches a river without the exchange.
TEST_F(RiverExchangeEndToEnd, SubbasinBaseflowIsWhatTheCellsGiveTheirRivers) {
  const auto baseflow = halvo_test::subbasinValues(one->output("soil_qb.sta"));
  const auto given = halvo_test::subbasinValues(one->output("soil_gwex.sta"));
  ASSERT_EQ(baseflow.size(), 5u);
  ASSERT_EQ(given.size(), baseflow.size());
  double total = 0.0;
  for (std::size_t d = 0; d < baseflow.size(); ++d) {
    ASSERT_EQ(baseflow[d].size(), 3u);
    ASSERT_EQ(given[d].size(), 3u);
    for (std::size_t s = 0; s < 3; ++s) {
      EXPECT_NEAR(baseflow[d][s], given[d][s], 2e-6) << "day " << d + 1 << ", subbasin " << s + 1;
      total += baseflow[d][s];
    }
  }
  EXPECT_GT(total, 0.0);
  for (const auto& row : halvo_test::subbasinValues(without->output("soil_qb.sta"))) {
    for (double v : row) EXPECT_EQ(v, 0.0);
  }
}

TEST_F(RiverExchangeEndToEnd, OutputsAreTheSameForOneAndFourThreads) {
  for (const char* name : {"routed_discharge.sta", "soil_qg.sta", "soil_qb.sta", "theta.stack",
                           "gwstand.asc", "soil_storage.txt_0", "soil_gwin.sta",
                           "soil_gwex.sta"}) {
    const std::string a = one->output(name);
    EXPECT_FALSE(a.empty()) << name;
    EXPECT_EQ(a, four->output(name)) << name;
  }
}

// River cells that exchange water both ways cannot carry tracers yet: the
// set-up stops with 1150 before the first step (the process leaves with the
// status of the code's range, 117).
TEST(RiverExchangeWithTracers, StopsWith1150) {
  const RiverExchangeExample run(1, true, true);
  EXPECT_EQ(run.result.exitCode, 117) << run.result.output;
  EXPECT_TRUE(halvo_test::contains(run.result.output,
                                   "Program aborted with code 1150 (exit status 117)"))
      << run.result.output;
}

}  // namespace
