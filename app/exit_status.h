#pragma once
// The process exit status of a model code. Shells and batch schedulers read
// a status of 128 and above as the end of the process by a signal (128 plus
// the signal's number: 137 "killed", 136 "floating-point exception"), and a
// status is taken modulo 256, so the model's codes above 127 cannot leave the
// process as they are. Codes 1 to 127 are the process status unchanged; every
// other code leaves as the status of its range in the table below, one of the
// statuses 112 to 119, which no code of the model uses itself. The full code
// stays in the FATAL entries of the console, standard error and the
// diagnostics file.

#include <vector>

struct ExitStatusRange {
  int firstCode;        // first internal code of the range
  int lastCode;         // last internal code of the range
  int status;           // the process exit status of these codes
  const char* meaning;  // what fails with these codes, as the README lists it
};

// The ranges of the codes above 127, in ascending order; a code outside
// every range (and outside 0..127) leaves with kOtherCodeStatus.
const std::vector<ExitStatusRange>& exitStatusTable();
inline constexpr int kOtherCodeStatus = 119;

// The process exit status of `code`: 0 to 127 as they are, the others by
// the table.
int exitStatusOf(int code);
