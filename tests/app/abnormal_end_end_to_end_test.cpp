// A run that ends abnormally keeps what it computed: SIGTERM or SIGHUP in
// the middle of a run end it after the step with every table holding the
// rows of the computed steps, an output that cannot be written at the end
// of a run (a full disk) costs that output only, and forcing that ends
// before the run does ends it with the rows and end states of the days it
// computed. A run is not ended by what only looks like an end: a signal the
// user had it ignore (nohup, a background job) or a console whose reader
// went away.
//
// A full disk is made without privileges: once the set-up has written the
// files' headings, one output file is replaced by a link to /dev/full, on
// which every write that reaches the device fails with ENOSPC, as on a full
// file system. (A small tmpfs would need the right to mount, which CI
// containers usually lack; a file-size limit fails with EFBIG and a signal.)

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::ChildProcess;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::TempDir;

// The program with two passive threads (the outputs are the same for any
// count, and a busy-waiting team crawls on a loaded machine).
ChildProcess startHalvovzo(const fs::path& folder) {
  return ChildProcess("/usr/bin/env",
                      {"OMP_NUM_THREADS=2", "OMP_WAIT_POLICY=PASSIVE", HALVOVZO_PATH,
                       "small_basin.ctl"},
                      folder.string());
}

// The example shortened to the days up to `endDay`.`endMonth`, its soil on
// or off.
void copyShortExample(const fs::path& folder, bool soil, int endDay, int endMonth) {
  fs::create_directories(folder);
  if (soil) {
    halvo_test::copyExampleBasin(folder);
  } else {
    halvo_test::copyExampleBasinWithoutSoil(folder);
  }
  const std::string path = (folder / "small_basin.ctl").string();
  std::string control = readTextFile(path);
  halvo_test::setRunEnd(control, endDay, endMonth);
  halvo_test::writeTextFile(path, control);
}

// The tables and point files of an output folder by name.
std::map<std::string, std::string> tablesOf(const fs::path& output) {
  std::map<std::string, std::string> tables;
  for (const auto& entry : fs::directory_iterator(output)) {
    const std::string extension = entry.path().extension().string();
    if (entry.is_symlink() || (extension != ".sta" && extension != ".txt")) continue;
    tables[entry.path().filename().string()] = readTextFile(entry.path().string());
  }
  return tables;
}

// The dated rows of a table ("2003\t 1\t 5\t24..." up to the goodness of fit
// that closes the routed-discharge table).
std::vector<std::string> datedRowsBeforeTheFit(const std::string& table) {
  std::vector<std::string> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("----------", 0) == 0) break;
    if (line.rfind("20", 0) == 0) rows.push_back(line);
  }
  return rows;
}

