// scripts/run-example.sh on a fresh tree, where it builds before it runs:
// it builds the two programs the example runs and nothing else (the test
// suite and the fuzz targets take longer to compile than the example takes
// to run). The script runs in a copy of the tree whose cmake records its
// calls and makes stand-in programs, so that nothing is compiled.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

// A cmake that appends its arguments to cmake.log; the build call leaves
// stand-ins of both programs that end with status 0.
constexpr const char* kRecordingCmake =
    "#!/bin/sh\n"
    "echo \"$*\" >> \"$HALVO_TEST_TREE/cmake.log\"\n"
    "case \" $* \" in\n"
    "  *' --build '*)\n"
    "    mkdir -p build/app\n"
    "    for p in halvovzo halvovcz; do printf '#!/bin/sh\\nexit 0\\n' > build/app/$p; "
    "chmod +x build/app/$p; done ;;\n"
    "esac\n";

TEST(RunExampleScript, AFreshTreeBuildsOnlyTheTwoPrograms) {
  TempDir tree;
  fs::create_directories(tree.path() / "scripts");
  fs::create_directories(tree.path() / "examples" / "small_basin");
  fs::create_directories(tree.path() / "bin");
  fs::copy_file(fs::path(HALVO_SOURCE_DIR) / "scripts" / "run-example.sh",
                tree.path() / "scripts" / "run-example.sh");
  writeTextFile(tree.file("scripts/install-deps.sh"), "exit 0\n");
  writeTextFile(tree.file("examples/small_basin/small_basin.ctl"), "\n");
  writeTextFile(tree.file("bin/cmake"), kRecordingCmake);
  fs::permissions(tree.path() / "bin" / "cmake", fs::perms::owner_all);

  const std::string root = tree.path().string();
  const auto result = halvo_test::runCommand(
      "cd '" + root + "' && HALVO_TEST_TREE='" + root + "' PATH='" + root +
      "/bin':\"$PATH\" HALVO_GLACIER_EXAMPLE=none HALVO_EXAMPLE_OUT='" + root +
      "/run' bash scripts/run-example.sh 2>&1");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "halvovzo ended with exit status 0")) << result.output;
  EXPECT_TRUE(contains(result.output, "halvovcz ended with exit status 0")) << result.output;

  std::vector<std::string> builds;
  std::istringstream calls(readTextFile(tree.file("cmake.log")));
  for (std::string call; std::getline(calls, call);) {
    if (contains(" " + call + " ", " --build ")) builds.push_back(call);
  }
  ASSERT_EQ(builds.size(), 1u) << readTextFile(tree.file("cmake.log"));
  std::istringstream words(builds[0]);
  std::vector<std::string> targets;
  for (std::string word; words >> word;) {
    if (word != "--target") continue;
    while (words >> word && word.rfind("-", 0) != 0) targets.push_back(word);
    break;
  }
  EXPECT_EQ(targets, (std::vector<std::string>{"halvovzo", "halvovcz"})) << builds[0];
}

}  // namespace
