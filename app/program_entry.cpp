/*
 * Carries a program from its command line to its exit status. The two run functions hand their own
 * constant description to one shared routine, which reads the diagnostics options, opens the
 * stream with them, writes the banner and collects the indices of the control file arguments.
 * These go to the runner passed in; an empty list leads to the usage text instead, which leaves by
 * throwing. Options have to be read before the stream exists, because its constructor takes the
 * file name and the level. Thrown codes and other exceptions from the banner onwards are turned
 * into a status, after which the stream is closed.
 */
#include "app/program_entry.h"

#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"

namespace {

// Both prefixes include the colon, so the value starts directly behind it and the prefix length is
// the offset at which it is cut out.
constexpr const char* kLevelOption = "-diaglevel:";
constexpr const char* kFileOption = "-diagfile:";

// Version line parts.
constexpr const char* kVersionNumber = "1.0";
constexpr const char* kLastChange = "14 December 2026 06:00";

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// The values are positional: build word, title line, whether dump options are kept out of the
// control files, and the usage writer, which must not return.
const ProgramDescription kHalvovzo{"Richards", "layered soil build (Richards approach)", true,
                                   stopWithUsage};
const ProgramDescription kHalvovcz{"Topmodel", "TOPMODEL build with infiltration", false,
                                   stopWithTopmodelUsage};

}  // namespace

std::string& upperCaseInPlace(std::string& text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// The text is taken by value, so capitalising it leaves the caller's argument alone. The whole
// word must match: "Warning" gives the warning level, while "WARN" or an empty value falls through
// to debug.
int diagnosticsLevelFromText(std::string text) {
  upperCaseInPlace(text);
  if (text == "FATAL") return kLevelFatal;
  if (text == "ERROR") return kLevelError;
  if (text == "WARNING") return kLevelWarning;
  if (text == "INFO") return kLevelInfo;
  return kLevelDebug;
}

bool isDiagnosticsLevelOption(const std::string& argument) {
  return startsWith(argument, kLevelOption);
}

bool isDiagnosticsFileOption(const std::string& argument) {
  return startsWith(argument, kFileOption);
}

// Matches the option names anywhere in the argument and with exact case, unlike the two
// diagnostics options, which must stand at its start.
bool isDumpOption(const std::string& argument) {
  return argument.find("-dumpmode") != std::string::npos ||
         argument.find("-closeAfterDump") != std::string::npos ||
         argument.find("-repairAfterDump") != std::string::npos;
}

ProgramOptions readProgramOptions(int argc, const char* const* argv) {
  ProgramOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (isDiagnosticsLevelOption(argument)) {
      // An argument that ends at the colon gives an empty value, since substr accepts an offset
      // equal to the length.
      options.diagnosticsLevel =
          diagnosticsLevelFromText(argument.substr(std::char_traits<char>::length(kLevelOption)));
    } else if (isDiagnosticsFileOption(argument)) {
      options.diagnosticsFile = argument.substr(std::char_traits<char>::length(kFileOption));
    }
  }
  return options;
}

std::vector<int> controlFileArguments(int argc, const char* const* argv, bool withDumpOptions) {
  std::vector<int> controlFiles;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (isDiagnosticsLevelOption(argument) || isDiagnosticsFileOption(argument) ||
        (withDumpOptions && isDumpOption(argument))) {
      continue;
    }
    controlFiles.push_back(i);
  }
  return controlFiles;
}

void writeBanner(DiagnosticsStream& diagnostics, const ProgramDescription& program) {
  writeEntry(&diagnostics, std::string(76, '-'));
  writeEntry(&diagnostics, "Halvo-Qar (OpenMP) ");
  writeEntry(&diagnostics, "64-bit Version on Linux ");
  // The first operand has to be a std::string, because two plain character pointers cannot be
  // joined with +.
  std::string version = std::string(program.buildWord) + " " + kVersionNumber +
                        ", last change: " + kLastChange + " compiled at " + buildDate() + ", " +
                        buildTime();
  std::erase(version, '$');
  writeEntry(&diagnostics, "Version: ", version);
  writeEntry(&diagnostics, std::string("Dezodi vez Uruzi Vazirar Orudevuvir Adazo\n") +
                               "Grid-based hydrological model, " + program.titleLine + ".\n" +
                               "Made and maintained by the halvo developers.\n" +
                               std::string(75, '-'));
}

