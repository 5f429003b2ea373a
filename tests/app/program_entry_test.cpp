/*
 * Tests the way from the command line to the process status: how options and control files are
 * told apart in the argument vector, and what the whole entry function prints, logs and returns.
 * The run tests call runHalvovzo in this process with a console held in a string and, where the
 * runner matters, a lambda in place of the real one, so that a test decides how the model part
 * ends. They work in a temporary folder, where the diagnostics file lands and is read back. The
 * last test starts the built programs themselves and compares the time in their banner with the
 * change times of their libraries.
 */
#include "app/program_entry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::xmllintAccepts;

// An argument vector as main receives it (argv[argc] is null).
class Arguments {
 public:
  // The pointers refer to the characters of the strings in args_, so args_ must not change once
  // they are collected. A copied object would still point into the strings of the one it was
  // copied from.
  explicit Arguments(std::vector<std::string> args) : args_(std::move(args)) {
    for (auto& a : args_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(args_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> args_;
  std::vector<char*> pointers_;
};

// The size is compared first because the subtraction is unsigned: with a tail longer than the text
// it would wrap to a huge position, and compare would throw.
bool endsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(ProgramOptions, DiagnosticsLevelFromText) {
  struct Case {
    const char* text;
    int level;
  };
  // Case is ignored but the whole word must match: a trailing blank ("INFO ") or an extra letter
  // ("WARNINGS") makes the text unknown, and unknown or empty text gives 4, the same as DEBUG.
  const Case cases[] = {{"FATAL", 0},   {"error", 1}, {"Warning", 2}, {"info", 3},
                        {"DEBUG", 4},   {"", 4},      {"bogus", 4},   {"INFO ", 4},
                        {"WARNINGS", 4}, {"fAtAl", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(diagnosticsLevelFromText(c.text), c.level) << "'" << c.text << "'";
  }
}

TEST(ProgramOptions, UpperCaseChangesOnlyLettersAToZ) {
  // The backquote and the brace are the ASCII neighbours of a and z, so a range wrong by one shows
  // here. The escaped bytes are two-byte UTF-8 letters, which must pass unchanged.
  std::string text = "abz-AZ09_{}\xC3\xA4\xC3\x96~`";
  std::string& result = upperCaseInPlace(text);
  EXPECT_EQ(&result, &text);
  EXPECT_EQ(text, "ABZ-AZ09_{}\xC3\xA4\xC3\x96~`");
}

TEST(ProgramOptions, OptionsAndControlFileArguments) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<int> controlFiles;
    std::string file;
    int level;
  };
  // The expected numbers are positions in argv, where 0 is the program name: with a.ctl, an
  // option, then b.ctl, the control files are {1, 3}. An option given again with an empty value
  // still counts as the last one: -diaglevel:info followed by -diaglevel: ends at 4, not 3.
  const std::vector<Case> cases = {
      {"nothing", {"halvovzo"}, {}, "", 4},
      {"one control file", {"halvovzo", "a.ctl"}, {1}, "", 4},
      {"options between and after control files",
       {"halvovzo", "a.ctl", "-diagfile:run.xml", "b.ctl", "-diaglevel:ERROR"},
       {1, 3},
       "run.xml",
       1},
      {"dump options are never control files",
       {"halvovzo", "-dumpmode:5", "x-repairAfterDump", "-closeAfterDump", "-dumpmode", "c.ctl"},
       {5},
       "",
       4},
      {"only options", {"halvovzo", "-diaglevel:info", "-diagfile:d.xml"}, {}, "d.xml", 3},
      {"a repeated option: the last sets the value, none is a control file",
       {"halvovzo", "-diaglevel:info", "-diagfile:a.xml", "x.ctl", "-diagfile:b.xml",
        "-diaglevel:"},
       {3},
       "b.xml",
       4},
      {"option names are case-sensitive", {"halvovzo", "-DIAGLEVEL:INFO"}, {1}, "", 4},
      {"an empty file name keeps the default", {"halvovzo", "-diagfile:", "a"}, {2}, "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Arguments args(c.args);
    const ProgramOptions options = readProgramOptions(args.argc(), args.argv());
    EXPECT_EQ(options.diagnosticsFile, c.file);
    EXPECT_EQ(options.diagnosticsLevel, c.level);
    EXPECT_EQ(controlFileArguments(args.argc(), args.argv()), c.controlFiles);
  }
}

// The whole program in this process, in a temporary working directory.
class ProgramRun : public ::testing::Test {
 protected:
  // Puts the program name in front, so a test lists just the arguments after it, and its first
  // argument has index 1. Without a runner of its own a test gets the real runControlFiles.
  int run(std::vector<std::string> args, const ControlFileRunner& runner = runControlFiles) {
    args.insert(args.begin(), "halvovzo");
    Arguments arguments(std::move(args));
    return runHalvovzo(arguments.argc(), arguments.argv(), console_, runner);
  }
  std::string diagFile(const std::string& name = "Halvo_Diag.xml") const {
    return readTextFile(dir_.file(name));
  }

  // The order of these members matters: workingDirectory_ is built from the path of dir_, and, as
  // members are destroyed in reverse, it is gone before the folder object is.
  TempDir dir_;
  halvo_test::WorkingDirectory workingDirectory_{dir_.path()};
  std::ostringstream console_;
};

TEST_F(ProgramRun, NoControlFileShowsUsageAndEndsWithCode2) {
  bool ran = false;
  const int status = run({}, [&](DiagnosticsStream&, int, char**, const std::vector<int>&) {
    ran = true;
    return 0;
  });
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(ran);
  const std::string text = console_.str();
  // rfind with position 0 can match just at the start, so this checks that the banner opens the
  // output.
  EXPECT_EQ(text.rfind(std::string(76, '-') + "\nHalvo-Qar (OpenMP) \n64-bit Version on Linux \n"
                       "Version: Richards ",
                       0),
            0u)
      << text;
  EXPECT_TRUE(contains(text, "\nDezodi vez Uruzi Vazirar Orudevuvir Adazo\n"));
  EXPECT_TRUE(contains(text, "\n" + std::string(75, '-') + "\n\nusage: halvovz[o]<32|64>"));
  EXPECT_TRUE(contains(text, " <1-st cntrl-file> "));
  EXPECT_TRUE(contains(text, "\n-repairAfterDump: let Halvo try"));
  EXPECT_FALSE(contains(text, "FATAL: "));
  EXPECT_FALSE(contains(text, "INFO: "));
  EXPECT_TRUE(endsWith(text, "dump files.\nException 2 caught at top level!\n"
                             "Program aborted with exit code 2\n"))
      << text;
  EXPECT_TRUE(xmllintAccepts(dir_.file("Halvo_Diag.xml")));
}

TEST_F(ProgramRun, OnlyOptionsIsNoControlFile) {
  // Here the default runner is passed, but no control file is left to give it: the options, even
  // -dumpmode without a value, do not count. Level ERROR keeps level 4 entries out of the file,
  // while the level 0 ones still arrive.
  EXPECT_EQ(run({"-diagfile:run.xml", "-diaglevel:ERROR", "-dumpmode"}), 2);
  const std::string file = diagFile("run.xml");
  EXPECT_TRUE(contains(file, ";usage: halvovz[o]"));
  EXPECT_TRUE(contains(file, "<line level=\"0\" description= \"Exception 2 caught at top level!\"/>"));
  EXPECT_FALSE(contains(file, "level=\"4\""));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "Halvo_Diag.xml"));
}

TEST_F(ProgramRun, ControlFilesGoToTheRunnerWithoutCurrentApplication) {
  std::vector<std::string> seen;
  const int status =
      run({"a.ctl", "-diaglevel:INFO", "b.ctl", "-dumpmode:3"},
          [&](DiagnosticsStream& diagnostics, int argc, char** argv, const std::vector<int>& files) {
            // The runner gets the full argument vector, options included (the program name and
            // four arguments); the list of indices alone says which entries are control files,
            // here 1 and 3.
            EXPECT_EQ(argc, 5);
            EXPECT_EQ(currentApplication.load(), nullptr);
            for (int i : files) seen.push_back(argv[i]);
            writeEntry(&diagnostics, "INFO: ran");
            return 99;
          });
  EXPECT_EQ(status, 99);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.ctl", "b.ctl"}));
  const std::string file = diagFile();
  EXPECT_TRUE(contains(file, "description= \"ran\""));
  EXPECT_TRUE(contains(file, "Halvo finished at "));
}

TEST_F(ProgramRun, FailuresEndThroughTheTopLevelHandler) {
  struct Case {
    const char* name;
    std::function<void(DiagnosticsStream&)> fail;
    int status;
    std::string firstFatal;
  };
  const std::vector<Case> cases = {
      {"integer code", [](DiagnosticsStream& d) { throwFatal(&d, 17, "FATAL: bad value"); }, 17,
       "Exception 17 caught at top level!"},
      {"code thrown in the middle of an entry",
       [](DiagnosticsStream& d) {
         // The entry is left open when the code is thrown. The handler's own lines must still come
         // out as separate, well-formed elements, which the XML check and the search for the two
         // adjacent lines below show.
         d << "WARNING: half an entry <" << 3;
         throw 28;
       },
       28, "Exception 28 caught at top level!"},
      {"standard exception", [](DiagnosticsStream&) { throw std::runtime_error("boom & <bust>"); },
       1, "unexpected error caught at top level: boom &amp; &lt;bust&gt;"},
      {"unknown exception", [](DiagnosticsStream&) { throw 2.5; }, 1,
       "unknown exception caught at top level!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one console stream; emptying it keeps the last check of the loop to the
    // output of the current case.
    console_.str("");
    const int status =
        run({"a.ctl"}, [&](DiagnosticsStream& d, int, char**, const std::vector<int>&) -> int {
          c.fail(d);
          return 0;
        });
    EXPECT_EQ(status, c.status);
    const std::string file = diagFile();
    EXPECT_TRUE(xmllintAccepts(dir_.file("Halvo_Diag.xml"))) << file;
    EXPECT_TRUE(contains(file, "<line level=\"0\" description= \"" + c.firstFatal + "\"/>\n"
                               "\t<line level=\"0\" description= \"Program aborted with exit code " +
                               std::to_string(c.status) + "\"/>"))
        << file;
    EXPECT_FALSE(contains(console_.str(), "exitcode"));
  }
}

TEST_F(ProgramRun, NoDiagnosticsFileEndsWithCode320sStatusWithoutBanner) {
  // A folder with the default file's name keeps that file from being opened, and the file named by
  // the option lies in a folder that does not exist. Both are needed for the run to be left with
  // no diagnostics file.
  std::filesystem::create_directory(dir_.path() / "Halvo_Diag.xml");
  // Code 320 leaves the process as the status of its range (not 320 % 256 = 64).
  EXPECT_EQ(run({"-diagfile:missing/run.xml", "a.ctl"}), 114);
  const std::string text = console_.str();
  EXPECT_TRUE(endsWith(text, "(mpi-rank  0) Error opening diagnostics output file Halvo_Diag.xml\n"))
      << text;
  EXPECT_FALSE(contains(text, "Halvo-Qar"));
}

}  // namespace

namespace {

// The time the banner of `program` says it was compiled at, as a time stamp.
std::time_t compiledAtOf(const std::string& program) {
  // Started without arguments, the program prints its banner and usage and stops; the fresh folder
  // takes the diagnostics file it writes. A result of 0 means that no readable date was found.
  TempDir folder;
  const auto result = halvo_test::runCommand("cd '" + folder.path().string() + "' && '" + program + "'");
  const std::string marker = " compiled at ";
  const std::size_t at = result.output.find(marker);
  if (at == std::string::npos) return 0;
  std::tm stamp{};
  // The stamp has 21 characters: 11 for the date, 2 for the comma and blank, 8 for the time.
  std::istringstream text(result.output.substr(at + marker.size(), 21));
  text >> std::get_time(&stamp, "%b %d %Y, %H:%M:%S");
  if (text.fail()) return 0;
  // With -1 mktime works out itself whether summer time applies. The 0 from the initialisation
  // would mean standard time and shift a summer stamp by an hour, enough to hide a stamp that is
  // too old.
  stamp.tm_isdst = -1;
  return std::mktime(&stamp);
}

// Every library the programs are built from (libhalvo_*.a in the build
// folder's subfolders but the tests') with its time of last change.
std::vector<std::pair<std::filesystem::path, std::time_t>> programLibraries(
    const std::filesystem::path& build) {
  std::vector<std::pair<std::filesystem::path, std::time_t>> libraries;
  for (const auto& folder : std::filesystem::directory_iterator(build)) {
    // Looks one level deep only. The tests' libraries are left out because they can change without
    // the programs being built again.
    if (!folder.is_directory() || folder.path().filename() == "tests") continue;
    for (const auto& file : std::filesystem::directory_iterator(folder.path())) {
      const std::string name = file.path().filename().string();
      if (name.rfind("libhalvo_", 0) != 0 || file.path().extension() != ".a") continue;
      struct stat status {};
      // st_mtime counts whole seconds, as the banner's stamp does, so the two compare directly; a
      // stamp from the same second as the last library change passes.
      if (::stat(file.path().c_str(), &status) == 0) libraries.emplace_back(file.path(), status.st_mtime);
    }
  }
  return libraries;
}

// The stamp in the banner is the time of the build the program came from:
// written after the last change of the libraries it links, so never earlier
// than any of them (a stamp compiled with the first library once and kept
// through later builds would be).
TEST(ProgramBuildStamp, TheBannerShowsTheBuildTheProgramCameFrom) {
  for (const std::string program : {HALVOVZO_PATH, HALVOVCZ_PATH}) {
    SCOPED_TRACE(program);
    const std::time_t compiled = compiledAtOf(program);
    ASSERT_NE(compiled, 0) << "no \"compiled at\" date in the banner";
    const auto libraries =
        programLibraries(std::filesystem::path(program).parent_path().parent_path());
    // The build folder is taken as two levels above the program. If that found no libraries, the
    // loop below would check nothing and pass, so a minimum number is required first.
    ASSERT_GE(libraries.size(), 10u);
    for (const auto& [library, changed] : libraries) {
      EXPECT_GE(compiled, changed) << library << " changed after the stamp";
    }
  }
}

}  // namespace
