/*
 * Sends grids through the netCDF writer and reader by way of real files in a temporary folder.
 * Grids written with writeGrid come back through readSlice under names of the form
 * file<variable>step, and some files are also opened directly with the netCDF library to look at
 * dimensions and coordinates. Files built with the library itself bring in axis orders, packed
 * values and missing cells. Memory grids share one layout, column after column with the northern
 * row first. The reader keeps files open between calls, so a test that goes on to open or write a
 * file it has read calls closeAll first.
 */
#include "core/netcdf_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <netcdf>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "model_grid_fixture.h"
#include "netcdf_slice.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using netCDF::NcDim;
using netCDF::NcFile;
using netCDF::NcVar;

using grid_test::thrownCodeOrZero;

// Reader and writer are given a pointer to diagnostics, so they are declared after it and
// destroyed before it; the folder goes last.
class NetCdfGridTest : public ::testing::Test {
 protected:
  halvo_test::TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), 4};
  NetCdfGridReader reader{&diagnostics};
  NetCdfGridWriter writer{&diagnostics};

  // A grid of 3 rows and 4 columns in the shared layout whose value tells
  // its row and column (row * 10 + column) plus `shift`.
  static std::vector<double> labelledGrid(double shift) {
    std::vector<double> values(12);
    for (int c = 1; c <= 4; ++c) {
      // Row 2, column 3 lands at index 2 * 3 + 1 = 7 and holds 23 plus the shift. Different values
      // in all cells make a swapped axis or a flipped row show up.
      for (int r = 1; r <= 3; ++r) values[(c - 1) * 3 + (r - 1)] = r * 10 + c + shift;
    }
    return values;
  }
  // The labels are small whole numbers, which a float holds exactly, so tests may compare with ==
  // after the round trip.
  static std::vector<float> toFloat(const std::vector<double>& values) {
    return std::vector<float>(values.begin(), values.end());
  }
};

TEST_F(NetCdfGridTest, ThreeWritesGiveThreeTimeRecordsThatReadBack) {
  const std::string file = dir.file("snow_cover-2.grd.nc");
  const std::string variable = variableNameFromPath(dir.file("snow_cover-2.grd"));
  writer.setGeoreference(3500000.0, 5200000.0, 1000.0);
  for (int step = 0; step < 3; ++step) {
    const auto values = toFloat(labelledGrid(100.0 * step));
    // The first argument tells which pointer holds the values: true for the double one, false for
    // the float one. The other is null.
    writer.writeGrid(false, nullptr, values.data(), file, variable, -9999.0, 3, 4);
  }

  for (int step = 0; step < 3; ++step) {
    const NetCdfSlice read = readSlice(reader, file + "<" + variable + ">" + std::to_string(step));
    ASSERT_EQ(read.nrows, 3);
    ASSERT_EQ(read.ncols, 4);
    EXPECT_EQ(read.values, labelledGrid(100.0 * step)) << "step " << step;
  }
  reader.closeAll();

  NcFile nc(file, NcFile::read);
  EXPECT_EQ(nc.getDim("t").getSize(), 3u);
  // Starts from values the file must not contain, so an entry that was not read cannot pass.
  double t[3] = {-1, -1, -1};
  nc.getVar("t").getVar(t);
  EXPECT_EQ(t[0], 0.0);
  EXPECT_EQ(t[1], 1.0);
  EXPECT_EQ(t[2], 2.0);
  double x[4];
  double y[3];
  nc.getVar("x").getVar(x);
  nc.getVar("y").getVar(y);
  // The georeference is the south-west corner of the coordinates: x grows by 1000 a column,
  // 3500000 + 3 * 1000 = 3503000, and y of the top row is 5200000 + 2 * 1000 = 5202000.
  EXPECT_EQ(x[0], 3500000.0);
  EXPECT_EQ(x[3], 3503000.0);
  EXPECT_EQ(y[0], 5202000.0);  // top row first
  EXPECT_EQ(y[2], 5200000.0);
}

