// Construction of the snow model: [snow_model], its bounds, the grids it
// creates or takes and the inputs it links.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "snow_model_fixture.h"
#include "support/captured_diagnostics.h"

namespace snow_test {
namespace {

using halvo_test::contains;

// Builds the snow model from a generated control-file section on a small basin and checks what
// construction leaves behind: parameters, grids in the shared registry, linked inputs, and the
// error code and message when the set-up stops. Cases change a SnowSection or the registry first
// and call build afterwards, because the model looks up its inputs by name while it is built.
// Grids are found again with indexOf, where 0 means that no entry has the name. The registry
// outlives a model, so deleteModule is called where a case depends on the model's own entries
// being gone.
TEST_F(SnowModelTest, TemperatureIndexMethodReadsItsSectionAndCreatesItsGrids) {
  SnowSection section(4);
  auto model = build(section);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->snowMethod, 4);
  EXPECT_EQ(model->getSnowMethod(), 4);
  EXPECT_EQ(model->transzone, 1.0);
  EXPECT_EQ(model->T0R, 0.5);
  EXPECT_EQ(model->C0, 2.5);
  EXPECT_EQ(model->ALBsnow_max, 0.9);
  EXPECT_EQ(model->snowOutflowTable.fileName, "outflow.sta");
  EXPECT_EQ(model->snowOutflowTable.code, 2001);
  EXPECT_EQ(model->totalStorage.fileName, "total.asc");
  EXPECT_EQ(model->readInitialStates, 0);
  // Methods 1 to 4 never read the slide and long-wave part.
  EXPECT_EQ(model->maxDepositionSlope, 55.0);
  EXPECT_EQ(model->maxDepositionFactor, 1.0);
  EXPECT_EQ(model->minSlideSlope, 30.0);
  EXPECT_EQ(model->slideMassFrac, 0.01);
  EXPECT_EQ(model->LWINcorr, 1.0);
  EXPECT_EQ(model->LWOUTcorr, 1.0);
  EXPECT_EQ(model->EnBalScaling, 1.0);
  EXPECT_FALSE(model->wholeGridRows);
  EXPECT_FALSE(model->hasOpenSection());
  EXPECT_EQ(model->statusWord, 0);

  // The grids of every method, 0 in zone cells and nodata outside.
  const std::vector<double> zeroInZones = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N};
  for (const char* name :
       {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow", "snow_age",
        "snow_fraction", "rain_fraction", "snowcover_outflow", "melt_from_snowcover"}) {
    SCOPED_TRACE(name);
    const int index = indexOf(name);
    // A missing name gives index 0. The assertion ends the test there, so that registry[0] is not
    // compared in place of the grid that was asked for.
    ASSERT_GT(index, 0);
    // cells lists the 3 x 4 basin row by row, so the twelfth value belongs to cell (3,4), the one
    // outside the zones.
    EXPECT_EQ(cells(registry[index].data), zeroInZones);
  }
  // Compares pointers, not values: the registry entry and the model must share one matrix, or
  // other users of the registry would see a different storage.
  EXPECT_EQ(registry[indexOf("snowstorage_solid")].data, model->getSolidSnowStorage());
  EXPECT_EQ(*registry[indexOf("snowstorage_solid")].fileName, "solid.asc");
  EXPECT_EQ(registry[indexOf("snowstorage_solid")].writeMode, 3);
  // Only the energy-balance and slide methods have these.
  for (const char* name : {"snowtemp", "surftemp", "EnergyBalance", "max_deposition",
                           "elev_order_row", "input_mass"}) {
    EXPECT_EQ(indexOf(name), 0) << name;
  }
  // Inputs of method 4 and of daily steps; the tables of every method.
  EXPECT_EQ(model->vaporPressure, registry[indexOf("vapor_pressure")].data);
  EXPECT_EQ(model->nightTemperature, registry[indexOf("temperature_night")].data);
  EXPECT_EQ(model->albedoInput, registry[indexOf("albedo")].data);
  EXPECT_EQ(model->landuseGrids.at(1), registry[indexOf("landuse1")].data);
  // The set-up succeeds with this link left null, so code that reads through it has to check it
  // first.
  EXPECT_EQ(model->snowEvaporation, nullptr);
  // Elevation is compared by position: the test counts on the fixture keeping that grid in entry
  // 2.
  EXPECT_EQ(model->elevation, registry[2].data);
  ASSERT_NE(model->albedoTable.table, nullptr);
  EXPECT_EQ(model->snowTempTable.table, nullptr);
  EXPECT_EQ(model->depositionTable.table, nullptr);
  EXPECT_EQ(model->subbasins.zoneCount, 2);
  // The seasonal melt factor's sine constants.
  EXPECT_EQ(model->meltFactorMean, 2.0);
  // With mean 2 and amplitude 1 the sine runs between 2 - 1 = 1 and 2 + 1 = 3 over the season.
  EXPECT_EQ(model->meltFactorAmplitude, 1.0);
  // The table headers were written when they were made.
  EXPECT_TRUE(contains(halvo_test::readTextFile(dir.file("outflow.sta")),
                       "snow_melt_(effective_outflow_from_snow_cover)___"));
}

