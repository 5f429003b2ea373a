// halvovzo on the example basin over its first days with its river network:
// subbasin 1 drains into a reservoir that is lake 1 of the lake grid, its
// outflow and subbasin 2 run through their channels to the outlet subbasin
// 3, where an abstraction takes water out of the basin. The run reads the
// network, writes the tables of both channels, of the lake and of the
// abstraction, keeps the lake's water on its cells and closes its balance,
// the same with one and four threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "element_table_rows.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::contains;
using halvo_test::readTextFile;

constexpr std::size_t kDays = 5;  // the run's days (rain reaches the lake on the last two)

class ExampleRun {
 public:
  explicit ExampleRun(int threads) {
    halvo_test::copyExampleBasin(folder.path());
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  1  5 24");
    result = halvo_test::runHalvovzoIn(folder.path(), "small_basin.ctl",
                                       "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  std::string file(const std::string& name) const { return readTextFile(folder.file(name)); }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
};

using RoutingEndToEnd = halvo_test::OneAndFourThreadRuns<ExampleRun>;

// The lake's volume in the storage content file the example starts from [m³].
double storedLakeVolume() {
  std::istringstream state(readTextFile((halvo_test::kExampleBasin / "soil_storage.txt_0").string()));
  std::string line;
  while (std::getline(state, line)) {
    if (contains(line, "(reservoir 1)")) return std::stod(line);
  }
  ADD_FAILURE() << "no volume of reservoir 1 in the example's storage content file";
  return 0.0;
}

TEST_F(RoutingEndToEnd, ExampleReadsItsRiverNetwork) {
  ASSERT_EQ(oneThread->result.exitCode, 0) << halvo_test::outputTail(oneThread->result.output);
  const std::string& log = oneThread->result.output;
  EXPECT_TRUE(contains(log, "number inbetween areas (routings)    : 2")) << log;
  EXPECT_TRUE(contains(log, "so the total of routingchannels is   : 2"));
  EXPECT_TRUE(contains(log, "reading routing description 2"));
  EXPECT_TRUE(contains(log, "number of abstractions         (AL)  : 1"));
  EXPECT_TRUE(contains(log, "number reservoirs              (SP)  : 1"));
  // The description's areas agree with the zone grid.
  EXPECT_FALSE(contains(log, "adjusted to the latter"));
  const std::string discharge = oneThread->file("output/routed_discharge.sta");
  EXPECT_TRUE(contains(discharge, "routed discharge [ m3 per sec ] "));
  // The outlet's gauge is compared with the routed discharge: the fit of the
  // five days closes the table, with no measure for the ungauged subbasins.
  EXPECT_TRUE(contains(log, "looking for starting date in observed_discharge.dat"));
  EXPECT_TRUE(contains(discharge, "\nLIN. R-SQUARE\t0\t-9999.0000\t-9999.0000\t"));
  EXPECT_TRUE(contains(discharge, "\ncoeff.var.log\t10\t"));
  EXPECT_FALSE(contains(discharge, "\nLIN. R-SQUARE\t0\t-9999.0000\t-9999.0000\t-9999"));
}

TEST_F(RoutingEndToEnd, TablesOfBothChannelsAreWritten) {
  for (const char* name : {"wq_table.001", "wq_table.002"}) {
    const std::string table = oneThread->file(name);
    EXPECT_TRUE(contains(table, "to the outlet of subbasin 3\n")) << name;
    EXPECT_EQ(halvo_test::countOf(table, "\n"), 19 + 4 + 21) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(oneThread->folder.file("wq_table.003")));
}

TEST_F(RoutingEndToEnd, OneAndFourThreadsWriteTheSameTables) {
  ASSERT_EQ(fourThreads->result.exitCode, 0);
  for (const char* name : {"wq_table.001", "wq_table.002", "output/routed_discharge.sta",
                           "output/reservoir_1.txt", "output/abstraction_1.txt",
                           "output/soil_storage.txt_0", "output/pond.asc", "W_V_Table_01.dat"}) {
    EXPECT_EQ(oneThread->file(name), fourThreads->file(name)) << name;
  }
}

using namespace routing_test;  // the lake table's columns

// The water the step's terms bring to the lake [m³]: inflow - outflow -
// withdrawals + the water reaching it on its cells - its evaporation + what
// it gains from the ground below - what runs off its cells.
double stepTerms(const std::vector<double>& row) {
  return row[kQin] - row[kQout] - row[kIrrig] - row[kAbstr] + row[kPREC] - row[kETR] + row[kQGW] -
         row[kSpill];
}

TEST_F(RoutingEndToEnd, LakeBalanceClosesStepByStepAndOverTheRun) {
  ASSERT_EQ(oneThread->result.exitCode, 0) << halvo_test::outputTail(oneThread->result.output);
  const std::string text = oneThread->file("output/reservoir_1.txt");
  EXPECT_TRUE(contains(text, "\nreservoir_1\n")) << text;
  const auto rows = routing_test::elementTableRows(text);
  ASSERT_EQ(rows.size(), kDays);
  const double V0 = storedLakeVolume();  // the example starts from its stored state
  double volume = V0;
  double terms = 0.0;       // summed over the run [m³]
  double throughput = 0.0;  // inflow and outflow of the run [m³]
  double error = 0.0;       // the lake's balance error summed over the run [m³]
  bool rained = false;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 37u);
    EXPECT_GT(row[kVolume], 0.0);
    EXPECT_GT(row[kQin], 0.0);
    EXPECT_GE(row[kETR], 0.0);
    rained = rained || row[kPREC] > 0.0;
    // The table's numbers carry six digits.
    const double printed = 1e-5 * (volume + std::fabs(row[kQin]) + std::fabs(row[kQout]));
    EXPECT_NEAR(row[kdV], stepTerms(row), printed);
    EXPECT_NEAR(row[kVolume] - volume, row[kdV] + row[kErr], printed);
    terms += stepTerms(row);
    throughput += row[kQin] + row[kQout];
    error += row[kErr];
    volume = row[kVolume];
  }
  EXPECT_TRUE(rained) << "no precipitation reached the lake in the run";
  // Every water the lake's cells gained or lost is a term: nothing is left
  // for the balance error.
  EXPECT_NEAR(volume - V0, terms + error, 1e-5 * (V0 + throughput));
  EXPECT_LT(std::fabs(error), 1e-6 * throughput) << "error " << error << " of " << throughput;
}

