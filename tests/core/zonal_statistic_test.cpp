/*
 * Takes tables of zone and basin values from construction through header, steps and flush, and
 * compares the written text with numbers worked out by hand. A step is startStep, one addValue per
 * cell and writeStep; once a row has its steps it waits in a buffer, which flushBuffer or a full
 * buffer appends to the file. The thousands of a table's code choose averages or sums and the
 * columns, the rest is the number of steps in a row. Header and flush also change the Ctrl-C
 * handling of the whole process, so the fixture saves and restores it.
 */
#include "core/zonal_statistic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/interrupt_handling.h"
#include "core/run_files.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::N;
using Step = std::vector<double>;  // cell values (1,1) (1,2) (1,3) (2,1) (2,2) (2,3)

// A 2x3 basin with zone 10 in cells (1,1), (1,2), (2,1) and zone 20 in cells
// (1,3), (2,2), (2,3): area fractions 0.5 each.
class ZonalStatisticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zoneGrid = halvo_test::gridOfCells(2, 3,
                                       {10, 10, 20,  //
                                        10, 20, 20});
    tables = halvo_test::rankedZones(zoneGrid.get(), 2, 3, 1000.0);
    // writeHeader and flushBuffer replace the SIGINT action of the process. Without the copy kept
    // here, a test would pass its handler on to the next one.
    sigaction(SIGINT, nullptr, &savedAction);
  }
  void TearDown() override { sigaction(SIGINT, &savedAction, nullptr); }

  // Builds a table that must turn out valid. The list begins with the number of zones it names,
  // followed by their codes: {1, 20} asks for zone 20, {0} for none. The constructor gets that
  // number separately, as the size of the list less one, so the two have to agree.
  std::unique_ptr<zonalstatistic> make(int code, int precision, const std::string& file,
                                       GridMatrix rel = nullptr, std::vector<int> list = {0}) {
    // Starts at a value that is neither success nor the failure 1, so the check below proves that
    // the constructor has set it.
    int error = -1;
    auto table = std::make_unique<zonalstatistic>(
        error, &diagnostics, rel, 2, 3, tables.zones.data(), tables.zoneCount, code, precision,
        file, &directory, static_cast<int>(list.size()) - 1, list.data());
    EXPECT_EQ(error, 0);
    return table;
  }

  // One step of the owner: every basin cell added with weight 1.
  void step(zonalstatistic& table, const Step& values, std::int64_t hour) {
    // The order is fixed: startStep begins the step, the cells are added, and writeStep closes it
    // with its date.
    table.startStep();
    for (int r = 1; r <= 2; ++r) {
      for (int c = 1; c <= 3; ++c) {
        // addValue takes the index of the zone in the ranked tables, not the code that stands in
        // the grid.
        const int zone = tables.zoneIndexByCode[static_cast<int>(zoneGrid[r][c])];
        // The values lie row by row: cell (2,1) is entry (2 - 1) * 3 + 0 = 3. N is passed on like
        // other values, so leaving it out is the work of the table.
        table.addValue(r, c, zone, values[(r - 1) * 3 + (c - 1)], 1.0);
      }
    }
    table.writeStep(2000, 1, 1, hour);
  }

  // The order of these members matters: directory and diagnostics are initialised from dir, and
  // diagnostics is given console. As destruction runs backwards, the stream goes before the folder
  // its file lies in.
  halvo_test::TempDir dir;
  // The slash at the end is needed because the table puts the file name directly behind this text.
  std::string directory = dir.path().string() + "/";
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), 4};
  OwnedGrid zoneGrid;
  ZoneTables tables;
  StatisticsRegistry registry;
  struct sigaction savedAction {};
};

// Three lines stand before the rows: the columns, the name, and the area fractions. A zone has 3
// of the 6 cells, hence 0.5, and the total has 1.
const char* const kTwoZoneHeader =
    "YY\tMM\tDD\tHH\t\"10\"\t\"20\"\ttot_average\n"
    "runoff_submodel:soil\n"
    "--\t--\t--\t--\t0.5000000\t0.5000000\t1.0000\n";

