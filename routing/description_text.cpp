// Keyword counting and the reading position of a routing description block.

#include "routing/description_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>

#include "core/text_helpers.h"

namespace routing_text {

namespace {

// Whole numbers below this magnitude are exact doubles and fit an int64.
constexpr double kLargestExactInteger = 9007199254740992.0;  // 2^53

}  // namespace

std::string placeOf(const DescriptionPlace& place, std::size_t textOffset,
                    const std::string& item) {
  return place ? place(textOffset, item) : item;
}

// An empty pattern is turned away first: `find` would match it at every position, and the count
// would be the text length plus one.
int countOccurrences(const std::string& text, const std::string& pattern) {
  if (pattern.empty()) return 0;
  int count = 0;
  // With the step of one character, "aa" is counted twice in "aaa", at 0 and at 1.
  for (std::size_t at = text.find(pattern); at != std::string::npos;
       at = text.find(pattern, at + 1)) {
    ++count;
  }
  return count;
}

// Takes the nearest hit over all keywords. A keyword that is not found yields npos, the largest
// size_t, so the minimum keeps the end found so far. The search starts one character late, because
// the item's own keyword at `itemStart` would otherwise end it at once.
std::size_t itemEnd(const std::string& text, std::size_t itemStart) {
  std::size_t end = text.size();
  for (const char* keyword : kItemKeywords) {
    end = std::min(end, text.find(keyword, itemStart + 1));
  }
  return end;
}

// Moves the caller's local offset and not `position_`, which lets the readers give up after the
// blanks without having moved the cursor.
void DescriptionCursor::skipBlanks(std::size_t& at) const {
  while (at < text_.size() && isBlankCharacter(text_[at])) ++at;
}

bool DescriptionCursor::findKeyword(const std::string& keyword) {
  const std::size_t at = text_.find(keyword, position_);
  if (at == std::string::npos) return false;
  position_ = at + keyword.size();
  return true;
}

// Parses the same characters twice, as an integer and as a double, and takes the double only if it
// used more of the text. For "3.0" the integer parse stops behind "3" and the double parse behind
// "3.0"; the value is whole, so 3 is returned and the position stands behind the "0". For "12)"
// both stop at the bracket and the integer counts.
bool DescriptionCursor::readInteger(std::int64_t& value) {
  std::size_t at = position_;
  skipBlanks(at);
  if (at >= text_.size()) return false;
  const char* start = text_.c_str() + at;
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(start, &end, 10);
  if (end == start || errno == ERANGE) return false;
  // The digits may begin a longer number ("1e30" is not 1).
  char* realEnd = nullptr;
  const double real = std::strtod(start, &realEnd);
  if (realEnd > end) {
    // "2.5" fails the floor test; "1e30" is whole but fails the bound, which also keeps the cast
    // to int64 defined.
    if (!(real == std::floor(real) && std::fabs(real) < kLargestExactInteger)) return false;
    value = static_cast<std::int64_t>(real);
    position_ = at + static_cast<std::size_t>(realEnd - start);
    return true;
  }
  value = parsed;
  position_ = at + static_cast<std::size_t>(end - start);
  return true;
}

bool DescriptionCursor::readNumber(double& value) {
  std::size_t at = position_;
  skipBlanks(at);
  if (at >= text_.size()) return false;
  const char* start = text_.c_str() + at;
  char* end = nullptr;
  // A "nan" is read (a channel value that is not a number takes its
  // default); an infinite value, also one beyond a double, is no value.
  const double parsed = std::strtod(start, &end);
  if (end == start || std::isinf(parsed)) return false;
  value = parsed;
  position_ = at + static_cast<std::size_t>(end - start);
  return true;
}

bool DescriptionCursor::readNumberAfterEquals(double& value) {
  const std::size_t equals = text_.find('=', position_);
  if (equals == std::string::npos) return false;
  // The number is read by a second cursor on the same text, and its position is taken over only on
  // success; a "=" without a number behind it thus does not move this cursor.
  DescriptionCursor after(text_, equals + 1);
  if (!after.readNumber(value)) return false;
  position_ = after.position_;
  return true;
}

bool DescriptionCursor::readWord(std::string& word) {
  std::size_t at = position_;
  skipBlanks(at);
  std::size_t end = at;
  while (end < text_.size() && !isBlankCharacter(text_[end])) ++end;
  if (end == at) return false;
  word = text_.substr(at, end - at);
  position_ = end;
  return true;
}

bool DescriptionCursor::readWordAfterEquals(std::string& word) {
  const std::size_t equals = text_.find('=', position_);
  if (equals == std::string::npos) return false;
  DescriptionCursor after(text_, equals + 1);
  if (!after.readWord(word)) return false;
  position_ = after.position_;
  return true;
}

bool DescriptionCursor::readItemWord(std::string& word, bool afterEquals) {
  const bool read = afterEquals ? readWordAfterEquals(word) : readWord(word);
  if (!read) return false;
  const std::size_t close = word.find(')');
  if (close != std::string::npos) {
    // Steps back over the bracket and what follows it. For "ab)OL" the size is 5 and `close` is 2,
    // so the position goes back by 3 and stands on ")", with "OL" still ahead for `findKeyword`.
    position_ -= word.size() - close;
    word.resize(close);
  }
  return !word.empty();
}

std::string DescriptionCursor::excerpt(std::size_t length) const {
  // `moveTo` sets the position unchecked, and `substr` throws for a start beyond the end, hence
  // the test before it.
  if (position_ >= text_.size()) return "(end of the description)";
  return text_.substr(position_, length);
}

}  // namespace routing_text
