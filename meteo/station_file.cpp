// Station files: five heading lines (free text, altitude, x and y rows,
// station names), then one record per line: year, month, day, hour, the
// additional columns and one value per station.
#include <algorithm>
#include <cmath>
#include <string>

#include "meteo/input_text.h"
#include "meteo/station_input.h"

using meteo_text::LineReader;
using meteo_text::WordCursor;

namespace {

// Size of a station block: about 2 MB of records.
constexpr std::int64_t kStationBlockBytes = 2097152;

// Station files write two-digit years for the 1900s.
std::int64_t fullYearOfStationFile(std::int64_t year) { return year < 100 ? year + 1900 : year; }

// Reads the station values of a record; a value that is absent, not a
// number, not finite or outside -nodataValue..nodataValue is missing.
void readStationValues(WordCursor& words, int count, double nodataValue, double* values) {
  const double missing = missingStationValue(nodataValue);
  std::string_view word;
  for (int s = 1; s <= count; ++s) {
    double v = 0.0;
    if (!words.next(word) || !meteo_text::leadingReal(word, v) || !std::isfinite(v) ||
        v < -nodataValue || v > nodataValue) {
      v = missing;
    }
    values[s] = v;
  }
}

}  // namespace

void MeteoInput::readStationHeader(StationTable& table) {
  std::string entry = "reading station description for " + name_ + " from " + table.fileName + " ...";
  LineReader reader;
  if (!reader.open(table.fileName)) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror opening ", table.fileName);
  }
  std::string freeText;
  std::string rows[3];  // altitude, x, y
  reader.readLine(freeText);
  for (auto& row : rows) reader.readLine(row);

  // The stations are the leading numeric words of the altitude row after
  // the date and additional columns.
  table.altitude.assign(1, 0.0);
  {
    WordCursor words(rows[0]);
    words.skip(4 + table.additionalColumns);
    std::string_view word;
    double h = 0.0;
    while (words.next(word) && meteo_text::leadingReal(word, h)) table.altitude.push_back(h);
  }
  table.count = static_cast<int>(table.altitude.size()) - 1;
  if (table.count < 1) {
    throwFatal(diagnostics_, 49, "FATAL: \nno station found in the altitude row (line 2) of ",
               table.fileName, " for ", name_);
  }
  entry += " (" + std::to_string(table.count) + ") Stationen ";

  const char* rowNames[3] = {"altitude", "x", "y"};
  std::vector<double>* targets[3] = {&table.altitude, &table.x, &table.y};
  for (int r = 1; r < 3; ++r) {
    std::vector<double>& target = *targets[r];
    target.assign(static_cast<std::size_t>(table.count) + 1, 0.0);
    WordCursor words(rows[r]);
    words.skip(4 + table.additionalColumns);
    std::string_view word;
    for (int s = 1; s <= table.count; ++s) {
      if (!words.next(word)) {
        throwFatal(diagnostics_, 49, "FATAL: \nthe ", rowNames[r], " row (line ", r + 2, ") of ",
                   table.fileName, " holds fewer than ", table.count,
                   " station values (the number of stations of its altitude row)");
      }
      // A word that is no number gives 0, as the C library's strtod does.
      double v = 0.0;
      meteo_text::leadingReal(word, v);
      target[static_cast<std::size_t>(s)] = v;
    }
  }
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);

  table.value.assign(static_cast<std::size_t>(table.count) + 1, missingStationValue(nodataValue_));
  writeEntry(diagnostics_, entry);
}

