// Grids the set-up derives: names, cell sizes and relative cell area,
// coordinates, slope and aspect, the largest elevation, the soil grids of the
// TOPMODEL build and the check for the glacier grid.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/defaultini.h"
#include "control_file_fixture.h"
#include "grid_fixture.h"
#include "setup_run.h"
#include "table_fixture.h"

namespace {

using halvo_test::asciiGrid;
using halvo_test::ControlFileFixture;
using halvo_test::GridGeometry;
using halvo_test::kBasinZones;
using halvo_test::kTestNodata;
using halvo_test::SetupRun;

constexpr int kStagesUntilCellSizes = 11;    // stages 0 to 10
constexpr int kStagesUntilCoordinates = 12;  // stages 0 to 11
constexpr int kStagesUntilMaxElevation = 13;
constexpr int kStagesUntilSlope = 19;        // stages 0 to 18
constexpr int kStagesUntilIceGrid = 20;      // stages 0 to 19

bool isBasinCell(int row, int col) {
  return kBasinZones[static_cast<std::size_t>((row - 1) * 4 + col - 1)] != kTestNodata;
}

TEST(DerivedGridNames, ComeFromTheFileNameWithoutItsExtension) {
  struct Case {
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {"zone", "zone.intern.cx"},
      {"data/zone.asc", "data/zone.intern.cx"},
      {"../grids/zone", "../grids/zone.intern.cx"},
      {"./v1.2/zone", "./v1.2/zone.intern.cx"},
      {"zone.tar.asc", "zone.tar.intern.cx"},
      {"grids/.zone", "grids/.zone.intern.cx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(derivedGridFileName(c.base, ".intern.cx"), c.expected) << c.base;
  }
}

// Cell sizes and relative cell area on model cell (2, 1) of the basin, for
// the grids the control file gives (made from their default value).
TEST(CellSizeGrids, GivenGridsAreTakenAndTheOthersDerived) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> given;
    int code;
    double cellSizeX;    // [m]
    double cellSizeY;    // [m]
    double relCellArea;  // [-]
    const char* message;
  };
  const Case cases[] = {
      {"none given", {}, 0, 100.0, 100.0, 1.0, ""},
      {"x and y", {{"CellSizeX", 50.0}, {"CellSizeY", 300.0}}, 0, 50.0, 300.0, 1.5, ""},
      // One extent given: the other is the regular one.
      {"x only", {{"CellSizeX", 50.0}}, 0, 50.0, 100.0, 0.5, ""},
      {"y only", {{"CellSizeY", 40.0}}, 0, 100.0, 40.0, 0.4, ""},
      {"area only", {{"RelCellArea", 0.25}}, 0, 50.0, 50.0, 0.25, ""},
      {"area and x", {{"RelCellArea", 0.25}, {"CellSizeX", 50.0}}, 0, 50.0, 50.0, 0.25, ""},
      {"all three agree",
       {{"RelCellArea", 1.5}, {"CellSizeX", 50.0}, {"CellSizeY", 300.0}}, 0, 50.0, 300.0, 1.5, ""},
      {"area above the sizes' product",
       {{"RelCellArea", 1.6}, {"CellSizeX", 50.0}, {"CellSizeY", 300.0}}, 66, 0, 0, 0,
       "divided by the mean cell area is 1.5 and differs from \nthe relative grid cell size 1.6"},
      {"area below the sizes' product",
       {{"RelCellArea", 1.4}, {"CellSizeX", 50.0}, {"CellSizeY", 300.0}}, 66, 0, 0, 0,
       "divided by the mean cell area is 1.5 and differs from \nthe relative grid cell size 1.4"},
      {"x zero", {{"CellSizeX", 0.0}}, 66, 0, 0, 0,
       "cell size in x direction is zero at row 1, column 2,\nread from file CellSizeX"},
      {"y zero", {{"CellSizeY", 0.0}}, 66, 0, 0, 0,
       "cell size in y direction is zero at row 1, column 2,\nread from file CellSizeY"},
  };
  for (const Case& c : cases) {
    std::string grids = std::to_string(c.given.size()) + "\n";
    for (const auto& [name, value] : c.given) {
      grids += std::string("x ") + name + " 0 readcode = 0 defaultValue = " +
               std::to_string(value) + "\n";
    }
    SetupRun run(ControlFileFixture().set("[standard_grids]", grids));
    ASSERT_EQ(run.runStages(kStagesUntilCellSizes), c.code) << c.name << run.messages();
    if (c.code != 0) {
      EXPECT_NE(run.messages().find(c.message), std::string::npos) << c.name << run.messages();
      continue;
    }
    EXPECT_DOUBLE_EQ(run.cell("CellSizeX", 2, 1), c.cellSizeX) << c.name;
    EXPECT_DOUBLE_EQ(run.cell("CellSizeY", 2, 1), c.cellSizeY) << c.name;
    EXPECT_DOUBLE_EQ(run.cell("RelCellArea", 2, 1), c.relCellArea) << c.name;
    EXPECT_EQ(run.setup().relCellArea,
              run.registry()[run.setup().isGridPresent("RelCellArea", false)].data);
    for (const char* name : {"CellSizeX", "CellSizeY", "RelCellArea"}) {
      EXPECT_EQ(run.cell(name, 1, 1), kTestNodata) << c.name << " " << name;
      EXPECT_EQ(run.cell(name, 3, 4), kTestNodata) << c.name << " " << name;
    }
  }
}

