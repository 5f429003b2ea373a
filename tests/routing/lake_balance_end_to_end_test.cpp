// halvovzo on the example basin in a storm: 150 mm of warm rain on each of
// its first two days fill the lake, which rises over lake cells whose soil
// columns are not saturated and then runs over its cells' edge. The lake's
// table closes every day (its Err column is 0), whatever grows on the lake's
// cells: the pond water the flooded columns take in, the rain that reaches
// the lake's water under the crops or trees of its cells, the lake's own
// evaporation and the water running off its cells are each a term of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "element_table_rows.h"
#include "soil/soil_water_balance.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;
using halvo_test::writeTextFile;

constexpr int kLakeDays = 6;
constexpr double kNoData = -9999.0;

using namespace routing_test;  // the lake table's columns

// Every value column of the rows of days 1..kLakeDays of a station file becomes
// `value` (a number as the file writes it).
void setDays(const std::string& path, int firstDay, int lastDay, const std::string& value) {
  std::istringstream in(readTextFile(path));
  std::ostringstream out;
  for (std::string line; std::getline(in, line);) {
    int year = 0, month = 0, day = 0, hour = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d", &year, &month, &day, &hour) == 4 &&
        year == 2003 && month == 1 && day >= firstDay && day <= lastDay) {
      std::istringstream words(line);
      std::string word;
      std::string row;
      for (int i = 0; words >> word; ++i) row += (i == 0 ? "" : " ") + (i < 4 ? word : value);
      line = row;
    }
    out << line << '\n';
  }
  writeTextFile(path, out.str());
}

class StormOnTheLake {
 public:
  // `landUse`: the land-use code every lake cell gets.
  explicit StormOnTheLake(int landUse) {
    halvo_test::copyExampleBasin(folder_.path());
    halvo_test::cutExampleInputsAfter(folder_.path(), "2003  1  6 24");
    setDays(file("precipitation.dat"), 1, 2, "150");
    setDays(file("temperature.dat"), 1, kLakeDays, "10");
    // The lake's cells, and every other cell as it is.
    const std::vector<double> lake = halvo_test::asciiGridValues(file("lake_codes.asc"));
    std::istringstream in(readTextFile(file("landuse.asc")));
    std::ostringstream out;
    std::string line;
    for (int i = 0; i < 6 && std::getline(in, line); ++i) out << line << '\n';
    std::size_t cell = 0;
    for (double code; in >> code; ++cell) {
      out << (cell < lake.size() && lake[cell] != kNoData ? landUse : code) << ' ';
    }
    writeTextFile(file("landuse.asc"), out.str());
    std::string control = readTextFile(file("small_basin.ctl"));
    soil_balance::writeAfterEveryStep(control, {soil_balance::kPond});
    writeTextFile(file("small_basin.ctl"), control);
    result_ = halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                        "OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=2");
  }
  const halvo_test::CommandResult& result() const { return result_; }
  std::string file(const std::string& name) const { return folder_.file(name); }

 private:
  halvo_test::TempDir folder_;
  halvo_test::CommandResult result_;
};

TEST(LakeBalance, TheLakesTableClosesEveryDayOfAStormOverEveryLandUseOfItsCells) {
  // The lake cells' start: some hold none of the lake's water, their soil
  // columns not saturated (their tables below the ground).
  const std::vector<double> lake =
      halvo_test::asciiGridValues((halvo_test::kExampleBasin / "lake_codes.asc").string());
  const std::vector<double> pond =
      halvo_test::asciiGridValues((halvo_test::kExampleBasin / "pond.asc").string());
  const std::vector<double> table =
      halvo_test::asciiGridValues((halvo_test::kExampleBasin / "gwstand.asc").string());
  std::vector<std::size_t> dryCells;
  for (std::size_t i = 0; i < lake.size(); ++i) {
    if (lake[i] != kNoData && pond[i] == 0.0 && table[i] < -0.5) dryCells.push_back(i);
  }
  ASSERT_FALSE(dryCells.empty());

  // The lake's cells as open water (the example's), under forest, arable
  // land and grassland.
  for (int landUse : {4, 1, 3, 2}) {
    SCOPED_TRACE("land use " + std::to_string(landUse) + " on the lake's cells");
    const StormOnTheLake run(landUse);
    ASSERT_EQ(run.result().exitCode, 0) << halvo_test::outputTail(run.result().output);
    const auto rows = routing_test::elementTableRows(readTextFile(run.file("output/reservoir_1.txt")));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kLakeDays));
    double spilled = 0.0;
    double rained = 0.0;
    double evaporated = 0.0;
    double volume = rows.front()[kVolume] - rows.front()[kdV] - rows.front()[kErr];
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), static_cast<std::size_t>(kLakeColumns));
      // The numbers carry six digits.
      const double printed =
          1e-5 * (row[kVolume] + std::fabs(row[kQin]) + std::fabs(row[kQout]));
      const double terms = row[kQin] - row[kQout] - row[kIrrig] - row[kAbstr] + row[kPREC] -
                           row[kETR] + row[kQGW] - row[kSpill];
      EXPECT_NEAR(row[kdV], terms, printed) << "day " << row[2];
      EXPECT_NEAR(row[kErr], 0.0, 1e-6 * printed) << "day " << row[2];
      EXPECT_NEAR(row[kVolume] - volume, terms, printed) << "day " << row[2];
      volume = row[kVolume];
      spilled += row[kSpill];
      rained += row[kPREC];
      evaporated += row[kETR];
    }
    EXPECT_GT(rained, 0.0);
    EXPECT_GT(evaporated, 0.0);
    EXPECT_GT(spilled, 0.0) << "the lake never ran over its cells' edge";
    // The storm's first day floods the dry cells.
    const std::vector<double> firstDay =
        soil_balance::cells(run.file("output"), soil_balance::kPond, 1);
    ASSERT_EQ(firstDay.size(), lake.size());
    for (std::size_t cell : dryCells) EXPECT_GT(firstDay[cell], 0.0) << "cell " << cell;
  }
}

}  // namespace
