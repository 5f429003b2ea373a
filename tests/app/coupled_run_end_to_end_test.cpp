// halvovzo on the example basin coupled with an external model that the test
// plays: it writes the semaphore file with each command in turn and an
// exchange grid for every period, and checks what the run hands back.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "grid_fixture.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {

using halvo_test::asciiGridValues;
using halvo_test::ChildProcess;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

namespace fs = std::filesystem;

// The example basin in a fresh folder, coupled: the external model's grid
// "partner_level.asc" is read into the variable grid "extern_level" and moved
// to a dated name; the run writes that grid back as it holds it, the
// precipitation summed and the temperature averaged over each period, and
// the temperature statistics averaged over each period.
class CoupledBasin {
 public:
  CoupledBasin(int endDay, int endMonth, const std::string& mode,
               const std::string& extraSections = "") {
    halvo_test::copyExampleBasinWithoutSoil(folder_.path());
    std::string text = readTextFile(file("small_basin.ctl"));
    halvo_test::setRunEnd(text, endDay, endMonth);
    replaceOnce(text, "[variable_grids]\n0       variable grids\n",
                "[variable_grids]\n1\nextern_level.asc extern_level 0 0.0\n0\n0\n");
    text += extraSections +
            "\n[ExternalCoupling]\n"
            "1                  coupled\n"
            "partner.sem        semaphore file of the external model\n"
            "5                  wait interval [ms]\n" +
            mode +
            "\n"
            "1440               the external model's step [min]\n"
            "1                  grids to read\n"
            "partner_level.asc extern_level 0 1\n"
            "3                  grids to write\n"
            "level_out.asc          extern_level  Actual\n"
            "precipitation_sum.asc  precipitation Sum\n"
            "temperature_mean.asc   temperature   Mean\n"
            "1                  statistics to write\n"
            "temperature.txt temperature Mean\n"
            "inform.sem         semaphore file for the external model\n"
            "ready              its content\n";
    writeTextFile(file("coupled.ctl"), text);
  }

  std::string file(const std::string& name) const { return folder_.file(name); }
  const fs::path& path() const { return folder_.path(); }

  // The external model's grid: `value` on every cell of the model grid.
  void writePartnerGrid(double value) const {
    std::istringstream zone(readTextFile(file("zone.asc")));
    std::string header;
    std::string line;
    int ncols = 0;
    int nrows = 0;
    for (int i = 0; i < 6 && std::getline(zone, line); ++i) {
      header += line + "\n";
      std::istringstream words(line);
      std::string key;
      int number = 0;
      words >> key >> number;
      if (key == "ncols") ncols = number;
      if (key == "nrows") nrows = number;
    }
    std::ostringstream grid;
    grid << header;
    for (int r = 0; r < nrows; ++r) {
      for (int c = 0; c < ncols; ++c) grid << value << (c + 1 < ncols ? " " : "\n");
    }
    writeTextFile(file("partner_level.asc"), grid.str());
  }

  // The external model's turn ends with its semaphore file, which appears
  // whole through a rename.
  void writeSemaphore(const std::string& content) const {
    writeTextFile(file("partner.sem.part"), content);
    fs::rename(file("partner.sem.part"), file("partner.sem"));
  }

