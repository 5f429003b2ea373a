#pragma once
// Running an outside tool from a test (an image encoder, ncdump, xmllint)
// or the program itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/test_support.h"

namespace halvo_test {

struct CommandResult {
  int exitCode = -1;   // exit status of the shell, -1 when it could not run
  std::string output;  // what the command printed on standard output
};

// Runs `command` through /bin/sh and collects its standard output.
CommandResult runCommand(const std::string& command);
// True when `tool` is found on the PATH.
bool haveTool(const std::string& tool);
// True when xmllint finds the file well-formed.
bool xmllintAccepts(const std::string& path);

// Runs halvovzo with `arguments` in `folder`, standard input from /dev/null,
// and collects what it prints on standard output and standard error.
// `environment` ("NAME=value ...") goes before the program.
CommandResult runHalvovzoIn(const std::filesystem::path& folder, const std::string& arguments,
                            const std::string& environment = "");
// The same for halvovcz.
CommandResult runHalvovczIn(const std::filesystem::path& folder, const std::string& arguments,
                            const std::string& environment = "");

// A copy of the example basin in a fresh folder (edited by the test before
// it runs) and the result of running halvovzo on its control file there.
class ExampleBasinRun {
 public:
  ExampleBasinRun() { copyExampleBasin(folder.path()); }
  void run(int threads) {
    result = runHalvovzoIn(folder.path(), "small_basin.ctl",
                           "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  // Content of an output file of the run; empty when it is missing.
  std::string output(const std::string& name) const {
    return readTextFile(folder.file("output/" + name));
  }
  TempDir folder;
  CommandResult result;
};

// A suite sharing two runs of one set-up, with one and with four threads,
// between its tests: `RunOf` is built from the thread count.
template <class RunOf>
class OneAndFourThreadRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    oneThread = std::make_unique<RunOf>(1);
    fourThreads = std::make_unique<RunOf>(4);
  }
  static void TearDownTestSuite() {
    oneThread.reset();
    fourThreads.reset();
  }
  inline static std::unique_ptr<RunOf> oneThread;
  inline static std::unique_ptr<RunOf> fourThreads;
};

}  // namespace halvo_test
