/*
 * Goes through the command line once, from left to right, and gathers the dump settings in one
 * struct; arguments without a known option are skipped without a message, and a later "-dumpmode"
 * number replaces an earlier one.
 */
#include "app/dump_options.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "core/diagnostics_stream.h"

namespace {

bool containsText(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

DumpOptions readDumpOptions(DiagnosticsStream* diagnostics, int argc, char** argv) {
  DumpOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (containsText(argument, "-dumpmode")) {
      options.dumpMode = true;
      const std::size_t colon = argument.find(':');
      // Dump mode is already on here; maxDumpFiles keeps its present value.
      if (colon == std::string::npos) continue;
      const char* start = argument.c_str() + colon + 1;
      char* end = nullptr;
      // strtoll reports overflow through errno but does not clear it on success, so a stale ERANGE
      // would reject a good number.
      errno = 0;
      const long long number = std::strtoll(start, &end, 10);
      // With no digits after the colon, as in "-dumpmode:", end stays at start.
      if (end == start || errno == ERANGE) {
        throwFatal(diagnostics, 1061,
                   "FATAL: Error in argument list: invalid number of max dumpfiles given in "
                   "argument ",
                   argument);
      }
      options.maxDumpFiles = number;
      writeEntry(diagnostics, "INFO: max dumpfiles given in argument ", argument, " read as ",
                 options.maxDumpFiles,
                 " (dump files are written by the snow model, the unsaturated zone and "
                 "surface routing of this layered-soil build)");
    } else if (containsText(argument, "-closeAfterDump")) {
      options.closeAfterDump = true;
    } else if (containsText(argument, "-repairAfterDump")) {
      options.repairAfterDump = true;
    }
  }
  return options;
}
