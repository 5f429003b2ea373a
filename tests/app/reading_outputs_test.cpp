// The example's outputs as a user reads them with the reference's recipes
// (docs/reference.md): every statistics table of both programs with its
// pandas call, checked against the model's own figures, and a netCDF grid
// through the reference's xarray recipe against the text grid of the same
// quantity. Both skip when the system Python lacks the modules
// (scripts/install-deps.sh installs them).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/example_year.h"
#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::runCommand;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

// The Debian packages install the modules for the system's Python; -B
// leaves no compiled module in the source tree.
const std::string kPython = "/usr/bin/python3 -B";

bool pythonHas(const std::string& modules) {
  return runCommand(kPython + " -c 'import " + modules + "' 2>/dev/null").exitCode == 0;
}

std::string script(const std::string& name) {
  return "'" HALVO_SOURCE_DIR "/tests/app/" + name + "'";
}

// The recipes for reading the outputs are in the reference.
const std::string kReference = readTextFile(HALVO_SOURCE_DIR "/docs/reference.md");

// The README and every document under docs/, each in quotes for the shell:
// the documents whose figures the facts script checks.
std::string documentArguments() {
  std::vector<std::string> paths = {HALVO_SOURCE_DIR "/README.md"};
  for (const auto& entry : fs::directory_iterator(HALVO_SOURCE_DIR "/docs")) {
    if (entry.path().extension() == ".md") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin() + 1, paths.end());
  std::string quoted;
  for (const std::string& path : paths) quoted += " '" + path + "'";
  return quoted;
}

// The stored references are the example's outputs of both programs (the
// reference test keeps them equal to what the programs write).
TEST(ReadingOutputs, EveryTableOfBothProgramsReadsWithTheReferencesCall) {
  if (!pythonHas("pandas, numpy")) GTEST_SKIP() << "python3-pandas is not installed";
  for (const char* call :
       {"t = pd.read_csv(f, sep='\\t', skiprows=[1, 2], **options)",
        "t.index = pd.to_datetime(dict(year=t.pop('YY'), month=t.pop('MM'), day=t.pop('DD')))",
        "read_sta(f, skipfooter=89, engine='python')",
        "pd.read_csv(f, sep='\\t', skiprows=len(q) + 3, "
        "names=['measure', 'shift', *q.columns[1:]]).dropna()"}) {
    EXPECT_TRUE(contains(kReference, call)) << "the reference no longer gives " << call;
  }
  // Options of read_csv that pandas 3 removed (the date columns combined by
  // parse_dates, among them): the recipes must work with every pandas from
  // Debian's on. The checks below also turn pandas' deprecation warnings into
  // failures, for what a later pandas will remove.
  for (const char* removed : {"parse_dates", "date_parser", "keep_date_col",
                              "infer_datetime_format", "delim_whitespace", "squeeze"}) {
    EXPECT_FALSE(contains(kReference, removed)) << "the reference's recipes use " << removed;
  }
  const auto result = runCommand(
      kPython + " " + script("read_example_tables.py") + " '" +
      halvo_test::kExampleReferenceOutputs.string() + "' '" +
      halvo_test::kExampleTopmodelReferenceOutputs.string() + "' '" +
      halvo_test::kExampleBasin.string() + "' 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "failed: 0")) << result.output;
}

// The figures and units the README and the documents under docs/ state
// about the example's run (the year's water, its storage changes, the fit,
// the snow survey, halvovcz's first days, the unit of deltagw.asc, the
// sections of the storage content files), computed anew from the outputs of
// the fresh run of the example's year that the suite makes (the README's
// command, support/example_year.h): a change of the results that leaves a
// document behind fails here, whether or not the stored references were
// updated with it.
TEST(ExampleYear, TheDocumentsFiguresAreThoseOfTheFreshRun) {
  if (!pythonHas("numpy")) GTEST_SKIP() << "python3-numpy is not installed";
  const halvo_test::ExampleYear& year = halvo_test::exampleYear();
  ASSERT_EQ(year.halvovzo.exitCode, 0) << year.halvovzo.output;
  ASSERT_EQ(year.halvovcz.exitCode, 0) << year.halvovcz.output;
  const auto result = runCommand(
      kPython + " " + script("readme_facts.py") + " '" +
      (year.halvovzo.runFolder / "output").string() + "' '" +
      (year.halvovcz.runFolder / "output_topmodel").string() + "' '" +
      halvo_test::kExampleBasin.string() + "'" + documentArguments() + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "failed: 0")) << result.output;
}

// January of halvovcz with netCDF grids in place of text grids: the monthly
// mean temperature read by the reference's recipe lies where the text grid of
// the full year's run puts it, with the cells outside the basin missing.
TEST(ReadingOutputs, NetcdfRecipePlacesTheGridAsTheTextGrid) {
  if (!pythonHas("xarray, netCDF4, numpy")) GTEST_SKIP() << "python3-xarray is not installed";
  for (const char* step : {".transpose('t', 'y', 'x')",
                           ".assign_coords(x=ds.x + cell / 2, y=ds.y + cell / 2)",
                           ".where(inside)"}) {
    EXPECT_TRUE(contains(kReference, step)) << "the reference no longer gives " << step;
  }
  TempDir run;
  halvo_test::copyExampleBasin(run.path());
  fs::create_directory(run.path() / "output_topmodel");
  const std::string controlFile = run.file("small_basin_topmodel.ctl");
  std::string control = readTextFile(controlFile);
  halvo_test::setRunEnd(control, 31, 1);
  replaceOnce(control, "WriteAsciiGrids = 1", "WriteNetcdfGrids = 1");
  writeTextFile(controlFile, control);
  const auto program = halvo_test::runHalvovczIn(run.path(), "small_basin_topmodel.ctl");
  ASSERT_EQ(program.exitCode, 0) << halvo_test::outputTail(program.output);
  ASSERT_FALSE(fs::exists(run.path() / "output_topmodel/temperature_200301.mit"));

  const auto result = runCommand(
      kPython + " " + script("read_example_netcdf.py") + " '" +
      run.file("output_topmodel/temperature_200301.mit.nc") + "' temperature200301 '" +
      (halvo_test::kExampleTopmodelReferenceOutputs / "temperature_200301.mit").string() +
      "' '" + run.file("zone.asc") + "' 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "failed: 0")) << result.output;
}

}  // namespace
