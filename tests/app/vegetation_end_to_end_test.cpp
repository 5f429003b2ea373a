// halvovzo on the example basin, seen from its vegetation: the monthly
// leaf-area grids of its arable land, grassland and deciduous forest rise
// from winter to summer and fall again in autumn, the forest leafs out in
// spring when the forcing of the warm days is reached, and the grids are the
// same with one and with four threads.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::outputTail;
using halvo_test::readTextFile;
using halvo_test::TempDir;

class VegetationRun {
 public:
  explicit VegetationRun(int threads) {
    halvo_test::copyExampleBasinWithoutSoil(folder_.path());
    result_ = halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                        "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  const halvo_test::CommandResult& result() const { return result_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // The month's mean leaf-area grid, as written.
  std::string monthlyLeafArea(int month) const {
    char name[64];
    std::snprintf(name, sizeof name, "output/leaf_area_index1_2003%02d.mit", month);
    return file(name);
  }

 private:
  TempDir folder_;
  halvo_test::CommandResult result_;
};

// Mean over the cells of `landuse` code `code` (all model cells for 0).
double meanOver(const std::vector<double>& grid, const std::vector<double>& landuse, int code) {
  double sum = 0.0;
  int count = 0;
  for (std::size_t i = 0; i < grid.size() && i < landuse.size(); ++i) {
    if (grid[i] <= -9999.0 || (code != 0 && landuse[i] != code)) continue;
    sum += grid[i];
    ++count;
  }
  EXPECT_GT(count, 0);
  return count > 0 ? sum / count : 0.0;
}

TEST(VegetationEndToEnd, LeafAreaRisesFromWinterToSummerAndIsTheSameWithFourThreads) {
  const VegetationRun one(1);
  ASSERT_EQ(one.result().exitCode, 0) << outputTail(one.result().output);
  EXPECT_EQ(halvo_test::countOf(one.result().output, "actual parameters"), 365);

  const std::vector<double> landuse = halvo_test::asciiGridValues(one.file("landuse.asc"));
  struct Season {
    int code;  // 1 forest, 2 grassland, 3 arable land, 0 the basin
    double winter, spring, summer, autumn;  // January, April, July, November
  };
  std::vector<Season> seasons;
  for (int code : {0, 1, 2, 3}) {
    Season s{code, 0, 0, 0, 0};
    double* at[] = {&s.winter, &s.spring, &s.summer, &s.autumn};
    const int months[] = {1, 4, 7, 11};
    for (int i = 0; i < 4; ++i) {
      const auto grid = halvo_test::asciiGridValues(one.monthlyLeafArea(months[i]));
      ASSERT_EQ(grid.size(), landuse.size());
      *at[i] = meanOver(grid, landuse, code);
    }
    seasons.push_back(s);
  }
  for (const Season& s : seasons) {
    SCOPED_TRACE(s.code);
    EXPECT_LE(s.winter, s.spring);
    EXPECT_GT(s.summer, s.spring);
    EXPECT_GT(s.summer, 2.0 * s.winter);
    EXPECT_LT(s.autumn, s.summer);
  }
  // The forest holds its winter leaf area (1.5) through April: it leafs out
  // only once the spring's forcing is reached, and has full leaf in July.
  EXPECT_NEAR(seasons[1].winter, 1.5, 1e-9);
  EXPECT_GT(seasons[1].summer, 5.0);
  const auto may = halvo_test::asciiGridValues(one.monthlyLeafArea(5));
  EXPECT_GT(meanOver(may, landuse, 1), 1.6);

  const VegetationRun four(4);
  ASSERT_EQ(four.result().exitCode, 0) << outputTail(four.result().output);
  for (int month = 1; month <= 12; ++month) {
    const std::string a = readTextFile(one.monthlyLeafArea(month));
    EXPECT_FALSE(a.empty()) << month;
    EXPECT_EQ(a, readTextFile(four.monthlyLeafArea(month))) << month;
  }
  EXPECT_EQ(readTextFile(one.file("output/leaf_area_index1.asc")),
            readTextFile(four.file("output/leaf_area_index1.asc")));
}

}  // namespace
