/*
 * Prepares a folder with a shortened copy of the example inputs, lets a test spoil them, runs one
 * of two programs there and turns what the run left into data for checks. Edits go straight to the
 * files of the folder, so they must come before run(), which gathers exit status, printed text,
 * diagnostics and text outputs into a BadInputRun. The functions that judge or read a run work on
 * those strings alone and never go back to the folder. The expecting functions chain these steps:
 * run, report faults, compare the status, then search the diagnostics entries.
 */
#include "app/bad_input_basin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "support/run_command.h"

namespace halvo_test {

namespace {

// The last day of the example's weather that the runs keep.
constexpr const char* kLastRecord = "2003  1  3 24";

// Entries every failed run ends with, whatever failed.
const char* const kClosingEntries[] = {"caught at top level!", "caught!",
                                       "Program aborted with exit code",
                                       "Program aborted with code"};

const char* outputFolderOf(Program program) {
  return program == Program::halvovzo ? "output" : "output_topmodel";
}

// A zero byte marks a binary file, which run() leaves out of the outputs; an empty file counts as
// text.
bool isText(const std::string& content) { return content.find('\0') == std::string::npos; }

// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The first "nan" or "inf" (any case) that stands alone in `text`, as printf
// writes a NaN or an infinity; empty when there is none.
std::string notFiniteWord(const std::string& text) {
  // Lowering keeps the length, so a position in the copy is valid in `text`, from which the word
  // is returned in its own case.
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"nan", "inf"}) {
    for (std::size_t at = lower.find(word); at != std::string::npos;
         at = lower.find(word, at + 1)) {
      // Neighbours decide: "-inf" counts because '-' is no name character, "info" does not because
      // of the 'o'. The bounds are tested first so that a word at either end of the text reads
      // nothing outside it.
      const bool alone = (at == 0 || !isNameCharacter(lower[at - 1])) &&
                         (at + 3 >= lower.size() || !isNameCharacter(lower[at + 3]));
      if (alone) return text.substr(at, 3);
    }
  }
  return "";
}

}  // namespace

const char* programName(Program program) {
  return program == Program::halvovzo ? "halvovzo" : "halvovcz";
}

// Grouped by program: a count of 2 gives halvovzo 0, halvovzo 1, halvovcz 0, halvovcz 1.
std::vector<ProgramBatch> batchesOfBothPrograms(int count) {
  std::vector<ProgramBatch> batches;
  for (Program program : {Program::halvovzo, Program::halvovcz}) {
    for (int batch = 0; batch < count; ++batch) batches.push_back({program, batch});
  }
  return batches;
}

// GoogleTest accepts only letters, digits and underscores in such names and needs them unique,
// which program plus batch number gives.
std::string batchName(const ProgramBatch& b) {
  return std::string(programName(b.program)) + "_batch" + std::to_string(b.batch);
}

BadInputBasin::BadInputBasin() {
  copyExampleBasin(folder_.path());
  std::filesystem::create_directory(folder_.path() / outputFolderOf(Program::halvovcz));
  cutExampleInputsAfter(folder_.path(), kLastRecord);
}

std::string BadInputBasin::controlFile(Program program) const {
  return program == Program::halvovzo ? "small_basin.ctl" : "small_basin_topmodel.ctl";
}

void BadInputBasin::replace(const std::string& name, const std::string& from,
                            const std::string& to) {
  std::string text = readTextFile(file(name));
  replaceOnce(text, from, to);
  writeTextFile(file(name), text);
}

// Although const, a run writes into the folder. Files of an earlier run that are still in the
// output folder are collected again, so a basin run twice can mix results.
BadInputRun BadInputBasin::run(Program program) const {
  const std::string arguments = controlFile(program) + " -diagfile:diag.xml";
  const CommandResult result = program == Program::halvovzo
                                   ? runHalvovzoIn(folder_.path(), arguments, "OMP_NUM_THREADS=1")
                                   : runHalvovczIn(folder_.path(), arguments, "OMP_NUM_THREADS=1");
  BadInputRun run;
  run.exitCode = result.exitCode;
  run.output = result.output;
  run.diagnostics = readTextFile(file("diag.xml"));
  const std::filesystem::path outputs = folder_.path() / outputFolderOf(program);
  // The order of a directory listing is unspecified, hence the readers look outputs up by name and
  // not by position.
  for (const auto& entry : std::filesystem::directory_iterator(outputs)) {
    if (!entry.is_regular_file()) continue;
    std::string content = readTextFile(entry.path().string());
    if (isText(content)) run.outputs.emplace_back(entry.path().filename().string(), content);
  }
  return run;
}

