// A run that ends abnormally keeps what it computed: SIGTERM or SIGHUP in
// the middle of a run end it after the step with every table holding the
// rows of the computed steps, and an output that cannot be written at the
// end of a run (a full disk) costs that output only.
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

// The program with two passive threads (the outputs are the same for any
// count, and a busy-waiting team crawls on a loaded machine).
ChildProcess startHalvovzo(const fs::path& folder) {
  return ChildProcess("/usr/bin/env",
                      {"OMP_NUM_THREADS=2", "OMP_WAIT_POLICY=PASSIVE", HALVOVZO_PATH,
                       "small_basin.ctl"},
                      folder.string());
}

// The example shortened to the days up to `endDayAndMonth` (the end day and
// month lines of its [model_time]), its soil on or off.
void copyShortExample(const fs::path& folder, bool soil, const std::string& endDayAndMonth) {
  fs::create_directories(folder);
  if (soil) {
    halvo_test::copyExampleBasin(folder);
  } else {
    halvo_test::copyExampleBasinWithoutSoil(folder);
  }
  const std::string path = (folder / "small_basin.ctl").string();
  std::string control = readTextFile(path);
  replaceOnce(control, "31      end day\n12      end month", endDayAndMonth);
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
std::vector<std::string> rowsOf(const std::string& table) {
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
  const std::string forty = "9       end day\n2       end month";
  halvo_test::TempDir root;
  const fs::path uninterrupted = root.path() / "uninterrupted";
  copyShortExample(uninterrupted, false, forty);
  const auto full = halvo_test::runHalvovzoIn(uninterrupted, "small_basin.ctl",
                                              "OMP_NUM_THREADS=2 OMP_WAIT_POLICY=PASSIVE");
  ASSERT_EQ(full.exitCode, 0) << halvo_test::outputTail(full.output);
  const auto expected = tablesOf(uninterrupted / "output");
  ASSERT_GT(expected.size(), 20u);

  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const fs::path folder = root.path() / std::to_string(signal);
    copyShortExample(folder, false, forty);
    ChildProcess program = startHalvovzo(folder);
    // The program blocks on its full output pipe while the test does not
    // read, so the signal arrives about the 20th day.
    ASSERT_TRUE(program.readUntil("snow_model 20.1.2003")) << program.output();
    program.sendSignal(signal);
    program.sendSignal(signal);  // changes nothing more
    const int status = program.wait();
    const std::string out = program.output();
    EXPECT_EQ(status, 99) << halvo_test::outputTail(out);
    EXPECT_TRUE(contains(out, signal == SIGTERM ? "SIGTERM received" : "SIGHUP received"));
    EXPECT_TRUE(contains(out, "reached end of simulation sucessfully"));
    // The run stopped well before its end, and every table holds a row for
    // each computed step, each the row of the uninterrupted run.
    const auto tables = tablesOf(folder / "output");
    EXPECT_EQ(tables.size(), expected.size());
    const std::size_t computed = rowsOf(tables.at("temperature.sta")).size();
    EXPECT_GE(computed, 20u);
    EXPECT_LT(computed, 40u);
    for (const auto& [name, table] : tables) {
      SCOPED_TRACE(name);
      const std::vector<std::string> rows = rowsOf(table);
      const std::vector<std::string> all = rowsOf(expected.at(name));
      if (all.empty()) continue;
      ASSERT_EQ(rows.size(), computed);
      for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], all[i]) << i;
    }
  }
}

TEST(AbnormalEnd, AFullDiskAtTheEndCostsOnlyTheOutputThatCannotBeWritten) {
  // Ten days of the example with its soil, so that the end of the run also
  // writes the storage content file.
  const std::string tenDays = "10      end day\n1       end month";
  halvo_test::TempDir root;
  const fs::path uninterrupted = root.path() / "uninterrupted";
  copyShortExample(uninterrupted, true, tenDays);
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
    copyShortExample(folder, true, tenDays);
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

}  // namespace
