// The vegetation parameter grids at set-up: registered per land-use layer
// with their start values, the phenology grids only for dynamic-phenology
// land uses, grids given as standard grids kept, and a missing albedo grid;
// the daily update of the TOPMODEL form without the soil model's grids.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control_file_fixture.h"
#include "grid_fixture.h"
#include "setup_run.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGrid;
using halvo_test::ControlFileFixture;
using halvo_test::SetupRun;

using halvo_test::N;

// Land use 5 everywhere in the basin, 9 in its last row.
const std::vector<double> kLanduse = {N, 5, 5, N, 5, 5, 5, 5, N, 9, 9, N};

const std::string kAlbedoLine = "alb.asc albedo 0 readcode = 0 defaultValue = 0.3\n";

// A land use whose cover is 1 and leaf area 0 all year.
std::string fixedEntry(int code, const std::string& more = "") {
  // A key counts where it stands first: `more` overrides the keys after it.
  return std::to_string(code) + " wild { method = VariableDayCount; " + more +
         "JulDays = 1 366; RootDist = 1; TReduWet = 0.9; "
         "HReduDry = 3; Albedo = 0.15 0.15; rsc = 70 70; LAI = 0 0; Z0 = 0.5 0.5; "
         "VCF = 1 1; RootDepth = 0.8 0.8; AltDep = 0 0; }\n";
}

std::string forestEntry(int code) {
  return std::to_string(code) +
         " forest { method = DynamicPhenology_1; JulDays = 1 -1 40 280 320; F* = 120; "
         "DP1_t1_dorm = 32; DP1_T_Bf = 0; JDReset_TStart = 330; maxStartJDforDP1 = 160; "
         "RootDist = 1; TReduWet = 0.9; HReduDry = 3; Albedo = 0.1 0.1 0.2 0.2 0.1; "
         "rsc = 90 90 60 60 90; LAI = 1 1 6 5 1; Z0 = 1 1 2 2 1; VCF = 0.8 0.8 1 1 0.8; "
         "RootDepth = 1 1 1.5 1.5 1; AltDep = 0 0 0 0 0; }\n";
}

SetupRun& prepared(SetupRun& run) {
  run.writeFile("lu.asc", asciiGrid(kLanduse));
  return run;
}

TEST(VegetationGridSetup, GridsPerLayerWithTheirStartValuesAndNoPhenologyWithoutItsMethods) {
  SetupRun run(ControlFileFixture()
                   .set("[landuse_table]", "2\n" + fixedEntry(5) + fixedEntry(9, "LAI = 2 4; "))
                   .set("[standard_grids]", "2\nlu.asc landuse 0\n" + kAlbedoLine));
  ASSERT_EQ(prepared(run).runAll(), 0) << run.messages();
  EXPECT_TRUE(halvo_test::contains(run.messages(), "generateMultiLayerParameterGrids..."));
  // On 1 January land use 9's leaf area is 2 (its first fixpoint).
  EXPECT_EQ(run.basinCells("vegetation_coverage_degree1"),
            (std::vector<double>{N, 1, 1, N, 1, 1, 1, 1, N, 1, 1, N}));
  EXPECT_EQ(run.basinCells("leaf_area_index1"),
            (std::vector<double>{N, 0, 0, N, 0, 0, 0, 0, N, 2, 2, N}));
  EXPECT_EQ(run.cell("root_depth1", 2, 2), 0.8);
  EXPECT_EQ(run.cell("albedo", 2, 2), 0.15);
  EXPECT_EQ(run.cell("SurfaceEvaporationResistance", 2, 2), 200.0);
  EXPECT_EQ(run.cell("SurfaceCanopyResistance1", 2, 2), 70.0);
  EXPECT_EQ(run.cell("RoughnessLength1", 1, 1), N);
  EXPECT_EQ(run.cell("VegetationStop1", 2, 2), -1.0);
  for (const char* name : {"TemperatureAVG", "TemperatureMOVAVG7", "StartDayOfLeaveFall",
                           "Pheno_start1", "SumOfForcingUnits1", "MultipleStartTimes1"}) {
    EXPECT_EQ(run.setup().isGridPresent(name, true), 0) << name;
  }
}

