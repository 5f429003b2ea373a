// halvovzo on the example basin shortened to five days, run as a spin-up
// with three repetitions, hydrologic response units from soil types and
// elevation classes, a grid with a statistics file and one tracer.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "grid_fixture.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGridValues;
using halvo_test::countOf;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

using halvo_test::N;

class SpinUpRun : public ::testing::Test {
 protected:
  void SetUp() override {
    halvo_test::copyExampleBasinWithoutSoil(folder.path());
    std::string control = readTextFile(folder.file("small_basin.ctl"));
    // The stored start state holds no tracer: start from the computed one.
    halvo_test::startFromComputedState(control);
    halvo_test::setRunEnd(control, 5, 1);
    replaceOnce(control, "soil.asc      soil_types          fillcode = 0",
                "soil.asc      soil_types          fillcode = 0 statfile = soil.sta "
                "statcode = 2002");
    replaceOnce(control, "0               no tracers",
                "1               one tracer\n"
                "Chloride non_radioactive evaporating min_conc = 0 max_conc = 100 mg/l "
                "soilini = 1 gwini = 2 statcode = 2001 gridcode = 0 path = ./ statext = sta "
                "gridext = asc");
    // The rain's concentration of the tracer, the same everywhere.
    halvo_test::addStandardGrids(control,
                                 "concflux_tracer_1_input  concflux_tracer_1_input  fillcode = 0  "
                                 "readcode = 0  defaultValue = 1.0\n");
    control +=
        "\n[SpinUp]\n"
        "1       spin-up run\n"
        "0       no soil-temperature pre-run\n"
        "3       the five days three times\n"
        "2       grids that define the units\n"
        "soil_types       1  linear\n"
        "elevation_model  2  sqrt\n";
    writeTextFile(folder.file("spin.ctl"), control);
    const auto result = halvo_test::runHalvovzoIn(folder.path(), "spin.ctl");
    exitCode = result.exitCode;
    output = result.output;
  }

  std::string file(const std::string& name) const { return folder.file(name); }

  TempDir folder;
  int exitCode = -1;
  std::string output;
};

TEST_F(SpinUpRun, RepeatsTheTimeRangeAndShowsEachRepetition) {
  ASSERT_EQ(exitCode, 0) << output;
  EXPECT_EQ(countOf(output, "SpinUp reached end of defined time range"), 2);
  EXPECT_NE(output.find("SpinUp reached end of defined time range for run #1, resetting "
                        "inputs and starting again now (repetition 2 of 3)"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("for run #2, resetting inputs and starting again now (repetition 3 of 3)"),
            std::string::npos);

  // The soil grid's statistics: fifteen daily steps, two to a row. The
  // inputs start again on 1 January with every repetition.
  const std::string table = readTextFile(file("output/soil.sta"));
  std::istringstream lines(table);
  std::string line;
  std::vector<std::string> rows;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i == 0) {
      EXPECT_EQ(line, "YY\tMM\tDD\tHH\t\"1\"\t\"2\"\t\"3\"\ttot_average");
    }
    if (i == 1) {
      EXPECT_EQ(line, "soil_types_submodel:(default)");
    }
    if (i >= 3) rows.push_back(line);
  }
  ASSERT_EQ(rows.size(), 7u) << table;
  const int days[] = {2, 4, 1, 3, 5, 2, 4};

  // The soil grid does not change: every row holds the zone means of the
  // soil grid's table positions (the example's codes 1 and 2 are positions 1
  // and 2), computed here from the input grids.
  const std::vector<double> zones = asciiGridValues(file("zone.asc"));
  const std::vector<double> soils = asciiGridValues(file("soil.asc"));
  std::map<int, std::pair<double, int>> sums;  // zone: sum, cells
  double basinSum = 0.0;
  int basinCells = 0;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (zones[i] == N) continue;
    sums[static_cast<int>(zones[i])].first += soils[i];
    sums[static_cast<int>(zones[i])].second += 1;
    basinSum += soils[i];
    ++basinCells;
  }
  char expectedValues[200];
  std::snprintf(expectedValues, sizeof expectedValues, "%.5f\t%.5f\t%.5f\t%.5f",
                sums[1].first / sums[1].second, sums[2].first / sums[2].second,
                sums[3].first / sums[3].second, basinSum / basinCells);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    char date[40];
    std::snprintf(date, sizeof date, "2003\t 1\t%2d\t24\t", days[r]);
    EXPECT_EQ(rows[r], std::string(date) + expectedValues) << r;
  }

  // The tracer's tables are there, one per sub-model that runs; the
  // switched-off soil model makes none.
  EXPECT_NE(readTextFile(file("output/chlsnow_.sta"))
                .find("tracer concentration for tracer 1 (chl) _submodel:snow_model"),
            std::string::npos);
  EXPECT_TRUE(readTextFile(file("output/chlunsat.sta")).empty());
}

TEST_F(SpinUpRun, WritesTheUnitsOfSoilAndElevationClasses) {
  ASSERT_EQ(exitCode, 0) << output;
  const std::vector<double> zones = asciiGridValues(file("zone.asc"));
  const std::vector<double> soils = asciiGridValues(file("soil.asc"));
  const std::vector<double> elevations = asciiGridValues(file("dem.asc"));
  const std::vector<double> units = asciiGridValues(file("output/All_HydrologicResponseUnits"));
  const std::vector<double> masters =
      asciiGridValues(file("output/Master_HydrologicResponseUnits"));
  ASSERT_EQ(units.size(), zones.size());
  ASSERT_EQ(masters.size(), zones.size());

  // Cells of one unit share their soil type and elevation class
  // floor(sqrt(elevation) / 2); different classes are different units.
  std::map<double, std::pair<double, double>> classOfUnit;
  std::map<std::pair<double, double>, double> unitOfClass;
  std::set<double> mastersSeen;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    if (zones[i] == N || soils[i] == N) {
      EXPECT_TRUE(units[i] == N || units[i] == 0.0) << i;
      continue;
    }
    ASSERT_NE(elevations[i], N) << i;
    const std::pair<double, double> cellClass{soils[i],
                                              std::floor(std::sqrt(elevations[i]) / 2.0)};
    ASSERT_GE(units[i], 1.0) << i;
    const bool firstCell = classOfUnit.emplace(units[i], cellClass).second;
    EXPECT_EQ(classOfUnit[units[i]], cellClass) << i;
    EXPECT_EQ(unitOfClass.emplace(cellClass, units[i]).first->second, units[i]) << i;
    // The master grid marks the first cell of each unit only.
    EXPECT_EQ(masters[i], firstCell ? units[i] : N) << i;
    if (firstCell) {
      EXPECT_EQ(units[i], static_cast<double>(classOfUnit.size())) << "numbered in order";
      mastersSeen.insert(masters[i]);
    }
  }
  EXPECT_GT(classOfUnit.size(), 2u);
  EXPECT_EQ(mastersSeen.size(), classOfUnit.size());
}

}  // namespace
