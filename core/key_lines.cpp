/*
 * Gathers the places and values at which keys of a control file stand, and turns repeated ones
 * into a stop or a warning. Text is searched for items by the free functions: wordPosition finds
 * whole words, keyItemPosition keeps those followed by "=", and keyItemsOf cuts out their values.
 * The KeyLines methods store what was found in keys_, where a repeat under the stop rule is
 * reported at once, while other repeats wait for warnAboutRepeats, which has to come after the
 * last note. Positions are traced to lines of the user's file only when a message has to name
 * them.
 */
#include "core/key_lines.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

#include "core/control_file_origin.h"
#include "core/diagnostics_stream.h"
#include "core/text_helpers.h"

namespace {

// Longest value a message quotes; a longer one (a list of coordinates) is
// cut and ends in "...".
constexpr std::size_t kShownValueLength = 60;

// A value as a message quotes it: on one line, runs of blanks as one blank.
std::string shownValue(const std::string& value) {
  std::string shown;
  // A run of blanks is only remembered here and written as one blank before the next other
  // character.
  bool blank = false;
  for (char c : trimBlanks(value)) {
    if (isBlankCharacter(c)) {
      blank = true;
      continue;
    }
    if (blank) shown += ' ';
    blank = false;
    shown += c;
  }
  // A value of exactly 60 characters is shown whole; one of 61 becomes its first 60 characters and
  // "...", 63 in all.
  if (shown.size() > kShownValueLength) shown = shown.substr(0, kShownValueLength) + "...";
  return shown;
}

// The characters of a key: letters, digits, "_" and "-" ("lake-ID").
bool isNameCharacter(char c) {
  // The cast is needed because std::isalnum is undefined for negative values, which a plain char
  // outside ASCII can have.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
}

}  // namespace

// The stream is held as a bare pointer, not owned, so it has to stay valid for as long as keys are
// noted or warned about.
KeyLines::KeyLines(DiagnosticsStream* diagnostics, std::string copyPath, std::string section,
                   std::string entry, int stopCode, std::string noun)
    : diagnostics_(diagnostics),
      copyPath_(std::move(copyPath)),
      section_(std::move(section)),
      entry_(std::move(entry)),
      stopCode_(stopCode),
      noun_(std::move(noun)) {}

void KeyLines::note(const std::string& key, long position, const std::string& value,
                    RepeatedKey rule) {
  add(key, Occurrence{position, 0, value}, rule);
}

void KeyLines::noteOnLine(const std::string& key, int copyLine, const std::string& value,
                          RepeatedKey rule) {
  add(key, Occurrence{-1, copyLine, value}, rule);
}

std::vector<KeyItem> KeyLines::noteItems(const std::string& text, long textStart,
                                         const std::vector<std::string>& keys,
                                         const std::vector<std::string>& lastTaken,
                                         const std::vector<std::string>& stops) {
  const auto listed = [](const std::vector<std::string>& list, const std::string& key) {
    return std::find(list.begin(), list.end(), key) != list.end();
  };
  // Holds the items of this call only; repeats of keys noted by earlier calls are found through
  // keys_ in add.
  std::vector<KeyItem> taken;
  for (const KeyItem& item : keyItemsOf(text, keys)) {
    RepeatedKey rule = RepeatedKey::firstTaken;
    if (listed(lastTaken, item.key)) rule = RepeatedKey::lastTaken;
    // Tested last, so a key in both lists stops the run.
    if (listed(stops, item.key)) rule = RepeatedKey::stops;
    // An unknown start has to stay -1: adding an item position of 5 to it would give 4, which
    // looks like a real place in the copy.
    const long position = textStart < 0 ? -1 : textStart + static_cast<long>(item.position);
    add(item.key, Occurrence{position, 0, item.value}, rule);
    auto found = std::find_if(taken.begin(), taken.end(),
                              [&item](const KeyItem& t) { return t.key == item.key; });
    if (found == taken.end()) {
      taken.push_back(item);
    } else if (rule == RepeatedKey::lastTaken) {
      *found = item;
    }
  }
  return taken;
}

void KeyLines::add(const std::string& key, Occurrence occurrence, RepeatedKey rule) {
  auto found = std::find_if(keys_.begin(), keys_.end(),
                            [&key](const Key& k) { return k.name == key; });
  if (found == keys_.end()) {
    // The rule stored with the first note is the one warnAboutRepeats goes by, while the stop test
    // below uses the rule of the current call, so a key needs the same rule each time it is noted.
    keys_.push_back(Key{key, rule, {std::move(occurrence)}});
    return;
  }
  if (rule == RepeatedKey::stops) {
    const int firstLine = userLineNumber(found->lines.front());
    std::string first = "first on an earlier line";
    if (firstLine > 0) {
      first = "first in control file ";
      first += userFile();
      first += ", line ";
      first += std::to_string(firstLine);
      // Both on one line: the line alone would name the same place twice.
      if (firstLine == userLineNumber(occurrence)) first += ", earlier on that line";
    }
    // The place is that of the second occurrence, and the text in brackets points to the first.
    // The scope named is the narrowest one known: the entry, else the section, else the whole
    // file.
    throwFatal(diagnostics_, stopCode_, "FATAL: ", placeOf(occurrence, key), ": the ", noun_,
               " ", key, " is given a second time (", first, "); a ", noun_, " stands once in ",
               entry_.empty() ? (section_.empty() ? "the control file" : "a section")
                              : "an entry",
               ": one of the two values would be passed over");
  }
  // Every occurrence is kept, not just the one taken, because the warning lists them all.
  found->lines.push_back(std::move(occurrence));
}

