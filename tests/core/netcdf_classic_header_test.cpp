/*
 * Puts small netCDF files through both the header check and the grid reader and expects the two to
 * agree: an empty fault text goes with a slice that reads, a named fault with a fatal stop. One
 * classic file assembled by hand is the base, and each malformed case edits a header part of a
 * fresh copy before it is written to disk. A second route lets the netCDF library write the same
 * kind of grid in four formats, which must pass the check and come back with their values.
 */
#include "core/netcdf_classic_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <netcdf.h>

#include "core/diagnostics_stream.h"
#include "core/netcdf_grid.h"
#include "netcdf_slice.h"
#include "support/test_support.h"

namespace {

// Fills the text from its last byte backwards with the low 8 bits of what is left, so
// bigEndian(0x0A, 4) gives 00 00 00 0A on a host of either byte order. Bits above the requested
// width are dropped.
std::string bigEndian(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) {
    out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
  }
  return out;
}
std::string word(std::uint64_t value) { return bigEndian(value, 4); }
// Length, characters, then zeros up to a multiple of four: "title" takes 4 + 5 + 3 = 12 bytes. The
// outer % 4 keeps a name whose length is already a multiple of four from getting four zeros more.
std::string nameField(const std::string& name) {
  return word(name.size()) + name + std::string((4 - name.size() % 4) % 4, '\0');
}

// A CDF-1 file written byte by byte: record dimension "t" (one record),
// "x" = 4, "y" = 3, a global text attribute, and float variable "v"(t, x, y)
// with a "missing_value" attribute, holding 0..11. Each malformed case below
// changes one part of it.
struct ClassicFile {
  std::string magic = std::string("CDF\x01", 4);
  std::string records = word(1);
  // Length 0 marks the record dimension. Variables refer to dimensions by position in this list: t
  // is 0, x is 1, y is 2.
  std::string dimensions = word(0x0A) + word(3) + nameField("t") + word(0) + nameField("x") +
                           word(4) + nameField("y") + word(3);
  // The cases replace fields by offset: tag at 0, count at 4, name field at 8 to 19, attribute
  // type at 20, number of values at 24. A change to the name moves the last two. The explicit
  // length 4 keeps the padding zero after "abc".
  std::string globalAttributes = word(0x0C) + word(1) + nameField("title") + word(2) + word(3) +
                                 std::string("abc\0", 4);
  // Tag, count and the 8 bytes of the name field put the number of dimensions at 16 and the three
  // dimension ids at 20, 24 and 28. The case with the unknown dimension overwrites the one at 24.
  std::string variableHead = word(0x0B) + word(1) + nameField("v") + word(3) + word(0) + word(1) +
                             word(2) + word(0x0C) + word(1) + nameField("missing_value") +
                             word(5) + word(1) + word(0xC61C3C00);  // -9999.0f
  std::string variableTail = word(5) + word(48);                    // float, 48 bytes a record
  bool cutInsideVariables = false;  // the file ends before the variable's type

  std::string bytes() const {
    if (cutInsideVariables) {
      return magic + records + dimensions + globalAttributes + variableHead;
    }
    const std::string head = magic + records + dimensions + globalAttributes + variableHead +
                             variableTail;
    std::string data;
    for (std::uint32_t i = 0; i < 12; ++i) {
      float value = static_cast<float>(i);
      std::uint32_t bits = 0;
      static_assert(sizeof bits == sizeof value);
      // Copies the bit pattern of the float so that word() can store it in big-endian order.
      std::memcpy(&bits, &value, sizeof bits);
      data += word(bits);
    }
    // The last header field is the offset of the data. It takes four bytes itself, hence the + 4,
    // and is computed from the edited parts, so it stays right when a case changes their length.
    return head + word(head.size() + 4) + data;  // data right after the header
  }
};

// The order of the members matters: diagnostics needs the console and the folder, and the reader
// is given a pointer to diagnostics.
class NetCdfClassicHeaderTest : public ::testing::Test {
 protected:
  halvo_test::TempDir dir;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), 4};
  NetCdfGridReader reader{&diagnostics};

  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    halvo_test::writeTextFile(path, bytes);
    return path;
  }
};

TEST_F(NetCdfClassicHeaderTest, HandWrittenFileIsConsistentAndReads) {
  const std::string file = write("hand.nc", ClassicFile{}.bytes());
  EXPECT_EQ(classicNetCdfHeaderFault(file), "");
  const NetCdfSlice read = readSlice(reader, file + "<v>0");
  EXPECT_EQ(read.nrows, 3);
  EXPECT_EQ(read.ncols, 4);
  // No row coordinate: the file's last row is the northern one.
  EXPECT_EQ(read.values, (std::vector<double>{2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9}));
}

