// A run never replaces what it read in silence: without an output folder it
// says where its outputs go and which of its inputs its end state replaces,
// and an output that would replace a file it still reads while it runs
// stops it before its first step, with every input as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::TempDir;

// The example over its first three days in `folder`, with `from` in its
// control file replaced by `to`.
void copyThreeDayExample(const fs::path& folder, const std::string& from, const std::string& to) {
  halvo_test::copyExampleBasin(folder);
  const std::string path = (folder / "small_basin.ctl").string();
  std::string control = readTextFile(path);
  halvo_test::setRunEnd(control, 3, 1);
  replaceOnce(control, from, to);
  halvo_test::writeTextFile(path, control);
}

// Every file of the folder (not of its subfolders) by name.
std::map<std::string, std::string> inputsOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().filename() == "Halvo_Diag.xml") continue;
    files[entry.path().filename().string()] = readTextFile(entry.path().string());
  }
  return files;
}

TEST(RunFiles, WithoutAnOutputFolderTheRunSaysWhereItsOutputsGoAndWhatTheyReplace) {
  TempDir folder;
  copyThreeDayExample(folder.path(), "DefaultOutputDirectory = $out\n", "");
  const auto run = halvo_test::runHalvovzoIn(folder.path(), "small_basin.ctl", "OMP_NUM_THREADS=2");
  // A chain of runs that goes on in one folder is meant: the run is not refused.
  ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
  const std::string where = "gives no output folder (DefaultOutputDirectory in [output_interval]): "
                            "the outputs go to " +
                            fs::canonical(folder.path()).string();
  EXPECT_TRUE(contains(run.output, where)) << halvo_test::outputTail(run.output);
  // One WARNING, before the first step, names the start states replaced.
  const std::size_t warning = run.output.find("replace files it read as input: ");
  ASSERT_NE(warning, std::string::npos) << halvo_test::outputTail(run.output);
  EXPECT_LT(warning, run.output.find("snow_model 1.1.2003"));
  const std::string line = run.output.substr(warning, run.output.find('\n', warning) - warning);
  for (const char* input : {"soil_storage.txt_0", "theta.stack", "gwstand.asc", "gwhead2.asc"}) {
    EXPECT_TRUE(contains(line, input)) << input << "\n" << line;
  }
  // Neither a station file nor a table is among them.
  EXPECT_FALSE(contains(line, ".dat")) << line;
  const std::string diagnostics = readTextFile(folder.file("Halvo_Diag.xml"));
  EXPECT_TRUE(contains(diagnostics, "replace files it read as input: "));
}

TEST(RunFiles, AnOutputThatWouldReplaceAnInputStillToBeReadStopsBeforeTheFirstStep) {
  struct Case {
    const char* name;
    const char* from;  // in small_basin.ctl
    const char* to;
    const char* output;  // as the FATAL entry names it
    const char* input;
  };
  const Case cases[] = {
      // Another name of the same file: compared as files, not as names.
      {"special output over a station file", "filename = points.txt;",
       "filename = ../precipitation.dat;", "output/../precipitation.dat", "precipitation.dat"},
      {"statistics table over a station file", "snow_storage.sta 2001",
       "../temperature.dat 2001", "output/../temperature.dat", "temperature.dat"},
      // The tables of the other sub-models are checked the same way.
      {"evapotranspiration table over a station file", "etp.sta 2001",
       "../air_humidity.dat 2001", "output/../air_humidity.dat", "air_humidity.dat"},
      {"surface routing table over a station file", "surf_qd.sta      2001",
       "../global_radiation.dat      2001", "output/../global_radiation.dat",
       "global_radiation.dat"},
      {"irrigation table over a station file", "irrigation_from_rivers.sta        4001",
       "../air_pressure.dat        4001", "output/../air_pressure.dat", "air_pressure.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    copyThreeDayExample(folder.path(), c.from, c.to);
    const auto before = inputsOf(folder.path());
    const auto run =
        halvo_test::runHalvovzoIn(folder.path(), "small_basin.ctl", "OMP_NUM_THREADS=2");
    EXPECT_EQ(run.exitCode, 76) << halvo_test::outputTail(run.output);
    EXPECT_TRUE(contains(run.output, std::string("would replace the input ") + c.input))
        << halvo_test::outputTail(run.output);
    EXPECT_TRUE(contains(run.output, std::string("the output ") + c.output))
        << halvo_test::outputTail(run.output);
    EXPECT_FALSE(contains(run.output, "snow_model 1.1.2003"));
    // Every file that was there before (the run's own logs come new).
    const auto after = inputsOf(folder.path());
    for (const auto& [name, content] : before) {
      SCOPED_TRACE(name);
      ASSERT_EQ(after.count(name), 1u);
      EXPECT_TRUE(after.at(name) == content);
    }
  }
}

}  // namespace
