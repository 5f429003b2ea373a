// halvovzo on the glacier example (examples/glacier_basin) over its three
// balance years, with the soil model off: two glaciers, one per subbasin,
// melt back every summer. Checked from the program's outputs: at every
// evaluation the area of each glacier (its ice-covered shares at the end
// of the year) is the area that volume-area scaling gives for the volume
// its mass-balance table has added up; every ice cell keeps the code of
// its subbasin's glacier; the melt runs off in both subbasins; and the run
// writes the same files with one and four threads. A second, two-week run
// in August checks each glacier cell's balance day by day while the firn
// of many cells runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::contains;
using halvo_test::readTextFile;

constexpr double kExampleCellArea = 0.01;        // [km²] cells of 100 m
constexpr double kVolumeScaling = 28.5;   // [10^6 m³ / km^(2 γ)] of the control file
constexpr double kVolumeExponent = 1.357;
constexpr double kExampleDensityRatio = 0.85;    // water equivalent to ice
constexpr int kGlaciers = 2;              // glacier g lies in subbasin g
constexpr int kFirstYear = 2000;          // the grids of 31 December 2000 show the start
constexpr int kLastYear = 2003;
using halvo_test::kGridNodata;

class GlacierExampleRun {
 public:
  explicit GlacierExampleRun(int threads) {
    halvo_test::copyGlacierExample(folder.path());
    const std::string path = folder.file("glacier_basin.ctl");
    std::string control = readTextFile(path);
    halvo_test::switchOffSubmodels(control, {"unsatzon_model"});
    halvo_test::writeTextFile(path, control);
    // Passive waiting: a busy-waiting team crawls on a loaded machine.
    result = halvo_test::runHalvovzoIn(
        folder.path(), "glacier_basin.ctl",
        "OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=" + std::to_string(threads));
  }
  std::string output(const std::string& name) const {
    return readTextFile(folder.file("output/" + name));
  }
  std::vector<double> grid(const std::string& name) const {
    return halvo_test::asciiGridValues(folder.file(name));
  }
  std::vector<double> yearEndGrid(const std::string& stem, int year) const {
    return grid("output/" + stem + "_" + std::to_string(year) + "1231.024");
  }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
};

using GlacierExample = halvo_test::OneAndFourThreadRuns<GlacierExampleRun>;

// The values of the subbasin columns of a statistics table's row of the
// date, in column order; empty when the table has no such row.
std::vector<double> subbasinValuesOn(const std::string& table, int year, int month, int day) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    int y = 0, m = 0, d = 0, h = 0;
    if (!(words >> y >> m >> d >> h) || y != year || m != month || d != day) continue;
    std::vector<double> values;
    for (double v; words >> v;) values.push_back(v);
    values.pop_back();  // the basin's column
    return values;
  }
  return {};
}

// Area of each glacier [km²]: the ice-covered shares of its cells.
std::vector<double> glacierAreas(const std::vector<double>& fractions,
                                 const std::vector<double>& codes) {
  std::vector<double> areas(kGlaciers + 1, 0.0);
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    if (fractions[i] > 0.0) areas.at(static_cast<std::size_t>(codes[i])) += fractions[i] * kExampleCellArea;
  }
  return areas;
}

TEST_F(GlacierExample, RunsItsThreeBalanceYears) {
  ASSERT_EQ(oneThread->result.exitCode, 0) << halvo_test::outputTail(oneThread->result.output);
  EXPECT_TRUE(contains(oneThread->result.output, "31.12.2003")) << oneThread->result.output;
  EXPECT_FALSE(contains(oneThread->result.output, "too many iterations"));
}

