#include "core/time_series_file.h"
#include "core/run_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <istream>
#include <new>
#include <sstream>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "core/text_helpers.h"

namespace {

// Bytes a row costs in the block besides its values: the four date fields
// count 16 bytes in the budget (the values 8 bytes each).
constexpr std::uint64_t kRowOverheadBytes = 16;
constexpr std::uint64_t kBytesPerValue = 8;
// At most this many bytes after the last complete row are not a row (a line
// feed, a carriage return, an end-of-file mark).
constexpr std::int64_t kTrailingBytes = 9;

constexpr double kMissingValue = -9999.0;

// A data line begins with a decimal digit, possibly after blanks and tabs.
bool isDataLine(const std::string& line) {
  const auto first = firstNonBlank(line);
  return first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first]));
}

// Years below this are written without their century, as every reader of
// these files counts them.
constexpr std::int64_t kCenturyLimit = 1000;
constexpr std::int64_t kCentury = 1900;

// The line (from 1) of the row whose number stream resumes at `offset`
// [bytes]: the line of the first character after the blanks and line ends
// there.
std::int64_t lineOfRowAt(const std::string& fileName, std::int64_t offset) {
  std::ifstream in(fileName, std::ios::binary);
  std::int64_t line = 1;
  std::int64_t position = 0;
  char c = 0;
  while (in.get(c)) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (position >= offset && !blank) break;
    if (c == '\n') ++line;
    ++position;
  }
  return line;
}

}  // namespace

TimeSeriesFile::TimeSeriesFile(const std::string& fileName, int unused, std::uint64_t byteBudget,
                               RunFiles& runFiles, DiagnosticsStream* diagnostics) {
  open(fileName, unused, byteBudget, runFiles, diagnostics);
}

int TimeSeriesFile::open(const std::string& fileName, int /*unused*/, std::uint64_t byteBudget,
                         RunFiles& runFiles, DiagnosticsStream* diagnostics) {
  if (status_ != kNotOpened) return 0;
  fileName_ = fileName;
  byteBudget_ = byteBudget;
  diagnostics_ = diagnostics;

  std::ifstream in(fileName_, std::ios::binary);
  if (!in) {
    status_ = kOpenFailed;
    return kOpenFailed;
  }
  // Read in parts as the run goes on.
  runFiles.note(fileName_, InputUse::whileRunning);

  int headerLines = 0;
  std::string line;
  try {
    while (true) {
      if (in.peek() == std::char_traits<char>::eof()) {
        status_ = kUnreadable;  // no data line
        return kUnreadable;
      }
      const std::streamoff lineStart = in.tellg();
      if (lineStart < 0) {
        throwFatal(diagnostics_, 202, "FATAL: cannot take the read position in time-series file ",
                   fileName_);
      }
      std::getline(in, line);
      if (isDataLine(line)) {
        nextOffset_ = lineStart;
        break;
      }
      ++headerLines;
    }
  } catch (const std::bad_alloc&) {
    throwFatal(diagnostics_, 201, "FATAL: no memory for a line of time-series file ", fileName_);
  }

  // The first data row: four date fields, then the values that give N.
  std::istringstream row(line);
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  std::int64_t hour = 0;
  if (!(row >> year >> month >> day >> hour)) {
    status_ = kUnreadable;
    return kUnreadable;
  }
  valueCount_ = 0;
  for (double value = 0.0; row >> value;) ++valueCount_;

  in.clear();
  in.seekg(0, std::ios::end);
  fileEnd_ = in.tellg();
  if (fileEnd_ < 0) {
    throwFatal(diagnostics_, 202, "FATAL: cannot take the size of time-series file ", fileName_);
  }
  in.close();

  // A budget below one row still reads one row per block, so that the
  // reader always moves on through the file.
  const std::uint64_t rowBytes =
      static_cast<std::uint64_t>(valueCount_) * kBytesPerValue + kRowOverheadBytes;
  rowCapacity_ = std::max<std::int64_t>(1, static_cast<std::int64_t>(byteBudget_ / rowBytes));
  dates_.assign(static_cast<std::size_t>(rowCapacity_), RowDate{});
  values_.assign(static_cast<std::size_t>(rowCapacity_ * valueCount_), 0.0);
  rowCount_ = 0;
  cursor_ = 0;

  status_ = kMoreRowsFollow;
  if (refillBuffer() == 0) {
    status_ = kUnreadable;
    return kUnreadable;
  }
  return headerLines;
}