void MeteoInput::findStartInStationFile(StationTable& table) {
  std::string entry = "looking for starting date " + meteo_text::dayMonthYear(startDate_) + " for " +
                      name_ + " in " + table.fileName;
  LineReader reader;
  if (!reader.open(table.fileName)) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror opening file ", table.fileName);
  }
  std::string line;
  for (int i = 0; i < 5; ++i) reader.readLine(line);  // headings and station names

  std::fill(table.value.begin(), table.value.end(), missingStationValue(nodataValue_));
  bool found = false;
  while (!found && reader.readLine(line)) {
    WordCursor words(line);
    ModelDate date;
    // Lines before the start record that hold no date are passed over.
    if (!meteo_text::readDate(words, date)) continue;
    date.year = fullYearOfStationFile(date.year);
    if (meteo_text::isMonthStart(date)) entry += ".";
    if (!meteo_text::sameDate(date, startDate_)) continue;
    found = true;
    words.skip(table.additionalColumns);
    readStationValues(words, table.count, nodataValue_, table.value.data());
    table.recordDate = date;
    table.startOffset = reader.lineStart();
    table.nextBlockOffset = reader.offset();
  }
  if (!found) {
    throwFatal(diagnostics_, 51, "FATAL: \nfile ", table.fileName, " dosnt contain date ",
               meteo_text::dayMonthYear(startDate_), ", hour ", startDate_.hour, "(feof)!");
  }
  table.allEqual = false;
  writeEntry(diagnostics_, entry);
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);

  // Read-ahead buffer of about 2 MB; the first advance fills it.
  table.blockCapacity =
      std::max<std::int64_t>(1, kStationBlockBytes / (8 * (table.count + 1) + 32));
  table.capacity = table.blockCapacity;
  table.buffer.resize(static_cast<std::size_t>(table.blockCapacity) + 1);
  for (auto& record : table.buffer) record.values.assign(static_cast<std::size_t>(table.count) + 1, 0.0);
  table.position = table.capacity + 1;
}

void MeteoInput::fillStationBuffer(int file) {
  StationTable& table = stationTables.at(static_cast<std::size_t>(file));
  LineReader reader;
  if (!reader.open(table.fileName)) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror opening file ", table.fileName);
  }
  reader.seek(table.nextBlockOffset);
  std::string line;
  std::int64_t position = 0;
  table.capacity = table.blockCapacity;
  while (position < table.capacity) {
    ++position;
    StationRecord& record = table.buffer[static_cast<std::size_t>(position)];
    bool haveLine = false;
    while ((haveLine = reader.readLine(line)) && meteo_text::isBlankLine(line)) {
    }
    if (!haveLine) {
      // The end of the file: this record marks the end of the data.
      record.date = ModelDate{};
      table.capacity = position;
      break;
    }
    WordCursor words(line);
    if (!meteo_text::readDate(words, record.date)) {
      throwFatal(diagnostics_, 49, "FATAL: \nerror reading the date of a record in ",
                 table.fileName, " (line beginning \"", line.substr(0, 60), "\")");
    }
    words.skip(table.additionalColumns);
    readStationValues(words, table.count, nodataValue_, record.values.data());
  }
  table.position = table.capacity > 0 ? 1 : 0;
  table.nextBlockOffset = reader.offset();
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);
}

void MeteoInput::nextStationRecord(int file) {
  StationTable& table = stationTables.at(static_cast<std::size_t>(file));
  if (dateKey(table.recordDate) >= endDateKey_) {
    endOfData_ = true;
    return;
  }
  if (table.position > table.capacity) fillStationBuffer(file);
  if (endOfData_) return;

  const StationRecord& record = table.buffer[static_cast<std::size_t>(table.position)];
  ModelDate date = record.date;
  if (date.year == 0) {
    if (date.month == 0 && date.day == 0) {
      endOfData_ = true;  // the record that marks the end of the data
      return;
    }
    date.year = 1900;
  } else if (date.year >= 1 && date.year <= 99) {
    date.year += 1900;
  }
  table.recordDate = date;

  std::copy(record.values.begin() + 1, record.values.end(), table.value.begin() + 1);
  bool anyValid = false;
  double lowest = 0.0;
  double highest = 0.0;
  for (int s = 1; s <= table.count; ++s) {
    const double v = table.value[static_cast<std::size_t>(s)];
    if (v < -nodataValue_) continue;
    if (!anyValid) {
      lowest = highest = v;
      anyValid = true;
    } else {
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  table.allEqual = !anyValid || lowest == highest;
  ++table.position;
}
