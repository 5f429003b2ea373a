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

// Conversions of a value text: its first word (words are separated by white
// space) is the whole number, in decimal notation; an integer may be written
// as a real number whose value is whole ("5.0"). A value without a number,
// a word that is no number or only begins as one ("abc", "1,5", "2.5" for an
// integer) or that reads as NaN or infinite makes the entry unreadable:
// TableEntryError. Words after the number are not read. (requireReadableTableItems
// names such a word first, with its key and line.)
double leadingNumber(const std::string& text);
int leadingInteger(const std::string& text);
double streamNumber(const std::string& text);
int streamInteger(const std::string& text);

// Exactly `count` numbers separated by white space at the start of `text`,
// each as leadingNumber reads one; fewer, or a word among them that is no
// number: TableEntryError. Text after the `count`-th number is not read.
std::vector<double> readNumberList(const std::string& text, int count);

// Every token of `text` split at kListSeparators, each a whole number as
// leadingInteger reads one; a token that is not: TableEntryError.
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

// The keys of one table's block entries.
struct TableKeys {
  std::vector<std::string> known;        // every key an entry may hold (letter case counts)
  std::vector<std::string> textKeys;     // keys whose value is a word ("method")
  std::vector<std::string> integerKeys;  // keys whose numbers are whole numbers
  std::vector<std::string> commaLists;   // keys whose numbers may be separated by ","
  std::vector<std::string> bareItems;    // items that stand without "key =" ("MultipleHorizons")
  // Of a key given twice the reader takes the first item; of these keys the
  // last, and of these neither (a second item stops the run).
  std::vector<std::string> lastTaken;
  std::vector<std::string> repeatStops;
};

// Every item of a block entry's braces (from its "{" to the first "}", the
// items separated by ";") is "key = value" with a key of `keys.known` or one
// of `keys.bareItems`; empty items are passed over. The value of a key that
// is not a text key is numbers, each a whole word: its first word is a
// number, and a later word that begins as one is one ("1,5" is not, nor
// "2.5" for an integer key); words after the numbers may be text. Text that
// is no such item, an unknown key or a value that is no number stops the run
// with `errorCode` and a FATAL entry naming the user's control file and
// line, the section, the entry, the key (with the nearest known key when it
// is unknown) and the word: a misspelt key would leave its value at the
// default, a word read as a number would read as 0 or as its first digits.
// `entryStart` is the position in the control file where the entry's first
// line begins.
void requireReadableTableItems(const modelobject& reader, const std::string& section,
                               long entryStart, const std::string& entryText,
                               const TableKeys& keys, int errorCode);

// A key of `keys.known` given more than once in a block entry (from its "{"
// on) is read from one of its items, the first or, for a key of
// `keys.lastTaken`, the last: one WARNING per such key names the user's
// control file, `section`, the entry (code and name), the lines of the key
// and the value taken. A key of `keys.repeatStops` given twice stops the run
// with `errorCode` naming both lines. `entryStart` is as for
// requireReadableTableItems.
void checkRepeatedTableKeys(const modelobject& reader, const std::string& section,
                            long entryStart, const std::string& entryText, const TableKeys& keys,
                            int errorCode);