TEST(CellSizeGrids, MadeGridsAreNamedAfterTheZoneGridAndCovered) {
  SetupRun run(ControlFileFixture().set("[zone_grid]", "zone.asc\n"));
  ASSERT_EQ(run.runStages(kStagesUntilCellSizes), 0) << run.messages();
  const defaultini& s = run.setup();
  const GridRegistry& registry = run.registry();
  EXPECT_EQ(registry[s.relCellAreaIndex].fileName.value_or("-"), "zone.intern.rca");
  EXPECT_EQ(registry[s.cellSizeXIndex].fileName.value_or("-"), "zone.intern.csx");
  EXPECT_EQ(registry[s.cellSizeYIndex].fileName.value_or("-"), "zone.intern.csy");
  EXPECT_EQ(registry[s.relCellAreaIndex].writeMode, 0);  // written once at set-up only
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 4; ++c) {
      EXPECT_EQ(s.relCellArea[r][c], isBasinCell(r, c) ? 1.0 : kTestNodata) << r << "," << c;
    }
  }
}

TEST(CoordinateGrids, LowerLeftCornersOfTheCells) {
  // The regular grid: corners from the header, row 1 the northern row.
  SetupRun regular{ControlFileFixture()};
  ASSERT_EQ(regular.runStages(kStagesUntilCoordinates), 0) << regular.messages();
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 4; ++c) {
      const bool model = isBasinCell(r, c);
      EXPECT_DOUBLE_EQ(regular.cell("CoordX", r, c), model ? 1000.0 + (c - 1) * 100.0 : kTestNodata);
      EXPECT_DOUBLE_EQ(regular.cell("CoordY", r, c), model ? 2000.0 + (3 - r) * 100.0 : kTestNodata);
    }
  }

  // Cells of 200 m by 50 m: the corners follow the cell sizes, in the first
  // column as in every other.
  SetupRun sized(ControlFileFixture().set(
      "[standard_grids]",
      "2\nx CellSizeX 0 readcode=0 defaultValue=200\nx CellSizeY 0 readcode=0 defaultValue=50\n"));
  sized.writeFile("zone.asc", asciiGrid(std::vector<double>(12, 1.0)));
  ASSERT_EQ(sized.runStages(kStagesUntilCoordinates), 0) << sized.messages();
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 4; ++c) {
      EXPECT_DOUBLE_EQ(sized.cell("CoordX", r, c), 1000.0 + (c - 1) * 200.0) << r << "," << c;
      EXPECT_DOUBLE_EQ(sized.cell("CoordY", r, c), 2000.0 + (3 - r) * 50.0) << r << "," << c;
    }
  }
}