TEST_F(NetCdfGridTest, WrittenFileHasTheAgreedLayout) {
  if (!halvo_test::haveTool("ncdump")) GTEST_SKIP() << "ncdump is not installed";
  const std::string file = dir.file("evap.nc");
  const auto values = labelledGrid(0.0);
  // Set before the write, because the new file is expected to carry lat and lon. Each needs one
  // value per cell, 3 * 4 = 12.
  writer.setLatitudeGrid(std::vector<double>(12, 47.5));
  writer.setLongitudeGrid(std::vector<double>(12, 8.25));
  writer.writeGrid(true, values.data(), nullptr, file, "evap", -9999.0, 3, 4);

  // The -s option adds the special attributes, such as _DeflateLevel and _Format, that the list
  // below looks for; -h leaves out the data.
  const auto dump = halvo_test::runCommand("ncdump -hs '" + file + "'");
  ASSERT_EQ(dump.exitCode, 0);
  const std::string& h = dump.output;
  for (const char* expected :
       {"x = 4 ;", "y = 3 ;", "t = UNLIMITED ; // (1 currently)", "double evap(t, x, y) ;",
        "evap:missing_value = -9999. ;", "evap:_DeflateLevel = 9 ;", "x:units = \"m East of reference point\" ;",
        "y:units = \"m North of reference point\" ;", "double lat(x, y) ;",
        "lat:units = \"degrees north\" ;", "double lon(x, y) ;", "lon:units = \"degrees east\" ;",
        ":_Format = \"netCDF-4\" ;"}) {
    EXPECT_NE(h.find(expected), std::string::npos) << "missing: " << expected << "\n" << h;
  }
  EXPECT_EQ(h.find("evap:_Shuffle = \"true\""), std::string::npos) << h;

  const std::string floatFile = dir.file("evapf.nc");
  const auto single = toFloat(values);
  writer.writeGrid(false, nullptr, single.data(), floatFile, "evap", -9999.0, 3, 4);
  const auto floatDump = halvo_test::runCommand("ncdump -h '" + floatFile + "'");
  EXPECT_NE(floatDump.output.find("float evap(t, x, y) ;"), std::string::npos) << floatDump.output;
}

TEST_F(NetCdfGridTest, SecondVariableStartsAtSliceZeroAndSharesTime) {
  const std::string file = dir.file("two.nc");
  const auto a = labelledGrid(0.0);
  const auto b = labelledGrid(500.0);
  writer.writeGrid(true, a.data(), nullptr, file, "first", -9999.0, 3, 4);
  writer.writeGrid(true, a.data(), nullptr, file, "first", -9999.0, 3, 4);
  // "t" is already 2 long here. The first slice of "second" still goes to record 0, so the length
  // stays 2.
  writer.writeGrid(true, b.data(), nullptr, file, "second", -9999.0, 3, 4);
  EXPECT_TRUE(writer.isKnownVariable(file, "second"));

  // Without a number after the bracket the reader takes slice 0.
  EXPECT_EQ(readSlice(reader, file + "<second>").values, b);
  reader.closeAll();
  // The next slice of "second" goes to the current length of "t".
  writer.writeGrid(true, a.data(), nullptr, file, "second", -9999.0, 3, 4);
  NcFile nc(file, NcFile::read);
  // The last write filled record 2. Had "second" gone on with its own record 1, the length would
  // still be 2.
  EXPECT_EQ(nc.getDim("t").getSize(), 3u);
}

TEST_F(NetCdfGridTest, AppendingAGridOfOtherSizeIsRefusedAndKeepsTheRecords) {
  const std::string file = dir.file("size.nc");
  const auto a = labelledGrid(0.0);
  writer.writeGrid(true, a.data(), nullptr, file, "v", -9999.0, 3, 4);
  // 4 by 3 has the same 12 cells as 3 by 4, so the number of values alone cannot reveal the
  // mismatch; rows and columns have to be compared.
  EXPECT_EQ(thrownCodeOrZero([&] { writer.writeGrid(true, a.data(), nullptr, file, "v", -9999.0, 4, 3); }),
            26);
  EXPECT_NE(console.str().find("error creating " + file + " for writing in netCDF"),
            std::string::npos);
  EXPECT_EQ(readSlice(reader, file + "<v>0").values, a);
}

