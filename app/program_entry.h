#pragma once
// The program entry of both programs: command-line options, the diagnostics
// stream, the banner, the usage text, the run of the control files and the
// top-level handling of a thrown code. Each `main` only calls its program's
// run function (runHalvovzo, runHalvovcz), which differ in their build word,
// title, usage text, the dump options and the application they run.

#include <functional>
#include <iostream>
#include <string>
#include <vector>

class DiagnosticsStream;

// Thrown by a run that must end the process at once (the Ctrl-C answer
// "cancel now"): the top level closes the diagnostics file and ends with
// `exitStatus`, writing nothing more and saving nothing.
struct ProcessStop {
  int exitStatus;
};

// The diagnostics options of the command line.
struct ProgramOptions {
  std::string diagnosticsFile;   // "-diagfile:<name>"; empty: the stream's default name
  int diagnosticsLevel = 4;      // "-diaglevel:<level>"; DEBUG (4) by default
};

// Replaces every letter a-z by its capital, leaves all other bytes as they
// are, and returns the text.
std::string& upperCaseInPlace(std::string& text);

// Maximum level of the diagnostics file for a "-diaglevel:" value: FATAL 0,
// ERROR 1, WARNING 2, INFO 3 (any case); anything else, DEBUG included, 4.
int diagnosticsLevelFromText(std::string text);

bool isDiagnosticsLevelOption(const std::string& argument);
bool isDiagnosticsFileOption(const std::string& argument);
// Arguments read by the run set-up (dump handling), never control files.
bool isDumpOption(const std::string& argument);

// Reads "-diaglevel:" and "-diagfile:" from arguments 1..argc-1; when an
// option is repeated, the last occurrence sets the value.
ProgramOptions readProgramOptions(int argc, const char* const* argv);

// Indices of the arguments that name control files, in command-line order:
// every argument except the diagnostics options (all occurrences) and, when
// `withDumpOptions`, the dump options.
std::vector<int> controlFileArguments(int argc, const char* const* argv,
                                      bool withDumpOptions = true);

// What tells the two programs apart at their entry.
struct ProgramDescription {
  const char* buildWord;    // first word of the version text
  const char* titleLine;    // the line under the title in the banner
  bool withDumpOptions;     // the dump options are options, not control files
  // The usage entries; throws code 2.
  void (*writeUsage)(DiagnosticsStream& diagnostics);
};

// The banner: a rule, the program name, the platform, the version line and
// the title block, each one entry.
void writeBanner(DiagnosticsStream& diagnostics, const ProgramDescription& program);

// The usage text of halvovzo and the option notes; then throws code 2.
[[noreturn]] void stopWithUsage(DiagnosticsStream& diagnostics);
// The usage text of halvovcz; then throws code 2.
[[noreturn]] void stopWithTopmodelUsage(DiagnosticsStream& diagnostics);

// Runs the control files at `controlFiles` one after another and returns the
// result of the last run; writes the "exitcode " and closing entries.
using ControlFileRunner = std::function<int(DiagnosticsStream& diagnostics, int argc,
                                            char** argv, const std::vector<int>& controlFiles)>;
int runControlFiles(DiagnosticsStream& diagnostics, int argc, char** argv,
                    const std::vector<int>& controlFiles);

// The SIGFPE handler: installs itself again and raises the floating-point
// error flag of the current run's sub-models, writing "floating point
// error\n" to standard output once while the flag stays raised.
extern "C" void sigfpeHandler(int signalNumber);

// The whole program: options, stream (console = `console`), banner, usage
// or the runs, and the top-level handler. Returns the process exit status:
// the result of the last run, the thrown code of a failure (2 without a
// control file, 320 when no diagnostics file can be opened), the status of
// a ProcessStop, or 1 for a failure that is not a code.
// `errors` receives the FATAL and ERROR entries as well (null: nowhere).
int runHalvovzo(int argc, char** argv, std::ostream& console,
                const ControlFileRunner& runner = runControlFiles,
                std::ostream* errors = &std::cerr);

// halvovcz's runs: each control file in a TopmodelApplication; only SIGINT
// has a handler.
int runTopmodelControlFiles(DiagnosticsStream& diagnostics, int argc, char** argv,
                            const std::vector<int>& controlFiles);
// The whole halvovcz program, as runHalvovzo.
int runHalvovcz(int argc, char** argv, std::ostream& console,
                const ControlFileRunner& runner = runTopmodelControlFiles,
                std::ostream* errors = &std::cerr);

// What both run functions do for `program`.
int runProgram(const ProgramDescription& program, int argc, char** argv, std::ostream& console,
               const ControlFileRunner& runner, std::ostream* errors);
