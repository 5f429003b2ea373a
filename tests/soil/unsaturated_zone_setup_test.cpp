// Set-up of the unsaturated zone: [unsatzon_model] with its per-subbasin
// rows and checks, the optional sections, and the grids it registers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "soil_model_fixture.h"

using soil_test::kHeatTransferSection;

namespace {

using halvo_test::contains;
using soil_test::N;
using soil_test::SoilModelTest;
using soil_test::SoilSection;

using UnsaturatedZoneSetup = SoilModelTest;

// `text` with its first `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  // `text` is a by-value copy, so the shared section constants passed in stay unchanged and the
  // next case can edit them afresh.
  halvo_test::replaceOnce(text, from, to);
  return text;
}

// The model fills its per-subbasin vectors from index 1, so slot 0 belongs to no subbasin and is
// cut off before comparing. `values` must hold at least one element, because begin() + 1 of an
// empty vector is undefined.
std::vector<double> fromIndex1(const std::vector<double>& values) {
  return std::vector<double>(values.begin() + 1, values.end());
}

// A column of the code row serves a group of subbasins, not just the code it names. With "1 4 8",
// codes 1 to 3 take the first column, 4 to 7 the second and 8 the third, so the row "1 2 3"
// becomes 60, 120 and 180 minutes. The code list ends at the highest code of the zone grid, here
// 8, which is why two and three columns can both be read.
TEST_F(UnsaturatedZoneSetup, CodeRowsGroupTheSubbasinsAndTheValuesAreConverted) {
  struct Case {
    const char* codeRow;
    // Read by position, one value per listed code: the first row gives kelsqd, the second kelsqi
    // and the fourth the lateral value whose inverse is checked.
    std::vector<std::string> rows;
    // The input is multiplied by 60, so 2 becomes 120. The input 0.0005 would give 0.03 but 0.06
    // is expected, so very small values are raised.
    std::vector<double> kelsqd;  // [min] codes 1..8
    // One divided by the input, so 4 becomes 0.25 and 2 becomes 0.5. The input -1 gives 0 instead
    // of -1.
    std::vector<double> kelsqlatInverse;
  };
  const Case cases[] = {
      // Codes 2..7 take the values of code 1.
      {"1 8",
       {"2 0.0005", "1 1", "1 1", "-1 4", "1 1", "1 1"},
       {120, 120, 120, 120, 120, 120, 120, 0.06},
       {0, 0, 0, 0, 0, 0, 0, 0.25}},
      // The first column belongs to code 1; 2 and 3 share it.
      {"3 8",
       {"2 0.0005", "1 1", "1 1", "4 -1", "1 1", "1 1"},
       {120, 120, 120, 120, 120, 120, 120, 0.06},
       {0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0}},
      // Code 1 is not listed and keeps 0, unconverted; 2..7 share the first column.
      {"2 8",
       {"2 0.0005", "1 1", "1 1", "4 -1", "1 1", "1 1"},
       {0, 120, 120, 120, 120, 120, 120, 0.06},
       {0, 0.25, 0.25, 0.25, 0.25, 0.25, 0.25, 0}},
      // Three columns.
      {"1 4 8",
       {"1 2 3", "1 1 1", "1 1 1", "1 2 4", "1 1 1", "1 1 1"},
       {60, 60, 60, 120, 120, 120, 120, 180},
       {1, 1, 1, 0.5, 0.5, 0.5, 0.5, 0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codeRow);
    SoilSection section;
    section.codeRow = c.codeRow;
    section.rows = c.rows;
    auto model = buildOk(section);
    // ASSERT rather than EXPECT, because the lines below dereference the model.
    ASSERT_TRUE(model);
    EXPECT_EQ(fromIndex1(model->kelsqd), c.kelsqd);
    EXPECT_EQ(fromIndex1(model->kelsqlatInverse), c.kelsqlatInverse);
    // The codes do not depend on the code row: a subbasin left out of it, such as 1 in "2 8",
    // still has its entry.
    EXPECT_EQ(fromIndex1(model->subbasinCode),
              (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The getter hands out the model's own storage including slot 0, so callers index it by the
    // same 1-based number and must not use it after the model is gone.
    EXPECT_EQ(model->getKelsqd(), model->kelsqd.data());
    // Releases the grids this model registered before the next case sets up another model on the
    // same registry.
    model->finishRun(false);
  }
}

// Each case changes one thing in an otherwise default section and expects both the error code and
// a piece of the message. Many messages quote a line of the control file, so adding or removing
// lines in the fixture's section shifts the expected numbers.
TEST_F(UnsaturatedZoneSetup, WrongValuesStopTheSetUpWithTheirCodes) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing. An edit that assigns
    // extraSections drops the lake section set in the loop, while one that appends keeps it in
    // front.
    void (*edit)(SoilSection&);
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"method 4", [](SoilSection& s) { s.methode = "4"; }, 91, "invalid method (4)"},
      {"control row beyond the rows", [](SoilSection& s) { s.controlCell = "3 1"; }, 8,
       "row index (3) for output-cell must be between 1 and 2"},
      {"control column beyond the columns", [](SoilSection& s) { s.controlCell = "1 5"; }, 9,
       "column index (5) for output-cell must be between 1 and 4"},
      {"a code without subbasin", [](SoilSection& s) { s.codeRow = "1 9"; }, 10,
       "error! there is no code 9"},
      {"a code row ending early reads the next row as codes",
       [](SoilSection& s) { s.codeRow = "1 4"; }, 10, "error! there is no code 40"},
      {"a row with too few values",
       [](SoilSection& s) {
         // With one value in the row, 40 goes to the first code and the read for code 8 runs on
         // into the next row. The "x" there makes it fail; a number would have been taken as the
         // missing value.
         s.rows[1] = "40";
         s.rows[2] = "x";
       },
       10, "error reading kelsqi[8] for unsatzon_model"},
      {"layered snow without heat transfer",
       [](SoilSection& s) { s.extraSections += "[LayeredSnowModel]\n1\n"; }, 1041,
       "[heat_transfer] must be used as well"},
      {"lakes without ponding",
       [](SoilSection& s) { s.extraSections = "[lake_model]\n1\n1\n"; }, 215,
       "pond_use must be set in unsatzon_model"},
      // Values of the optional sections outside their ranges.
      {"a lake switch of 2",
       [](SoilSection& s) { s.extraSections = "[lake_model]\n2\n1\n"; }, 17,
       "section [lake_model], line 93 (flow control parameter): the value 2 is out of range; "
       "accepted are values from 0 to 1"},
      {"a heat-transfer lapse rate of 1e30",
       [](SoilSection& s) {
         // The line breaks around -0.007 limit the match to a whole line, so the value cannot be
         // hit inside a longer number.
         s.extraSections += edited(kHeatTransferSection, "\n-0.007\n", "\n1e30\n");
       },
       17,
       "section [heat_transfer], line 100 (dTModLapseRate): the value 1e+30 is out of range; "
       "accepted are values from -0.1 to 0.1 K/m"},
      {"a longest heat sub-step below the shortest",
       [](SoilSection& s) {
         // The lower end of the accepted range is the shortest sub-step, 60 s, so 30 is refused.
         s.extraSections += edited(kHeatTransferSection, "\n1800\n", "\n30\n");
       },
       17, "(dTModLongestStep): the value 30 is out of range; accepted are values from 60 to 86400 s"},
      {"a negative iteration limit of the column",
       [](SoilSection& s) { s.extraSections += "[unsatzon_tuning]\nmax_iterations = -1e30\n\n"; },
       17,
       "section [unsatzon_tuning], line 95 (max_iterations): the value -1e+30 is out of range; "
       "accepted are values from 1 to 1e+06"},
      // A value that is no number used to keep the default in silence.
      {"a tuning value that is no number",
       [](SoilSection& s) { s.extraSections += "[unsatzon_tuning]\nmax_error = fast\n\n"; },
       17, "section [unsatzon_tuning], line 95 (max_error): the text \"fast\" after the \"=\" of "
           "\"max_error = fast\" is no number"},
      {"a tuning key in other letter case",
       [](SoilSection& s) { s.extraSections += "[unsatzon_tuning]\nMax_Error = 1e-6\n\n"; },
       17, "unknown key \"Max_Error\" in \"Max_Error = 1e-6\"; did you mean \"max_error\"?"},
      // A repeated key used to take its last value in silence; the first
      // line is named as well (the value an edit meant to replace).
      {"a tuning key given twice",
       [](SoilSection& s) {
         s.extraSections += "[unsatzon_tuning]\nmax_error = 1e-6\nmax_iterations = 50\n\n"
                            "max_error = 1e-7\n\n";
       },
       17,
       "section [unsatzon_tuning], line 98 (max_error): the key max_error is given a second "
       "time (first in control file "},
      {"a tuning key in capitals",
       [](SoilSection& s) { s.extraSections += "[unsatzon_tuning]\nMAX_ITERATIONS = 50\n\n"; },
       17, "unknown key \"MAX_ITERATIONS\" in \"MAX_ITERATIONS = 50\"; did you mean "
           "\"max_iterations\"?"},
      {"layered snow holding more water than a share",
       [](SoilSection& s) {
         // Heat transfer has to come along, otherwise the set-up would stop with 1041, as in the
         // case above, and the water share would not be what is tested.
         s.extraSections += std::string(kHeatTransferSection) +
                            edited(soil_test::kLayeredSnowSections, "\n0.1\n", "\n1.5\n");
       },
       17,
       "(dWaterHoldingCapacity): the value 1.5 is out of range; accepted are values from 0 to 1"},
      {"a snow layer type outside its range names its own section",
       [](SoilSection& s) {
         // The value belongs to a snow type, so the message must name [LayeredSnowProperties] and
         // the entry. The code is 29, not the 17 used for the values of the other optional
         // sections.
         s.extraSections += std::string(kHeatTransferSection) +
                            edited(soil_test::kLayeredSnowSections, "theta_sat = 0.9",
                                   "theta_sat = 9");
       },
       29,
       "section [LayeredSnowProperties], entry 1 snow, theta_sat (horizon 1): the value 9 is out "
       "of range; accepted are values above 0 to 1"},
  };
  // Eight cells make the 2 rows by 4 columns of the test area. With nodata in each of them no cell
  // is a lake, so the lake cases fail on their switches and not on the grid.
  addGrid("lake_codes", std::vector<double>(8, N));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoilSection section;
    section.extraSections = "[lake_model]\n0\n";
    c.edit(section);
    // No case expects -1, so a build that leaves the error unset cannot pass.
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, c.code);
    EXPECT_TRUE(contains(diagnostics.text(), c.message)) << diagnostics.text();
  }
}

