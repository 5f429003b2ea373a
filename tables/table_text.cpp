#include "tables/table_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/control_file_origin.h"
#include "core/control_file_scan.h"
#include "core/model_object.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

bool isNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isWholeOccurrence(const std::string& text, std::size_t pos, std::size_t length) {
  if (pos > 0 && isNameCharacter(text[pos - 1])) return false;
  const std::size_t end = pos + length;
  return end >= text.size() || !isNameCharacter(text[end]);
}

}  // namespace

bool readTableLine(std::FILE* file, std::string& line) {
  line.clear();
  if (file == nullptr) return false;
  control_file::readRestOfLine(file, line, std::string::npos);
  const bool ended = !line.empty() && line.back() == '\n';
  if (ended) line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ended || !line.empty();
}

bool isBlockEntryLine(const std::string& line) {
  return line.find("MultipleHorizons") != std::string::npos ||
         line.find("method") != std::string::npos || line.find('{') != std::string::npos;
}

bool completeBlockEntry(std::FILE* file, std::string& text) {
  std::string line;
  while (text.find('}') == std::string::npos) {
    if (!readTableLine(file, line)) return false;
    text += '\n';
    text += line;
  }
  return true;
}

std::size_t findTableKey(const std::string& text, const std::string& key, bool last) {
  if (key.empty()) return std::string::npos;
  std::size_t found = std::string::npos;
  std::size_t pos = text.find(key);
  while (pos != std::string::npos) {
    if (isWholeOccurrence(text, pos, key.size())) {
      found = pos;
      if (!last) break;
    }
    pos = text.find(key, pos + 1);
  }
  return found;
}

bool hasTableKey(const std::string& text, const std::string& key) {
  return findTableKey(text, key) != std::string::npos;
}

