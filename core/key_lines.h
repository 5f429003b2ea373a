#pragma once
// Keys given more than once in a section or a table entry of the control
// file. A reader notes every key it finds with where it stands; a key noted
// a second time is one of two things, by the reader's rule for that key:
// - a stop, where nothing says which of the two lines counts: one of the two
//   values would be passed over, whichever the reader took. A FATAL entry
//   names the key, the section (and entry) and both lines;
// - a WARNING, where the reader takes a set one of them, the first or the
//   last: the run goes on with that value, and the WARNING names every line
//   of the key and the value taken, so that an edit added below an old line
//   is not passed over without a word.
// Lines are those of the user's control file (the copy's lines are traced
// back through control_file_origin.h).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class DiagnosticsStream;

// One "<key> = <value>" item of a text, as keyItemsOf finds it.
struct KeyItem {
  std::string key;
  std::size_t position = 0;  // of the key in the text
  std::string value;         // the text after its "=", trimmed
};

enum class RepeatedKey {
  stops,       // a second line of the key stops the run
  firstTaken,  // the reader takes the first line's value; a WARNING names the others
  lastTaken,   // the reader takes the last line's value; a WARNING names the others
};

class KeyLines {
 public:
  // `copyPath`: the control-file copy the positions lie in (empty: no line
  // can be named, only the section); `section`: the section's header
  // ("[output_interval]"), empty for keys that stand anywhere in the file;
  // `entry`: the table entry whose block holds the keys ("entry 1 loam"),
  // empty for a section; `stopCode`: the code of a stop; `noun`: what a key
  // is called in the messages ("key", "symbol").
  KeyLines(DiagnosticsStream* diagnostics, std::string copyPath, std::string section,
           std::string entry = {}, int stopCode = 17, std::string noun = "key");

  // Notes that `key` stands with the value text `value` at `position` of the
  // copy (within the line of the key; -1 when not known). Under
  // RepeatedKey::stops a key noted before stops the run at once.
  void note(const std::string& key, long position, const std::string& value, RepeatedKey rule);
  // The same for a key on line `copyLine` (from 1) of the copy.
  void noteOnLine(const std::string& key, int copyLine, const std::string& value,
                  RepeatedKey rule);
  // Notes every item of `text` for the keys of `keys`, as keyItemsOf finds
  // them; `text` starts at `textStart` of the copy (-1 when not known). A key
  // of `lastTaken` is read from its last item, a key of `stops` stops the run
  // when given twice, any other key is read from its first item. Returns the
  // item each key found is read from (see takenItem), so that the value a
  // reader takes is the one the WARNING names.
  std::vector<KeyItem> noteItems(const std::string& text, long textStart,
                                 const std::vector<std::string>& keys,
                                 const std::vector<std::string>& lastTaken = {},
                                 const std::vector<std::string>& stops = {});

  // One WARNING for every key noted more than once under firstTaken or
  // lastTaken, in the order of the keys' first lines. Call it once the
  // section or entry is read.
  void warnAboutRepeats() const;

 private:
  struct Occurrence {
    long position = -1;  // in the copy; -1: not known or copyLine given
    int copyLine = 0;    // 0: from position
    std::string value;
  };
  struct Key {
    std::string name;
    RepeatedKey rule = RepeatedKey::stops;
    std::vector<Occurrence> lines;
  };

  void add(const std::string& key, Occurrence occurrence, RepeatedKey rule);
  int copyLineOf(const Occurrence& occurrence) const;
  // How a message names occurrence `i` of `key`: "line <n>", or, where the
  // key stands more than once on that line, "the <first|second|...> <key>
  // item of line <n>".
  std::string occurrenceLabel(const Key& key, std::size_t i) const;
  // "control file <file>, section <section>, line <n>, <entry> (<key>)"
  std::string placeOf(const Occurrence& occurrence, const std::string& key) const;
  // The line of the user's control file; 0 when not known.
  int userLineNumber(const Occurrence& occurrence) const;
  std::string userFile() const;

  DiagnosticsStream* diagnostics_;
  std::string copyPath_;
  std::string section_;
  std::string entry_;
  int stopCode_;
  std::string noun_;
  std::vector<Key> keys_;
};

// The items of `text` for the keys of `keys`, in the order of the text:
// every occurrence of a key as a whole word (no letter, digit, underscore or
// hyphen right before or after it) followed, after blanks only, by "=". Its value
// runs from after the "=" to the first ";", "{" or "}" or the next such item,
// whichever comes first.
std::vector<KeyItem> keyItemsOf(const std::string& text, const std::vector<std::string>& keys);

// The position of the first occurrence of `word` in `text` at or after
// `from` as a whole word: no letter, digit, underscore or hyphen right
// before or after it; npos when there is none.
std::size_t wordPosition(const std::string& text, const std::string& word,
                         std::size_t from = 0);

// The position of the first item of `key` in `text` at or after `from`, by
// the rule of keyItemsOf (the key as a whole word followed, after blanks
// only, by "="); npos when there is none. Every reader that looks a key up
// finds it through this, so that the item read is the one noted.
std::size_t keyItemPosition(const std::string& text, const std::string& key,
                            std::size_t from = 0);

// The first key of `text` that is none of `known` (letter case counts): a
// word that stands right before a "=" (blanks allowed in between), as every
// "<key> = <value>" item of a line or block begins (an empty word when "="
// stands alone); none when every one is known. Its value is the item as
// written, up to the first ";", "{", "}" or line end. For the message about an unknown or misspelt key
// (unknownKeyText), which the tables, the rule sections, the standard grids
// and the hydraulic connection give alike.
std::optional<KeyItem> firstUnknownKey(const std::string& text, const std::vector<std::string>& known);

// The item of `key` among `items` (as KeyLines::noteItems returns them);
// null when the key was not found.
const KeyItem* takenItem(const std::vector<KeyItem>& items, const std::string& key);
