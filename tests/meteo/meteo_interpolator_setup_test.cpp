// Set-up of a meteorological input: its control-file section, the grids it
// needs, the result grid in the registry and the statistics table.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "interpolator_basin.h"
#include "support/test_support.h"

namespace {

using meteo_test::InterpolatorBasin;
using meteo_test::SectionSpec;

using halvo_test::N;

using meteo_test::kTwoStationRecords;

// Most tests change a few fields of a SectionSpec, write it as the control section, build the
// input and then check the error code, the stored values or the registry.
class InterpolatorSetup : public ::testing::Test {
 protected:
  InterpolatorSetup() { basin.writeFile("stations.dat", meteo_test::kTwoStationHeading + kTwoStationRecords); }

  // The same name is used for the section written and the section looked up. A test in which the
  // two differ has to call basin.build() itself.
  std::unique_ptr<meteointerpol> build(const SectionSpec& spec, int& error) {
    basin.writeControlFile({spec});
    return basin.build(spec.name, error);
  }

  InterpolatorBasin basin;
};

TEST_F(InterpolatorSetup, RegistersTheResultGridFilledWithNodataAndStartsAtTheStartRecord) {
  SectionSpec spec;
  spec.resultGrid = "temp_out.grd";
  // The code "11" arrives in the registry entry as writeMode 1 and sumKind 1.
  spec.writeCode = "11";
  int error = -1;
  auto m = build(spec, error);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();

  const GridRegistryEntry& entry = basin.registry[10];
  EXPECT_EQ(entry.internalName, "temperature");
  EXPECT_EQ(entry.fileName, "temp_out.grd");
  EXPECT_EQ(entry.data, m->resultGrid());
  EXPECT_EQ(entry.writeMode, 1);
  EXPECT_EQ(entry.sumKind, 1);
  // No step has run yet, so all 3 x 4 cells still hold the initial fill.
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()),
            (std::vector<std::vector<double>>(3, std::vector<double>(4, N))));

  std::int64_t h = 0, d = 0, mo = 0, y = 0;
  m->getCurrentDate(h, d, mo, y);
  // The set-up has already moved to the start record; no advanceRecord() is needed before the
  // first step.
  EXPECT_EQ((std::vector<std::int64_t>{y, mo, d, h}), (std::vector<std::int64_t>{2000, 1, 1, 24}));
  EXPECT_FALSE(m->isEndOfData());
  EXPECT_EQ(m->interpolationMethod, 4);

  // The statistics table has its header as soon as the input exists.
  const std::string table = basin.readFile("temperature.stat");
  // Four date columns, one column for each of the two zones and the average over the whole area.
  EXPECT_EQ(table.substr(0, table.find('\n')), "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\ttot_average");
  EXPECT_NE(table.find(m->description + "_submodel:temperature"), std::string::npos);

  // The registry entry is freed by this call while the object behind m still exists, so releasing
  // the entry does not wait for the destructor.
  m->deleteModule();
  EXPECT_FALSE(basin.registry[10].inUse());
  EXPECT_TRUE(basin.diagnostics.hasEntry(kLevelDebug, "deleting interpolator for temperature"));
}

TEST_F(InterpolatorSetup, SectionValuesAsTheyAreStored) {
  // Inverse distance with exponent 2 keeps the radius in metres, and the
  // description shows it as it stands in the section.
  SectionSpec idw;
  idw.method = "1";
  idw.inputLines = {"stations.dat  AdditionalColumns=0"};
  int error = -1;
  auto m = build(idw, error);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();
  EXPECT_DOUBLE_EQ(m->section.idw.maxDistance, 50000.0);
  EXPECT_NE(m->description.find("weighting =  2.0,  maxentf =    50000,"), std::string::npos)
      << m->description;
  // An assignment to m builds the new input first and destroys the old one afterwards. The old one
  // therefore has to give up its registry entries here, or it would still hold them during the
  // next set-up.
  m->deleteModule();

  // Percent changes of scenario method 3 become factors; the locations stay.
  SectionSpec percent;
  // Scenario switch 1, method 3, one row. The row gives x, y and twelve monthly changes in
  // percent, January first.
  percent.scenario = "1\n3\n1\n1000 2000 20 0 0 0 0 0 0 0 0 0 0 -50";
  m = build(percent, error);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();
  ASSERT_EQ(m->section.scenario.rows.size(), 1u);
  const ScenarioRow& row = m->section.scenario.rows[0];
  EXPECT_EQ(row.x, 1000.0);
  EXPECT_EQ(row.y, 2000.0);
  // A change of p percent becomes 1 + p / 100: 20 gives 1.2, 0 gives 1.0 and -50 gives 0.5. The
  // index is the month, counted from 1.
  EXPECT_DOUBLE_EQ(row.monthValue[1], 1.2);
  EXPECT_DOUBLE_EQ(row.monthValue[2], 1.0);
  EXPECT_DOUBLE_EQ(row.monthValue[12], 0.5);
  m->deleteModule();

  // Lapse rates of method 12: one value leaves no inversion; three values
  // and a word with "P-type" set all of them.
  struct LapseCase {
    std::string line;
    double inversion, upper;
    bool pType;
  };
  // -9999 marks the inversion height and the upper lapse rate as not given. The words after the
  // number in the first line do not count as values.
  for (const LapseCase& c : {LapseCase{"-0.0065 lapse rate", -9999, -9999, false},
                             LapseCase{"0.0004 1500 0.0001 P-type", 1500, 0.0001, true}}) {
    SCOPED_TRACE(c.line);
    SectionSpec lapse;
    lapse.method = "12";
    lapse.methodLine = c.line;
    m = build(lapse, error);
    ASSERT_EQ(error, 0) << basin.diagnostics.text();
    EXPECT_EQ(m->section.lapseRate.inversionHeight, c.inversion);
    EXPECT_EQ(m->section.lapseRate.upperLapseRate, c.upper);
    EXPECT_EQ(m->section.lapseRate.pType, c.pType);
    m->deleteModule();
  }
}

