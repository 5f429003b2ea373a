#pragma once
// The example's year, run once for the tests that check its outputs.
//
// Running the example basin's year is the longest step of the suite, and
// several tests check the same run: its outputs against the stored
// references, its diagnostics file, the README's command. Under CTest the
// tests ExampleYear.RunHalvovzo and ExampleYear.RunHalvovcz run it, each
// program's year on its own and the two side by side
// (tests/support/run_example_year.sh, the README's command), as the fixture
// of the tests of the suite ExampleYear, which get their folder as the
// argument --example-year=<folder>. A test program started by hand without
// that argument runs the two years itself, once.

#include <filesystem>
#include <string>

namespace halvo_test {

// One program's run of the README's command on the example.
struct ExampleYearRun {
  std::filesystem::path runFolder;  // the example's copy; outputs in output/ or output_topmodel/
  int exitCode = -1;                // of the README's command
  std::string output;               // what the command printed
};

struct ExampleYear {
  ExampleYearRun halvovzo;  // outputs in runFolder/output/
  ExampleYearRun halvovcz;  // outputs in runFolder/output_topmodel/
};

// The shared runs of the example's year (run on the first call when no
// folder was given).
const ExampleYear& exampleYear();

// Takes the folder of the year's runs from the test program's arguments
// ("--example-year=<folder>"); called by the test programs' main.
void useExampleYearFrom(int argc, char** argv);

}  // namespace halvo_test
