// Links of the snow model with the other sub-models, the seasonal factors,
// the saturation vapour pressure over ice, the statistics flush and the
// release.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/tracer_definition.h"
#include "snow_model_fixture.h"

namespace snow_test {
namespace {

using halvo_test::contains;

// With RMFMIN 1 and RMFMAX 3 the mean is 2 and the amplitude 1. The expected values agree with 2 +
// sin(2 pi (day - 80) / 365): day 170 gives sin(88.8 degrees) = 0.99977 and so 2.99977, day 1
// gives sin(-77.9 degrees) = -0.97785 and so 1.02215. Day numbers come from the length of the
// current month times the months before it, which is why 31 December counts as 31 * 11 + 31 = 372.
TEST_F(SnowModelTest, SeasonalMeltFactorFollowsTheSineOfTheDayNumber) {
  auto model = build(SnowSection(1));  // RMFMIN 1, RMFMAX 3
  struct Case {
    int day, month;
    double expected;
  };
  // Day numbers 170, 1 and 63 (the length of March times two months), 372.
  for (const Case& c :
       {Case{20, 6, 2.99977}, Case{1, 1, 1.02215}, Case{1, 3, 1.71152}, Case{31, 12, 1.04894}}) {
    SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month));
    // The tolerance is half a unit of the fifth decimal, the precision to which the expected
    // values are written.
    EXPECT_NEAR(model->seasonalMeltFactor(c.day, c.month), c.expected, 5e-6);
  }
  // Without glaciers the radiation factors have no amplitude and no mean.
  EXPECT_EQ(model->seasonalIceRadiationFactor(20, 6), 0.0);
  EXPECT_EQ(model->seasonalSnowRadiationFactor(20, 6), 0.0);
}

// A basin of the southern hemisphere gives RMFMAX below RMFMIN: the run
// goes on, the factor peaks in December, and a WARNING says so.
TEST_F(SnowModelTest, MeltFactorMaximumBelowItsMinimumPeaksInDecember) {
  SnowSection section(1);
  // Items are numbered from 1 as in the section, so items 11 and 12 are the lines of RMFMIN and
  // RMFMAX. Swapping the two values keeps the mean at 2 and turns the amplitude to -1: 20 June
  // gives 2 - 0.99977 = 1.00023.
  section.item(11) = "3.0 RMFMIN";
  section.item(12) = "1.0 RMFMAX";
  auto model = build(section);
  struct Case {
    int day, month;
    double expected;
  };
  // The sine of the northern case mirrored about the mean 2.
  for (const Case& c : {Case{20, 6, 1.00023}, Case{1, 1, 2.97785}, Case{31, 12, 2.95106}}) {
    SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month));
    EXPECT_NEAR(model->seasonalMeltFactor(c.day, c.month), c.expected, 5e-6);
  }
  EXPECT_TRUE(contains(diagnostics.text(),
                       "section [snow_model], line 18 (RMFMAX): RMFMAX 1 is below RMFMIN 3: the "
                       "seasonal melt factor then peaks in December"))
      << diagnostics.text();
  // All models of a test register their grids in the same fixture registry, so one is released
  // before the next is built.
  model->deleteModule();
  // Equal or in the usual order: no further word.
  for (const char* maximum : {"3.0 RMFMAX", "4.0 RMFMAX"}) {
    section.item(12) = maximum;
    auto usual = build(section);
    // The diagnostics collect the text of all builds in this test, so the count stays at 1, the
    // warning of the first build, as long as the later ones add none.
    EXPECT_EQ(halvo_test::countOf(diagnostics.text(), "peaks in December"), 1) << maximum;
    usual->deleteModule();
  }
}

TEST_F(SnowModelTest, SaturationVapourPressureOverIce) {
  auto model = build(SnowSection(1));
  EXPECT_NEAR(model->saturationVapourPressureIce(-10.0), 2.59462, 5e-6);
  // Compared exactly, because 0 degrees is the reference point of the formula and must return its
  // base value without rounding.
  EXPECT_EQ(model->saturationVapourPressureIce(0.0), 6.1078);
  EXPECT_NEAR(model->saturationVapourPressureIce(-30.0), 0.376465, 5e-6);
}