TEST_F(SnowModelTest, SwitchedOffReadsNothingAndCreatesNothing) {
  SnowSection section(4);
  section.flowControl = 0;
  // Shows that the section is not parsed at all: read as a parameter, this text would stop the
  // set-up with an error instead of giving a model.
  section.lines = {"not a number"};
  auto model = build(section);
  EXPECT_EQ(model->getSnowMethod(), 0);
  EXPECT_EQ(model->getSolidSnowStorage(), nullptr);
  EXPECT_EQ(indexOf("snowstorage_solid"), 0);
  EXPECT_EQ(model->albedoTable.table, nullptr);
  // The link setters may still be called on a model that is switched off. They must then leave its
  // pointers null, even though the argument here is a real grid.
  model->setRadiationCorrectionLink(registry[indexOf("albedo")].data);
  EXPECT_EQ(model->radiationCorrection, nullptr);
  // One row pointer is enough to pass a matrix argument that is not null, so the null checked
  // below comes from the setter and not from the caller.
  double* runoff[1] = {nullptr};
  model->setTotalRunoffLink(runoff);
  EXPECT_EQ(model->totalRunoff, nullptr);
  EXPECT_EQ(model->statusWord, 0);
  model->setCanopySnowInput(true);
  EXPECT_EQ(model->precipitationInput, nullptr);
  // Release has to cope with a model that never created a grid.
  model->deleteModule();
}

TEST_F(SnowModelTest, SlideAndLongwaveParametersAreCheckedAgainstTheirBounds) {
  // Method 5 requires this input. Without it the set-up would stop with 33, and the accepted
  // values below could not give 0.
  addGrid("cloudiness", 0.5);
  // One section item set to one value. A code of 0 means accepted, and the message is then not
  // looked at. Code 408 is shared by slideMassFrac, LWINcorr and LWOUTcorr, so only the message
  // tells which of them was refused.
  struct Case {
    int item;
    const char* value;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {34, "-0.1", 405, "maxDepositionSlope not within parameter bounds of [0...90] Here: "},
      {34, "90.1", 405, "maxDepositionSlope not within parameter bounds of [0...90] Here: "},
      {34, "0", 0, ""},
      {34, "90", 0, ""},
      {35, "0", 406, "maxDepositionFactor not within parameter bounds of (0...inf). Here: "},
      {35, "0.001", 0, ""},
      {36, "0", 407, "minSlideSlope not within parameter bounds of [0...90]. Here: "},
      {36, "90", 0, ""},
      {36, "90.5", 407, "minSlideSlope not within parameter bounds of [0...90]. Here: "},
      {37, "1", 0, ""},
      {37, "0", 408, "slideMassFrac not within parameter bounds of (0...1.0]. Here: "},
      {37, "1.01", 408, "slideMassFrac not within parameter bounds of (0...1.0]. Here: "},
      {38, "3", 0, ""},
      {38, "0", 408,
       "incoming long wave radiation correction factor LWINcorr not within parameter "
       "bounds of (0...3.0]. Here: "},
      {39, "3", 0, ""},
      {39, "3.01", 408,
       "outgoing long wave radiation correction factor LWOUTcorr not within parameter "
       "bounds of (0...3.0]. Here: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + " " + c.value);
    SnowSection section(5);
    section.item(c.item) = std::string(c.value) + " the value";
    // Starts at a value that is not a success, so a 0 found afterwards was set during the set-up
    // and is not left over from here.
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, c.code) << diagnostics.text();
    if (c.code != 0) {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message)) << diagnostics.text();
      // The refused value must follow the message directly, as in "Here: 90.1".
      EXPECT_TRUE(contains(diagnostics.text(), std::string(c.message) + c.value))
          << diagnostics.text();
    }
  }
}