void stopWithUsage(DiagnosticsStream& diagnostics) {
  writeEntry(&diagnostics,
             "FATAL: \nusage: halvovz[o]<32|64>|halvompi64 <1-st cntrl-file> [<2-nd cntrl-file> "
             "... [n-th cntrl-file]] [-diagfile:<diagnostics_file> "
             "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]] [-dumpmode "
             "[-closeAfterDump|-repairAfterDump]]\n");
  diagnostics
      << "INFO: \n-dumpmode: if soil moisture or soil temperatures or hydraulic head (all in "
         "Richards approach only) leave the expected range, a dumpfile is written containing "
         "the actual internal registers (can be used for debugging) "
      << "\n-closeAfterDump: Halvo stops the program execution immediately (usefull to prevent "
         "the hard disk from being filled up with dumpfiles)"
      << "\n-repairAfterDump: let Halvo try to repair the unexpected results, e.g. a soil "
         "temperature that is higher or lower than that of both neighboring soil layers will "
         "be set to the maxumum/minimum of the neighboring layers etc. Although the error is "
         "repaired it may well happen that the hard disk is flooded with other dump files."
      << kEndEntry;
  // The code travels to the integer handler of runProgram, which adds its FATAL entries below the
  // usage text and sets the exit status.
  throw 2;
}

void stopWithTopmodelUsage(DiagnosticsStream& diagnostics) {
  writeEntry(&diagnostics,
             "FATAL: \nusage: halvovc[o]<32|64> <1st cntrl-file> [<2nd cntrl-file> ... [n-th "
             "cntrl-file]] [-diagfile:<diagnostics_file> "
             "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]]\n");
  throw 2;
}

int runHalvovzo(int argc, char** argv, std::ostream& console, const ControlFileRunner& runner,
                std::ostream* errors) {
  return runProgram(kHalvovzo, argc, argv, console, runner, errors);
}

int runHalvovcz(int argc, char** argv, std::ostream& console, const ControlFileRunner& runner,
                std::ostream* errors) {
  return runProgram(kHalvovcz, argc, argv, console, runner, errors);
}

int runProgram(const ProgramDescription& program, int argc, char** argv, std::ostream& console,
               const ControlFileRunner& runner, std::ostream* errors) {
  const ProgramOptions options = readProgramOptions(argc, argv);
  // Declared outside the try block so that the handlers further down can still write to the stream
  // and close it.
  std::unique_ptr<DiagnosticsStream> diagnostics;
  try {
    diagnostics = std::make_unique<DiagnosticsStream>(console, options.diagnosticsFile,
                                                      options.diagnosticsLevel, errors);
  } catch (int code) {
    // No diagnostics file could be opened (320): there is no stream to
    // report through; the constructor has told the console.
    return exitStatusOf(code);
  } catch (...) {
    return 1;
  }
  currentApplication = nullptr;

  // Every failure below ends here: an integer code is the exit status; any
  // other exception is reported and ends the program with status 1. The
  // stream is closed either way, so the diagnostics file stays complete.
  int exitCode = 0;
  try {
    writeBanner(*diagnostics, program);
    const std::vector<int> controlFiles =
        controlFileArguments(argc, argv, program.withDumpOptions);
    // The usage writer throws, so the runner below is never called with an empty list.
    if (controlFiles.empty()) program.writeUsage(*diagnostics);
    exitCode = runner(*diagnostics, argc, argv, controlFiles);
  } catch (const ProcessStop& stop) {
    // ProcessStop is neither an integer nor a std::exception, so it needs its own handler; its
    // status is used unchanged and no entry is written.
    exitCode = stop.exitStatus;
  } catch (int code) {
    writeEntry(diagnostics.get(), "FATAL: Exception ", code, " caught at top level!");
    exitCode = exitStatusOf(code);
    // Both numbers are logged when they differ, so the thrown code stays traceable. Linux hands a
    // parent process only the low eight bits of a status: 320 would arrive as 64.
    if (exitCode == code) {
      writeEntry(diagnostics.get(), "FATAL: Program aborted with exit code ", code);
    } else {
      writeEntry(diagnostics.get(), "FATAL: Program aborted with code ", code, " (exit status ",
                 exitCode, ")");
    }
  } catch (const std::exception& error) {
    writeEntry(diagnostics.get(), "FATAL: unexpected error caught at top level: ",
               std::string(error.what()));
    writeEntry(diagnostics.get(), "FATAL: Program aborted with exit code ", 1);
    exitCode = 1;
  } catch (...) {
    writeEntry(diagnostics.get(), "FATAL: unknown exception caught at top level!");
    writeEntry(diagnostics.get(), "FATAL: Program aborted with exit code ", 1);
    exitCode = 1;
  }
  // The runner has returned or thrown by now, so the pointer is cleared before the stream closes
  // and cannot refer to an application of a finished run.
  currentApplication = nullptr;
  diagnostics->close();
  return exitCode;
}