TEST_F(ZonalStatisticTest, AveragedAndSummedTablesOverTwoStepsPerRow) {
  RunFiles outsideRun;
  // Step means: zone 10 7/3 then 2, zone 20 14/3 then 2, basin 3.5 then 2;
  // then 10 everywhere and 0 everywhere.
  const std::vector<Step> steps = {
      {1, 2, 3, 4, 5, 6}, {2, 2, 2, 2, 2, 2}, {10, 10, 10, 10, 10, 10}, {0, 0, 0, 0, 0, 0}};
  struct Case {
    int code;
    std::string rows;
  };
  // Both codes end in 2, two steps to a row, so four steps give two rows. A row carries the date
  // of its last step, hence the hours 2 and 4.
  const Case cases[] = {
      // Averaged: zone 10 (7 + 6) / 6, zone 20 (14 + 6) / 6, basin 33 / 12.
      {2002, "2000\t 1\t 1\t 2\t2.167\t3.333\t2.750\n"
             "2000\t 1\t 1\t 4\t5.000\t5.000\t5.000\n"},
      // Summed: the sum of the step means, 7/3 + 2, 14/3 + 2, 3.5 + 2.
      {4002, "2000\t 1\t 1\t 2\t4.333\t6.667\t5.500\n"
             "2000\t 1\t 1\t 4\t10.000\t10.000\t10.000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string file = "table" + std::to_string(c.code) + ".txt";
    auto table = make(c.code, 3, file);
    table->writeHeader("runoff", "soil", &registry, outsideRun);
    for (std::size_t s = 0; s < steps.size(); ++s) step(*table, steps[s], s + 1);
    EXPECT_EQ(table->bufferedRows(), 2);
    table->flushBuffer();
    EXPECT_EQ(table->bufferedRows(), 0);
    EXPECT_EQ(halvo_test::readTextFile(dir.file(file)), kTwoZoneHeader + c.rows);
  }
}

TEST_F(ZonalStatisticTest, NoDataCellsStayOutOfZoneMeans) {
  RunFiles outsideRun;
  auto table = make(2001, 3, "nodata.txt");
  table->writeHeader("runoff", "soil", &registry, outsideRun);
  // The column of zone 20 shows 0.000, yet the basin stays at 7/3 = 2.333. It is the mean of the
  // valid cells and not of the zone columns, where the 0 would pull it down to 1.167.
  step(*table, {1, 2, N, 4, N, N}, 1);  // zone 20 has no data at all
  // Each zone has two valid cells: (1 + 1) / 2 = 1, (3 + 6) / 2 = 4.5, and for the basin 11 / 4 =
  // 2.75.
  step(*table, {1, 1, 3, N, 6, N}, 2);
  table->flushBuffer();
  EXPECT_EQ(halvo_test::readTextFile(dir.file("nodata.txt")),
            std::string(kTwoZoneHeader) +
                "2000\t 1\t 1\t 1\t2.333\t0.000\t2.333\n"
                "2000\t 1\t 1\t 2\t1.000\t4.500\t2.750\n");
}

TEST_F(ZonalStatisticTest, RowOverStepsWithChangingValidCells) {
  RunFiles outsideRun;
  // One row of two steps. Step 1: zone 10 has cells 1, 2, 4, zone 20 none;
  // step 2: zone 10 has cells 1, 1, zone 20 cells 3, 6. Without relative
  // areas the step means are zone 10 7/3 then 1, zone 20 0 then 4.5, basin
  // 7/3 then 11/4. With cell (1,1) counting twice: zone 10 8/4 then 3/3,
  // basin 8/4 then 12/5.
  struct Case {
    const char* name;
    int code;
    double area11;  // relative area of cell (1,1)
    std::vector<int> list;
    const char* row;  // values after the date
  };
  // The averaged codes do not give the mean of the step means. For zone 10 that would be (7/3 + 1)
  // / 2 = 1.667, but step 1 brings three cells and step 2 two, so the row shows 9/5 = 1.800. This
  // difference is what the changing valid cells bring out.
  const Case cases[] = {
      {"summed: the step means added", 4002, 1.0, {0}, "3.333\t4.500\t5.083"},
      {"summed, area-weighted step means", 4002, 2.0, {0}, "3.000\t4.500\t4.400"},
      {"summed basin total alone", 3002, 1.0, {0}, "5.083"},
      {"summed listed zone", 6002, 1.0, {1, 10}, "3.333\t5.083"},
      // Averaged: every valid cell of the row's steps alike, zone 10 9/5,
      // zone 20 9/2, basin 18/7; with (1,1) twice 11/7, 9/2 and 20/9.
      {"averaged over the cells of both steps", 2002, 1.0, {0}, "1.800\t4.500\t2.571"},
      {"averaged, area-weighted", 2002, 2.0, {0}, "1.571\t4.500\t2.222"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedGrid rel(nullptr, 2, 3);
    rel.fill(1.0);
    rel[1][1] = c.area11;
    // The position in the array keeps the file names apart, since codes occur more than once.
    const std::string file = "changing" + std::to_string(&c - cases) + ".txt";
    auto table = make(c.code, 3, file, rel.get(), c.list);
    table->writeHeader("runoff", "soil", &registry, outsideRun);
    step(*table, {1, 2, N, 4, N, N}, 1);
    step(*table, {1, 1, 3, N, 6, N}, 2);
    table->flushBuffer();
    const std::string text = halvo_test::readTextFile(dir.file(file));
    // The header differs with the code, so the comparison begins at the first row of values.
    const std::size_t rows = text.find("\n2000\t");
    ASSERT_NE(rows, std::string::npos) << text;
    EXPECT_EQ(text.substr(rows + 1), "2000\t 1\t 1\t 2\t" + std::string(c.row) + "\n");
  }
}

TEST_F(ZonalStatisticTest, BasinTotalWeighsCellsWithTheirRelativeArea) {
  RunFiles outsideRun;
  // Cell (1,1) counts twice: (1*2 + 2 + 3 + 4 + 5 + 6) / 7 = 22/7.
  OwnedGrid rel(nullptr, 2, 3);
  rel.fill(1.0);
  rel[1][1] = 2.0;
  // Code 1001 leaves out the zone columns. With precision 99 the value is not written with a fixed
  // number of decimals: 22/7 appears with six significant digits, as 3.14286.
  auto table = make(1001, 99, "basin.txt", rel.get());
  table->writeHeader("runoff", "soil", &registry, outsideRun);
  step(*table, {1, 2, 3, 4, 5, 6}, 1);
  table->flushBuffer();
  EXPECT_EQ(halvo_test::readTextFile(dir.file("basin.txt")),
            "YY\tMM\tDD\tHH\ttot_average\n"
            "runoff_submodel:soil\n"
            "--\t--\t--\t--\t1.0000\n"
            "2000\t 1\t 1\t 1\t3.14286\n");
}

TEST_F(ZonalStatisticTest, ListedZonesGetColumnsBeforeTheTotal) {
  RunFiles outsideRun;
  // The total still covers the whole basin, 21/6 = 3.50, and not just the listed zone with its
  // 14/3 = 4.67.
  auto table = make(6001, 2, "listed.txt", nullptr, {1, 20});
  table->writeHeader("runoff", "soil", &registry, outsideRun);
  step(*table, {1, 2, 3, 4, 5, 6}, 1);
  table->flushBuffer();
  EXPECT_EQ(halvo_test::readTextFile(dir.file("listed.txt")),
            "YY\tMM\tDD\tHH\t\"20\"\ttot_average\n"
            "runoff_submodel:soil\n"
            "--\t--\t--\t--\t0.5000000\t1.0000\n"
            "2000\t 1\t 1\t 1\t4.67\t3.50\n");
}

TEST_F(ZonalStatisticTest, OutputListCodeWithoutZoneFailsConstruction) {
  const std::vector<int> list = {2, 10, 15};
  int error = 0;
  // Zone 10 exists, and the one wrong code 15 is enough to refuse the table. The constructor does
  // not throw but reports through error and ready, so its caller has to look at one of them. make
  // cannot be used here because it expects success.
  zonalstatistic table(error, &diagnostics, nullptr, 2, 3, tables.zones.data(),
                       tables.zoneCount, 5001, 3, "x.txt", &directory, 2, list.data());
  EXPECT_EQ(error, 1);
  EXPECT_FALSE(table.ready());
  EXPECT_NE(console.str().find("there is a code in the output list which no zone exists for (15)"),
            std::string::npos);
}

TEST_F(ZonalStatisticTest, CodeOf1000OrLessWritesNothing) {
  RunFiles outsideRun;
  // 1000 is the largest code that switches a table off. The calls of a normal run stay allowed and
  // have no effect: no file appears, no registry record is used, and writeHeader returns -1.
  auto table = make(1000, 3, "off.txt");
  EXPECT_TRUE(table->isOff());
  EXPECT_EQ(table->writeHeader("runoff", "soil", &registry, outsideRun), -1);
  step(*table, {1, 2, 3, 4, 5, 6}, 1);
  table->flushBuffer();
  EXPECT_FALSE(std::filesystem::exists(dir.file("off.txt")));
  EXPECT_EQ(registry.firstFree(), 0);
}

TEST_F(ZonalStatisticTest, HeaderEntersTheLatestRowInTheRegistry) {
  RunFiles outsideRun;
  // Setting the values pointer is what marks a record as used. writeHeader therefore takes the
  // next one and returns its index, 1.
  registry[0].values = &tables.zones[0].weight;  // record 0 is taken
  auto table = make(2001, 3, "registered.txt");
  ASSERT_EQ(table->writeHeader("runoff", "soil", &registry, outsideRun), 1);
  const StatisticsDescriptor& record = registry[1];
  EXPECT_STREQ(record.internalName, "runoff_submodel:soil");
  // Two zones and the total. The arrays are read from index 1, and the total, which belongs to no
  // zone, comes last with code 0 and weight 1.
  EXPECT_EQ(record.columnCount, 3);
  EXPECT_EQ(record.codes[1], 10);
  EXPECT_EQ(record.codes[2], 20);
  EXPECT_EQ(record.codes[3], 0);
  EXPECT_EQ(record.weights[1], 0.5);
  EXPECT_EQ(record.weights[3], 1.0);

  step(*table, {1, 2, 3, 4, 5, 6}, 7);
  // The values follow the table; the date is the one copied at registration.
  EXPECT_DOUBLE_EQ(record.values[1], 7.0 / 3);
  EXPECT_DOUBLE_EQ(record.values[3], 3.5);
  EXPECT_EQ(record.hour, 0);
  EXPECT_EQ(table->descriptor().hour, 7);

  // The one record of this registry is in use, so the table finds no place and gets -1, the same
  // answer as a table that is off.
  StatisticsRegistry full(1);
  full[0].values = &tables.zones[0].weight;
  EXPECT_EQ(make(2001, 3, "unregistered.txt")->writeHeader("runoff", "soil", &full, outsideRun),
            -1);
}

TEST_F(ZonalStatisticTest, PathGetsTheDirectoryUnlessAbsoluteOrFromHome) {
  struct Case {
    std::string path;
    std::string expected;
  };
  // The path is settled at construction and nothing is opened here, so /data need not exist. The ~
  // stays as it is written.
  const Case cases[] = {
      {"stats/q.txt", directory + "stats/q.txt"},
      {"/data/q.txt", "/data/q.txt"},
      {"~/q.txt", "~/q.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(make(2001, 3, c.path)->path(), c.expected);
  }
}

TEST_F(ZonalStatisticTest, FullBufferIsAppendedToTheFile) {
  RunFiles outsideRun;
  // Ten zones of kind 2: rows of 11 values, floor(2097152 / 120) = 17476 rows.
  OwnedGrid grid(nullptr, 1, 10);
  // A zone for each cell: ten zone columns and the total make the 11 values of a row.
  for (int c = 1; c <= 10; ++c) grid[1][c] = c;
  ZoneGridInput in;
  in.zoneGrid = grid.get();
  in.nrows = 1;
  in.ncols = 10;
  ZoneTables ten = rankZones(nullptr, in);
  int error = 0;
  const std::vector<int> list = {0};
  zonalstatistic table(error, &diagnostics, nullptr, 1, 10, ten.zones.data(), ten.zoneCount,
                       2001, 1, "full.txt", &directory, 0, list.data());
  ASSERT_EQ(table.rowCapacity(), 17476);
  // A table can do without a registry; the three header lines counted below are written all the
  // same.
  table.writeHeader("q", "routing", nullptr, outsideRun);
  // No cell is added, because the number of rows is what counts. The last row brings the buffer to
  // 17476 * 120 = 2097120 bytes, and the 32 left over are too few for another. writeStep then
  // empties it by itself: bufferedRows goes from 17475 to 0 without a call of flushBuffer.
  for (int s = 1; s <= 17476; ++s) {
    table.startStep();
    table.writeStep(2000, 1, 1, s);
    ASSERT_EQ(table.bufferedRows(), s == 17476 ? 0 : s);
  }
  const std::string text = halvo_test::readTextFile(dir.file("full.txt"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 17476);
  EXPECT_NE(console.str().find("(2097120 of 2097152 buffer-bytes)"), std::string::npos);
}

TEST_F(ZonalStatisticTest, HeaderResetsAndFlushRearmsTheCtrlCHandler) {
  RunFiles outsideRun;
  auto table = make(2001, 3, "signals.txt");
  table->writeHeader("runoff", "soil", &registry, outsideRun);
  struct sigaction action {};
  // With a null new action sigaction reports the current one and changes nothing. After the header
  // Ctrl-C has its default effect, and a finished flush installs the program's own handler.
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_DFL);
  step(*table, {1, 2, 3, 4, 5, 6}, 1);
  table->flushBuffer();
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, &sigintHandler);
}

TEST_F(ZonalStatisticTest, FailedFlushIsReportedKeepsItsRowsAndOtherTablesStillFlush) {
  RunFiles outsideRun;
  auto first = make(2001, 3, "first.txt");
  auto failing = make(2001, 3, "failing.txt");
  auto last = make(2001, 3, "last.txt");
  for (auto* table : {first.get(), failing.get(), last.get()}) {
    table->writeHeader("runoff", "soil", &registry, outsideRun);
    step(*table, {1, 2, 3, 4, 5, 6}, 1);
  }
  // The disk is full for the failing table's file.
  const std::string failingPath = dir.file("failing.txt");
  // Kept so that the file can be restored later, since the next lines put a link in its place.
  const std::string header = halvo_test::readTextFile(failingPath);
  std::filesystem::remove(failingPath);
  // /dev/full can be opened, but writing to it fails for lack of space. The failure thus comes
  // when the rows are written out, at the latest on closing, and not at the open.
  std::filesystem::create_symlink("/dev/full", failingPath);

  // The chain holds back the failure of one table so that those after it are still written, and
  // passes over a null table. The caller gets the code from finish, so leaving out that call would
  // hide the failure from it.
  FlushChain chain;
  chain.flush(first.get());
  chain.flush(failing.get());
  chain.flush(nullptr);
  chain.flush(last.get());
  try {
    chain.finish();
    ADD_FAILURE() << "the failure was not reported";
  } catch (int code) {
    EXPECT_EQ(code, 16);
  }
  EXPECT_NE(console.str().find("cannot close " + failingPath), std::string::npos);
  EXPECT_EQ(diagnostics.level(), kLevelDebug);  // the last table's entry came after the FATAL one
  const std::string row = "2000\t 1\t 1\t 1\t2.333\t4.667\t3.500\n";
  EXPECT_EQ(halvo_test::readTextFile(dir.file("first.txt")), kTwoZoneHeader + row);
  EXPECT_EQ(halvo_test::readTextFile(dir.file("last.txt")), kTwoZoneHeader + row);
  // A row leaves the buffer once it has been written, so the failed flush keeps it for another
  // try.
  EXPECT_EQ(failing->bufferedRows(), 1);

  // Once the file can be written again, the kept row reaches it exactly once.
  std::filesystem::remove(failingPath);
  halvo_test::writeTextFile(failingPath, header);
  // A second row joins the kept one, and the flush writes both in the order of their hours, 1 and
  // 2.
  step(*failing, {1, 2, 3, 4, 5, 6}, 2);
  failing->flushBuffer();
  EXPECT_EQ(halvo_test::readTextFile(failingPath),
            kTwoZoneHeader + row + "2000\t 1\t 1\t 2\t2.333\t4.667\t3.500\n");
}

TEST_F(ZonalStatisticTest, UnopenableFilesStopWithCode15) {
  RunFiles outsideRun;
  // Construction does not open the file, so the missing folder is noticed in writeHeader.
  auto table = make(2001, 3, "missing-folder/table.txt");
  try {
    table->writeHeader("runoff", "soil", &registry, outsideRun);
    ADD_FAILURE() << "no failure";
  } catch (int code) {
    EXPECT_EQ(code, 15);
  }
  EXPECT_NE(console.str().find("error opening \n" + directory + "missing-folder/table.txt"),
            std::string::npos);
  // The step is still collected in memory after the failed header. The flush then fails as well,
  // and the row stays in the buffer.
  step(*table, {1, 2, 3, 4, 5, 6}, 1);
  EXPECT_THROW(table->flushBuffer(), int);
  EXPECT_EQ(table->bufferedRows(), 1);
}

}  // namespace
