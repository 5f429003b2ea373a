// The example basin's start against the year of its stored reference run
// (which the reference test keeps equal to a run of the example): the
// layered-soil example starts from the state its own year leaves behind, so
// the year changes the water of the deep aquifer and of the soil columns by
// little, the deep aquifer ends near the ground and the rivers carry all
// three runoff components; halvovcz's example starts without a jump. A change
// of the model or the inputs that moves the example off its start shows
// here; `python3 scripts/make-example.py --start-state build/app/halvovzo`
// stores the start anew.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference_outputs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::kExampleBasin;
using halvo_test::kExampleReferenceOutputs;
using halvo_test::kExampleTopmodelReferenceOutputs;
using halvo_test::readTextFile;

using halvo_test::kGridNodata;
constexpr double kMmPerM = 1000.0;

std::string fileIn(const fs::path& folder, const std::string& name) {
  return (folder / name).string();
}

// The year's sum of a statistics table's basin column [mm].
double yearSum(const fs::path& folder, const std::string& table) {
  double sum = 0.0;
  for (double v : halvo_test::basinTotals(readTextFile(fileIn(folder, table)))) sum += v;
  return sum;
}

// The levels 0..n of every cell of a text stack, cell after cell.
struct Stack {
  int levels = 0;  // n
  std::vector<double> values;
  double at(std::size_t cell, int level) const {
    return values[cell * static_cast<std::size_t>(levels + 1) + static_cast<std::size_t>(level)];
  }
};

Stack readStack(const std::string& path) {
  std::istringstream in(readTextFile(path));
  Stack stack;
  std::string key;
  double value = 0.0;
  for (int line = 0; line < 12 && in >> key >> value; ++line) {
    if (key == "numlevels") stack.levels = static_cast<int>(value);
  }
  for (double v; in >> v;) stack.values.push_back(v);
  return stack;
}

// The mean water of the soil columns [mm]: the water contents of the layers
// times their thicknesses (from the elevations of the layer bottoms, level 0
// the ground).
double meanColumnWater(const Stack& theta, const Stack& bottoms) {
  const std::size_t cells = theta.values.size() / static_cast<std::size_t>(theta.levels + 1);
  double sum = 0.0;
  int active = 0;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    if (theta.at(cell, 1) == kGridNodata) continue;
    ++active;
    for (int l = 1; l <= theta.levels; ++l) {
      sum += theta.at(cell, l) * (bottoms.at(cell, l - 1) - bottoms.at(cell, l)) * kMmPerM;
    }
  }
  return active > 0 ? sum / active : NAN;
}

// The deep aquifer's storage coefficient, the default value of its grid in
// the example's control file.
double deepStorageCoefficient() {
  const std::string control = readTextFile(fileIn(kExampleBasin, "small_basin.ctl"));
  const auto matches =
      halvo_test::patternMatches(control, "gw_storage_coeff_2 [^\\n]*defaultValue = (\\S+)");
  if (matches.empty()) {
    ADD_FAILURE() << "no storage coefficient of layer 2 in small_basin.ctl";
    return NAN;
  }
  return std::stod(matches[0][1]);
}

TEST(ExampleBasinStart, TheYearChangesTheWaterOfTheAquiferAndTheSoilByLittle) {
  const double precipitation = yearSum(kExampleReferenceOutputs, "precipitation.sta");  // [mm]
  ASSERT_GT(precipitation, 500.0);

  // The deep aquifer: its storage coefficient times the change of its heads.
  const double storage = deepStorageCoefficient();
  const std::vector<double> start =
      halvo_test::asciiGridValues(fileIn(kExampleBasin, "gwhead2.asc"));
  const std::vector<double> end =
      halvo_test::asciiGridValues(fileIn(kExampleReferenceOutputs, "gwhead2.asc"));
  ASSERT_EQ(start.size(), end.size());
  double change = 0.0;
  int cells = 0;
  for (std::size_t i = 0; i < start.size(); ++i) {
    if (start[i] == kGridNodata || end[i] == kGridNodata) continue;
    change += storage * (end[i] - start[i]) * kMmPerM;
    ++cells;
  }
  ASSERT_GT(cells, 0);
  change /= cells;  // [mm]
  EXPECT_LE(std::fabs(change), 0.05 * precipitation)
      << "the deep aquifer's storage changes by " << change << " mm in a year of "
      << precipitation << " mm";

  // The soil columns (layer 1 of the aquifer and the unsaturated zone).
  const Stack bottoms = readStack(fileIn(kExampleBasin, "hgeo.stack"));
  const Stack thetaStart = readStack(fileIn(kExampleBasin, "theta.stack"));
  const Stack thetaEnd = readStack(fileIn(kExampleReferenceOutputs, "theta.stack"));
  ASSERT_EQ(thetaStart.values.size(), bottoms.values.size());
  ASSERT_EQ(thetaEnd.values.size(), bottoms.values.size());
  const double soil = meanColumnWater(thetaEnd, bottoms) - meanColumnWater(thetaStart, bottoms);
  EXPECT_LE(std::fabs(soil), 0.05 * precipitation)
      << "the soil columns' water changes by " << soil << " mm in a year of " << precipitation
      << " mm";
}