// A line given by the caller wins over a position; 0 means that neither leads to a line.
int KeyLines::copyLineOf(const Occurrence& occurrence) const {
  if (occurrence.copyLine > 0) return occurrence.copyLine;
  if (copyPath_.empty() || occurrence.position < 0) return 0;
  return copyLineAt(copyPath_, occurrence.position);
}

std::string KeyLines::userFile() const { return userLineOf(copyPath_, 0).file; }

int KeyLines::userLineNumber(const Occurrence& occurrence) const {
  const int copyLine = copyLineOf(occurrence);
  return copyLine > 0 ? userLineOf(copyPath_, copyLine).line : 0;
}

// Without a copy only the section and entry can be named, for example "section [output_interval],
// entry 1 loam (key)".
std::string KeyLines::placeOf(const Occurrence& occurrence, const std::string& key) const {
  std::string place;
  if (copyPath_.empty()) {
    place = section_.empty() ? std::string("control file") : "section " + section_;
  } else {
    place = controlFilePlaceOfLine(copyPath_, section_, copyLineOf(occurrence), "");
  }
  if (!entry_.empty()) place += ", " + entry_;
  return place + " (" + key + ")";
}

std::string KeyLines::occurrenceLabel(const Key& key, std::size_t i) const {
  static const char* const kOrdinals[] = {"first", "second", "third", "fourth", "fifth",
                                          "sixth", "seventh", "eighth", "ninth", "tenth"};
  const int line = userLineNumber(key.lines[i]);
  std::size_t onLine = 0;  // occurrences on the line
  std::size_t before = 0;  // of them before occurrence i
  for (std::size_t j = 0; j < key.lines.size(); ++j) {
    if (userLineNumber(key.lines[j]) != line) continue;
    ++onLine;
    if (j < i) ++before;
  }
  const std::string lineText = "line " + std::to_string(line);
  if (onLine < 2) return lineText;
  // `before` counts from 0, so 10 earlier items on the line lead to "11th".
  const std::string ordinal = before < std::size(kOrdinals) ? std::string(kOrdinals[before])
                                                            : std::to_string(before + 1) + "th";
  return "the " + ordinal + " " + key.name + " item of " + lineText;
}

void KeyLines::warnAboutRepeats() const {
  for (const Key& key : keys_) {
    const std::size_t count = key.lines.size();
    if (count < 2 || key.rule == RepeatedKey::stops) continue;
    const bool first = key.rule == RepeatedKey::firstTaken;
    const std::size_t taken = first ? 0 : count - 1;
    // One occurrence without a line is enough to drop all line numbers from the message.
    bool known = true;
    bool sharedLine = false;  // two of the lines are one: each is named by its item
    for (std::size_t i = 0; i < count; ++i) {
      const int line = userLineNumber(key.lines[i]);
      known = known && line > 0;
      for (std::size_t j = 0; j < i; ++j) {
        // Unknown lines are all 0 and so count as shared, which does no harm because the labels
        // are used only when every line is known.
        sharedLine = sharedLine || userLineNumber(key.lines[j]) == line;
      }
    }
    std::vector<std::string> before;  // the lines before the last
    std::vector<std::string> passed;  // the lines passed over
    for (std::size_t i = 0; i < count; ++i) {
      const std::string label = sharedLine ? occurrenceLabel(key, i)
                                           : std::to_string(userLineNumber(key.lines[i]));
      if (i + 1 < count) before.push_back(label);
      if (i != taken) passed.push_back(label);
    }
    // Labels of a shared line already contain the word "line", so no word is put before them.
    const std::string lineWord = sharedLine ? "" : "line ";
    const std::string linesWord = sharedLine ? "" : "lines ";
    std::string text = "the ";
    text += noun_;
    text += ' ';
    text += key.name;
    text += " is given ";
    text += count == 2 ? std::string("a second time") : std::to_string(count) + " times";
    if (known) {
      text += count == 2 ? " (first in control file " : " (before in control file ";
      text += userFile();
      text += ", ";
      text += count == 2 ? lineWord : linesWord;
      text += enumerationText(before);
      text += ')';
    }
    text += "; the run takes the ";
    if (known) {
      text += "value of ";
      text += sharedLine ? occurrenceLabel(key, taken)
                         : "line " + std::to_string(userLineNumber(key.lines[taken]));
    } else {
      text += first ? "first value" : "last value";
    }
    text += ", \"";
    text += shownValue(key.lines[taken].value);
    text += "\", and passes over ";
    if (known) {
      text += passed.size() == 1 ? "that of " + lineWord : "those of " + linesWord;
      text += enumerationText(passed);
    } else {
      text += passed.size() == 1 ? "the other" : "the others";
    }
    // The message is placed at the last occurrence, which is why the list in brackets leaves that
    // one out.
    writeEntry(diagnostics_, "WARNING: ", placeOf(key.lines.back(), key.name), ": ", text);
  }
}