TEST(AbnormalEnd, TerminationSignalEndsTheRunWithTheRowsOfEveryComputedStep) {
  // 40 days, without the soil (the signal handling does not depend on it).
  halvo_test::TempDir root;
  const fs::path uninterrupted = root.path() / "uninterrupted";
  copyShortExample(uninterrupted, false, 9, 2);
  const auto full = halvo_test::runHalvovzoIn(uninterrupted, "small_basin.ctl",
                                              "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
  ASSERT_EQ(full.exitCode, 0) << halvo_test::outputTail(full.output);
  const auto expected = tablesOf(uninterrupted / "output");
  ASSERT_GT(expected.size(), 20u);

  struct Case {
    int signal;
    const char* warning;
  };
  const Case cases[] = {
      {SIGTERM, "SIGTERM received"},
      {SIGHUP, "SIGHUP received"},
      // Ctrl-C with nobody to answer the menu (standard input at its end, as
      // /dev/null under a batch system): as SIGTERM, not "continue".
      {SIGINT, "SIGINT received and standard input is no terminal"},
  };
  for (const Case& c : cases) {
    const int signal = c.signal;
    SCOPED_TRACE(signal);
    const fs::path folder = root.path() / std::to_string(signal);
    copyShortExample(folder, false, 9, 2);
    ChildProcess program = startHalvovzo(folder);
    program.closeInput();
    // The program blocks on its full output pipe while the test does not
    // read, so the signal arrives about the 20th day.
    ASSERT_TRUE(program.readUntil("snow_model 20.1.2003")) << program.output();
    program.sendSignal(signal);
    program.sendSignal(signal);  // changes nothing more
    const int status = program.wait();
    const std::string out = program.output();
    EXPECT_EQ(status, 99) << halvo_test::outputTail(out);
    EXPECT_TRUE(contains(out, c.warning)) << halvo_test::outputTail(out);
    EXPECT_FALSE(contains(out, "choose one of the above options"));
    EXPECT_TRUE(contains(out, "reached end of simulation sucessfully"));
    // The run stopped well before its end, and every table holds a row for
    // each computed step, each the row of the uninterrupted run.
    const auto tables = tablesOf(folder / "output");
    EXPECT_EQ(tables.size(), expected.size());
    const std::size_t computed = datedRowsBeforeTheFit(tables.at("temperature.sta")).size();
    EXPECT_GE(computed, 20u);
    EXPECT_LT(computed, 40u);
    // The run says the day it stopped after: the last row of its tables.
    const std::string lastRow = datedRowsBeforeTheFit(tables.at("temperature.sta")).back();
    std::istringstream fields(lastRow);
    int year = 0, month = 0, day = 0;
    fields >> year >> month >> day;
    const std::string stoppedAfter = "the run was cancelled after its step of " +
                                     std::to_string(day) + "." + std::to_string(month) + "." +
                                     std::to_string(year) + " ";
    EXPECT_TRUE(contains(out, stoppedAfter)) << stoppedAfter << "\n" << halvo_test::outputTail(out);
    for (const auto& [name, table] : tables) {
      SCOPED_TRACE(name);
      const std::vector<std::string> rows = datedRowsBeforeTheFit(table);
      const std::vector<std::string> all = datedRowsBeforeTheFit(expected.at(name));
      if (all.empty()) continue;
      ASSERT_EQ(rows.size(), computed);
      for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], all[i]) << i;
    }
  }
}

