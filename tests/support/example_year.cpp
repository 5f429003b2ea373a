/*
 * Supplies the results of both programs' year, either read from a folder named on the command line
 * or produced by running the script on first use. useExampleYearFrom has to store the folder
 * before the first call of exampleYear, whose static result is built once and then shared. Both
 * ways end in readYears, which expects one subfolder per program holding run, command.log and
 * command.status.
 */
#include "support/example_year.h"

#include <cstring>
#include <memory>

#include "support/run_command.h"
#include "support/test_support.h"

namespace halvo_test {

namespace {

constexpr const char* kFolderArgument = "--example-year=";

std::filesystem::path& givenFolder() {
  static std::filesystem::path folder;
  return folder;
}

// Runs `program`'s year into `folder`, as the fixture does.
void runYearInto(const std::filesystem::path& folder, const std::string& program) {
  runCommand("bash '" HALVO_SOURCE_DIR "/tests/support/run_example_year.sh' '" + folder.string() +
             "' '" HALVOVZO_PATH "' '" HALVOVCZ_PATH "' " + program + " > /dev/null 2>&1");
}

ExampleYearRun readYear(const std::filesystem::path& folder) {
  ExampleYearRun year;
  // As the command names it (links resolved).
  year.runFolder = std::filesystem::weakly_canonical(folder / "run");
  year.output = readTextFile((folder / "command.log").string());
  const std::string status = readTextFile((folder / "command.status").string());
  // An empty or missing status file leaves exitCode at -1, so a run without a recorded status does
  // not look like a success.
  if (!status.empty()) year.exitCode = std::stoi(status);
  return year;
}

ExampleYear readYears(const std::filesystem::path& folder) {
  return {readYear(folder / "halvovzo"), readYear(folder / "halvovcz")};
}

}  // namespace

void useExampleYearFrom(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kFolderArgument, std::strlen(kFolderArgument)) == 0) {
      givenFolder() = argv[i] + std::strlen(kFolderArgument);
    }
  }
}

const ExampleYear& exampleYear() {
  static const ExampleYear year = [] {
    if (!givenFolder().empty()) return readYears(givenFolder());
    // Started by hand: the years run here, in a folder kept for the
    // program's lifetime.
    static const auto folder = std::make_unique<TempDir>();
    for (const char* program : {"halvovzo", "halvovcz"}) {
      // The returned exit code is dropped here, because readYear takes the command's own status
      // from command.status.
      runYearInto(folder->path() / "year" / program, program);
    }
    return readYears(folder->path() / "year");
  }();
  return year;
}

}  // namespace halvo_test
