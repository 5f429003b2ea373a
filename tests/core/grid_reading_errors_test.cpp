// Grids that cannot be read as they are: unreadable files, values that do
// not fit their header or the model, and a long text grid whose wrong words
// are found where a reading word by word finds them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/grid_reading_fixture.h"
#include "core/model_object.h"
#include "support/test_support.h"

using namespace grid_reading_test;

namespace {

// A binary grid (double precision) whose header gives another row count.
std::string withHeaderRows(std::string grid, double rows) {
  // The count of rows is the second header value, after the columns, so it starts one double into
  // the bytes. A grid of floats would be hit in its third and fourth values instead. The string
  // comes in by value, so the caller's grid keeps its own header.
  std::memcpy(grid.data() + sizeof(double), &rows, sizeof rows);
  return grid;
}

}  // namespace

// Runs a table of broken files through readGrid. A case passes when the call throws the expected
// code, the console holds the message and the grid pointer is still null.
TEST_F(GridReadingTest, UnreadableGridsStopWithTheirCodes) {
  // Cases with a corner of 0.5 differ from this geometry and take the reading path for other
  // geometries, so a fault such as a short row is tried on both paths, which report it in
  // different words.
  const Geometry model{0.0, 0.0, 1.0};
  const Rows rows = {{1, 2, 3}, {4, 5, 6}};
  // Drops bytes from the end. The text must be at least that long: a larger number would wrap
  // around in the unsigned subtraction and leave the text whole.
  auto cut = [](std::string text, std::size_t bytes) { return text.substr(0, text.size() - bytes); };
  struct Case {
    const char* name;
    // The netCDF cases leave this empty, since their fileName leads to another file.
    std::string content;  // written to the file "bad"
    std::string fileName;
    // Runs on the new object before the reading; nullptr makes an empty function, which the loop
    // skips.
    std::function<void(modelobject&)> prepare;
    int expectedCode;
    // A fragment is enough, because it is searched for anywhere in the console output.
    std::string message;
  };
  // Messages name the full path, while the cases pass the bare name "bad", which readGrid resolves
  // against the initial state folder.
  const std::string bad = initFile("bad");
  // The cuts decide where reading ends. A one-cell double grid has 13 values or 104 bytes; less 48
  // it keeps 56, which is 7 of the 12 header values. The float grid has 52 bytes; less 20 it keeps
  // 8 values, hence "#9" in its message. The GIF text needs its explicit length of 14, since it
  // contains zero bytes at which a plain literal would end.
  const Case cases[] = {
      {"unknown form", "just some words\n", "bad", nullptr, 22,
       "could not recognise file format (neither ascii, nor single, double, or GIF) for " + bad},
      {"text header pair without number", "ncols 3\nnrows 2\nxllcorner x\n", "bad", nullptr, 22,
       "error reading ascii value #3 from " + bad},
      {"text value not a number", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
       "nodata_value -9999\n1 2 3\n4 five 6\n", "bad", nullptr, 22,
       "error reading ascii grid " + bad + " in ASCII-Format in row 2, col 2"},
      {"text header of no raster", "ncols -3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
       "nodata_value -9999\n", "bad", nullptr, 22, bad + " has no usable grid header"},
      // Values no arithmetic can use are no values.
      {"text value NaN", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n"
       "nodata_value -9999\n1 2 3\n4 nan 6\n", "bad", nullptr, 22,
       "error reading ascii grid " + bad + " in ASCII-Format in row 2, col 2"},
      {"text value beyond a double, other geometry", "ncols 3\nnrows 2\nxllcorner 0.5\n"
       "yllcorner 0\ncellsize 1\nnodata_value -9999\n1 2 3\n4 5 1e400\n", "bad", nullptr, 22,
       "error reading ascii grid " + bad + " in ASCII-Format in row 2, col 3"},
      {"binary value NaN", binaryGrid<double>({{1, 2, 3}, {4, std::nan(""), 6}}, model), "bad",
       nullptr, 22, "error reading grid " + bad + ": the value nan in row 2, col 2 is not a "
       "finite number"},
      {"binary value infinite, other geometry",
       binaryGrid<float>({{1, 2, 3}, {4, 5, std::numeric_limits<double>::infinity()}},
                         {0.5, 0, 1}),
       "bad", nullptr, 22, "error reading grid " + bad + ": the value inf in row 2, col 3"},
      // Sizes are checked against the file before the raster is allocated.
      {"text header of more rows than the file holds", "ncols 3\nnrows 1e9\nxllcorner 0\n"
       "yllcorner 0\ncellsize 1\nnodata_value -9999\n1 2 3\n4 5 6\n", "bad", nullptr, 22,
       "error reading grid " + bad + ": its header gives 3 columns and 1000000000 rows, more "
       "values than the "},
      {"binary header of one row more than the file holds",
       withHeaderRows(binaryGrid<double>(rows, {0.5, 0, 1}), 3.0), "bad", nullptr, 22,
       "error reading (irregular) float  grid " + bad},
      {"binary header of a billion rows",
       withHeaderRows(binaryGrid<double>(rows, {0.5, 0, 1}), 1e9), "bad", nullptr, 22,
       "error reading (irregular) float  grid " + bad},
      {"double header short", cut(binaryGrid<double>({{1}}, model), 5 * 8 + 8), "bad", nullptr, 22,
       "error reading double value from the header of " + bad},
      {"float header short", cut(binaryGrid<float>({{1}}, model), 4 * 4 + 4), "bad", nullptr, 22,
       "error reading double value #9 from the header of " + bad},
      {"binary row short", cut(binaryGrid<float>(rows, model), 4), "bad", nullptr, 22,
       "error reading double grid " + bad},
      {"binary row short, other geometry", cut(binaryGrid<double>(rows, {0.5, 0, 1}), 8), "bad",
       nullptr, 22, "error reading (irregular) float  grid " + bad},
      {"broken GIF", std::string("GIF89a\x03\x00\x02\x00\x00\x00\x00\x07", 14), "bad", nullptr,
       22, "error reading GIF " + bad},
      {"netCDF slice of other size", "", "other.nc<grid>0",
       [](modelobject& o) { o.setReferencePoint(nullptr, 9999.0, 9999.0, 9999.0); }, 22,
       "number of columns (2) and/or rows (3) in nc-file not matching those in Halvo (3 and 2 "
       "resp.)"},
      {"netCDF without reference point", "", "other.nc<grid>0", nullptr, 22,
       "cannot be placed on the model grid"},
  };
  // Three rows of two columns, against a model grid of two rows and three columns. With the
  // reference point set to 9999 the reading stops at this difference in size; without one it stops
  // because the slice has no place on the model grid.
  writeNetcdf(&diagnostics, initFile("other.nc"), {{1, 2}, {3, 4}, {5, 6}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::writeTextFile(bad, c.content);
    // Without this, the message of an earlier case could satisfy the search below.
    console.str("");
    // A new object per case keeps a reference point set by one prepare from reaching the next
    // case.
    auto object = newObject(2, 3, model);
    if (c.prepare) c.prepare(*object);
    GridMatrix grid = nullptr;
    // thrownCode returns 0 when nothing is thrown, so a broken grid that reads without complaint
    // fails here as 0 against 22.
    EXPECT_EQ(thrownCode([&] { object->readGrid(c.fileName, grid, {.allocate = true}); }),
              c.expectedCode);
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    // After a failed reading the caller holds no grid, so there is nothing to free.
    EXPECT_EQ(grid, nullptr);
  }

  // Without allocation a grid must be given.
  halvo_test::writeTextFile(initFile("good.asc"), textGrid(rows, model));
  auto object = newObject(2, 3, model);
  GridMatrix none = nullptr;
  // The file is a valid grid of the model's size, so the stop comes from the null pointer together
  // with the missing allocate option.
  EXPECT_EQ(thrownCode([&] { object->readGrid("good.asc", none, {}); }), 22);
  EXPECT_NE(console.str().find("error reading grid " + initFile("good.asc") +
                               " no memory allocated (pointer given to function is NULL)"),
            std::string::npos);
}

// Covers files whose words or bytes can be read but disagree with their header in number or keys,
// and grids that lie beside the cells they should supply. Where the count is wrong, the message
// gives both the number asked for and the number found.
TEST_F(GridReadingTest, GridsThatDoNotFitTheirHeaderOrTheModelStop) {
  const Geometry model{0.0, 0.0, 1.0};
  const Rows rows = {{1, 2, 3}, {4, 5, 6}};
  const Rows threeRows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const std::string bad = initFile("bad");
  // Each case appends the count found: 9 for three rows of three, 7 for six values and the word
  // "end", 5 for a grid one value short.
  const std::string asked = ": its header asks for 2 x 3 = 6 values, but the file holds ";
  // Replaces the first occurrence. The searched text must be present, because replace throws
  // std::out_of_range when find returns npos.
  const auto edited = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  };
  // textGrid ends with "6 ", then a line break, so cutting three characters removes exactly the
  // last value. The two bytes "xy" are too few for a float and are therefore reported as bytes,
  // not as a seventh value. The small grid reaches from 0.6 to 0.9 in x and y, between the model's
  // cell centres at 0.5 and 1.5.
  const Case cases[] = {
      // The values after the header's count are no longer left unread.
      {"text grid of a row more than its header", edited(textGrid(threeRows, model), "nrows 3", "nrows 2"),
       "error reading ascii grid " + bad + asked + "9"},
      {"text grid with a word after its values", textGrid(rows, model) + "end\n",
       "error reading ascii grid " + bad + asked + "7"},
      {"text grid of a value less than its header",
       textGrid(rows, model).substr(0, textGrid(rows, model).size() - 3),
       "error reading ascii grid " + bad + " in ASCII-Format in row 2, col 3" + asked + "5"},
      {"text grid of other geometry with a row more",
       edited(textGrid(threeRows, {0.5, 0.0, 1.0}), "nrows 3", "nrows 2"),
       "error reading ascii grid " + bad + asked + "9"},
      {"binary grid of a row more than its header", withHeaderRows(binaryGrid<double>(threeRows, model), 2.0),
       "error reading double grid " + bad + asked + "9"},
      {"binary grid with bytes after its values", binaryGrid<float>(rows, model) + "xy",
       "error reading double grid " + bad + asked + "6 and 2 bytes more"},
      {"binary grid of other geometry with a row more",
       withHeaderRows(binaryGrid<double>(threeRows, {0.5, 0.0, 1.0}), 2.0),
       "error reading (irregular) float  grid " + bad + asked + "9"},
      // The header's words are keys, in their order.
      {"unknown header key", edited(textGrid(rows, model), "cellsize", "cell_size"),
       "error reading ascii value #5 from " + bad + ": its header key \"cell_size\" is unknown in "
       "this place, \"cellsize\" is expected"},
      {"header keys out of order",
       edited(edited(textGrid(rows, model), "xllcorner", "X"), "yllcorner", "xllcorner"),
       "error reading ascii value #3 from " + bad + ": its header key \"X\""},
      // A grid placed onto the model grid must cover a model cell's centre.
      {"grid beside the model", textGrid(rows, {10.0, 0.0, 1.0}),
       "grid " + bad + " covers none of the model's cells: it reaches from x = 10 to 13 and "
       "y = 0 to 2 m, the model grid from x = 0 to 3 and y = 0 to 2 m"},
      {"grid between two cell centres", textGrid({{1}}, {0.6, 0.6, 0.3}),
       "grid " + bad + " covers none of the model's cells"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::writeTextFile(bad, c.content);
    console.str("");
    auto object = newObject(2, 3, model);
    GridMatrix grid = nullptr;
    EXPECT_EQ(thrownCode([&] { object->readGrid("bad", grid, {.allocate = true}); }), 22);
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    EXPECT_EQ(grid, nullptr);
  }

  // With a zone grid the cells of its area count: a grid over the third
  // column only covers no cell of a basin in the first.
  OwnedGrid zone(nullptr, 2, 3);
  // Leaves a model area of one cell, row 1 and column 1; grid indices start at 1.
  zone.fill(-9999.0);
  zone[1][1] = 1.0;
  // The registry gets a bare pointer and zone remains the owner. Objects from newObject see this
  // entry through their gridRegistry pointer.
  registry[1].data = zone.get();
  registry[1].fileName = "zone.asc";
  // One column of two cells from x = 2 to 3: it lies within the model grid, so it is the zone grid
  // that makes this reading stop.
  halvo_test::writeTextFile(bad, textGrid({{7}, {8}}, {2.0, 0.0, 1.0}));
  writeNetcdf(&diagnostics, initFile("far.nc"), {{1, 2}, {3, 4}});
  struct Placed {
    const char* name;
    std::string fileName;
    std::string message;
  };
  const Placed placed[] = {
      {"text grid", "bad", "grid " + bad + " covers none of the cells of the model area (the zone "
       "grid zone.asc): it reaches from x = 2 to 3"},
      {"netCDF slice", "far.nc<grid>0", "grid " + initFile("far.nc") + "<grid>0 covers none of "
       "the cells of the model area (the zone grid zone.asc): it reaches from x = 100 to 102"},
  };
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.name);
    console.str("");
    auto object = newObject(2, 3, model);
    // Places the netCDF slice: a lower-left cell centre at 100.5 with cells of 1 m puts its edge
    // at 100, and two columns reach to 102. The text grid is placed by its own header, as its
    // message with x = 2 to 3 shows.
    object->setReferencePoint(nullptr, 100.5, 0.5, 1.0);
    GridMatrix grid = nullptr;
    EXPECT_EQ(thrownCode([&] { object->readGrid(p.fileName, grid, {.allocate = true}); }), 22);
    EXPECT_NE(console.str().find(p.message), std::string::npos) << console.str();
  }
  // The registry belongs to the fixture and outlives the local zone, so the pointer must be taken
  // out before zone is destroyed.
  registry[1].data = nullptr;
  registry[1].fileName.reset();
}