  // Names in the folder that begin with `prefix`.
  std::vector<std::string> filesStartingWith(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

 private:
  TempDir folder_;
};

using halvo_test::waitForFile;

// Whether the program comes to the end of its runs; a program that waits
// for a turn that never comes fails the test after a minute without output
// (and is killed) instead of hanging it.
bool finishes(ChildProcess& program) { return program.readUntil("the end.", 60); }

bool allEqual(const std::vector<double>& values, double expected) {
  if (values.empty()) return false;
  for (double v : values) {
    if (v != expected) return false;
  }
  return true;
}

TEST(CoupledRun, ExternalModelGivesEachCommandInTurn) {
  // January to March in monthly periods: the external model continues at
  // the start of January, asks for every buffer to be written at the start
  // of February and finishes at the start of March.
  CoupledBasin basin(31, 3, "M");
  const std::vector<std::string> commands = {"Command=Continue;", "Command=SaveAndContinue;",
                                             "Command=Finish;"};
  basin.writePartnerGrid(1.0);
  basin.writeSemaphore(commands[0]);
  ChildProcess program(HALVOVZO_PATH, {"coupled.ctl"}, basin.path().string());

  for (std::size_t turn = 2; turn <= commands.size(); ++turn) {
    SCOPED_TRACE("turn " + std::to_string(turn));
    // The period ended with month turn-1 (built piece by piece: g++ 12 warns
    // falsely about the chained form).
    std::string month = "0";
    month += std::to_string(turn);
    ASSERT_TRUE(waitForFile(program, basin.file("inform.sem"))) << program.output();
    EXPECT_EQ(readTextFile(basin.file("inform.sem")), "ready");
    EXPECT_FALSE(fs::exists(basin.file("inform.sem_Done")));
    // The run took the semaphore file and the grid of the last turn.
    EXPECT_FALSE(fs::exists(basin.file("partner.sem")));
    EXPECT_FALSE(fs::exists(basin.file("partner_level.asc")));
    EXPECT_EQ(basin.filesStartingWith("partner_level.asc_2003_0" + std::to_string(turn - 1) +
                                      "_01_24_")
                  .size(),
              1u);
    // Its exchange grids hold what it read and what it computed.
    EXPECT_TRUE(allEqual(asciiGridValues(basin.file("output/level_out.asc")),
                         static_cast<double>(turn - 1)));
    EXPECT_FALSE(asciiGridValues(basin.file("output/precipitation_sum.asc")).empty());
    EXPECT_FALSE(asciiGridValues(basin.file("output/temperature_mean.asc")).empty());
    const std::string statistics = readTextFile(basin.file("temperature.txt"));
    EXPECT_TRUE(contains(statistics, "date: 2003-" + month + "-01\nhour: 24h\n")) << statistics;
    EXPECT_TRUE(contains(statistics, "\naverage\t")) << statistics;
    if (turn == 3) {
      // "SaveAndContinue" at the start of February wrote the buffered rows of
      // January, which would otherwise wait for the end of the run.
      const std::string table = readTextFile(basin.file("output/temperature.sta"));
      EXPECT_TRUE(contains(table, "\n2003\t 1\t31\t24")) << table;
    }

    fs::remove(basin.file("inform.sem"));
    basin.writePartnerGrid(static_cast<double>(turn));
    basin.writeSemaphore(commands[turn - 1]);
  }

  // "Finish" ends the run after the step of 1 March.
  ASSERT_TRUE(finishes(program)) << program.output();
  EXPECT_EQ(program.wait(), 99) << program.output();
  EXPECT_TRUE(contains(program.output(), "snow_model 1.3.2003 24. h")) << program.output();
  EXPECT_FALSE(contains(program.output(), "snow_model 2.3.2003 24. h"));
  EXPECT_FALSE(fs::exists(basin.file("partner.sem")));
  EXPECT_EQ(basin.filesStartingWith("partner_level.asc_2003_03_01_24_").size(), 1u);
  EXPECT_TRUE(allEqual(asciiGridValues(basin.file("output/level_out.asc")), 3.0));
  EXPECT_EQ(readTextFile(basin.file("inform.sem")), "Command=Finish;");
  EXPECT_EQ(readTextFile(basin.file("inform.sem_Done")), "Command=Finish;");
  // No temporary semaphore file is left behind.
  EXPECT_TRUE(basin.filesStartingWith("Halvo_Qar_temporary_semaphore.file").empty());
}

TEST(CoupledRun, CancelAtOnceWritesNothingForTheExternalModel) {
  struct Case {
    const char* name;
    bool byCommand;  // "StopWithoutSaving" in the semaphore file, else Ctrl-C answer 2
  };
  const Case cases[] = {{"StopWithoutSaving", true}, {"Ctrl-C while waiting", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoupledBasin basin(31, 1, "D");
    basin.writePartnerGrid(1.0);
    if (c.byCommand) basin.writeSemaphore("Command=StopWithoutSaving;");
    ChildProcess program(HALVOVZO_PATH, {"coupled.ctl"}, basin.path().string(),
                         halvo_test::StandardInput::terminal);
    if (!c.byCommand) {
      ASSERT_TRUE(program.readUntil("waiting for external synchronisation file partner.sem"))
          << program.output();
      program.sendSignal(SIGINT);
      ASSERT_TRUE(program.readUntil("choose one of the above options")) << program.output();
      program.writeInput("2\n");
    }
    EXPECT_EQ(program.wait(), 98) << program.output();
    EXPECT_FALSE(fs::exists(basin.file("inform.sem")));
    EXPECT_FALSE(fs::exists(basin.file("inform.sem_Done")));
    EXPECT_FALSE(fs::exists(basin.file("output/level_out.asc")));
    // The command came with the grid, which was taken; a cancel while
    // waiting leaves the grid for a later run.
    EXPECT_FALSE(fs::exists(basin.file("partner.sem")));
    EXPECT_EQ(fs::exists(basin.file("partner_level.asc")), !c.byCommand);
  }
}

TEST(CoupledRun, SpinUpRepetitionsHandTheTurnBackAndOnlyTheRunsEndFinishes) {
  const std::string spinUp =
      "\n[SpinUp]\n"
      "1       spin-up run\n"
      "0       no soil-temperature pre-run\n"
      "2       the five days twice\n"
      "2       grids that define the units\n"
      "soil_types       1  linear\n"
      "elevation_model  2  sqrt\n";
  struct Case {
    const char* name;
    std::string firstCommand;
    bool secondTurn;  // the external model gets the turn back after the first repetition
    int exitCode;
    double lastLevel;  // the exchange grid read last
  };
  const Case cases[] = {
      {"both repetitions", "Command=Continue;", true, 0, 2.0},
      // Finishing ends the whole run, not only its repetition.
      {"finish in the first repetition", "Command=Finish;", false, 99, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoupledBasin basin(5, 1, "M", spinUp);
    basin.writePartnerGrid(1.0);
    basin.writeSemaphore(c.firstCommand);
    ChildProcess program(HALVOVZO_PATH, {"coupled.ctl"}, basin.path().string());
    if (c.secondTurn) {
      // The end of the first repetition ends a period, not the run.
      ASSERT_TRUE(waitForFile(program, basin.file("inform.sem"))) << program.output();
      EXPECT_EQ(readTextFile(basin.file("inform.sem")), "ready");
      EXPECT_FALSE(fs::exists(basin.file("inform.sem_Done")));
      fs::remove(basin.file("inform.sem"));
      basin.writePartnerGrid(2.0);
      basin.writeSemaphore("Command=Continue;");
    }
    ASSERT_TRUE(finishes(program)) << program.output();
    EXPECT_EQ(program.wait(), c.exitCode) << program.output();
    EXPECT_FALSE(fs::exists(basin.file("partner.sem")));
    EXPECT_TRUE(allEqual(asciiGridValues(basin.file("output/level_out.asc")), c.lastLevel));
    EXPECT_EQ(readTextFile(basin.file("inform.sem")), "Command=Finish;");
    EXPECT_EQ(readTextFile(basin.file("inform.sem_Done")), "Command=Finish;");
  }
}

}  // namespace
