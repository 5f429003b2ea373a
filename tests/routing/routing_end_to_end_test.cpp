// halvovzo on the example basin over its first days with its river network:
// subbasin 1 drains into a reservoir, its outflow and subbasin 2 run through
// their channels to the outlet subbasin 3, where an abstraction takes water
// out of the basin. The run reads the network, writes the tables of both
// channels, of the reservoir and of the abstraction, keeps the reservoir's
// water step by step, the same with one and four threads.
#include <gtest/gtest.h>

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

constexpr std::size_t kDays = 2;  // the run's days

class ExampleRun {
 public:
  explicit ExampleRun(int threads) {
    halvo_test::copyExampleBasin(folder.path());
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  1  2 24");
    result = halvo_test::runHalvovzoIn(folder.path(), "small_basin.ctl",
                                       "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  std::string file(const std::string& name) const { return readTextFile(folder.file(name)); }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
};

using RoutingEndToEnd = halvo_test::OneAndFourThreadRuns<ExampleRun>;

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
  EXPECT_TRUE(
      contains(oneThread->file("output/routed_discharge.sta"), "routed discharge [ m3 per sec ] "));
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
                           "output/soil_storage.txt_0"}) {
    EXPECT_EQ(oneThread->file(name), fourThreads->file(name)) << name;
  }
}

TEST_F(RoutingEndToEnd, ReservoirKeepsItsWaterEveryStep) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  const std::string text = oneThread->file("output/reservoir_1.txt");
  EXPECT_TRUE(contains(text, "\nreservoir_1\n")) << text;
  const auto rows = routing_test::elementTableRows(text);
  ASSERT_EQ(rows.size(), kDays);
  double volume = 200000.0;  // V0 of the control file
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 34u);
    // V [m3] = column 6; Qin, Qout, Abstr, Err [m3] = columns 7, 10, 28, 31.
    EXPECT_GE(row[6], 0.0);
    EXPECT_GT(row[7], 0.0);
    EXPECT_NEAR(row[6] - volume, row[7] - row[10] - row[28] + row[31], 1e-5 * volume);
    EXPECT_NEAR(row[31], 0.0, 1e-5 * volume);  // no shortfall
    volume = row[6];
  }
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
  halvo_test::replaceOnce(control, "\n0               start state:", "\n5               start state:");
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