std::int64_t TimeSeriesFile::refillBuffer() {
  std::ifstream in(fileName_, std::ios::binary);
  if (in) in.seekg(nextOffset_);
  if (!in) {
    writeEntry(diagnostics_, "WARNING: time-series file ", fileName_,
               " cannot be read again at byte ", static_cast<long long>(nextOffset_),
               "; the data end there");
    return 0;
  }

  // End of the data: at most kTrailingBytes left after the last row, or
  // nothing but white space.
  auto atEndOfData = [&]() {
    if (in.eof()) return true;
    const std::streamoff position = in.tellg();
    if (position >= 0 && fileEnd_ - position <= kTrailingBytes) return true;
    in >> std::ws;
    return in.eof();
  };

  std::int64_t rowsRead = 0;
  bool endReached = false;
  bool unreadable = false;
  std::streamoff unreadableAt = nextOffset_;
  RowDate date;
  std::vector<double> rowValues(static_cast<std::size_t>(valueCount_));
  while (!unreadable && rowsRead < rowCapacity_) {
    if (atEndOfData()) {
      endReached = true;
      break;
    }
    unreadableAt = in.tellg();
    in >> date.year >> date.month >> date.day >> date.hour;
    for (double& value : rowValues) in >> value;
    if (!in) {
      unreadable = true;
      break;
    }
    // A row is dated by a day of the calendar.
    const ModelDate full{date.hour, date.day, date.month,
                         date.year < kCenturyLimit ? date.year + kCentury : date.year};
    if (!isCalendarDate(full)) {
      throwFatal(diagnostics_, 203, "FATAL: error reading time-series file ", fileName_,
                 ", line ", static_cast<long long>(lineOfRowAt(fileName_, unreadableAt)), ": ",
                 dateWithHourText(full), " is no date of the calendar (", calendarFault(full),
                 "); every row is dated by a real day: a month from 1 to 12, a day of that month "
                 "(29 February in leap years only) and an hour from 0 to 24");
    }
    // A row is taken into the block only once it is read completely.
    dates_[static_cast<std::size_t>(rowsRead)] = date;
    std::copy(rowValues.begin(), rowValues.end(),
              values_.begin() + static_cast<std::ptrdiff_t>(rowsRead * valueCount_));
    ++rowsRead;
  }
  // A full block that ends with the data is the last one: say so now rather
  // than after a further, empty read.
  if (!unreadable && !endReached) endReached = atEndOfData();
  if (!unreadable && !endReached) {
    in.clear();
    const std::streamoff position = in.tellg();
    if (position < 0) {
      unreadable = true;
      unreadableAt = nextOffset_;
    } else {
      nextOffset_ = position;
    }
  }

  if (unreadable) {
    writeEntry(diagnostics_, "WARNING: time-series file ", fileName_,
               ": unreadable row at byte ", static_cast<long long>(unreadableAt),
               "; the data end before it");
  }
  if (rowsRead == 0) return 0;

  rowCount_ = rowsRead;
  cursor_ = 0;
  status_ = unreadable ? kUnreadable : (endReached ? kLastBlock : kMoreRowsFollow);
  return rowsRead;
}

void TimeSeriesFile::nextRow() {
  if (cursor_ < rowCount_ - 1) {
    ++cursor_;
    return;
  }
  if (status_ == kMoreRowsFollow && refillBuffer() > 0) return;
  // No further row: the cursor stays on the last one.
  status_ = kPastLastRow;
}

void TimeSeriesFile::setRow(std::int64_t row) {
  if (row >= -1 && row <= rowCount_) cursor_ = row;
}

void TimeSeriesFile::advanceRows(std::int64_t count) { setRow(cursor_ + count); }

void TimeSeriesFile::refillIfPending() {
  if (status_ == kMoreRowsFollow && refillBuffer() == 0) status_ = kPastLastRow;
}

void TimeSeriesFile::getRowDate(int& year, int& month, int& day, int& hour) const {
  if (!cursorOnRow()) {
    year = month = day = hour = 0;
    return;
  }
  const RowDate& date = dates_[static_cast<std::size_t>(cursor_)];
  year = static_cast<int>(date.year);
  month = static_cast<int>(date.month);
  day = static_cast<int>(date.day);
  hour = static_cast<int>(date.hour);
}

double TimeSeriesFile::getValue(int column) const {
  if (column < 0 || column >= valueCount_ || !cursorOnRow()) return kMissingValue;
  return values_[static_cast<std::size_t>(cursor_ * valueCount_ + column)];
}

void TimeSeriesFile::freeBuffers() {
  std::vector<RowDate>().swap(dates_);
  std::vector<double>().swap(values_);
  rowCapacity_ = 0;
  rowCount_ = 0;
  cursor_ = 0;
}
