// Set-up and potential step of the evapotranspiration model on a small basin.

#include <cmath>
#include <functional>

#include "et_model_fixture.h"
#include "evaporation/evapotranspiration_formulas.h"
#include "tables/landuse_record.h"

namespace et_test {
namespace {

// Builds the evapotranspiration model from a control-file section and a small basin, then checks
// either the error it stops with or the grids it fills. EtSection holds the entries of the section
// as text, and a test changes single entries before the model is built; grids and settings have to
// be in place by then too. computePotentialET reads and writes the registered grids, so results
// are looked up by grid name, with cell (1,1) inside the basin and cell (2,3) outside. The lake
// tests write the control file themselves, because readLakeParameters is a separate call after
// construction that reads a section of its own.
TEST_F(EtModelTest, SetUpErrorsStopWithTheirCodes) {
  struct Case {
    std::string name;
    int layers;
    std::function<void(EtSection&)> edit;
    int code;
    std::string message;
  };
  // Each row spoils one entry of a section that is otherwise left at its defaults. A row must pass
  // the checks that come before the one it aims at: the coefficients 0.04, 0.5 and 0.46 add up to
  // 1, so they fail only for the small diffuse fraction. The sunshine relation 0.5 + s has its
  // zero at -0.5, hence no threshold within 0 to 1.
  const std::vector<Case> cases = {
      {"Wendling with two layers", 2, [](EtSection& s) { s.method = "3"; }, 44,
       "only possible\nfor unlayered Vegetation"},
      // the four methods; another number stops at its line, before the grids are looked for
      {"method 5", 1, [](EtSection& s) { s.method = "5"; }, 46,
       "section [evapotranspiration], line 4 (method): the value 5 is out of range; accepted "
       "are whole numbers from 1 to 4"},
      {"method 0", 1, [](EtSection& s) { s.method = "0"; }, 46,
       "line 4 (method): the value 0 is out of range; accepted are whole numbers from 1 to 4"},
      {"negative coast factor", 1, [](EtSection& s) { s.fk = "-0.5"; }, 17,
       "line 7 (fk - Coastfactor (WENDLING)): the value -0.5 is out of range; accepted are values "
       "from 0 to 10"},
      {"a daily temperature amplitude of 60 K", 1,
       [](EtSection& s) { s.amplitudes = "0 0 0 0 0 0 0 0 0 0 0 60"; }, 17,
       "(daily temperature amplitude (value 12)): the value 60 is out of range; accepted are "
       "values from 0 to 50 K"},
      {"a negative Hamon factor", 1,
       [](EtSection& s) { s.pec = "1 1 -1 1 1 1 1 1 1 1 1 1 Hamon"; }, 17,
       "(monthly factor of Hamon (value 3)): the value -1 is out of range"},
      {"coefficients summing to 1.02", 1, [](EtSection& s) { s.radiation = "0.2 0.5 0.32 0.0"; },
       10, "the coefficients of the global radiation model must add up to 1"},
      {"diffuse fraction too small", 1, [](EtSection& s) { s.radiation = "0.04 0.5 0.46 0.0"; },
       10, "too small"},
      {"sunshine relation not even linear", 1, [](EtSection& s) { s.sunshine = "0.5 0 0 0"; }, 10,
       "linear relationship"},
      {"sunshine threshold outside 0..1", 1, [](EtSection& s) { s.sunshine = "0.5 1 0 0"; }, 10,
       "No null point"},
      {"eleven Hamon factors", 1, [](EtSection& s) { s.pec = "1 1 1 1 1 1 1 1 1 1 1 Hamon"; }, 45,
       "PEC-parameter"},
      {"day share of the amplitude above 1", 1, [](EtSection& s) { s.split = "1.5 0"; }, 10,
       "between 0..1"},
      {"one number for the amplitude split", 1, [](EtSection& s) { s.split = "0.5 split"; }, 10,
       "annual variability"},
      // Every statistics line takes a whole number as its code, the
      // optional cloudiness line as the others.
      {"a cloudiness code that is no number", 1,
       [](EtSection& s) { s.optionalLines = "cloudiness.sta abc\n"; }, 17,
       "section [evapotranspiration], line 33 (Name of the cloudiness-stat.file): the text found "
       "there is \"abc\""},
      {"an interception code that is no number", 1,
       [](EtSection& s) { s.eipStatistics = "eip.sta abc"; }, 17,
       "section [evapotranspiration], line 25 (Name of EIP-stat.file): the text found there is "
       "\"abc\""},
      {"a cloudiness code of 20x1", 1,
       [](EtSection& s) { s.optionalLines = "cloudiness.sta 20x1\n"; }, 17,
       "line 33 (Name of the cloudiness-stat.file): the value 20x1 is out of range; accepted "
       "are whole numbers"},
      {"a cloudiness line without its code", 1,
       [](EtSection& s) { s.optionalLines = "cloudiness.sta\n"; }, 17,
       "(Name of the cloudiness-stat.file): the section ends before it; the next line is the "
       "header [after]"},
  };
  for (const Case& c : cases) {
    // A basin of its own for each case, so that the diagnostics searched below hold the messages
    // of this case alone.
    EtBasin fixture;
    // The layers have to be there before build, since the refusal of Wendling with two layers
    // comes from the set-up.
    if (c.layers > 1) fixture.useLayers(c.layers);
    EtSection section;
    c.edit(section);
    int error = 0;
    auto model = fixture.build(section, error);
    EXPECT_EQ(error, c.code) << c.name;
    // Several faults share a code, 10 and 17 above all, so only the text tells which check stopped
    // the set-up.
    EXPECT_NE(fixture.diagnostics.text().find(c.message), std::string::npos)
        << c.name << "\n" << fixture.diagnostics.text();
  }
}

TEST_F(EtModelTest, TheCloudinessLineIsOptionalAndReadAsEveryStatisticsLine) {
  struct Case {
    const char* what;
    std::string lines;
    std::string file;
    int code;
  };
  // Without a table the name falls back to "cloudiness" with code 0. In the third row a key line
  // follows the blank one and must not be taken for the table's line. The last row shows that code
  // 0 does not discard the file name given.
  const Case cases[] = {{"no line", "", "cloudiness", 0},
                        {"an empty line", "\n", "cloudiness", 0},
                        {"a line of blanks", "    \nHamonCorrectionOpenWater = 1.2\n",
                         "cloudiness", 0},
                        {"a table", "clouds.sta 2001 cloudiness\n", "clouds.sta", 2001},
                        {"a table that is off", "clouds.sta 0\n", "clouds.sta", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EtBasin fixture;
    EtSection section;
    section.optionalLines = c.lines;
    auto model = fixture.build(section);
    ASSERT_NE(model, nullptr) << fixture.diagnostics.text();
    EXPECT_EQ(model->cloudinessStatistic.fileName, c.file);
    EXPECT_EQ(model->cloudinessStatistic.code, c.code);
  }
}

// The open-water factor of Hamon is the key HamonCorrectionOpenWater as a
// whole word: a longer key that holds it is none, and a misspelt key stops
// rather than leaving the factor at 1 without a word.
TEST_F(EtModelTest, TheOpenWaterFactorIsReadByItsWholeKey) {
  struct Case {
    const char* what;
    std::string line;
    int code;
    // Compared only where code is 0; the rows that stop have no model to ask.
    double factor;
    std::string message;
  };
  const Case cases[] = {
      {"the key", "HamonCorrectionOpenWater = 1.2\n", 0, 1.2, ""},
      {"no line", "", 0, 1.0, ""},
      {"the key inside a longer one", "OldHamonCorrectionOpenWater = 5\n", 17, 0.0,
       "section [evapotranspiration], line 34 (key line): unknown key "
       "\"OldHamonCorrectionOpenWater\" in \"OldHamonCorrectionOpenWater = 5\"; did you mean "
       "\"HamonCorrectionOpenWater\"?"},
      {"a misspelt key", "HamonCorrectionOpenWatr = 5\n", 17, 0.0,
       "unknown key \"HamonCorrectionOpenWatr\" in \"HamonCorrectionOpenWatr = 5\"; did you "
       "mean \"HamonCorrectionOpenWater\"?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EtBasin fixture;
    EtSection section;
    section.optionalLines = "cloudiness.sta 2001\n" + c.line;
    int error = 0;
    auto model = fixture.build(section, error);
    EXPECT_EQ(error, c.code) << fixture.diagnostics.text();
    if (c.code == 0) {
      ASSERT_NE(model, nullptr) << fixture.diagnostics.text();
      EXPECT_EQ(model->HamonCorrectionOpenWater, c.factor);
    } else {
      EXPECT_TRUE(halvo_test::contains(fixture.diagnostics.text(), c.message))
          << fixture.diagnostics.text();
    }
  }
}

TEST_F(EtModelTest, GridsOfEveryLayerAreRegisteredWithLayerFileNames) {
  useLayers(2);
  auto model = build(EtSection{});
  ASSERT_TRUE(model);
  EXPECT_EQ(model->layerCount, 2);
  for (const char* name :
       {"pot_transpiration", "real_transpiration", "potential_InterceptionEvap"}) {
    // Index 0 is the total of the cell and 1 to 2 are the layers. indexOf gives 0 for a name that
    // is not registered, so a hit has to be greater than 0.
    for (int k = 0; k <= 2; ++k) EXPECT_GT(indexOf(name + std::to_string(k)), 0) << name << k;
  }
  // The total keeps the file name of the section unchanged; only the layers get a suffix.
  EXPECT_EQ(*registry[indexOf("pot_transpiration0")].fileName, "etp.grd");
  EXPECT_EQ(*registry[indexOf("pot_transpiration1")].fileName, "etp_Layer_1.grd");
  EXPECT_EQ(*registry[indexOf("pot_transpiration2")].fileName, "etp_Layer_2.grd");
  // The sunshine store starts at half sunshine inside the basin.
  EXPECT_EQ(grid("SSDTemp")[1][1], 0.5);
  // Cells outside the basin hold the no-data value instead of the starting value.
  EXPECT_EQ(grid("SSDTemp")[2][3], N);
  model->deleteModule();
  // deleteModule has to take its grids out of the registry again, or their names would still be
  // found here.
  EXPECT_EQ(indexOf("pot_transpiration0"), 0);
  EXPECT_EQ(indexOf("SSDTemp"), 0);
}

TEST_F(EtModelTest, SwitchedOffReadsAndRegistersNothing) {
  EtSection section;
  section.flowControl = 0;
  // Reading this entry would stop the set-up, so a model that comes up shows the entry was not
  // parsed.
  section.method = "not a number";
  auto model = build(section);
  // Switched off, the model ignores the grid but still stores the snow method, as the expectations
  // below show.
  model->setRadiationCorrectionGrid(grid("albedo"));
  model->setSnowModelMethod(6);
  // None of the model's grids are registered at this point, so the step has to return without
  // using them.
  model->computePotentialET(24, 1, 6, 2003);
  EXPECT_EQ(model->radiationCorrectionGrid, nullptr);
  EXPECT_EQ(model->snowMethod, 6);
  EXPECT_EQ(indexOf("pot_transpiration0"), 0);
}

// The hand-computed Penman-Monteith case on the equator at an equinox-like
// twelve hours of daylight: one layer, 500 m, 15 °C day and night, albedo 0,
// no temperature amplitude.
TEST_F(EtModelTest, PenmanMonteithCellHoldsTheHandComputedDayAndNightSums) {
  auto model = build(EtSection{});
  model->computePotentialET(24, 21, 3, 2003);
  // Asserted first because the sums below hold only for equal halves of day and night. Each is the
  // day part plus the night part of the single-layer test, such as 1.6804 + 0.1532 = 1.8336.
  ASSERT_NEAR(model->solar.daylightFraction, 0.5, 1e-9);
  EXPECT_NEAR(grid("pot_transpiration1")[1][1], 1.8336, 5e-5);
  EXPECT_NEAR(grid("potential_InterceptionEvap1")[1][1], 2.9574, 5e-5);
  EXPECT_NEAR(grid("potential_evaporation")[1][1], 1.5757, 5e-5);
  // The cell total counts the soil evaporation once.
  EXPECT_NEAR(grid("pot_transpiration0")[1][1], 1.8336 + 1.5757, 1e-4);
  // The radiation of the fixture comes through unaltered, which the hand values rely on.
  EXPECT_EQ(grid("AspectCorrectedGlobalRadiation")[1][1], 3000.0);
  EXPECT_EQ(grid("pot_transpiration1")[2][3], N);
  // No amplitude: the temperatures stay.
  EXPECT_EQ(grid("temperature")[1][1], 15.0);
  EXPECT_EQ(grid("temperature_night")[1][1], 15.0);
}

TEST_F(EtModelTest, DailyAmplitudeSplitsTheTemperatureIntoDayAndNight) {
  EtSection section;
  // The same amplitude in all twelve months, so the result does not depend on how the model picks
  // or interpolates the month.
  section.amplitudes = "8 8 8 8 8 8 8 8 8 8 8 8";
  section.split = "0.25 0.0";
  auto model = build(section);
  model->computePotentialET(24, 15, 6, 2003);
  // A = K · 8 K · exp(-500/3000), K the relative radiation at sunshine 0.5.
  const double k = 0.2 + 0.5 * 0.5 + 0.3 * 0.25;
  // About 3.56 K. The day rises by a quarter of it to 15.89 °C and the night falls by three
  // quarters to 12.33 °C, so the two stay exactly A apart.
  const double a = k * 8.0 * std::exp(-500.0 / 3000.0);
  EXPECT_NEAR(grid("temperature")[1][1], 15.0 + 0.25 * a, 1e-9);
  EXPECT_NEAR(grid("temperature_night")[1][1], 15.0 - 0.75 * a, 1e-9);
  EXPECT_EQ(grid("temperature")[2][3], 15.0);  // outside the basin: untouched
}

TEST_F(EtModelTest, DailySunshineStoreHoldsTheLastStepInsteadOfGrowing) {
  auto model = build(EtSection{});
  // Three equal days at sunshine 0.5: a store that added up would stand at 1.5 after them.
  for (int day = 1; day <= 3; ++day) model->computePotentialET(24, day, 6, 2003);
  EXPECT_EQ(grid("SSDTemp")[1][1], 0.5);
  // A new value shows that the store follows the latest step and does not merely keep its starting
  // value of 0.5.
  grid("sunshine_duration")[1][1] = 0.8;
  model->computePotentialET(24, 4, 6, 2003);
  EXPECT_EQ(grid("SSDTemp")[1][1], 0.8);
}

TEST_F(EtModelTest, StepsWithMoreThanADayOfDaylightShareTheTwentyFourSunPositions) {
  // Only global radiation: the sunshine comes from the clear-sky sum over
  // the sun positions of a two-day step in June at 48.5°N (31 daylight hours).
  removeGrid("sunshine_duration");
  // Like the removed grid, the latitude has to be changed before build.
  settings.latitude = 48.5;
  EtSection section;
  section.interval = 2880.0;
  auto model = build(section);
  model->computePotentialET(24, 21, 6, 2003);
  // Confirms the premise of the test: over the 48 hours of the step there is more daylight than 24
  // hourly positions could cover.
  EXPECT_GT(model->solar.daylightFraction * 48.0, 24.0);
  // The count stops at the limit however long the daylight lasts.
  EXPECT_EQ(model->subIntervalCount, kMaxSunSubIntervals);
  const double s = grid("SSDTemp")[1][1];
  // A NaN fails both comparisons, so this also catches a division by an empty clear-sky sum.
  EXPECT_TRUE(s >= 0.0 && s <= 1.0) << s;
  EXPECT_TRUE(std::isfinite(grid("pot_transpiration0")[1][1]));
}

TEST_F(EtModelTest, SingleLayerMethodsFillLayersZeroAndOneAndNeverEvaporateBelowZero) {
  struct Case {
    std::string method;
    double temperature;
    double expected;  // potential evapotranspiration of the day [mm]
  };
  // Wendling with the 3000 Wh/m² of the fixture and albedo 0; Haude with
  // relative humidity 0.5 from "air_humidity_14".
  const double wendling = (0.36 * 3000.0 * 1.1 + 93.0) * 37.0 / (150.0 * 138.0);
  // The Wendling value works out to 1281 · 37 / 20700, about 2.29 mm, where 37 is 15 + 22 and 138
  // is 15 + 123. At -30 °C the first of these sums is negative, and the result has to be held at
  // 0.
  const std::vector<Case> cases = {
      {"3", 15.0, wendling},
      {"3", -30.0, 0.0},
      {"4", 20.0, 3.8475},
  };
  for (const Case& c : cases) {
    EtBasin f;
    f.grid("temperature")[1][1] = c.temperature;
    // The uncovered share of 0.4 is what the soil evaporation is scaled with at the end of the
    // loop.
    f.grid("vegetation_coverage_degree1")[1][1] = 0.6;
    // Haude works from grids of its own for temperature and humidity; they have to be registered
    // before the model is built.
    if (c.method == "4") {
      f.addGrid("temperature_14", c.temperature);
      f.addGrid("air_humidity_14", 0.5);
    }
    EtSection section;
    section.method = c.method;
    auto model = f.build(section);
    model->computePotentialET(24, 15, 6, 2003);
    EXPECT_NEAR(f.grid("pot_transpiration0")[1][1], c.expected, 5e-5) << c.method;
    // Compared exactly, since a method without layers stores one and the same value as total, as
    // layer 1 and as interception evaporation.
    EXPECT_EQ(f.grid("pot_transpiration1")[1][1], f.grid("pot_transpiration0")[1][1]);
    EXPECT_EQ(f.grid("potential_InterceptionEvap1")[1][1], f.grid("pot_transpiration0")[1][1]);
    EXPECT_NEAR(f.grid("potential_evaporation")[1][1], 0.4 * c.expected, 5e-5) << c.method;
  }
}

TEST_F(EtModelTest, HamonFactorFollowsTheMonthsAndOpenWaterGetsItsOwnFactor) {
  // Monthly factors 1..12 show where the interpolation stands.
  struct Case {
    int day, month;
    double factor;
  };
  // The factor of a month holds in its middle, here on 15 and 16 June, and between the middles it
  // runs linearly. 1 March lies 16/30 of the way from 2 to 3, about 2.53. 31 December lies 15/31
  // of the way from 12 back to the 1 of January, about 6.68, so the interpolation has to wrap
  // round the year.
  const std::vector<Case> cases = {{15, 6, 6.0}, {16, 6, 6.0}, {1, 3, 2.0 + 16.0 / 30.0},
                                   {31, 12, 12.0 + 15.0 / 31.0 * (1.0 - 12.0)}};
  for (const Case& c : cases) {
    EtBasin f;
    f.addGrid("lake_codes", 1.0);
    f.addGrid("ponding_storage", 6.0);
    // Both cells carry a lake code and differ only in their ponding, 5 mm here and 6 mm in cell
    // (1,1), on either side of the limit for open water.
    f.grid("ponding_storage")[1][2] = 5.0;
    EtSection section;
    section.method = "2";
    section.pec = "1 2 3 4 5 6 7 8 9 10 11 12";
    std::string text = section.text();
    const std::string after = "\n[after]";
    // The key line has to stand at the end of the evapotranspiration section, before the header of
    // the lake section that follows it.
    text.replace(text.find(after), after.size(),
                 "\nHamonCorrectionOpenWater = 1.2\n[lake_model]\n1\n1 init\n0.08 albedo\n"
                 "0.001 z0\n[after]");
    // Written before the model is constructed, since the constructor reads its section from this
    // file.
    halvo_test::writeTextFile(f.settings.controlFilePath, text);
    // Starts at -1, so the 0 asserted below must have been written by the constructor.
    int error = -1;
    auto model = std::make_unique<verdunstungsmodellklasse>(
        error, f.diagnostics.get(), &f.statistics, 200, "evapotranspiration", f.settings);
    ASSERT_EQ(error, 0) << f.diagnostics.text();
    ASSERT_EQ(model->HamonCorrectionOpenWater, 1.2);
    std::vector<LanduseRecord> landuses(2);
    // The model holds a bare pointer into the vector, which therefore must not be resized while
    // the model uses it.
    model->landuseTable = landuses.data();
    model->readLakeParameters("[lake_model]");
    model->computePotentialET(24, c.day, c.month, 2003);
    // The same formula with a factor of 1, so the ratios below leave just the monthly factor. The
    // daylight fraction is taken from the model after the step, so that both sides use the same
    // day length.
    const double plain = evapotranspiration::hamonEvaporation(
        15.0, 1.0, model->solar.daylightFraction, 1440.0);
    SCOPED_TRACE(std::to_string(c.day) + "." + std::to_string(c.month));
    // Ponding 5 mm: no open water for Hamon; 6 mm: the lake factor.
    EXPECT_NEAR(f.grid("pot_transpiration0")[1][2] / plain, c.factor, 1e-9);
    // In June this is 1.2 · 6 = 7.2: the lake factor multiplies the monthly one and does not
    // replace it.
    EXPECT_NEAR(f.grid("pot_transpiration0")[1][1] / plain, 1.2 * c.factor, 1e-9);
  }
}

TEST_F(EtModelTest, LakePartErrorsAndSpinUp) {
  struct Case {
    std::string name;
    std::string lakeSection;
    bool ponding;
    int spinUp;
    int code;
    // Looked at only when nothing was thrown, so its value in the two failing rows has no effect.
    int lakeFlowControl;
  };
  // In the spin-up row the text after the flow control is no valid entry. Reading it would fail,
  // so code 0 shows that the rest of the section is skipped.
  const std::vector<Case> cases = {
      {"initialisation method 3", "1\n3 init\n0.08\n0.001\n", true, 0, 211, 1},
      {"no ponding grid", "1\n1 init\n0.08\n0.001\n", false, 0, 28, 1},
      {"spin-up switches lakes off", "1\nnot read\n", true, 1, 0, 0},
      {"lakes off", "0\n", true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EtBasin f;
    f.addGrid("lake_codes", 1.0);
    if (c.ponding) f.addGrid("ponding_storage", 6.0);
    std::string text = EtSection{}.text();
    // A replacement of length 0 inserts the lake section in front of the header and leaves the
    // header in place.
    text.replace(text.find("[after]"), 0, "[lake_model]\n" + c.lakeSection);
    halvo_test::writeTextFile(f.settings.controlFilePath, text);
    int error = -1;
    auto model = std::make_unique<verdunstungsmodellklasse>(
        error, f.diagnostics.get(), &f.statistics, 200, "evapotranspiration", f.settings);
    ASSERT_EQ(error, 0) << c.name << f.diagnostics.text();
    // Has to be set between construction and readLakeParameters, which decides by it whether the
    // lakes stay on.
    model->spinUpSwitch = c.spinUp;
    int code = 0;
    // The constructor reports through its error argument, but the lake part throws its code as an
    // int; without the catch the first failing row would end the test.
    try {
      model->readLakeParameters("[lake_model]");
    } catch (int thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, c.code) << c.name;
    if (code == 0) {
      EXPECT_EQ(model->lakeFlowControl, c.lakeFlowControl) << c.name;
    }
  }
}

}  // namespace
}  // namespace et_test