// Works line by line, so an entry counts only through the line that carries its level attribute. A
// level 0 line holding one of the closing texts anywhere is dropped.
std::vector<std::string> fatalReasons(const std::string& diagnostics) {
  std::vector<std::string> reasons;
  std::istringstream lines(diagnostics);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("<line level=\"0\"") == std::string::npos) continue;
    bool closing = false;
    for (const char* entry : kClosingEntries) closing = closing || contains(line, entry);
    if (!closing) reasons.push_back(line);
  }
  return reasons;
}

std::vector<std::string> warningEntries(const std::string& diagnostics) {
  std::vector<std::string> warnings;
  std::istringstream lines(diagnostics);
  for (std::string line; std::getline(lines, line);) {
    if (contains(line, "<line level=\"2\"")) warnings.push_back(line);
  }
  return warnings;
}

double numberInWarning(const std::string& diagnostics, const std::string& label) {
  for (const std::string& warning : warningEntries(diagnostics)) {
    const std::size_t at = warning.find(label);
    // stod skips leading blanks and stops after the number, so "= 12.5 mm" after the label "depth
    // =" style of text must start at the number itself; it throws when no number follows.
    if (at != std::string::npos) return std::stod(warning.substr(at + label.size()));
  }
  return kNaN;
}

double firstDayTotal(const BadInputRun& run, const std::string& table) {
  for (const auto& [name, content] : run.outputs) {
    if (name == table) return basinTotals(content).at(0);
  }
  // ADD_FAILURE does not leave the function, so a value is still needed; NaN makes a later
  // comparison by the caller false as well.
  ADD_FAILURE() << "the run wrote no " << table;
  return kNaN;
}

std::vector<std::string> faultsOf(const BadInputRun& run) {
  std::vector<std::string> faults;
  if (!contains(run.diagnostics, "</Diag>")) {
    faults.push_back("the run did not end through the program's end (exit status " +
                     std::to_string(run.exitCode) + "): " + outputTail(run.output));
  }
  for (const char* report : {"Sanitizer", "runtime error:"}) {
    if (contains(run.output, report)) faults.push_back("sanitizer report: " + outputTail(run.output));
  }
  // Outputs are judged only when the run claims success; a failed run is asked for a reason
  // instead. Each output adds at most one fault, for the first word found.
  if (run.exitCode == 0) {
    for (const auto& [name, content] : run.outputs) {
      const std::string word = notFiniteWord(content);
      if (!word.empty()) faults.push_back("exit 0 with \"" + word + "\" in " + name);
    }
  } else if (fatalReasons(run.diagnostics).empty()) {
    faults.push_back("exit status " + std::to_string(run.exitCode) +
                     " without a reason in the diagnostics file: " + outputTail(run.output));
  }
  return faults;
}

std::vector<double> reservoirColumn(const BadInputRun& run, const std::string& column) {
  std::vector<double> values;
  for (const auto& [name, content] : run.outputs) {
    if (name != "reservoir_1.txt") continue;
    std::istringstream lines(content);
    std::string line;
    // -1 means the heading is still to be found. The line that holds `column` sets the index, and
    // only later lines can give values.
    int at = -1;
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      std::vector<std::string> row;
      for (std::string word; words >> word;) row.push_back(word);
      if (at < 0) {
        for (std::size_t i = 0; i < row.size(); ++i) {
          if (row[i] == column) at = static_cast<int>(i);
        }
      } else if (row.size() > static_cast<std::size_t>(at) && row[0] != "YY" &&
                 row[0].find_first_not_of("0123456789") == std::string::npos) {
        values.push_back(std::stod(row[static_cast<std::size_t>(at)]));
      }
    }
  }
  return values;
}

// The position comes from the example's zone grid, not from `grid`, so both must share one layout.
void setFirstBasinCell(BadInputBasin& basin, const std::string& grid, const std::string& value) {
  const auto [row, col] = firstBasinCell();
  writeTextFile(basin.file(grid), withGridCells(readTextFile(basin.file(grid)),
                                                [&](int r, int c, const std::string& old) {
                                                  return r == row && c == col ? value : old;
                                                }));
}

