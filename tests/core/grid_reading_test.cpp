#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/gif_raster.h"
#include "core/model_object.h"
#include "core/netcdf_grid.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::WorkingDirectory;

// Code thrown by `action`, or 0 when it returns normally.
template <class Action>
int thrownCode(Action&& action) {
  return halvo_test::thrownCode(action, 0);
}

// Cell values of a test grid, row 1 (north) first.
using Rows = std::vector<std::vector<double>>;

struct Geometry {
  double xllcorner = 0.0;  // [m]
  double yllcorner = 0.0;  // [m]
  double cellsize = 1.0;   // [m]
  double nodata = -9999.0;
};

std::string textGrid(const Rows& rows, const Geometry& g) {
  std::ostringstream text;
  text.precision(17);
  text << "ncols " << rows.front().size() << "\nnrows " << rows.size() << "\nxllcorner "
       << g.xllcorner << "\nyllcorner " << g.yllcorner << "\ncellsize " << g.cellsize
       << "\nnodata_value " << g.nodata << '\n';
  for (const auto& row : rows) {
    for (double v : row) text << v << ' ';
    text << '\n';
  }
  return text.str();
}

// Binary grid: twelve header values (the sixth -9999), then the rows.
template <class Value>
std::string binaryGrid(const Rows& rows, const Geometry& g) {
  std::vector<Value> values = {static_cast<Value>(rows.front().size()),
                               static_cast<Value>(rows.size()),
                               static_cast<Value>(g.xllcorner),
                               static_cast<Value>(g.yllcorner),
                               static_cast<Value>(g.cellsize),
                               static_cast<Value>(-9999.0),
                               0, 0, 0, 0, 0, 0};
  for (const auto& row : rows) {
    for (double v : row) values.push_back(static_cast<Value>(v));
  }
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(Value));
}

// A GIF whose palette indices are the given class values (-9999 as 255),
// encoded by giflib's gifbuild, an encoder independent of ours.
bool writeGif(const halvo_test::TempDir& dir, const std::string& path, const Rows& rows) {
  std::ostringstream text;
  const std::size_t width = rows.front().size();
  text << "screen width " << width << "\nscreen height " << rows.size()
       << "\nscreen colors 256\nscreen background 0\nscreen map\n";
  for (int i = 0; i < 256; ++i) text << "  rgb " << i << ' ' << i << ' ' << i << '\n';
  text << "end\nimage\nimage left 0\nimage top 0\nimage bits " << width << " by " << rows.size()
       << " hex\n";
  for (const auto& row : rows) {
    for (double v : row) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", v <= -9999.0 ? 255 : static_cast<int>(v));
      text << hex;
    }
    text << '\n';
  }
  const std::string description = dir.file("gif_description.txt");
  halvo_test::writeTextFile(description, text.str());
  return halvo_test::runCommand("gifbuild '" + description + "' > '" + path + "' 2>/dev/null")
             .exitCode == 0;
}

// netCDF slice in the shared layout, written by the model's own writer.
void writeNetcdf(DiagnosticsStream* diagnostics, const std::string& path, const Rows& rows) {
  const int nrows = static_cast<int>(rows.size());
  const int ncols = static_cast<int>(rows.front().size());
  std::vector<double> values(static_cast<std::size_t>(nrows * ncols));
  for (int c = 0; c < ncols; ++c) {
    for (int r = 0; r < nrows; ++r) values[static_cast<std::size_t>(c * nrows + r)] = rows[r][c];
  }
  NetCdfGridWriter writer(diagnostics);
  writer.writeGrid(true, values.data(), nullptr, path, "grid", -9999.0, nrows, ncols);
}

// A grid that readGrid allocated, freed as readGrid's contract says.
class ReadResult {
 public:
  ReadResult(modelobject& object, GridMatrix grid, int firstRow, int lastRow)
      : object_(&object), grid_(grid), firstRow_(firstRow), lastRow_(lastRow) {}
  ReadResult(ReadResult&& other) noexcept
      : object_(other.object_), grid_(other.grid_), firstRow_(other.firstRow_),
        lastRow_(other.lastRow_) {
    other.grid_ = nullptr;
  }
  ReadResult(const ReadResult&) = delete;
  ReadResult& operator=(const ReadResult&) = delete;
  ReadResult& operator=(ReadResult&&) = delete;
  ~ReadResult() {
    if (grid_ != nullptr) object_->freeMatrix(grid_, firstRow_, lastRow_, 0, object_->ncols);
  }
  double* operator[](int row) const { return grid_[row]; }