TEST(MaxElevation, IsTheLargestElevationOfTheModelCells) {
  std::vector<double> dem = halvo_test::kBasinElevation;
  dem[0] = 500.0;  // outside the basin
  dem[5] = 250.5;
  SetupRun run{ControlFileFixture()};
  run.writeFile("dem.asc", asciiGrid(dem));
  ASSERT_EQ(run.runStages(kStagesUntilMaxElevation), 0) << run.messages();
  EXPECT_DOUBLE_EQ(run.setup().getMaxElevation(), 250.5);
}

// Slope and aspect of tilted planes over a 5 by 5 grid of 100 m cells:
// elevation = 100 + east × (column - 1) + north × (5 - row).
TEST(SlopeAndAspect, OfTiltedPlanes) {
  struct Case {
    double east;   // [m] rise per cell eastwards
    double north;  // [m] rise per cell northwards
    double slope;  // [deg]
    double aspect;  // [deg] direction the slope faces, clockwise from north
  };
  const double oneInHundred = std::atan(0.01) * 180.0 / M_PI;
  const Case cases[] = {
      {1.0, 0.0, oneInHundred, 270.0},   // rising to the east: facing west
      {-1.0, 0.0, oneInHundred, 90.0},   // facing east
      {0.0, 1.0, oneInHundred, 180.0},   // rising to the north: facing south
      {0.0, -1.0, oneInHundred, 0.0},    // facing north
      {2.0, 2.0, std::atan(std::sqrt(8.0) / 100.0) * 180.0 / M_PI, 225.0},  // facing south-west
      {-3.0, 3.0, std::atan(std::sqrt(18.0) / 100.0) * 180.0 / M_PI, 135.0},  // facing south-east
      {0.0, 0.0, 0.0, 0.0},               // flat
  };
  GridGeometry geometry;
  geometry.ncols = 5;
  geometry.nrows = 5;
  for (const Case& c : cases) {
    std::vector<double> dem;
    for (int r = 1; r <= 5; ++r) {
      for (int col = 1; col <= 5; ++col) dem.push_back(100.0 + c.east * (col - 1) + c.north * (5 - r));
    }
    dem[12] = kTestNodata;  // a hole in the middle, outside the model area
    std::vector<double> zones(25, 1.0);
    zones[12] = kTestNodata;
    SetupRun run{ControlFileFixture()};
    run.writeFile("zone.asc", asciiGrid(zones, geometry));
    run.writeFile("dem.asc", asciiGrid(dem, geometry));
    ASSERT_EQ(run.runStages(kStagesUntilSlope), 0) << run.messages();
    // Cells at the border and next to the hole take the mean of their
    // neighbours, which on a plane is the plane's value.
    for (int r = 1; r <= 5; ++r) {
      for (int col = 1; col <= 5; ++col) {
        if (r == 3 && col == 3) continue;
        EXPECT_NEAR(run.cell("slope_angle", r, col), c.slope, 1e-9)
            << c.east << "," << c.north << " at " << r << "," << col;
        EXPECT_NEAR(run.cell("slope_aspect", r, col), c.aspect, 1e-9)
            << c.east << "," << c.north << " at " << r << "," << col;
      }
    }
    const GridRegistry& registry = run.registry();
    EXPECT_EQ(registry[run.setup().slopeIndex].fileName.value_or("-"), "dem.intern.sl");
    EXPECT_EQ(registry[run.setup().aspectIndex].fileName.value_or("-"), "dem.intern.ex");
  }
}

