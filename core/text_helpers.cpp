#include "core/text_helpers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/control_file_scan.h"
#include "core/key_lines.h"
#include "core/model_object.h"

namespace {

// Longest part a cut may keep.
constexpr std::size_t kMaxCutLength = 2400;

// Position of the closing quote of a quoted token that opens at `open`:
// the next double quote that is not escaped. A quote is escaped by a
// backslash before it, unless that backslash follows another backslash.
std::size_t closingQuote(const std::string& text, std::size_t open) {
  for (std::size_t q = text.find('"', open + 1); q != std::string::npos;
       q = text.find('"', q + 1)) {
    const bool backslashBefore = text[q - 1] == '\\';
    const bool doubledBackslash = backslashBefore && q >= 2 && text[q - 2] == '\\';
    if (!backslashBefore || doubledBackslash) return q;
  }
  return std::string::npos;
}

// The value text of `key`: from one past the "=" of its first item (the key
// as a whole word followed by "=", as every key reader finds it) to just
// before the first ";" after it, or to the end when there is none.
std::string valueText(const std::string& text, const std::string& key) {
  const std::size_t at = keyItemPosition(text, key);
  if (at == std::string::npos) {
    throw std::out_of_range("key \"" + key + "\" not found");
  }
  const std::size_t start = text.find('=', at + key.size()) + 1;
  const std::size_t semicolon = text.find(';', start);
  return text.substr(start, semicolon == std::string::npos ? semicolon : semicolon - start);
}

// Formatted extraction: leading white space is skipped; an empty or blank
// text leaves the target unchanged, a non-number sets a number to 0.
template <class T>
void readInto(const std::string& value, T& target) {
  std::istringstream in(value);
  in >> target;
}

// The first word of a number key's value without the brace that closes the
// block after its last item ("skiprows=2}").
std::string numberWord(const std::string& value) {
  std::string word;
  readInto(value, word);
  const std::size_t brace = word.find('}');
  if (brace != std::string::npos) word.erase(brace);
  return word;
}

}  // namespace

int modelobject::splitTokens(const std::string& text, const std::string& delimiters,
                             std::vector<std::string>& tokens, bool keepTrailingEmpty) {
  const bool quotesGroup = delimiters.find('"') == std::string::npos;
  std::size_t pos = text.find_first_not_of(delimiters);
  if (pos == std::string::npos && keepTrailingEmpty) {
    // Only delimiters: one empty token from the first of them.
    pos = text.find_first_of(delimiters);
  }
  while (pos < text.size()) {
    std::size_t end;  // one past the token's last character
    if (quotesGroup && text[pos] == '"') {
      const std::size_t close = closingQuote(text, pos);
      end = close == std::string::npos ? text.size() : close + 1;
    } else {
      end = text.find_first_of(delimiters, pos);
      if (end == std::string::npos) end = text.size();
    }
    tokens.push_back(text.substr(pos, end - pos));
    // The character right after a token is skipped whatever it is: after an
    // unquoted token it is a delimiter anyway.
    pos = end + 1 < text.size() ? text.find_first_not_of(delimiters, end + 1)
                                : std::string::npos;
  }
  if (keepTrailingEmpty &&
      (text.empty() || delimiters.find(text.back()) != std::string::npos)) {
    tokens.emplace_back();
  }
  return static_cast<int>(tokens.size());
}

int findSubstringOffset(const std::string& text, const std::string& pattern) {
  const std::size_t at = text.find(pattern);
  return at == std::string::npos ? 0 : static_cast<int>(at);
}

std::string& cutSubstring(std::string& text, int pos, int len) {
  if (pos < 0 || len < 0) return text;
  const std::size_t start = static_cast<std::size_t>(pos);
  if (start >= text.size()) {
    text.clear();
    return text;
  }
  const std::size_t kept =
      std::min(static_cast<std::size_t>(len) + 1, text.size() - start);
  if (kept >= kMaxCutLength) return text;
  text = text.substr(start, kept);
  return text;
}

bool extractKeyValueInt(const std::string& text, const std::string& key, int& target) {
  const std::string word = numberWord(valueText(text, key));
  if (word.empty()) return true;
  std::int64_t value = 0;
  if (control_file::integerOfWord(word, INT32_MIN, INT32_MAX, value) != control_file::ScanStatus::ok) {
    return false;
  }
  target = static_cast<int>(value);
  return true;
}

bool extractKeyValueDouble(const std::string& text, const std::string& key, double& target) {
  const std::string word = numberWord(valueText(text, key));
  if (word.empty()) return true;
  double value = 0.0;
  if (control_file::realOfWord(word, value) != control_file::ScanStatus::ok) return false;
  target = value;
  return true;
}

void extractKeyValueString(const std::string& text, const std::string& key,
                           std::string& target) {
  readInto(valueText(text, key), target);
}

std::string extractBraceBlock(std::string& text) {
  const std::size_t open = text.find('{');
  if (open == std::string::npos) throw std::out_of_range("no \"{\" in text");
  const std::size_t close = text.find('}', open + 1);
  const std::string block =
      close == std::string::npos ? text.substr(open + 1) : text.substr(open + 1, close - open);
  const std::size_t firstClose = text.find('}');
  if (firstClose != std::string::npos) text = text.substr(firstClose + 1);
  return block;
}

std::size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the distance table at a time: previous[j] is the distance
  // between the first i - 1 characters of a and the first j of b.
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
    }
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::size_t editDistanceIgnoringCase(const std::string& a, const std::string& b) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  return editDistance(lower(a), lower(b));
}

std::string nearestWord(const std::string& word, const std::vector<std::string>& known) {
  std::string nearest;
  std::pair<std::size_t, std::size_t> best;  // distance ignoring case, then exact
  for (const std::string& candidate : known) {
    const std::pair<std::size_t, std::size_t> distance{editDistanceIgnoringCase(word, candidate),
                                                       editDistance(word, candidate)};
    if (nearest.empty() || distance < best) {
      nearest = candidate;
      best = distance;
    }
  }
  return nearest;
}

std::string unknownKeyText(const std::string& key, const std::string& text,
                           const std::vector<std::string>& known) {
  std::string message = "unknown key \"" + key + "\" in \"" + text + "\"; did you mean \"" +
                        nearestWord(key, known) + "\"? Known keys (letter case counts): ";
  for (std::size_t i = 0; i < known.size(); ++i) message += (i == 0 ? "" : ", ") + known[i];
  return message;
}

std::size_t firstNonBlank(const std::string& text, std::size_t from) {
  return text.find_first_not_of(kBlankCharacters, from);
}

bool isBlankText(const std::string& text, std::size_t from) {
  return from >= text.size() || firstNonBlank(text, from) == std::string::npos;
}

std::string trimBlanks(const std::string& text) {
  const std::size_t first = firstNonBlank(text);
  if (first == std::string::npos) return std::string();
  const std::size_t last = text.find_last_not_of(kBlankCharacters);
  return text.substr(first, last - first + 1);
}

std::string withoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::vector<std::string> listWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while ((at = text.find_first_not_of(kListSeparators, at)) != std::string::npos) {
    const std::size_t end = text.find_first_of(kListSeparators, at);
    words.push_back(text.substr(at, end == std::string::npos ? end : end - at));
    at = end;
  }
  return words;
}

std::string enumerationText(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}
