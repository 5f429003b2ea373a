// The example basin's first ten days with interception (method 1, after
// snow): per cell the water leaving the snow cover equals throughfall plus
// interception evaporation plus the water left in the canopy (the store
// starts empty), and 1 and 4 threads write the same outputs.

#include <gtest/gtest.h>

#include "snow/snow_example.h"

namespace {

using snow_test::SnowExample;

class InterceptionExample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int t = 0; t < 2; ++t) {
      runs[t] = std::make_unique<SnowExample>();
      SnowExample& run = *runs[t];
      run.writeRunSums();
      run.replace("0               write code of the throughfall grids",
                  "10              write code of the throughfall grids");
      run.replace("0               write code of the interception evaporation grids",
                  "10              write code of the interception evaporation grids");
      run.replace("0               write code of the interception storage grids",
                  "1               write code of the interception storage grids");
      results[t] = run.run(t == 0 ? 1 : 4);
    }
  }
  static void TearDownTestSuite() {
    for (auto& run : runs) run.reset();
  }
  static inline std::unique_ptr<SnowExample> runs[2];
  static inline halvo_test::CommandResult results[2];
};

TEST_F(InterceptionExample, CanopyBalanceClosesInEveryCell) {
  ASSERT_EQ(results[1].exitCode, 0) << results[1].output;
  const SnowExample& run = *runs[1];
  const std::vector<double> input = run.cells("snow_outflow.sum");
  const std::vector<double> through = run.cells("throughfall.sum");
  const std::vector<double> evaporated = run.cells("ei.sum");
  const std::vector<double> stored = run.cells("is.asc");
  ASSERT_FALSE(input.empty());
  ASSERT_EQ(through.size(), input.size());
  ASSERT_EQ(evaporated.size(), input.size());
  ASSERT_EQ(stored.size(), input.size());
  int cells = 0;
  double evaporatedTotal = 0.0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == -9999.0) continue;
    ++cells;
    evaporatedTotal += evaporated[i];
    ASSERT_NEAR(input[i], through[i] + evaporated[i] + stored[i], 1e-9) << "cell " << i;
  }
  EXPECT_GT(cells, 0);
  EXPECT_GT(evaporatedTotal, 0.0);  // the canopy did evaporate
}

TEST_F(InterceptionExample, OneAndFourThreadsWriteTheSameOutputs) {
  ASSERT_EQ(results[0].exitCode, 0) << results[0].output;
  for (const char* name : {"throughfall.sum", "ei.sum", "is.asc", "throughfall.sta", "ei.sta",
                           "is.sta", "is_Layer_1.sta"}) {
    SCOPED_TRACE(name);
    const std::string one = halvo_test::readTextFile(runs[0]->file(std::string("output/") + name));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, halvo_test::readTextFile(runs[1]->file(std::string("output/") + name)));
  }
}

}  // namespace
