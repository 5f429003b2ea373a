// The scripts in bench/ that run the programs on the example keep running as
// the example changes: each is run once here, as briefly as it allows.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

// The example resampled to 50 and 20 m starts every sub-model from its
// computed state, whatever state the example's control files read at their
// start (a state grid of 100 m cells would stop the run).
TEST(BenchScripts, ResolutionCostRunsTheExampleAtFinerResolutions) {
  const std::filesystem::path build = std::filesystem::path(HALVOVZO_PATH).parent_path().parent_path();
  const auto result = halvo_test::runCommand(
      "python3 '" HALVO_SOURCE_DIR "/bench/resolution_cost.py' --build '" + build.string() +
      "' --resolutions 50,20 --days 1 --repeat 1 2>&1");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  for (const std::string row : {"\n      50   13592 |", "\n      20   84950 |"}) {
    EXPECT_TRUE(halvo_test::contains(result.output, row)) << result.output;
  }
}

}  // namespace
