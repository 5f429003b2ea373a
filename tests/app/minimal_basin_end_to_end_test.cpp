// halvovzo on the small basin of tests/data/minimal_basin: the set-up ends
// cleanly and writes the derived grids; broken inputs end the run with their
// message and exit code.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGridValues;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

using halvo_test::N;
// These constants repeat the geometry of the copied basin's grids, and the header string in
// BrokenInputsStopTheRunWithTheirCode spells out the same numbers again, so a change of the grid
// has to reach all three.
constexpr int kMinimalColumns = 6;
constexpr int kMinimalRows = 5;
constexpr double kCellSize = 50.0;    // [m]
constexpr double kXllCorner = 4000.0;  // [m]
// Southern edge of the grid, whereas rows count from the north: row 5 lies at 7000 and row 1 at
// 7000 + 4 * 50 = 7200.
constexpr double kYllCorner = 7000.0;  // [m]

// Row by row from the north, so row r, column c is element (r - 1) * 6 + c - 1; row 2, column 5 is
// element 10, a 2. The tests only ask whether an element is N, not which zone it has.
const std::vector<double> kMinimalZones = {N, N, 1, 1, N, N,  //
                                    N, 1, 1, 1, 2, N,  //
                                    1, 1, 1, 2, 2, 2,  //
                                    N, 1, 2, 2, 2, N,  //
                                    N, N, 2, 2, N, N};

// A copy of the basin in a fresh folder.
class Basin {
 public:
  Basin() {
    halvo_test::copyFolderFiles(std::filesystem::path(HALVO_TEST_DATA_DIR) / "minimal_basin",
                                folder_.path());
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // Runs inside the copy, so the grids the program writes are found through file() and vanish from
  // no other test's folder. It is const although it changes files on disk.
  halvo_test::CommandResult run() const {
    return halvo_test::runHalvovzoIn(folder_.path(), "minimal.ctl");
  }

 private:
  TempDir folder_;
};

TEST(MinimalBasin, SetUpWritesTheDerivedGrids) {
  const Basin basin;
  const halvo_test::CommandResult run = basin.run();
  // Without a finished set-up there are no grids to read, so the test ends here.
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("end of initialization reached..."), std::string::npos);
  EXPECT_NE(run.output.find("5 replaced by 1 ..."), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("20 replaced by 2 ..."), std::string::npos) << run.output;

  // Plane rising 2 m a cell of 50 m to the north and to the east: it faces
  // south-west.
  const double slope = std::atan(std::hypot(2.0, 2.0) / kCellSize) * 180.0 / M_PI;  // [deg]
  struct Expected {
    const char* file;
    // Row and column count from 1, as in the loops below.
    std::function<double(int row, int col)> inside;  // value on a model cell
  };
  // The expected cx and cy are a cell's lower-left corner, not its centre: column 1 gives 4000,
  // column 6 gives 4250. The slope is atan(2.83 / 50), about 3.24 degrees, and 225 is south-west,
  // clockwise from north.
  const Expected grids[] = {
      {"zone.intern.rca", [](int, int) { return 1.0; }},
      {"zone.intern.csx", [](int, int) { return kCellSize; }},
      {"zone.intern.csy", [](int, int) { return kCellSize; }},
      {"zone.intern.cx", [](int, int col) { return kXllCorner + (col - 1) * kCellSize; }},
      {"zone.intern.cy", [](int row, int) { return kYllCorner + (kMinimalRows - row) * kCellSize; }},
      {"dem.intern.sl", [slope](int, int) { return slope; }},
      {"dem.intern.ex", [](int, int) { return 225.0; }},
  };
  for (const Expected& grid : grids) {
    const std::vector<double> values = asciiGridValues(basin.file(grid.file));
    // Must hold before the loops, which index the 30 values unchecked.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(kMinimalColumns * kMinimalRows)) << grid.file;
    for (int r = 1; r <= kMinimalRows; ++r) {
      for (int c = 1; c <= kMinimalColumns; ++c) {
        const std::size_t i = static_cast<std::size_t>((r - 1) * kMinimalColumns + c - 1);
        // True only for names that start with "dem"; these grids are compared on every cell and
        // with a wider tolerance.
        if (std::string(grid.file).rfind("dem", 0) == 0) {
          // Slope and aspect cover the whole elevation model.
          EXPECT_NEAR(values[i], grid.inside(r, c), 1e-4) << grid.file << " " << r << "," << c;
        } else if (kMinimalZones[i] == N) {
          // Outside the zones the marker itself must be written, hence the exact comparison.
          EXPECT_EQ(values[i], N) << grid.file << " " << r << "," << c;
        } else {
          EXPECT_NEAR(values[i], grid.inside(r, c), 1e-6) << grid.file << " " << r << "," << c;
        }
      }
    }
  }
  // The soil grids of the TOPMODEL build are not made by this program.
  EXPECT_FALSE(std::filesystem::exists(basin.file("soil.intern.fk")));
}

TEST(MinimalBasin, BrokenInputsStopTheRunWithTheirCode) {
  struct Case {
    const char* name;
    const char* file;  // replaced, or removed when the content is empty
    std::string content;
    int exitCode;
    const char* message;
  };
  const std::string header =
      "ncols 6\nnrows 5\nxllcorner 4000\nyllcorner 7000\ncellsize 50\nnodata_value -9999\n";
  std::string noData = header;
  for (int r = 0; r < kMinimalRows; ++r) noData += "-9999 -9999 -9999 -9999 -9999 -9999\n";
  std::string soil = readTextFile(std::string(HALVO_TEST_DATA_DIR) + "/minimal_basin/soil.asc");
  // Changes only the last "10", and to a code of equal length, so one cell has a soil type the
  // control file lacks.
  soil.replace(soil.rfind("10"), 2, "30");
  // The first line of the header, "ncols 6" with its line break, is 8 characters long, so
  // substr(8) drops just that line for "columns 6" to take its place.
  const Case cases[] = {
      {"zone grid without a model cell", "zone.asc", noData, 7,
       "all cells in the zone grid zone.asc are NODATA!"},
      {"header the reader does not accept", "zone.asc", "columns 6\n" + header.substr(8), 22,
       "could not recognise file format (ascii, float or double) for zone.asc"},
      {"zone grid missing", "zone.asc", "", 21, "error opening zone.asc"},
      {"land-use grid missing", "landuse.asc", "", 21, "landuse.asc"},
      {"unknown soil code", "soil.asc", soil, 32,
       "soil type 30 in grid soil.asc (soil_types)\nis not present in the control file"},
  };
  for (const Case& c : cases) {
    const Basin basin;
    // Empty content stands for a missing file, so a case cannot test an empty one.
    if (c.content.empty()) {
      std::filesystem::remove(basin.file(c.file));
    } else {
      writeTextFile(basin.file(c.file), c.content);
    }
    const halvo_test::CommandResult run = basin.run();
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.output;
    // The message may be any part of the output; for the land-use grid the file name is enough.
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find("Exception " + std::to_string(c.exitCode) + " caught at top level!"),
              std::string::npos)
        << c.name;
  }
}

}  // namespace