// The links are chosen from what the registry holds at the first call of setCanopySnowInput, so
// the grids have to be registered before it. The fixture already supplies plain precipitation,
// temperature and wind; the grids added here show which name wins and which inputs a method leaves
// unlinked although they exist.
TEST_F(SnowModelTest, StepInputsFollowTheMethodAndTheCanopy) {
  addGrid("air_humidity", 0.8);
  addGrid("AspectCorrectedGlobalRadiation", 100.0);
  addGrid("cloudiness", 0.5);
  addGrid("corr_temperature", 1.5);

  auto degreeDay = build(SnowSection(1));
  degreeDay->setCanopySnowInput(false);
  EXPECT_EQ(degreeDay->precipitationInput, registry[indexOf("precipitation")].data);
  EXPECT_EQ(degreeDay->windSpeed, nullptr);  // methods 1, 8, 9, 10 use no wind
  EXPECT_EQ(degreeDay->airHumidity, nullptr);
  // The fixture's plain temperature grid is registered as well; the corrected one takes
  // precedence.
  EXPECT_EQ(degreeDay->temperature, registry[indexOf("corr_temperature")].data);
  EXPECT_EQ(degreeDay->canopyUnloadSolid, nullptr);
  degreeDay->deleteModule();

  // Under a snow canopy the sub-canopy grids come first.
  GridMatrix throughfall = addGrid("throughfall0", 1.0);
  GridMatrix canopyWind = addGrid("Snow_canopy_wind", 0.5);
  GridMatrix canopyRh = addGrid("Snow_canopy_rh", 0.95);
  GridMatrix canopyTemperature = addGrid("Snow_canopy_temperature", -1.0);
  GridMatrix unload = addGrid("Snow_canopy_unload_solid", 0.2);
  auto energyBalance = build(SnowSection(5));
  energyBalance->setCanopySnowInput(true);
  EXPECT_TRUE(energyBalance->snowInputFromInterception);
  EXPECT_EQ(energyBalance->precipitationInput, throughfall);
  EXPECT_EQ(energyBalance->windSpeed, canopyWind);
  EXPECT_EQ(energyBalance->airHumidity, canopyRh);
  EXPECT_EQ(energyBalance->globalRadiation,
            registry[indexOf("AspectCorrectedGlobalRadiation")].data);
  EXPECT_EQ(energyBalance->temperature, canopyTemperature);
  EXPECT_EQ(energyBalance->canopyUnloadSolid, unload);
  EXPECT_EQ(energyBalance->canopyLongwave, nullptr);
  // A second call changes the flag, not the links.
  energyBalance->setCanopySnowInput(false);
  EXPECT_FALSE(energyBalance->snowInputFromInterception);
  EXPECT_EQ(energyBalance->precipitationInput, throughfall);
}

TEST_F(SnowModelTest, MissingTemperatureInputStopsWith33) {
  // Renaming the entry hides the grid from the search by name. The fixture's temperature_night
  // stays registered and is not accepted as a substitute. The model itself still builds; the error
  // comes when the inputs are linked.
  registry[indexOf("temperature")].internalName = "hidden";
  auto model = build(SnowSection(1));
  EXPECT_EQ(halvo_test::thrownCode([&] { model->setCanopySnowInput(false); }), 33);
  EXPECT_TRUE(contains(diagnostics.text(),
                       "Snow_canopy_temperature, corr_temperature, "
                       "temperature or temperature_14"));
}

