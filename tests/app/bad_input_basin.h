#pragma once
// The example basin made wrong on purpose: a copy with three days of its
// weather, edited by a test, run by either program, and the faults no input
// may cause checked on the result.

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace halvo_test {

enum class Program { halvovzo, halvovcz };

const char* programName(Program program);

// One share of a test's cases for one program: the cases b, b + count, ...
// of the batch b of `count`, so that the shares run side by side.
struct ProgramBatch {
  Program program;
  int batch;
};

inline void PrintTo(const ProgramBatch& b, std::ostream* out) {
  *out << programName(b.program) << " batch " << b.batch;
}

// The batches 0 .. count - 1 of both programs, for INSTANTIATE_TEST_SUITE_P,
// and their test names ("halvovzo_batch0").
std::vector<ProgramBatch> batchesOfBothPrograms(int count);
std::string batchName(const ProgramBatch& b);

// What a run left: its exit status, what it printed (standard output and
// error), its diagnostics file and the text outputs of its output folder.
struct BadInputRun {
  int exitCode = -1;
  std::string output;
  std::string diagnostics;
  std::vector<std::pair<std::string, std::string>> outputs;  // file name, content
};

class BadInputBasin {
 public:
  BadInputBasin();
  std::string file(const std::string& name) const { return folder_.file(name); }
  // The control file of `program` in the folder.
  std::string controlFile(Program program) const;
  // Replaces the first `from` of the file `name` by `to`; the test fails when
  // `from` is missing.
  void replace(const std::string& name, const std::string& from, const std::string& to);
  // Runs `program` with one thread and the diagnostics file "diag.xml".
  BadInputRun run(Program program) const;

 private:
  TempDir folder_;
};

// The FATAL entries of a diagnostics file without those every failed run
// ends with ("Exception ... caught", "Program aborted ..."): the reasons.
std::vector<std::string> fatalReasons(const std::string& diagnostics);

// The WARNING entries of a diagnostics file (as the file writes them: line
// feeds become ";", quotes "&quot;").
std::vector<std::string> warningEntries(const std::string& diagnostics);

// The faults no input may cause, one line each; empty when there is none: a
// run that did not end through the program's own end (its diagnostics file
// is not finished, as after a crash or a signal), a sanitizer report, exit 0
// with NaN or an infinity in an output, a failure whose reason did not reach
// the diagnostics file.
std::vector<std::string> faultsOf(const BadInputRun& run);

// The values of the column headed `column` (such as "Qout[m3]") in the rows
// of the reservoir table reservoir_1.txt of a run's outputs.
std::vector<double> reservoirColumn(const BadInputRun& run, const std::string& column);
// Sets the value of the first cell of the basin (firstBasinCell) in the
// text grid `grid` of the basin's folder.
void setFirstBasinCell(BadInputBasin& basin, const std::string& grid, const std::string& value);

// Runs `program` on `basin`, reports every fault of faultsOf as a failure of
// the test and expects the exit status `code`.
BadInputRun runExpectingStatus(const BadInputBasin& basin, Program program, int code);

// The number of WARNING entries of a diagnostics file that hold every one of
// `fragments`, as the file writes them.
std::size_t warningsWithEvery(const std::string& diagnostics,
                              const std::vector<std::string>& fragments);

// The number that follows `label` in the first WARNING entry of a
// diagnostics file that holds it; NaN when none does.
double numberInWarning(const std::string& diagnostics, const std::string& label);

// The basin total of the first data row of the statistics table `table`
// among a run's outputs (the test fails when the run wrote no such table).
double firstDayTotal(const BadInputRun& run, const std::string& table);

// Runs `program` on `basin` and expects the end of a run on bad input: none
// of the faults of faultsOf, the exit status `code`, and one FATAL entry
// (among fatalReasons) that holds every one of `fragments`, as the file
// writes them (line feeds become ";", quotes "&quot;"). Returns the run for
// the checks a test adds.
BadInputRun expectStopWithFatalEntry(const BadInputBasin& basin, Program program, int code,
                                     const std::vector<std::string>& fragments);

// The values of the subbasins and the basin on January day `day` of 2003
// of the statistics table `table` among a run's outputs; empty when the run
// wrote none.
std::vector<double> tableDay(const BadInputRun& run, const std::string& table, int day);

// The line of `section` ("[wind_speed]" ...) in the control file of
// `program` that begins with `start`, replaced by `by`; the test fails when
// the section holds no such line.
void replaceSectionLine(BadInputBasin& basin, Program program, const std::string& section,
                        const std::string& start, const std::string& by);

// A text grid with `edit` applied to every cell value (rows and columns
// from 1); the six header lines stay as they are.
std::string withGridCells(const std::string& gridText,
                          const std::function<std::string(int, int, const std::string&)>& edit);
// Row and column of the first cell (row by row) of the example's zone grid
// that belongs to a subbasin.
std::pair<int, int> firstBasinCell();

}  // namespace halvo_test
