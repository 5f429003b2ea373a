/*
 * Turns the text of table entries into keys, numbers and error reports. An entry is gathered as
 * one string, joined from several lines when it is a block, and the later steps search that string
 * instead of the file. Key lookup returns raw value text, which the conversion functions split
 * into words and convert whole. These low-level readers throw an empty TableEntryError and leave
 * the wording to their caller, while the item, repeat and range checks build messages that name
 * section, entry and key. The checks change nothing in the entry text, so the lookups see it as it
 * was read.
 */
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
#include "core/key_lines.h"
#include "core/model_object.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

bool readTableLine(std::FILE* file, std::string& line) {
  line.clear();
  // A null file behaves like one already at its end.
  if (file == nullptr) return false;
  control_file::readRestOfLine(file, line, std::string::npos);
  // Remembering the line feed tells an empty line in the middle of the file (true, with an empty
  // string) from the end of the file (false).
  const bool ended = !line.empty() && line.back() == '\n';
  if (ended) line.pop_back();
  // Runs after the line feed is gone, so both "\r\n" and a lone "\r" at the end of the last line
  // are stripped.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return ended || !line.empty();
}

bool isBlockEntryLine(const std::string& line) {
  return line.find("MultipleHorizons") != std::string::npos ||
         line.find("method") != std::string::npos || line.find('{') != std::string::npos;
}

bool completeBlockEntry(std::FILE* file, std::string& text) {
  std::string line;
  // Tested before reading, so an entry closed on its first line takes nothing more from the file.
  // On false, the lines read so far stay in the text and are consumed from the file.
  while (text.find('}') == std::string::npos) {
    if (!readTableLine(file, line)) return false;
    // The line feed keeps the last word of one line from fusing with the first word of the next.
    text += '\n';
    text += line;
  }
  return true;
}

std::size_t findTableKey(const std::string& text, const std::string& key, bool last) {
  // Whole words as every reader of keys finds them (core/key_lines.h).
  std::size_t found = wordPosition(text, key);
  if (!last) return found;
  // Restarts one character past each hit until none is left, so the previous hit is the last one.
  // With no hit at all the loop is skipped and npos is returned.
  for (std::size_t at = found; at != std::string::npos; at = wordPosition(text, key, at + 1)) {
    found = at;
  }
  return found;
}

bool hasTableKey(const std::string& text, const std::string& key) {
  return findTableKey(text, key) != std::string::npos;
}