// A snow type without DryDensity takes the dry soil's density of
// [heat_transfer] (1500 kg/m3) for its snow, as it did without a word; a
// snow layer holds ice and water only up to its theta_sat (0.9), so its
// snow is laid at 900 kg/m3. One WARNING names the type, its layers and the
// densities; a DryDensity given above what the layers hold is named too.
TEST_F(UnsaturatedZoneSetup, ASnowTypeNotLaidAtAGivenDensityIsNamedInOneWarning) {
  struct Case {
    const char* what;
    // Takes the place of the whole item "DryDensity = 300; ", separator included, so an empty text
    // removes the item and leaves the entry well formed.
    const char* density;  // the snow type's DryDensity item
    const char* drySoil;  // dTModRhoDrySoil of [heat_transfer]
    // This is the density stored in the table, not the one the snow is laid at: the first case
    // keeps 1500 although its layers hold only 900.
    double kept;          // [kg/m3] the snow type's DryDensity after the set-up
    std::string warning;  // empty: none
  };
  const std::string place = "section [LayeredSnowProperties], entry 1 snow: ";
  // The limit in these cases is theta_sat times the density of water, 0.9 * 1000 = 900 kg/m3. 1500
  // and 950 lie above it and are reported as laid at 900; 600 fits, so its warning has no such
  // clause; 300 is given and fits, so there is no warning.
  const Case cases[] = {
      {"no DryDensity", "", "1500", 1500.0,
       place + "layers 1, 2 and 3 give no DryDensity and take the dry soil's density of "
               "[heat_transfer] (dTModRhoDrySoil), 1500 kg/m3, for the snow put into them; a "
               "snow layer holds ice and water up to its theta_sat, so their snow is laid at "
               "900 kg/m3 (fresh snow"},
      {"no DryDensity, a light dry soil", "", "600", 600.0,
       place + "layers 1, 2 and 3 give no DryDensity and take the dry soil's density of "
               "[heat_transfer] (dTModRhoDrySoil), 600 kg/m3, for the snow put into them "
               "(fresh snow"},
      {"a DryDensity above the layers' pores", "DryDensity = 950; ", "1500", 950.0,
       place + "the DryDensity of layers 1, 2 and 3 lies above what a snow layer holds up to its "
               "theta_sat: their snow is laid at 900 kg/m3"},
      {"the fixture's 300 kg/m3", "DryDensity = 300; ", "1500", 300.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The diagnostics keep growing over the cases. Remembering their length here lets the check
    // below look at this case's messages alone; otherwise an earlier warning would make the last
    // case fail.
    const std::size_t from = diagnostics.text().size();
    SoilSection section;
    section.extraSections =
        edited(kHeatTransferSection, "\n1500\n", std::string("\n") + c.drySoil + "\n") +
        edited(soil_test::kLayeredSnowSections, "DryDensity = 300; ", c.density);
    auto model = buildOk(section);
    ASSERT_TRUE(model);
    const std::string text = diagnostics.text().substr(from);
    // Tests for the place first, so that the case without a warning also fails when a differently
    // worded message about the snow type appears.
    EXPECT_EQ(contains(text, "[LayeredSnowProperties], entry 1 snow: "), !c.warning.empty())
        << text;
    if (!c.warning.empty()) {
      EXPECT_TRUE(contains(text, c.warning)) << text;
    }
    // The replacement stays the snow type's DryDensity.
    EXPECT_EQ(model->getSnowPropertyTable()->types[1].DryDensity[1], c.kept);
    model->finishRun(false);
  }
}

// The leading 0 of the head switches the model off. The rest of the section must then be passed
// over, which the unreadable method text proves: reading it would stop the set-up.
TEST_F(UnsaturatedZoneSetup, SwitchedOffItReadsNothingAndOffersNoArrays) {
  SoilSection section;
  section.head = "0\n1440\n";
  section.methode = "not read";
  auto model = buildOk(section);
  // Callers of the getters have to cope with null and with an empty name when the model is off.
  EXPECT_EQ(model->getKelsqd(), nullptr);
  EXPECT_EQ(model->getStorageContentFileName(), "");
  EXPECT_EQ(model->findOwnGrid("theta"), nullptr);
  // The first entries belong to grids the fixture provides, so the search starts behind them. It
  // looks for stacks, since the soil layers are what the model would have registered as such.
  for (int i = 4; i < MAX_GRIDS; ++i) {
    EXPECT_FALSE(registry[i].inUse() && registry[i].stack != nullptr);
  }
}

// Checks where the key lines of the section begin and end. Line ends, indentation and spaces
// around the "=" make no difference; a new section header does, so max_iterations under [next] is
// ignored and the default of 100 stays. The defaults are 1e-5 and 100, as the case without a
// section shows.
TEST_F(UnsaturatedZoneSetup, TuningLinesEndingInLfOrCrLfAreBothRead) {
  struct Case {
    const char* name;
    std::string section;
    double maxError;
    double maxIterations;
  };
  const Case cases[] = {
      {"LF", "[unsatzon_tuning]\nmax_error = 1e-7\n  max_iterations=250\n", 1e-7, 250},
      {"CR LF", "[unsatzon_tuning]\r\nmax_error = 1e-7\r\n\tmax_iterations=250\r\n", 1e-7, 250},
      // Empty lines do not end the key lines; the next section does.
      {"across an empty line", "[unsatzon_tuning]\nmax_error = 1e-7\n\nmax_iterations=250\n",
       1e-7, 250},
      {"CR LF across empty lines",
       "[unsatzon_tuning]\r\n\r\nmax_error = 1e-7\r\n \r\n\nmax_iterations=250\r\n", 1e-7, 250},
      {"the next section ends it",
       "[unsatzon_tuning]\nmax_error = 1e-7\n[next]\nmax_iterations=250\n", 1e-7, 100},
      {"no section", "", 1e-5, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoilSection section;
    // A section of its own follows the case's text, so the reader has to stop at a header and not
    // just at the end of the file.
    section.extraSections = c.section + "\n[other]\n";
    auto model = buildOk(section);
    EXPECT_EQ(model->max_error, c.maxError);
    EXPECT_EQ(model->max_iterations, c.maxIterations);
  }
}

TEST_F(UnsaturatedZoneSetup, HeatTransferMakesTheLowerBoundaryTemperatureFromElevation) {
  // `dem` refers to the registry's storage rather than to a copy, so the assignments below change
  // the elevations that the set-up reads. The cells left alone stay at 1000 m.
  GridMatrix dem = registry[2].data;
  dem[1][1] = 0.0;
  dem[1][2] = 500.0;
  SoilSection section;
  section.extraSections = kHeatTransferSection;
  auto model = buildOk(section);
  ASSERT_TRUE(model->isHeatTransferActive());
  const SoilGrid* boundary = model->findOwnGrid("T_Lower_Boundary_Condition");
  ASSERT_NE(boundary, nullptr);
  // 12 degC at sea level, 0.007 K less per metre.
  EXPECT_DOUBLE_EQ(boundary->data()[1][1], 12.0);
  EXPECT_DOUBLE_EQ(boundary->data()[1][2], 8.5);
  EXPECT_DOUBLE_EQ(boundary->data()[1][3], 5.0);
  // The file lists the cells row by row from index 0, so entry 0 is cell [1][1] and entry 3 is
  // cell [1][4].
  const std::vector<double> written =
      halvo_test::asciiGridValues(file("T_Lower_Boundary_Condition_000"));
  ASSERT_EQ(written.size(), 8u);
  EXPECT_EQ(written[0], 12.0);
  EXPECT_EQ(written[3], 5.0);
  for (const char* name : {"Soil_Temperature_Stack", "Soil_SE_Stack", "ThawDepthTMod"}) {
    EXPECT_NE(model->findOwnGrid(name), nullptr) << name;
  }
  EXPECT_TRUE(model->soilTemperatureToInitialise);
  // The soil table now carries its freezing curves.
  EXPECT_FALSE(soilTable[1].liquidFractionCurve[1].empty());
  EXPECT_EQ(soilTable[1].KMinFrozenSoil, 1e-10);
}

// Follows the start state from the computed column into the grids, the registry, the point files
// and the log. The layers are 0.2 m thick and the surface lies at 1000 m, so the lower edge of
// layer 5 is at 1000 - 5 * 0.2 = 999 m. The groundwater table at -0.6 m is the lower edge of layer
// 3, which makes layer 4 the groundwater layer.
TEST_F(UnsaturatedZoneSetup, GridsStartFromTheComputedColumnAndOutsideAtNodata) {
  // The last cell, [2][4], is outside the area; the checks on that cell below depend on it.
  setZones({1, 2, 3, 4, 5, 6, 7, N});
  SoilSection section;
  // Without subbasin 8 the highest code is 7, so the code row has to end there.
  section.codeRow = "1 7";
  section.controlCell = "1 2";
  auto model = buildOk(section);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->maxSoilLayers, 5);
  const StackMatrix theta = model->findOwnGrid("theta")->levels();
  // Layer 1 is drier than layer 3, which lies just above the groundwater table; layer 5 lies below
  // it and holds the saturated 0.43.
  EXPECT_NEAR(theta[1][1][1], 0.2861, 5e-5);
  EXPECT_NEAR(theta[2][3][3], 0.3754, 5e-5);
  EXPECT_EQ(theta[2][3][5], 0.43);
  EXPECT_EQ(theta[2][4][1], N);
  const StackMatrix z = model->findOwnGrid("geodetic_heads")->levels();
  EXPECT_NEAR(z[1][1][5], 999.0, 1e-9);
  EXPECT_EQ(cells(model->findOwnGrid("groundwater_level")->data()),
            (std::vector<double>{4, 4, 4, 4, 4, 4, 4, N}));
  EXPECT_NEAR(model->findOwnGrid("groundwater_distance")->data()[1][1], -0.6, 1e-9);
  // 45 degrees in radians.
  EXPECT_NEAR(model->findOwnGrid("tangens_beta")->data()[1][1], 0.785398163, 1e-9);
  // The two grids differ outside the area: this one is 0 there, while baseflow carries nodata.
  EXPECT_EQ(model->findOwnGrid("GWTableExtern")->data()[2][4], 0.0);
  EXPECT_EQ(model->findOwnGrid("baseflow")->data()[2][4], N);
  // Registered under their names, the stacks with their levels.
  const SoilGrid* thetaGrid = model->findOwnGrid("theta");
  EXPECT_EQ(*registry[thetaGrid->registryIndex].internalName, "theta");
  // The registry must refer to the same storage as the model's grid, not to a copy, so that other
  // users of the registry see later changes.
  EXPECT_EQ(registry[thetaGrid->registryIndex].stack, thetaGrid->levels());
  EXPECT_EQ(registry[thetaGrid->registryIndex].layerCount, 5);

  // The control cell's point files and start line.
  EXPECT_EQ(halvo_test::readTextFile(file("theta.txt")),
            "YY\tMM\tDD\tHH\ttheta[1][2][1]\t[2]\t[3]\t[4]\t[5]\t\n");
  const std::string log = halvo_test::readTextFile(file("modell_0.log"));
  EXPECT_TRUE(contains(log, "soil water content (for control point r=1 c=2) at model-start: "))
      << log;
  // The index is saved first because the grid belongs to the model and should not be read after
  // finishRun has released it.
  const int thetaIndex = thetaGrid->registryIndex;
  model->finishRun(false);
  EXPECT_FALSE(registry[thetaIndex].inUse());
}

// The first run writes a stack with one level too few under the name that the second run reads for
// theta.
TEST_F(UnsaturatedZoneSetup, StacksReadFromFilesMustHaveTheSoilLayers) {
  SoilSection section;
  // No cell has these indices, yet the set-up accepts the pair, whereas "3 1" stops it with code
  // 8.
  section.controlCell = "0 0";
  auto first = buildOk(section);
  // Writes 4 of the 5 levels, which is the fault the second set-up has to notice.
  first->writeStack(file("grid4.asc"), first->findOwnGrid("theta")->levels(), 4, true, false,
                    false);
  // Must come before the second set-up, which registers grids under the same names.
  first->finishRun(false);
  section.readStates = "3";
  int error = -1;
  auto model = build(section, error);
  EXPECT_EQ(error, 13);
  EXPECT_TRUE(contains(diagnostics.text(), "wrong number of levels in stack grid4.asc "
                                           "(there are 4 level, it must be 5"))
      << diagnostics.text();
}

TEST_F(UnsaturatedZoneSetup, ADistanceReadFromFileSetsTheGroundwaterLayer) {
  // -0.05 m: the table lies in the first layer and every layer is saturated;
  // -0.45 m: layers 1 and 2 lie above it.
  halvo_test::writeTextFile(file("grid8.asc"),
                            "ncols 4\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1000\n"
                            "nodata_value -9999\n-0.05 -0.45 -0.05 -0.05\n-0.05 -0.05 -0.05 "
                            "-0.05\n");
  SoilSection section;
  // With 2 the groundwater distance comes from grid8.asc while the water contents are still
  // computed from it; no other state file is written here.
  section.readStates = "2";
  auto model = buildOk(section);
  const StackMatrix theta = model->findOwnGrid("theta")->levels();
  for (int l = 1; l <= 5; ++l) EXPECT_EQ(theta[1][1][l], 0.43) << l;
  EXPECT_LT(theta[1][2][1], 0.43);
  EXPECT_LT(theta[1][2][2], 0.43);
  // -0.45 m lies between the edges of layer 3 at -0.4 and -0.6 m, so layer 3 is the first
  // saturated one.
  EXPECT_EQ(theta[1][2][3], 0.43);
  // The distance stays as read and is not moved to a layer edge.
  EXPECT_EQ(model->findOwnGrid("groundwater_distance")->data()[1][2], -0.45);
}

}  // namespace

