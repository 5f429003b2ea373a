#include "meteo/station_geometry.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/run_files.h"
#include "geometry_test_support.h"
#include "meteo_test_support.h"

namespace {

using geometry_test::ModelGrid;
using geometry_test::Station;
using geometry_test::stationTable;
using geometry_test::turn;
using meteo_test::Diagnostics;
using meteo_test::thrownCode;

using meteo_test::kNodataValue;
using meteo_test::kNoValue;

GeometrySettings geometrySettings(int method, double slopeDegrees = 0.0, double ratio = 1.0,
                            double cellsize = 50.0) {
  GeometrySettings s;
  s.name = "temperature";
  s.method = method;
  s.slopeDegrees = slopeDegrees;
  s.ratio = ratio;
  s.cellsize = cellsize;
  return s;
}

TEST(AnisotropyFrame, RotatesAboutTheGridCornerByHand) {
  struct Case {
    double slopeDegrees, x, y, expectedX, expectedY;
  };
  const std::vector<Case> cases = {
      {90, 1000, 2100, 1100, 2000},  // straight above the corner: angle +90 degrees exactly
      {30, 1100, 2000, 1000 + 100 * std::sqrt(3.0) / 2, 1950},
      {0, 1000, 1900, 1000, 1900},  // straight below the corner
      {45, 1000, 2000, 1000, 2000},  // the corner itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slopeDegrees);
    AnisotropyFrame frame{c.slopeDegrees * kRadiansPerDegreeRounded11, 0.5, 1000, 2000};
    double x = 0;
    double y = 0;
    frame.rotate(c.x, c.y, x, y);
    EXPECT_NEAR(x, c.expectedX, 1e-9);
    EXPECT_NEAR(y, c.expectedY, 1e-9);
  }
}

// A mesh of 3 columns 300 m apart with 3 stations 200 m apart in each,
// turned by `degrees` about (0, 0); station values form the plane
// 5 + 0.01 x' + 0.02 y' of the mesh's own coordinates, whose lower left
// node lies at (1000, 1000).
std::vector<Station> turnedMesh(double degrees, int columns = 3, int rows = 3) {
  std::vector<Station> stations;
  for (int c = 0; c < columns; ++c) {
    for (int r = 0; r < rows; ++r) {
      const double fx = 1000 + 300 * c;
      const double fy = 1000 + 200 * r;
      Station s{0, 0, 500, 5 + 0.01 * fx + 0.02 * fy};
      turn(degrees, 0, 0, fx, fy, s.x, s.y);
      stations.push_back(s);
    }
  }
  return stations;
}

TEST(MeshOrientation, DominantNeighbourDirection) {
  struct Case {
    const char* what;
    std::vector<Station> stations;
    double slopeDegrees;
    double ratio;
  };
  const double c30 = 100 * std::cos(30 * 3.14159265358979 / 180);
  const std::vector<Case> cases = {
      {"axis-parallel mesh", turnedMesh(0), 0, 1},
      {"mesh turned by 20 degrees", turnedMesh(20), 20, 0.995},
      // Nearest neighbours along the mesh's y axis: at 70 degrees, folded
      // to -20; at 160 degrees, 70.
      {"mesh turned by -20 degrees", turnedMesh(-20), -20, 0.995},
      {"mesh turned by 70 degrees", turnedMesh(70), 70, 0.995},
      // The second of a lone pair has no accepted neighbour (its only
      // candidate points back at it): it stays out of the direction count.
      {"a lone pair at 30 degrees", {{0, 0, 0, 1}, {c30, 50, 0, 1}}, 30, 0.995},
      {"a single station", {{10, 10, 0, 1}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshOrientation o = findMeshOrientation(stationTable(c.stations));
    EXPECT_NEAR(o.slopeDegrees, c.slopeDegrees, 1e-6);
    EXPECT_EQ(o.ratio, c.ratio);
  }
}

TEST(StationGeometrySetUp, AnisotropyRange) {
  struct Case {
    int method;
    double slopeDegrees;
    double ratio;
    int code;  // 0: accepted
    const char* message;
  };
  const std::vector<Case> cases = {
      {kMethodIdw, 90, 0.5, 0, ""},
      {kMethodIdw, -90, 1, 0, ""},
      {kMethodIdw, 91, 0.5, 54, "anisotropy slope has to range from -90 to +90 degree"},
      {kMethodThiessen, -91, 1, 54, "anisotropy slope has to range from -90 to +90 degree"},
      {kMethodIdwRegression, 10, 0, 54, "ratio of anisotropy has to range from +1 to"},
      // The message is English to its end.
      {kMethodIdwStationRegression, 10, 1.01, 54,
       "has to range from +1 to &gt;0, that is above 0 and at most 1 ("},
      // The mesh methods take their mesh's orientation instead.
      {kMethodBilinear, 200, -3, 0, ""},
  };
  ModelGrid g(2, 2, 50);
  const StationTable stations =
      stationTable({{0, 0, 0, 1}, {100, 0, 0, 2}, {0, 100, 0, 3}, {100, 100, 0, 4}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.slopeDegrees << " " << c.ratio);
    Diagnostics diagnostics;
    StationGeometry geometry;
    const int code = thrownCode([&] {
      geometry.setUp(diagnostics.get(), geometrySettings(c.method, c.slopeDegrees, c.ratio), stations,
                     g.grid);
    });
    EXPECT_EQ(code, c.code == 0 ? -1 : c.code);
    if (c.code != 0) {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message));
    }
  }
}

// Four stations on a square of 100 m, over a grid of 2 x 2 cells of 50 m:
//   1 (0, 100) = 1     2 (100, 100) = 2
//   3 (0, 0)   = 3     4 (100, 0)   = 4
struct SquareMesh {
  SquareMesh() : g(2, 2, 50) {
    stations = stationTable({{0, 100, 0, 1}, {100, 100, 0, 2}, {0, 0, 0, 3}, {100, 0, 0, 4}});
    geometry.setUp(nullptr, geometrySettings(kMethodBilinear), stations, g.grid);
  }
  ModelGrid g;
  StationTable stations;
  StationGeometry geometry;
  IdwSettings idw{2.0, 1e6};
};

TEST(LookupStations, EveryQuadrantFindsTheSameSquare) {
  SquareMesh m;
  EXPECT_EQ(m.geometry.frame().ratio, 1.0);
  EXPECT_EQ(m.geometry.cellX(), m.g.coordX.get());  // no rotated grids
  EXPECT_DOUBLE_EQ(m.geometry.spacing().meanX, 100.0);
  EXPECT_DOUBLE_EQ(m.geometry.spacing().meanY, 100.0);
  // Cells (25, 75) near station 1, (75, 75) near 2, (25, 25) near 3,
  // (75, 25) near 4: each quadrant of the table reaches the square.
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 2; ++c) {
      SCOPED_TRACE(testing::Message() << r << "," << c);
      const LookupStations& l = m.geometry.lookupStations(r, c);
      EXPECT_EQ(l.northEast, 2);
      EXPECT_EQ(l.northWest, 1);
      EXPECT_EQ(l.southWest, 3);
      EXPECT_EQ(l.southEast, 4);
    }
  }
  // A cell level with its nearest station counts as below it; its
  // northern corners do not exist, and the corner searched from the
  // missing one stays missing.
  const LookupStations level =
      chooseLookupStations(m.geometry.positions(), m.geometry.spacing(), 25, 100);
  EXPECT_EQ(level.southWest, 1);
  EXPECT_EQ(level.southEast, 2);
  EXPECT_EQ(level.northWest, 0);
  EXPECT_EQ(level.northEast, 0);
}