TEST(VegetationGridSetup, PhenologyGridsStartUnstartedAndGivenGridsKeepTheirValues) {
  // Root depth given as a standard grid; land use 5 takes only its leaf area
  // from the table, so the given root depth stays (clamped to 1 cm at least).
  SetupRun run(
      ControlFileFixture()
          .set("[landuse_table]",
               "2\n" + fixedEntry(5, "useInternalParameters = 00010000; ") + forestEntry(9))
          .set("[standard_grids]",
               "3\nlu.asc landuse 0\n" + kAlbedoLine + "rd.asc root_depth1 0\n"));
  run.writeFile("rd.asc", asciiGrid({N, 0.7, 0.005, N, 0.7, 0.7, 0.7, 0.7, N, 0.7, 0.7, N}));
  ASSERT_EQ(prepared(run).runAll(), 0) << run.messages();
  EXPECT_EQ(run.cell("root_depth1", 1, 2), 0.7);
  EXPECT_EQ(run.cell("root_depth1", 1, 3), 0.01);
  EXPECT_EQ(run.cell("root_depth1", 3, 2), 1.0);  // the forest's own
  EXPECT_EQ(run.cell("vegetation_coverage_degree1", 1, 2), 0.0);  // flag clear: as made
  // The forest's stage has not started; the others' phenology grids too
  // are the forest's only where it grows.
  EXPECT_EQ(run.cell("Pheno_start1", 3, 2), -1.0);
  EXPECT_EQ(run.cell("SumOfForcingUnits1", 3, 2), 0.0);
  EXPECT_EQ(run.cell("FStar_ForcingThreshold1", 3, 2), 120.0);
  EXPECT_EQ(run.cell("leaf_area_index1", 3, 2), 1.0);
  EXPECT_EQ(run.cell("TemperatureAVG", 2, 2), 0.0);
  EXPECT_EQ(run.cell("TemperatureMOVAVG7", 1, 1), N);
  EXPECT_GT(run.setup().isGridPresent("StartDayOfLeaveFall", false), 0);
  EXPECT_EQ(run.setup().isGridPresent("MultipleStartTimes1", true), 0);
}

// A TOPMODEL run continued from stored grids starts its first day's
// root-zone adaptation from the root depth the earlier run ended with: a
// root depth read from its file stays as read, where the layered build
// replaces it by the table's value of the start day.
TEST(VegetationGridSetup, TopmodelKeepsARootDepthReadAsStoredState) {
  struct Case {
    int soilModel;
    const char* readCode;
    double expected;  // forest cell (3, 2) [m]
  };
  for (const Case c : {Case{kLayeredSoilModel, "", 1.0}, Case{kTopmodelSoilModel, "", 0.7},
                       Case{kTopmodelSoilModel, " readcode = 0 defaultValue = 0.3", 1.0}}) {
    SCOPED_TRACE(std::to_string(c.soilModel) + c.readCode);
    SetupRun run(ControlFileFixture()
                     .set("[landuse_table]", "2\n" + fixedEntry(5) + forestEntry(9))
                     .set("[standard_grids]", "3\nlu.asc landuse 0\n" + kAlbedoLine +
                                                  "rd.asc root_depth1 0" + c.readCode + "\n"),
                 c.soilModel);
    run.writeFile("rd.asc", asciiGrid({N, 0.7, 0.7, N, 0.7, 0.7, 0.7, 0.7, N, 0.7, 0.7, N}));
    ASSERT_EQ(prepared(run).runAll(), 0) << run.messages();
    EXPECT_EQ(run.cell("root_depth1", 3, 2), c.expected);
  }
}

// The root depth halvovcz starts from is read as a start state: a depth
// below the daily clamp, or a basin cell without one, is no state the model
// wrote and stops the set-up naming the file and the cell; halvovzo reads
// the same grid as a parameter and clamps it (see above).
TEST(VegetationGridSetup, TopmodelRefusesAStoredRootDepthNoRunCanHaveWritten) {
  struct Case {
    const char* what;
    double value;  // at row 1, column 3
    std::string message;
  };
  const Case cases[] = {
      {"below the clamp", 0.005, "rd.asc (root_depth1) holds 0.005 in row 1, col 3"},
      {"no value", N, "rd.asc (root_depth1) holds no value (-9999) in row 1, col 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupRun run(ControlFileFixture()
                     .set("[landuse_table]", "2\n" + fixedEntry(5) + forestEntry(9))
                     .set("[standard_grids]",
                          "3\nlu.asc landuse 0\n" + kAlbedoLine + "rd.asc root_depth1 0\n"),
                 kTopmodelSoilModel);
    run.writeFile("rd.asc", asciiGrid({N, 0.7, c.value, N, 0.7, 0.7, 0.7, 0.7, N, 0.7, 0.7, N}));
    EXPECT_EQ(prepared(run).runAll(), 22);
    EXPECT_TRUE(halvo_test::contains(run.messages(), c.message)) << run.messages();
    EXPECT_TRUE(halvo_test::contains(run.messages(), "accepted are values from 0.01 to 100 m"))
        << run.messages();
  }
}