namespace {

// The values have no keys and are told apart by their order, so a line must not be added or
// dropped. The -1 is read as the temperature offset of fresh snow and the 0.1 as the water-holding
// capacity, which the test below confirms.
const char* const kLayeredSnowModel =
    "[LayeredSnowModel]\n1\n1\n500\n500\n-1\n0.02\n0.1\n1\n1\n"
    "swes.stack\n0\nswel.stack\n0\ntempsnow.stack\n0\nthetasnow.stack\n0\nhhydsnow.stack\n0\n"
    "hgeosnow.stack\n0\nqusnow.stack\n0\nthicksnow.stack\n0\ndenssnow.stack\n0\nupper.asc\n0\n";

// Writes one entry per element of `layers`, numbered from 1, after a line with their count. The
// entries differ only in their layer count. They give no DryDensity, and each takes two lines of
// text, which matters for the line numbers expected in messages.
std::string snowProperties(const std::vector<int>& layers) {
  std::string text = "[LayeredSnowProperties]\n" + std::to_string(layers.size()) + "\n";
  for (std::size_t i = 0; i < layers.size(); ++i) {
    text += std::to_string(i + 1) + " snow { method = MultipleHorizons; layers = " +
            std::to_string(layers[i]) +
            "; ksat = 1e-4; theta_sat = 0.9; theta_res = 0.02; alpha = 10; Par_n = 2;\n"
            "  thickness = 0.1; }\n";
  }
  return text;
}

TEST_F(UnsaturatedZoneSetup, LayeredSnowStacksStartEmptyAboveTheSoilSurface) {
  GridMatrix dem = registry[2].data;
  dem[1][1] = 500.0;
  SoilSection section;
  section.extraSections =
      std::string(kHeatTransferSection) + kLayeredSnowModel + snowProperties({5});
  auto model = buildOk(section);
  ASSERT_TRUE(model->isLayeredSnowActive());
  ASSERT_NE(model->getSnowPropertyTable(), nullptr);
  EXPECT_EQ(model->getSnowPropertyTable()->maxSnowLayers, 5);
  EXPECT_EQ(model->getFreshSnowTemperatureOffset(), -1.0);
  EXPECT_EQ(model->dWaterHoldingCapacity, 0.1);
  const StackMatrix height = model->findOwnGrid("geodetic_height_Snow")->levels();
  // Level 5 is the soil surface; every level above adds its layer's thickness.
  EXPECT_DOUBLE_EQ(height[1][1][5], 500.0);
  EXPECT_NEAR(height[1][1][4], 500.1, 1e-9);
  EXPECT_NEAR(height[1][1][0], 500.5, 1e-9);
  // The upper index equals the level of the soil surface in all eight cells, which is how a cell
  // without snow is marked.
  EXPECT_EQ(cells(model->findOwnGrid("upperIndexSnow")->data()), std::vector<double>(8, 5.0));
  for (const char* name : {"SnowWaterEquivalentSolid", "SnowWaterEquivalentLiquid"}) {
    const StackMatrix swe = model->findOwnGrid(name)->levels();
    // A stack of five snow layers has six levels, 0 to 5.
    for (int m = 0; m <= 5; ++m) EXPECT_EQ(swe[2][3][m], 0.0) << name << " " << m;
  }
  // Without snow the water content still starts at 0.02 rather than 0, while the density below is
  // nodata.
  EXPECT_EQ(model->findOwnGrid("theta_Snow")->levels()[1][1][3], 0.02);
  EXPECT_EQ(model->findOwnGrid("SnowDensity")->levels()[1][1][3], N);
  EXPECT_TRUE(model->snowTemperatureToInitialise);
  EXPECT_NE(model->findOwnGrid("q_down_Snow"), nullptr);
}

// The snow types are written as soil types: a row given twice is read from
// its last item, and a WARNING names both lines and the value taken.
TEST_F(UnsaturatedZoneSetup, ASnowTypeRowGivenTwiceTakesTheLastWithAWarning) {
  GridMatrix dem = registry[2].data;
  dem[1][1] = 500.0;
  SoilSection section;
  // The second thickness is put on a line of its own, so that the warning has two different lines
  // to name.
  section.extraSections = std::string(kHeatTransferSection) + kLayeredSnowModel +
                          edited(snowProperties({5}), "thickness = 0.1; }",
                                 "thickness = 0.1;\n  thickness = 0.2; }");
  auto model = buildOk(section);
  // 500 + 0.2: the last thickness counts. The first one would give 500.1.
  EXPECT_NEAR(model->findOwnGrid("geodetic_height_Snow")->levels()[1][1][4], 500.2, 1e-9);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning,
      "section [LayeredSnowProperties], line 158, entry 1 snow (thickness): the key thickness is "
      "given a second time (first in control file "))
      << diagnostics.text();
  // The entry is compared in its stored form, in which quotation marks are escaped as &quot;.
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning,
      ", line 157); the run takes the value of line 158, &quot;0.2&quot;, and passes over that "
      "of line 157"))
      << diagnostics.text();
}

