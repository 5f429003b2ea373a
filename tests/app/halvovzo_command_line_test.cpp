// Runs the built halvovzo program in a temporary folder and checks its exit
// status, its standard output and the diagnostics file it leaves.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::xmllintAccepts;

// Drives the program only along paths that end before any model run: no test passes a control
// file, so each run stops with the usage text or, in the last test, because no diagnostics file
// can be opened. Each test makes its own TempDir, runHalvovzo starts the program inside it and
// returns what the shell captured, and the test then reads the diagnostics file from the same
// folder. That file must be read while the TempDir is still in scope. levelsOfLines reduces the
// file to its sequence of levels where the texts do not matter.
struct ProgramResult {
  int status = -1;  // exit status, -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// The shell splits the arguments, so one string can hold several options. The change of folder
// makes relative names, such as that of the default diagnostics file, land in the temporary
// folder, and the empty standard input keeps a read from waiting for a terminal.
ProgramResult runHalvovzo(const TempDir& dir, const std::string& arguments) {
  const std::string command = "cd '" + dir.path().string() + "' && '" HALVOVZO_PATH "' " +
                              arguments + " > stdout.txt 2> stderr.txt < /dev/null";
  const int raw = std::system(command.c_str());
  ProgramResult result;
  // system() returns a wait status, not the exit code: on Linux an exit with 2 arrives as 512, and
  // WEXITSTATUS turns it back into 2.
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = readTextFile(dir.file("stdout.txt"));
  result.err = readTextFile(dir.file("stderr.txt"));
  return result;
}

std::vector<std::string> levelsOfLines(const std::string& xml) {
  std::vector<std::string> levels;
  for (const auto& match : halvo_test::patternMatches(xml, "<line level=\"(\\d)\"")) {
    // Group 1 is the bare digit, so the levels compare as one-character strings in file order.
    levels.push_back(match[1]);
  }
  return levels;
}

TEST(HalvovzoCommandLine, NoArgumentsShowsBannerAndUsageAndExits2) {
  TempDir dir;
  const ProgramResult result = runHalvovzo(dir, "");
  EXPECT_EQ(result.status, 2);
  // The reason also on standard error, with the level of each line.
  EXPECT_EQ(result.err,
            "FATAL: \nusage: halvovz[o]<32|64>|halvompi64 <1-st cntrl-file> [<2-nd cntrl-file> "
            "... [n-th cntrl-file]] [-diagfile:<diagnostics_file> "
            "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode "
            "[-closeAfterDump|-repairAfterDump]]\n\nFATAL: Exception 2 caught at top level!\n"
            "FATAL: Program aborted with exit code 2\n");
  // rfind with position 0 can match only at the very start, so this is a prefix test: nothing may
  // be printed before the banner.
  EXPECT_EQ(result.out.rfind(std::string(76, '-') + "\nHalvo-Qar (OpenMP) \n", 0), 0u) << result.out;
  EXPECT_TRUE(contains(result.out, "\n64-bit Version on Linux \nVersion: Richards "));
  EXPECT_TRUE(contains(result.out, "\nusage: halvovz[o]<32|64>|halvompi64 <1-st cntrl-file>"));
  for (const char* prefix : {"FATAL: ", "ERROR: ", "WARNING: ", "INFO: ", "DEBUG: "}) {
    EXPECT_FALSE(contains(result.out, prefix)) << prefix;
  }
  EXPECT_TRUE(contains(result.out, "Exception 2 caught at top level!\n"
                                   "Program aborted with exit code 2\n"));

  const std::string path = dir.file("Halvo_Diag.xml");
  const std::string xml = readTextFile(path);
  EXPECT_TRUE(xmllintAccepts(path)) << xml;
  // The start time differs from run to run, so only its shape is matched.
  EXPECT_FALSE(halvo_test::patternMatches(xml,
                                          "\n\t<line level=\"3\" description= \"Halvo start at "
                                          "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\"/>\n")
                   .empty());
  // In the file the line break before "usage" appears as a semicolon and the angle brackets as
  // entities, which keeps the attribute valid XML.
  EXPECT_TRUE(contains(xml, "<line level=\"0\" description= \";usage: halvovz[o]&lt;32|64&gt;|"
                            "halvompi64 &lt;1-st cntrl-file&gt; [&lt;2-nd cntrl-file&gt;"));
  // One search string across three lines also proves that they follow each other directly.
  EXPECT_TRUE(contains(xml, "<line level=\"0\" description= \"Exception 2 caught at top level!\"/>\n"
                            "\t<line level=\"0\" description= \"Program aborted with exit code 2\"/>\n"
                            "\t<line level=\"3\" description= \"Halvo finished at "));
  EXPECT_TRUE(contains(xml, "<line level=\"4\" description= \"--\"/>"));
  EXPECT_EQ(xml.substr(xml.size() - 8), "</Diag>\n");
}

TEST(HalvovzoCommandLine, DiagLevelFiltersOnlyTheFile) {
  struct Case {
    const char* option;
    std::vector<std::string> levels;  // of every line of the file, start and finish included
  };
  // The start and finish lines have level 3 and stay even under FATAL. INFO adds one level 3 line
  // between the level 0 lines, and an unknown word filters nothing here, so the five level 4 lines
  // appear too. Warning and FATAL give equal lists because this run writes no line of level 1 or
  // 2.
  const std::vector<Case> cases = {
      {"-diaglevel:warning", {"3", "0", "0", "0", "3"}},
      {"-diaglevel:INFO", {"3", "0", "3", "0", "0", "3"}},
      {"-diaglevel:FATAL", {"3", "0", "0", "0", "3"}},
      {"-diaglevel:nonsense", {"3", "4", "4", "4", "4", "4", "0", "3", "0", "0", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    // A new folder for each case, so that a file left by the case before cannot pass for this
    // one's.
    TempDir dir;
    const ProgramResult result = runHalvovzo(dir, c.option);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.out, "Halvo-Qar (OpenMP) \n")) << "the console shows every entry";
    const std::string xml = readTextFile(dir.file("Halvo_Diag.xml"));
    EXPECT_EQ(levelsOfLines(xml), c.levels) << xml;
    EXPECT_TRUE(xmllintAccepts(dir.file("Halvo_Diag.xml")));
  }
}

TEST(HalvovzoCommandLine, DiagFileInMissingFolderFallsBackWithTwoWarnings) {
  TempDir dir;
  const ProgramResult result = runHalvovzo(dir, "-diagfile:no/such/folder/run.xml");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out.rfind("(mpi-rank  0) \n ----- Warning -----\n error opening diagnostics "
                             "output file no/such/folder/run.xml\n(mpi-rank  0) \nusing default "
                             "name Halvo_Diag.xml in actual working directory\n",
                             0),
            0u)
      << result.out;
  EXPECT_TRUE(xmllintAccepts(dir.file("Halvo_Diag.xml")));
  EXPECT_TRUE(contains(readTextFile(dir.file("Halvo_Diag.xml")), "Program aborted with exit code 2"));
}