// A leaf-out day read back from a state lies on or before the state's last
// day: one after it has not happened yet, and would be taken as this year's
// leaf-out. The state of 31 December keeps its year's leaf-out into the
// next year, as one run over both years does.
TEST(VegetationGridSetup, AStoredLeafOutAfterTheStatesLastDayIsRefused) {
  struct LeafOutCase {
    const char* what;
    double day;       // the forest's leaf-out at row 3, column 2
    ModelDate state;  // the state's last step
    std::string message;  // empty: accepted
  };
  const LeafOutCase cases[] = {
      {"leaf-out on day 100 in a state of 1 January", 100, {24, 1, 1, 2003},
       "ps.asc (Pheno_start1) holds 100 in row 3, col 2"},
      {"the day after a state of 9 January", 10, {24, 9, 1, 2003},
       "accepted are whole numbers from 1 to 9 (day of the year of the leaf-out; the state's "
       "last step is 9.1.2003 24 h, day 9 of its year)"},
      {"on the state's own day, 10 April", 100, {24, 10, 4, 2003}, ""},
      {"9 April of a leap year is its day 100", 100, {24, 9, 4, 2004}, ""},
      {"a state of 31 December goes on into the next year", 300, {24, 31, 12, 2003}, ""},
      {"not leafed out yet", -1, {24, 1, 1, 2003}, ""},
      {"leafed out on the state's first day", 1, {24, 1, 1, 2003}, ""},
  };
  for (const LeafOutCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetupRun run(ControlFileFixture()
                     .set("[landuse_table]", "2\n" + fixedEntry(5) + forestEntry(9))
                     .set("[standard_grids]",
                          "3\nlu.asc landuse 0\n" + kAlbedoLine + "ps.asc Pheno_start1 0\n"));
    run.writeFile("ps.asc", asciiGrid({N, -1, -1, N, -1, -1, -1, -1, N, c.day, -1, N}));
    ASSERT_EQ(prepared(run).runAll(), 0) << run.messages();
    const int code =
        halvo_test::thrownCode([&] { run.setup().checkStoredLeafOut(c.state); }, 0);
    EXPECT_EQ(code, c.message.empty() ? 0 : 22) << run.messages();
    if (!c.message.empty()) {
      EXPECT_TRUE(halvo_test::contains(run.messages(), c.message)) << run.messages();
    }
  }
}

TEST(VegetationGridSetup, LandUseLayersWithoutAnAlbedoGridStopWith12) {
  SetupRun run(ControlFileFixture()
                   .set("[landuse_table]", "2\n" + fixedEntry(5) + fixedEntry(9))
                   .set("[standard_grids]", "1\nlu.asc landuse 0\n"));
  EXPECT_EQ(prepared(run).runAll(), 12);
  EXPECT_TRUE(halvo_test::contains(
      run.messages(), "Albedo Grid not found for use within Landuse-Table.\n This grid "
                      "must be read in as standard or variable grid"));
}

// halvovcz without its soil model hands no root-zone grids: the parameters
// still follow the season, only the root-zone store has nothing to adapt.
TEST(VegetationGridSetup, WithoutTheSoilModelsGridsTheTopmodelFormFollowsTheSeason) {
  SetupRun run(ControlFileFixture()
                   .set("[landuse_table]", "2\n" + fixedEntry(5) + fixedEntry(9, "LAI = 2 4; "))
                   .set("[standard_grids]", "2\nlu.asc landuse 0\n" + kAlbedoLine));
  ASSERT_EQ(prepared(run).runAll(), 0) << run.messages();
  EXPECT_EQ(run.cell("leaf_area_index1", 3, 2), 2.0);
  // The end of 1 July, day 183 of 2000: 2 + 2 x 182 / 365.
  run.setup().updateVegetationParametersNoMoistureStress(24, 1, 7, 2000, 1440, nullptr, nullptr,
                                                         nullptr, nullptr);
  EXPECT_NEAR(run.cell("leaf_area_index1", 3, 2), 2.0 + 2.0 * 182.0 / 365.0, 1e-9);
  EXPECT_EQ(run.cell("leaf_area_index1", 2, 2), 0.0);
}

}  // namespace