TEST_F(SnowModelTest, LakeLinkReadsTheLakeSwitchWhenThereAreLakes) {
  auto model = build(SnowSection(1));
  // The control file has no [lake_model] section at this point. Without a lake grid that is no
  // error: the call reports that lakes are off and returns.
  model->linkLakeModel("[lake_model]");
  EXPECT_TRUE(diagnostics.hasEntry(kLevelInfo, "no LAKE-grid was found in snow_model"));
  EXPECT_TRUE(contains(diagnostics.text(), "Lake modelling is switched off for snow_model."));
  EXPECT_EQ(model->lakeCodes, nullptr);

  GridMatrix lakes = addGrid("lake_codes", 0.0);
  const std::string withoutPond = SnowSection(1).text() + "[lake_model]\n1 flow control\n";
  // The control file is rewritten after the model was built, which works because linkLakeModel
  // reads the section when it is called.
  halvo_test::writeTextFile(settings.controlFilePath, withoutPond);
  EXPECT_EQ(halvo_test::thrownCode([&] { model->linkLakeModel("[lake_model]"); }), 28);
  EXPECT_TRUE(contains(diagnostics.text(), "LAKE-grid was found, but no POND-Grid."));

  GridMatrix pond = addGrid("ponding_storage_top", 0.0);
  // The same model can be linked again after the failed attempt, once the missing pond grid is
  // registered.
  model->linkLakeModel("[lake_model]");
  EXPECT_EQ(model->lakeFlowControl, 1);
  EXPECT_EQ(model->lakeCodes, lakes);
  EXPECT_EQ(model->pondingStorage, pond);
  EXPECT_FALSE(model->hasOpenSection());

  // Missing section: 17.
  halvo_test::writeTextFile(settings.controlFilePath, SnowSection(1).text());
  EXPECT_EQ(halvo_test::thrownCode([&] { model->linkLakeModel("[lake_model]"); }), 17);
}

TEST_F(SnowModelTest, SpinUpSwitchesLakesOffForTheSnowModel) {
  addGrid("lake_codes", 0.0);
  addGrid("HydrologicResponseUnits", 1.0);
  addGrid("MasterHydrologicResponseUnits", N);
  settings.spinUpSwitch = 1;
  halvo_test::writeTextFile(settings.controlFilePath,
                            SnowSection(1).text() + "[lake_model]\n1 flow control\n");
  // The model is constructed directly because build() would write the control file anew and lose
  // the [lake_model] section added above.
  int error = -1;
  schneemodellklasse model(error, diagnostics.get(), &statistics, 200, "snow_model", settings);
  ASSERT_EQ(error, 0) << diagnostics.text();
  EXPECT_EQ(model.hruGrid, registry[indexOf("HydrologicResponseUnits")].data);
  model.linkLakeModel("[lake_model]");
  // The section says 1, but the spin-up switch overrides it. The missing pond grid therefore
  // raises no error 28 here, unlike in a normal run with a lake grid.
  EXPECT_EQ(model.lakeFlowControl, 0);
  EXPECT_EQ(model.lakeCodes, nullptr);
}

TEST_F(SnowModelTest, LayeredSnowLinksTheStacksOfTheUnsaturatedZone) {
  auto model = build(SnowSection(1));
  model->linkLayeredSnowModel(false, nullptr, 1.5);
  EXPECT_FALSE(model->isLayeredSnowActive());
  EXPECT_EQ(model->layeredSolidWE, nullptr);

  StackMatrix solid = addStack("SnowWaterEquivalentSolid");
  addStack("SnowWaterEquivalentLiquid");
  addStack("SnowLayerThickness");
  addStack("SnowDensity");
  GridMatrix upper = addGrid("upperIndexSnow", 0.0);
  // Without heat transfer no snow temperature stack is needed.
  model->setHeatTransferActive(false);
  model->linkLayeredSnowModel(true, nullptr, 1.5);
  EXPECT_TRUE(model->isLayeredSnowActive());
  EXPECT_EQ(model->layeredSolidWE, solid);
  EXPECT_EQ(model->upperIndexSnow, upper);
  EXPECT_EQ(model->snowLayerTemperature, nullptr);
  EXPECT_EQ(model->dTOffsetFreshSnow, 1.5);

  model->setHeatTransferActive(true);
  EXPECT_TRUE(model->isHeatTransferActive());
  // Heat transfer is now on and the temperature stack is still absent, so linking stops with 33
  // until the stack is registered.
  EXPECT_EQ(halvo_test::thrownCode([&] { model->linkLayeredSnowModel(true, nullptr, 1.5); }), 33);
  StackMatrix temperature = addStack("Temperature_Stack_Snow");
  model->linkLayeredSnowModel(true, nullptr, 1.5);
  EXPECT_EQ(model->snowLayerTemperature, temperature);
}