TEST_F(InterpolatorSetup, ExtraColumnsAfterTheDateAreSkipped) {
  // The flag column stands between the date and the stations in the heading lines as well as in
  // the record, so the same number of columns has to be skipped in all of them.
  basin.writeFile("flagged.dat",
                  "test stations\n"
                  "YY MM DD HH flag 600 1300\n"
                  "YY MM DD HH flag 500 3500\n"
                  "YY MM DD HH flag 2500 500\n"
                  "YY MM DD HH flag A B\n"
                  "2000 1 1 24 ok 10 20\n");
  SectionSpec spec;
  spec.inputLines = {"flagged.dat AdditionalColumns=1 (one flag column)"};
  int error = -1;
  auto m = build(spec, error);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();
  EXPECT_EQ(m->section.stationFiles[0].additionalColumns, 1);
  ASSERT_EQ(m->input()->stationTables[0].count, 2);
  // Stations count from 1: the first value after the skipped "ok" is 10.
  EXPECT_EQ(m->input()->stationTables[0].value[1], 10.0);
  m->deleteModule();
}

// Each case spoils one part of a section that is otherwise accepted, and expects the error code
// together with a piece of the FATAL entry that names the spot.
TEST_F(InterpolatorSetup, ControlSectionAndSetUpErrors) {
  struct Case {
    const char* what;
    std::function<void(SectionSpec&)> change;
    int code;
    std::string message;  // part of the FATAL entry
  };
  const std::vector<Case> cases = {
      {"section missing", [](SectionSpec& s) { s.name = "precipitation"; }, 17,
       "[temperature]"},
      {"unreadable scaling factor", [](SectionSpec& s) { s.scaling = "twice"; }, 17,
       "scaling factor for ; temperature"},
      {"statistics code missing", [](SectionSpec& s) { s.statistics = "t.stat many"; }, 17,
       "name of the statistic result file in "},
      {"empty station file line", [](SectionSpec& s) { s.inputLines = {""}; }, 49,
       "error reading station data file name nr. 0 for interpolation of temperature"},
      {"second station file line of method 6 empty",
       [](SectionSpec& s) {
         // Method 6 reads two station file lines. The message counts them from 0, so the empty
         // second one is nr. 1.
         s.method = "6";
         s.inputLines = {"stations.dat", ""};
       },
       49, "station data file name nr. 1"},
      {"method 0 after its regression line", [](SectionSpec& s) { s.method = "0"; }, 53,
       "interpolation method has to range from 1..12 (here: 0)"},
      {"method 13", [](SectionSpec& s) { s.method = "13"; }, 53, "(here: 13)"},
      {"anisotropy b/a above 1", [](SectionSpec& s) {
         s.method = "1";
         s.anisotropyRatio = "1.5";
       },
       54, "ratio of anisotropy has to range from +1 to"},
      {"spline mesh of two stations", [](SectionSpec& s) { s.method = "7"; }, 70,
       "Error converting the station coordinates into a grid"},
      {"lapse-rate line with two numbers",
       [](SectionSpec& s) {
         s.method = "12";
         // One number gives a plain lapse rate and three add the inversion height and the upper
         // rate; two fit neither form.
         s.methodLine = "-0.0065 1500";
       },
       49, "required parameter"},
      {"regression line of method 10 with four values",
       [](SectionSpec& s) {
         s.method = "10";
         // One value short of the smaller accepted count of five.
         s.methodLine = "500 1500 0.1 2";
       },
       49, "5 or 6 regression parameters"},
      {"GIF mapping line with four values",
       [](SectionSpec& s) {
         s.method = "9";
         s.methodLine = "8.9e-5 0.077 127 8.9e-5";
       },
       49, "5 GIF-Mapping parameters"},
      {"eleven monthly scenario grids",
       [](SectionSpec& s) {
         s.scenario = "1\n5";
         // None of these eleven files is written, yet the expected message is about month 12: the
         // absent twelfth name stops the set-up before an absent file does.
         for (int m = 1; m <= 11; ++m) s.scenario += "\nscen" + std::to_string(m) + ".asc";
       },
       17, "scenario grid for month 12 in temperature not found"},
      {"unreadable scenario table value",
       [](SectionSpec& s) { s.scenario = "1\n2\n2\n0 0 1 1 1 1 1 1 1 1 1 1 1 1\n0 0 1 x"; }, 48,
       "scenario-data row 2, column 4 in temperature: read error!"},
      // A replacement is any finite number (one below the lower limit, or a
      // marker such as -9999, is meant); scenario switches, methods and row
      // counts are those the scenarios define; factors keep the sign.
      {"lower replacement nan", [](SectionSpec& s) { s.lowerReplacement = "nan"; }, 17,
       "section [temperature], line 17 (lower replacement for limit-exceeding results): the "
       "value nan is not a finite number"},
      {"scenario switch 2", [](SectionSpec& s) { s.scenario = "2"; }, 17,
       "(SzenUse): the value 2 is out of range; accepted are whole numbers from 0 to 1"},
      {"scenario method 7", [](SectionSpec& s) { s.scenario = "1\n7\n0"; }, 17,
       "(SzenMeth): the value 7 is out of range; accepted are whole numbers from 0 to 6"},
      {"negative number of scenario rows", [](SectionSpec& s) { s.scenario = "1\n2\n-1"; }, 17,
       "(SzenNum): the value -1 is out of range; accepted are whole numbers from 0 to 1048576"},
      {"negative scenario factor", [](SectionSpec& s) {
         // Columns count from the x coordinate, so the months start at column 3 and the -1 for
         // March stands in column 5.
         s.scenario = "1\n2\n1\n0 0 1 1 -1 1 1 1 1 1 1 1 1 1";
       },
       48,
       "(scenario-data row 1, column 5): the value -1 is out of range; accepted are finite "
       "values from 0"},
      {"scenario change below -100 %", [](SectionSpec& s) {
         // -100 % gives the factor 0, the lowest one accepted; -150 % would give -0.5. December is
         // column 14, after x, y and eleven months.
         s.scenario = "1\n3\n1\n0 0 0 0 0 0 0 0 0 0 0 0 0 -150";
       },
       48,
       "(scenario-data row 1, column 14): the value -150 is out of range; accepted are finite "
       "values from -100 %"},
      {"station file missing", [](SectionSpec& s) { s.inputLines = {"absent.dat"}; }, 49,
       "error opening"},
      {"station file without the start date",
       [](SectionSpec& s) { s.inputLines = {"late.dat"}; }, 51, "dosnt contain date 1.1.2000"},
  };
  // Its first record is one day after the start date. absent.dat, by contrast, is deliberately
  // never written, so that opening it fails.
  basin.writeFile("late.dat", meteo_test::kTwoStationHeading + "2000 1 2 24 1 2\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new section for each case, so that no change carries over into the next one.
    SectionSpec spec;
    c.change(spec);
    basin.writeControlFile({spec});
    int error = -1;
    // Asks for "temperature" and not for spec.name: the first case renames the section, and the
    // lookup has to miss it.
    auto m = basin.build("temperature", error);
    EXPECT_EQ(error, c.code);
    EXPECT_TRUE(basin.diagnostics.hasEntry(kLevelFatal, c.message)) << basin.diagnostics.text();
    // A failed set-up takes nothing from the registry.
    EXPECT_FALSE(basin.registry[10].inUse());
    EXPECT_FALSE(basin.registry[11].inUse());
  }
}