TEST_F(GlacierExample, EachYearsAreaFollowsTheGlacierMassBalance) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  const GlacierExampleRun& run = *oneThread;
  const std::vector<double> zones = run.grid("zone.asc");
  std::vector<double> subbasinCells(kGlaciers + 1, 0.0);
  for (double z : zones) subbasinCells.at(static_cast<std::size_t>(z)) += 1.0;

  const std::string balance = run.output("mass_balance.sta");
  std::vector<double> areas = glacierAreas(run.yearEndGrid("glacier_fraction", kFirstYear),
                                           run.yearEndGrid("glacier_codes", kFirstYear));
  std::vector<double> volumes(kGlaciers + 1, 0.0);
  for (int g = 1; g <= kGlaciers; ++g) {
    volumes[g] = kVolumeScaling * std::pow(areas[g], kVolumeExponent);
  }
  std::vector<double> balanceBefore(kGlaciers, 0.0);  // the balance starts at 0
  for (int year = kFirstYear + 1; year <= kLastYear; ++year) {
    // The table's row of the evaluation day (30 September) holds the mean
    // of the ice-covered share times the cumulative balance over the
    // subbasin's cells [mm], before that day's update.
    const std::vector<double> mean = subbasinValuesOn(balance, year, 9, 30);
    ASSERT_EQ(mean.size(), static_cast<std::size_t>(kGlaciers)) << year;
    const std::vector<double> newAreas =
        glacierAreas(run.yearEndGrid("glacier_fraction", year), run.yearEndGrid("glacier_codes", year));
    for (int g = 1; g <= kGlaciers; ++g) {
      const std::size_t column = static_cast<std::size_t>(g - 1);
      // Water equivalent [mm] over the cells' area [km²] → ice [10^6 m³].
      const double change = (mean[column] - balanceBefore[column]) * subbasinCells[g] *
                            kExampleCellArea / 1000.0 / kExampleDensityRatio;
      EXPECT_LT(change, 0.0) << "glacier " << g << " in " << year;
      volumes[g] += change;
      const double expectedArea = std::pow(volumes[g] / kVolumeScaling, 1.0 / kVolumeExponent);
      // To 1e-4 of a cell: what the printed shares and balances keep.
      EXPECT_NEAR(newAreas[g], expectedArea, 1e-6) << "glacier " << g << " in " << year;
      EXPECT_LT(newAreas[g], areas[g] - kExampleCellArea) << "glacier " << g << " in " << year;
    }
    areas = newAreas;
    balanceBefore = mean;
  }
}

TEST_F(GlacierExample, EveryIceCellBelongsToItsSubbasinsGlacier) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  const std::vector<double> zones = oneThread->grid("zone.asc");
  for (int year = kFirstYear; year <= kLastYear; ++year) {
    const std::vector<double> fractions = oneThread->yearEndGrid("glacier_fraction", year);
    const std::vector<double> codes = oneThread->yearEndGrid("glacier_codes", year);
    ASSERT_EQ(fractions.size(), zones.size()) << year;
    ASSERT_EQ(codes.size(), zones.size()) << year;
    for (std::size_t i = 0; i < zones.size(); ++i) {
      EXPECT_GE(fractions[i], 0.0) << year << " cell " << i;
      EXPECT_LE(fractions[i], 1.0) << year << " cell " << i;
      if (fractions[i] > 0.0) {
        EXPECT_EQ(codes[i], zones[i]) << year << " cell " << i;
      } else {
        EXPECT_EQ(codes[i], kGridNodata) << year << " cell " << i;
      }
    }
  }
}

TEST_F(GlacierExample, GlacierMeltRunsOffInBothSubbasins) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  for (const char* name : {"qice.sta", "qfirn.sta", "qglac.sta"}) {
    const std::string table = oneThread->output(name);
    const std::vector<double> august = subbasinValuesOn(table, 2002, 8, 15);
    ASSERT_EQ(august.size(), static_cast<std::size_t>(kGlaciers)) << name;
    for (double melt : august) EXPECT_GT(melt, 0.0) << name;
  }
}