TEST_F(SnowModelTest, RunoffLinkMarksTheModelReadyAndOtherSettersStore) {
  auto model = build(SnowSection(1));
  double row[3] = {0, 0, 0};
  double* runoff[1] = {row};
  model->setTotalRunoffLink(runoff);
  // The pointer itself is compared: the model refers to the caller's array and makes no copy of
  // it.
  EXPECT_EQ(model->totalRunoff, runoff);
  EXPECT_EQ(model->statusWord, 1);
  GridMatrix correction = addGrid("radiation_correction", 1.0);
  model->setRadiationCorrectionLink(correction);
  EXPECT_EQ(model->radiationCorrection, correction);
  model->setDumpOptions(true, false, true, 12);
  EXPECT_TRUE(model->dumpOptions.dumpMode);
  EXPECT_FALSE(model->dumpOptions.closeAfterDump);
  EXPECT_TRUE(model->dumpOptions.repairAfterDump);
  EXPECT_EQ(model->dumpOptions.maxDumpFiles, 12);
}

TEST_F(SnowModelTest, TracerInputsArePreferablyTheIrrigationConcentrations) {
  auto model = build(SnowSection(1));
  // Tracers count from 1, so element 0 stays unused and two tracers need an array of three. The
  // number, not the name, selects the input grids.
  TracerDefinition definitions[3];
  for (int i = 1; i <= 2; ++i) {
    definitions[i].name = "tr" + std::to_string(i);
    definitions[i].statExt = "sta";
    definitions[i].gridExt = "asc";
    definitions[i].path = folder;
  }
  GridMatrix input1 = addGrid("concflux_tracer_1_input", 1.0);
  GridMatrix irrigation2 = addGrid("concflux_tracer_2_irrigation", 2.0);
  addGrid("concflux_tracer_2_input", 3.0);
  int error = -1;
  model->createTracerGrids(error, 2, definitions, &statistics, 200);
  ASSERT_EQ(error, 0) << diagnostics.text();
  EXPECT_EQ(model->tracerInputs.at(1), input1);
  EXPECT_EQ(model->tracerInputs.at(2), irrigation2);
  EXPECT_GT(indexOf("concstor_tracer_1_snow_model"), 0);
  // Releasing takes the storage grids out of the registry, so the second creation below does not
  // meet those of the first.
  model->releaseTracerGrids();
  EXPECT_EQ(indexOf("concstor_tracer_1_snow_model"), 0);

  // A tracer without either input grid: 33.
  TracerDefinition three[4];
  // The third tracer borrows path and extensions from the first and then gets its own name. Its
  // number 3 has no input grid, and the code comes back through the error argument instead of
  // being thrown.
  for (int i = 1; i <= 3; ++i) three[i] = definitions[i < 3 ? i : 1];
  three[3].name = "tr3";
  model->createTracerGrids(error, 3, three, &statistics, 200);
  EXPECT_EQ(error, 33);
  EXPECT_TRUE(contains(diagnostics.text(), "concflux_tracer_3_irrigation"));
}

TEST_F(SnowModelTest, StatisticsFlushAndReleaseFreeWhatTheModelMade) {
  SnowSection section(1);
  auto model = build(section);
  // The index is kept because a search by name finds nothing after the release, while the entry
  // itself is still to be checked.
  const int solid = indexOf("snowstorage_solid");
  ASSERT_GT(solid, 0);
  // The statistics are written before deleteModule, which gives up the tables they come from.
  model->writeStatistics();
  EXPECT_TRUE(contains(halvo_test::readTextFile(dir.file("outflow.sta")), "tot_average"));
  model->deleteModule();
  for (const char* name :
       {"snowstorage_solid", "snowstorage_liquid", "snow_storage_total", "days_snow", "snow_age",
        "snow_fraction", "rain_fraction", "snowcover_outflow", "melt_from_snowcover"}) {
    EXPECT_EQ(indexOf(name), 0) << name;
  }
  EXPECT_FALSE(registry[solid].inUse());
  EXPECT_EQ(model->albedoTable.table, nullptr);
  EXPECT_EQ(model->getSolidSnowStorage(), nullptr);
}

}  // namespace
}  // namespace snow_test
