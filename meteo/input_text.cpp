/*
 * Turns the text of input files into lines, words, numbers and dates. LineReader counts the bytes
 * it consumes, so that a caller can store a record's end and later seek to it with another reader.
 * WordCursor walks one line without copying it, so the text must outlive both the cursor and its
 * words. readDate takes four words through leadingInteger; the grid list code then completes the
 * year before it calls requireCalendarDate.
 */
#include "meteo/input_text.h"
#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "core/text_helpers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <limits>

namespace meteo_text {


bool LineReader::open(const std::string& fileName, RunFiles& runFiles) {
  file_.open(fileName, std::ios::in | std::ios::binary);
  // The forcing's files are read record by record as the run goes on.
  runFiles.note(fileName, InputUse::whileRunning);
  offset_ = 0;
  lineStart_ = 0;
  return file_.is_open();
}

bool LineReader::seek(std::int64_t offset) {
  // A read that ran into the end leaves the failure state set, and seekg would then do nothing.
  file_.clear();
  file_.seekg(offset);
  if (!file_) return false;
  // Both offsets change only after a successful seek; a failed one leaves them as they were.
  offset_ = offset;
  lineStart_ = offset;
  return true;
}

bool LineReader::readLine(std::string& line) {
  line.clear();
  if (!file_.good()) return false;
  lineStart_ = offset_;
  std::getline(file_, line);
  if (file_.bad()) return false;
  // getline reaches the end-of-file state only when no line feed stopped it.
  const bool sawLineFeed = !file_.eof();
  // Nothing follows a final line feed, so "a\n" yields one line and not a second, empty one.
  if (!sawLineFeed && line.empty()) return false;
  // Binary mode keeps the carriage return in the line, so the sum equals the bytes consumed:
  // "ab\r\n" counts 3 + 1 = 4.
  offset_ += static_cast<std::int64_t>(line.size()) + (sawLineFeed ? 1 : 0);
  return true;
}

std::size_t LineReader::readBytes(char* buffer, std::size_t n) {
  if (!file_.good()) return 0;
  file_.read(buffer, static_cast<std::streamsize>(n));
  const auto got = static_cast<std::size_t>(file_.gcount());
  offset_ += static_cast<std::int64_t>(got);
  return got;
}

bool LineReader::close() {
  // A reader that is not open counts as closed without error, so nextGridListRecord may call this
  // again after the end date.
  if (!file_.is_open()) return true;
  file_.clear();  // the end of the file sets the failure state; only the close counts here
  file_.close();
  return !file_.fail();
}

bool WordCursor::next(std::string_view& word) {
  while (pos_ < line_.size() && isBlankCharacter(line_[pos_])) ++pos_;
  if (pos_ >= line_.size()) return false;
  const std::size_t begin = pos_;
  while (pos_ < line_.size() && !isBlankCharacter(line_[pos_])) ++pos_;
  word = line_.substr(begin, pos_ - begin);
  return true;
}

bool WordCursor::skip(int n) {
  std::string_view ignored;
  for (int i = 0; i < n; ++i) {
    if (!next(ignored)) return false;
  }
  return true;
}

bool WordCursor::atEnd() {
  while (pos_ < line_.size() && isBlankCharacter(line_[pos_])) ++pos_;
  return pos_ >= line_.size();
}

bool isBlankLine(std::string_view line) {
  for (char c : line) {
    if (!isBlankCharacter(c)) return false;
  }
  return true;
}

bool leadingInteger(std::string_view word, std::int64_t& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  // from_chars takes a minus sign but no plus sign.
  if (begin != end && *begin == '+') ++begin;
  const auto result = std::from_chars(begin, end, value);
  return result.ec == std::errc() && result.ptr != begin;
}

bool leadingReal(std::string_view word, double& value) {
  const char* begin = word.data();
  const char* end = begin + word.size();
  if (begin != end && *begin == '+') ++begin;
  // The result goes through a local, so a refused "inf" leaves value untouched.
  double read = 0.0;
  const auto result = std::from_chars(begin, end, read, std::chars_format::general);
  // "nan" and "inf" are no numbers the forcing can be computed from.
  if (result.ec != std::errc() || result.ptr == begin || !std::isfinite(read)) return false;
  value = read;
  return true;
}

NumberWord readNumberWord(std::string_view word, double& value) {
  const std::string text(word);
  char* end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  // For an empty word strtod leaves end at the start, which is also the end of the text, hence the
  // separate test.
  if (text.empty() || end != text.c_str() + text.size()) return NumberWord::none;
  value = read;
  return std::isfinite(read) ? NumberWord::finite : NumberWord::notFinite;
}

bool readDate(WordCursor& words, ModelDate& date) {
  std::string_view word;
  std::int64_t fields[4];
  for (auto& field : fields) {
    if (!words.next(word) || !leadingInteger(word, field)) return false;
  }
  // The date is filled only once all four words have been read; the words stay consumed either
  // way.
  date.year = fields[0];
  date.month = fields[1];
  date.day = fields[2];
  date.hour = fields[3];
  return isDateInRange(date);
}

bool isDateInRange(const ModelDate& date) {
  constexpr std::int64_t kLimit = std::numeric_limits<int>::max();
  for (const std::int64_t field : {date.year, date.month, date.day, date.hour}) {
    if (field < -kLimit || field > kLimit) return false;
  }
  return true;
}

void requireCalendarDate(DiagnosticsStream* diagnostics, const ModelDate& date,
                         const std::string& place) {
  if (isCalendarDate(date)) return;
  throwFatal(diagnostics, 49, "FATAL: \nerror reading the date of a record in ", place, ": ",
             dateWithHourText(date), " is no date of the calendar (", calendarFault(date),
             "); every record is dated by a real day: a month from 1 to 12, a day of that month "
             "(29 February in leap years only) and an hour from 0 to 24");
}

bool takeStationRecordYear(ModelDate& date) {
  // Year 85 becomes 1985 and 0/1/1 becomes 1900/1/1; years from 100 on pass unchanged.
  if (date.year == 0) {
    if (date.month == 0 && date.day == 0) return false;
    date.year = 1900;
  } else if (date.year >= 1 && date.year <= 99) {
    date.year += 1900;
  }
  return true;
}

}  // namespace meteo_text