BadInputRun runExpectingStatus(const BadInputBasin& basin, Program program, int code) {
  BadInputRun run = basin.run(program);
  for (const std::string& fault : faultsOf(run)) ADD_FAILURE() << fault;
  EXPECT_EQ(run.exitCode, code) << outputTail(run.output);
  return run;
}

std::size_t warningsWithEvery(const std::string& diagnostics,
                              const std::vector<std::string>& fragments) {
  std::size_t count = 0;
  for (const std::string& warning : warningEntries(diagnostics)) {
    // Starts true, so an empty list of fragments matches every warning.
    bool every = true;
    for (const std::string& fragment : fragments) every = every && contains(warning, fragment);
    if (every) ++count;
  }
  return count;
}

BadInputRun expectStopWithFatalEntry(const BadInputBasin& basin, Program program, int code,
                                     const std::vector<std::string>& fragments) {
  const BadInputRun run = runExpectingStatus(basin, program, code);
  bool found = false;
  std::string all;
  for (const std::string& reason : fatalReasons(run.diagnostics)) {
    // All fragments must stand in the same entry; matches spread over two entries do not count.
    bool every = true;
    for (const std::string& fragment : fragments) every = every && contains(reason, fragment);
    found = found || every;
    all += reason + "\n";
  }
  std::string expected;
  for (const std::string& fragment : fragments) expected += " \"" + fragment + "\"";
  EXPECT_TRUE(found) << "no FATAL entry with every one of" << expected << " among:\n" << all;
  return run;
}

std::string withGridCells(const std::string& gridText,
                          const std::function<std::string(int, int, const std::string&)>& edit) {
  std::istringstream lines(gridText);
  std::string line;
  std::string result;
  int lineNumber = 0;
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (lineNumber <= 6) {
      result += line + "\n";
      continue;
    }
    const int row = lineNumber - 6;
    std::istringstream words(line);
    std::string word;
    std::string edited;
    for (int col = 1; words >> word; ++col) {
      if (col > 1) edited += "\t";
      edited += edit(row, col, word);
    }
    result += edited + "\n";
  }
  return result;
}

std::pair<int, int> firstBasinCell() {
  std::pair<int, int> first{0, 0};
  withGridCells(readTextFile((kExampleBasin / "zone.asc").string()),
                [&](int row, int col, const std::string& value) {
                  // Rows count from 1, so 0 means nothing found yet and later cells cannot
                  // overwrite the first hit. The edited text is discarded; the call serves only to
                  // visit the cells.
                  if (first.first == 0 && value != "-9999") first = {row, col};
                  return value;
                });
  return first;
}

std::vector<double> tableDay(const BadInputRun& run, const std::string& table, int day) {
  for (const auto& [name, content] : run.outputs) {
    if (name != table) continue;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      long year = 0, month = 0, d = 0, hour = 0;
      // Headings fail to parse as four whole numbers and are skipped. The first row of the day
      // wins, so "2003 1 2 24 0.5 0.7" gives {0.5, 0.7} for day 2.
      if (!(words >> year >> month >> d >> hour) || year != 2003 || d != day) continue;
      std::vector<double> values;
      for (double v = 0.0; words >> v;) values.push_back(v);
      return values;
    }
  }
  return {};
}

void replaceSectionLine(BadInputBasin& basin, Program program, const std::string& section,
                        const std::string& start, const std::string& by) {
  const std::string file = basin.controlFile(program);
  std::string text = readTextFile(basin.file(file));
  // The leading line feed ties `start` to the beginning of a line. A missing section gives npos as
  // the starting point, so this search fails too and the assertion catches both cases.
  const std::size_t at = text.find("\n" + start, text.find(section));
  ASSERT_NE(at, std::string::npos) << section << " " << start;
  const std::size_t end = text.find('\n', at + 1);
  // `at` is the line feed before the line, so the text starts at at + 1: with feeds at 3 and 6, 2
  // characters are replaced and both feeds stay. On a last line without a feed, the huge length is
  // cut to the end of the text.
  text.replace(at + 1, end - at - 1, by);
  writeTextFile(basin.file(file), text);
}

}  // namespace halvo_test