std::size_t wordPosition(const std::string& text, const std::string& word, std::size_t from) {
  // An empty word would match at every position.
  if (word.empty()) return std::string::npos;
  // The search goes on one character after a rejected match. Looking for "lake" in "lake-ID lake"
  // rejects 0, because "-" follows, and returns 8.
  for (std::size_t at = text.find(word, from); at != std::string::npos;
       at = text.find(word, at + 1)) {
    if (at > 0 && isNameCharacter(text[at - 1])) continue;
    const std::size_t end = at + word.size();
    if (end < text.size() && isNameCharacter(text[end])) continue;
    return at;
  }
  return std::string::npos;
}

// Words without a "=" are passed over: "code" in "code x code = 3" is found at 7.
std::size_t keyItemPosition(const std::string& text, const std::string& key, std::size_t from) {
  for (std::size_t at = wordPosition(text, key, from); at != std::string::npos;
       at = wordPosition(text, key, at + 1)) {
    std::size_t equals = at + key.size();
    while (equals < text.size() && isBlankCharacter(text[equals])) ++equals;
    if (equals < text.size() && text[equals] == '=') return at;
  }
  return std::string::npos;
}

// Works backwards from each "=" to the word before it. In "a = 1; bb = 2" with only "a" known, the
// second "=" leads to "bb" at 7, and the value returned is "bb = 2".
std::optional<KeyItem> firstUnknownKey(const std::string& text, const std::vector<std::string>& known) {
  for (std::size_t equals = text.find('='); equals != std::string::npos;
       equals = text.find('=', equals + 1)) {
    std::size_t end = equals;
    while (end > 0 && isBlankCharacter(text[end - 1])) --end;
    std::size_t start = end;
    while (start > 0 && !isBlankCharacter(text[start - 1]) && text[start - 1] != '=' &&
           text[start - 1] != ';' && text[start - 1] != '{' && text[start - 1] != '(') {
      --start;
    }
    // Empty when nothing stands between the "=" and the delimiter before it; it is then reported
    // like any other unknown key.
    const std::string key = text.substr(start, end - start);
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      const std::size_t itemEnd = text.find_first_of(";{}\n\r", equals);
      return KeyItem{key, start, trimBlanks(text.substr(start, itemEnd == std::string::npos
                                                                   ? itemEnd
                                                                   : itemEnd - start))};
    }
  }
  return std::nullopt;
}

// The pointer leads into `items`, so it is valid only while that vector lives unchanged.
const KeyItem* takenItem(const std::vector<KeyItem>& items, const std::string& key) {
  for (const KeyItem& item : items) {
    if (item.key == key) return &item;
  }
  return nullptr;
}

std::vector<KeyItem> keyItemsOf(const std::string& text, const std::vector<std::string>& keys) {
  std::vector<KeyItem> items;
  for (const std::string& key : keys) {
    for (std::size_t at = keyItemPosition(text, key); at != std::string::npos;
         at = keyItemPosition(text, key, at + 1)) {
      // Only blanks lie between the key and its "=", so this finds the "=" that keyItemPosition
      // accepted.
      const std::size_t equals = text.find('=', at + key.size());
      // For now the value is the whole rest of the text; the loop below cuts it once all items are
      // known.
      items.push_back(KeyItem{key, at, text.substr(equals + 1)});
    }
  }
  // Items were collected key by key, and cutting a value needs its neighbour in the text.
  std::sort(items.begin(), items.end(),
            [](const KeyItem& a, const KeyItem& b) { return a.position < b.position; });
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string& value = items[i].value;
    // The value is still an uncut tail of the text here, so its length gives its start; this has
    // to be read before the value is trimmed. In "a = 1 b = 2" the value of a starts at 3 and b
    // stands at 6, so 3 characters are kept and trimmed to "1".
    const std::size_t valueStart = text.size() - value.size();
    std::size_t end = value.find_first_of(";{}");
    // A key listed twice in `keys` gives two items at one position; the test keeps the unsigned
    // difference below from wrapping around.
    if (i + 1 < items.size() && items[i + 1].position > valueStart) {
      // npos is the largest value, so the next item sets the end when no delimiter was found.
      end = std::min(end, items[i + 1].position - valueStart);
    }
    value = trimBlanks(value.substr(0, end));
  }
  return items;
}
