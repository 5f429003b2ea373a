// The interpolation step with the station geometry and the regression from
// station values: methods 5 to 8, 10 and 11 and anisotropic inverse
// distance on small grids.

#include <gtest/gtest.h>

#include <vector>

#include "geometry_test_support.h"
#include "meteo/station_geometry.h"
#include "meteo/station_interpolation.h"
#include "meteo/station_regression.h"
#include "meteo_test_support.h"
#include "support/test_support.h"

namespace {

using geometry_test::ModelGrid;
using geometry_test::Station;
using geometry_test::stationTable;
using meteo_test::Diagnostics;
using meteo_test::thrownCode;

using meteo_test::kNodataValue;
using halvo_test::N;
using Values = std::vector<std::vector<double>>;

InterpolationStep meshStepOf(int method, const StationTable* stations, const StationGeometry* geometry) {
  InterpolationStep step;
  step.method = method;
  step.stations = stations;
  step.geometry = geometry;
  step.nodataValue = kNodataValue;
  step.idw = {2.0, 1e6};
  step.name = "temperature";
  return step;
}

GeometrySettings meshSettings(int method, double cellsize, const ModelGrid& g,
                            double slopeDegrees = 0, double ratio = 1) {
  GeometrySettings s;
  s.name = "temperature";
  s.method = method;
  s.slopeDegrees = slopeDegrees;
  s.ratio = ratio;
  s.cellsize = cellsize;
  s.xllcorner = g.xll;
  s.yllcorner = g.yll;
  return s;
}

// Stations on the corners of a 100 m square with the plane
// 1 + x / 100 + 2 (100 - y) / 100; cells of 50 m inside the square.
TEST(MeshInterpolationStep, BilinearCellsAreScaled) {
  ModelGrid g(2, 2, 50);
  StationTable stations =
      stationTable({{0, 100, 0, 1}, {100, 100, 0, 2}, {0, 0, 0, 3}, {100, 0, 0, 4}});
  StationGeometry geometry;
  geometry.setUp(nullptr, meshSettings(kMethodBilinear, 50, g), stations, g.grid);
  InterpolationStep step = meshStepOf(kMethodBilinear, &stations, &geometry);
  step.adjustment.scalingFactor = 2;
  interpolateRows(step, g.grid, g.result.get());
  EXPECT_EQ(g.values(), (Values{{3.5, 4.5}, {5.5, 6.5}}));

  // Gradients and residuals: the second file's value times the elevation
  // (1000 m) is added.
  const StationTable gradients =
      stationTable({{0, 100, 0, 0.001}, {100, 100, 0, 0.001}, {0, 0, 0, 0.001}, {100, 0, 0, 0.001}});
  StationGeometry bigres;
  bigres.setUp(nullptr, meshSettings(kMethodBigres, 50, g), stations, g.grid);
  step = meshStepOf(kMethodBigres, &stations, &bigres);
  step.secondStations = &gradients;
  interpolateRows(step, g.grid, g.result.get());
  EXPECT_EQ(g.values(), (Values{{2.75, 3.25}, {3.75, 4.25}}));

  // Every valid value the same: every cell takes it.
  for (int s = 1; s <= 4; ++s) stations.value[static_cast<std::size_t>(s)] = s == 2 ? -10000 : 7;
  stations.allEqual = true;
  step = meshStepOf(kMethodBilinear, &stations, &geometry);
  interpolateRows(step, g.grid, g.result.get());
  EXPECT_EQ(g.values(), (Values{{7, 7}, {7, 7}}));
}

// A 3 x 3 mesh of stations 200 m apart on the centres of the odd cells of
// a 5 x 6 grid of 100 m; column 6 lies east of the mesh and falls back to
// inverse distance.
TEST(MeshInterpolationStep, SplinesInsideInverseDistanceOutside) {
  ModelGrid g(5, 6, 100);
  std::vector<Station> list;
  std::vector<Station> gradientList;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const double x = 50 + 200 * c;
      const double y = 450 - 200 * r;
      list.push_back({x, y, 0, 1 + 0.01 * x + 0.02 * y});
      gradientList.push_back({x, y, 0, 0.002});
    }
  }
  const StationTable stations = stationTable(list);
  const StationTable gradients = stationTable(gradientList);
  for (int method : {kMethodBicubicSpline, kMethodSplineResiduals}) {
    SCOPED_TRACE(method);
    StationGeometry geometry;
    geometry.setUp(nullptr, meshSettings(method, 100, g), stations, g.grid);
    InterpolationStep step = meshStepOf(method, &stations, &geometry);
    step.secondStations = &gradients;
    geometry.evaluateSplineStep(method, stations, &gradients, kNodataValue, g.result.get());
    interpolateRows(step, g.grid, g.result.get());
    // Method 8 adds 0.002 / m times 1000 m inside the mesh only.
    const double added = method == kMethodSplineResiduals ? 2.0 : 0.0;
    for (int r = 1; r <= 5; ++r) {
      for (int c = 1; c <= 6; ++c) {
        const double x = g.coordX[r][c];
        const double y = g.coordY[r][c];
        const double expected = c == 6 ? idwValue(stations, x, y, step.idw, kNodataValue)
                                       : 1 + 0.01 * x + 0.02 * y + added;
        EXPECT_NEAR(g.result[r][c], expected, 1e-9) << r << "," << c;
      }
    }
  }
}

