// halvovzo on small control files: the preprocessed copy, the settings and
// the exit status of the set-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "control_file_fixture.h"
#include "grid_fixture.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::ControlFileFixture;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;



// Writes a control file that uses symbols and comments, runs the program on it to the end of its
// set-up, then compares the preprocessed copy the run leaves beside it.
TEST(SetupEndToEnd, SmallControlFileIsPreprocessedAndReadToTheEnd) {
  TempDir folder;
  ControlFileFixture::writeInputFiles(folder.path().string());
  // The two $set lines must stand before the sections that use them. The replaced sections cover a
  // comment after a space and one directly behind a word.
  writeTextFile(folder.file("t.ctl"),
                "# test basin\n"
                "$set $step = 1440\n"
                "$set $progress = 24   # hours\n" +
                    ControlFileFixture()
                        .set("[output_interval]",
                             "$progress   progress interval # in hours\n"
                             "0\n0\n$step\n\n")
                        .set("[meteo_names]", "temperature\nprecipitation#second input\n")
                        .text());
  halvo_test::writeBasinGrids(folder.path());
  const halvo_test::CommandResult run = halvo_test::runHalvovzoIn(folder.path(), "t.ctl");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("end of initialization reached..."), std::string::npos);
  EXPECT_NE(run.output.find("exitcode 0"), std::string::npos);

  const std::string copy = readTextFile(folder.file("t.ctl.intern"));
  // The whole copy is searched, so a symbol or comment left in any section fails, not just in the
  // two replaced here.
  EXPECT_EQ(copy.find('$'), std::string::npos) << copy;
  EXPECT_EQ(copy.find('#'), std::string::npos) << copy;
  // rfind from position 0 can match only at the very start, so the leading comment and the $set
  // lines must leave nothing behind, not even an empty line. $progress has become 24 and $step
  // 1440, and the blank before "# in hours" is gone too.
  EXPECT_EQ(copy.rfind("[output_interval]\n24   progress interval\n0\n0\n1440\n\n", 0), 0u)
      << copy;
  EXPECT_NE(copy.find("[meteo_names]\ntemperature\nprecipitation\n"), std::string::npos) << copy;
}

TEST(SetupEndToEnd, FailuresGiveTheirMessageAndExitCode) {
  struct Case {
    std::string name;
    std::string controlFile;  // empty: no control file is written
    int exitCode;
    std::string message;
  };
  // Kept apart from the case so that its lines can be counted: with n line breaks before it, the
  // appended $b stands on line n + 1, which the message must name.
  const std::string beforeUndefined = "$set $a = 1\n" + ControlFileFixture().text();
  const std::string undefinedLine = std::to_string(
      std::count(beforeUndefined.begin(), beforeUndefined.end(), '\n') + 1);
  // Exit code 17 belongs to two of the cases, so the message is needed to tell the failures apart.
  const Case cases[] = {
      {"undefined symbol", beforeUndefined + "$b\n", 17,
       "undefined symbol at line " + undefinedLine + ":"},
      {"missing control file", "", 28, "error opening t.ctl"},
      {"missing [radiation_correction]", ControlFileFixture().remove("[radiation_correction]").text(),
       17, "error in control file, [radiation_correction]; (EOF)not found!"},
      {"bad irrigation rule",
       ControlFileFixture()
           .set("[irrigation]", "1\n")
           .set("[irrigation_table]", "1\n4 maize 2 1 4 2 starting from 5 1 with 3 mm every 2 days\n")
           .text(),
       29, "irrigation description for irrigation type 1 is wrong"},
      {"output list with duplicates", ControlFileFixture().set("[output_list]", "3\n5\n5\n7\n").text(),
       97, "order of subbasin codes in output_list!"},
  };
  // Each case gets a new folder, so no t.ctl of an earlier case can hide the missing one.
  for (const auto& c : cases) {
    TempDir folder;
    if (!c.controlFile.empty()) writeTextFile(folder.file("t.ctl"), c.controlFile);
    halvo_test::writeBasinGrids(folder.path());
    const halvo_test::CommandResult run = halvo_test::runHalvovzoIn(folder.path(), "t.ctl");
    EXPECT_EQ(run.exitCode, c.exitCode) << c.name << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << "\n" << run.output;
    // A failure is reported twice, by init() and at top level, and the second report repeats the
    // exit code, as in "Exception 17 caught at top level!".
    EXPECT_NE(run.output.find("exceptions in ModellApplication::init() caught!"),
              std::string::npos)
        << c.name;
    EXPECT_NE(run.output.find("Exception " + std::to_string(c.exitCode) +
                              " caught at top level!"),
              std::string::npos)
        << c.name;
  }
}

}  // namespace