TEST_F(GlacierExample, OneAndFourThreadsWriteTheSameOutputs) {
  ASSERT_EQ(fourThreads->result.exitCode, 0);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(oneThread->folder.file("output"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(oneThread->output(name), fourThreads->output(name)) << name;
    ++files;
  }
  EXPECT_GT(files, 20);
}

// The glacier example from 31 July to 14 August 2001, the soil model off,
// the firn started afresh: the lower firn cells lose their firn within
// days. Every day the firn melt of a cell is what its firn stack lost, and
// its mass balance changes by what the snow on its glacier part, its firn
// and its ice lost, also on the day its firn runs out and the rest of the
// firn melt melts ice.
class GlacierExampleAugustRun {
 public:
  GlacierExampleAugustRun() {
    using halvo_test::replaceOnce;
    halvo_test::copyGlacierExample(folder.path());
    const std::string path = folder.file("glacier_basin.ctl");
    std::string control = readTextFile(path);
    halvo_test::switchOffSubmodels(control, {"unsatzon_model"});
    replaceOnce(control, "WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    replaceOnce(control, "1       start day\n10      start month\n2000    start year",
                "31      start day\n7       start month\n2001    start year");
    halvo_test::setRunEnd(control, 14, 8, 2001);
    // Every step's firn stack and glacier grids.
    for (const char* name :
         {"firn_melt.asc   name of the firn grid for the firn melt\n0 ",
          "ice_melt.asc    name of the ice grid for the ice melt\n0 ",
          "firn.stk        name of the firn stack\n3 ",
          "mass_balance.asc        name of the glacier mass balance grid\n0 ",
          "snow_on_glacier.asc             name of the snow storage grid (total on glacierized "
          "fraction of cell)\n7 "}) {
      std::string from(name);
      std::string to = from;
      to[to.size() - 2] = '2';
      replaceOnce(control, from, to);
    }
    halvo_test::writeTextFile(path, control);
    result = halvo_test::runHalvovzoIn(folder.path(), "glacier_basin.ctl",
                                       "OMP_WAIT_POLICY=PASSIVE OMP_NUM_THREADS=2");
  }
  // The cells of the dated grid `stem` of 2001-08-`day` (31: 31 July).
  std::vector<double> grid(const std::string& stem, int day) const {
    char date[16];
    std::snprintf(date, sizeof date, "_2001%02d%02d.024", day == 31 ? 7 : 8, day);
    return halvo_test::doubleGridValues(folder.file("output/" + stem + date));
  }
  // Level 0 of the firn stack, the firn water equivalent of each cell [mm].
  std::vector<double> firn(int day) const {
    constexpr std::size_t kLevels = 6;  // levels 0 to 5
    const std::vector<double> stack = grid("firn", day);
    std::vector<double> total;
    for (std::size_t i = 0; i + kLevels <= stack.size(); i += kLevels) total.push_back(stack[i]);
    return total;
  }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
};

TEST(GlacierExampleAugust, EachCellsBalanceClosesOnTheDayItsFirnRunsOut) {
  const GlacierExampleAugustRun run;
  ASSERT_EQ(run.result.exitCode, 0) << halvo_test::outputTail(run.result.output);
  std::vector<double> firnBefore = run.firn(31), snowBefore = run.grid("snow_on_glacier", 31),
                      balanceBefore = run.grid("mass", 31);
  ASSERT_EQ(firnBefore.size(), 16u * 12u);
  int firnRunsOut = 0;
  for (int day = 1; day <= 14; ++day) {
    SCOPED_TRACE("August " + std::to_string(day));
    const std::vector<double> firn = run.firn(day), snow = run.grid("snow_on_glacier", day),
                              balance = run.grid("mass", day),
                              firnMelt = run.grid("firn_melt", day), iceMelt = run.grid("ice_", day);
    for (const auto* values : {&firn, &snow, &balance, &firnMelt, &iceMelt}) {
      ASSERT_EQ(values->size(), firnBefore.size());
    }
    for (std::size_t i = 0; i < firn.size(); ++i) {
      if (balance[i] == kGridNodata || firn[i] == kGridNodata) continue;
      // [mm] per glacierized area.
      const double firnLoss = firnBefore[i] - firn[i];
      const double scale = 1e-12 * std::max(1.0, std::fabs(balance[i]) + firnBefore[i]);
      ASSERT_NEAR(firnMelt[i], firnLoss, scale) << "cell " << i;
      ASSERT_NEAR(balance[i] - balanceBefore[i], snow[i] - snowBefore[i] - firnLoss - iceMelt[i],
                  scale)
          << "cell " << i;
      if (firnBefore[i] > 0.0 && firn[i] == 0.0) ++firnRunsOut;
    }
    firnBefore = firn;
    snowBefore = snow;
    balanceBefore = balance;
  }
  EXPECT_GT(firnRunsOut, 10);  // the run shows the case it is for
}

}  // namespace