TEST_F(SnowModelTest, EnergyBalanceMethodReadsTheWholeSection) {
  addGrid("cloudiness", 0.5);
  SnowSection section(5);
  section.item(34) = "40 maxDepositionSlope";
  section.item(35) = "2 maxDepositionFactor";
  section.item(36) = "35 minSlideSlope";
  section.item(37) = "0.05 slideMassFrac";
  section.item(38) = "1.1 LWINcorr";
  section.item(39) = "0.9 LWOUTcorr";
  section.item(40) = "1.25 rest of the line";
  auto model = build(section);
  EXPECT_EQ(model->snowTemperature.fileName, "snowtemp.asc");
  EXPECT_EQ(model->deposition.fileName, "deposition.asc");
  EXPECT_EQ(model->maxDepositionSlope, 40.0);
  EXPECT_EQ(model->maxDepositionFactor, 2.0);
  EXPECT_EQ(model->minSlideSlope, 35.0);
  EXPECT_EQ(model->slideMassFrac, 0.05);
  EXPECT_EQ(model->LWINcorr, 1.1);
  EXPECT_EQ(model->LWOUTcorr, 0.9);
  EXPECT_EQ(model->EnBalScaling, 1.25);
  // A number followed by other words counts as readable, so 1.25 is taken and the fallback to 1.0
  // is not reported.
  EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, "EnBalScaling"));
  EXPECT_EQ(model->cloudiness, registry[indexOf("cloudiness")].data);
  // Pack and surface temperatures start without a value; the energy
  // balance at 0 everywhere.
  EXPECT_EQ(cells(registry[indexOf("snowtemp")].data), std::vector<double>(12, N));
  EXPECT_EQ(cells(registry[indexOf("surftemp")].data), std::vector<double>(12, N));
  EXPECT_EQ(cells(registry[indexOf("EnergyBalance")].data), std::vector<double>(12, 0.0));
  EXPECT_EQ(*registry[indexOf("EnergyBalance")].fileName, "EnergyBalance");
  ASSERT_NE(model->snowTempTable.table, nullptr);
  ASSERT_NE(model->surfTempTable.table, nullptr);
  EXPECT_EQ(model->inputMassTable.table, nullptr);  // method 5 moves no snow
  EXPECT_EQ(indexOf("max_deposition"), 0);
}

TEST_F(SnowModelTest, OptionalEnergyBalanceScalingFallsBackTo1WithAWarning) {
  addGrid("cloudiness", 0.5);
  // Words and an empty line are both treated as a value that is absent. The set-up goes on with
  // 1.0, whereas an unreadable C0 stops it with 17.
  for (const char* line : {"no number here", ""}) {
    SCOPED_TRACE(line);
    SnowSection section(5);
    section.item(40) = line;
    auto model = build(section);
    EXPECT_EQ(model->EnBalScaling, 1.0);
    EXPECT_TRUE(diagnostics.hasEntry(
        kLevelWarning, "Could not read the optional parameter EnBalScaling (double)"));
    EXPECT_TRUE(contains(diagnostics.text(), "Setting default values of 1.0"));
  }
}

TEST_F(SnowModelTest, ShortLineInPlaceOfThePackTemperatureGridStopsWith404) {
  addGrid("cloudiness", 0.5);
  // Method 6 needs the part that begins with item 27. A single letter, an empty line and a line of
  // blanks all count as that part being absent, which gives 404 and not the 17 of an unreadable
  // number.
  for (const char* line : {"x", "", "      "}) {
    SCOPED_TRACE(std::string("'") + line + "'");
    SnowSection section(6);
    section.item(27) = line;
    int error = -1;
    build(section, error);
    EXPECT_EQ(error, 404);
    EXPECT_TRUE(diagnostics.hasEntry(
        kLevelFatal, "cannot read additional parameters for snow model methods 5 to 11 from "));
  }
}