std::optional<std::string> tableKeyValue(const std::string& text, const std::string& key,
                                         bool last) {
  // The whole entry text is searched, including the part before "{".
  const std::size_t pos = findTableKey(text, key, last);
  if (pos == std::string::npos) return std::nullopt;
  std::size_t equals = pos + key.size();
  while (equals < text.size() && isBlankCharacter(text[equals])) {
    ++equals;
  }
  // Also reached when the text ends right after the key, which the bounds test catches before the
  // character is read.
  if (equals >= text.size() || text[equals] != '=') throw TableEntryError{};
  const std::size_t begin = equals + 1;
  const std::size_t end = text.find(';', begin);
  // The text is not trimmed: "n = 2; m = 3" gives " 2" for n. Without a ";" the rest of the entry
  // is returned, a closing brace included.
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string requiredKeyValue(const std::string& text, const std::string& key, bool last) {
  std::optional<std::string> value = tableKeyValue(text, key, last);
  // Only an absent key fails here; "n = ;" passes with a blank value, and the conversion to a
  // number has to reject it.
  if (!value) throw TableEntryError{};
  return *value;
}

namespace {

std::vector<std::string> blankSeparatedWords(const std::string& text) {
  std::vector<std::string> words;
  modelobject::splitTokens(text, kBlankCharacters, words, false);
  return words;
}

double wholeWordNumber(const std::string& word) {
  double value = 0.0;
  if (control_file::realOfWord(word, value) != control_file::ScanStatus::ok) {
    throw TableEntryError{};
  }
  return value;
}

int wholeWordInteger(const std::string& word) {
  std::int64_t value = 0;
  // The int limits go into the scan, so a value that passes fits the narrowing cast below.
  if (control_file::integerOfWord(word, INT_MIN, INT_MAX, value) != control_file::ScanStatus::ok) {
    throw TableEntryError{};
  }
  return static_cast<int>(value);
}

std::string firstWordOf(const std::string& text) {
  const std::vector<std::string> words = blankSeparatedWords(text);
  // front() on an empty vector is undefined, so a text without words yields an empty word for the
  // conversion to judge.
  return words.empty() ? std::string() : words.front();
}

}  // namespace

double leadingNumber(const std::string& text) { return wholeWordNumber(firstWordOf(text)); }

int leadingInteger(const std::string& text) { return wholeWordInteger(firstWordOf(text)); }

// Converts exactly as leadingNumber does; no stream extraction takes place, so a numeric beginning
// such as the 1 of "1,5" is not accepted.
double streamNumber(const std::string& text) { return leadingNumber(text); }

int streamInteger(const std::string& text) { return leadingInteger(text); }

std::vector<double> readNumberList(const std::string& text, int count) {
  const std::vector<std::string> words = blankSeparatedWords(text);
  // The size is cast to int so that a negative count compares as negative, not as a huge unsigned
  // number.
  if (count > static_cast<int>(words.size())) throw TableEntryError{};
  std::vector<double> values;
  // A count of zero or less reserves nothing and returns an empty list; casting a negative count
  // directly would request an enormous reservation.
  values.reserve(count > 0 ? static_cast<std::size_t>(count) : 0u);
  for (int i = 0; i < count; ++i) {
    values.push_back(wholeWordNumber(words[static_cast<std::size_t>(i)]));
  }
  return values;
}

std::vector<int> readIntegerList(const std::string& text) {
  std::vector<std::string> tokens;
  modelobject::splitTokens(text, kListSeparators, tokens, false);
  std::vector<int> values;
  values.reserve(tokens.size());
  // A text that splits into no tokens gives an empty list, not an error, unlike leadingInteger.
  for (const std::string& token : tokens) values.push_back(wholeWordInteger(token));
  return values;
}

int entryCodeOr(const std::string& text, int position) {
  std::istringstream in(text);
  int code = 0;
  // Extraction stops at the first character that does not fit, so "12x" gives 12. That leniency
  // suits a code used for messages; a missing or overflowing number falls back to the position.
  return (in >> code) ? code : position;
}

bool readCodeAndName(const std::string& text, int& code, std::string& name) {
  std::istringstream in(text);
  // A failed extraction overwrites its target, so the number goes into a local first and the
  // caller's code survives.
  int value = 0;
  if (!(in >> value)) return false;
  code = value;
  std::string word;
  // At this point the code is already set, so a false result may come with a new code and an
  // unchanged name.
  if (!(in >> word)) return false;
  name = std::move(word);
  return true;
}

void throwOverlongTableName(const modelobject& reader, const std::string& section, int code,
                            const std::string& name) {
  constexpr std::size_t kShown = 40;
  // A name of 200 characters, the shortest that is too long, appears as its first 40 followed by
  // "...".
  const std::string shown = name.size() > kShown ? name.substr(0, kShown) + "..." : name;
  reader.throwControlFileError(section + " code " + std::to_string(code) + ": name \"" + shown +
                                   "\" is longer than " + std::to_string(kMaxTableNameLength) +
                                   " characters in ",
                               reader.moduleName);
}

// The place text is built once and reused for every check of the entry. The reader is held by
// reference and must outlive this object.
EntryRanges::EntryRanges(const modelobject& reader, const std::string& section, int code,
                         const std::string& name, int errorCode)
    : reader_(reader),
      place_("control file " + userLineOf(reader.controlFilePath, 0).file + ", section " +
             section + ", entry " + std::to_string(code) + " " + name),
      errorCode_(errorCode) {}

void EntryRanges::require(const std::string& key, double value, const ValueRange& range) const {
  requireValue(reader_.diagnostics, errorCode_, value, range, place_ + ", " + key);
}

void EntryRanges::requireRow(const std::string& key, const std::vector<double>& row, int first,
                             int last, const ValueRange& range) const {
  // A row shorter than last + 1 elements is checked only as far as it goes. The caller must pass a
  // first of 0 or more, because i is used directly as an index.
  for (int i = first; i <= last && i < static_cast<int>(row.size()); ++i) {
    const double value = row[static_cast<std::size_t>(i)];
    // Accepted values skip the building of the label, which is needed only for a report.
    if (range.accepts(value)) continue;
    // The label counts from first, not from the row's start: with first = 2, element 4 is "value
    // 3".
    require(key + " (value " + std::to_string(i - first + 1) + ")", value, range);
  }
}

void EntryRanges::requireRow(const std::string& key, const std::vector<int>& row, int first,
                             int last, const ValueRange& range) const {
  // A double holds each 32-bit int exactly, so the range test gives the same answer on the copy.
  requireRow(key, std::vector<double>(row.begin(), row.end()), first, last, range);
}

namespace {

bool listed(const std::vector<std::string>& keys, const std::string& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// The first word of `value` that is no number of its key: an integer key
// takes whole numbers only; empty when every number is whole, a blank when
// the value holds no word at all. The first word is the number; later words
// may be text, but a word that begins as a number must be one ("1,5").
std::string firstUnreadableNumber(const std::string& value, bool integers, bool commaList) {
  std::vector<std::string> words;
  modelobject::splitTokens(value, commaList ? kListSeparators : kBlankCharacters, words, false);
  if (words.empty()) return " ";  // no word at all
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    double number = 0.0;
    const control_file::ScanStatus status = control_file::realOfWord(word, number);
    // In "5 mm" the word "mm" is passed over, but as the first word it would be returned as
    // unreadable.
    if (status == control_file::ScanStatus::noMatch && i > 0) continue;  // free text
    std::int64_t whole = 0;
    // For integer keys the real scan above only sorts out free text; the integer scan decides, so
    // "2.5" is refused although it reads as a real number.
    const bool ok = integers ? control_file::integerOfWord(word, INT_MIN, INT_MAX, whole) ==
                                   control_file::ScanStatus::ok
                             : status == control_file::ScanStatus::ok;
    if (!ok) return word;
  }
  return std::string();
}

}  // namespace

void requireReadableTableItems(const modelobject& reader, const std::string& section,
                               long entryStart, const std::string& entryText,
                               const TableKeys& keys, int errorCode) {
  const std::size_t open = entryText.find('{');
  // One-line entries have no braces and are not checked here.
  if (open == std::string::npos) return;
  const std::size_t close = entryText.find('}', open);
  const std::size_t end = close == std::string::npos ? entryText.size() : close;
  std::size_t from = open + 1;
  while (from < end) {
    // The cap at end covers both a missing ";" and one that lies after the closing brace. In "{a =
    // 1; b = 2}" the items end at 6 and 13, and from then becomes 14, which ends the loop.
    const std::size_t semicolon = std::min(entryText.find(';', from), end);
    const std::string item = trimBlanks(entryText.substr(from, semicolon - from));
    // Must be taken before from moves on; it points at the item's first visible character, so the
    // reported line is the item's own and not that of the preceding ";".
    const std::size_t itemStart = firstNonBlank(entryText, from);
    from = semicolon + 1;
    if (item.empty() || listed(keys.bareItems, item)) continue;
    const std::size_t equals = item.find('=');
    const std::string key =
        equals == std::string::npos ? std::string() : trimBlanks(item.substr(0, equals));
    // A blank inside the key means that stray text stands before the "=", which is reported as a
    // malformed item, not as an unknown key.
    const bool known = !key.empty() && key.find_first_of(kBlankCharacters) == std::string::npos &&
                       listed(keys.known, key);
    // Left empty for unknown keys too, so the test below has to ask for known as well.
    const std::string unreadable =
        !known || listed(keys.textKeys, key)
            ? std::string()
            : firstUnreadableNumber(item.substr(equals + 1), listed(keys.integerKeys, key),
                                    listed(keys.commaLists, key));
    if (known && unreadable.empty()) continue;
    int code = 0;
    std::string name;
    // The result is ignored on purpose: if the entry's start cannot be read, the message still
    // goes out with code 0 or an empty name.
    readCodeAndName(entryText, code, name);
    const long position =
        entryStart < 0 ? -1 : entryStart + static_cast<long>(itemStart);
    const std::string place =
        controlFilePlace(reader.controlFilePath, section, position, "") + ", entry " +
        std::to_string(code) + " " + name;
    std::string shown = item;
    // An item may span several lines; blanks in place of the line feeds keep the message on one
    // line.
    std::replace(shown.begin(), shown.end(), '\n', ' ');
    // The reports go from form to key to value, so the messages further down can rely on a
    // well-formed, known key.
    if (key.empty() || key.find_first_of(kBlankCharacters) != std::string::npos) {
      throwFatal(reader.diagnostics, errorCode, "FATAL: ", place, ": the text \"", shown,
                 "\" is no item of the form key = value; (items end with \";\")");
    }
    if (!known) {
      throwFatal(reader.diagnostics, errorCode, "FATAL: ", place, ": ",
                 unknownKeyText(key, shown, keys.known));
    }
    const bool integers = listed(keys.integerKeys, key);
    const std::string accepted =
        integers ? "accepted are whole numbers written as one word, such as 1 or -5"
                 : kWholeWordNumbers;
    if (unreadable == " ") {
      throwFatal(reader.diagnostics, errorCode, "FATAL: ", place, " (", key, "): the item \"",
                 shown, "\" holds no number; ", accepted);
    }
    throwFatal(reader.diagnostics, errorCode, "FATAL: ", place, " (", key, "): the word \"",
               unreadable, "\" in \"", shown, "\" is no ", integers ? "whole number" : "number",
               "; ", accepted);
  }
}

void checkRepeatedTableKeys(const modelobject& reader, const std::string& section,
                            long entryStart, const std::string& entryText, const TableKeys& keys,
                            int errorCode) {
  const std::size_t open = entryText.find('{');
  if (open == std::string::npos) return;
  int code = 0;
  std::string name;
  readCodeAndName(entryText, code, name);
  KeyLines keyLines(reader.diagnostics, reader.controlFilePath, section,
                    "entry " + std::to_string(code) + " " + name, errorCode);
  // noteItems receives the text from "{" on, so the start position shifts by the same amount: an
  // entry at 1000 with its brace at 25 gives 1025. A negative start stays -1, meaning no position.
  const long braceStart = entryStart < 0 ? -1 : entryStart + static_cast<long>(open);
  keyLines.noteItems(entryText.substr(open), braceStart, keys.known, keys.lastTaken,
                     keys.repeatStops);
  // Has to follow noteItems, which collects the occurrences that are reported here.
  keyLines.warnAboutRepeats();
}