 private:
  modelobject* object_;
  GridMatrix grid_;
  int firstRow_;
  int lastRow_;
};

class GridReadingTest : public ::testing::Test {
 protected:
  GridReadingTest() { std::filesystem::create_directory(dir.path() / "init"); }

  // A model object of the given size and geometry; retry waits are recorded,
  // not slept.
  std::unique_ptr<modelobject> newObject(int nrows, int ncols, const Geometry& g) {
    auto object = std::make_unique<modelobject>(&diagnostics, "unused");
    object->moduleName = "reader_test";
    object->nrows = nrows;
    object->ncols = ncols;
    object->firstRow = 1;
    object->lastRow = nrows;
    object->xllcorner = g.xllcorner;
    object->yllcorner = g.yllcorner;
    object->cellsize = g.cellsize;
    object->nodata = -9999.0;
    object->gridRegistry = &registry;
    object->initialStateDirectory = &initialStateDirectory;
    object->gridOpenRetryWait = [this](std::chrono::milliseconds wait) {
      waits.push_back(wait);
      if (onWait) onWait(static_cast<int>(waits.size()));
    };
    return object;
  }

  // Reads with allocation and returns the grid (owned by the test).
  ReadResult read(modelobject& object, const std::string& name, int fillCode = 0,
                     double fillValue = 0.0, bool neighbourSearch = true) {
    GridMatrix grid = nullptr;
    object.readGrid(name, grid, fillCode, true, true, fillValue, neighbourSearch, true, 0, false);
    return ReadResult(object, grid, 1, object.nrows);
  }

  void expectGrid(const ReadResult& grid, const Rows& expected, double tolerance = 0.0) {
    for (std::size_t r = 0; r < expected.size(); ++r) {
      for (std::size_t c = 0; c < expected[r].size(); ++c) {
        EXPECT_NEAR(grid[r + 1][c + 1], expected[r][c], tolerance)
            << "row " << r + 1 << " column " << c + 1;
      }
    }
  }

  std::string initFile(const std::string& name) const { return dir.file("init/" + name); }

  halvo_test::TempDir dir;
  std::string initialStateDirectory = dir.file("init/");
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), kLevelDebug};
  GridRegistry registry;
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(int)> onWait;
};

}  // namespace

namespace {

// Class values 1..250 with one cell without data: the same grid is written in
// every form (GIF as palette indices) and must come back unchanged.
const Rows kClassGrid = {{12, 40, 7, 127, 128},
                         {200, 3, -9999, 55, 90},
                         {1, 2, 250, 66, 77},
                         {100, 101, 102, 103, 9}};

// The physical value of a GIF class with the default class mapping.
double convertedClass(double v) {
  if (v <= -9999.0) return v;
  return 8.916787e-05 * std::exp(0.0767528404 * v);
}

Rows replaced(Rows rows, double from, double to) {
  for (auto& row : rows) {
    for (double& v : row) {
      if (v == from) v = to;
    }
  }
  return rows;
}

}  // namespace