TEST_F(SnowModelTest, UnreadableValueStopsWith17) {
  SnowSection section(1);
  // "two" does not convert to a number, and C0 has no default to fall back on. The message names
  // the parameter so that the line can be found.
  section.item(7) = "two C0";
  int error = -1;
  build(section, error);
  EXPECT_EQ(error, 17);
  EXPECT_TRUE(contains(diagnostics.text(), "C0 for ")) << diagnostics.text();
}

TEST_F(SnowModelTest, MeltThresholdAboveTheRainThresholdRaisesTheRainThreshold) {
  SnowSection section(1);
  section.item(3) = "1 T0R";
  section.item(4) = "2 T0";
  auto model = build(section);
  // T0R = 1 lies below T0 = 2 and is raised to 2. The conflict is logged at error level, yet the
  // model is still built.
  EXPECT_EQ(model->T0R, 2.0);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelError, "because these thresholds are contradicting each other, T0R was set to T0!"));
  EXPECT_TRUE(contains(diagnostics.text(),
                       "T0R (threshold temperature rain/snow) < T0 "
                       "(threshold temperature snow melt)"));

  // A separate capture is needed because the first one already holds the "T0R was set" text, which
  // would make the last check fail.
  halvo_test::CapturedDiagnostics quiet;
  // Equal thresholds, 2 and 2, do not contradict each other: the correction applies only when T0R
  // is strictly below T0.
  section.item(3) = "2 T0R";
  // The constructor is called directly here, so the changed section must be in the control file
  // before the model reads it.
  halvo_test::writeTextFile(settings.controlFilePath, section.text());
  int error = -1;
  schneemodellklasse equal(error, quiet.get(), &statistics, 200, "snow_model", settings);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(equal.T0R, 2.0);
  EXPECT_FALSE(contains(quiet.text(), "T0R was set"));
}

TEST_F(SnowModelTest, NightTemperatureIsNeededForStepsLongerThanHalfADay) {
  // Inputs are looked up by internalName, so renaming the entry makes the grid missing for the
  // model while its data stay in place.
  registry[indexOf("temperature_night")].internalName = "hidden";
  SnowSection section(1);
  // Exactly 720 minutes is still a step without a separate night, so the missing grid is no error
  // and the link stays null. At 1440 minutes it is required.
  section.interval = 720.0;
  auto halfDay = build(section);
  EXPECT_EQ(halfDay->nightTemperature, nullptr);

  section.interval = 1440.0;
  int error = -1;
  build(section, error);
  EXPECT_EQ(error, 33);
  EXPECT_TRUE(contains(diagnostics.text(), "temperature_night not found in memory"));
}

TEST_F(SnowModelTest, MissingRequiredInputsStopWith33) {
  struct Case {
    int method;
    const char* missing;
  };
  for (const Case& c :
       {Case{1, "albedo"}, Case{1, "landuse1"}, Case{4, "vapor_pressure"}, Case{5, "cloudiness"},
        Case{10, "deposition_index"}, Case{8, "slope_angle"}}) {
    SCOPED_TRACE(c.missing);
    if (c.method >= 5) addGrid("cloudiness", 0.5);
    // The other inputs of the method are supplied, so that the named grid is the one the set-up
    // stops at. For method 10 that is deposition_index, which is never added.
    if (c.method == 10) {
      for (const char* name : {"slidefraction1", "slidefraction2", "slidefraction3",
                               "slidefraction4", "slope_angle"}) {
        addGrid(name, 0.0);
      }
    }
    if (c.method == 8) {
      for (const char* name :
           {"slidefraction1", "slidefraction2", "slidefraction3", "slidefraction4"}) {
        addGrid(name, 0.0);
      }
    }
    const int index = indexOf(c.missing);
    // Hides the grid if it is present. This also covers slope_angle in the method 8 case, which
    // the method 10 case before it added to the same registry.
    if (index > 0) registry[index].internalName = "hidden";
    int error = -1;
    build(SnowSection(c.method), error);
    // Gives the name back before the next case. If albedo stayed hidden, the landuse1 case would
    // miss two inputs and could stop at the wrong one.
    if (index > 0) registry[index].internalName = c.missing;
    EXPECT_EQ(error, 33);
    EXPECT_TRUE(contains(diagnostics.text(), std::string(c.missing) + " not found in memory"))
        << diagnostics.text();
  }
}