TEST_F(NetCdfClassicHeaderTest, MalformedHeadersStopWithTheUnreadableFileCode) {
  struct Case {
    const char* name;
    std::function<void(ClassicFile&)> change;
    const char* fault;
  };
  // One complete entry, so that the cases using it are wrong in the list's tag or count and not in
  // the entry.
  const std::string first = nameField("t") + word(0);
  // 0xFF000003 and 0x80000000 have the top bit set, which makes them negative as signed 32-bit
  // numbers. The fault column holds only a part of the expected text.
  const Case cases[] = {
      {"dimension count far beyond the file",
       [&](ClassicFile& f) { f.dimensions = word(0x0A) + word(0x00EAFFFF) + first; },
       "dimension list announces 15400959 entries"},
      {"dimension name longer than the file",
       [](ClassicFile& f) { f.dimensions = word(0x0A) + word(1) + word(5000) + "t"; },
       "dimension name reaches beyond the end of the file"},
      {"dimension name length negative",
       [](ClassicFile& f) { f.dimensions = word(0x0A) + word(1) + word(0xFF000003) + "t"; },
       "dimension name length is negative"},
      {"absent list with entries",
       [&](ClassicFile& f) { f.dimensions = word(0) + word(3) + first; },
       "absent dimension list with 3 entries"},
      {"list with a wrong tag",
       [](ClassicFile& f) { f.dimensions.replace(0, 4, word(0x0B)); },
       "dimension list has tag 11"},
      {"negative number of records", [](ClassicFile& f) { f.records = word(0x80000000); },
       "number of records is negative"},
      {"attribute type known only to CDF-5 files",
       [](ClassicFile& f) { f.globalAttributes.replace(20, 4, word(7)); },
       "attribute type 7 is unknown"},
      {"attribute values beyond the file",
       [](ClassicFile& f) { f.globalAttributes.replace(24, 4, word(0x10000000)); },
       "attribute values reach beyond the end of the file"},
      {"variable over a dimension that does not exist",
       [](ClassicFile& f) { f.variableHead.replace(24, 4, word(3)); },
       "dimension id 3 is not in the dimension list"},
      {"variable type unknown", [](ClassicFile& f) { f.variableTail.replace(0, 4, word(0)); },
       "variable type 0 is unknown"},
      {"header cut inside the variable list",
       [](ClassicFile& f) { f.cutInsideVariables = true; },
       "variable type reaches beyond the end of the file"},
      {"CDF-5 magic on 4-byte counts",
       [](ClassicFile& f) { f.magic.back() = '\x05'; }, "malformed classic-format header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClassicFile classic;
    c.change(classic);
    const std::string file = write("bad.nc", classic.bytes());
    // Every case reuses the name bad.nc and the reader keeps files open between reads, so nothing
    // may stay open from an earlier case.
    reader.closeAll();
    EXPECT_NE(classicNetCdfHeaderFault(file).find(c.fault), std::string::npos)
        << classicNetCdfHeaderFault(file);
    // Emptied so that the message looked for below can only come from this case.
    console.str("");
    EXPECT_EQ(halvo_test::thrownCode([&] { readSlice(reader, file + "<v>0"); }), 26);
    EXPECT_TRUE(halvo_test::contains(
        console.str(), "exception occured when reading from netCDF file " + file +
                           ". Internal message is: malformed classic-format header"))
        << console.str();
    EXPECT_EQ(diagnostics.level(), kLevelFatal);
  }
}

// Files the netCDF library writes in each of its formats pass the check and
// read; the netCDF-4 (HDF5) file is the library's own to decode.
TEST_F(NetCdfClassicHeaderTest, LibraryWrittenFilesOfEveryFormatRead) {
  struct Format {
    const char* name;
    int mode;
  };
  const Format formats[] = {{"classic", 0},
                            {"64-bit offset", NC_64BIT_OFFSET},
                            {"64-bit data", NC_64BIT_DATA},
                            {"netCDF-4", NC_NETCDF4}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.name);
    const std::string file = dir.file(std::string(format.name) + ".nc");
    int id = 0;
    int t = 0;
    int x = 0;
    int y = 0;
    int v = 0;
    ASSERT_EQ(nc_create(file.c_str(), NC_CLOBBER | format.mode, &id), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "t", NC_UNLIMITED, &t), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "x", 2, &x), NC_NOERR);
    ASSERT_EQ(nc_def_dim(id, "y", 2, &y), NC_NOERR);
    // The rows are already in the order the reader returns, so the values come back exactly as
    // written.
    const double yCoordinate[2] = {5100.0, 5000.0};  // north first
    int yVariable = 0;
    ASSERT_EQ(nc_def_var(id, "y", NC_DOUBLE, 1, &y, &yVariable), NC_NOERR);
    const int dims[3] = {t, x, y};
    ASSERT_EQ(nc_def_var(id, "v", NC_DOUBLE, 3, dims, &v), NC_NOERR);
    ASSERT_EQ(nc_put_att_text(id, NC_GLOBAL, "title", 4, "test"), NC_NOERR);
    // The classic formats accept data only after define mode has ended.
    ASSERT_EQ(nc_enddef(id), NC_NOERR);
    ASSERT_EQ(nc_put_var_double(id, yVariable, yCoordinate), NC_NOERR);
    const double slice[4] = {1.5, 2.5, 3.5, 4.5};
    const std::size_t start[3] = {0, 0, 0};
    // One record of 2 by 2 cells; writing record 0 makes the unlimited dimension one long.
    const std::size_t count[3] = {1, 2, 2};
    ASSERT_EQ(nc_put_vara_double(id, v, start, count, slice), NC_NOERR);
    ASSERT_EQ(nc_close(id), NC_NOERR);

    EXPECT_EQ(classicNetCdfHeaderFault(file), "");
    EXPECT_EQ(readSlice(reader, file + "<v>0").values, (std::vector<double>{1.5, 2.5, 3.5, 4.5}));
  }
}

}  // namespace