TEST(BilinearMesh, ValuesByHand) {
  SquareMesh m;
  // Cell (25, 75): t = u = 0.25 between NW 1, NE 2, SW 3, SE 4:
  // 0.5625 * 1 + 0.1875 * 2 + 0.1875 * 3 + 0.0625 * 4.
  EXPECT_DOUBLE_EQ(m.geometry.meshMethodCellValue(kMethodBilinear, m.stations, nullptr, 1, 1,
                                                  1000, 0, m.idw, kNodataValue),
                   1.75);
  // Cell (75, 25): t = u = 0.75.
  EXPECT_DOUBLE_EQ(m.geometry.meshMethodCellValue(kMethodBilinear, m.stations, nullptr, 2, 2,
                                                  1000, 0, m.idw, kNodataValue),
                   0.0625 * 1 + 0.1875 * 2 + 0.1875 * 3 + 0.5625 * 4);
  // Gradients and residuals: file 1 + file 2 times the elevation.
  StationTable gradients = m.stations;
  for (int s = 1; s <= 4; ++s) gradients.value[static_cast<std::size_t>(s)] = 0.001 * s;
  EXPECT_DOUBLE_EQ(m.geometry.meshMethodCellValue(kMethodBigres, m.stations, &gradients, 1, 1,
                                                  2000, 0, m.idw, kNodataValue),
                   1.75 + 0.00175 * 2000);

  // A missing corner: inverse distance at (25, 75) over stations 1 to 3,
  // squared distances 1250, 6250, 6250 m^2: (5 * 1 + 2 + 3) / 7.
  StationTable missing = m.stations;
  missing.value[4] = kNoValue;
  EXPECT_DOUBLE_EQ(m.geometry.meshMethodCellValue(kMethodBilinear, missing, nullptr, 1, 1, 1000,
                                                  0, m.idw, kNodataValue),
                   10.0 / 7.0);
  // ... and no station in reach either: the no-value result, also in the
  // sum of method 6 (never a sum that looks valid).
  const IdwSettings nearOnly{2.0, 10.0};
  EXPECT_EQ(m.geometry.meshMethodCellValue(kMethodBilinear, missing, nullptr, 1, 1, 1000, 0,
                                           nearOnly, kNodataValue),
            kNoValue);
  EXPECT_EQ(m.geometry.meshMethodCellValue(kMethodBigres, missing, &gradients, 1, 1, 1000, 0,
                                           nearOnly, kNodataValue),
            kNoValue);
}

