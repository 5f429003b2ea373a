#pragma once
// Text of the parameter tables of the control file ([landuse_table],
// [soil_table], [multilayer_landuse]): reading an entry line by line and
// finding the "key = value;" items of a block entry.
//
// Keys are matched as whole names: an occurrence counts only when no letter,
// digit or underscore stands right before or after it, so "ksat" is never
// found inside "ksat_topmodel". The value of a key is the text after the "="
// that follows the key up to the next ";" (or to the end of the entry text
// when no ";" follows).

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Thrown inside an entry reader when the entry cannot be read. The reader
// catches it and reports the entry with its own FATAL entry and code.
struct TableEntryError {};

// Longest name of a table entry (land use, soil type, multilayer land use).
inline constexpr std::size_t kMaxTableNameLength = 199;

// Characters that separate the values of a list (fixpoint days, tillage days,
// horizon layer counts).
inline constexpr const char* kListSeparators = " \t\r\n;,";

// Reads the next line of `file` without its line end into `line`, however long
// it is. False at the end of the file when nothing was left to read.
bool readTableLine(std::FILE* file, std::string& line);

// Whether the first line of an entry begins a block entry (it names
// "MultipleHorizons" or a "method", or opens a "{") rather than a one-line entry.
bool isBlockEntryLine(const std::string& line);

// Adds lines of `file` to `text` (each after a line feed) until `text` holds
// "}". False when the file ends first.
bool completeBlockEntry(std::FILE* file, std::string& text);

// Position of the first (or, with `last`, the last) whole occurrence of `key`
// in `text`; std::string::npos when there is none.
std::size_t findTableKey(const std::string& text, const std::string& key, bool last = false);
bool hasTableKey(const std::string& text, const std::string& key);

// Value text of `key` (first or last whole occurrence); nullopt when the key
// is absent. A key that is not followed by "=" (only white space may stand
// between) makes the entry unreadable: TableEntryError.
std::optional<std::string> tableKeyValue(const std::string& text, const std::string& key,
                                         bool last = false);
// The same for a key that the entry must give: absent is TableEntryError.
std::string requiredKeyValue(const std::string& text, const std::string& key, bool last = false);

// Conversions of a value text. C number conversion: white space skipped, the
// longest number at the start taken, 0 when the text starts with no number;
// the integer form stops at a decimal point. A number that is NaN or
// infinite (also by overflow) makes the entry unreadable: TableEntryError.
double leadingNumber(const std::string& text);
int leadingInteger(const std::string& text);
// Formatted stream input of one value: 0 when the text does not begin with one.
double streamNumber(const std::string& text);
int streamInteger(const std::string& text);

// Exactly `count` numbers separated by white space at the start of `text`;
// fewer, or something that is not a number among them: TableEntryError.
// Text after the `count`-th number is not read.
std::vector<double> readNumberList(const std::string& text, int count);

// Every token of `text` split at kListSeparators, each one an integer and
// nothing else; a token that is not: TableEntryError.
std::vector<int> readIntegerList(const std::string& text);

// The code at the start of an entry's text, or `position` when there is none
// (for messages about an entry that could not be read to its end).
int entryCodeOr(const std::string& text, int position);

// The code (an integer) and the name (one word) at the start of an entry.
// False when either is missing; `code` is changed only when it was read.
bool readCodeAndName(const std::string& text, int& code, std::string& name);

class modelobject;

// Control-file error (17) for an entry name longer than kMaxTableNameLength;
// it does not return (the control-file error is thrown).
void throwOverlongTableName(const modelobject& reader, const std::string& section, int code,
                            const std::string& name);

struct ValueRange;

// The ranges of the values of one table entry, checked after the entry is
// read: a value outside its range stops the run with `errorCode` and a FATAL
// entry that names the user's control file, the section, the entry (code and
// name), the key as the table writes it (with the fixpoint or layer of a
// row), the value and the range.
class EntryRanges {
 public:
  EntryRanges(const modelobject& reader, const std::string& section, int code,
              const std::string& name, int errorCode);
  void require(const std::string& key, double value, const ValueRange& range) const;
  // Elements first..last of a row; the messages count them from 1.
  void requireRow(const std::string& key, const std::vector<double>& row, int first, int last,
                  const ValueRange& range) const;
  void requireRow(const std::string& key, const std::vector<int>& row, int first, int last,
                  const ValueRange& range) const;

 private:
  const modelobject& reader_;
  std::string place_;
  int errorCode_;
};

// Every item of a block entry's braces (from its "{" to the first "}", the
// items separated by ";") is "key = value" with a key of `knownKeys`
// (letter case counts); empty items are passed over. Text that is no such
// item, or an unknown key, stops the run with `errorCode` and a FATAL entry
// naming the user's control file and line, the section, the entry, the key
// and the nearest known key: a misspelt key would leave its value at the
// default. `entryStart` is the position in the control file where the
// entry's first line begins.
void requireKnownTableKeys(const modelobject& reader, const std::string& section,
                           long entryStart, const std::string& entryText,
                           const std::vector<std::string>& knownKeys, int errorCode);