std::optional<std::string> tableKeyValue(const std::string& text, const std::string& key,
                                         bool last) {
  const std::size_t pos = findTableKey(text, key, last);
  if (pos == std::string::npos) return std::nullopt;
  std::size_t equals = pos + key.size();
  while (equals < text.size() && std::isspace(static_cast<unsigned char>(text[equals])) != 0) {
    ++equals;
  }
  if (equals >= text.size() || text[equals] != '=') throw TableEntryError{};
  const std::size_t begin = equals + 1;
  const std::size_t end = text.find(';', begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string requiredKeyValue(const std::string& text, const std::string& key, bool last) {
  std::optional<std::string> value = tableKeyValue(text, key, last);
  if (!value) throw TableEntryError{};
  return *value;
}

double leadingNumber(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) throw TableEntryError{};
  return value;
}

int leadingInteger(const std::string& text) {
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

double streamNumber(const std::string& text) {
  std::istringstream in(text);
  double value = 0.0;
  if (!(in >> value)) return 0.0;
  return value;
}

int streamInteger(const std::string& text) {
  std::istringstream in(text);
  int value = 0;
  if (!(in >> value)) return 0;
  return value;
}

std::vector<double> readNumberList(const std::string& text, int count) {
  std::istringstream in(text);
  std::vector<double> values;
  values.reserve(count > 0 ? static_cast<std::size_t>(count) : 0u);
  for (int i = 0; i < count; ++i) {
    double value = 0.0;
    if (!(in >> value)) throw TableEntryError{};
    values.push_back(value);
  }
  return values;
}

std::vector<int> readIntegerList(const std::string& text) {
  std::vector<std::string> tokens;
  modelobject::splitTokens(text, kListSeparators, tokens, false);
  std::vector<int> values;
  values.reserve(tokens.size());
  for (const std::string& token : tokens) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(token.c_str(), &end, 10);
    if (end == token.c_str() || *end != '\0' || errno == ERANGE || value > INT_MAX ||
        value < INT_MIN) {
      throw TableEntryError{};
    }
    values.push_back(static_cast<int>(value));
  }
  return values;
}

int entryCodeOr(const std::string& text, int position) {
  std::istringstream in(text);
  int code = 0;
  return (in >> code) ? code : position;
}

bool readCodeAndName(const std::string& text, int& code, std::string& name) {
  std::istringstream in(text);
  int value = 0;
  if (!(in >> value)) return false;
  code = value;
  std::string word;
  if (!(in >> word)) return false;
  name = std::move(word);
  return true;
}

void throwOverlongTableName(const modelobject& reader, const std::string& section, int code,
                            const std::string& name) {
  constexpr std::size_t kShown = 40;
  const std::string shown = name.size() > kShown ? name.substr(0, kShown) + "..." : name;
  reader.throwControlFileError(section + " code " + std::to_string(code) + ": name \"" + shown +
                                   "\" is longer than " + std::to_string(kMaxTableNameLength) +
                                   " characters in ",
                               reader.moduleName);
}

EntryRanges::EntryRanges(const modelobject& reader, const std::string& section, int code,
                         const std::string& name, int errorCode)
    : reader_(reader),
      place_("control file " + userLineOf(reader.controlFilePath, 0).file + ", section " +
             section + ", entry " + std::to_string(code) + " " + name),
      errorCode_(errorCode) {}

void EntryRanges::require(const std::string& key, double value, const ValueRange& range) const {
  requireInRange(reader_.diagnostics, errorCode_, value, range, place_ + ", " + key);
}

void EntryRanges::requireRow(const std::string& key, const std::vector<double>& row, int first,
                             int last, const ValueRange& range) const {
  for (int i = first; i <= last && i < static_cast<int>(row.size()); ++i) {
    const double value = row[static_cast<std::size_t>(i)];
    if (range.accepts(value)) continue;
    require(key + " (value " + std::to_string(i - first + 1) + ")", value, range);
  }
}

void EntryRanges::requireRow(const std::string& key, const std::vector<int>& row, int first,
                             int last, const ValueRange& range) const {
  requireRow(key, std::vector<double>(row.begin(), row.end()), first, last, range);
}

void requireKnownTableKeys(const modelobject& reader, const std::string& section,
                           long entryStart, const std::string& entryText,
                           const std::vector<std::string>& knownKeys, int errorCode) {
  const std::size_t open = entryText.find('{');
  if (open == std::string::npos) return;
  const std::size_t close = entryText.find('}', open);
  const std::size_t end = close == std::string::npos ? entryText.size() : close;
  constexpr const char* blanks = " \t\r\n";
  const auto trimmed = [&](std::size_t from, std::size_t to) {
    const std::size_t first = entryText.find_first_not_of(blanks, from);
    if (first == std::string::npos || first >= to) return std::string();
    const std::size_t last = entryText.find_last_not_of(blanks, to - 1);
    return entryText.substr(first, last - first + 1);
  };
  std::size_t from = open + 1;
  while (from < end) {
    const std::size_t semicolon = std::min(entryText.find(';', from), end);
    const std::string item = trimmed(from, semicolon);
    const std::size_t itemStart = entryText.find_first_not_of(blanks, from);
    from = semicolon + 1;
    if (item.empty()) continue;
    const std::size_t equals = item.find('=');
    std::string key = equals == std::string::npos ? std::string() : item.substr(0, equals);
    key.erase(key.find_last_not_of(blanks) + 1);
    const bool known = !key.empty() && key.find_first_of(blanks) == std::string::npos &&
                       std::find(knownKeys.begin(), knownKeys.end(), key) != knownKeys.end();
    if (known) continue;
    int code = 0;
    std::string name;
    readCodeAndName(entryText, code, name);
    const long position =
        entryStart < 0 ? -1 : entryStart + static_cast<long>(itemStart);
    const std::string place =
        controlFilePlace(reader.controlFilePath, section, position, "") + ", entry " +
        std::to_string(code) + " " + name;
    std::string shown = item;
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    if (key.empty() || key.find_first_of(blanks) != std::string::npos) {
      throwFatal(reader.diagnostics, errorCode, "FATAL: ", place, ": the text \"", shown,
                 "\" is no item of the form key = value; (items end with \";\")");
    }
    throwFatal(reader.diagnostics, errorCode, "FATAL: ", place, ": unknown key \"", key,
               "\" in \"", shown, "\"; did you mean \"", nearestWord(key, knownKeys),
               "\"? (letter case counts)");
  }
}
