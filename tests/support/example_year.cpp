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

// Runs the year into `folder`, as the fixture does.
void runYearInto(const std::filesystem::path& folder) {
  runCommand("bash '" HALVO_SOURCE_DIR "/tests/support/run_example_year.sh' '" + folder.string() +
             "' '" HALVOVZO_PATH "' '" HALVOVCZ_PATH "' > /dev/null 2>&1");
}

ExampleYear readYear(const std::filesystem::path& folder) {
  ExampleYear year;
  // As the command names it (links resolved).
  year.runFolder = std::filesystem::weakly_canonical(folder / "run");
  year.output = readTextFile((folder / "command.log").string());
  const std::string status = readTextFile((folder / "command.status").string());
  if (!status.empty()) year.exitCode = std::stoi(status);
  return year;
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
    if (!givenFolder().empty()) return readYear(givenFolder());
    // Started by hand: the year runs here, in a folder kept for the
    // program's lifetime.
    static const auto folder = std::make_unique<TempDir>();
    runYearInto(folder->path() / "year");
    return readYear(folder->path() / "year");
  }();
  return year;
}

}  // namespace halvo_test