TEST_F(GridReadingTest, SameGridInEveryFormGivesTheSameValues) {
  // The model grid lies where a GIF is placed when its reader has no
  // reference point of its own.
  const Geometry model{255000.0, -160000.0, 1000.0};
  struct Case {
    const char* name;
    const char* fileName;  // relative: resolved against the initial state folder
    std::function<bool()> write;
    std::function<void(modelobject&)> prepare;
    bool classes;  // GIF: the class values are converted
  };
  const Case cases[] = {
      {"text", "grid.asc",
       [&] { halvo_test::writeTextFile(initFile("grid.asc"), textGrid(kClassGrid, model)); return true; },
       nullptr, false},
      {"text whose nodata value is 0", "zero.asc",
       [&] {
         Geometry zeroNodata = model;
         zeroNodata.nodata = 0.0;
         halvo_test::writeTextFile(initFile("zero.asc"),
                                   textGrid(replaced(kClassGrid, -9999.0, 0.0), zeroNodata));
         return true;
       },
       nullptr, false},
      {"binary double", "grid.dbl",
       [&] { halvo_test::writeTextFile(initFile("grid.dbl"), binaryGrid<double>(kClassGrid, model)); return true; },
       nullptr, false},
      {"binary float", "grid.flt",
       [&] { halvo_test::writeTextFile(initFile("grid.flt"), binaryGrid<float>(kClassGrid, model)); return true; },
       nullptr, false},
      {"netCDF of the model's size", "grid.nc<grid>0",
       [&] { writeNetcdf(&diagnostics, initFile("grid.nc"), kClassGrid); return true; },
       [](modelobject& o) { o.setReferencePoint(nullptr, 9999.0, 9999.0, 9999.0); }, false},
      {"netCDF placed by its lower-left cell centre", "grid.nc<grid>0",
       [&] { writeNetcdf(&diagnostics, initFile("grid.nc"), kClassGrid); return true; },
       [&](modelobject& o) {
         o.setReferencePoint(nullptr, model.xllcorner + 500.0, model.yllcorner + 500.0, 1000.0);
       },
       false},
      {"GIF without reference point", "grid.gif",
       [&] { return halvo_test::haveTool("gifbuild") && writeGif(dir, initFile("grid.gif"), kClassGrid); },
       nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.write()) {
      ADD_FAILURE() << "gifbuild (giflib-tools, scripts/install-deps.sh) is needed";
      continue;
    }
    auto object = newObject(4, 5, model);
    if (c.prepare) c.prepare(*object);
    const ReadResult grid = read(*object, c.fileName);
    Rows expected = kClassGrid;
    if (c.classes) {
      for (auto& row : expected) {
        for (double& v : row) v = convertedClass(v);
      }
    }
    expectGrid(grid, expected, c.classes ? 1e-12 : 0.0);
    if (c.classes) {
      // The default reference point stays with the object.
      EXPECT_EQ(object->referenceX, 255000.0);
      EXPECT_EQ(object->referenceY, -160000.0);
      EXPECT_EQ(object->referenceCellSize, 1000.0);
    }
  }
  EXPECT_TRUE(waits.empty());
}