// The regression of the stations (0, 0, 200 m) = 10, (1000, 0, 400 m) = 8,
// (0, 1000, 600 m) = 7, (1000, 1000, 1000 m) = 5, (500, 300, 1400 m) = 3:
// 12 below 0 m, 12 - 0.01 h up to 400 m, 10 - 0.005 h above, no trend
// left. Cells at (0, 0), (500, 0), (1000, 0) at 300, 1000 and 1600 m.
TEST(MeshInterpolationStep, RegressionFromStationsAloneAndMixed) {
  ModelGrid g(1, 3, 500, -250, -250);
  g.elevation[1][1] = 300;
  g.elevation[1][2] = 1000;
  g.elevation[1][3] = 1600;
  const StationTable stations = stationTable({{0, 0, 200, 10},
                                              {1000, 0, 400, 8},
                                              {0, 1000, 600, 7},
                                              {1000, 1000, 1000, 5},
                                              {500, 300, 1400, 3}});
  StationRegressionSettings settings;
  settings.lowerInversion = 500;
  settings.upperInversion = 1500;
  settings.tolerance = 150;
  const RegressionRecord regression = fitStationRegression(stations, settings, kNodataValue);

  InterpolationStep step = meshStepOf(kMethodStationRegression, &stations, nullptr);
  step.regression = &regression;
  interpolateRows(step, g.grid, g.result.get());
  const Values alone = g.values();
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_NEAR(alone[0][0], 9, 1e-9);
  EXPECT_NEAR(alone[0][1], 5, 1e-9);
  EXPECT_NEAR(alone[0][2], 2, 1e-9);

  // A quarter inverse distance within 10 m: the stations at the first and
  // last cell; the middle cell has none and takes the regression alone.
  step.method = kMethodIdwStationRegression;
  step.idw = {2.0, 10.0};
  step.idwFraction = 0.25;
  interpolateRows(step, g.grid, g.result.get());
  const Values mixed = g.values();
  EXPECT_NEAR(mixed[0][0], 0.75 * 9 + 0.25 * 10, 1e-9);
  EXPECT_NEAR(mixed[0][1], 5, 1e-9);
  EXPECT_NEAR(mixed[0][2], 0.75 * 2 + 0.25 * 8, 1e-9);

  // No valid station: method 10 keeps the previous values.
  StationTable none = stations;
  for (int s = 1; s <= none.count; ++s) none.value[static_cast<std::size_t>(s)] = -10000;
  const RegressionRecord missing = fitStationRegression(none, settings, kNodataValue);
  Diagnostics diagnostics;
  step = meshStepOf(kMethodStationRegression, &none, nullptr);
  step.regression = &missing;
  step.diagnostics = diagnostics.get();
  interpolateRows(step, g.grid, g.result.get());
  EXPECT_EQ(g.values(), mixed);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "no valid regression for temperature"));
}

// Station 1 at (100, 0) = 1, station 2 at (0, 100) = 2, one cell at (0, 0):
// with b/a 0.5 the distance across the main axis counts half.
TEST(MeshInterpolationStep, AnisotropicInverseDistanceCells) {
  ModelGrid g(1, 1, 100, -50, -50);
  const StationTable stations = stationTable({{100, 0, 0, 1}, {0, 100, 0, 2}});
  struct Case {
    int method;
    double slopeDegrees;
    double expected;
  };
  const std::vector<Case> cases = {
      {kMethodIdw, 0, 1.2}, {kMethodIdw, 90, 1.8}, {kMethodIdwStationRegression, 90, 1.8}};
  RegressionRecord noRegression;
  noRegression.intercept1 = -10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.method << " " << c.slopeDegrees);
    StationGeometry geometry;
    geometry.setUp(nullptr, meshSettings(c.method, 100, g, c.slopeDegrees, 0.5), stations, g.grid);
    InterpolationStep step = meshStepOf(c.method, &stations, &geometry);
    step.regression = &noRegression;  // method 11 without a regression: inverse distance alone
    interpolateRows(step, g.grid, g.result.get());
    EXPECT_NEAR(g.result[1][1], c.expected, 1e-12);
  }
}

TEST(MeshInterpolationStep, GeometryMustBePreparedForTheMethod) {
  ModelGrid g(2, 2, 50);
  const StationTable stations =
      stationTable({{0, 100, 0, 1}, {100, 100, 0, 2}, {0, 0, 0, 3}, {100, 0, 0, 4}});
  StationGeometry bilinear;
  bilinear.setUp(nullptr, meshSettings(kMethodBilinear, 50, g), stations, g.grid);
  struct Case {
    int method;
    const char* text;
  };
  const std::vector<Case> cases = {
      {kMethodBicubicSpline, "interpolation method 7 of temperature has no station geometry"},
      {kMethodBigres, "interpolation method 6 of temperature has no second station file"},
      {kMethodIdw, "interpolation method 1 of temperature has no station geometry of its stations"},
  };
  const StationTable fewer = stationTable({{0, 100, 0, 1}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Diagnostics diagnostics;
    InterpolationStep step =
        meshStepOf(c.method, c.method == kMethodIdw ? &fewer : &stations, &bilinear);
    step.diagnostics = diagnostics.get();
    EXPECT_EQ(thrownCode([&] { interpolateRows(step, g.grid, g.result.get()); }), 53);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.text));
  }
}

}  // namespace