// The first type sets the layer count and the second is compared with it, so the message names
// type 2 before type 1.
TEST_F(UnsaturatedZoneSetup, SnowTypesWithDifferentLayerCountsStopWith30) {
  SoilSection section;
  section.extraSections =
      std::string(kHeatTransferSection) + kLayeredSnowModel + snowProperties({3, 4});
  int error = -1;
  auto model = build(section, error);
  EXPECT_EQ(error, 30);
  EXPECT_TRUE(contains(diagnostics.text(),
                       "the numbers of snow layers has to be equal for all snow types\n(here: "
                       "snow type 2: 4 layers, but snow type 1: 3 layers)"))
      << diagnostics.text();
}

// Code 0 marks cell [1][1] as a lake; the nodata cells are none. The lake cell starts with its
// groundwater table at the surface, and its neighbour [1][2] shows that the other cells keep the
// computed column and their elevation.
TEST_F(UnsaturatedZoneSetup, LakeCellsStartSaturatedAndMethod2LowersTheElevationModel) {
  const std::vector<double> lakes = {0, N, N, N, N, N, N, N};
  addGrid("lake_codes", lakes);
  addGrid("max_ponding_storage", std::vector<double>(8, 0.5));  // [m]
  SoilSection section;
  // Lakes need ponding: without it the set-up stops with code 215.
  section.flags = "0\n1\n0\n0\n1e-9\n";  // ponding on
  section.extraSections = "[lake_model]\n1\n2\n";
  auto model = buildOk(section);
  EXPECT_EQ(model->lakeFlag, 1);
  const StackMatrix theta = model->findOwnGrid("theta")->levels();
  for (int l = 1; l <= 4; ++l) EXPECT_EQ(theta[1][1][l], 0.43) << l;
  EXPECT_LT(theta[1][2][1], 0.43);
  // The table is in layer 1 at distance 0, so the column is filled up to the surface.
  EXPECT_EQ(model->findOwnGrid("groundwater_level")->data()[1][1], 1.0);
  EXPECT_EQ(model->findOwnGrid("groundwater_distance")->data()[1][1], 0.0);
  // 500 mm of ponding lower the lake cell by 0.5 m; the ponding grid is in mm now.
  EXPECT_EQ(registry[2].data[1][1], 999.5);
  EXPECT_EQ(registry[2].data[1][2], 1000.0);
  // The conversion from 0.5 m to 500 mm reaches cells that are no lake as well.
  EXPECT_EQ(model->linked.maxPonding[1][2], 500.0);
  EXPECT_NE(model->findOwnGrid("ponding_storage"), nullptr);
}

}  // namespace