TEST(AnisotropicInverseDistance, StretchedAcrossTheMainAxisByHand) {
  // Station 1 at (100, 0) = 1, station 2 at (0, 100) = 2, point (0, 0).
  const StationTable stations = stationTable({{100, 0, 0, 1}, {0, 100, 0, 2}});
  struct Case {
    double slopeDegrees, ratio, maxDistance, expected;
  };
  const std::vector<Case> cases = {
      {0, 1, 1e6, 1.5},  // isotropic: both 100 m away
      // Main axis along x: d^2 = (0.5 * 100)^2 = 2500 for station 1,
      // 10000 for station 2; weights 4 : 1.
      {0, 0.5, 1e6, (4 * 1 + 2) / 5.0},
      // Main axis along y: the other way round.
      {90, 0.5, 1e6, (1 + 4 * 2) / 5.0},
      // The search radius applies to the stretched distance.
      {0, 0.5, 60, 1},
  };
  ModelGrid g(1, 1, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slopeDegrees << " " << c.ratio << " " << c.maxDistance);
    StationGeometry geometry;
    geometry.setUp(nullptr, geometrySettings(kMethodIdw, c.slopeDegrees, c.ratio), stations, g.grid);
    const IdwSettings idw{2.0, c.maxDistance};
    EXPECT_NEAR(geometry.anisotropicIdwValue(stations, geometry.pointInFrame(0, 0), idw,
                                             kNodataValue),
                c.expected, 1e-12);
  }
}

