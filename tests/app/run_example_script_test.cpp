// scripts/run-example.sh on a fresh tree, where it builds before it runs:
// it builds the two programs the example runs and nothing else (the test
// suite and the fuzz targets take longer to compile than the example takes
// to run); and the README's command as written, which runs the example with
// both programs and the glacier example. The script runs in a copy of the
// tree whose install script does nothing and whose cmake stands in for the
// build, so that nothing is compiled.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

// A copy of the tree's run-example.sh in <tree>/scripts beside an install
// script that does nothing, and `cmake` as the cmake found first on the path
// in <tree>/bin.
void makeScriptTree(const TempDir& tree, const std::string& cmake) {
  fs::create_directories(tree.path() / "scripts");
  fs::create_directories(tree.path() / "bin");
  fs::copy_file(fs::path(HALVO_SOURCE_DIR) / "scripts" / "run-example.sh",
                tree.path() / "scripts" / "run-example.sh");
  writeTextFile(tree.file("scripts/install-deps.sh"), "exit 0\n");
  writeTextFile(tree.file("bin/cmake"), cmake);
  fs::permissions(tree.path() / "bin" / "cmake", fs::perms::owner_all);
}

// The command run at the top of `tree`, with its cmake first on the path.
std::string inScriptTree(const TempDir& tree, const std::string& command) {
  const std::string root = tree.path().string();
  return "cd '" + root + "' && PATH='" + root + "/bin':\"$PATH\" " + command + " 2>&1";
}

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
  makeScriptTree(tree, kRecordingCmake);
  fs::create_directories(tree.path() / "examples" / "small_basin");
  writeTextFile(tree.file("examples/small_basin/small_basin.ctl"), "\n");

  const std::string root = tree.path().string();
  const auto result = halvo_test::runCommand(inScriptTree(
      tree, "HALVO_TEST_TREE='" + root + "' HALVO_GLACIER_EXAMPLE=none HALVO_EXAMPLE_OUT='" + root +
                "/run' bash scripts/run-example.sh"));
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

// A cmake whose build call hands over the two programs of the build under
// test: the README's command then runs them as if it had built them.
const std::string kHandingOverCmake =
    "#!/bin/sh\n"
    "case \" $* \" in\n"
    "  *' --build '*)\n"
    "    mkdir -p build/app\n"
    "    ln -sf '" HALVOVZO_PATH "' build/app/halvovzo\n"
    "    ln -sf '" HALVOVCZ_PATH "' build/app/halvovcz ;;\n"
    "esac\n";

// The README's command as written, `bash scripts/run-example.sh` at the top
// of the tree and nothing else: it installs (nothing to do), builds (the
// programs of this build handed over) and runs the example basin with both
// programs, one after the other in out/small_basin, and then the glacier
// example. Each run ends well where the command says it does, and the two
// programs' outputs are their stored references: running both in one folder
// changes neither.
TEST(ReadmeCommand, RunsBothProgramsAndTheGlacierExampleWhereItSays) {
  TempDir tree;
  makeScriptTree(tree, kHandingOverCmake);
  fs::create_directory_symlink(fs::path(HALVO_SOURCE_DIR) / "examples",
                               tree.path() / "examples");
  const auto result = halvo_test::runCommand(inScriptTree(tree, "bash scripts/run-example.sh"));
  ASSERT_EQ(result.exitCode, 0) << result.output;

  struct Printed {
    std::string program;
    fs::path outputs;
    const fs::path* reference;  // null: not compared
  };
  const fs::path run = tree.path() / "out" / "small_basin";
  const std::vector<Printed> runs = {
      {"halvovzo", run / "output", &halvo_test::kExampleReferenceOutputs},
      {"halvovcz", run / "output_topmodel", &halvo_test::kExampleTopmodelReferenceOutputs},
      {"halvovzo on the glacier example", run / "glacier_basin" / "output", nullptr},
  };
  for (const Printed& each : runs) {
    SCOPED_TRACE(each.program);
    EXPECT_TRUE(contains(result.output, each.program + " ended with exit status 0\n"))
        << result.output;
    EXPECT_TRUE(contains(result.output, "outputs:           " + each.outputs.string() + "/\n"))
        << result.output;
    const fs::path diagnostics = each.outputs / "Halvo_Diag.xml";
    EXPECT_TRUE(contains(result.output, "diagnostics file:  " + diagnostics.string() + "\n"))
        << result.output;
    EXPECT_TRUE(contains(readTextFile(diagnostics.string()), "exitcode 0"));
    if (each.reference == nullptr) continue;
    const std::vector<std::string> differences =
        halvo_test::compareOutputFolders(*each.reference, each.outputs, {}, {"Halvo_Diag.xml"});
    for (const std::string& difference : differences) ADD_FAILURE() << difference;
  }
}

}  // namespace