namespace {

TEST_F(UnsaturatedZoneSetup, AReadStartStateKeepsItsValuesButRebuildsTheLayerElevations) {
  SoilSection section;
  auto first = buildOk(section);
  const StackMatrix theta = first->findOwnGrid("theta")->levels();
  // 0.25 differs from the computed 0.2861, so finding it again proves that the file was read. The
  // assignment changes the first model's own stack, which is then written.
  theta[1][1][1] = 0.25;
  // Files of the pairs: theta grid4, hh grid5, hgeo grid6 (given the water
  // contents, which the model replaces), GWSTAND grid8, GWtheta grid9,
  // GWLEVEL grid11, DELTAGW grid17.
  first->writeStack(file("grid4.asc"), theta, 5, true, false, false);
  first->writeStack(file("grid5.asc"), first->findOwnGrid("hydraulic_heads")->levels(), 5, true,
                    false, false);
  // Water contents stand in for elevations on purpose: were the file's values kept, the last check
  // would find a value below 1 instead of 999.6.
  first->writeStack(file("grid6.asc"), theta, 5, true, false, false);
  for (const auto& [grid, fileName] :
       std::vector<std::pair<const char*, const char*>>{{"groundwater_distance", "grid8.asc"},
                                                        {"Theta_in_GWLEVEL", "grid9.asc"},
                                                        {"groundwater_level", "grid11.asc"},
                                                        {"baseflow", "grid17.asc"}}) {
    first->writeGrid(file(fileName), first->findOwnGrid(grid)->data(), true, false, false);
  }
  first->finishRun(false);

  section.readStates = "3";
  auto model = buildOk(section);
  // The files were written as text, so the values are compared with a tolerance.
  EXPECT_NEAR(model->findOwnGrid("theta")->levels()[1][1][1], 0.25, 1e-6);
  EXPECT_NEAR(model->findOwnGrid("groundwater_distance")->data()[1][1], -0.6, 1e-6);
  EXPECT_EQ(model->findOwnGrid("groundwater_level")->data()[2][4], 4.0);
  // Rebuilt from the surface and the layer thickness: 1000 - 2 * 0.2 = 999.6.
  EXPECT_NEAR(model->findOwnGrid("geodetic_heads")->levels()[1][1][2], 999.6, 1e-9);
}

// A lake cell under standing water starts saturated in a fresh run; a run
// that reads the stored soil state goes on from the water contents and the
// groundwater table stored for it, a top layer that had drained below
// saturation included. The lake's changes to the input grids stay.
TEST_F(UnsaturatedZoneSetup, ALakeCellKeepsItsStoredSoilStateWhenTheStateIsRead) {
  addGrid("lake_codes", {0, N, N, N, N, N, N, N});
  addGrid("max_ponding_storage", std::vector<double>(8, 0.5));  // [m]
  SoilSection section;
  section.flags = "0\n1\n0\n0\n1e-9\n";  // ponding on
  section.extraSections = "[lake_model]\n1\n2\n";
  auto first = buildOk(section);
  const StackMatrix theta = first->findOwnGrid("theta")->levels();
  // Confirms the saturated start of a fresh run, against which the stored values below have to
  // stand out.
  ASSERT_EQ(theta[1][1][1], 0.43);
  theta[1][1][1] = 0.3;
  // So close to saturation that rounding, or a reset to 0.43, would hide the difference; it
  // survives only if the value is passed on bit by bit.
  theta[1][1][2] = 0.43 - 1e-12;
  first->findOwnGrid("groundwater_distance")->data()[1][1] = -0.4;
  first->findOwnGrid("groundwater_level")->data()[1][1] = 3.0;
  // Standing water is the condition under which a fresh run saturates the lake cell, so the second
  // run has to resist exactly that.
  first->findOwnGrid("ponding_storage")->data()[1][1] = 50.0;  // [mm], above the threshold
  // Files of the pairs: theta grid4, hh grid5, hgeo grid6, GWSTAND grid8,
  // GWtheta grid9, GWLEVEL grid11, DELTAGW grid17, POND grid20; binary
  // doubles keep the values to the bit.
  for (const auto& [stack, fileName] : std::vector<std::pair<const char*, const char*>>{
           {"theta", "grid4.asc"}, {"hydraulic_heads", "grid5.asc"}, {"theta", "grid6.asc"}}) {
    // The flags are swapped against the text files of the previous test, which selects the binary
    // form.
    first->writeStack(file(fileName), first->findOwnGrid(stack)->levels(), 5, false, true, false);
  }
  for (const auto& [grid, fileName] :
       std::vector<std::pair<const char*, const char*>>{{"groundwater_distance", "grid8.asc"},
                                                        {"Theta_in_GWLEVEL", "grid9.asc"},
                                                        {"groundwater_level", "grid11.asc"},
                                                        {"baseflow", "grid17.asc"},
                                                        {"ponding_storage", "grid20.asc"}}) {
    first->writeGrid(file(fileName), first->findOwnGrid(grid)->data(), false, true, false);
  }
  first->finishRun(false);
  // The input grids as read from their files.
  registry[2].data[1][1] = 1000.0;
  // The model's grids are released by now, so the loop runs over the input grids and ends at the
  // first free entry. The slope had been set to 0 and the ponding to mm in the lake cell.
  for (int i = 3; registry[i].inUse(); ++i) {
    if (registry[i].internalName == "slope_angle") registry[i].data[1][1] = 45.0;
    if (registry[i].internalName == "max_ponding_storage") registry[i].data[1][1] = 0.5;
  }

  section.readStates = "3";
  auto model = buildOk(section);
  const StackMatrix read = model->findOwnGrid("theta")->levels();
  EXPECT_EQ(read[1][1][1], 0.3);
  EXPECT_EQ(read[1][1][2], 0.43 - 1e-12);
  EXPECT_EQ(model->findOwnGrid("groundwater_distance")->data()[1][1], -0.4);
  EXPECT_EQ(model->findOwnGrid("groundwater_level")->data()[1][1], 3.0);
  EXPECT_EQ(registry[2].data[1][1], 999.5);
  // The lake cell is made level again although the soil state was read; its neighbour keeps 45
  // degrees.
  EXPECT_EQ(model->linked.slope[1][1], 0.0);
  EXPECT_EQ(model->linked.slope[1][2], 45.0);
}

}  // namespace

