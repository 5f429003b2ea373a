#include "meteo/splines.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry_test_support.h"
#include "meteo_test_support.h"
#include "support/test_support.h"

namespace {

using geometry_test::ModelGrid;
using meteo_test::Diagnostics;
using meteo_test::thrownCode;

using halvo_test::N;
constexpr double kFill = -9999.0;

// A 3 x 3 station mesh with 200 m between the nodes over a grid of 5 x 6
// cells of 100 m: nodes sit on the centres of the odd rows and columns 1,
// 3, 5; column 6 lies east of the mesh.
struct MeshFixture {
  MeshFixture() : grid(5, 6, 100.0), nx(nullptr, 3, 3), ny(nullptr, 3, 3), values(nullptr, 3, 3),
                  derivatives(nullptr, 3, 3) {
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 3; ++c) {
        nx[r][c] = 50 + 200 * (c - 1);
        ny[r][c] = 450 - 200 * (r - 1);
      }
    }
    settings.nodeX = nx.get();
    settings.nodeY = ny.get();
    settings.meshRows = settings.meshColumns = 3;
    settings.cellX = grid.coordX.get();
    settings.cellY = grid.coordY.get();
    settings.zoneGrid = grid.zone.get();
    settings.nrows = 5;
    settings.ncols = 6;
    settings.firstRow = 1;
    settings.lastRow = 5;
    settings.cellsize = 100.0;
  }
  std::vector<std::vector<double>> surface(DiagnosticsStream* diagnostics = nullptr) {
    TSplines spline(diagnostics, settings);
    spline.computeColumnDerivatives(values.get(), derivatives.get());
    spline.evaluateOnRaster(values.get(), derivatives.get(), grid.result.get());
    std::vector<std::vector<double>> out;
    for (int r = 1; r <= 5; ++r) out.emplace_back(grid.result[r] + 1, grid.result[r] + 7);
    return out;
  }
  ModelGrid grid;
  OwnedGrid nx, ny, values, derivatives;
  SplineMeshSettings settings;
};

// A natural cubic spline through (0, 0), (1, 1), (2, 0): the second
// derivatives solve M0 + 4 M1 + M2 = 6 (y0 - 2 y1 + y2) / h^2 with M0 = M2 = 0,
// so M1 = -3; half-way between the first two nodes the value is
// 0.5 + (0.5^3 - 0.5) * (-3) / 6 = 0.6875.
TEST(NaturalCubicSpline, ThroughThreeNodesByHand) {
  const double x[] = {0, 0, 1, 2, N};
  const double y[] = {0, 0, 1, 0, N};
  double y2[5] = {};
  TSplines::computeSecondDerivatives(x, y, 1, 3, y2, 1e30, 1e30);
  EXPECT_DOUBLE_EQ(y2[1], 0.0);
  EXPECT_DOUBLE_EQ(y2[2], -3.0);
  EXPECT_DOUBLE_EQ(y2[3], 0.0);

  MeshFixture f;
  const TSplines spline(nullptr, f.settings);

  struct Case {
    double query;
    double expected;
  };
  // Nodes give their values, also the last one; beyond the nodes the fill.
  const std::vector<Case> cases = {{0.5, 0.6875}, {1.5, 0.6875}, {0, 0}, {1, 1},
                                   {2, 0},        {-0.1, kFill}, {2.1, kFill}};
  int klo = 1;
  int khi = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_DOUBLE_EQ(spline.evaluate1D(x, y, klo, khi, y2, c.query, N, kFill, 3), c.expected);
  }
  // A missing value in the bracket gives the fill, also carried over from
  // a previous bracket further right.
  const double gap[] = {0, 0, N, 0, N};
  klo = 3;
  EXPECT_EQ(spline.evaluate1D(x, gap, klo, khi, y2, 0.5, N, kFill, 3), kFill);
}

double plane(double x, double y) { return 1 + 0.01 * x + 0.02 * y; }

TEST(SplineSurface, PlaneIsReproducedInsideTheMesh) {
  MeshFixture f;
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) f.values[r][c] = plane(f.nx[r][c], f.ny[r][c]);
  }
  f.grid.removeCell(5, 1);
  const auto surface = f.surface();
  for (int r = 1; r <= 5; ++r) {
    for (int c = 1; c <= 6; ++c) {
      SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
      const double cell = surface[r - 1][c - 1];
      if (c == 6 || (r == 5 && c == 1)) {
        EXPECT_EQ(cell, N);  // east of the mesh, or outside the model
      } else {
        EXPECT_NEAR(cell, plane(f.grid.coordX[r][c], f.grid.coordY[r][c]), 1e-9);
      }
    }
  }
}

// Values that vary along the columns only: rows between the nodes get the
// value of the column spline, 0.6875 of the node contrast (see above).
TEST(SplineSurface, ColumnSplineBetweenNodesByHand) {
  MeshFixture f;
  const double byRow[] = {0, 0, 1, 0};
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) f.values[r][c] = byRow[r];
  }
  const auto surface = f.surface();
  const double expected[] = {0, 0.6875, 1, 0.6875, 0};
  for (int r = 1; r <= 5; ++r) {
    for (int c = 1; c <= 5; ++c) EXPECT_NEAR(surface[r - 1][c - 1], expected[r - 1], 1e-12);
  }
}

// The missing centre station splits its column: the rows between its
// neighbours have no value in that column, and the row splines split there.
TEST(SplineSurface, MissingStationSplitsTheSplines) {
  MeshFixture f;
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 3; ++c) f.values[r][c] = plane(f.nx[r][c], f.ny[r][c]);
  }
  f.values[2][2] = -10000;
  const auto surface = f.surface();
  for (int r = 1; r <= 5; ++r) {
    SCOPED_TRACE(r);
    const double y = f.grid.coordY[r][1];
    if (r == 1 || r == 5) {
      for (int c = 1; c <= 5; ++c) EXPECT_NEAR(surface[r - 1][c - 1], plane(f.grid.coordX[r][c], y), 1e-9);
    } else {
      EXPECT_NEAR(surface[r - 1][0], plane(50, y), 1e-9);
      EXPECT_EQ(surface[r - 1][1], N);
      EXPECT_EQ(surface[r - 1][2], N);
      EXPECT_EQ(surface[r - 1][3], N);
      EXPECT_NEAR(surface[r - 1][4], plane(450, y), 1e-9);
    }
  }
}

TEST(SplineSurface, SetUpFailures) {
  struct Case {
    const char* what;
    int rows;
    int columns;
    bool equalY;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"one station per column", 1, 3, false, 70, "at least two columns"},
      {"a single column", 3, 1, false, 70, "at least two columns"},
      {"two nodes of a column at the same y", 3, 3, true, 82,
       "for the 1-D-Splineevaluation are the same!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshFixture f;
    f.settings.meshRows = c.rows;
    f.settings.meshColumns = c.columns;
    if (c.equalY) f.ny[2][3] = f.ny[3][3];
    Diagnostics diagnostics;
    EXPECT_EQ(thrownCode([&] { TSplines spline(diagnostics.get(), f.settings); }), c.code);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message));
  }
}

}  // namespace
