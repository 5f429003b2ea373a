/*
 * Checks how a TimeSeriesFile finds the first data row of a text file, loads rows in blocks sized
 * by a byte budget and hands them out through a cursor. The tests write small files into a
 * temporary folder, open them and walk the rows with nextRow, comparing what they get with rows
 * worked out beforehand. Status steers such a walk: it tells whether more blocks follow, the
 * loaded block is the last, the data ended at an unreadable row, or the caller has stepped past
 * the end. It has to be looked at after nextRow, once a file has been opened.
 */
#include "core/time_series_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "support/test_support.h"

namespace {

using halvo_test::TempDir;
using halvo_test::writeTextFile;

struct Row {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  std::vector<double> values;
  bool operator==(const Row&) const = default;
};

// Copies the row under the cursor without moving it. A position that holds no row comes out with
// the year 0, which no row of these files has.
Row currentRow(const TimeSeriesFile& file) {
  Row row;
  file.getRowDate(row.year, row.month, row.day, row.hour);
  for (int c = 0; c < file.valueCount(); ++c) row.values.push_back(file.getValue(c));
  return row;
}

// Reads the rows the way the model's callers do: take the current row, move
// on, stop when the reader reports that there is no further row. A reader
// that never reports the end stops the loop after `limit` rows.
std::vector<Row> readAllRows(TimeSeriesFile& file, int limit = 1000) {
  std::vector<Row> rows;
  // The row is taken before status is asked, because kPastLastRow appears with the step beyond the
  // last row; asking first would not tell that the current row is still unread. The loop therefore
  // suits a reader that has at least one row.
  while (static_cast<int>(rows.size()) < limit) {
    rows.push_back(currentRow(file));
    file.nextRow();
    if (file.status() == TimeSeriesFile::kPastLastRow) break;
  }
  return rows;
}

// Hourly rows of 1 January 2000 from hour 0: "2000 1 1 h h+0.5 -h".
std::string hourlyRows(int count) {
  std::ostringstream text;
  for (int h = 0; h < count; ++h) text << "2000 1 1 " << h << " " << h + 0.5 << " " << -h << "\n";
  return text.str();
}

// The row that hourlyRows writes as text, for comparison with ==. Halves and whole numbers of this
// size are exact in binary and short in decimal, so the way through the text changes nothing: h =
// 3 is written as 3.5 and -3 and read back as exactly those.
Row hourlyRow(int h) { return Row{2000, 1, 1, h, {h + 0.5, static_cast<double>(-h)}}; }

std::vector<Row> hourlyRowList(int count) {
  std::vector<Row> rows;
  for (int h = 0; h < count; ++h) rows.push_back(hourlyRow(h));
  return rows;
}

// Budget for `rows` rows of two values.
constexpr std::uint64_t budgetForRows(std::uint64_t rows) { return rows * (2 * 8 + 16); }

// ---------------------------------------------------------------------------

struct FormatCase {
  const char* what;
  std::string content;
  // The number of header lines skipped, or 5 when no readable first row is found. A count of 3
  // looks the same as the 3 that open gives for a missing file, so status has to be checked along
  // with it.
  int result;  // of open
  int status;
  std::vector<Row> rows;  // all rows, as a caller reads them
};

TEST(TimeSeriesFile, ReadsHeadersAndRowsOfSmallFiles) {
  RunFiles outsideRun;
  // The blank third line counts as a header line too, which makes up the 3 expected from open.
  const std::string threeHeaders = "Gauge 12\nyear month day hour q1 q2\n\n";
  // The first data line fixes the number of values in a row: four numbers of the date, then the
  // rest of the line. After that, rows are cut from the stream of numbers. In the case on line
  // breaks the first line gives two values, so six numbers make a row, and "2000 1 1 1", "3 4 2000
  // 1 1 2 5 6" become two rows although the break falls inside the first of them.
  const FormatCase cases[] = {
      {"data from the first line", "2000 1 1 0 5.5 7.25\n2000 1 1 1 5.6 7.2\n", 0,
       TimeSeriesFile::kLastBlock, {{2000, 1, 1, 0, {5.5, 7.25}}, {2000, 1, 1, 1, {5.6, 7.2}}}},
      {"three header lines", threeHeaders + "2000 1 1 0 5.5 7.25\n", 3,
       TimeSeriesFile::kLastBlock, {{2000, 1, 1, 0, {5.5, 7.25}}}},
      {"data rows indented by blanks and tabs",
       "station 3\n   2000 1 1 0 1.5\n\t2000 1 1 1 2.5\n", 1, TimeSeriesFile::kLastBlock,
       {{2000, 1, 1, 0, {1.5}}, {2000, 1, 1, 1, {2.5}}}},
      {"indented header text", "  no. of gauges\n\t-- table --\n2000 1 1 0 1\n", 2,
       TimeSeriesFile::kLastBlock, {{2000, 1, 1, 0, {1.0}}}},
      {"line breaks play no part", "2000 1 1 0 1 2\n2000 1 1 1\n 3 4 2000 1 1 2 5 6\n", 0,
       TimeSeriesFile::kLastBlock,
       {{2000, 1, 1, 0, {1, 2}}, {2000, 1, 1, 1, {3, 4}}, {2000, 1, 1, 2, {5, 6}}}},
      {"Windows line ends", "h\r\n2000 1 1 0 1.5 -2\r\n2000 1 1 1 2.5 -3\r\n", 1,
       TimeSeriesFile::kLastBlock, {{2000, 1, 1, 0, {1.5, -2}}, {2000, 1, 1, 1, {2.5, -3}}}},
      {"no line feed after the last row", "2000 1 1 0 1.5\n2000 1 1 1 2.5", 0,
       TimeSeriesFile::kLastBlock, {{2000, 1, 1, 0, {1.5}}, {2000, 1, 1, 1, {2.5}}}},
      {"trailing blank lines", "2000 1 1 0 1.5\n2000 1 1 1 2.5\n\n\n   \n\n\n\n  \t \n\n", 0,
       TimeSeriesFile::kLastBlock, {{2000, 1, 1, 0, {1.5}}, {2000, 1, 1, 1, {2.5}}}},
      {"dates only", "2000 1 1 0\n2000 1 1 1\n", 0, TimeSeriesFile::kLastBlock,
       {{2000, 1, 1, 0, {}}, {2000, 1, 1, 1, {}}}},
      {"exponents and signs", "2000 1 1 0 -1e-3 +2.5E2 -9999\n", 0, TimeSeriesFile::kLastBlock,
       {{2000, 1, 1, 0, {-0.001, 250, -9999}}}},
      {"no data line", "only text\nand more\n", 5, TimeSeriesFile::kUnreadable, {}},
      {"empty file", "", 5, TimeSeriesFile::kUnreadable, {}},
      {"unreadable date on the first row", "x\n2000 1 b 0 5\n", 5, TimeSeriesFile::kUnreadable,
       {}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.file("series.txt");
    writeTextFile(path, c.content);
    // Each case needs a new reader, since one that has been opened stays with its first file. The
    // budget of 1000000 bytes has room for the whole of these files, so a readable one is in its
    // last block right after open.
    TimeSeriesFile file;
    EXPECT_EQ(file.open(path, 0, 1000000, outsideRun), c.result) << c.what;
    EXPECT_EQ(file.status(), c.status) << c.what;
    EXPECT_EQ(file.fileName(), path) << c.what;
    // readAllRows would return one row even here, where the reader has none, and the comparison
    // with an empty list would fail.
    if (c.rows.empty()) continue;
    EXPECT_EQ(file.valueCount(), static_cast<std::int64_t>(c.rows[0].values.size())) << c.what;
    EXPECT_EQ(readAllRows(file), c.rows) << c.what;
  }
}

TEST(TimeSeriesFile, MissingFileGivesStatusThree) {
  RunFiles outsideRun;
  TempDir dir;
  // A constructor has no result to return, so the failure shows in status alone; open, used below,
  // reports it in both ways.
  TimeSeriesFile file(dir.file("absent.txt"), 0, 100000, outsideRun);
  EXPECT_EQ(file.status(), TimeSeriesFile::kOpenFailed);
  TimeSeriesFile other;
  EXPECT_EQ(other.open(dir.file("absent.txt"), 0, 100000, outsideRun), 3);
  EXPECT_EQ(other.status(), TimeSeriesFile::kOpenFailed);
}

TEST(TimeSeriesFile, DefaultReaderIsNotOpenedAndOpensOnlyOnce) {
  RunFiles outsideRun;
  TempDir dir;
  writeTextFile(dir.file("a.txt"), "head\n" + hourlyRows(3));
  writeTextFile(dir.file("b.txt"), hourlyRows(5));
  TimeSeriesFile file;
  EXPECT_EQ(file.status(), TimeSeriesFile::kNotOpened);
  EXPECT_EQ(file.fileName(), "");
  // -9999 stands for a value that does not exist, here because nothing has been loaded.
  EXPECT_EQ(file.getValue(0), -9999.0);
  EXPECT_EQ(file.open(dir.file("a.txt"), 0, 100000, outsideRun), 1);
  // b.txt has no header, so 0 would also be the result of really opening it. The file name and the
  // three rows checked next prove that the second call left the reader on a.txt.
  EXPECT_EQ(file.open(dir.file("b.txt"), 0, 100000, outsideRun), 0);
  EXPECT_EQ(file.fileName(), dir.file("a.txt"));
  EXPECT_EQ(readAllRows(file), hourlyRowList(3));
}

// ---------------------------------------------------------------------------

TEST(TimeSeriesFile, BlockSizeFollowsTheByteBudget) {
  RunFiles outsideRun;
  struct Case {
    std::uint64_t budget;
    int values;
    std::int64_t capacity;
  };
  // A row takes 8 bytes for each value and 16 for its date, and the capacity is rounded down:
  // 100000 / (8 + 16) = 4166.7 gives 4166 rows. Four values need 48 bytes, so 48 is just enough
  // for one row, while 47 would give 0 and is raised to 1.
  const Case cases[] = {
      {1000000, 2, 31250}, {100000, 1, 4166}, {320, 2, 10}, {48, 4, 1},
      {47, 4, 1},  // less than one row: still one row a block
      {0, 2, 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    std::string row = "2000 1 1 0";
    for (int v = 0; v < c.values; ++v) row += " 1.0";
    writeTextFile(dir.file("s.txt"), row + "\n");
    TimeSeriesFile file(dir.file("s.txt"), 0, c.budget, outsideRun);
    EXPECT_EQ(file.rowCapacity(), c.capacity) << c.budget << " bytes, " << c.values << " values";
  }
}

TEST(TimeSeriesFile, ReadsLongFilesBlockByBlock) {
  RunFiles outsideRun;
  struct Case {
    int rowsInFile;
    std::uint64_t blockRows;
    std::vector<std::int64_t> blockSizes;
    // One entry for each block in file order: 1 while rows follow, 2 for the last block.
    std::vector<int> statusAfterFill;
  };
  // The reader has to look past a full block to know whether a row follows. With 20 rows in blocks
  // of 10 the second block must report 2 at once, or the caller would go on to a block without
  // rows.
  const Case cases[] = {
      {25, 10, {10, 10, 5}, {1, 1, 2}},
      // The data end exactly with a full block: it is the last one.
      {20, 10, {10, 10}, {1, 2}},
      {10, 10, {10}, {2}},
      {3, 1, {1, 1, 1}, {1, 1, 2}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.rowsInFile) + " rows in blocks of " +
                             std::to_string(c.blockRows);
    writeTextFile(dir.file("s.txt"), "year month day hour a b\n" + hourlyRows(c.rowsInFile));
    TimeSeriesFile file(dir.file("s.txt"), 0, budgetForRows(c.blockRows), outsideRun);

    std::vector<std::int64_t> blockSizes;
    std::vector<int> statuses;
    std::vector<Row> rows;
    for (int guard = 0; guard < 1000; ++guard) {
      // A refill puts the cursor back to 0, so this marks the first row of a block, when its size
      // and status can be noted. With blocks of one row it is true on each pass, hence three
      // entries for three rows.
      if (file.cursor() == 0) {
        blockSizes.push_back(file.rowCount());
        statuses.push_back(file.status());
      }
      rows.push_back(currentRow(file));
      file.nextRow();
      if (file.status() == TimeSeriesFile::kPastLastRow) break;
    }
    EXPECT_EQ(rows, hourlyRowList(c.rowsInFile)) << what;
    EXPECT_EQ(blockSizes, c.blockSizes) << what;
    EXPECT_EQ(statuses, c.statusAfterFill) << what;
    // After the end the cursor stays on the last row.
    EXPECT_EQ(currentRow(file), hourlyRow(c.rowsInFile - 1)) << what;
    // One step too many must leave the last row in place, so that a caller still reads its values
    // and not -9999.
    file.nextRow();
    EXPECT_EQ(file.status(), TimeSeriesFile::kPastLastRow) << what;
    EXPECT_EQ(currentRow(file), hourlyRow(c.rowsInFile - 1)) << what;
  }
}

TEST(TimeSeriesFile, BudgetBelowOneRowStillReachesTheEnd) {
  RunFiles outsideRun;
  TempDir dir;
  writeTextFile(dir.file("s.txt"), hourlyRows(5));
  // A row of two values takes 32 bytes, so 31 is the largest budget that falls short. With a
  // capacity of 0 the reader could not advance through the file; the limit of 50 rows turns that
  // into a failed comparison instead of an endless loop.
  for (std::uint64_t budget : {0u, 1u, 31u}) {
    TimeSeriesFile file(dir.file("s.txt"), 0, budget, outsideRun);
    EXPECT_EQ(readAllRows(file, 50), hourlyRowList(5)) << budget;
    EXPECT_EQ(file.status(), TimeSeriesFile::kPastLastRow) << budget;
  }
}

TEST(TimeSeriesFile, UnreadableRowEndsTheDataWithAWarning) {
  RunFiles outsideRun;
  TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics(console, dir.file("diag.xml"), 4);
  // Rows 0..5, row 6 has a bad value, more rows after it; blocks of 4 rows.
  writeTextFile(dir.file("s.txt"), hourlyRows(6) + "2000 1 1 6 x 1\n" + hourlyRows(3));
  TimeSeriesFile file(dir.file("s.txt"), 0, budgetForRows(4), outsideRun, &diagnostics);
  ASSERT_EQ(file.status(), TimeSeriesFile::kMoreRowsFollow);
  // Three steps reach rows 1 to 3 of the first block, and the fourth loads the next block, which
  // is where the bad row is met.
  for (int i = 0; i < 4; ++i) file.nextRow();
  // The second block holds only the two complete rows before the bad one.
  EXPECT_EQ(file.status(), TimeSeriesFile::kUnreadable);
  EXPECT_EQ(file.rowCount(), 2);
  EXPECT_EQ(currentRow(file), hourlyRow(4));
  file.nextRow();
  EXPECT_EQ(currentRow(file), hourlyRow(5));
  // An unreadable row closes the data like a last block does: the complete rows before it can be
  // walked, and the step beyond them changes the status to kPastLastRow with the cursor still on
  // row 5.
  file.nextRow();
  EXPECT_EQ(file.status(), TimeSeriesFile::kPastLastRow);
  EXPECT_EQ(currentRow(file), hourlyRow(5));
  // The stream is closed first so that its entries are in the file when it is read back.
  diagnostics.close();
  const std::string diagnosticsFile = halvo_test::readTextFile(dir.file("diag.xml"));
  EXPECT_NE(diagnosticsFile.find("<line level=\"2\" description= \"time-series file "),
            std::string::npos)
      << diagnosticsFile;
  EXPECT_NE(diagnosticsFile.find("unreadable row at byte "), std::string::npos);

  // A row cut short at the end of the file.
  writeTextFile(dir.file("t.txt"), hourlyRows(2) + "2000 1 1 2 7.5\n");
  // The last row has its date but one of its two values, so it is dropped whole and not filled up.
  // No diagnostics stream is passed, which leaves the status as the sign of it.
  TimeSeriesFile cut(dir.file("t.txt"), 0, 1000000, outsideRun);
  EXPECT_EQ(cut.status(), TimeSeriesFile::kUnreadable);
  EXPECT_EQ(readAllRows(cut), hourlyRowList(2));
}

// A row dated by no day of the calendar stops the reading where the block
// that holds it is read, naming the file, its line and the date; a leap day
// of a leap year (years below 1000 counted from 1900) is read.
TEST(TimeSeriesFile, ARowDatedByNoDayOfTheCalendarStops) {
  RunFiles outsideRun;
  struct Case {
    const char* what;
    std::string content;
    // These rows have one value, 24 bytes each. With blocks of one row a bad date further down is
    // met in a later nextRow and not in open.
    std::uint64_t blockRows;
    const char* fatal;  // empty: every row is read
    std::size_t rows = 0;  // read when none stops
  };
  const Case cases[] = {
      {"29 February of 2003 in the first block",
       "Q\n2003 2 28 24 0.5\n2003 2 29 24 0.5\n2003 3 1 24 0.6\n", 10,
       ", line 3: 29.2.2003 24 h is no date of the calendar (February 2003 has 28 days)", 0},
      {"in a later block, rows broken over lines",
       "Q\n2003 4 28 24 0.5\n2003 4 29 24\n0.5 2003 4 30 24 0.5\n\n  2003 4 31 24 0.7\n", 1,
       ", line 6: 31.4.2003 24 h is no date of the calendar (April 2003 has 30 days)", 0},
      {"a month 13 of a two-digit year", "3 12 31 24 0.5\n3 13 1 24 0.5\n", 10,
       ", line 2: 1.13.1903 24 h is no date of the calendar (the month 13 lies outside 1 to 12)",
       0},
      {"29 February of 2004", "Q\n2004 2 28 24 0.5\n2004 2 29 24 0.5\n2004 3 1 24 0.6\n", 1,
       "", 3},
      {"29 February of 2000 written as the year 100", "100 2 29 0 0.5\n100 3 1 0 0.5\n", 1, "",
       2},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.file("q.txt");
    writeTextFile(path, c.content);
    std::ostringstream console;
    DiagnosticsStream diagnostics(console, dir.file("diag.xml"), 4);
    TimeSeriesFile file;
    int code = 0;
    std::vector<Row> rows;
    // Both calls can throw: open loads the first block, and readAllRows loads the later ones
    // through nextRow. The failure arrives as a plain int.
    try {
      file.open(path, 0, c.blockRows * (8 + 16), outsideRun, &diagnostics);
      rows = readAllRows(file);
    } catch (int thrown) {
      code = thrown;
    }
    diagnostics.close();
    if (std::string(c.fatal).empty()) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(rows.size(), c.rows);
      continue;
    }
    EXPECT_EQ(code, 203);
    EXPECT_NE(halvo_test::readTextFile(dir.file("diag.xml"))
                  .find("error reading time-series file " + path + c.fatal),
              std::string::npos)
        << halvo_test::readTextFile(dir.file("diag.xml"));
  }
}

// ---------------------------------------------------------------------------

TEST(TimeSeriesFile, CursorMovesOnlyWithinTheBlock) {
  RunFiles outsideRun;
  TempDir dir;
  writeTextFile(dir.file("s.txt"), hourlyRows(5));
  TimeSeriesFile file(dir.file("s.txt"), 0, 1000000, outsideRun);
  ASSERT_EQ(file.rowCount(), 5);

  file.setRow(3);
  EXPECT_EQ(currentRow(file), hourlyRow(3));
  file.setRow(6);  // rowCount + 1
  EXPECT_EQ(file.cursor(), 3);
  file.setRow(-2);
  EXPECT_EQ(file.cursor(), 3);
  file.advanceRows(-1);
  EXPECT_EQ(currentRow(file), hourlyRow(2));
  // From row 2 this would lead to 12, beyond the last valid position 5. The move is refused as a
  // whole and not shortened to the end of the block.
  file.advanceRows(10);
  EXPECT_EQ(file.cursor(), 2);

  // -1 stands before the first row; the next step reaches row 0.
  file.setRow(0);
  file.advanceRows(-1);
  EXPECT_EQ(file.cursor(), -1);
  EXPECT_EQ(file.getValue(0), -9999.0);
  file.nextRow();
  EXPECT_EQ(currentRow(file), hourlyRow(0));

  // rowCount is a valid position but no row.
  file.setRow(5);
  EXPECT_EQ(file.cursor(), 5);
  EXPECT_EQ(file.getValue(0), -9999.0);
  EXPECT_EQ(currentRow(file).year, 0);

  // Row 1 holds 1.5 and -1. With two values the valid indexes are 0 and 1, so both neighbours, -1
  // and 2, give -9999.
  file.setRow(1);
  EXPECT_EQ(file.getValue(-1), -9999.0);
  EXPECT_EQ(file.getValue(2), -9999.0);  // N
  EXPECT_EQ(file.getValue(1), -1.0);
}

TEST(TimeSeriesFile, RefillIfPendingReadsTheNextBlock) {
  RunFiles outsideRun;
  TempDir dir;
  writeTextFile(dir.file("s.txt"), hourlyRows(7));
  TimeSeriesFile file(dir.file("s.txt"), 0, budgetForRows(4), outsideRun);
  // Rows 2 and 3 of the first block are still unread, and the refill does not wait for them: it
  // replaces the block, and reading goes on at row 4, the first of the three that remain.
  file.setRow(2);
  file.refillIfPending();
  EXPECT_EQ(file.status(), TimeSeriesFile::kLastBlock);
  EXPECT_EQ(file.rowCount(), 3);
  EXPECT_EQ(currentRow(file), hourlyRow(4));
  // Nothing is pending any more.
  file.setRow(1);
  // The last block is already loaded, so this call must neither reload it nor move the cursor:
  // position 1 of the block is still row 4 + 1 = 5.
  file.refillIfPending();
  EXPECT_EQ(file.status(), TimeSeriesFile::kLastBlock);
  EXPECT_EQ(currentRow(file), hourlyRow(5));
}

TEST(TimeSeriesFile, FreedReaderHasNoRowsAndDoesNotHang) {
  RunFiles outsideRun;
  TempDir dir;
  writeTextFile(dir.file("s.txt"), hourlyRows(9));
  TimeSeriesFile file(dir.file("s.txt"), 0, budgetForRows(4), outsideRun);
  // Five of the nine rows have not been loaded yet. Freeing the buffers gives them up as well, so
  // nextRow has to arrive at the end although the file holds more.
  file.freeBuffers();
  EXPECT_EQ(file.rowCount(), 0);
  EXPECT_EQ(file.getValue(0), -9999.0);
  // Three steps at most, so that a status which never reaches the end fails the check below and
  // does not loop for ever.
  for (int i = 0; i < 3 && file.status() != TimeSeriesFile::kPastLastRow; ++i) file.nextRow();
  EXPECT_EQ(file.status(), TimeSeriesFile::kPastLastRow);
}

}  // namespace
