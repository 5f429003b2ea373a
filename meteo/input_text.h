#pragma once
// Reading helpers of the meteorological input files: a line reader that
// knows the byte offset of every line, and a cursor over the blank- or
// tab-separated words of one line with number conversion.

#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "core/model_date.h"

class DiagnosticsStream;
class RunFiles;

namespace meteo_text {

// Reads a file line by line (binary mode) and keeps the offset of the next
// unread byte, so a reader can note where a record starts and come back to it.
class LineReader {
 public:
  // Opens the file; false when it cannot be opened. The file is noted in
  // `runFiles` as read while the run goes on.
  bool open(const std::string& fileName, RunFiles& runFiles);
  // Sets the read position; false when the file has no such position.
  bool seek(std::int64_t offset);
  // Reads the next line without its line feed (a trailing carriage return is
  // kept; the word cursor treats it as a blank). False at the end of the file
  // when nothing was left to read; a last line without a line feed counts.
  bool readLine(std::string& line);
  // Reads up to n bytes; returns the number read.
  std::size_t readBytes(char* buffer, std::size_t n);
  bool isOpen() const { return file_.is_open(); }
  // Offset of the next unread byte, and of the start of the line read last.
  std::int64_t offset() const { return offset_; }
  std::int64_t lineStart() const { return lineStart_; }
  // Closes the file; false when closing failed.
  bool close();

 private:
  std::ifstream file_;
  std::int64_t offset_ = 0;
  std::int64_t lineStart_ = 0;
};

// The blank- or tab-separated words of one line.
class WordCursor {
 public:
  explicit WordCursor(std::string_view line) : line_(line) {}
  // The next word; false when the line has no more words.
  bool next(std::string_view& word);
  // Skips up to n words; false when the line ended first.
  bool skip(int n);
  // Whether only blanks are left.
  bool atEnd();
  // The rest of the line after the present position.
  std::string_view rest() const { return line_.substr(pos_); }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

// Whether a line holds nothing but blanks, tabs and carriage returns.
bool isBlankLine(std::string_view line);

// The number at the start of a word, as the C library's scanf conversions
// take it ("12.5mm" gives 12.5). False when the word does not begin with one.
bool leadingInteger(std::string_view word, std::int64_t& value);
// leadingReal takes finite numbers only: "nan", "inf" and 1e400 are none.
bool leadingReal(std::string_view word, double& value);

// How a whole word reads as a number: a finite number, a number that is not
// finite ("nan", "inf", or one beyond a double such as 1e400), or no number
// at all (also a number followed by other characters, "12.5mm").
enum class NumberWord { finite, notFinite, none };
NumberWord readNumberWord(std::string_view word, double& value);

// Reads year, month, day and hour from the next four words; false when one
// of them is not a number or lies outside the int range (no calendar date
// does, and the date's ordering key would overflow).
bool readDate(WordCursor& words, ModelDate& date);
// Whether all four fields of a date lie within the int range.
bool isDateInRange(const ModelDate& date);

// Stops the run with code 49 when `date` (its year a full year) is no date
// of the calendar (isCalendarDate), naming `place` (the file and its line)
// and the date.
void requireCalendarDate(DiagnosticsStream* diagnostics, const ModelDate& date,
                         const std::string& place);

// Station files write the years of the 1900s with two digits (a year 0 of
// another day is 1900), and a record of year, month and day 0 marks the end
// of the data: makes the year of a record's date a full year, or returns
// false for that end marker.
bool takeStationRecordYear(ModelDate& date);

// Whether a record opens a month (the start searches log one dot per month
// of data they pass over).
inline bool isMonthStart(const ModelDate& date) {
  return (date.hour == 0 || date.hour > 23) && date.day == 1;
}

inline bool sameDate(const ModelDate& a, const ModelDate& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour;
}

}  // namespace meteo_text