TEST_F(GridReadingTest, CornersAreComparedAsRealCoordinates) {
  const Rows source = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  struct Case {
    const char* name;
    double fileX;
    double fileY;
    double modelX;
    double modelY;
    Rows expected;
  };
  const Case cases[] = {
      {"same fractional corner: copied", 10.25, 3.75, 10.25, 3.75, source},
      {"corner a millionth of a cell off: copied", 10.250001, 3.75, 10.25, 3.75, source},
      // Half a cell east: each model cell centre lies between two source
      // centres; the westernmost continues the border value.
      {"half a cell east: interpolated", 10.5, 3.0, 10.0, 3.0,
       {{10, 15, 25, 35}, {50, 55, 65, 75}}},
      {"half a cell north: interpolated", 10.0, 3.5, 10.0, 3.0,
       {{30, 40, 50, 60}, {50, 60, 70, 80}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::writeTextFile(initFile("shifted.asc"),
                              textGrid(source, {c.fileX, c.fileY, 1.0, -9999.0}));
    auto object = newObject(2, 4, {c.modelX, c.modelY, 1.0});
    const ReadResult grid = read(*object, "shifted.asc");
    expectGrid(grid, c.expected, 1e-9);
    EXPECT_EQ(object->gridHeader[2], c.fileX);
    EXPECT_EQ(object->gridHeader[3], c.fileY);
  }
}

TEST_F(GridReadingTest, CoarserGridIsResampledBilinearly) {
  // Model: 4 x 4 cells of 100 m; source: 2 x 2 cells of 200 m over the same
  // area. Model cell centres lie a quarter or three quarters of a source cell
  // from the source centres; the outer ones beyond them keep border values.
  const Geometry model{0.0, 0.0, 100.0};
  const Geometry coarse{0.0, 0.0, 200.0};
  const double nd = -9999.0;
  struct Case {
    const char* name;
    std::string content;
    bool masked;
    Rows expected;
  };
  const Case cases[] = {
      {"text", textGrid({{10, 20}, {30, 50}}, coarse), false,
       {{10, 12.5, 17.5, 20},
        {15, 18.125, 24.375, 27.5},
        {25, 29.375, 38.125, 42.5},
        {30, 35, 45, 50}}},
      // A missing source cell spoils every model cell it has weight in.
      {"binary with a missing cell", binaryGrid<double>({{10, nd}, {30, 50}}, coarse), false,
       {{10, nd, nd, nd}, {15, nd, nd, nd}, {25, nd, nd, nd}, {30, 35, 45, 50}}},
      {"binary under a mask", binaryGrid<float>({{10, 20}, {30, 50}}, coarse), true,
       {{10, 12.5, 17.5, -10000}, {15, 18.125, 24.375, 27.5},
        {25, 29.375, 38.125, 42.5}, {nd, 35, 45, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::writeTextFile(initFile("coarse.grd"), c.content);
    auto object = newObject(4, 4, model);
    OwnedGrid mask(nullptr, 4, 4);
    mask.fill(1.0);
    mask[4][1] = -9999.0;
    mask[1][4] = -10000.0;
    if (c.masked) object->referenceMask = mask.get();
    const ReadResult grid = read(*object, "coarse.grd");
    expectGrid(grid, c.expected, 1e-9);
  }
}

TEST_F(GridReadingTest, MissingFileIsRetriedFiveTimesThenStops) {
  struct Case {
    const char* name;
    int appearsAtAttempt;  // 0: never
    int expectedWaits;
    int expectedCode;
  };
  const Case cases[] = {
      {"appears at the third attempt", 3, 2, 0},
      {"never appears", 0, 5, 21},
  };
  const Rows rows = {{1, 2}, {3, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(initFile("late.asc"));
    waits.clear();
    console.str("");
    onWait = [&](int waitNumber) {
      // The wait before attempt n + 1 is wait number n.
      if (waitNumber + 1 == c.appearsAtAttempt) {
        halvo_test::writeTextFile(initFile("late.asc"), textGrid(rows, {}));
      }
    };
    auto object = newObject(2, 2, {});
    GridMatrix grid = nullptr;
    const int code = thrownCode(
        [&] { object->readGrid("late.asc", grid, 0, true, false, 0.0, false, true, 0, false); });
    EXPECT_EQ(code, c.expectedCode);
    ASSERT_EQ(static_cast<int>(waits.size()), c.expectedWaits);
    for (auto wait : waits) EXPECT_EQ(wait, std::chrono::milliseconds(200));
    const std::string text = console.str();
    for (int retriesLeft = 5; retriesLeft > 5 - c.expectedWaits; --retriesLeft) {
      EXPECT_NE(text.find("error opening " + initFile("late.asc") +
                          ". Will try again in 200 ms... (retriesleft = " +
                          std::to_string(retriesLeft) + ")"),
                std::string::npos)
          << retriesLeft;
    }
    EXPECT_EQ(text.find("retriesleft = " + std::to_string(5 - c.expectedWaits)),
              std::string::npos);
    if (code == 0) {
      ReadResult result(*object, grid, 1, 2);
      EXPECT_EQ(result[2][1], 3.0);
    } else {
      EXPECT_NE(text.find("still error opening " + initFile("late.asc") + " - no retry."),
                std::string::npos);
      EXPECT_EQ(grid, nullptr);
    }
  }
  // A retry is a warning in the diagnostics file; only the last failure is fatal.
  std::istringstream lines(halvo_test::readTextFile(dir.file("diag.xml")));
  int retries = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Will try again") != std::string::npos) {
      ++retries;
      EXPECT_NE(line.find("<line level=\"2\""), std::string::npos) << line;
    }
    if (line.find("no retry") != std::string::npos) {
      EXPECT_NE(line.find("<line level=\"0\""), std::string::npos) << line;
    }
  }
  EXPECT_EQ(retries, 7);
}

TEST_F(GridReadingTest, HolesInsideTheModelAreaAreFilled) {
  // 13 x 5 cells; only the target cell belongs to the model area, so it is
  // the one missing cell whenever the file has no value there.
  const double nd = -9999.0;
  struct Cell {
    int row;
    int column;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Cell> data;  // every other cell holds nodata in the file
    int targetRow;           // column 3
    int fillCode;
    bool neighbourSearch;
    int expectedCode;
    double expectedTarget;
    double expectedOutside;  // cell (1, 3), outside the model area
    const char* logFragment;  // null: no model log is written
  };
  const std::string file = initFile("holes.asc");
  const Case cases[] = {
      {"value directly north at distance 2", {{1, 3, 7}}, 3, 1, true, 0, 7, nd,
       "y: 3 x: 3  in "},
      // Ring 1 reaches two columns east in the row below but only straight
      // north in the row above.
      {"two columns east in the row below before north-east", {{2, 4, 5}, {4, 5, 9}}, 3, 1,
       true, 0, 9, nd, "-9999.000000 replaced by 9.000000!"},
      {"value north at distance 11 is too far", {{1, 3, 7}}, 12, 1, true, 25, nd, 7,
       "is a too big hole at x/y = 3/12\n!\n"},
      {"without search the fill value is used", {{1, 3, 7}}, 12, 1, false, 0, -1.5, nd,
       "1 nodata values replaced!"},
      {"fill code 2 uses the fill value", {{2, 3, 7}}, 3, 2, true, 0, -1.5, nd,
       "1 nodata values replaced!"},
      {"fill code 3 fills nothing", {{1, 3, 7}}, 3, 3, true, 0, nd, 7, nullptr},
      {"nothing missing: cells outside keep their values", {{1, 3, 7}, {3, 3, 4}}, 3, 1, true,
       0, 4, 7, ""},
  };
  WorkingDirectory inside(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("modell_0.log"));
    Rows rows(13, std::vector<double>(5, nd));
    for (const Cell& cell : c.data) rows[cell.row - 1][cell.column - 1] = cell.value;
    halvo_test::writeTextFile(file, textGrid(rows, {}));
    OwnedGrid zone(nullptr, 13, 5);
    zone.fill(nd);
    zone[c.targetRow][3] = 1.0;
    registry[1].data = zone.get();

    auto object = newObject(13, 5, {});
    GridMatrix grid = nullptr;
    const int code = thrownCode([&] {
      object->readGrid("holes.asc", grid, c.fillCode, true, false, -1.5, c.neighbourSearch, true,
                       0, false);
    });
    EXPECT_EQ(code, c.expectedCode);
    if (code == 0) {
      ReadResult result(*object, grid, 1, 13);
      EXPECT_EQ(result[c.targetRow][3], c.expectedTarget);
      EXPECT_EQ(result[1][3], c.expectedOutside);
    }
    const bool logWritten = std::filesystem::exists(dir.file("modell_0.log"));
    EXPECT_EQ(logWritten, c.logFragment != nullptr);
    if (c.logFragment != nullptr) {
      EXPECT_NE(halvo_test::readTextFile(dir.file("modell_0.log")).find(c.logFragment),
                std::string::npos)
          << halvo_test::readTextFile(dir.file("modell_0.log"));
    }
  }
  registry[1].data = nullptr;
}

namespace {

// A binary grid (double precision) whose header gives another row count.
std::string withHeaderRows(std::string grid, double rows) {
  std::memcpy(grid.data() + sizeof(double), &rows, sizeof rows);
  return grid;
}

}  // namespace

TEST_F(GridReadingTest, UnreadableGridsStopWithTheirCodes) {
  const Geometry model{0.0, 0.0, 1.0};
  const Rows rows = {{1, 2, 3}, {4, 5, 6}};
  auto cut = [](std::string text, std::size_t bytes) { return text.substr(0, text.size() - bytes); };
  struct Case {
    const char* name;
    std::string content;  // written to the file "bad"
    std::string fileName;
    std::function<void(modelobject&)> prepare;
    int expectedCode;
    std::string message;
  };
  const std::string bad = initFile("bad");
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
  writeNetcdf(&diagnostics, initFile("other.nc"), {{1, 2}, {3, 4}, {5, 6}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::writeTextFile(bad, c.content);
    console.str("");
    auto object = newObject(2, 3, model);
    if (c.prepare) c.prepare(*object);
    GridMatrix grid = nullptr;
    EXPECT_EQ(thrownCode([&] {
                object->readGrid(c.fileName, grid, 0, true, false, 0.0, false, true, 0, false);
              }),
              c.expectedCode);
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    EXPECT_EQ(grid, nullptr);
  }

  // Without allocation a grid must be given.
  halvo_test::writeTextFile(initFile("good.asc"), textGrid(rows, model));
  auto object = newObject(2, 3, model);
  GridMatrix none = nullptr;
  EXPECT_EQ(thrownCode([&] {
              object->readGrid("good.asc", none, 0, false, false, 0.0, false, true, 0, false);
            }),
            22);
  EXPECT_NE(console.str().find("error reading grid " + initFile("good.asc") +
                               " no memory allocated (pointer given to function is NULL)"),
            std::string::npos);
}

TEST_F(GridReadingTest, GridsThatDoNotFitTheirHeaderOrTheModelStop) {
  const Geometry model{0.0, 0.0, 1.0};
  const Rows rows = {{1, 2, 3}, {4, 5, 6}};
  const Rows threeRows = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const std::string bad = initFile("bad");
  const std::string asked = ": its header asks for 2 x 3 = 6 values, but the file holds ";
  const auto edited = [](std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string content;
    std::string message;
  };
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
    EXPECT_EQ(thrownCode([&] {
                object->readGrid("bad", grid, 0, true, false, 0.0, false, true, 0, false);
              }),
              22);
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    EXPECT_EQ(grid, nullptr);
  }

  // With a zone grid the cells of its area count: a grid over the third
  // column only covers no cell of a basin in the first.
  OwnedGrid zone(nullptr, 2, 3);
  zone.fill(-9999.0);
  zone[1][1] = 1.0;
  registry[1].data = zone.get();
  registry[1].fileName = "zone.asc";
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
    object->setReferencePoint(nullptr, 100.5, 0.5, 1.0);
    GridMatrix grid = nullptr;
    EXPECT_EQ(thrownCode([&] {
                object->readGrid(p.fileName, grid, 0, true, false, 0.0, false, true, 0, false);
              }),
              22);
    EXPECT_NE(console.str().find(p.message), std::string::npos) << console.str();
  }
  registry[1].data = nullptr;
  registry[1].fileName.reset();
}

namespace {

// Values of a text grid of many lines with blanks of every kind between its
// words, and line breaks that do not follow its rows: the text is parsed in
// pieces on the team, and a piece may begin or end anywhere in a row.
struct LongTextGrid {
  static constexpr int kRows = 150;
  static constexpr int kColumns = 320;
  std::vector<double> values;  // row after row
  std::vector<std::string> words;

  LongTextGrid() {
    unsigned state = 12345u;
    const auto next = [&] { return state = state * 1103515245u + 12345u; };
    char text[32];
    for (int i = 0; i < kRows * kColumns; ++i) {
      const double v = (static_cast<double>(next() % 2000001u) - 1.0e6) / 997.0;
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
      const auto own = std::find_if(replaced.begin(), replaced.end(),
                                    [&](const auto& r) { return r.first == i; });
      text += own != replaced.end() ? own->second : words[static_cast<std::size_t>(i)];
      text += kBlanks[(i * 31 + i / 13) % 6];
    }
    return text + tail;
  }
};

}  // namespace

TEST_F(GridReadingTest, LongTextGridIsReadAsWordAfterWord) {
  const LongTextGrid grid;
  const int columns = LongTextGrid::kColumns;
  const std::string file = initFile("long.asc");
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
    auto object = newObject(LongTextGrid::kRows, columns, {});
    if (c.message.empty()) {
      const ReadResult result = read(*object, "long.asc");
      int wrong = 0;
      for (int r = 1; r <= LongTextGrid::kRows; ++r) {
        for (int col = 1; col <= columns; ++col) {
          const double expected =
              grid.values[static_cast<std::size_t>((r - 1) * columns + col - 1)];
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
    EXPECT_EQ(thrownCode([&] {
                object->readGrid("long.asc", none, 0, true, false, 0.0, false, true, 0, false);
              }),
              22);
    EXPECT_NE(console.str().find(c.message), std::string::npos) << console.str();
    EXPECT_EQ(none, nullptr);
  }
}

TEST_F(GridReadingTest, BinaryGridOfModelGeometryCanBeReadOverTheObjectsRows) {
  const Rows rows = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
  halvo_test::writeTextFile(initFile("band.flt"), binaryGrid<float>(rows, {}));
  struct Case {
    const char* name;
    bool wholeGrid;
    bool haloRows;
    int fillCode;
    int expectedFirst;
    int expectedLast;
  };
  const Case cases[] = {
      {"band", false, false, 0, 2, 3},
      {"band with halo rows", false, true, 0, 1, 4},
      {"whole grid", true, true, 0, 1, 5},
      {"filling reads the whole grid", false, false, 3, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto object = newObject(5, 2, {});
    object->firstRow = 2;
    object->lastRow = 3;
    GridMatrix grid = nullptr;
    object->readGrid("band.flt", grid, c.fillCode, true, false, 0.0, false, c.wholeGrid, 0,
                     c.haloRows);
    ReadResult result(*object, grid, c.expectedFirst, c.expectedLast);
    for (int r = c.expectedFirst; r <= c.expectedLast; ++r) {
      EXPECT_EQ(result[r][1], rows[r - 1][0]) << "row " << r;
      EXPECT_EQ(result[r][2], rows[r - 1][1]) << "row " << r;
    }
  }
}

TEST(ClassValues, ConvertWithTwoExponentialsAroundTheThreshold) {
  const double f1 = 2.0;
  const double x1 = 0.01;
  const double f2 = 3.0;
  const double x2 = 0.02;
  struct Case {
    double classValue;
    double expected;
  };
  const Case cases[] = {
      {0.0, 0.0},
      {0.5, f1 * std::exp(x1 * 0.5)},  // interpolated classes are converted too
      {100.0, f1 * std::exp(x1 * 100.0)},
      {100.25, f2 * std::exp(x2 * 100.25)},
      {250.0, f2 * std::exp(x2 * 250.0)},
      {250.5, -9999.0},
      {-9999.0, -9999.0},
      {-12000.0, -12000.0},
  };
  OwnedGrid grid(nullptr, 1, static_cast<int>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) grid[1][i + 1] = cases[i].classValue;
  GifRasterReader::convertClassValues(grid.get(), 1, static_cast<int>(std::size(cases)), 1, 1, f1,
                                      x1, f2, x2, 100);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_DOUBLE_EQ(grid[1][i + 1], cases[i].expected) << "class " << cases[i].classValue;
  }
  // The defaults turn class 127 into about 1.526.
  EXPECT_NEAR(convertedClass(127.0), 1.526, 5e-4);
}

TEST_F(GridReadingTest, GridsWrittenByTheModelReadBackUnchanged) {
  // Fractional corners and values that float32 holds exactly.
  const Geometry model{3500000.25, 5200000.75, 250.0};
  struct Case {
    const char* name;
    bool asText;
    bool asDouble;
    bool asNetcdf;
    const char* readName;
  };
  const Case cases[] = {
      {"text", true, false, false, "written.asc"},
      {"binary float", false, false, false, "written.asc"},
      {"binary double", false, true, false, "written.asc"},
      {"netCDF", false, true, true, "written.asc.nc<written>0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(initFile("written.asc.nc"));
    auto object = newObject(4, 5, model);
    object->defaultOutputDirectory = &initialStateDirectory;
    OwnedGrid grid(nullptr, 4, 5);
    for (int r = 1; r <= 4; ++r) {
      for (int col = 1; col <= 5; ++col) grid[r][col] = kClassGrid[r - 1][col - 1] * 0.25;
    }
    grid[2][3] = -9999.0;
    object->writeGrid("written.asc", grid.get(), c.asText, c.asDouble, c.asNetcdf);
    if (c.asNetcdf) object->setReferencePoint(nullptr, 9999.0, 9999.0, 9999.0);
    const ReadResult back = read(*object, c.readName);
    Rows expected = kClassGrid;
    for (auto& row : expected) {
      for (double& v : row) v = v <= -9999.0 ? v : v * 0.25;
    }
    expectGrid(back, expected);
  }
}
