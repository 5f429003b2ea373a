#include "core/control_file_scan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/text_helpers.h"

namespace control_file {

namespace {

bool isBlank(int c) { return c != EOF && isBlankCharacter(static_cast<char>(c)); }

// Skips white space; returns the first other character, or EOF.
int skipWhiteSpace(std::FILE* file) {
  int c = std::fgetc(file);
  while (c != EOF && isBlank(c)) c = std::fgetc(file);
  return c;
}

// What a whole word of the control file holds where an integer is expected.
enum class WordValue { whole, otherNumber, noNumber };

bool isNumberCharacter(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.' ||
         c == 'e' || c == 'E';
}

// Whether the word begins as a decimal number: an optional sign, then a
// digit, or a point and a digit ("1,05", "2.5mm", ".5x" do; "abc", "-" not).
bool beginsAsNumber(const std::string& word) {
  std::size_t at = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
  if (at < word.size() && word[at] == '.') ++at;
  return at < word.size() && std::isdigit(static_cast<unsigned char>(word[at])) != 0;
}

// The word as the model spells a text that is no finite number ("nan",
// "-inf", "infinity"): read, so that its message shows it, but never used.
bool isNonFiniteWord(const std::string& word) {
  std::string lower;
  for (char c : word) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (!lower.empty() && (lower[0] == '+' || lower[0] == '-')) lower.erase(0, 1);
  return lower == "nan" || lower == "inf" || lower == "infinity";
}

// Reads the next whitespace-delimited word into `word`; `start` receives
// where it begins. The character after it stays in the file.
ScanStatus nextWord(std::FILE* file, std::string& word, long& start) {
  int c = skipWhiteSpace(file);
  if (c == EOF) return ScanStatus::endOfFile;
  start = std::ftell(file) - 1;
  word.clear();
  while (c != EOF && !isBlank(c)) {
    word.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  if (c != EOF) std::ungetc(c, file);
  return ScanStatus::ok;
}

// A word of decimal digits with an optional sign is read exactly; a word in
// the form of a real number ("5.0", "1e3") counts when its value is a whole
// number. Either must lie from minValue to maxValue.
WordValue wholeNumberOf(const std::string& word, std::int64_t minValue, std::int64_t maxValue,
                        std::int64_t& value) {
  const std::size_t signLength = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
  const bool digitsOnly =
      word.size() > signLength &&
      std::all_of(word.begin() + static_cast<std::ptrdiff_t>(signLength), word.end(),
                  [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  if (digitsOnly) {
    // from_chars takes a minus sign but no plus sign.
    const char* first = word.data() + (word[0] == '+' ? 1 : 0);
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(first, word.data() + word.size(), parsed);
    (void)end;
    if (error != std::errc() || parsed < minValue || parsed > maxValue) {
      return WordValue::otherNumber;
    }
    value = parsed;
    return WordValue::whole;
  }
  if (word.empty() || !std::all_of(word.begin(), word.end(), isNumberCharacter)) {
    // "1,05" or "12x" begin as a number: a number, but none an integer item
    // can hold; "nan" is a number no item can hold.
    return beginsAsNumber(word) || isNonFiniteWord(word) ? WordValue::otherNumber
                                                         : WordValue::noNumber;
  }
  char* stop = nullptr;
  const double real = std::strtod(word.c_str(), &stop);
  if (stop != word.c_str() + word.size()) {
    return beginsAsNumber(word) ? WordValue::otherNumber : WordValue::noNumber;
  }
  // Both limits of a 64-bit range are exact doubles (-2^63 and 2^63 - 1 rounds
  // to 2^63), so the comparison below keeps every accepted value exact.
  if (!std::isfinite(real) || real != std::floor(real) ||
      real < static_cast<double>(minValue) || real >= static_cast<double>(maxValue) + 1.0) {
    return WordValue::otherNumber;
  }
  value = static_cast<std::int64_t>(real);
  if (value < minValue || value > maxValue) return WordValue::otherNumber;
  return WordValue::whole;
}

}  // namespace

ScanStatus readWord(std::FILE* file, std::string& word, std::size_t maxLength) {
  int c = skipWhiteSpace(file);
  if (c == EOF) return ScanStatus::endOfFile;
  std::string text;
  while (c != EOF && !isBlank(c)) {
    text.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  if (c != EOF) std::ungetc(c, file);
  word = std::move(text);
  return word.size() > maxLength ? ScanStatus::tooLong : ScanStatus::ok;
}

ScanStatus readInteger(std::FILE* file, std::int64_t minValue, std::int64_t maxValue,
                       std::int64_t& value, std::string& digits) {
  digits.clear();
  int c = skipWhiteSpace(file);
  if (c == EOF) return ScanStatus::endOfFile;
  // Where the word begins, so that a word that is no number stays in the
  // file for the caller's message.
  const long start = std::ftell(file) - 1;
  std::string word;
  while (c != EOF && !isBlank(c)) {
    word.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  if (c != EOF) std::ungetc(c, file);
  digits = word;
  const ScanStatus status = integerOfWord(word, minValue, maxValue, value);
  if (status == ScanStatus::noMatch) {
    if (start >= 0) std::fseek(file, start, SEEK_SET);
    digits.clear();
  }
  return status;
}

ScanStatus integerOfWord(const std::string& word, std::int64_t minValue, std::int64_t maxValue,
                         std::int64_t& value) {
  switch (wholeNumberOf(word, minValue, maxValue, value)) {
    case WordValue::whole:
      return ScanStatus::ok;
    case WordValue::otherNumber:
      return ScanStatus::outOfRange;
    case WordValue::noNumber:
      break;
  }
  return ScanStatus::noMatch;
}

ScanStatus realOfWord(const std::string& word, double& value) {
  if (isNonFiniteWord(word)) {
    value = std::strtod(word.c_str(), nullptr);
    return ScanStatus::notFinite;
  }
  if (word.empty() || !std::all_of(word.begin(), word.end(), isNumberCharacter)) {
    return beginsAsNumber(word) ? ScanStatus::partNumber : ScanStatus::noMatch;
  }
  char* stop = nullptr;
  const double read = std::strtod(word.c_str(), &stop);
  if (stop != word.c_str() + word.size()) {
    return beginsAsNumber(word) ? ScanStatus::partNumber : ScanStatus::noMatch;
  }
  value = read;
  return std::isfinite(read) ? ScanStatus::ok : ScanStatus::notFinite;
}

ScanStatus readReal(std::FILE* file, double& value, std::string& word) {
  long start = -1;
  if (nextWord(file, word, start) == ScanStatus::endOfFile) {
    word.clear();
    return ScanStatus::endOfFile;
  }
  const ScanStatus status = realOfWord(word, value);
  if (status == ScanStatus::noMatch) {
    // The word stays in the file for the caller's message.
    if (start >= 0) std::fseek(file, start, SEEK_SET);
    word.clear();
  }
  return status;
}

ScanStatus readReal(std::FILE* file, double& value) {
  std::string word;
  return readReal(file, value, word);
}

ScanStatus readRestOfLine(std::FILE* file, std::string& rest, std::size_t maxLength) {
  std::string text;
  int c = std::fgetc(file);
  while (c != EOF) {
    text.push_back(static_cast<char>(c));
    if (c == '\n') break;
    c = std::fgetc(file);
  }
  const std::size_t length = (!text.empty() && text.back() == '\n') ? text.size() - 1 : text.size();
  rest = std::move(text);
  return length > maxLength ? ScanStatus::tooLong : ScanStatus::ok;
}

void skipRestOfLine(std::FILE* file) {
  int c = std::fgetc(file);
  while (c != EOF && c != '\n') c = std::fgetc(file);
}

}  // namespace control_file