TEST(SlopeAndAspect, GivenGridsAreNotComputed) {
  struct Case {
    const char* grids;
    double slope;
    double aspect;
  };
  const Case cases[] = {
      {"2\nx slope_angle 0 readcode=0 defaultValue=7\nx slope_aspect 0 readcode=0 defaultValue=8\n",
       7.0, 8.0},
      {"1\nx slope_aspect 0 readcode=0 defaultValue=8\n", std::atan(0.01) * 180.0 / M_PI, 8.0},
  };
  for (const Case& c : cases) {
    SetupRun run(ControlFileFixture().set("[standard_grids]", c.grids));
    ASSERT_EQ(run.runStages(kStagesUntilSlope), 0) << run.messages();
    EXPECT_NEAR(run.cell("slope_angle", 2, 2), c.slope, 1e-9) << c.grids;
    EXPECT_DOUBLE_EQ(run.cell("slope_aspect", 2, 2), c.aspect) << c.grids;
  }
}

TEST(IceFirnGrid, AMissingGridIsReportedWithTheFirstFreePosition) {
  SetupRun run{ControlFileFixture()};
  ASSERT_EQ(run.runStages(kStagesUntilIceGrid), 0) << run.messages();
  const int firstFree = run.setup().findFreeGridIndex();
  EXPECT_NE(run.messages().find("ice-grid not found in memory (at position " +
                                std::to_string(firstFree) + ")"),
            std::string::npos)
      << run.messages();

  SetupRun withIce(ControlFileFixture().set("[standard_grids]",
                                            "1\nx ice_firn 0 readcode=0 defaultValue=1\n"));
  ASSERT_EQ(withIce.runAll(), 0) << withIce.messages();
  EXPECT_EQ(withIce.messages().find("ice-grid not found"), std::string::npos);
}

TEST(SoilGrids, TopmodelBuildDerivesThemFromTheSoilTable) {
  const std::vector<double> soil = {kTestNodata, 20, 20, kTestNodata, 10, 10, 20, 20,
                                    kTestNodata, 10, 10, kTestNodata};
  const auto fixture = ControlFileFixture()
                           .set("[soil_table]",
                                halvo_test::soilTable({10, 20}, "FCap = 30; mSB = 40; "
                                                                "ksat_topmodel = 2e-5;"))
                           .set("[standard_grids]",
                                "2\nsoil.asc soil_types 0\n"
                                "x root_depth1 0 readcode=0 defaultValue=0.5\n");
  SetupRun run(fixture, kTopmodelSoilModel);
  run.writeFile("soil.asc", asciiGrid(soil));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 4; ++c) {
      const bool model = isBasinCell(r, c);
      // root depth 0.5 m × FCap 30 Vol-% = 150 mm
      EXPECT_DOUBLE_EQ(run.cell("available_soil_moisture", r, c), model ? 150.0 : kTestNodata);
      EXPECT_DOUBLE_EQ(run.cell("hydraulic_conductivity", r, c), model ? 2e-5 : kTestNodata);
      EXPECT_DOUBLE_EQ(run.cell("fillable_porosity", r, c), model ? 0.4 : kTestNodata);
    }
  }
  const int index = run.setup().availableSoilMoistureIndex;
  EXPECT_EQ(run.registry()[index].fileName.value_or("-"), "soil.intern.fk");

  // The layered-soil build makes none of them.
  SetupRun layered(fixture);
  layered.writeFile("soil.asc", asciiGrid(soil));
  ASSERT_EQ(layered.runAll(), 0) << layered.messages();
  EXPECT_EQ(layered.setup().isGridPresent("hydraulic_conductivity", false), 0);

  // Without the root depth of the first land-use layer there is no available
  // soil moisture to make.
  SetupRun noRoots(ControlFileFixture(fixture).set("[standard_grids]", "1\nsoil.asc soil_types 0\n"),
                   kTopmodelSoilModel);
  noRoots.writeFile("soil.asc", asciiGrid(soil));
  EXPECT_EQ(noRoots.runAll(), 33);
  EXPECT_NE(noRoots.messages().find("root_depth1 not found in memory"), std::string::npos);
}

}  // namespace
