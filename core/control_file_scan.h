#pragma once
// Reading single items from an open control file, the way a formatted read
// does it: leading white space (line feeds included) is skipped, the item ends
// at the first character that cannot belong to it, and that character stays
// in the file for the next read. A number is the exception: it is always a
// whole word, so that "-1e30" is not read as -1 nor "1,05" as 1. Texts go into std::string, so nothing is ever
// cut; the caller decides which length is too long.

#include <cstdint>
#include <cstdio>
#include <string>

namespace control_file {

enum class ScanStatus {
  ok,          // the item was read
  noMatch,     // the next characters do not form the item
  endOfFile,   // nothing but white space up to the end of the file
  tooLong,     // a text longer than the allowed length (read whole)
  outOfRange,  // an integer that does not fit the target type
  notFinite,   // a real number that reads as NaN or infinite (also by overflow)
  partNumber,  // a word that begins as a number but goes on ("1,05", "2.5mm")
};

// Next whitespace-delimited word.
ScanStatus readWord(std::FILE* file, std::string& word, std::size_t maxLength);

// Next integer: the whole next whitespace-delimited word, decimal digits with
// an optional sign, or a real number whose value is whole ("5.0", "1e3").
// A word that is such a number but not whole or outside minValue..maxValue
// ("-1e30", "2.5", "2147483648" for an int), or one that begins as a number
// and goes on ("1,05", "12x"), is outOfRange; a word that is no number at all
// ("abc") is noMatch and stays in the file. `digits`
// receives the word read (for messages), or nothing for noMatch.
ScanStatus readInteger(std::FILE* file, std::int64_t minValue, std::int64_t maxValue,
                       std::int64_t& value, std::string& digits);

// An integer word taken from a line already read, judged as readInteger
// judges the next word of a file (ok, outOfRange or noMatch).
ScanStatus integerOfWord(const std::string& word, std::int64_t minValue, std::int64_t maxValue,
                         std::int64_t& value);

// Next real number: the whole next word in decimal notation ("1.05", "1.",
// "+1", ".5", "1E5"). NaN and infinite values (also 1e400, which overflows)
// are read into `value` (for the message) but not accepted: notFinite. A
// word that begins as a number and goes on ("1,05" with a decimal comma) is
// partNumber and is consumed; `word` then holds it for the message. A word
// that is no number at all is noMatch and stays in the file.
ScanStatus readReal(std::FILE* file, double& value);
ScanStatus readReal(std::FILE* file, double& value, std::string& word);

// A real number taken from a word already read, judged as readReal judges
// the next word of a file (ok, notFinite, partNumber or noMatch).
ScanStatus realOfWord(const std::string& word, double& value);

// The rest of the current line including its line feed (if any); tooLong when
// it holds more than maxLength characters before the line feed. The whole line
// is consumed in every case.
ScanStatus readRestOfLine(std::FILE* file, std::string& rest, std::size_t maxLength);

// Consumes the rest of the current line including its line feed.
void skipRestOfLine(std::FILE* file);

}  // namespace control_file
