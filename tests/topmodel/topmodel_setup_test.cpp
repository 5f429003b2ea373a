// Set-up of the TOPMODEL soil model: the parameter table, the deficit
// offsets and initial subbasin state, the flow-time zones and their log, and
// the failures of the set-up.

#include <cmath>
#include <string>
#include <vector>

#include "topmodel/topmodel_fixture.h"

namespace topmodel_test {
namespace {

// Every parameter row with `columns` equal values, then row m replaced.
SoilSection sectionWithColumns(const std::string& codeRow, int columns, const std::string& mRow) {
  SoilSection section;
  section.codeRow = codeRow;
  for (std::string& row : section.rows) {
    const std::string value = row.substr(0, row.find(' '));
    row.clear();
    for (int i = 0; i < columns; ++i) row += (i > 0 ? " " : "") + value;
  }
  section.rows[0] = mRow;
  return section;
}

TEST_F(TopmodelTest, LocalDeficitsAndBaseflowFollowTheTopographicIndex) {
  // Indices 6, 8, 10, 8 (mean 8), m = 0.02 m, start deficit 0.5 * 100 mm:
  // local deficits 50 - 20 * (index - 8).
  auto model = build(SoilSection{});
  ASSERT_TRUE(model);
  GridMatrix sd = grid("saturation_deficite");
  const double expected[] = {90.0, 50.0, 10.0, 50.0};
  for (int c = 1; c <= 4; ++c) EXPECT_NEAR(sd[1][c], expected[c - 1], 1e-9) << c;
  EXPECT_NEAR(model->meanSaturationDeficit[1], 50.0, 1e-12);
  // 60-minute step, Tkorr 1e-4: exp(ln(6e7 * 60 * 1e-4) - 8).
  EXPECT_NEAR(model->baseflowAtSaturation[1], 120.7665, 1e-4);
  EXPECT_NEAR(model->QB[1], 9.913, 1e-3);
  // 1e-6 m/s over 60 minutes.
  EXPECT_NEAR(grid("hydraulic_conductivity")[1][1], 3.6, 1e-12);
  EXPECT_EQ(grid("hydraulic_conductivity")[2][4], N);
  // Storage constants: 2 h = 120 min; retention exp(-60 / 300); alpha per step.
  EXPECT_DOUBLE_EQ(model->parameters[1].kQD, 120.0);
  EXPECT_DOUBLE_EQ(model->parameters[1].kQI, std::exp(-60.0 / 300.0));
  EXPECT_DOUBLE_EQ(model->parameters[1].m, 20.0);
  EXPECT_DOUBLE_EQ(model->QBB[4], 0.1);
}

TEST_F(TopmodelTest, ParameterColumnsAreAssignedToSubbasinsByTheCodeRow) {
  struct Case {
    const char* codeRow;
    int columns;
    const char* mRow;
    double expected[4];  // m [mm] of subbasins 1, 3, 5, 8
  };
  const Case cases[] = {
      {"1 8", 2, "0.01 0.04", {10, 10, 10, 40}},
      {"5 8", 2, "0.01 0.04", {10, 10, 10, 40}},
      {"1 3\n5 8", 4, "0.01 0.02 0.03 0.04", {10, 20, 30, 40}},
      // A row that starts at the second subbasin: the first takes column 1
      // as well, not the empty values before it.
      {"3 5 8", 3, "0.02 0.03 0.04", {20, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeRow);
    TopmodelBasin fresh;
    auto model = fresh.build(sectionWithColumns(c.codeRow, c.columns, c.mRow));
    ASSERT_TRUE(model);
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(model->parameters[i].m, c.expected[i - 1], 1e-12);
    EXPECT_EQ(model->subbasinCodes[4], 8);
  }
}

TEST_F(TopmodelTest, ASubbasinOfCodeZeroTakesTheFirstColumn) {
  zoneCells = {0, 0, 0, 0, 3, 3, 3, N, 5, 5, 8, 8};
  auto model = build(sectionWithColumns("3 8", 2, "0.02 0.04"));
  ASSERT_TRUE(model);
  EXPECT_DOUBLE_EQ(model->parameters[1].m, 20.0);
  EXPECT_DOUBLE_EQ(model->parameters[1].Tkorr, 1e-4);
  step(*model);
  EXPECT_TRUE(std::isfinite(model->meanSaturationDeficit[1]));
  EXPECT_TRUE(std::isfinite(model->Qg[0][1]));
}

TEST_F(TopmodelTest, FaultyTablesAndSectionsStopTheSetUp) {
  struct Case {
    const char* what;
    SoilSection section;
    int code;
    const char* message;
  };
  std::vector<Case> cases;
  {
    SoilSection s;
    s.rows[0] = "0 0.02 0.02 0.02";
    cases.push_back({"m = 0", s, 1, "recession parameter m for subbasin 1 is not above 0 (0); accepted are values above 0 to 100 m"});
  }
  {
    SoilSection s;
    s.codeRow = "1 4 8";
    cases.push_back({"unknown code", s, 10, "error! there is no code 4"});
  }
  {
    SoilSection s;
    s.codeRow = "1 3 5 x";
    cases.push_back({"unreadable code", s, 10, "error reading code[5] for soil_model"});
  }
  {
    SoilSection s;
    s.rows[0] = "0.02 0.02 x";
    cases.push_back({"unreadable value", s, 10, "error reading m[5] for soil_model"});
  }
  {
    SoilSection s;
    s.rows[8] = "nan 0.1 0.1 0.1";
    cases.push_back({"QBBini NaN", s, 10,
                     "section [soil_model], line 43 (QBBini[1]): the value nan is out of "
                     "range; accepted are values from 0 to 1e+05"});
  }
  {
    SoilSection s;
    s.rows[2] = "1 -1 1 1";
    cases.push_back({"negative Kkorr", s, 10,
                     "(Kkorr[3]): the value -1 is out of range; accepted are values from 0 "
                     "to 10000"});
  }
  {
    SoilSection s;
    s.rows[12] = "1 1 1 1.5";
    cases.push_back({"Rrueck above 1", s, 10,
                     "(Rrueck[8]): the value 1.5 is out of range; accepted are values from 0 "
                     "to 1"});
  }
  {
    SoilSection s;
    s.lakeSection = "[lake_model]\n1\n3\n";
    cases.push_back({"lake initialisation", s, 211, "Error in initialization method for"});
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TopmodelBasin fresh;
    if (c.code == 211) {
      fresh.addGrid("lake_codes", fresh.masked(N));
    }
    int error = 0;
    fresh.build(c.section, error);
    EXPECT_EQ(error, c.code) << fresh.diagnostics.text();
    EXPECT_TRUE(halvo_test::contains(fresh.diagnostics.text(), c.message))
        << fresh.diagnostics.text();
  }
}

TEST_F(TopmodelTest, TopographicIndexWithoutAUsableValueInTheBasinStops) {
  struct Case {
    std::vector<double> cells;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {{6, 8, 10, 8, 7, 8, 9, N, 8, 8, 8, 8}, ""},  // the hole lies outside the basin
      {{6, N, 10, 8, 7, 8, 9, N, 8, 8, 8, 8},
       "grid topo.asc (topographic_faktor) holds no value (-9999) in row 1, col 2, a cell of the "
       "model area (the zone grid zonegrid_soilmodel.asc holds 1 there); accepted are values "
       "from -12 to 100"},
      {{6, 8, 10, 8, 7, 8, 9, 8, 8, 8, 8, 1e6},
       "grid topo.asc (topographic_faktor) holds 1e+06 in row 3, col 4"},
      // A steep cell of a fine grid can have a negative index; none lies
      // below ln(1 cm / tan(89.9 deg)).
      {{6, -1, 10, 8, 7, 8, 9, N, 8, -11.5, 8, 8}, ""},
      {{6, 8, 10, 8, 7, 8, 9, N, -13, 8, 8, 8},
       "grid topo.asc (topographic_faktor) holds -13 in row 3, col 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TopmodelBasin basin;
    basin.addGrid("topographic_faktor", c.cells);
    basin.registry[basin.indexOf("topographic_faktor")].fileName = "topo.asc";
    int error = -1;
    basin.build(SoilSection{}, error);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(error, 0) << basin.diagnostics.text();
    } else {
      EXPECT_EQ(error, 22);
      EXPECT_TRUE(basin.diagnostics.hasEntry(kLevelFatal, c.message)) << basin.diagnostics.text();
    }
  }
}

TEST_F(TopmodelTest, FlowTimesBecomeZonesAndTheirSharesAreLogged) {
  // Subbasin 1: 3600 s and 1 s (one step), 3601 s (two), 10800 s (three).
  addGrid("flow_times", {3600, 1, 3601, 10800, 3600, 3600, 3600, N, 3600, 3600, 3600, 3600});
  auto model = build(SoilSection{});
  ASSERT_TRUE(model);
  EXPECT_EQ(cells(grid("flow_times")),
            (std::vector<double>{1, 1, 2, 3, 1, 1, 1, N, 1, 1, 1, 1}));
  EXPECT_EQ(model->maxzeit[1], 3.0);
  EXPECT_EQ(model->maxzeit[2], 1.0);
  // Zone 1 counts all cells with a travel time of at least one step.
  EXPECT_EQ(model->flowTimeZones[1][1].n, 4.0);
  EXPECT_EQ(model->flowTimeZones[1][2].n, 2.0);
  const std::string log = halvo_test::readTextFile(dir.file("modell.log"));
  EXPECT_TRUE(halvo_test::contains(log, "TG\t   1\t(  3\tZonen):\t0.500\t0.250\t0.250\n")) << log;
  EXPECT_TRUE(halvo_test::contains(log, "TG\t   3\t(  1\tZonen):\t1.000\n")) << log;
}

TEST_F(TopmodelTest, ASubbasinWithoutCellsInTheFirstZoneStops) {
  addGrid("flow_times", {7200, 7200, 10800, 7200, 3600, 3600, 3600, N, 3600, 3600, 3600, 3600});
  int error = 0;
  build(SoilSection{}, error);
  EXPECT_EQ(error, 61);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "the first time zone of subbasin 1"));
}

TEST_F(TopmodelTest, MaxPondingIsScaledOnBasinCellsOnly) {
  // The basin's cells, a code-0 subbasin included, go from m to mm; a cell
  // outside the basin and a cell without a value keep the no-data value.
  zoneCells = {0, 0, 0, 0, 3, 3, 3, N, 5, 5, 8, 8};
  addGrid("lake_codes", {0, N, N, N, N, N, N, N, N, N, N, N});
  addGrid("ponding_storage_top", masked(0.0));
  GridMatrix ponding =
      addGrid("max_ponding_storage", {0.1, 0.2, N, 0.1, 0.1, 0.1, 0.1, N, 0.1, 0.1, 0.1, 0.1});
  SoilSection section = sectionWithColumns("3 8", 2, "0.02 0.02");
  section.lakeSection = "[lake_model]\n1\n2\n";
  auto model = build(section);
  ASSERT_TRUE(model);
  EXPECT_EQ(cells(ponding), (std::vector<double>{100, 200, N, 100, 100, 100, 100, N, 100, 100,
                                                 100, 100}));
  // Initialisation method 2 lowers the elevation model by the ponding depth
  // where a lake code is 0 or more.
  EXPECT_DOUBLE_EQ(grid("[elevation_model]")[1][1], 499.9);
  EXPECT_EQ(grid("[elevation_model]")[1][2], 500.0);
}

}  // namespace
}  // namespace topmodel_test