TEST_F(RoutingEndToEnd, LakeKeepsItsWaterOnItsCells) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  // Level-volume table: full to the common surface at 541 m, the lake holds
  // the depths of its seven cells (51.4 m) over 100 m x 100 m; empty at the
  // lowest ground, 524.7 m.
  const std::string table = oneThread->file("W_V_Table_01.dat");
  EXPECT_EQ(table.rfind("waterlevel-volume-table lake 1\nLevel[m a.s.l.]\tVolume[m^3]\n"
                        "541\t514000\n", 0), 0u)
      << table.substr(0, 200);
  EXPECT_TRUE(contains(table, "\n524.7\t0\n"));

  const auto ground = halvo_test::asciiGridValues(oneThread->folder.file("dem.asc"));
  const auto codes = halvo_test::asciiGridValues(oneThread->folder.file("lake_codes.asc"));
  const auto pond = halvo_test::asciiGridValues(oneThread->folder.file("output/pond.asc"));
  ASSERT_EQ(codes.size(), ground.size());
  ASSERT_EQ(pond.size(), ground.size());
  const auto rows = routing_test::elementTableRows(oneThread->file("output/reservoir_1.txt"));
  ASSERT_EQ(rows.size(), kDays);
  // The run ends where its inputs end and writes the ponding grid after its
  // last step: the lake's end level stands on the wet lake cells (the
  // level carries six digits: half a millimetre), cells above it are dry.
  const auto& last = rows.back();
  const double level = last[kLevel];
  ASSERT_GT(level, 524.7);
  ASSERT_LT(level, 541.0);
  double water = 0.0;  // [m³]
  int lakeCells = 0;
  int wet = 0;
  for (std::size_t i = 0; i < ground.size(); ++i) {
    if (codes[i] != 1.0) {
      // Only lake cells can hold water.
      if (pond[i] != -9999.0) {
        EXPECT_EQ(pond[i], 0.0) << "cell " << i;
      }
      continue;
    }
    ++lakeCells;
    const double depth = std::max(0.0, level - ground[i]);  // [m]
    EXPECT_NEAR(pond[i], 1000.0 * depth, 0.6) << "lake cell " << i;
    if (depth > 0.0) ++wet;
    water += 100.0 * 100.0 * pond[i] / 1000.0;
  }
  EXPECT_EQ(lakeCells, 7);
  EXPECT_GT(wet, 1);
  EXPECT_LT(wet, 7);
  // The volume of the lake is the water on its cells.
  EXPECT_NEAR(water, last[kVolume], 1e-5 * last[kVolume]);
}