TEST_F(NetCdfGridTest, FailedCreationLeavesTheOlderFileAndNoPartialFile) {
  const std::string file = dir.file("old.nc");
  halvo_test::writeTextFile(file, "older content");
  const auto a = labelledGrid(0.0);
  // An empty variable name is refused by the library after the file was begun.
  EXPECT_EQ(thrownCodeOrZero([&] { writer.writeGrid(true, a.data(), nullptr, file, "", -9999.0, 3, 4); }),
            26);
  EXPECT_EQ(halvo_test::readTextFile(file), "older content");
  // Counting the folder's entries finds a leftover work file whatever its name.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2);  // old.nc and diag.xml
  // A creation that failed must not be remembered as a file the writer has started.
  EXPECT_FALSE(writer.isKnownFile(file));

  EXPECT_EQ(thrownCodeOrZero([&] {
              writer.writeGrid(true, a.data(), nullptr, dir.file("no/such/folder/x.nc"), "v",
                               -9999.0, 3, 4);
            }),
            26);
  EXPECT_EQ(diagnostics.level(), kLevelFatal);

  {
    // The braces let the limit object live for this one write only, before the folder is looked at
    // again.
    grid_test::FileSizeLimit fullDisk(1000);  // too small for any netCDF-4 file
    EXPECT_EQ(thrownCodeOrZero([&] { writer.writeGrid(true, a.data(), nullptr, file, "v", -9999.0, 3, 4); }),
              26);
  }
  EXPECT_EQ(halvo_test::readTextFile(file), "older content");
  // A default-constructed directory_iterator is the end position, so the distance is the number of
  // entries.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// Writes a file the way other tools do: any axis order, any row direction.
struct ForeignLayout {
  const char* name;
  bool columnsFirst;         // variable over (t, x, y) rather than (t, y, x)
  std::vector<double> rowY;  // coordinate of the file's rows in file order
  // Has to agree with rowY: true where rowY rises. The test places the values by this flag, while
  // the file tells the reader the direction only through the coordinate.
  bool flipped;              // file rows run from south to north
};

TEST_F(NetCdfGridTest, RowsComeBackNorthFirstWhateverTheFileOrder) {
  const ForeignLayout cases[] = {
      {"xy_metres_falling", true, {5200.0, 5100.0, 5000.0}, false},
      {"xy_metres_rising", true, {5000.0, 5100.0, 5200.0}, true},
      {"xy_degrees_falling", true, {47.75, 47.5, 47.25}, false},
      {"xy_degrees_rising", true, {47.25, 47.5, 47.75}, true},
      {"yx_metres_rising", false, {5000.0, 5100.0, 5200.0}, true},
      {"yx_degrees_falling", false, {47.75, 47.5, 47.25}, false},
  };
  for (const auto& layout : cases) {
    SCOPED_TRACE(layout.name);
    const std::string file = dir.file(std::string(layout.name) + ".nc");
    const std::vector<double> expected = labelledGrid(0.0);  // north first
    {
      // The inner block closes the file, and so completes it, before the reader opens it.
      NcFile nc(file, NcFile::replace, NcFile::nc4);
      const NcDim t = nc.addDim("t");
      const NcDim x = nc.addDim("x", 4);
      const NcDim y = nc.addDim("y", 3);
      nc.addVar("y", netCDF::ncDouble, y).putVar(layout.rowY.data());
      const NcVar v = nc.addVar("v", netCDF::ncFloat,
                                layout.columnsFirst ? std::vector<NcDim>{t, x, y}
                                                    : std::vector<NcDim>{t, y, x});
      std::vector<float> slice(12);
      for (int c = 0; c < 4; ++c) {
        for (int fileRow = 0; fileRow < 3; ++fileRow) {
          // In a flipped file, file row 0 is the southern one and takes grid row 2.
          const int r = layout.flipped ? 2 - fileRow : fileRow;
          // The last dimension varies fastest. For c = 1 and fileRow = 2 the index is 1 * 3 + 2 =
          // 5 over (t, x, y) and 2 * 4 + 1 = 9 over (t, y, x).
          const std::size_t at = layout.columnsFirst ? c * 3 + fileRow : fileRow * 4 + c;
          slice[at] = static_cast<float>(expected[c * 3 + r]);
        }
      }
      // The counts follow the order of the variable's dimensions, so 4 and 3 change places with
      // the layout.
      v.putVar({0, 0, 0}, {1, layout.columnsFirst ? 4u : 3u, layout.columnsFirst ? 3u : 4u},
               slice.data());
    }
    const NetCdfSlice read = readSlice(reader, file + "<v>0");
    EXPECT_EQ(read.nrows, 3);
    EXPECT_EQ(read.ncols, 4);
    EXPECT_EQ(read.values, expected);
  }
}

TEST_F(NetCdfGridTest, GridWithoutRowCoordinateCountsRowsAsRunningNorthward) {
  const std::string file = dir.file("latlon.nc");
  {
    NcFile nc(file, NcFile::replace, NcFile::nc4);
    // Only dimensions are defined, no coordinate variables, so nothing in the file states the row
    // direction.
    const NcDim time = nc.addDim("time", 1);
    const NcDim lat = nc.addDim("rows", 2);
    const NcDim lon = nc.addDim("cols", 3);
    const float slice[6] = {1, 2, 3, 4, 5, 6};  // southern row first
    nc.addVar("pr", netCDF::ncFloat, std::vector<NcDim>{time, lat, lon}).putVar(slice);
  }
  const NetCdfSlice read = readSlice(reader, file + "<pr>");
  ASSERT_EQ(read.nrows, 2);
  ASSERT_EQ(read.ncols, 3);
  // The file rows are 1, 2, 3 and 4, 5, 6. The second one counts as northern, so column 0 becomes
  // 4, 1 and column 1 becomes 5, 2.
  EXPECT_EQ(read.values, (std::vector<double>{4, 1, 5, 2, 6, 3}));
}

TEST_F(NetCdfGridTest, UnpackingKeepsMissingCellsMissing) {
  const std::string file = dir.file("packed.nc");
  {
    NcFile nc(file, NcFile::replace, NcFile::nc4);
    const NcDim t = nc.addDim("t");
    const NcDim x = nc.addDim("x", 4);
    const NcDim y = nc.addDim("y", 1);
    const NcVar a = nc.addVar("a", netCDF::ncShort, std::vector<NcDim>{t, x, y});
    a.putAtt("scale_factor", netCDF::ncDouble, 2.0);
    a.putAtt("add_offset", netCDF::ncDouble, 0.5);
    a.putAtt("missing_value", netCDF::ncShort, short{-9999});
    // A netCDF-4 variable takes its _FillValue only before data is written to it.
    a.putAtt("_FillValue", netCDF::ncShort, short{-32767});
    const short packed[4] = {3, -9999, -32767, 0};
    a.putVar({0, 0, 0}, {1, 4, 1}, packed);
    const NcVar b = nc.addVar("b", netCDF::ncDouble, std::vector<NcDim>{t, x, y});
    b.putAtt("add_offset", netCDF::ncDouble, 10000.0);
    b.putAtt("missing_value", netCDF::ncDouble, 1.0e20);
    const double raw[4] = {1.0e20, std::nan(""), -1.0, 2.5};
    b.putVar({0, 0, 0}, {1, 4, 1}, raw);
  }
  // 3 * 2 + 0.5 = 6.5 and 0 * 2 + 0.5 = 0.5. The missing markers must be compared with the packed
  // numbers: after unpacking, -9999 would be -19997.5 and pass as a value.
  EXPECT_EQ(readSlice(reader, file + "<a>0").values,
            (std::vector<double>{6.5, -9999.0, -9999.0, 0.5}));
  // NaN counts as missing as well as the marker 1.0e20. The negative raw value -1 is a real one
  // and becomes -1 + 10000 = 9999.
  EXPECT_EQ(readSlice(reader, file + "<b>0").values,
            (std::vector<double>{-9999.0, -9999.0, 9999.0, 10002.5}));
}

TEST_F(NetCdfGridTest, ReadErrorsStopWithTheirCodes) {
  const std::string file = dir.file("ok.nc");
  const auto a = labelledGrid(0.0);
  writer.writeGrid(true, a.data(), nullptr, file, "v", -9999.0, 3, 4);
  {
    // A variable without a time dimension, for the last case.
    NcFile nc(dir.file("flat.nc"), NcFile::replace, NcFile::nc4);
    const NcDim x = nc.addDim("x", 2);
    const NcDim y = nc.addDim("y", 2);
    const double flat[4] = {1, 2, 3, 4};
    nc.addVar("flat", netCDF::ncDouble, std::vector<NcDim>{x, y}).putVar(flat);
  }
  struct Case {
    std::string gridName;
    int code;
    std::string message;
  };
  // A name without brackets, without a file or without the closing bracket is malformed and gives
  // 50. An empty variable name has the right form and fails later with 26, like an unknown
  // variable, a missing file or step 1 of a file that holds only step 0.
  const Case cases[] = {
      {file, 50, "Give netcdf input files as filename<varname>timestep."},
      {"<v>0", 50, "Give netcdf input files as filename<varname>timestep."},
      {file + "<v", 50, "Give netcdf input files as filename<varname>timestep."},
      {file + "<>0", 26, "No variable name given for reading from netCDF."},
      {file + "<w>0", 26, "cannot find variable w in file " + file + " for reading from netCDF."},
      {file + "<v>1", 26, "exception occured when reading from netCDF file " + file +
                              ". Internal message is: time step 1"},
      {dir.file("missing.nc") + "<v>0", 26,
       "exception occured when reading from netCDF file " + dir.file("missing.nc")},
      {dir.file("flat.nc") + "<flat>0", 26, "has 2 dimensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gridName);
    console.str("");
    EXPECT_EQ(thrownCodeOrZero([&] { readSlice(reader, c.gridName); }), c.code);
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    EXPECT_EQ(diagnostics.level(), kLevelFatal);
  }
}

TEST_F(NetCdfGridTest, AtMostTwoHundredFilesStayOpen) {
  RunFiles outsideRun;
  const auto numbered = [&](std::size_t i) { return dir.file(std::to_string(i) + ".nc"); };
  // The <= makes one file more than the limit. Each holds its own number as its value, so a read
  // shows which file it came from.
  for (std::size_t i = 0; i <= NetCdfGridReader::kMaxOpenFiles; ++i) {
    NcFile nc(numbered(i), NcFile::replace, NcFile::classic);
    const NcDim t = nc.addDim("t", 1);
    const NcDim x = nc.addDim("x", 1);
    const NcDim y = nc.addDim("y", 1);
    const double value = static_cast<double>(i);
    nc.addVar("v", netCDF::ncDouble, std::vector<NcDim>{t, x, y}).putVar(&value);
  }
  std::vector<double> values;
  int nrows = 0;
  int ncols = 0;
  for (std::size_t i = 0; i < NetCdfGridReader::kMaxOpenFiles; ++i) {
    reader.readGrid(numbered(i) + "<v>0", values, nrows, ncols, outsideRun);
  }
  EXPECT_EQ(reader.openFileCount(), NetCdfGridReader::kMaxOpenFiles);
  reader.readGrid(numbered(0) + "<v>0", values, nrows, ncols, outsideRun);  // cached: still fine
  EXPECT_EQ(values, std::vector<double>{0.0});
  // At the limit the reader refuses a further file and does not close an older one to make room.
  // The literal 200 is the index of the one file not opened yet and must change together with
  // kMaxOpenFiles.
  EXPECT_EQ(thrownCodeOrZero([&] {
              reader.readGrid(numbered(200) + "<v>0", values, nrows, ncols, outsideRun);
            }),
            1100);
  reader.closeAll();
  EXPECT_EQ(reader.openFileCount(), 0u);
  // With the slots free again, the file refused before reads normally.
  reader.readGrid(numbered(200) + "<v>0", values, nrows, ncols, outsideRun);
  EXPECT_EQ(values, std::vector<double>{200.0});
}

TEST(NetCdfNames, VariableNameAndFileName) {
  struct Case {
    const char* path;
    const char* variable;
  };
  // The name is the part after the last slash or backslash, cut at its first dot, without '_' and
  // '-'. The dot in the folder a.b does not count, so "/a.b/c_d" gives "cd".
  const Case cases[] = {
      {"/out/snow_cover-2.grd", "snowcover2"},
      {"C:\\out\\dir\\evap_act.mit.nc", "evapact"},
      {"plain", "plain"},
      {"/a.b/c_d", "cd"},
  };
  for (const auto& c : cases) EXPECT_EQ(variableNameFromPath(c.path), c.variable) << c.path;
  std::string name = "/out/snow_cover-2.grd";
  appendNcSuffix(name);
  EXPECT_EQ(name, "/out/snow_cover-2.grd.nc");
}

}  // namespace
