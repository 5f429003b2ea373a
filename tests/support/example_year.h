#pragma once
// The example's year, run once for the tests that check its outputs.
//
// Running the example basin's year is the longest step of the suite, and
// several tests check the same run: its outputs against the stored
// references, its diagnostics file, the README's command. Under CTest the
// test ExampleYear.Run runs it once (tests/support/run_example_year.sh, the
// README's command) as a fixture of the tests of the suite ExampleYear,
// which get its folder as the argument --example-year=<folder>. A test
// program started by hand without that argument runs the year itself, once.

#include <filesystem>
#include <string>

namespace halvo_test {

struct ExampleYear {
  std::filesystem::path runFolder;  // the example's copy; outputs in output/ and output_topmodel/
  int exitCode = -1;                // of the README's command
  std::string output;               // what the command printed
};

// The shared run of the example's year (run on the first call when no
// folder was given).
const ExampleYear& exampleYear();

// Takes the folder of the year's run from the test program's arguments
// ("--example-year=<folder>"); called by the test programs' main.
void useExampleYearFrom(int argc, char** argv);

}  // namespace halvo_test