TEST_F(InterpolatorSetup, SetUpGridsThatMustExist) {
  struct Case {
    const char* removed;
    int method;
    int code;
  };
  // A missing cell area has its own code 74; missing coordinates and elevations give 33. The
  // elevation model is tried with method 12, which carries station values to the height of the
  // cell.
  for (const Case& c : {Case{"RelCellArea", 4, 74}, Case{"CoordX", 4, 33},
                        Case{"elevation_model", 12, 33}}) {
    SCOPED_TRACE(c.removed);
    // Each case gets its own basin, because a removed grid would otherwise be absent in the
    // following cases too.
    InterpolatorBasin other;
    other.writeFile("stations.dat", meteo_test::kTwoStationHeading + kTwoStationRecords);
    other.removeGrid(c.removed);
    SectionSpec spec;
    spec.method = std::to_string(c.method);
    // A single lapse rate is a valid line for method 12, so the set-up fails because of the grid
    // and not because of its parameters.
    if (c.method == 12) spec.methodLine = "-0.0065";
    other.writeControlFile({spec});
    int error = -1;
    other.build("temperature", error);
    EXPECT_EQ(error, c.code) << other.diagnostics.text();
    EXPECT_FALSE(other.registry[10].inUse());
  }
}

TEST_F(InterpolatorSetup, SpinUpNeedsTheUnitGrids) {
  // Has to be set before the build, since the set-up itself looks for the unit grids. The basin
  // gets none here, which ends in 33, the same code as for missing coordinates.
  basin.settings.spinUpSwitch = 1;
  SectionSpec spec;
  int error = -1;
  build(spec, error);
  EXPECT_EQ(error, 33);
  EXPECT_TRUE(basin.diagnostics.hasEntry(kLevelFatal, "HydrologicResponseUnits not found"));
}

}  // namespace