TEST_F(SnowModelTest, FullGridRegistryStopsWith12) {
  // Names alone mark these entries as taken, no data are attached. Each internal name is different
  // and none is a name the model looks for, so it has to search for a free entry and finds none.
  for (int i = nextIndex; i < MAX_GRIDS; ++i) {
    registry[i].fileName = "taken";
    registry[i].internalName = "taken_" + std::to_string(i);
  }
  int error = -1;
  build(SnowSection(1), error);
  EXPECT_EQ(error, 12);
  EXPECT_TRUE(contains(diagnostics.text(),
                       "no free grid left. Please contact the author to set the number of "
                       "available grids to a larger number 1000"))
      << diagnostics.text();
}

TEST_F(SnowModelTest, NewGridsSkipEntriesInUseBehindAFreeOne) {
  // Entry nextIndex stays free, the one behind it holds another module's grid.
  const int gap = nextIndex++;
  GridMatrix other = addGrid("other_module_grid", 5.0);
  const int otherIndex = indexOf("other_module_grid");
  auto model = build(SnowSection(1));
  EXPECT_EQ(indexOf("snowstorage_solid"), gap);
  EXPECT_EQ(registry[otherIndex].data, other);
  EXPECT_EQ(*registry[otherIndex].internalName, "other_module_grid");
  // With the gap at index g, the other module's grid is at g + 1 and the second new grid goes to g
  // + 2. Each new grid must test its entry for use; counting on from the first free one would
  // overwrite g + 1.
  EXPECT_EQ(indexOf("snowstorage_liquid"), otherIndex + 1);
}

TEST_F(SnowModelTest, GridAlreadyInTheRegistryIsTakenAsItIs) {
  GridMatrix standard = addGrid("snowstorage_solid", 7.0);
  const int index = indexOf("snowstorage_solid");
  // Set to a code other than the 3 the model gives to a grid it creates, so that an overwritten
  // write mode would show.
  registry[index].writeMode = 0;
  auto model = build(SnowSection(1));
  EXPECT_EQ(model->getSolidSnowStorage(), standard);
  EXPECT_EQ(indexOf("snowstorage_solid"), index);
  EXPECT_EQ(registry[index].writeMode, 0);  // the write code of the section is not applied
  // All twelve cells keep 7, also (3,4) outside the zones: neither the zeros nor the nodata of a
  // new grid are written into it.
  EXPECT_EQ(cells(standard), std::vector<double>(12, 7.0));
  // Release leaves the taken grid with its owner.
  model->deleteModule();
  EXPECT_EQ(registry[index].data, standard);
  // The liquid storage was created by the model itself, so its entry is freed and the name is no
  // longer found.
  EXPECT_EQ(indexOf("snowstorage_liquid"), 0);
}

TEST_F(SnowModelTest, StorageGridsAreReadFromFilesWhenAsked) {
  halvo_test::writeTextFile(dir.file("solid.asc"),
                            "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                            "NODATA_value -9999\n1 2 3 4\n5 6 7 8\n9 10 11 -9999\n");
  // The read switch applies to these storages too, so they need files of their own. Their values
  // are 0, which leaves the solid storage as the one with a pattern to recognise.
  for (const char* name : {"liquid.asc", "total.asc", "days.asc", "age.asc"}) {
    halvo_test::writeTextFile(dir.file(name),
                              "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 100\n"
                              "NODATA_value -9999\n0 0 0 0\n0 0 0 0\n0 0 0 -9999\n");
  }
  SnowSection section(1);
  section.item(26) = "1 readgrid";
  auto model = build(section);
  EXPECT_EQ(cells(model->getSolidSnowStorage()),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, N}));
  // Fluxes of the step always start new.
  EXPECT_EQ(cells(registry[indexOf("snow_fraction")].data)[0], 0.0);

  // The entries must be freed first. A storage grid still in the registry would be taken as it is,
  // and the removed file would not be noticed.
  model->deleteModule();
  std::filesystem::remove(dir.file("solid.asc"));
  int error = -1;
  build(section, error);
  EXPECT_EQ(error, 21);
}

