// Regression files: the parameters of the elevation regression per date.
// A text file begins with a heading line whose words start "jr mo"; every
// further line is year, month, day, hour and the eleven parameters. Any
// other file is binary: records of four 64-bit little-endian integers (the
// date) and eleven 64-bit IEEE doubles, 120 bytes each, without heading.
#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "meteo/input_text.h"
#include "meteo/station_input.h"

using meteo_text::LineReader;
using meteo_text::WordCursor;

namespace {

constexpr std::size_t kFieldBytes = 8;
constexpr std::size_t kBinaryRecordBytes = 15 * kFieldBytes;
constexpr int kParameterCount = 11;

// Regression files write years of the 1900s as years since 1900.
std::int64_t fullYearOfRegressionFile(std::int64_t year) {
  return year <= 999 ? year + 1900 : year;
}

void setParameters(RegressionRecord& record, const double* p) {
  record.intercept1 = p[0];
  record.gradient1 = p[1];
  record.lowerElevation = p[2];
  record.intercept2 = p[3];
  record.gradient2 = p[4];
  record.upperElevation = p[5];
  record.intercept3 = p[6];
  record.gradient3 = p[7];
  record.trendConstant = p[8];
  record.trendX = p[9];
  record.trendY = p[10];
}

std::uint64_t littleEndianField(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (int i = static_cast<int>(kFieldBytes) - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void decodeBinaryRecord(const std::array<unsigned char, kBinaryRecordBytes>& bytes,
                        RegressionRecord& record) {
  std::int64_t date[4];
  for (int i = 0; i < 4; ++i) {
    date[i] = static_cast<std::int64_t>(littleEndianField(bytes.data() + i * kFieldBytes));
  }
  record.date.year = date[0];
  record.date.month = date[1];
  record.date.day = date[2];
  record.date.hour = date[3];
  double p[kParameterCount];
  for (int i = 0; i < kParameterCount; ++i) {
    p[i] = std::bit_cast<double>(littleEndianField(bytes.data() + (4 + i) * kFieldBytes));
  }
  setParameters(record, p);
}

// The date of a record that is no end marker is a day of the calendar;
// `where` tells the record in `fileName`.
void requireRegressionDate(const RegressionRecord& record, DiagnosticsStream* diagnostics,
                           const std::string& fileName, const std::string& where) {
  const ModelDate& d = record.date;
  if (d.year == 0 && d.month == 0 && d.day == 0) return;
  ModelDate full = d;
  full.year = fullYearOfRegressionFile(d.year);
  meteo_text::requireCalendarDate(diagnostics, full, fileName + ", " + where);
}

enum class TextRecord { kRecord, kNoDate, kShort };

// Reads a text record line: the date and the eleven parameters.
TextRecord parseTextRecord(const std::string& line, RegressionRecord& record) {
  WordCursor words(line);
  if (!meteo_text::readDate(words, record.date)) return TextRecord::kNoDate;
  double p[kParameterCount];
  std::string_view word;
  for (double& value : p) {
    if (!words.next(word) || !meteo_text::leadingReal(word, value)) return TextRecord::kShort;
  }
  setParameters(record, p);
  return TextRecord::kRecord;
}

// Reads the next record of a regression file; false at the end of the file.
// A text line without all fifteen numbers, or a binary record whose date
// fields lie outside the int range, is a failure (code 49).
bool readRegressionRecord(LineReader& reader, bool text, RegressionRecord& record,
                          DiagnosticsStream* diagnostics, const std::string& fileName) {
  if (!text) {
    std::array<unsigned char, kBinaryRecordBytes> bytes{};
    if (reader.readBytes(reinterpret_cast<char*>(bytes.data()), bytes.size()) < bytes.size()) {
      return false;
    }
    decodeBinaryRecord(bytes, record);
    if (!meteo_text::isDateInRange(record.date)) {
      throwFatal(diagnostics, 49, "FATAL: \nerror reading a record of the regression file ",
                 fileName, ": its year, month, day or hour (", record.date.year, " ",
                 record.date.month, " ", record.date.day, " ", record.date.hour,
                 ") is no date");
    }
    requireRegressionDate(record, diagnostics, fileName,
                          "record at byte " + std::to_string(reader.offset() -
                                                            static_cast<std::int64_t>(kBinaryRecordBytes)));
    return true;
  }
  std::string line;
  while (reader.readLine(line)) {
    if (meteo_text::isBlankLine(line)) continue;
    if (parseTextRecord(line, record) != TextRecord::kRecord) {
      throwFatal(diagnostics, 49, "FATAL: \nerror reading a record of the regression file ",
                 fileName, ": year, month, day, hour and 11 parameters expected (line beginning \"",
                 line.substr(0, 60), "\")");
    }
    requireRegressionDate(record, diagnostics, fileName,
                          "line beginning \"" + line.substr(0, 60) + "\"");
    return true;
  }
  return false;
}

}  // namespace

void MeteoInput::findStartInRegressionFile(RegressionBuffer& regression) {
  std::string entry = "looking for starting date " + dateText(startDate_) + " for " +
                      name_ + " in " + regression.fileName;
  LineReader reader;
  if (!reader.open(regression.fileName, runFiles_)) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror opening file ", regression.fileName);
  }
  char head[5] = {};
  const std::size_t got = reader.readBytes(head, sizeof head);
  regression.text = got == sizeof head && head[0] == 'j' && head[1] == 'r' && head[3] == 'm' &&
                    head[4] == 'o';
  reader.seek(0);
  std::string line;
  if (regression.text) reader.readLine(line);  // the heading

  currentDate_ = ModelDate{};
  bool found = false;
  while (!found) {
    const std::int64_t recordStart = reader.offset();
    RegressionRecord record;
    if (regression.text) {
      if (!reader.readLine(line)) break;
      const TextRecord kind = parseTextRecord(line, record);
      // Lines before the start record that hold no date are passed over.
      if (kind == TextRecord::kNoDate) continue;
      requireRegressionDate(record, diagnostics_, regression.fileName,
                            "line beginning \"" + line.substr(0, 60) + "\"");
      record.date.year = fullYearOfRegressionFile(record.date.year);
      if (meteo_text::sameDate(record.date, startDate_) && kind == TextRecord::kShort) {
        throwFatal(diagnostics_, 49, "FATAL: \nerror reading the regression parameters of ",
                   dateWithHourText(startDate_), " in ",
                   regression.fileName);
      }
    } else {
      if (!readRegressionRecord(reader, false, record, diagnostics_, regression.fileName)) break;
      record.date.year = fullYearOfRegressionFile(record.date.year);
    }
    if (meteo_text::isMonthStart(record.date)) entry += ".";
    if (!meteo_text::sameDate(record.date, startDate_)) continue;
    found = true;
    currentDate_ = record.date;
    currentRegression = record;
    regression.startOffset = recordStart;
    regression.nextBlockOffset = reader.offset();
  }
  if (!found) {
    throwFatal(diagnostics_, 51, "FATAL: \nEOF reached: ", regression.fileName, ", date ",
               dateText(startDate_), ", ", startDate_.hour, ". h not found!");
  }
  writeEntry(diagnostics_, entry);
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", regression.fileName);

  regression.blockCapacity = kRegressionBlockRecords;
  regression.capacity = kRegressionBlockRecords;
  regression.records.resize(static_cast<std::size_t>(kRegressionBlockRecords) + 1);
  regression.position = regression.capacity + 1;
}

void MeteoInput::fillRegressionBuffer(int file) {
  RegressionBuffer& regression = regressionFiles.at(static_cast<std::size_t>(file));
  LineReader reader;
  if (!reader.open(regression.fileName, runFiles_)) {
    if (regression.text) {
      throwFatal(diagnostics_, 49, "FATAL: \nerror opening file ", regression.fileName);
    }
    throwFatal(diagnostics_, 49, "FATAL: error opening regression file ", regression.fileName,
               " in binary mode");
  }
  reader.seek(regression.nextBlockOffset);
  std::int64_t position = 0;
  regression.capacity = regression.blockCapacity;
  while (position < regression.capacity) {
    ++position;
    RegressionRecord& record = regression.records[static_cast<std::size_t>(position)];
    if (!readRegressionRecord(reader, regression.text, record, diagnostics_, regression.fileName)) {
      // The end of the file: this record marks the end of the data.
      record = RegressionRecord{};
      regression.capacity = position;
      break;
    }
  }
  regression.position = regression.capacity > 0 ? 1 : 0;
  regression.nextBlockOffset = reader.offset();
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", regression.fileName);
}

void MeteoInput::nextRegressionRecord(int file) {
  // With a station file (method 3) the station file decides the end.
  if (!(dateKey(currentDate_) < endDateKey_ || file != 0 || method_ == 3)) {
    endOfData_ = true;
    return;
  }
  if (endOfData_) return;
  RegressionBuffer& regression = regressionFiles.at(static_cast<std::size_t>(file));
  if (regression.position > regression.capacity) {
    fillRegressionBuffer(file);
    if (endOfData_) return;
  }
  RegressionRecord record = regression.records[static_cast<std::size_t>(regression.position)];
  if (record.date.year == 0 && record.date.month == 0 && record.date.day == 0) {
    endOfData_ = true;  // the record that marks the end of the data
    return;
  }
  record.date.year = fullYearOfRegressionFile(record.date.year);
  currentDate_ = record.date;
  currentRegression = record;
  ++regression.position;
}
