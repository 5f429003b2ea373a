#pragma once
// The dump options of the command line, handed by the run set-up to the snow
// model, the unsaturated zone and surface routing: with dump mode on they
// write the internal state of a cell whose values leave the expected range.
//
//   -dumpmode[:<n>]    dump mode on, at most n dump files (0: no limit given)
//   -closeAfterDump    stop the run after a dump
//   -repairAfterDump   repair the values after a dump and go on
//
// An argument counts when it contains the option anywhere; one that
// contains "-dumpmode" sets only the dump mode.

#include <cstdint>

class DiagnosticsStream;

struct DumpOptions {
  bool dumpMode = false;
  bool closeAfterDump = false;
  bool repairAfterDump = false;
  std::int64_t maxDumpFiles = 0;  // 0 when no number was given
};

// Reads the options from arguments 1..argc-1. A "-dumpmode" argument with a
// ":" must have a decimal number after the first ":" (leading blanks
// allowed); a missing or out-of-range number stops with code 1061.
DumpOptions readDumpOptions(DiagnosticsStream* diagnostics, int argc, char** argv);