// A start state is copied cell by cell from a grid of the model's geometry
// and never resampled. The model writes its end state with six decimals in
// the header: a model cell size of more decimals (a GIS export) must still
// read back; another cell size stops the run with both measures shown in
// full.
TEST_F(GridReadingTest, AStartStateIsReadOnlyOnTheModelsOwnGeometry) {
  const Geometry model{3500000.25, 5200000.75, 100.0000004};
  const Rows rows = {{1, 2, 3}, {4, 5, 6}};
  struct Case {
    const char* name;
    Geometry file;
    std::string message;  // empty: read as it stands
  };
  // The first two cases differ from the model by 0.0000004 m in cell size and by 0.01 m in the
  // corners, and must pass. The last two differ by 50 % and 3 % in cell size, and must stop.
  const Case cases[] = {
      {"the header as the model writes it (six decimals)", {3500000.25, 5200000.75, 100.0}, ""},
      {"corners a ten-thousandth of a cell off", {3500000.26, 5200000.74, 100.0000004}, ""},
      {"half the cell size", {3500000.25, 5200000.75, 50.0},
       "has ncols 3, nrows 2, xllcorner 3500000.25, yllcorner 5200000.75, cellsize 50, nodata "
       "-9999; the model grid has ncols 3, nrows 2, xllcorner 3500000.25, yllcorner 5200000.75, "
       "cellsize 100.0000004, nodata -9999"},
      {"a cell size 3 % larger", {3500000.25, 5200000.75, 103.0},
       "cellsize 103, nodata -9999; the model grid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = textGrid(rows, c.file);
    // textGrid prints this cell size as plain "100", so the six decimals are put in by hand. The
    // comparison holds for the first case alone, as 100.0000004 is a different double.
    if (c.file.cellsize == 100.0) text.replace(text.find("cellsize 100"), 12, "cellsize 100.000000");
    halvo_test::writeTextFile(initFile("state.asc"), text);
    console.str("");
    auto object = newObject(2, 3, model);
    GridMatrix grid = nullptr;
    const int code = thrownCode([&] { object->readStateGrid("state.asc", grid, true); });
    if (c.message.empty()) {
      // ASSERT, not EXPECT: after a failure the grid would be null and expectGrid would read
      // through it.
      ASSERT_EQ(code, 0) << console.str();
      // Takes over the grid, so that rows 1 to 2 are freed at the end of the block.
      const ReadResult read(*object, grid, 1, 2);
      expectGrid(read, rows);
    } else {
      // A start state of the wrong geometry has its own code, distinct from the 22 of an
      // unreadable grid.
      EXPECT_EQ(code, 24);
      EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
      EXPECT_EQ(grid, nullptr);
    }
  }
}

namespace {

// Values of a text grid of many lines with blanks of every kind between its
// words, and line breaks that do not follow its rows: the text is parsed in
// pieces on the team, and a piece may begin or end anywhere in a row.
struct LongTextGrid {
  static constexpr int kRows = 150;
  static constexpr int kColumns = 320;
  // Index i here belongs to index i in words. The value is parsed back from the printed word, so
  // the test can compare exactly.
  std::vector<double> values;  // row after row
  std::vector<std::string> words;

  LongTextGrid() {
    // The fixed seed gives the same grid on each run, and unsigned arithmetic wraps around without
    // undefined behaviour.
    unsigned state = 12345u;
    const auto next = [&] { return state = state * 1103515245u + 12345u; };
    char text[32];
    for (int i = 0; i < kRows * kColumns; ++i) {
      // The remainder runs from 0 to 2000000, which gives values from about -1003 to 1003, mostly
      // with long fractions.
      const double v = (static_cast<double>(next() % 2000001u) - 1.0e6) / 997.0;
      // Each seventh word is in exponent form, so that both notations occur. The longest has 24
      // characters, which fits the buffer with its end mark.
      std::snprintf(text, sizeof text, i % 7 == 0 ? "%.17e" : "%.17g", v);
      values.push_back(std::strtod(text, nullptr));
      words.emplace_back(text);
    }
  }

  // The file, with the words at the given indices replaced, the last
  // `missing` words left out and `tail` after the values.
  std::string file(const std::vector<std::pair<int, std::string>>& replaced, int missing,
                   const std::string& tail) const {
    static const char* const kBlanks[] = {" ", "\t", "\n", "  ", "\r\n", " \t "};
    std::string text = "ncols " + std::to_string(kColumns) + "\nnrows " +
                       std::to_string(kRows) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nnodata_value -9999\n";
    const int count = kRows * kColumns - missing;
    for (int i = 0; i < count; ++i) {
      // The indices count words from 0 in file order; the order of the pairs in the list does not
      // matter.
      const auto own = std::find_if(replaced.begin(), replaced.end(),
                                    [&](const auto& r) { return r.first == i; });
      text += own != replaced.end() ? own->second : words[static_cast<std::size_t>(i)];
      // The blank moves on by one per word and skips one more after 13 words: word 12 gets blank
      // 0, word 13 gets blank 2. Each word is followed by a blank, so tail starts a word of its
      // own.
      text += kBlanks[(i * 31 + i / 13) % 6];
    }
    return text + tail;
  }
};

}  // namespace

// Wherever the text is split for parsing, the result must be that of reading one word after
// another: exact values, or the first wrong word by row and column.
TEST_F(GridReadingTest, LongTextGridIsReadAsWordAfterWord) {
  const LongTextGrid grid;
  const int columns = LongTextGrid::kColumns;
  const std::string file = initFile("long.asc");
  // Takes row and column counted from 1, as the messages do, while the indices passed to file()
  // count from 0.
  const auto at = [&](int row, int col) {
    return "error reading ascii grid " + file + " in ASCII-Format in row " + std::to_string(row) +
           ", col " + std::to_string(col);
  };
  const std::string asked = ": its header asks for 150 x 320 = 48000 values, but the file holds ";
  struct Case {
    const char* name;
    std::string content;
    std::string message;  // of the entry that stops the reading; empty when the grid reads
  };
  // Index 131 * 320 + 76 is row 132, column 77. Of the two wrong words the later one is listed
  // first, yet row 41, column 4 must be named. With five words missing, the first gap is index
  // 47995, which is row 150, column 316. The closing line break in a message keeps "col 4" from
  // matching "col 40" and shows that no count follows.
  const Case cases[] = {
      {"every value", grid.file({}, 0, ""), ""},
      {"words after the last value are counted", grid.file({}, 0, "end of grid x y\n"),
       "error reading ascii grid " + file + asked + "48005\n"},
      {"a word that is no number late in the file", grid.file({{131 * columns + 76, "12.5x"}}, 0, ""),
       at(132, 77) + "\n"},
      {"the first of two wrong words counts",
       grid.file({{140 * columns + 9, "?"}, {40 * columns + 3, "nan"}}, 0, ""), at(41, 4) + "\n"},
      {"the last value is no number", grid.file({{LongTextGrid::kRows * columns - 1, "1e999"}}, 0, ""),
       at(LongTextGrid::kRows, columns) + "\n"},
      {"five values short", grid.file({}, 5, ""),
       at(LongTextGrid::kRows, columns - 4) + asked + "47995\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::writeTextFile(file, c.content);
    console.str("");
    // The default geometry equals the header that file() writes, so the values are expected back
    // without resampling.
    auto object = newObject(LongTextGrid::kRows, columns, {});
    if (c.message.empty()) {
      const ReadResult result = read(*object, "long.asc");
      int wrong = 0;
      for (int r = 1; r <= LongTextGrid::kRows; ++r) {
        for (int col = 1; col <= columns; ++col) {
          const double expected =
              grid.values[static_cast<std::size_t>((r - 1) * columns + col - 1)];
          // The comparison is exact. Each wrong cell is counted, but only the first three are
          // printed, so that a shifted grid does not flood the output with thousands of lines.
          if (result[r][col] != expected && ++wrong <= 3) {
            ADD_FAILURE() << "row " << r << ", col " << col << ": " << result[r][col]
                          << " instead of " << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
      continue;
    }
    GridMatrix none = nullptr;
    EXPECT_EQ(thrownCode([&] { object->readGrid("long.asc", none, {.allocate = true}); }), 22);
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    EXPECT_EQ(none, nullptr);
  }
}
