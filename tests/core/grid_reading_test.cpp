#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/gif_raster.h"
#include "core/grid_reading_fixture.h"
#include "core/model_object.h"
#include "core/netcdf_grid.h"
#include "support/run_command.h"
#include "support/test_support.h"

using namespace grid_reading_test;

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
      // The text grid's own keys: the centre of the lower-left cell, keys in
      // upper case, and no nodata_value line (-9999 then).
      {"text placed by its lower-left cell centre", "centre.asc",
       [&] {
         std::string text = textGrid(kClassGrid, model);
         text.replace(text.find("xllcorner 255000"), 16, "xllcenter 255500");
         text.replace(text.find("yllcorner -160000"), 17, "yllcenter -159500");
         halvo_test::writeTextFile(initFile("centre.asc"), text);
         return true;
       },
       nullptr, false},
      {"text in upper case without nodata_value", "upper.asc",
       [&] {
         std::string text = textGrid(kClassGrid, model);
         text.replace(text.find("\nnodata_value -9999"), 19, "");
         for (const char* key : {"ncols", "nrows", "xllcorner", "yllcorner", "cellsize"}) {
           std::string upper = key;
           for (char& ch : upper) ch = static_cast<char>(std::toupper(ch));
           text.replace(text.find(key), upper.size(), upper);
         }
         halvo_test::writeTextFile(initFile("upper.asc"), text);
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

// A text or binary grid of another geometry is resampled with a WARNING,
// once per geometry (a list of ready grids is read every step); model cells
// beyond the grid take its border values, which the WARNING counts.
TEST_F(GridReadingTest, AResampledGridIsSaidOnceWithTheCellsBeyondIt) {
  const Geometry model{0.0, 0.0, 100.0};
  OwnedGrid zone(nullptr, 4, 4);
  zone.fill(1.0);
  zone[1][4] = -9999.0;  // outside the model area
  registry[1].data = zone.get();
  registry[1].fileName = "zone.asc";
  auto object = newObject(4, 4, model);
  const auto warnings = [&] {
    std::size_t count = 0;
    const std::string text = console.str();
    for (std::size_t at = text.find("is resampled onto"); at != std::string::npos;
         at = text.find("is resampled onto", at + 1)) {
      ++count;
    }
    return count;
  };
  halvo_test::writeTextFile(initFile("same.asc"), textGrid({{1, 2, 3, 4}, {1, 2, 3, 4},
                                                            {1, 2, 3, 4}, {1, 2, 3, 4}}, model));
  read(*object, "same.asc");
  EXPECT_EQ(warnings(), 0U) << console.str();
  halvo_test::writeTextFile(initFile("coarse.asc"), textGrid({{10, 20}, {30, 50}}, {0.0, 0.0, 200.0}));
  read(*object, "coarse.asc");
  read(*object, "coarse.asc");
  EXPECT_EQ(warnings(), 1U) << console.str();
  EXPECT_NE(console.str().find("grid " + initFile("coarse.asc") +
                               " (cellsize 200) is resampled onto the model grid (cellsize 100): "
                               "it reaches from x = 0 to 400 and y = 0 to 400 m"),
            std::string::npos)
      << console.str();
  // Cells of 10 m where 100 m were meant: the grid covers the south-west
  // cell, the other 14 of the model area take its values.
  halvo_test::writeTextFile(initFile("small.asc"),
                            textGrid(Rows(10, std::vector<double>(10, 7.0)), {0.0, 0.0, 10.0}));
  const ReadResult small = read(*object, "small.asc");
  EXPECT_EQ(warnings(), 2U);
  EXPECT_NE(console.str().find("; 14 cells of the model area (the zone grid zone.asc) lie beyond "
                               "it and take the value of its nearest border cell"),
            std::string::npos)
      << console.str();
  EXPECT_DOUBLE_EQ(small[1][1], 7.0);
  registry[1].data = nullptr;
}

// A text grid that an editor began with a UTF-8 byte-order mark reads as
// the same grid without it.
TEST_F(GridReadingTest, ATextGridMayBeginWithAByteOrderMark) {
  const Geometry model{0.0, 0.0, 100.0};
  const Rows values = {{1, 2}, {3, 4}};
  halvo_test::writeTextFile(initFile("marked.asc"), "\xEF\xBB\xBF" + textGrid(values, model));
  auto object = newObject(2, 2, model);
  expectGrid(read(*object, "marked.asc"), values);
  // Another geometry goes through the resampling, the mark as well.
  halvo_test::writeTextFile(initFile("marked_coarse.asc"),
                            "\xEF\xBB\xBF" + textGrid({{5}}, {0.0, 0.0, 200.0}));
  expectGrid(read(*object, "marked_coarse.asc"), {{5, 5}, {5, 5}});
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
    const int code = thrownCode([&] { object->readGrid("late.asc", grid, {.allocate = true}); });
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
      object->readGrid("holes.asc", grid,
                       {.fillCode = c.fillCode,
                        .allocate = true,
                        .fillValue = -1.5,
                        .neighbourSearch = c.neighbourSearch});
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
    object->readGrid("band.flt", grid,
                     {.fillCode = c.fillCode,
                      .allocate = true,
                      .wholeGrid = c.wholeGrid,
                      .haloRows = c.haloRows});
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
