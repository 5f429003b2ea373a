/*
 * Writes stacks (rows, columns and levels of numbers under a twelve-value header) through the
 * model object, reads them back and compares values, header and messages. The fixture builds
 * labelled stacks and takes ownership of what readStack allocates, so the tests work on owned
 * objects except where a read should fail and a raw pointer is enough. Most cases run as text,
 * single and double precision. Failures are checked by the thrown code and by the text on the
 * captured console, which is emptied between cases so that an earlier message can't satisfy a
 * later check.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <netcdf>

#include "core/run_files.h"
#include "model_grid_fixture.h"

namespace {

using grid_test::cellValue;
using grid_test::thrownCodeOrZero;
namespace fs = std::filesystem;

// Supplies stacks with known contents and an owning read on top of the shared model grid fixture,
// whose object, folder, console and diagnostics the tests use directly.
class StackFilesTest : public grid_test::ModelGridTest {
 protected:
  // A stack of the model's geometry with levels 0..topLevel (cellValue).
  OwnedStack labelledStack(int topLevel) const {
    // The last argument is the highest level, not the number of levels: topLevel 2 gives levels 0,
    // 1 and 2. Rows and columns count from 1, levels from 0.
    OwnedStack stack(nullptr, kRows, kCols, topLevel);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        for (int level = 0; level <= topLevel; ++level) stack[r][c][level] = cellValue(r, c, level);
      }
    }
    return stack;
  }

  // Reads a stack and takes ownership of it.
  OwnedStack read(const std::string& name, int& topLevel, bool readAllRows = true) {
    StackMatrix raw = nullptr;
    topLevel = object->readStack(name, raw, readAllRows);
    OwnedStack owned;
    // The adopted row range has to match the rows readStack allocated. Only a binary file read
    // with readAllRows false yields the band firstRow..lastRow; a text file yields rows 1..kRows
    // even then.
    const bool band = !readAllRows && !isText(name);
    owned.adopt(raw, band ? object->firstRow : 1, band ? object->lastRow : kRows);
    return owned;
  }

  bool isText(const std::string& name) const {
    // rfind with position 0 tests the beginning of the text only, here for the "stack" of
    // "stack_ncols". A binary file starts with the bytes of its column count instead.
    return halvo_test::readTextFile(dir.file(name)).rfind("stack", 0) == 0;
  }
};

// One file form: the two flags go to writeStack as they are, and valueSize predicts the length of
// a binary file.
struct Form {
  const char* name;
  bool asText;
  bool asDouble;
  std::size_t valueSize;  // 0 for text
};

constexpr Form kForms[] = {
    {"text", true, false, 0}, {"single", false, false, 4}, {"double", false, true, 8}};

// The top levels 0 and 2 cover a stack of a single level as well as one of several.
TEST_F(StackFilesTest, StacksRoundTripInEveryForm) {
  for (const Form& form : kForms) {
    for (const int topLevel : {0, 2}) {
      SCOPED_TRACE(std::string(form.name) + " top level " + std::to_string(topLevel));
      const std::string name = std::string("state_") + form.name + std::to_string(topLevel);
      OwnedStack stack = labelledStack(topLevel);
      // The row pointer is kept aside and put back after the write, so that the stack again holds
      // the row it owns.
      double** thirdRow = stack.get()[3];
      stack.get()[3] = nullptr;  // a row without data is written as nodata
      object->writeStack(name, stack.get(), topLevel, form.asText, form.asDouble, false);
      stack.get()[3] = thirdRow;

      // writeStack leaves the header it wrote in gridHeader; the copy serves the comparison after
      // the read. Its last entry is the top level, so three levels are recorded as 2.
      const GridHeader written = object->gridHeader;
      EXPECT_EQ(written, (GridHeader{5, 4, 3500000, 5200000, 1000, -9999, 0, 0, 0, 0, 0,
                                     static_cast<double>(topLevel)}));
      if (form.valueSize > 0) {
        // Twelve header values plus one value for each cell and level, without padding: at top
        // level 2 that is 12 + 5 * 4 * 3 = 72 values, 288 bytes as single and 576 as double.
        EXPECT_EQ(fs::file_size(dir.file(name)),
                  form.valueSize * (12 + kCols * kRows * (topLevel + 1)));
      } else {
        const std::string text = halvo_test::readTextFile(dir.file(name));
        EXPECT_EQ(text.rfind("stack_ncols\t5.000000\nnrows\t4.000000\nxll\t3500000.000000\n", 0),
                  0u);
        // The values follow the header's last line directly; 11.25 is cellValue of row 1, column
        // 1, level 0.
        EXPECT_NE(text.find("\naverage\t0.000000\nnumlevels\t" + std::to_string(topLevel) +
                            ".000000\n11.25\n"),
                  std::string::npos);
      }

      // Cleared so that the comparison below holds only if the read fills the header again, and
      // not because the write left it there.
      object->gridHeader.fill(0.0);
      int readTop = -1;
      OwnedStack back = read(name, readTop);
      EXPECT_EQ(readTop, topLevel);
      EXPECT_EQ(object->gridHeader, written);
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          for (int level = 0; level <= topLevel; ++level) {
            EXPECT_EQ(back[r][c][level], r == 3 ? -9999.0 : cellValue(r, c, level))
                << "row " << r << " column " << c << " level " << level;
          }
        }
      }
    }
  }
  EXPECT_NE(output().find("reading " + dir.file("state_text0") + " for grid_test..."),
            std::string::npos);
}

// A text stack that an editor began with a UTF-8 byte-order mark reads as
// the same stack without it; a binary stack is never taken for text.
TEST_F(StackFilesTest, ATextStackMayBeginWithAByteOrderMark) {
  OwnedStack stack = labelledStack(1);
  object->writeStack("unmarked", stack.get(), 1, true, false, false);
  halvo_test::writeTextFile(dir.file("marked"),
                            "\xEF\xBB\xBF" + halvo_test::readTextFile(dir.file("unmarked")));
  int topLevel = -1;
  OwnedStack back = read("marked", topLevel);
  ASSERT_EQ(topLevel, 1);
  EXPECT_EQ(object->gridHeader,
            (GridHeader{5, 4, 3500000, 5200000, 1000, -9999, 0, 0, 0, 0, 0, 1}));
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      for (int level = 0; level <= 1; ++level) {
        EXPECT_EQ(back[r][c][level], cellValue(r, c, level))
            << "row " << r << " column " << c << " level " << level;
      }
    }
  }
  // The mark before a value that is no number: the line is still the file's.
  std::string text = halvo_test::readTextFile(dir.file("unmarked"));
  // Despite its name this is the start of the twelfth line, the last of the header. The line after
  // it is the thirteenth and holds the first value, which is replaced by a word.
  const std::size_t thirteenth = text.find("numlevels");
  ASSERT_NE(thirteenth, std::string::npos);
  const std::size_t firstValue = text.find('\n', thirteenth) + 1;
  text.replace(firstValue, text.find('\n', firstValue) - firstValue, "snow");
  halvo_test::writeTextFile(dir.file("marked_word"), "\xEF\xBB\xBF" + text);
  StackMatrix raw = nullptr;
  EXPECT_EQ(thrownCodeOrZero([&] { object->readStack("marked_word", raw, true); }), 22);
  EXPECT_NE(output().find("error reading ascii stack " + dir.file("marked_word") +
                          "at row 1, column 1, level 0 (line 13"),
            std::string::npos)
      << output();
}

// The stack in memory has levels 0 to 3, the call asks for top level 1. The writer must take the
// level count from its argument and skip levels 2 and 3 of each cell, or the later cells would
// come back shifted.
TEST_F(StackFilesTest, StackOfMoreLevelsWritesOnlyTheAskedOnes) {
  OwnedStack stack = labelledStack(3);
  object->writeStack("two_levels", stack.get(), 1, false, true, false);
  int topLevel = -1;
  OwnedStack back = read("two_levels", topLevel);
  ASSERT_EQ(topLevel, 1);
  EXPECT_EQ(back[2][4][0], cellValue(2, 4, 0));
  EXPECT_EQ(back[2][4][1], cellValue(2, 4, 1));
  EXPECT_EQ(back[4][5][1], cellValue(4, 5, 1));
}

// Rows of a band keep their numbers from the file: with firstRow 2 the first row read is back[2],
// not back[1]. In a binary file of two levels a row has 5 * 2 = 10 values, so row 2 starts after
// 12 + 10 = 22 values.
TEST_F(StackFilesTest, BandOfRowsReadsItsOwnRowsOfTheFile) {
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    const std::string name = std::string("band_") + form.name;
    OwnedStack stack = labelledStack(1);
    object->writeStack(name, stack.get(), 1, form.asText, form.asDouble, false);
    object->firstRow = 2;
    object->lastRow = 3;
    int topLevel = -1;
    OwnedStack back = read(name, topLevel, false);
    const int first = form.asText ? 1 : 2;  // text stacks are always read whole
    const int last = form.asText ? 4 : 3;
    // Column 1 at level 0 and column 5 at level 1 are the first and last value of a row in the
    // file, so a start that is off by even one value shows up.
    for (int r = first; r <= last; ++r) {
      EXPECT_EQ(back[r][1][0], cellValue(r, 1, 0)) << "row " << r;
      EXPECT_EQ(back[r][5][1], cellValue(r, 5, 1)) << "row " << r;
    }
    // The whole grid is set again before the next form writes its file.
    object->firstRow = 1;
    object->lastRow = kRows;
  }
}

// With the last argument true the stack goes to a netCDF file: ".nc" is added to the name, the
// variable is called "layers", and the number after it in the reader's path picks the level.
TEST_F(StackFilesTest, NetcdfStackLevelsBecomeTimeSlices) {
  RunFiles outsideRun;
  OwnedStack stack = labelledStack(2);
  object->writeStack("layers.stack", stack.get(), 2, false, true, true);
  NetCdfGridReader reader(&diagnostics);
  for (int level = 0; level <= 2; ++level) {
    std::vector<double> values;
    int nrows = 0;
    int ncols = 0;
    reader.readGrid(dir.file("layers.stack.nc") + "<layers>" + std::to_string(level), values,
                    nrows, ncols, outsideRun);
    ASSERT_EQ(values.size(), 20u);
    // The reader returns a grid column by column with the row running fastest: index 1 is row 2 of
    // column 1, and index 4, after the four rows, is row 1 of column 2.
    EXPECT_EQ(values[0], cellValue(1, 1, level));
    EXPECT_EQ(values[1], cellValue(2, 1, level));
    EXPECT_EQ(values[4], cellValue(1, 2, level));
  }
}

// A change to the model made between writing and reading, with the code the read must throw; 0
// means the stack is accepted.
struct MeasureCase {
  const char* name;
  void (*change)(modelobject&);
  int code;
};

// Corners are compared by their whole metres: 10.7 passes against 10.2, 11.2 does not. For the
// cell size the far corner counts: 0.0000004 m more per cell shifts it by 0.000002 m over five
// columns, while 10 m more shifts it by 50 m, far beyond the 1 m that a thousandth of a cell
// allows.
TEST_F(StackFilesTest, StackOfOtherGeometryIsRefused) {
  // Written with xllcorner 10.2; each case changes the model before reading.
  const MeasureCase cases[] = {
      {"same geometry", [](modelobject&) {}, 0},
      {"xllcorner differs in the fraction only", [](modelobject& o) { o.xllcorner = 10.7; }, 0},
      {"xllcorner differs", [](modelobject& o) { o.xllcorner = 11.2; }, 24},
      {"yllcorner differs", [](modelobject& o) { o.yllcorner = 5199999.0; }, 24},
      {"one column more", [](modelobject& o) { o.ncols = 6; }, 24},
      {"one row fewer", [](modelobject& o) { o.nrows = 3; }, 24},
      // The far corner of the 5 x 4 cells stays within a thousandth of a
      // cell (a model cell size of more than six decimals, written with six).
      {"cell size in its seventh decimal", [](modelobject& o) { o.cellsize = 1000.0000004; }, 0},
      {"cell size a hundredth larger", [](modelobject& o) { o.cellsize = 1010.0; }, 24},
      {"nodata", [](modelobject& o) { o.nodata = -999.0; }, 24},
  };
  GridRegistry registry;
  // The refusal message names the zone grid, entry 1, beside the stack. The path is longer than 35
  // characters so that its shortening is tested too.
  registry[1].fileName = "/a/rather/long/folder/name/for/the/basin/zones.asc";
  object->gridRegistry = &registry;
  const auto restoreGeometry = [&] {
    object->xllcorner = 10.2;
    object->yllcorner = 5200000.0;
    object->ncols = kCols;
    object->nrows = kRows;
    object->cellsize = 1000.0;
    object->nodata = -9999.0;
  };
  for (const Form& form : kForms) {
    // The last case of the previous form leaves another nodata value in the model, which would
    // otherwise go into the header of the next file.
    restoreGeometry();
    OwnedStack stack = labelledStack(0);
    object->writeStack("measures", stack.get(), 0, form.asText, form.asDouble, false);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.name);
      // Each case starts from the written geometry, so that its own change alone decides the
      // result.
      restoreGeometry();
      c.change(*object);
      console.str("");
      StackMatrix raw = nullptr;
      const int code = thrownCodeOrZero([&] { object->readStack("measures", raw, true); });
      EXPECT_EQ(code, c.code);
      if (code == 0) {
        OwnedStack owned;
        // An accepted read has allocated a stack; adopting it here hands over its release.
        owned.adopt(raw, 1, object->nrows);
        continue;
      }
      // A refused read leaves the pointer null, so there is nothing to release.
      EXPECT_EQ(raw, nullptr);
      // Both names are cut to their last 35 characters, the length of
      // "folder/name/for/the/basin/zones.asc". Then come columns and rows, the model's number
      // before the file's: "6 5" and "4 4" for one column more.
      const std::string shown = dir.file("measures").substr(dir.file("measures").size() - 35);
      const std::string expectedStart =
          dir.file("measures") + " has not the specified grid measures (in grid_test)\n" +
          "folder/name/for/the/basin/zones.asc " + shown + "\n" + std::to_string(object->ncols) +
          " 5\n" + std::to_string(object->nrows) + " 4\n";
      EXPECT_NE(output().find(expectedStart), std::string::npos) << output();
      EXPECT_EQ(diagnostics.level(), kLevelFatal);
    }
  }
}

// A file's bytes with the code and a part of the message that reading it must give.
struct ReadFailure {
  const char* name;
  std::string content;  // empty: no file at all
  int code;
  std::string message;
};

// The values as they lie in memory, which is the layout of a binary stack; the element type of the
// vector decides whether it is a double or a single one.
std::string bytesOf(const std::vector<double>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(double));
}

std::string bytesOf(const std::vector<float>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

TEST_F(StackFilesTest, UnreadableStacksStopWithCode22Or21) {
  const std::vector<double> doubleHeader = {5, 4, 3500000, 5200000, 1000, -9999, 0, 0, 0, 0, 0, 1};
  // The header's numbers are whole and below 2^24, so they stay exact in single precision and the
  // geometry check still passes.
  const std::vector<float> floatHeader(doubleHeader.begin(), doubleHeader.end());
  const std::string file = dir.file("bad");
  const std::string textHeader =
      "stack_ncols\t5\nnrows\t4\nxll\t3500000\nyll\t5200000\ncs\t1000\nnodata\t-9999\n"
      "cnt\t0\nmin\t0\nmax\t0\nsum\t0\naverage\t0\nnumlevels\t1\n";
  // Values run by level, then column, then row. With two levels a row takes ten, so after 13 good
  // values the word is the 14th: row 2, column 2, level 1.
  std::string textWithWord = textHeader;
  for (int i = 0; i < 13; ++i) textWithWord += "1\n";
  textWithWord += "snow\n";
  // The 95 bytes are one short of a header of twelve doubles. The cut stacks end after 3 values of
  // row 3 and after 9 of the 10 values of row 2, and the message names the incomplete row. The
  // negative level count is refused although 800 bytes follow it, so the count itself is the
  // reason.
  const ReadFailure cases[] = {
      {"no file", "", 21, "error opening " + file},
      {"short binary file", std::string(95, '\1'), 22, "error reading from " + file},
      {"unknown form", std::string(200, '\1'), 22,
       "could not recognise file format (ascii, single float or double float) for stack " + file},
      {"double stack cut in row 3",
       bytesOf(doubleHeader) + bytesOf(std::vector<double>(2 * 10 + 3, 1.0)), 22,
       "error reading double stack " + file + "at row 3"},
      {"single stack cut in row 2",
       bytesOf(floatHeader) + bytesOf(std::vector<float>(10 + 9, 1.0f)), 22,
       "error reading float stack " + file + "at row 2"},
      {"word among the values", textWithWord, 22,
       "error reading ascii stack " + file + "at row 2, column 2, level 1"},
      {"text header cut", "stack_ncols\t5\nnrows\t4\n", 22, "error reading from " + file},
      {"negative level count", bytesOf(std::vector<double>{5, 4, 3500000, 5200000, 1000, -9999, 0, 0, 0, 0, 0, -1}) +
                                    std::string(800, '\0'),
       22, "error reading from " + file},
      // Refused before a stack of that many levels is allocated.
      {"a billion levels in a double stack",
       bytesOf(std::vector<double>{5, 4, 3500000, 5200000, 1000, -9999, 0, 0, 0, 0, 0, 1e9}) +
           bytesOf(std::vector<double>(40, 1.0)),
       22, "error reading double stack " + file + "at row 1"},
      {"a billion levels in a text stack",
       "stack_ncols\t5\nnrows\t4\nxll\t3500000\nyll\t5200000\ncs\t1000\nnodata\t-9999\n"
       "cnt\t0\nmin\t0\nmax\t0\nsum\t0\naverage\t0\nnumlevels\t1e9\n1\n",
       22, "error reading from " + file + " (level count 1000000000: more values than the file "
       "can hold)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first makes an empty content mean a missing file wherever such a case
    // stands in the list; removing a file that does not exist is no error.
    fs::remove(file);
    if (!c.content.empty()) halvo_test::writeTextFile(file, c.content);
    console.str("");
    StackMatrix raw = nullptr;
    EXPECT_EQ(thrownCodeOrZero([&] { object->readStack("bad", raw, true); }), c.code);
    EXPECT_NE(output().find(c.message), std::string::npos) << output();
    EXPECT_EQ(diagnostics.level(), kLevelFatal);
  }
}

// Two stages fail separately: a missing folder stops the opening (26), while /dev/full, a Linux
// device, opens normally and reports a full disk on writing (18). With buffered output a stack
// this small, 52 values, may meet that error only at the flush or close, so the writer has to
// check there as well.
TEST_F(StackFilesTest, FailedStackWritesReportTheirCode) {
  OwnedStack stack = labelledStack(1);
  for (const Form& form : kForms) {
    SCOPED_TRACE(form.name);
    console.str("");
    EXPECT_EQ(thrownCodeOrZero([&] {
                object->writeStack("no/folder/s", stack.get(), 1, form.asText, form.asDouble, false);
              }),
              26);
    EXPECT_NE(output().find("error opening " + dir.file("no/folder/s")), std::string::npos);
    EXPECT_EQ(thrownCodeOrZero([&] {
                object->writeStack("/dev/full", stack.get(), 1, form.asText, form.asDouble, false);
              }),
              18);
    EXPECT_NE(output().find("write error /dev/full ! (18)"), std::string::npos);
  }
}

}  // namespace
