/*
 * Compares stored reference outputs with a run's outputs at three levels: word, file and folder.
 * Texts are split into words that remember their line, each pair of words goes through wordsMatch,
 * and compareOutputFolders calls compareOutputFile for the names both folders share. Differences
 * are returned as readable lines, so an empty result means a match. tableRowsByDate stands apart
 * and splits a table into rows that a test can look up by date.
 */
#include "support/reference_outputs.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace halvo_test {

namespace {

struct Word {
  std::string text;
  int line = 1;
};

std::vector<Word> wordsOf(const std::string& text) {
  std::vector<Word> words;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // The line is counted before the blank is skipped, so a word carries the number of the line it
    // stands on, starting at 1.
    if (c == '\n') ++line;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' &&
           text[i] != '\r') {
      ++i;
    }
    words.push_back({text.substr(start, i - start), line});
  }
  return words;
}

// A finite real number written with a decimal point or an exponent; `unit`
// is one unit in its last printed decimal (0 with an exponent).
bool parseReal(const std::string& word, double& value, double& unit) {
  // Integers are turned away here, so a word like -9999 or 24 gets no tolerance and has to match
  // exactly.
  const std::size_t point = word.find('.');
  const std::size_t exponent = word.find_first_of("eE");
  if (point == std::string::npos && exponent == std::string::npos) return false;
  char* end = nullptr;
  value = std::strtod(word.c_str(), &end);
  // strtod stops at the first character it cannot use, so a word such as 1.5abc is rejected unless
  // the whole of it was read.
  if (end != word.c_str() + word.size() || !std::isfinite(value)) return false;
  unit = 0.0;
  if (exponent == std::string::npos) {
    // For 3.250 the size is 5 and the point is at 1, which gives 3 decimals and a unit of 0.001.
    // Without an exponent the point must exist, so the subtraction cannot wrap.
    const std::size_t decimals = word.size() - point - 1;
    unit = std::pow(10.0, -static_cast<double>(decimals));
  }
  return true;
}

std::string displayName(const std::filesystem::path& path) { return path.filename().string(); }

}  // namespace

bool wordsMatch(const std::string& expected, const std::string& actual,
                const ReferenceTolerance& tolerance) {
  // Equal texts match at once; this is the only way for integers, names and dates to match.
  if (expected == actual) return true;
  double e = 0.0;
  double unit = 0.0;
  double a = 0.0;
  double unused = 0.0;
  // Only the unit of the reference counts, so an output printed with fewer decimals does not widen
  // its own tolerance.
  if (!parseReal(expected, e, unit) || !parseReal(actual, a, unused)) return false;
  // Rounding to the printed decimals moves a value by up to half a unit;
  // one whole unit leaves room for a value that lies on the rounding edge.
  const double allowed = std::max(unit, tolerance.relative * std::fabs(e));
  // The subtraction itself may be off by a few units of the values' last bit.
  const double roundoff = 8.0 * std::numeric_limits<double>::epsilon() *
                          std::max(std::fabs(a), std::fabs(e));
  // With the default tolerance, expected 12.34 allows 0.01, so 12.35 passes and 12.36 does not.
  // For 123456.7 the relative share of about 0.123 exceeds the unit of 0.1 and decides.
  return std::fabs(a - e) <= allowed + roundoff;
}

std::map<std::string, std::string> tableRowsByDate(const std::string& text) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("----------", 0) == 0) break;
    std::istringstream words(line);
    std::string key;
    std::string word;
    for (int i = 0; i < 4 && words >> word; ++i) key += word + " ";
    // Only lines with 20 in their first two columns keep their date as key; an indented row would
    // be filed under the empty key with the headings.
    if (line.rfind("20", 0) != 0) key.clear();
    // Appending keeps the lines that share a key, in their order in the text.
    rows[key] += line + "\n";
  }
  return rows;
}

bool textsMatch(const std::string& expected, const std::string& actual,
                const ReferenceTolerance& tolerance) {
  const std::vector<Word> a = wordsOf(expected);
  const std::vector<Word> b = wordsOf(actual);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!wordsMatch(a[i].text, b[i].text, tolerance)) return false;
  }
  return true;
}

std::vector<std::string> compareOutputFile(const std::filesystem::path& reference,
                                           const std::filesystem::path& actual,
                                           const ReferenceTolerance& tolerance,
                                           std::size_t limit) {
  std::vector<std::string> differences;
  const std::string expectedText = readTextFile(reference.string());
  const std::string actualText = readTextFile(actual.string());
  const std::string name = displayName(reference);
  // The reference alone decides whether the file counts as binary. Such a file gives at most one
  // difference, without a position.
  if (expectedText.find('\0') != std::string::npos) {
    if (expectedText != actualText) differences.push_back(name + ": binary content differs");
    return differences;
  }
  const std::vector<Word> expected = wordsOf(expectedText);
  const std::vector<Word> got = wordsOf(actualText);
  const std::size_t common = std::min(expected.size(), got.size());
  // A word too many or too few shifts the words after it, so one slip can cause many mismatches;
  // the limit keeps the report short.
  for (std::size_t i = 0; i < common && differences.size() < limit; ++i) {
    if (wordsMatch(expected[i].text, got[i].text, tolerance)) continue;
    std::ostringstream line;
    line << name << " word " << i + 1 << " (line " << expected[i].line << "): expected "
         << expected[i].text << ", got " << got[i].text;
    differences.push_back(line.str());
  }
  // The count line also obeys the limit: after five mismatches with a limit of 5 it is left out.
  if (expected.size() != got.size() && differences.size() < limit) {
    std::ostringstream line;
    line << name << ": " << got.size() << " words, the reference has " << expected.size();
    differences.push_back(line.str());
  }
  return differences;
}

std::vector<std::string> compareOutputFolders(const std::filesystem::path& referenceFolder,
                                              const std::filesystem::path& actualFolder,
                                              const ReferenceTolerance& tolerance,
                                              const std::set<std::string>& notOutputs) {
  namespace fs = std::filesystem;
  auto filesOf = [](const fs::path& folder) {
    std::set<std::string> names;
    // A folder that does not exist counts as empty, so a run without an output folder reports each
    // reference file as missing instead of throwing.
    if (!fs::is_directory(folder)) return names;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      if (e.is_regular_file()) names.insert(e.path().filename().string());
    }
    return names;
  };
  const std::set<std::string> expected = filesOf(referenceFolder);
  std::set<std::string> got = filesOf(actualFolder);
  // Names are removed from the output side only; a reference file of the same name would then be
  // reported as missing.
  for (const std::string& name : notOutputs) got.erase(name);
  std::vector<std::string> differences;
  // Without this line, two empty folders would compare as equal and a wrong reference path would
  // go unnoticed.
  if (expected.empty()) differences.push_back("no reference files in " + referenceFolder.string());
  for (const std::string& name : expected) {
    if (got.count(name) == 0) {
      differences.push_back(name + ": missing from the output");
      continue;
    }
    for (std::string& d :
         compareOutputFile(referenceFolder / name, actualFolder / name, tolerance)) {
      differences.push_back(std::move(d));
    }
  }
  for (const std::string& name : got) {
    if (expected.count(name) == 0) differences.push_back(name + ": not in the reference outputs");
  }
  return differences;
}

}  // namespace halvo_test