// The snow survey of 1 February corrects where the example's own snow cover
// lies, not how much there is: the basin's snow changes that day as on any
// other, by its snowfall and rain less what leaves the snow cover and a
// little sublimation (under 0.5 mm a day in this winter). Made for a basin
// without snow at the start, it took 117.6 mm of the spun-up snow cover,
// which the year's balance could only make up by storing too much snow at
// its end.
TEST(ExampleBasinStart, TheSnowSurveyMovesSnowButAddsOrRemovesNone) {
  const auto basin = [](const char* table) {
    return halvo_test::basinTotals(readTextFile(fileIn(kExampleReferenceOutputs, table)));
  };
  const std::vector<double> snow = basin("snow_storage.sta");  // [mm] at each day's end
  const std::vector<double> snowfall = basin("p_snow.sta");
  const std::vector<double> rain = basin("p_rain.sta");
  const std::vector<double> outflow = basin("snow_outflow.sta");
  ASSERT_GT(snow.size(), 40U);
  ASSERT_EQ(snowfall.size(), snow.size());
  ASSERT_EQ(rain.size(), snow.size());
  ASSERT_EQ(outflow.size(), snow.size());
  constexpr std::size_t kSurvey = 31;  // 1 February, counted from 0
  ASSERT_GT(snow[kSurvey - 1], 50.0) << "snow lies on 31 January";
  const double unexplained =
      snow[kSurvey] - snow[kSurvey - 1] - snowfall[kSurvey] - rain[kSurvey] + outflow[kSurvey];
  EXPECT_LT(std::fabs(unexplained), 1.0)
      << "the snow survey changes the basin's snow by about " << unexplained << " mm";
}

// Under the lake the ground is its surface (its water on the cells, pond.asc
// [mm]).
TEST(ExampleBasinStart, TheDeepAquiferEndsTheYearNearTheGround) {
  const std::vector<double> ground = halvo_test::asciiGridValues(fileIn(kExampleBasin, "dem.asc"));
  const std::vector<double> pond =
      halvo_test::asciiGridValues(fileIn(kExampleReferenceOutputs, "pond.asc"));
  const std::vector<double> head =
      halvo_test::asciiGridValues(fileIn(kExampleReferenceOutputs, "gwhead2.asc"));
  ASSERT_EQ(ground.size(), head.size());
  ASSERT_EQ(pond.size(), head.size());
  int cells = 0;
  // The day's exchange between the deep aquifer and a saturated valley
  // column eases as their heads draw together, so under the valley floor the
  // aquifer keeps a little more of its water than a rate held all day would
  // let out: its heads end up to about 2.3 m above the ground there. More
  // than 3 m would mean the aquifer fills without draining into the soil.
  constexpr double kHighest = 3.0;  // [m]
  int high = 0;           // cells whose head stands more than kHighest above the surface
  double highest = -1e9;  // [m] above the surface
  for (std::size_t i = 0; i < head.size(); ++i) {
    if (ground[i] == kGridNodata || head[i] == kGridNodata) continue;
    ++cells;
    const double surface = ground[i] + (pond[i] > 0.0 ? pond[i] / kMmPerM : 0.0);  // [m]
    highest = std::max(highest, head[i] - surface);
    if (head[i] - surface > kHighest) ++high;
  }
  EXPECT_GT(cells, 3000);
  EXPECT_EQ(high, 0) << "the deep aquifer's heads stand up to " << highest
                     << " m above the ground";
}

// Runoff of the soil: direct flow, interflow and baseflow each carry a good
// share, and together a share of the precipitation that suits a moist hill
// country.
TEST(ExampleBasinStart, TheRunoffHasAllThreeComponents) {
  const double precipitation = yearSum(kExampleReferenceOutputs, "precipitation.sta");  // [mm]
  const double runoff = yearSum(kExampleReferenceOutputs, "soil_qg.sta");
  EXPECT_GT(runoff, 0.3 * precipitation);
  EXPECT_LT(runoff, 0.5 * precipitation);
  for (const char* component : {"soil_qd.sta", "soil_qi.sta", "soil_qb.sta"}) {
    const double share = yearSum(kExampleReferenceOutputs, component) / runoff;
    EXPECT_GT(share, 0.15) << component;
    EXPECT_LT(share, 0.5) << component;
  }
}

// halvovcz's example: the first two days are dry, and the outlet's discharge
// of the second day is within a fifth of the first day's.
TEST(ExampleTopmodelStart, TheSecondDayFollowsTheFirstWithoutAJump) {
  const std::vector<std::vector<double>> rain =
      halvo_test::tableRows(readTextFile(fileIn(kExampleTopmodelReferenceOutputs, "precipitation.sta")));
  const std::vector<double> outlet = halvo_test::basinTotals(
      readTextFile(fileIn(kExampleTopmodelReferenceOutputs, "routed_discharge.sta")));
  ASSERT_GE(rain.size(), 2u);
  ASSERT_GE(outlet.size(), 2u);
  for (std::size_t day = 0; day < 2; ++day) {
    for (double value : rain[day]) EXPECT_EQ(value, 0.0) << "day " << day + 1;
  }
  ASSERT_GT(outlet[0], 0.0);
  EXPECT_NEAR(outlet[1] / outlet[0], 1.0, 0.2) << outlet[0] << " then " << outlet[1] << " m³/s";
}

}  // namespace