TEST_F(RoutingEndToEnd, AbstractionTableHoldsOneFlowPerStep) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  const std::string text = oneThread->file("output/abstraction_1.txt");
  EXPECT_EQ(text.substr(0, text.find("\n2003")),
            "YY\tMM\tDD\tHH\tm^3/s\nabstraction_1\nYY\tMM\tDD\tHH\tm^3/s");
  const auto rows = routing_test::elementTableRows(text);
  ASSERT_EQ(rows.size(), kDays);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u);
    EXPECT_GE(row[4], 0.0);
    EXPECT_LE(row[4], 0.2);  // the largest abstraction of the item
  }
}

TEST_F(RoutingEndToEnd, EndStateGoesToTheStorageContentFile) {
  const std::string state = oneThread->file("output/soil_storage.txt_0");
  // The reservoir's routing subbasin 1 first, then the outlet's.
  EXPECT_EQ(state.rfind("[routing_model]\n1 (routing subbasin with tributaries\n"
                        "1 (number of reservoirs)\n", 0), 0u)
      << state.substr(0, 200);
  EXPECT_TRUE(contains(state, "\n3 (routing subbasin with tributaries 1 2\n"));
  EXPECT_TRUE(contains(state, "0 1 (tracer/flow index and tributary subbasin)\n"));
  EXPECT_TRUE(contains(state, "0 2 (tracer/flow index and tributary subbasin)\n"));
  EXPECT_TRUE(contains(state, "(wqtab[local tributary 2].balance[subchannel 1])\n"));
  EXPECT_TRUE(contains(state, " (reservoir 1)\n0 (useRunningAvg reservoir 1)\n"));
}

TEST_F(RoutingEndToEnd, StateOfAnotherNetworkStopsTheNextRun) {
  // The next run reads the storage content file (read control 5: the
  // storage content without the soil's state grids); the file's block is
  // the routing subbasin 2, the run's is 3.
  halvo_test::TempDir next;
  halvo_test::copyExampleBasin(next.path());
  halvo_test::cutExampleInputsAfter(next.path(), "2003  1  1 24");
  std::string control = readTextFile(next.file("small_basin.ctl"));
  halvo_test::replaceOnce(control, "\n1               start state:", "\n5               start state:");
  halvo_test::writeTextFile(next.file("small_basin.ctl"), control);
  std::string state = oneThread->file("output/soil_storage.txt_0");
  halvo_test::replaceOnce(state, "\n3 (routing subbasin", "\n2 (routing subbasin");
  halvo_test::writeTextFile(next.file("soil_storage.txt_0"), state);

  const halvo_test::CommandResult result =
      halvo_test::runHalvovzoIn(next.path(), "small_basin.ctl", "OMP_NUM_THREADS=1");
  EXPECT_EQ(result.exitCode, 71) << halvo_test::outputTail(result.output);
  EXPECT_TRUE(contains(result.output, "error reading subbasin code in file soil_storage.txt_0 "
                                      "(position 1)"))
      << halvo_test::outputTail(result.output);
}

}  // namespace