namespace {

// The three permafrost grids make the section necessary: the set-up stops with 17 when it is
// missing, while other tests without these grids do without it. With heat transfer on, the
// section's 3e-10 is not used, the value stays at 1e-9 and the thaw depth is not linked.
TEST_F(UnsaturatedZoneSetup, PermafrostConductivityIsReadOnlyWithoutHeatTransfer) {
  for (const char* name : {"PermafrostThawDepth", "SnowFreeDaysGrid", "ThawCoeffPermaFrost"}) {
    addGrid(name, std::vector<double>(8, 0.0));
  }
  const std::string permafrost = "[permafrost]\n1\n0.5\n2.0\nthaw.asc 0\n3e-10\n";
  struct Case {
    const char* name;
    std::string sections;
    int error;
    double reducedKsat;  // [m/s]
    bool linked;
  };
  const Case cases[] = {
      {"heat transfer off", permafrost, 0, 3e-10, true},
      {"heat transfer on", std::string(kHeatTransferSection) + permafrost, 0, 1e-9, false},
      {"section missing", "", 17, 1e-9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoilSection section;
    section.extraSections = c.sections;
    int error = -1;
    auto model = build(section, error);
    ASSERT_EQ(error, c.error) << diagnostics.text();
    // A stopped set-up offers no model to look at, so the last two fields of that case are not
    // compared.
    if (error != 0) continue;
    EXPECT_EQ(model->reducedKsatPermafrost, c.reducedKsat);
    EXPECT_EQ(model->linked.permafrostThawDepth != nullptr, c.linked);
  }
}

TEST_F(UnsaturatedZoneSetup, WaterInputIsSnowOutflowFirstWhenInterceptionRunsBeforeSnow) {
  // Both grids hold zeros, so the check below compares which storage was chosen, not the values in
  // it.
  GridMatrix throughfall = addGrid("throughfall0", std::vector<double>(8, 0.0));
  GridMatrix snowOutflow = addGrid("snowcover_outflow", std::vector<double>(8, 0.0));
  for (const bool canopyFirst : {false, true}) {
    auto model = buildOk(SoilSection{});
    // The choice is made after the set-up, from the order in which the modules run.
    model->selectWaterInputGrid(canopyFirst);
    EXPECT_EQ(model->waterInputGrid, canopyFirst ? snowOutflow : throughfall);
    EXPECT_EQ(model->snowOutflowFirst, canopyFirst);
    model->finishRun(false);
  }
}

// Subbasin 1 has the shares 0.5, 0, 0 and 0, together 0.5 of its four cells, which leaves 3.5 free
// of ice. Subbasin 2 has 1 and 0.25, together 1.25, which leaves 2.75. Slot 0 of the vectors stays
// 0.
TEST_F(UnsaturatedZoneSetup, GlacierRecordsSumTheGlacierizedSharesOfEachSubbasin) {
  setZones({1, 1, 2, 2, 1, 1, 2, 2});
  addGrid("ice_firn", {0.5, 0, 1, 0.25, 0, 0, 0, 0});
  SoilSection section;
  section.codeRow = "1 2";
  auto model = buildOk(section);
  EXPECT_EQ(model->subbasinHasGlacier, (std::vector<unsigned char>{0, 1, 1}));
  EXPECT_EQ(model->glacierizedFractionSum, (std::vector<double>{0, 0.5, 1.25}));
  EXPECT_EQ(model->unglacierizedFractionSum, (std::vector<double>{0, 3.5, 2.75}));
  // Glacierized shares count as saturated (1 m of 0.43) in the start log,
  // over all eight cells: 1.75 * 0.43 / 8.
  const std::string log = halvo_test::readTextFile(file("modell_0.log"));
  EXPECT_TRUE(contains(log, "mean soil water content for partly or completely glacierized cells "
                            "at model-start: 0.0940"))
      << log;
}

}  // namespace

namespace {

// The model needs more than ten grids, so it runs out of entries after some are already
// registered. The set-up then has to give those back, or later users of the registry would meet
// grids whose model is gone.
TEST_F(UnsaturatedZoneSetup, AFullGridRegistryStopsWith12AndLeavesNoEntryBehind) {
  // Room for the first ten grids only.
  int free = 0;
  for (int i = 4; i < MAX_GRIDS; ++i) {
    if (registry[i].inUse()) continue;
    // The first ten free entries are passed over and stay free; those after them are filled.
    if (++free <= 10) continue;
    // A name is enough to make an entry count as taken; no data are needed.
    registry[i].internalName = "taken" + std::to_string(i);
  }
  // Takes the names of all entries, with an empty text for a free one, so one comparison finds
  // both leftover and lost entries.
  auto inUse = [&] {
    std::vector<std::string> names;
    for (int i = 1; i < MAX_GRIDS; ++i) names.push_back(registry[i].internalName.value_or(""));
    return names;
  };
  // Taken after the filling, so that the placeholder names belong to the expected state.
  const std::vector<std::string> before = inUse();
  int error = -1;
  auto model = build(SoilSection{}, error);
  EXPECT_EQ(error, 12);
  EXPECT_TRUE(contains(diagnostics.text(), "no more free grids in memeory, (max. 1000)!"));
  EXPECT_EQ(inUse(), before);
}

}  // namespace
