/*
 * Writes small grids through the model object as text, binary and netCDF, then compares the files
 * byte by byte, value by value or through independent readers. Each test first sets fields of the
 * object, such as the column ranges, cell areas or nodata value, and then calls a writer that
 * takes its geometry and mask from them. The plain writer leaves the grid as it is, while the
 * masked one stores nodata in the grid for text and binary output. Later tests cover failing
 * writes, which must keep an older file, and the handling of Ctrl-C around a write.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <netcdf>

#include "core/interrupt_handling.h"
#include "core/output_file.h"
#include "core/run_files.h"
#include "model_grid_fixture.h"
#include "support/run_command.h"

namespace {

using grid_test::cellValue;
using grid_test::thrownCodeOrZero;
namespace fs = std::filesystem;

// A leading slash or tilde marks a name that is left alone; other names, even an empty one, get
// the directory put in front as plain text.
TEST(PrefixDirectory, RelativeNamesGetTheDirectoryInFront) {
  const std::string out = "/data/out/";
  struct Case {
    // A pointer, so that the case without a directory can be given as null.
    const std::string* directory;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {&out, "snow.asc", "/data/out/snow.asc"},
      {&out, "./snow.asc", "/data/out/./snow.asc"},
      {&out, "sub/snow.asc", "/data/out/sub/snow.asc"},
      {&out, "", "/data/out/"},
      {&out, "/abs/snow.asc", "/abs/snow.asc"},
      {&out, "~/snow.asc", "~/snow.asc"},
      {nullptr, "snow.asc", "snow.asc"},
  };
  for (const auto& c : cases) {
    // prefixDirectory changes its argument in place, so each case works on a copy.
    std::string name = c.name;
    prefixDirectory(c.directory, name);
    EXPECT_EQ(name, c.expected) << "name \"" << c.name << "\"";
  }
  // No separator is added: the directory must bring its own trailing slash, or the two names run
  // together.
  const std::string noSlash = "/data/out";
  std::string name = "snow.asc";
  prefixDirectory(&noSlash, name);
  EXPECT_EQ(name, "/data/outsnow.asc");
}

// Tests hand ranges.data() to the object as a bare pointer, so the vector must keep its size once
// that is done. Rows count from 1, hence the extra entry. A range whose first column is greater
// than its last, such as {1, 0}, holds no column.
class GridFilesTest : public grid_test::ModelGridTest {
 protected:
  // Ranges of model cells per row (index 0 unused).
  std::vector<ColumnRange> ranges = std::vector<ColumnRange>(kRows + 1, ColumnRange{1, kCols});
};

TEST_F(GridFilesTest, TextGridHasSixHeaderLinesAndTabSeparatedRows) {
  OwnedGrid grid = labelledGrid();
  GridMatrix rows = grid.get();
  // get() exposes the grid's own row pointers, so clearing one detaches the row from the grid. The
  // pointer is kept and put back before the row is read through the grid again.
  double* third = rows[3];
  rows[3] = nullptr;  // a row without data
  object->writeGrid("plain.asc", rows, true, false, false);
  rows[3] = third;
  EXPECT_EQ(halvo_test::readTextFile(dir.file("plain.asc")),
            "ncols\t5\nnrows\t4\nxllcorner\t3500000.000000\nyllcorner\t5200000.000000\n"
            "cellsize\t1000.000000\nnodata_value\t-9999.000000\n"
            "11.25\t12.25\t13.25\t14.25\t15.25\n"
            "21.25\t22.25\t23.25\t24.25\t25.25\n"
            "-9999\t-9999\t-9999\t-9999\t-9999\n"
            "41.25\t42.25\t43.25\t44.25\t45.25\n");

  // Masked: cells outside each row's model range become nodata in the grid
  // itself; a row without data shows the nodata value.
  object->nodata = -999.0;
  // From here on row 1 keeps columns 2 to 4 and row 2 keeps none, while row 4 stays whole. Nodata
  // is changed to -999 so that a fixed -9999 in the writer would show.
  object->validColumnRange = ranges.data();
  ranges[1] = {2, 4};
  ranges[2] = {1, 0};
  rows[3] = nullptr;
  object->writeGridMasked("masked.asc", rows, true, false, false);
  rows[3] = third;
  EXPECT_EQ(halvo_test::readTextFile(dir.file("masked.asc")),
            "ncols\t5\nnrows\t4\nxllcorner\t3500000.000000\nyllcorner\t5200000.000000\n"
            "cellsize\t1000.000000\nnodata_value\t-999.000000\n"
            "-999\t12.25\t13.25\t14.25\t-999\n"
            "-999\t-999\t-999\t-999\t-999\n"
            "-999\t-999\t-999\t-999\t-999\n"
            "41.25\t42.25\t43.25\t44.25\t45.25\n");
  // The mask is written into memory as well as to the file, so a caller that still needs the outer
  // cells has to copy them first.
  EXPECT_EQ(grid[1][1], -999.0);
  EXPECT_EQ(grid[1][2], 12.25);
  EXPECT_EQ(grid[2][3], -999.0);
  EXPECT_EQ(grid[3][1], cellValue(3, 1));  // the row was handed over as missing
}

// A grid's own values are a state a later run may start from: as text they
// keep every digit they need to read back as the same double, and the
// header keeps a corner or cell size that six decimals would change (a GIS
// export's 100.0000004 m), so that the state reader finds the model's own
// geometry. Sums, means and extremes over a period (the masked grids) keep
// printf's six digits.
TEST_F(GridFilesTest, AGridsOwnValuesAndGeometryReadBackExactly) {
  struct Case {
    double value;
    const char* exact;  // its text in a grid's own values
    const char* sixDigits;  // in a masked grid
  };
  // 0.1 + 0.2 differs from 0.3 only in its last bits, which six digits lose. The eight values
  // repeat over the 20 cells: row 2 column 4 is cell 8 from 0 and starts again with the first.
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004", "0.3"},
      {1.0 / 3.0, "0.3333333333333333", "0.333333"},
      {-0.8125, "-0.8125", "-0.8125"},
      {541.23456789012, "541.23456789012", "541.235"},
      {1234567.891, "1234567.891", "1.23457e+06"},
      {1.2345678901234e-13, "1.2345678901234e-13", "1.23457e-13"},
      {0.0, "0", "0"},
      {-9999.0, "-9999", "-9999"},
  };
  // Needs seven decimals, so the usual six would turn it into 100.000000 and the state reader
  // would see another geometry.
  object->cellsize = 100.0000004;  // [m]
  object->yllcorner = 5200000.25;  // [m] exact in six decimals
  OwnedGrid grid(nullptr, kRows, kCols);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      grid[r][c] = cases[static_cast<std::size_t>((r - 1) * kCols + c - 1) % std::size(cases)].value;
    }
  }
  object->writeGrid("state.asc", grid.get(), true, false, false);
  // The ranges still span all columns, so masking changes no cell and the two files differ only in
  // how numbers are written.
  object->validColumnRange = ranges.data();
  object->writeGridMasked("mean.asc", grid.get(), true, false, false);

  // Only the cell size leaves the six-decimal form; the corner with .25 is exact in it and stays
  // as usual.
  const std::string header =
      "ncols\t5\nnrows\t4\nxllcorner\t3500000.000000\nyllcorner\t5200000.250000\n"
      "cellsize\t100.0000004\nnodata_value\t-9999.000000\n";
  const auto rowsOf = [&](bool exact) {
    std::string text = header;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const Case& k = cases[static_cast<std::size_t>((r - 1) * kCols + c - 1) % std::size(cases)];
        text += exact ? k.exact : k.sixDigits;
        text += c < kCols ? '\t' : '\n';
      }
    }
    return text;
  };
  EXPECT_EQ(halvo_test::readTextFile(dir.file("state.asc")), rowsOf(true));
  EXPECT_EQ(halvo_test::readTextFile(dir.file("mean.asc")), rowsOf(false));

  // Read back as a start state: the model's own geometry, every value.
  GridMatrix back = nullptr;
  // Reading also compares the file's geometry with the model's, which is why the cell size set
  // above must survive the round trip.
  object->readStateGrid("state.asc", back, true);
  OwnedGrid owned;
  // Hands the rows to an owner; the loop goes on reading them through back, which still points to
  // the same rows.
  owned.adopt(back, 1, kRows, kCols);
  for (int r = 1; r <= kRows; ++r) {
    // Exact comparison without a tolerance, because the text must give back the same double.
    for (int c = 1; c <= kCols; ++c) EXPECT_EQ(back[r][c], grid[r][c]) << r << " " << c;
  }

  // A stack likewise (levels 0 and 1 of each cell).
  OwnedStack stack(nullptr, kRows, kCols, 1);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      stack[r][c][0] = grid[r][c];
      // A division by 7 gives long fractions, and the sign sets the two levels apart.
      stack[r][c][1] = -grid[r][c] / 7.0;
    }
  }
  object->writeStack("state.stack", stack.get(), 1, true, false, false);
  EXPECT_NE(halvo_test::readTextFile(dir.file("state.stack"))
                .find("\ncs\t100.0000004\nnodata\t-9999.000000\n"),
            std::string::npos);
  StackMatrix raw = nullptr;
  // The result is the highest level, not the number of levels: levels 0 and 1 give 1, the same
  // figure that was passed to writeStack. The assertion stops the test before a wrong level is
  // indexed.
  ASSERT_EQ(object->readStack("state.stack", raw, true), 1);
  OwnedStack stackBack;
  stackBack.adopt(raw, 1, kRows);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      for (int level = 0; level <= 1; ++level) {
        EXPECT_EQ(raw[r][c][level], stack[r][c][level]) << r << " " << c << " " << level;
      }
    }
  }
}

TEST_F(GridFilesTest, GisToolReadsTextGridWithItsGeometryAndNodata) {
  if (!halvo_test::haveTool("gdalinfo") || !halvo_test::haveTool("gdal_translate")) {
    GTEST_SKIP() << "GDAL tools (gdal-bin) are not installed";
  }
  OwnedGrid grid = labelledGrid();
  // One nodata cell in the middle shows that it stays in its place and does not shift its
  // neighbours.
  grid[2][4] = -9999.0;
  object->writeGrid("gis.asc", grid.get(), true, false, false);
  const std::string file = dir.file("gis.asc");

  const auto info = halvo_test::runCommand("gdalinfo '" + file + "'");
  ASSERT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("Size is 5, 4"), std::string::npos) << info.output;
  // The tool reports the upper left corner while the file stores the lower left: 5200000 + 4 rows
  // of 1000 = 5204000.
  EXPECT_NE(info.output.find("Origin = (3500000.000000000000000,5204000.000000000000000)"),
            std::string::npos)
      << info.output;
  // The height is negative because rows run from north to south.
  EXPECT_NE(info.output.find("Pixel Size = (1000.000000000000000,-1000.000000000000000)"),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("NoData Value=-9999"), std::string::npos) << info.output;

  // Every cell centre carries the value of its row and column.
  const auto xyz = halvo_test::runCommand("gdal_translate -q -of XYZ '" + file + "' /vsistdout/");
  ASSERT_EQ(xyz.exitCode, 0);
  std::map<std::pair<long, long>, double> atCentre;
  std::istringstream lines(xyz.output);
  // Each line holds x, y and the value. Coordinates are rounded to whole numbers so that they can
  // serve as exact map keys.
  for (double x, y, v; lines >> x >> y >> v;) atCentre[{std::lround(x), std::lround(y)}] = v;
  // One entry for each of the 4 x 5 cells; two cells with the same centre would make it fewer.
  ASSERT_EQ(atCentre.size(), 20u);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      // Centres lie half a cell inside: column 1 is at 3500500, and row 1, the northernmost, at
      // 5200000 + 3000 + 500 = 5203500.
      const long x = 3500000 + (c - 1) * 1000 + 500;
      const long y = 5200000 + (kRows - r) * 1000 + 500;
      // A missing centre would be added by the lookup with the value 0, which equals no cell of
      // the grid and so fails too.
      EXPECT_EQ(atCentre[std::make_pair(x, y)], grid[r][c]) << "row " << r << " column " << c;
    }
  }
}

// The starting values are those a grid without a valid cell has in its header: zeros, with -9999
// for mean and standard deviation.
struct Statistics {
  double count = 0, min = 0, max = 0, sum = 0, mean = -9999, sd = -9999;
};

// Weighted statistics formed the textbook way (two passes; weights count as
// frequencies, sample variance).
Statistics textbookStatistics(const std::vector<std::pair<double, double>>& valueWeights) {
  Statistics s;
  bool first = true;
  for (const auto& [v, w] : valueWeights) {
    // The count is the sum of the weights and need not be whole.
    s.count += w;
    s.sum += v * w;
    s.min = first ? v : std::min(s.min, v);
    s.max = first ? v : std::max(s.max, v);
    first = false;
  }
  if (s.count > 0) s.mean = s.sum / s.count;
  // Two or less gives no deviation, measured by weight and not by cells: four cells of weight 0.5
  // count as 2. For 1, 2 and 3 with weight 1 the squares sum to 2, and 2 / (3 - 1) gives a
  // deviation of 1.
  if (s.count > 2) {
    double squares = 0;
    for (const auto& [v, w] : valueWeights) squares += w * (v - s.mean) * (v - s.mean);
    s.sd = std::sqrt(squares / (s.count - 1));
  }
  return s;
}

// Takes the bytes in the machine's own order, so it fits files written on the same kind of
// machine. Bytes that do not fill a whole value at the end are dropped, and single precision is
// widened so both forms compare alike.
template <class Value>
std::vector<double> readBinary(const std::string& path) {
  const std::string bytes = halvo_test::readTextFile(path);
  std::vector<Value> values(bytes.size() / sizeof(Value));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(Value));
  return std::vector<double>(values.begin(), values.end());
}

TEST_F(GridFilesTest, BinaryGridHoldsHeaderStatisticsAndRows) {
  OwnedGrid grid = labelledGrid();
  grid[1][3] = -9999.0;  // no data inside the model range
  grid[4][5] = -9998.5;  // not above nodata + 1: not counted either
  OwnedGrid area(nullptr, kRows, kCols);
  // The relative cell area is the weight in the statistics. Cell (2, 2) gets 2.0, so a writer that
  // ignored weights, or used one for all cells, would give a different mean.
  area.fill(0.5);
  area[2][2] = 2.0;
  object->relCellArea = area.get();
  object->validColumnRange = ranges.data();
  ranges[1] = {2, 4};
  ranges[2] = {2, 3};
  ranges[3] = {1, 0};  // no range: every column, weight 1
  GridMatrix rows = grid.get();
  double* fourth = rows[4];
  rows[4] = nullptr;  // a row without data counts nothing

  // What remains after ranges and nodata: row 1 has columns 2 and 4, row 2 columns 2 and 3, and
  // row 3 all five with weight 1. The count is 3.5 + 5 = 8.5 and the sum 235.625.
  std::vector<std::pair<double, double>> counted = {
      {12.25, 0.5}, {14.25, 0.5}, {22.25, 2.0}, {23.25, 0.5}};
  for (int c = 1; c <= kCols; ++c) counted.push_back({cellValue(3, c), 1.0});
  const Statistics expected = textbookStatistics(counted);

  for (const bool asDouble : {false, true}) {
    SCOPED_TRACE(asDouble ? "double" : "single");
    const std::string file = dir.file(asDouble ? "grid64.bin" : "grid32.bin");
    object->writeGrid(fs::path(file).filename().string(), rows, false, asDouble, false);
    const std::size_t valueSize = asDouble ? 8 : 4;
    // Twelve header values and 20 cells of equal size: 256 bytes in double precision, 128 in
    // single.
    EXPECT_EQ(fs::file_size(file), 12 * valueSize + valueSize * kCols * kRows);
    const std::vector<double> values =
        asDouble ? readBinary<double>(file) : readBinary<float>(file);
    const std::vector<double> head(values.begin(), values.begin() + 6);
    // The header starts with columns, rows, the two corner coordinates, cell size and nodata; the
    // six statistics follow.
    EXPECT_EQ(head, (std::vector<double>{5, 4, 3500000, 5200000, 1000, -9999}));
    // Relative to the expected value; single precision keeps only about seven digits.
    const double tolerance = asDouble ? 1e-9 : 1e-4;
    EXPECT_DOUBLE_EQ(values[6], expected.count);
    EXPECT_DOUBLE_EQ(values[7], expected.min);
    EXPECT_DOUBLE_EQ(values[8], expected.max);
    EXPECT_NEAR(values[9], expected.sum, tolerance * expected.sum);
    EXPECT_NEAR(values[10], expected.mean, tolerance * expected.mean);
    EXPECT_NEAR(values[11], expected.sd, tolerance * expected.sd);
    // The object keeps the same twelve values in memory after a write, so later code can use them
    // without the file.
    for (int i = 0; i < 12; ++i) {
      EXPECT_NEAR(object->gridHeader[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)],
                  std::abs(values[static_cast<std::size_t>(i)]) * 1e-6);
    }
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        // Cells follow the header row by row: row 2 column 1 is value 12 + 5 = 17.
        const double cell = values[static_cast<std::size_t>(12 + (r - 1) * kCols + (c - 1))];
        // The plain writer limits only the statistics to the model range. Row 1 column 1 lies
        // outside it and still carries its own value, while the detached row 4 is written as
        // nodata.
        EXPECT_EQ(cell, r == 4 ? -9999.0 : grid[r][c]) << "row " << r << " column " << c;
      }
    }
  }
  // Gives the row back to the grid, which owns it.
  rows[4] = fourth;
}

TEST_F(GridFilesTest, BinaryGridWithoutValidCellsHasEmptyStatistics) {
  OwnedGrid grid(nullptr, kRows, kCols);
  grid.fill(-9999.0);
  object->writeGrid("empty.bin", grid.get(), false, true, false);
  const std::vector<double> values = readBinary<double>(dir.file("empty.bin"));
  // Count, minimum, maximum and sum are 0 here, so a reader has to look at the count before it
  // takes the extremes as data.
  EXPECT_EQ(std::vector<double>(values.begin() + 6, values.begin() + 12),
            (std::vector<double>{0, 0, 0, 0, -9999, -9999}));
}

TEST_F(GridFilesTest, MaskedBinaryGridCountsOnlyModelCells) {
  OwnedGrid grid = labelledGrid();
  object->validColumnRange = ranges.data();
  ranges[1] = {3, 5};
  ranges[2] = {1, 0};  // the whole row lies outside the model
  ranges[3] = {1, 1};
  ranges[4] = {2, 2};
  object->writeGridMasked("masked.bin", grid.get(), false, true, false);
  // The cells left by the four ranges, five in all. No cell areas are set in this test, so each
  // weighs 1 and the sum is 116.25.
  const Statistics expected = textbookStatistics(
      {{13.25, 1}, {14.25, 1}, {15.25, 1}, {31.25, 1}, {42.25, 1}});
  const std::vector<double> values = readBinary<double>(dir.file("masked.bin"));
  EXPECT_DOUBLE_EQ(values[6], expected.count);
  EXPECT_DOUBLE_EQ(values[9], expected.sum);
  EXPECT_DOUBLE_EQ(values[11], expected.sd);
  // Row 2 starts after the twelve header values and the five cells of row 1.
  const std::vector<double> row2(values.begin() + 17, values.begin() + 22);
  EXPECT_EQ(row2, std::vector<double>(5, -9999.0));
  EXPECT_EQ(grid[1][2], -9999.0);
  EXPECT_EQ(grid[1][3], 13.25);
  EXPECT_EQ(grid[4][3], -9999.0);
}

TEST_F(GridFilesTest, NetcdfGridsAppendOneTimeRecordPerWrite) {
  RunFiles outsideRun;
  OwnedGrid latitude(nullptr, kRows, kCols);
  // Steps of 0.01 per row and 0.001 per column make each latitude different, so swapped rows and
  // columns are noticed below.
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) latitude[r][c] = 47.0 + r * 0.01 + c * 0.001;
  }
  GridRegistry registry;
  // The latitude is found in two steps: entry 1 names the index 7, and entry 7 holds the grid
  // itself.
  registry[1].hasLatitudeGrid = true;
  registry[1].latitudeGridIndex = 7;
  registry[7].data = latitude.get();
  object->gridRegistry = &registry;
  object->validColumnRange = ranges.data();
  // Would blank out four cells of row 1 if the mask were applied; the checks below expect them
  // unchanged.
  ranges[1] = {2, 2};
  // A marker no real header has, so that any write to it by the netCDF path is seen.
  object->gridHeader.fill(1.5);

  OwnedGrid grid = labelledGrid();
  for (int step = 0; step < 3; ++step) {
    // Only this cell changes from step to step, which tells the three records apart: 1000, 1001
    // and 1002.
    grid[2][2] = 1000.0 + step;
    // The netCDF form of the masked writer leaves the grid unmasked.
    object->writeGridMasked("snow_cover-2.grd", grid.get(), false, false, true);
  }
  GridHeader untouched;
  untouched.fill(1.5);
  EXPECT_EQ(object->gridHeader, untouched);
  EXPECT_EQ(grid[1][1], cellValue(1, 1));
  // The netCDF form adds .nc to the name it is given and leaves nothing under the plain name.
  EXPECT_FALSE(fs::exists(dir.file("snow_cover-2.grd")));

  NetCdfGridReader reader(&diagnostics);
  const std::string file = dir.file("snow_cover-2.grd.nc");
  for (int step = 0; step < 3; ++step) {
    std::vector<double> values;
    int nrows = 0;
    int ncols = 0;
    // The name carries the variable between angle brackets and then the record, counted from 0.
    // The variable is the file name without its ending and with only letters and digits kept, so
    // snow_cover-2 becomes snowcover2.
    reader.readGrid(file + "<snowcover2>" + std::to_string(step), values, nrows, ncols, outsideRun);
    ASSERT_EQ(nrows, kRows);
    ASSERT_EQ(ncols, kCols);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        const double expected = (r == 2 && c == 2) ? 1000.0 + step : cellValue(r, c);
        // The values come column by column: with 4 rows, row 2 column 3 is entry 2 * 4 + 1 = 9.
        EXPECT_EQ(values[static_cast<std::size_t>((c - 1) * kRows + (r - 1))], expected);
      }
    }
  }
  // The reader lets go of the file before it is opened a second time through the library itself.
  reader.closeAll();
  netCDF::NcFile nc(file, netCDF::NcFile::read);
  std::vector<double> lat(kRows * kCols);
  nc.getVar("lat").getVar(lat.data());
  // Latitudes are stored column by column too, so the next entry is the next row and the second
  // column starts at entry kRows.
  EXPECT_EQ(lat[0], latitude[1][1]);
  EXPECT_EQ(lat[1], latitude[2][1]);
  EXPECT_EQ(lat[kRows], latitude[1][2]);
}

// The two messages differ only when the file cannot be created; a failing write has the same text
// in both modes.
struct WriteFailure {
  const char* name;
  std::string file;
  int code;
  std::string textMessage;
  std::string binaryMessage;
};

TEST_F(GridFilesTest, FailedWritesReportTheirCodeAndLeaveNoPartialFile) {
  // Writing by replacement could put an ordinary file in the place of the device when run with
  // enough rights, so the test stops here unless the device is written directly.
  ASSERT_TRUE(ReplacingOutput("/dev/full").inPlace()) << "would replace the device";
  const std::string missing = dir.file("no/such/folder/g.asc");
  // Code 26 stands for a file that cannot be created, code 18 for one that opens but takes no
  // data, as /dev/full does by refusing each write for lack of space.
  const WriteFailure cases[] = {
      {"missing folder", missing, 26,
       "error creating " + missing + " for writing in text mode.",
       "error creating " + missing + " for writing in binary mode."},
      {"read-only file system", "/proc/halvo_grid.asc", 26,
       "error creating /proc/halvo_grid.asc for writing in text mode.",
       "error creating /proc/halvo_grid.asc for writing in binary mode."},
      {"full disk", "/dev/full", 18, "write error /dev/full ! (18)",
       "write error /dev/full ! (18)"},
  };
  OwnedGrid grid = labelledGrid();
  for (const auto& c : cases) {
    for (const bool asText : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (asText ? " text" : " binary"));
      // Keeps a message of the case before from satisfying the search.
      console.str("");
      EXPECT_EQ(thrownCodeOrZero([&] { object->writeGrid(c.file, grid.get(), asText, false, false); }),
                c.code);
      EXPECT_EQ(diagnostics.level(), kLevelFatal);
      EXPECT_NE(output().find(asText ? c.textMessage : c.binaryMessage), std::string::npos)
          << output();
    }
  }
  struct stat info {};
  // Confirms afterwards that the device is still a character device.
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));

  // A file that cannot grow (full disk) keeps the older grid of that name
  // and leaves no partial file behind.
  const std::string file = dir.file("kept.bin");
  halvo_test::writeTextFile(file, "older grid");
  for (const bool asText : {true, false}) {
    // Both forms need more than 64 bytes, so each write breaks off partway. The limit lives for
    // one round of the loop and is gone before the files are checked.
    grid_test::FileSizeLimit limit(64);
    EXPECT_EQ(thrownCodeOrZero([&] { object->writeGrid("kept.bin", grid.get(), asText, true, false); }),
              18);
  }
  EXPECT_EQ(halvo_test::readTextFile(file), "older grid");
  // A partial file left behind would be a third entry in the directory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// A text grid of many rows is formatted and written a batch of rows at a
// time, one batch written while the next is formatted: the file holds every
// row in order, each number with the fewest digits that read back as the
// same double, and a write that fails in any batch is reported once and
// leaves the older file.
TEST_F(GridFilesTest, ATallTextGridIsWrittenInOrderAndAFailureInAnyBatchIsReportedOnce) {
  constexpr int kTallRows = 700;
  constexpr int kTallCols = 4;
  // The object's dimensions must match the grid passed in, since the writer takes its row and
  // column counts from the object.
  object->nrows = kTallRows;
  object->lastRow = kTallRows;
  object->ncols = kTallCols;
  OwnedGrid grid(nullptr, kTallRows, kTallCols);
  // Numbers of every form: fractions, exponents, more than six digits,
  // nodata, negative zero.
  const double kinds[kTallCols] = {1.25, -3.0e-7, 123456.5, 9.99999e22};
  std::string expected =
      "ncols\t4\nnrows\t700\nxllcorner\t3500000.000000\nyllcorner\t5200000.000000\n"
      "cellsize\t1000.000000\nnodata_value\t-9999.000000\n";
  char number[64];
  for (int r = 1; r <= kTallRows; ++r) {
    for (int c = 1; c <= kTallCols; ++c) {
      // The factor gives most cells a long fraction, and the sign changes from row to row. Each
      // 97th row holds nodata in column 1 and negative zeros elsewhere, which are written as -0.
      double v = kinds[c - 1] * (1.0 + r / 997.0) * (r % 2 == 0 ? -1.0 : 1.0);
      if (r % 97 == 0) v = c == 1 ? -9999.0 : -0.0;
      grid[r][c] = v;
      // Without a precision, to_chars gives the shortest text that reads back as the same double.
      // It adds no terminating zero, so the end pointer it returns marks how much to append.
      expected.append(number, std::to_chars(number, number + sizeof number, v).ptr);
      expected += c < kTallCols ? '\t' : '\n';
    }
  }
  object->writeGrid("tall.asc", grid.get(), true, false, false);
  EXPECT_EQ(halvo_test::readTextFile(dir.file("tall.asc")), expected);

  struct Case {
    const char* name;
    rlim_t sizeLimit;  // [bytes]
  };
  // 4096 bytes run out near the start, while a limit 100 bytes short of the full text lets all but
  // the end through.
  const Case cases[] = {
      {"fails in the first batch", 4096},
      {"fails in the last batch", static_cast<rlim_t>(expected.size()) - 100},
  };
  const std::string file = dir.file("kept.asc");
  const std::string message = "write error " + file + " ! (18)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so a file spoiled by the first cannot affect the second.
    halvo_test::writeTextFile(file, "older grid");
    console.str("");
    {
      // The inner block ends the limit before the files are read and counted.
      grid_test::FileSizeLimit limit(c.sizeLimit);
      EXPECT_EQ(thrownCodeOrZero([&] { object->writeGrid("kept.asc", grid.get(), true, false, false); }),
                18);
    }
    const std::string text = output();
    const std::size_t first = text.find(message);
    EXPECT_NE(first, std::string::npos) << text;
    // The search goes on just past the first hit; a second one would mean that two batches each
    // reported the failure.
    EXPECT_EQ(text.find(message, first + 1), std::string::npos) << text;
    EXPECT_EQ(halvo_test::readTextFile(file), "older grid");
    // The older grid and tall.asc are among the three entries; a partial file would be a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
  }
}

TEST_F(GridFilesTest, CtrlCIsIgnoredWhileWritingAndHandledAgainAfterwards) {
  OwnedGrid grid = labelledGrid();
  struct sigaction current {};
  object->writeGrid("ok.asc", grid.get(), true, false, false);
  // With no new action given, the call only reports the current one.
  sigaction(SIGINT, nullptr, &current);
  EXPECT_EQ(current.sa_handler, &sigintHandler);

  EXPECT_NE(thrownCodeOrZero([&] { object->writeGrid("no/folder/x.asc", grid.get(), true, false, false); }),
            0);
  sigaction(SIGINT, nullptr, &current);
  // A failed write throws while SIGINT is still ignored, so the signal stays ignored until someone
  // sets it again.
  EXPECT_EQ(current.sa_handler, SIG_IGN);
  // Signal handling belongs to the whole process, so it is reset here for the tests that run
  // afterwards.
  resetSigintToDefault();
}

}  // namespace
