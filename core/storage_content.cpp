/*
 * Moves sections of the storage content file between the text file and its callers, and turns text
 * that does not fit into a fatal entry naming the place. Writers open the file for a section, put
 * values with full digits and close it through the checked close. Readers either use the free
 * functions on the bare file or wrap it in a SectionLines, which keeps the line number and the
 * last two lines so that a failure can quote them. Its optional reads look ahead, put file
 * position and line number back together, and then leave the strict check to next.
 */
#include "core/storage_content.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/diagnostics_stream.h"
#include "core/flow_time_zone.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace storage_content {

// False means that not one character was left: an empty line gives true with empty text, and so
// does a last line that lacks its line feed. A carriage return stays in the text here.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = std::fgetc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(file)) line.push_back(static_cast<char>(c));
  return true;
}

void skipRestOfLine(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
}

// The search runs forward from the current position and does not rewind, so a section that lies
// before it is not found.
bool findSection(std::FILE* file, const std::string& name) {
  std::string line;
  while (readLine(file, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

// The zero case comes first because the stored value is the divisor. Stored 2.0 against held
// 2.00001 gives 5e-6 and agrees; against 2.0001 it gives 5e-5 and disagrees.
bool disagrees(double stored, double held) {
  if (stored == 0.0) return held != 0.0;
  return std::fabs((stored - held) / stored) > kStoredValueTolerance;
}

void writeExact(std::FILE* file, double value, const char* after) {
  std::fprintf(file, kExactNumber, value);
  std::fputs(after, file);
}

FileHandle openForSection(DiagnosticsStream* diagnostics, const std::string& path,
                          const char* mode, const std::string& section) {
  FileHandle file = openFile(path, mode);
  if (!file) {
    throwFatal(diagnostics, kFileNotOpened, "FATAL: error opening storage content file ", path,
               " for writing: the section ", section, " is not stored");
  }
  return file;
}

void closeSection(DiagnosticsStream* diagnostics, FileHandle& file, const std::string& path,
                  const std::string& section) {
  // The writes before this do not look at their own results, so the result of the close is where a
  // lost byte shows.
  if (!closeFile(file)) {
    throwFatal(diagnostics, kFileNotWritten, "FATAL: write error in storage content file ", path,
               " (disk full?): the section ", section, " is incomplete");
  }
}

void appendText(DiagnosticsStream* diagnostics, const std::string& path, const std::string& text,
                const std::string& section) {
  // Returning before the open matters: mode "a" would create a file that does not exist yet.
  if (text.empty()) return;
  FileHandle file = openForSection(diagnostics, path, "a", section);
  std::fputs(text.c_str(), file.get());
  closeSection(diagnostics, file, path, section);
}

// Even when the result is false, `line` has been overwritten with the line that did not match.
bool readLabelledLine(std::FILE* file, const std::string& label, std::string& line) {
  const long start = std::ftell(file);
  if (readLine(file, line) && line.find(label) != std::string::npos) return true;
  std::fseek(file, start, SEEK_SET);
  return false;
}

std::string itemName(const std::string& name, std::initializer_list<int> indices) {
  std::string text = name;
  for (int i : indices) {
    // Piece by piece: g++ 12 warns falsely (-Wrestrict) on the chained form.
    text += '[';
    text += std::to_string(i);
    text += ']';
  }
  return text;
}

SectionLines::SectionLines(DiagnosticsStream* diagnostics, std::FILE* file, std::string path,
                           std::string section)
    : diagnostics_(diagnostics), file_(file), path_(std::move(path)),
      section_(std::move(section)) {
  const long here = std::ftell(file_);
  // Covers both the start of the file and a failed ftell (-1); the count then stays 0.
  if (here <= 0) return;
  std::rewind(file_);
  for (long at = 0; at < here; ++at) {
    if (std::fgetc(file_) == '\n') ++number_;
  }
  std::fseek(file_, here, SEEK_SET);
}

bool SectionLines::readLine(std::string& line) {
  if (!storage_content::readLine(file_, line)) return false;
  // next compares the rest of a line with its label for equality, so blanks left at the end would
  // make a good line fail.
  while (!line.empty() && isBlankCharacter(line.back())) {
    line.pop_back();
  }
  ++number_;
  return true;
}

// Lines passed over are counted but not kept: afterwards previous_ holds the line kept before the
// search, not the one just above the match.
bool SectionLines::find(const std::string& name) {
  std::string line;
  while (readLine(line)) {
    if (line.find(name) != std::string::npos) {
      previous_ = line_;
      line_ = line;
      return true;
    }
  }
  return false;
}

// With count 2, "1 60 (rows)" gives the values 1 and 60 and the rest "(rows)". On false, `values`
// may hold the numbers read so far and `rest` is unchanged.
bool numbersOfLine(const std::string& line, std::size_t count, std::vector<double>& values,
                   std::string& rest) {
  values.clear();
  const char* p = line.c_str();
  for (std::size_t i = 0; i < count; ++i) {
    while (isBlankCharacter(*p)) ++p;
    char* end = nullptr;
    const double value = parseFiniteNumber(p, &end);
    // A number is a whole word: a blank, the label's parenthesis or the
    // line's end follows it.
    if (end == p || !(*end == '\0' || isBlankCharacter(*end) || *end == '(')) return false;
    values.push_back(value);
    p = end;
  }
  while (isBlankCharacter(*p)) ++p;
  rest = p;
  return true;
}

std::vector<double> SectionLines::next(std::size_t count, const std::string& label) {
  std::string line;
  if (!readLine(line)) {
    // readLine does not count at the end of the file, so the number is raised here to name the
    // line that should have followed.
    ++number_;
    previous_ = line_;
    line_.clear();
    fail("the file ends where " +
         (count == 1 ? std::string("a number") : std::to_string(count) + " numbers") +
         " and then \"" + label + "\" are expected");
  }
  previous_ = line_;
  line_ = line;
  std::vector<double> values;
  std::string rest;
  const bool numbers = numbersOfLine(line, count, values, rest);
  if (numbers && rest == label) return values;
  const std::string counted =
      count == 1 ? std::string("a number") : std::to_string(count) + " numbers";
  const std::string expected = "expected are " + counted + " and then \"" + label + "\"";
  // Asked only after the line has failed to match, since two equal neighbouring lines are valid
  // where the same label is expected twice.
  if (line == previous_) {
    fail("the line repeats the line before it, which would shift every value after it; " +
         expected);
  }
  fail(numbers ? "its label is not the one of this place; " + expected
               : "it does not begin with " + counted + "; " + expected);
}

bool SectionLines::nextIf(std::size_t count, const std::string& label,
                          std::vector<double>& values) {
  const long start = std::ftell(file_);
  const int number = number_;
  std::string line;
  if (readLine(line)) {
    // Only the label at the line's end decides whether the line is the optional one; if its
    // numbers are bad, next stops the run rather than treating the line as absent.
    const std::size_t at = line.rfind(label);
    if (at != std::string::npos && at + label.size() == line.size()) {
      std::fseek(file_, start, SEEK_SET);
      // Position and number go back together, otherwise next would count the same line twice.
      number_ = number;
      values = next(count, label);
      return true;
    }
  }
  std::fseek(file_, start, SEEK_SET);
  number_ = number;
  return false;
}

std::vector<double> SectionLines::nextNamed(std::size_t count, const std::string& labelStart,
                                            const std::string& labelEnd, std::string& name) {
  const long start = std::ftell(file_);
  const int number = number_;
  std::string line;
  if (readLine(line)) {
    const std::size_t at = line.find(labelStart);
    const bool ends = line.size() >= labelEnd.size() &&
                      line.compare(line.size() - labelEnd.size(), labelEnd.size(), labelEnd) == 0;
    // The sum leaves room for at least one character of name. For "9 (count daylightSteps)" with
    // "(count " and ")", at is 2 and 10 < 23, so the word is the 13 characters from 9.
    if (at != std::string::npos && ends && at + labelStart.size() + labelEnd.size() < line.size()) {
      const std::size_t from = at + labelStart.size();
      const std::string word = line.substr(from, line.size() - labelEnd.size() - from);
      if (word.find_first_of(kBlankCharacters) == std::string::npos) {
        std::fseek(file_, start, SEEK_SET);
        number_ = number;
        name = word;
        return next(count, labelStart + word + labelEnd);
      }
    }
  }
  std::fseek(file_, start, SEEK_SET);
  number_ = number;
  // No usable name was found, so next is given a placeholder label and its message shows the form
  // expected.
  return next(count, labelStart + "<name>" + labelEnd);
}

bool SectionLines::nextContains(const std::string& text) {
  const std::string line = peekNext();
  return !line.empty() && line.find(text) != std::string::npos;
}

std::string SectionLines::peekNext() {
  for (;;) {
    const long start = std::ftell(file_);
    std::string line;
    if (!readLine(line)) return std::string();
    if (line.empty()) continue;
    std::fseek(file_, start, SEEK_SET);
    // Undoes the count of the line put back; empty lines skipped before it stay read and counted.
    --number_;
    return line;
  }
}

void SectionLines::expectSectionEnd(const std::string& last) {
  for (;;) {
    const long start = std::ftell(file_);
    const int number = number_;
    std::string line;
    if (!readLine(line)) return;
    if (line.empty()) continue;
    // The head of the next section is put back so that its own reader can still find it.
    if (line.front() == '[') {
      std::fseek(file_, start, SEEK_SET);
      number_ = number;
      return;
    }
    previous_ = line_;
    line_ = line;
    fail("the section ends with its line \"" + last +
         "\"; this line is one too many (a line given twice, or added)");
  }
}

std::string SectionLines::place() const {
  return "storage content file " + path_ + ", section " + section_ + ", line " +
         std::to_string(number_);
}

void SectionLines::failAtNextLine(const std::string& what) {
  std::string line;
  // At the end of the file readLine leaves `line` empty, so the message then quotes an empty line.
  while (readLine(line) && line.empty()) {
  }
  previous_ = line_;
  line_ = line;
  fail(what);
}

void SectionLines::fail(const std::string& what) const {
  constexpr std::size_t kShownLine = 160;  // characters of a line shown
  std::string shown = line_.substr(0, kShownLine);
  if (line_.size() > kShownLine) shown += " ...";
  throwFatal(diagnostics_, kSectionMismatch, "FATAL: ", place(), " (\"", shown, "\"): ", what);
}

ValueRange storedFlowRange(int component) {
  return component == 0 ? range::between(0.0, kLargestStoredFlowDepth).in("mm per step")
                        : range::finite();
}

// The limit for sx grows with the zone's own weight: n 3 and RelCellSum 2.5 allow 3 times the
// largest depth, and the 1.0 keeps one full depth when both are smaller. As n and RelCellSum set
// that limit, they stand before sx, so a caller checking in order meets a bad weight first.
std::array<StoredEntry, 5> storedZoneEntries(const FlowTimeZone& zone, int component) {
  // The water in transit is at most the largest depth a step can bring,
  // over the weight of the cells it came from.
  const ValueRange transit =
      component == 0
          ? range::between(0.0, kLargestStoredFlowDepth * std::max({1.0, zone.n, zone.RelCellSum}))
                .in("mm x cell weight")
          : range::finite();
  return {{{".n", zone.n, range::nonNegative()},
           {".zonenwert", zone.zonenwert, range::finite()},
           {".rel", zone.rel, range::fraction()},
           {".RelCellSum", zone.RelCellSum, range::nonNegative()},
           {".sx", zone.sx, transit}}};
}

}  // namespace storage_content