// The mesh methods on the plane of `turnedMesh`, over a grid of 40 x 40
// cells of 50 m: bilinear values reproduce the plane at the cell, spline
// values at the cell's raster point (nearest raster row, western edge of the
// column band, in the mesh's own coordinates). Cells strictly inside the
// mesh always have a value.
TEST(MeshMethods, PlaneOnAxisParallelAndTurnedMesh) {
  for (double degrees : {0.0, 20.0}) {
    for (int method : {kMethodBilinear, kMethodBicubicSpline}) {
      SCOPED_TRACE(testing::Message() << degrees << " degrees, method " << method);
      ModelGrid g(40, 40, 50);
      const StationTable stations = stationTable(turnedMesh(degrees));
      StationGeometry geometry;
      geometry.setUp(nullptr, geometrySettings(method, 12, 0.7), stations, g.grid);
      EXPECT_NEAR(geometry.frame().slope / kRadiansPerDegreeRounded11, degrees, 1e-6);
      EXPECT_EQ(geometry.cellX() == g.coordX.get(), degrees == 0.0);
      if (method == kMethodBicubicSpline) {
        EXPECT_EQ(geometry.mesh().meshRows, 3);
        EXPECT_EQ(geometry.mesh().meshColumns, 3);
        geometry.evaluateSplineSurface(stations, kNodataValue, g.result.get());
      }
      const IdwSettings idw{2.0, 1e6};
      int inside = 0;
      for (int r = 1; r <= 40; ++r) {
        for (int c = 1; c <= 40; ++c) {
          const double fx = geometry.cellX()[r][c];
          const double fy = geometry.cellY()[r][c];
          const bool strictlyInside = fx > 1000 && fx < 1600 && fy > 1000 && fy < 1400;
          if (method == kMethodBilinear) {
            if (!strictlyInside) continue;
            ++inside;
            EXPECT_NEAR(geometry.meshMethodCellValue(method, stations, nullptr, r, c, 0, 0, idw,
                                                     kNodataValue),
                        5 + 0.01 * fx + 0.02 * fy, 1e-9);
            continue;
          }
          const double surface = g.result[r][c];
          if (surface == kNodata) {
            EXPECT_FALSE(strictlyInside) << r << "," << c;
            continue;
          }
          inside += strictlyInside ? 1 : 0;
          const double rasterY = 1000 + std::floor((fy - 1000) / 50 + 0.4999) * 50;
          const double rasterX = 1000 + std::floor((fx - 1000) / 50) * 50;
          EXPECT_NEAR(surface, 5 + 0.01 * rasterX + 0.02 * rasterY, 1e-9) << r << "," << c;
        }
      }
      EXPECT_GT(inside, 0);
    }
  }
}

TEST(StationMesh, ColumnsFromWestToEastAndNorthToSouth) {
  // Two columns of three stations, numbered out of order.
  const StationTable stations = stationTable({{300, 200, 0, 0},
                                              {0, 0, 0, 0},
                                              {0, 400, 0, 0},
                                              {300, 0, 0, 0},
                                              {0, 200, 0, 0},
                                              {300, 400, 0, 0}});
  ModelGrid g(10, 8, 50);
  StationGeometry geometry;
  geometry.setUp(nullptr, geometrySettings(kMethodBicubicSpline), stations, g.grid);
  const StationMesh& mesh = geometry.mesh();
  ASSERT_EQ(mesh.meshRows, 3);
  ASSERT_EQ(mesh.meshColumns, 2);
  const int expected[3][2] = {{3, 6}, {5, 1}, {2, 4}};
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 2; ++c) EXPECT_EQ(mesh.stationAt(r, c), expected[r - 1][c - 1]);
  }
}

TEST(StationMesh, MeshThatCannotCarrySplinesStopsWith70) {
  struct Case {
    const char* what;
    std::vector<Station> stations;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"columns of 3 and 4 stations",
       {{0, 0, 0, 0}, {0, 200, 0, 0}, {0, 400, 0, 0},
        {300, 0, 0, 0}, {300, 200, 0, 0}, {300, 400, 0, 0}, {300, 600, 0, 0}},
       "accepts only station meshs\nwith an equal number"},
      {"single-station columns", {{0, 0, 0, 0}, {300, 0, 0, 0}, {600, 0, 0, 0}},
       "at least two columns of at least two stations"},
      {"one column", {{0, 0, 0, 0}, {0, 200, 0, 0}, {0, 400, 0, 0}},
       "at least two columns of at least two stations"},
      {"no station", {}, "at least two columns of at least two stations"},
  };
  ModelGrid g(4, 4, 50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Diagnostics diagnostics;
    StationGeometry geometry;
    EXPECT_EQ(thrownCode([&] {
                geometry.setUp(diagnostics.get(), geometrySettings(kMethodSplineResiduals),
                               stationTable(c.stations), g.grid);
              }),
              70);
    // The diagnostics file writes line feeds as ";".
    std::string fragment = c.message;
    for (char& ch : fragment) ch = ch == '\n' ? ';' : ch;
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, fragment)) << fragment;
  }
}

