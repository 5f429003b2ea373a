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

// [model_time] of a run whose first step is the day after `state` (hour 24),
// ending on 31 December of that year.
std::string runAfter(const ModelDate& state) {
  const ModelDate first = shiftedDate(state, 24);
  return "24 starting hour\n" + std::to_string(first.day) + " starting day\n" +
         std::to_string(first.month) + " starting month\n" + std::to_string(first.year) +
         " starting year\n24 end hour\n31 end day\n12 end month\n" +
         std::to_string(first.year) + " end year\n";
}

// The forest of land use 9 (reset on day 330, full leaf 40 days after the
// leaf-out) with its leaf-out day `day` at row 3, column 2 read from ps.asc,
// its forcing sum `forcing` there from fs.asc, in a run starting the day
// after `state`; returns the set-up's code.
int setUpStoredForest(SetupRun& run, double day, double forcing = 0.0) {
  run.writeFile("ps.asc", asciiGrid({N, -1, -1, N, -1, -1, -1, -1, N, day, -1, N}));
  run.writeFile("fs.asc", asciiGrid({N, 0, 0, N, 0, 0, 0, 0, N, forcing, 0, N}));
  return prepared(run).runAll();
}

ControlFileFixture storedForest(const ModelDate& state) {
  return ControlFileFixture()
      .set("[model_time]", runAfter(state))
      .set("[landuse_table]", "2\n" + fixedEntry(5) + forestEntry(9))
      .set("[standard_grids]", "4\nlu.asc landuse 0\n" + kAlbedoLine +
                                   "ps.asc Pheno_start1 0\nfs.asc SumOfForcingUnits1 0\n");
}

// A leaf-out day read back from a state lies on or before the state's last
// day: one after it has not happened yet, and would be taken as this year's
// leaf-out.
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
      {"not leafed out yet", -1, {24, 1, 1, 2003}, ""},
      {"leafed out on the state's first day", 1, {24, 1, 1, 2003}, ""},
  };
  for (const LeafOutCase& c : cases) {
    SCOPED_TRACE(c.what);
    SetupRun run(storedForest(c.state));
    ASSERT_EQ(setUpStoredForest(run, c.day), 0) << run.messages();
    const int code =
        halvo_test::thrownCode([&] { run.setup().checkStoredLeafOut(c.state); }, 0);
    EXPECT_EQ(code, c.message.empty() ? 0 : 22) << run.messages();
    if (!c.message.empty()) {
      EXPECT_TRUE(halvo_test::contains(run.messages(), c.message)) << run.messages();
    }
  }
}

// A leaf-out after which the forest's full leaf (40 days later) would fall
// beyond the year is one no run can have written: every evaluation of the
// cell would stop with 152 ("altitude correction resulted in a Julian day of
// 367"), naming no file, cell or day. The set-up names them, whatever the
// state's date; the latest day the forest takes still runs.
TEST(VegetationGridSetup, AStoredLeafOutWhoseNextFixpointFallsBeyondTheYearIsRefused) {
  struct Case {
    double day;
    ModelDate state;
    int code;
  };
  const std::string accepted =
      "accepted are whole numbers from 1 to 326 (day of the year of the leaf-out; land use 9 "
      "forest takes its next fixpoint 40 days after it, within the year), or -1 (not given)";
  for (const Case& c : {Case{327, {24, 28, 1, 2003}, 22}, Case{366, {24, 31, 12, 2004}, 22},
                        Case{326, {24, 23, 11, 2003}, 0}}) {
    SCOPED_TRACE(c.day);
    SetupRun run(storedForest(c.state));
    EXPECT_EQ(setUpStoredForest(run, c.day), c.code) << run.messages();
    if (c.code == 0) continue;
    EXPECT_TRUE(halvo_test::contains(run.messages(),
                                     "ps.asc (Pheno_start1) holds " + numberText(c.day) +
                                         " in row 3, col 2, a cell of the model area; "
                                         "a start state needs a value there, " + accepted))
        << run.messages();
  }
}

// The forest's phenology is reset on day 330: a state whose last day lies
// on or after it holds no leaf-out on or before it (the reset cleared it),
// as the example's state of 31 December shows. Such a leaf-out (a state
// edited, or one written on another date) is taken as the reset leaves it,
// with a WARNING; the forcing summed since the reset stays, a sum above
// F* (120) belongs to the leaf-out and starts at 0. A leaf-out before a
// state that the reset has not reached yet (1 July, 26 November) is this
// year's and stays.
TEST(VegetationGridSetup, AStoredLeafOutTheResetHasClearedStartsAsTheResetLeavesIt) {
  struct Case {
    const char* what;
    ModelDate state;
    double day;
    double forcing;
    double dayAfter;      // the set-up's leaf-out
    double forcingAfter;  // and forcing sum
  };
  const Case cases[] = {
      {"31 December, forcing since the reset", {24, 31, 12, 2002}, 100, 15, -1, 15},
      {"on the reset day, the leaf-out's forcing", {24, 26, 11, 2003}, 290, 130, -1, 0},
      {"the day before the reset", {24, 25, 11, 2003}, 100, 130, 100, 130},
      {"1 July", {24, 30, 6, 2003}, 100, 130, 100, 130},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupRun run(storedForest(c.state));
    ASSERT_EQ(setUpStoredForest(run, c.day, c.forcing), 0) << run.messages();
    EXPECT_EQ(run.cell("Pheno_start1", 3, 2), c.dayAfter);
    EXPECT_EQ(run.cell("SumOfForcingUnits1", 3, 2), c.forcingAfter);
    const bool reset = c.dayAfter != c.day;
    const std::string warning =
        "start state ps.asc (Pheno_start1): the leaf-out day of 1 cell of the model area lies on "
        "or before the day on which the phenology of their land use is reset, and the day before "
        "the run's first (" +
        std::to_string(c.state.day) + "." + std::to_string(c.state.month) + "." +
        std::to_string(c.state.year) + ") lies on or after that day (first: day " +
        numberText(c.day) + " in row 3, col 2, land use 9 forest, reset on day 330)";
    EXPECT_EQ(halvo_test::contains(run.messages(), warning), reset) << run.messages();
    // What the set-up keeps lies within the state's days.
    EXPECT_EQ(halvo_test::thrownCode([&] { run.setup().checkStoredLeafOut(c.state); }, 0), 0);
  }
}

// Without a stored leaf-out a run that starts after the latest leaf-out day
// (maxStartJDforDP1, 160) takes the forest as leafed out 40 days before it;
// after the reset day it starts as the reset leaves it, so that its state
// of 31 December is one the next run reads as it stands.
TEST(VegetationGridSetup, AComputedLeafOutAfterTheResetDayIsNone) {
  for (const auto& [state, expected] : {std::pair{ModelDate{24, 25, 11, 2003}, 120.0},
                                        std::pair{ModelDate{24, 26, 11, 2003}, -1.0}}) {
    SCOPED_TRACE(dateWithHourText(state));
    SetupRun run(ControlFileFixture()
                     .set("[model_time]", runAfter(state))
                     .set("[landuse_table]", "2\n" + fixedEntry(5) + forestEntry(9))
                     .set("[standard_grids]", "2\nlu.asc landuse 0\n" + kAlbedoLine));
    ASSERT_EQ(prepared(run).runAll(), 0) << run.messages();
    EXPECT_EQ(run.cell("Pheno_start1", 3, 2), expected);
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
