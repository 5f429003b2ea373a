// The sums and means of a month that a split run crosses: the example's
// August run once (1 to 31 August) and split after the 16th, the second run
// going on from the first one's end state (every file of its output folder
// that the example folder holds as a start state). The first run writes no
// August grid; the second writes every August sum and mean as the one run
// does, its own days added to the first run's. A run that starts on
// 17 August from a state that holds no sums (the example's stored start
// state) still runs: its August grids hold its own days, and it says so.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;

struct SplitMonthProgram {
  const char* control;  // control file of the example folder
  const char* output;   // its output folder
  bool topmodel;        // halvovcz
};

class SplitMonthSums : public ::testing::TestWithParam<SplitMonthProgram> {
 protected:
  halvo_test::CommandResult run(const fs::path& folder) const {
    return GetParam().topmodel
               ? halvo_test::runHalvovczIn(folder, GetParam().control, halvo_test::kTwoPassiveThreads)
               : halvo_test::runHalvovzoIn(folder, GetParam().control, halvo_test::kTwoPassiveThreads);
  }

  // A copy of the example in `folder` that runs from `startDay` to `endDay`
  // of August.
  void prepare(const fs::path& folder, int startDay, int endDay) const {
    fs::create_directories(folder);
    halvo_test::copyExampleBasin(folder);
    fs::create_directories(folder / GetParam().output);
    const fs::path controlFile = folder / GetParam().control;
    std::string control = readTextFile(controlFile.string());
    halvo_test::setRunStart(control, startDay, 8);
    halvo_test::setRunEnd(control, endDay, 8);
    halvo_test::writeTextFile(controlFile.string(), control);
  }

  // The August sums and means `folder` wrote.
  std::vector<std::string> augustGrids(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder / GetParam().output)) {
      const std::string name = entry.path().filename().string();
      if (name.find("_200308.sum") != std::string::npos ||
          name.find("_200308.mit") != std::string::npos) {
        names.push_back(name);
      }
    }
    return names;
  }

  halvo_test::TempDir root;
};

TEST_P(SplitMonthSums, TheContinuedRunWritesTheMonthAsTheOneRun) {
  const SplitMonthProgram& p = GetParam();
  const fs::path one = root.path() / "one";
  const fs::path first = root.path() / "first";
  const fs::path second = root.path() / "second";
  const fs::path afresh = root.path() / "afresh";
  prepare(one, 1, 31);
  prepare(first, 1, 16);
  prepare(second, 17, 31);
  prepare(afresh, 17, 31);
  ASSERT_FALSE(HasFailure());

  auto oneRun = std::async(std::launch::async, [&] { return run(one); });
  auto afreshRun = std::async(std::launch::async, [&] { return run(afresh); });
  const auto firstRun = run(first);
  ASSERT_EQ(firstRun.exitCode, 0) << halvo_test::outputTail(firstRun.output);
  for (const auto& entry : fs::directory_iterator(first / p.output)) {
    const fs::path name = entry.path().filename();
    if (fs::exists(halvo_test::kExampleBasin / name)) {
      fs::copy_file(entry.path(), second / name, fs::copy_options::overwrite_existing);
    }
  }
  const auto secondRun = run(second);
  ASSERT_EQ(secondRun.exitCode, 0) << halvo_test::outputTail(secondRun.output);
  const auto oneResult = oneRun.get();
  ASSERT_EQ(oneResult.exitCode, 0) << halvo_test::outputTail(oneResult.output);
  const auto afreshResult = afreshRun.get();
  ASSERT_EQ(afreshResult.exitCode, 0) << halvo_test::outputTail(afreshResult.output);

  // The month ends in the second run only.
  EXPECT_TRUE(augustGrids(first).empty());
  const std::vector<std::string> names = augustGrids(one);
  EXPECT_GE(names.size(), p.topmodel ? 2u : 8u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(second / p.output / name));
    const std::vector<std::string> differences =
        halvo_test::compareOutputFile(one / p.output / name, second / p.output / name);
    EXPECT_TRUE(differences.empty()) << differences.front();
  }

  // No sums to carry: the run starts the month with its own first day, and
  // says so, naming the month and the grids.
  EXPECT_FALSE(halvo_test::contains(readTextFile((second / "Halvo_Diag.xml").string()),
                                    "sums and means of 8.2003"));
  const std::string diagnostics = readTextFile((afresh / "Halvo_Diag.xml").string());
  EXPECT_TRUE(halvo_test::contains(diagnostics, "level=\"2\" description= \"this run starts inside 8.2003"))
      << halvo_test::outputTail(diagnostics);
  EXPECT_TRUE(halvo_test::contains(diagnostics, "sums and means of 8.2003"))
      << halvo_test::outputTail(diagnostics);
  for (const std::string& name : names) {
    ASSERT_TRUE(fs::exists(afresh / p.output / name)) << name;
  }
  EXPECT_FALSE(halvo_test::compareOutputFile(one / p.output / "etp_200308.sum",
                                             afresh / p.output / "etp_200308.sum")
                   .empty());
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, SplitMonthSums,
    ::testing::Values(SplitMonthProgram{halvo_test::kControl, "output", false},
                      SplitMonthProgram{halvo_test::kTopmodelControl, "output_topmodel", true}),
    [](const ::testing::TestParamInfo<SplitMonthProgram>& info) {
      return std::string(info.param.topmodel ? "Halvovcz" : "Halvovzo");
    });

}  // namespace