TEST(AbnormalEnd, AFullDiskAtTheEndCostsOnlyTheOutputThatCannotBeWritten) {
  // Ten days of the example with its soil, so that the end of the run also
  // writes the storage content file.
  halvo_test::TempDir root;
  const fs::path uninterrupted = root.path() / "uninterrupted";
  copyShortExample(uninterrupted, true, 10, 1);
  const auto full = halvo_test::runHalvovzoIn(uninterrupted, "small_basin.ctl",
                                              "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
  ASSERT_EQ(full.exitCode, 0) << halvo_test::outputTail(full.output);
  const auto expected = tablesOf(uninterrupted / "output");

  struct Case {
    const char* file;   // in output/, on the full disk
    int exitCode;       // the write error's code
    const char* message;
  };
  const Case cases[] = {
      {"soil_qd.sta", 16, "cannot close output/soil_qd.sta"},
      {"soil_storage.txt_0", 18, "write error in storage content file output/soil_storage.txt_0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path folder = root.path() / c.file;
    copyShortExample(folder, true, 10, 1);
    ChildProcess program = startHalvovzo(folder);
    ASSERT_TRUE(program.readUntil("end of initialization reached")) << program.output();
    // The headings are written; from here on the file's disk is full.
    const fs::path target = folder / "output" / c.file;
    fs::create_symlink("/dev/full", folder / "output" / "full");
    fs::rename(folder / "output" / "full", target);
    const int status = program.wait();
    const std::string out = program.output();
    EXPECT_EQ(status, c.exitCode) << halvo_test::outputTail(out);
    EXPECT_TRUE(contains(out, c.message)) << halvo_test::outputTail(out);
    // Every other table is complete, and so are the end states.
    const auto tables = tablesOf(folder / "output");
    for (const auto& [name, table] : expected) {
      if (name == c.file) continue;
      SCOPED_TRACE(name);
      ASSERT_EQ(tables.count(name), 1u);
      EXPECT_EQ(tables.at(name), table);
    }
    for (const char* state : {"theta.stack", "gwhead1.asc", "pond.asc", "soil_storage.txt_0"}) {
      if (std::string(state) == c.file) continue;
      SCOPED_TRACE(state);
      EXPECT_EQ(readTextFile((folder / "output" / state).string()),
                readTextFile((uninterrupted / "output" / state).string()));
    }
  }
}

TEST(AbnormalEnd, ARefusedInputGivesItsReasonOnStandardErrorAndAStatusBelow128) {
  struct Case {
    const char* name;
    const char* from;  // in small_basin.ctl
    const char* to;
    int status;
    const char* reason;  // on standard error
  };
  const Case cases[] = {
      // Code 1161 left the process as 137, which shells report as "killed".
      {"interception method 0", "21              method: snow held", "0               method: snow held",
       117, "code 1161 (exit status 117)"},
      {"missing station file", "temperature.dat station file", "temperatur.dat station file", -1,
       "temperatur.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    halvo_test::copyExampleBasin(folder.path());
    const std::string path = folder.file("small_basin.ctl");
    std::string control = readTextFile(path);
    replaceOnce(control, c.from, c.to);
    halvo_test::writeTextFile(path, control);
    // Standard error alone reaches the test; standard output goes nowhere.
    const auto run = halvo_test::runCommand("cd '" + folder.path().string() +
                                            "' && OMP_NUM_THREADS=2 '" + HALVOVZO_PATH +
                                            "' small_basin.ctl < /dev/null 2>&1 >/dev/null");
    if (c.status >= 0) {
      EXPECT_EQ(run.exitCode, c.status) << run.output;
    }
    EXPECT_GT(run.exitCode, 0);
    EXPECT_LT(run.exitCode, 128);
    EXPECT_TRUE(contains(run.output, "FATAL: ")) << run.output;
    EXPECT_TRUE(contains(run.output, c.reason)) << run.output;
    // Progress stays on standard output.
    EXPECT_FALSE(contains(run.output, "end of initialization")) << run.output;
  }
}

// --- halvovcz, started and left as users do ------------------------------

using halvo_test::kTopmodelControl;
constexpr const char* kTopmodelOutput = "output_topmodel";
constexpr const char* kPassiveThreads[] = {"OMP_NUM_THREADS=2", "OMP_WAIT_POLICY=PASSIVE"};

// The halvovcz example in `folder` with its weather cut after the record
// that begins with `lastRecord`: the run ends with that day.
void copyShortTopmodelExample(const fs::path& folder, const std::string& lastRecord) {
  fs::create_directories(folder / kTopmodelOutput);
  halvo_test::copyExampleBasin(folder);
  halvo_test::cutExampleInputsAfter(folder, lastRecord);
}

// Every file a halvovcz run wrote into its output folder, by name (a link
// to /dev/full left out).
std::map<std::string, std::string> topmodelOutputsOf(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder / kTopmodelOutput)) {
    if (entry.is_symlink()) continue;
    files[entry.path().filename().string()] = readTextFile(entry.path().string());
  }
  return files;
}

// A hundred days: more console output than a pipe holds, so a program whose
// reader stops reading blocks long before its end, and a signal sent then
// arrives in the middle of the run.
constexpr const char* kHundredthDay = "2003  4 10 24";

TEST(LeftTopmodelRun, ARunLeftAsUsersDoRunsToItsEnd) {
  // One uninterrupted run of the hundred days that the runs left in other
  // ways are compared with, file by file.
  TempDir root;
  const fs::path uninterrupted = root.path() / "uninterrupted";
  copyShortTopmodelExample(uninterrupted, kHundredthDay);
  const auto full = halvo_test::runHalvovczIn(uninterrupted, kTopmodelControl,
                                              "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
  ASSERT_EQ(full.exitCode, 0) << halvo_test::outputTail(full.output);
  const auto expected = topmodelOutputsOf(uninterrupted);
  ASSERT_GT(datedRowsBeforeTheFit(expected.at("qg.sta")).size(), 99u);

  const std::string program = HALVOVCZ_PATH;
  const std::vector<std::string> direct = {kPassiveThreads[0], kPassiveThreads[1], program,
                                           kTopmodelControl};
  struct Case {
    const char* name;
    std::string launcher;                // the program that starts halvovcz
    std::vector<std::string> arguments;  // its arguments
    const char* after;                   // what the run has printed when it is left
    int signal;                          // then sent; 0: the console's reader goes away
  };
  const Case cases[] = {
      // A run started with nohup, whose terminal or ssh session then closes.
      {"nohup", "/usr/bin/env",
       {kPassiveThreads[0], kPassiveThreads[1], "nohup", program, kTopmodelControl},
       "soil_model 5.1.2003", SIGHUP},
      // A background job of a script: the shell starts it with SIGINT
      // ignored, and a Ctrl-C in the terminal reaches it all the same.
      {"background job", "/bin/sh",
       {"-c", std::string("trap '' INT; exec env ") + kPassiveThreads[0] + " " +
                  kPassiveThreads[1] + " '" + program + "' " + kTopmodelControl},
       "soil_model 5.1.2003", SIGINT},
      // `halvovcz small_basin_topmodel.ctl | head -1`: the reader of the
      // console goes away, and every later write to the console fails.
      {"console gone", "/usr/bin/env", direct, "end of initialization reached", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root.path() / c.name;
    copyShortTopmodelExample(folder, kHundredthDay);
    ChildProcess run(c.launcher, c.arguments, folder.string());
    run.closeInput();  // a menu, were it shown, would read the end of the input
    ASSERT_TRUE(run.readUntil(c.after)) << halvo_test::outputTail(run.output());
    if (c.signal != 0) {
      run.sendSignal(c.signal);
    } else {
      run.closeOutput();
    }
    EXPECT_EQ(run.wait(), 0) << halvo_test::outputTail(run.output());
    EXPECT_TRUE(topmodelOutputsOf(folder) == expected);
    // The diagnostics file holds the whole run, and nothing of a signal.
    const std::string diagnostics = readTextFile((folder / "Halvo_Diag.xml").string());
    EXPECT_TRUE(contains(diagnostics, "infiltration_model 10.4.2003"));
    EXPECT_TRUE(contains(diagnostics, "exitcode 0"));
    EXPECT_TRUE(contains(diagnostics, "</Diag>"));
    EXPECT_FALSE(contains(diagnostics, " received")) << halvo_test::outputTail(run.output());
    EXPECT_FALSE(contains(run.output(), "Ctrl-C: cancel the model?"));
  }
}

// A run of the example over eight days, which the runs that fail after
// them are compared with.
class FailedTopmodelRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<TempDir>();
    const fs::path folder = root_->path() / "eight days";
    copyShortTopmodelExample(folder, "2003  1  8 24");
    const auto run = halvo_test::runHalvovczIn(folder, kTopmodelControl,
                                               "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
    ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    expected_ = topmodelOutputsOf(folder);
    ASSERT_EQ(datedRowsBeforeTheFit(expected_.at("qg.sta")).size(), 8u);
  }
  static void TearDownTestSuite() { root_.reset(); }

  // The example over twelve days in a fresh folder.
  fs::path freshFolder(const std::string& name) const {
    const fs::path folder = root_->path() / name;
    copyShortTopmodelExample(folder, "2003  1 12 24");
    return folder;
  }

  inline static std::unique_ptr<TempDir> root_;
  inline static std::map<std::string, std::string> expected_;
};

TEST_F(FailedTopmodelRun, ForcingThatEndsBeforeTheRunKeepsTheDaysComputed) {
  // The precipitation only over eight of the twelve days: the run computes
  // eight days and cannot compute the ninth. It ends as the run over the
  // eight days does, with every table's rows and the end states of the
  // eighth day, but with the failure's code and a reason that names the
  // file that ended and the last date it holds.
  const fs::path folder = freshFolder("precipitation ends");
  halvo_test::cutStationFileAfter((folder / "precipitation.dat").string(), "2003  1  8 24");
  const auto run = halvo_test::runHalvovczIn(folder, kTopmodelControl,
                                             "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
  EXPECT_EQ(run.exitCode, 52) << halvo_test::outputTail(run.output);
  const auto outputs = topmodelOutputsOf(folder);
  ASSERT_EQ(outputs.size(), expected_.size());
  for (const auto& [name, content] : expected_) {
    SCOPED_TRACE(name);
    ASSERT_EQ(outputs.count(name), 1u);
    EXPECT_TRUE(outputs.at(name) == content);
  }
  // The reason: the file whose data ended, the last date it holds, and
  // where the run stopped; the dates are not reported as out of order.
  const std::string diagnostics = readTextFile((folder / "Halvo_Diag.xml").string());
  EXPECT_TRUE(contains(diagnostics, "its file precipitation.dat holds data up to 8.1.2003 24 h"))
      << halvo_test::outputTail(run.output);
  EXPECT_TRUE(contains(diagnostics, "the run stopped after its step of 8.1.2003 24 h"));
  EXPECT_FALSE(contains(diagnostics, "error in date columns"));
  EXPECT_TRUE(contains(diagnostics, "Program aborted with exit code 52"));
}

TEST_F(FailedTopmodelRun, AFailureInTheMiddleOfAStepWritesTheRowsButNoEndState) {
  // The temperature grid is written every step under a dated name; the disk
  // of the fifth day's is full (a link to /dev/full, as above). The write
  // fails in the middle of the step, after the vegetation of the step has
  // been updated and before the soil has run: the tables keep the rows of the
  // four computed days, but a state partly of the failed step must not be
  // stored for a continued run.
  const fs::path folder = freshFolder("full disk in a step");
  const std::string control = (folder / kTopmodelControl).string();
  std::string text = readTextFile(control);
  replaceOnce(text, "temperature.asc result grid\n73 ", "temperature.asc result grid\n2  ");
  halvo_test::writeTextFile(control, text);
  // A complete earlier run left its end state where this run writes its own.
  const char* endState[] = {"storage_content.txt", "sd.asc"};
  for (const char* name : endState) {
    ASSERT_EQ(expected_.count(name), 1u) << name;
    halvo_test::writeTextFile((folder / kTopmodelOutput / name).string(), expected_.at(name));
  }
  fs::create_symlink("/dev/full", folder / kTopmodelOutput / "temp_20030105.024");
  const auto run = halvo_test::runHalvovczIn(folder, kTopmodelControl,
                                             "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
  EXPECT_EQ(run.exitCode, 18) << halvo_test::outputTail(run.output);
  EXPECT_TRUE(contains(run.output, "the run stopped in the middle of its step of 5.1.2003 24 h"));
  // Every table holds the rows of the days computed; the forcing's tables
  // also the row of the failed step, which their interpolation had written.
  const auto outputs = topmodelOutputsOf(folder);
  EXPECT_EQ(datedRowsBeforeTheFit(outputs.at("qg.sta")).size(), 4u);
  for (const auto& [name, table] : expected_) {
    if (fs::path(name).extension() != ".sta") continue;
    SCOPED_TRACE(name);
    ASSERT_EQ(outputs.count(name), 1u);
    const std::vector<std::string> rows = datedRowsBeforeTheFit(outputs.at(name));
    const std::vector<std::string> all = datedRowsBeforeTheFit(table);
    ASSERT_GE(rows.size(), 4u);
    ASSERT_LE(rows.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], all[i]) << i;
  }
  // No end state: neither the storage content file nor the grids of the end;
  // the earlier run's are set aside, renamed and whole, and the reason says so.
  EXPECT_EQ(outputs.count("storage_content.txt"), 0u);
  EXPECT_EQ(outputs.count("sd.asc"), 0u);
  for (const char* name : endState) {
    SCOPED_TRACE(name);
    int asideCount = 0;
    for (const auto& [file, content] : outputs) {
      if (file.rfind(std::string(name) + ".before-", 0) != 0) continue;
      ++asideCount;
      EXPECT_TRUE(content == expected_.at(name));
    }
    EXPECT_EQ(asideCount, 1);
  }
  EXPECT_TRUE(contains(run.output, "the end state an earlier run left in their place is set aside"))
      << halvo_test::outputTail(run.output);
}

}  // namespace