TEST(RotatedCoordinateGrids, RegisteredInFreeEntriesAndReleased) {
  Diagnostics diagnostics;
  GridRegistry registry;
  RunFiles outsideRun;
  modelobject owner(diagnostics.get(), "unused", outsideRun);
  owner.nrows = 2;
  owner.ncols = 2;
  owner.firstRow = 1;
  owner.lastRow = 2;
  owner.gridRegistry = &registry;
  ModelGrid g(2, 2, 50);
  // Entries 1, 2 and 4 are taken: the two grids go to 3 and 5.
  for (int index : {1, 2, 4}) {
    owner.registerGrid(index, "g.asc", g.zone.get(), nullptr, 1, "g" + std::to_string(index), 0,
                       1, 2);
  }
  const StationTable stations = stationTable({{0, 0, 0, 1}, {100, 0, 0, 2}});
  StationGeometry geometry;
  geometry.setUp(diagnostics.get(), geometrySettings(kMethodIdw, 30, 0.5), stations, g.grid);
  geometry.registerRotatedCoordinateGrids(owner);
  EXPECT_EQ(owner.isGridPresent("CoordXRot_temperature", false), 3);
  EXPECT_EQ(owner.isGridPresent("CoordYRot_temperature", false), 5);
  EXPECT_EQ(registry[3].data, geometry.cellX());
  EXPECT_EQ(registry[4].data, g.zone.get());
  geometry.releaseRotatedCoordinateGrids(owner);
  EXPECT_EQ(owner.isGridPresent("CoordXRot_temperature", false), 0);
  EXPECT_EQ(owner.isGridPresent("CoordYRot_temperature", false), 0);

  // A full registry stops with code 12.
  for (int index = 1; index < MAX_GRIDS; ++index) {
    owner.registerGrid(index, "g.asc", g.zone.get(), nullptr, 1, "g", 0, 1, 2);
  }
  EXPECT_EQ(thrownCode([&] { geometry.registerRotatedCoordinateGrids(owner); }), 12);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "no more free grids in memeory, (max. 1000)!"));
}

// The set-up and the step give the same bits with one thread and with four.
TEST(MeshMethods, SameResultForAnyThreadCount) {
  std::vector<double> results[2];
  for (int run = 0; run < 2; ++run) {
    omp_set_num_threads(run == 0 ? 1 : 4);
    ModelGrid g(40, 40, 50);
    const StationTable stations = stationTable(turnedMesh(20, 4, 3));
    StationGeometry spline;
    spline.setUp(nullptr, geometrySettings(kMethodBicubicSpline), stations, g.grid);
    spline.evaluateSplineSurface(stations, kNodataValue, g.result.get());
    StationGeometry bilinear;
    bilinear.setUp(nullptr, geometrySettings(kMethodBilinear), stations, g.grid);
    const IdwSettings idw{2.0, 1e6};
    for (int r = 1; r <= 40; ++r) {
      for (int c = 1; c <= 40; ++c) {
        results[run].push_back(g.result[r][c]);
        results[run].push_back(
            bilinear.meshMethodCellValue(kMethodBilinear, stations, nullptr, r, c, 0, 0, idw,
                                         kNodataValue));
      }
    }
  }
  omp_set_num_threads(2);
  ASSERT_EQ(results[0].size(), results[1].size());
  EXPECT_EQ(std::memcmp(results[0].data(), results[1].data(), results[0].size() * sizeof(double)),
            0);
}

}  // namespace
