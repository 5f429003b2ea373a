#include "core/control_file_scan.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace control_file {

namespace {

bool isBlank(int c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Skips white space; returns the first other character, or EOF.
int skipWhiteSpace(std::FILE* file) {
  int c = std::fgetc(file);
  while (c != EOF && isBlank(c)) c = std::fgetc(file);
  return c;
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
  bool negative = false;
  if (c == '+' || c == '-') {
    negative = c == '-';
    digits.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  std::string number = negative ? "-" : "";
  bool anyDigit = false;
  while (c != EOF && std::isdigit(static_cast<unsigned char>(c))) {
    digits.push_back(static_cast<char>(c));
    number.push_back(static_cast<char>(c));
    anyDigit = true;
    c = std::fgetc(file);
  }
  if (c != EOF) std::ungetc(c, file);
  if (!anyDigit) return ScanStatus::noMatch;
  std::int64_t parsed = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  (void)end;
  if (error != std::errc() || parsed < minValue || parsed > maxValue) {
    return ScanStatus::outOfRange;
  }
  value = parsed;
  return ScanStatus::ok;
}

ScanStatus readReal(std::FILE* file, double& value) {
  double read = 0.0;
  const int n = std::fscanf(file, "%lf", &read);
  if (n == 1) {
    value = read;
    return std::isfinite(read) ? ScanStatus::ok : ScanStatus::notFinite;
  }
  return n == EOF ? ScanStatus::endOfFile : ScanStatus::noMatch;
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