TEST_F(SnowModelTest, SlideMethodBuildsDepositionCapacityAndElevationOrder) {
  addSlideInputs({0, 27.5, 55, 60,  //
                  11, 0, 0, 0,      //
                  0, 0, 0, N});
  auto model = build(SnowSection(8));
  // Slides carry snow into neighbouring rows, so this method has to work on all rows of the grid,
  // 1 to kRows.
  EXPECT_TRUE(model->wholeGridRows);
  EXPECT_EQ(model->snowFirstRow, 1);
  EXPECT_EQ(model->snowLastRow, kRows);
  // (1 - slope / 55) * 1, 0 from 55 degrees on, nodata outside the zones.
  const std::vector<double> capacity = cells(registry[indexOf("max_deposition")].data);
  // A slope of 27.5 degrees gives 1 - 0.5 = 0.5 and 11 degrees gives 1 - 0.2 = 0.8. At 60 degrees
  // the formula would be negative, about -0.09, and the result is held at 0.
  const std::vector<double> expected = {1, 0.5, 0, 0, 0.8, 1, 1, 1, 1, 1, 1, N};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(capacity[i], expected[i], 1e-12) << i;
  }
  // Elevations  900 950 800 700 / 600 800 650 500 / 400 450 420 nodata:
  // highest first; of the two cells at 800 m the later one, (2,2), first.
  EXPECT_EQ(cells(registry[indexOf("elev_order_row")].data),
            (std::vector<double>{1, 1, 2, 1, 1, 2, 2, 2, 3, 3, 3, N}));
  // The row and column grids are read together as one list, cell by cell. The first pair is (1,2)
  // at 950 m, the next (1,1) at 900 m, the eleventh (3,1) at 400 m. Only 11 cells lie in zones, so
  // the last place stays nodata.
  EXPECT_EQ(cells(registry[indexOf("elev_order_col")].data),
            (std::vector<double>{2, 1, 2, 3, 4, 3, 1, 4, 2, 3, 1, N}));
  for (const char* name : {"input_mass", "mobile_mass", "deposition"}) {
    EXPECT_EQ(cells(registry[indexOf(name)].data),
              (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, N}))
        << name;
  }
  ASSERT_NE(model->inputMassTable.table, nullptr);
  EXPECT_EQ(model->depositionIndex, nullptr);  // method 8 reads no deposition index
}

TEST_F(SnowModelTest, DepositionCapacityGivenAsAGridIsKept) {
  // Computed from 10 degrees the capacity would be 1 - 10 / 55, about 0.82, so the 4.0 found below
  // can only be the given grid.
  addSlideInputs(std::vector<double>(kRows * kCols, 10.0));
  GridMatrix given = addGrid("max_deposition", 4.0);
  auto model = build(SnowSection(8));
  EXPECT_EQ(model->maxDeposition.data, given);
  EXPECT_EQ(cells(given), std::vector<double>(12, 4.0));
}

// A negative flow control parameter would build the model but leave it
// without its links and its end state: it is refused before anything is
// built.
TEST_F(SnowModelTest, NegativeFlowControlStopsTheSetUpBeforeAnyGrid) {
  SnowSection section(4);
  section.flowControl = -1;
  int error = 0;
  auto model = build(section, error);
  EXPECT_EQ(error, 17);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "(flow control parameter): the value -1 is out of "
                                                "range; accepted are values from 0 to 1"))
      << diagnostics.text();
  EXPECT_EQ(indexOf("snowstorage_solid"), 0);
  // build hands back a model even when the set-up was refused, and release must work on it
  // although no grids were created.
  model->deleteModule();
}

}  // namespace
}  // namespace snow_test