TEST(HalvovzoCommandLine, OnlyOptionsIsNoControlFile) {
  TempDir dir;
  const ProgramResult result =
      runHalvovzo(dir, "-diagfile:run.xml -diaglevel:INFO -dumpmode:4 -closeAfterDump");
  EXPECT_EQ(result.status, 2);
  EXPECT_TRUE(contains(result.out, "\nusage: "));
  const std::string xml = readTextFile(dir.file("run.xml"));
  EXPECT_TRUE(contains(xml, "Exception 2 caught at top level!"));
  EXPECT_TRUE(xmllintAccepts(dir.file("run.xml")));
  // The default name is only a fallback: once run.xml could be opened, no second file may appear.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Halvo_Diag.xml"));
}

// No diagnostics file: the reason on the console and standard error.
TEST(HalvovzoCommandLine, NoWritableDiagnosticsFileEndsWithTheStatusOfCode320) {
  TempDir dir;
  // A folder that bears the default name cannot be opened for writing, so the fallback fails as
  // well as the requested path.
  std::filesystem::create_directory(dir.path() / "Halvo_Diag.xml");
  const ProgramResult result = runHalvovzo(dir, "-diagfile:missing/run.xml");
  // Code 320 leaves as the status of its range, not as 320 % 256.
  EXPECT_EQ(result.status, 114);
  EXPECT_TRUE(contains(result.out, "Error opening diagnostics output file Halvo_Diag.xml\n"));
  EXPECT_TRUE(contains(result.err, "FATAL: error opening diagnostics output file Halvo_Diag.xml\n"));
  // Without the banner in the output, the run is known to have ended before printing it.
  EXPECT_FALSE(contains(result.out, "Halvo-Qar"));
}

}  // namespace
