#pragma once
// Reading the routing descriptions of [routing_model]: counting keywords and
// walking through the joined text of one TG block.
//
// A block is the TG line and its item lines joined without separators, e.g.
//   TG 3 (AE=14.2, AF=1.0)OL 1 (kh=2.0, kv=10.0, ... AE=4.1)OL 2 (...)
// Keywords are plain, case-sensitive substrings; every value introduced by
// "=" is the number standing directly after the next "=" from the reading
// position, whatever text lies in between.

#include <cstdint>
#include <functional>
#include <string>

namespace routing_text {

// Occurrences of `pattern` anywhere in `text` (also inside words); after a
// match the search goes on one character after the start of the match, so
// overlapping matches count.
int countOccurrences(const std::string& text, const std::string& pattern);

// The keywords that begin the TG line and every item of a block.
inline constexpr const char* kItemKeywords[] = {"TG", "OL", "SUMTRIB", "ZL", "AL", "SP"};

// The end of the item that begins at `itemStart` of a block text (at its
// keyword or within its head): the next item keyword after it, found as the
// items are counted, or the end of the text. An item's keys are those from
// its keyword up to there.
std::size_t itemEnd(const std::string& text, std::size_t itemStart);

// Where a value of a block stands, for messages: the user's control file,
// the section, the line and `item` of the value that ends at `textOffset` of
// the block text.
using DescriptionPlace = std::function<std::string(std::size_t textOffset, const std::string& item)>;

// The place of `item` at `textOffset`; `item` alone without a place function.
std::string placeOf(const DescriptionPlace& place, std::size_t textOffset,
                    const std::string& item);

// A reading position in a block text. Every successful operation moves the
// position forward; a failed one leaves it where it was, so a loop over
// `findKeyword` always ends.
class DescriptionCursor {
 public:
  explicit DescriptionCursor(const std::string& text, std::size_t position = 0)
      : text_(text), position_(position) {}

  // Moves behind the next `keyword`; false when there is none left.
  bool findKeyword(const std::string& keyword);
  // An integer standing at the position (leading blanks skipped). A number
  // in another form is taken when it is whole ("3.0"); one that is not
  // ("1e30", "2.5") is no integer: false.
  bool readInteger(std::int64_t& value);
  // The number directly after the next "=" (blanks allowed in between).
  // False when there is no further "=" or no number after it; the position
  // then stays where it was.
  bool readNumberAfterEquals(double& value);
  // The whitespace-delimited word directly after the next "=" (any length).
  // False when there is no "=" or no word.
  bool readWordAfterEquals(std::string& word);
  // The next whitespace-delimited word of any length at the position.
  bool readWord(std::string& word);
  // A word of an item (directly after the next "=" or at the position): it
  // ends at a blank or at ")", where the position then stands, so an item
  // joined directly behind it is still found. False for an empty word.
  bool readItemWord(std::string& word, bool afterEquals);
  // The number at the position (leading blanks skipped).
  bool readNumber(double& value);

  std::size_t position() const { return position_; }
  // Moves to `position` of the text (a key found by the caller).
  void moveTo(std::size_t position) { position_ = position; }
  const std::string& text() const { return text_; }
  // Up to `length` characters from the position, for messages.
  std::string excerpt(std::size_t length = 40) const;

 private:
  void skipBlanks(std::size_t& at) const;
  const std::string& text_;
  std::size_t position_;
};

}  // namespace routing_text
