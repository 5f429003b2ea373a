// Station files: five heading lines (free text, altitude, x and y rows,
// station names), then one record per line: year, month, day, hour, the
// additional columns and one value per station.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <string>

#include "core/run_files.h"
#include "meteo/input_text.h"
#include "meteo/station_input.h"

using meteo_text::LineReader;
using meteo_text::WordCursor;

namespace {

// Size of a station block: about 2 MB of records.
constexpr std::int64_t kStationBlockBytes = 2097152;
// Heading lines before the first record: free text, altitude, x, y, names.
constexpr int kHeadingLines = 5;

std::string lineOf(const std::string& fileName, std::int64_t line) {
  return fileName + ", line " + std::to_string(line);
}

}  // namespace

// Stores word s of the rest of the line in values[s], so `values` needs table.count + 1 entries
// and index 0 is left alone. The caller has already moved the cursor past the date and the
// additional columns. A record with more or fewer words than table.count stops with code 49,
// because its values could not be matched to stations.
void MeteoInput::readRawRecordValues(WordCursor& words, const StationTable& table,
                                     std::int64_t line, double* values) const {
  std::string_view word;
  int s = 0;
  while (words.next(word)) {
    // The count is checked before the store at the end of the loop, so a surplus word cannot write
    // past values[table.count].
    if (++s > table.count) {
      throwFatal(diagnostics_, 49, "FATAL: \nerror reading ", lineOf(table.fileName, line),
                 ": the record holds more values than the ", table.count,
                 " station columns of its heading rows");
    }
    double v = 0.0;
    switch (meteo_text::readNumberWord(word, v)) {
      case meteo_text::NumberWord::finite:
        break;
      case meteo_text::NumberWord::notFinite:
        // A number that is not finite is no reading error: it is kept as NaN here, and
        // markMissingValues later replaces it.
        v = std::numeric_limits<double>::quiet_NaN();
        break;
      case meteo_text::NumberWord::none:
        throwFatal(diagnostics_, 49, "FATAL: \nerror reading ", lineOf(table.fileName, line),
                   ": the value \"", std::string(word), "\" of station ", s,
                   " is no number");
    }
    values[s] = v;
  }
  if (s < table.count) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror reading ", lineOf(table.fileName, line),
               ": the record holds ", s, " values, but the heading rows of the file give ",
               table.count, " station columns");
  }
}

// Replaces, in place, raw values that are not finite or lie outside -nodataValue_..nodataValue_.
// The bounds themselves are valid: with nodataValue_ = 9999, -9999 stays and -9999.5 is replaced.
// countMissingValues and markEqualValues test only for v < -nodataValue_, so NaN and too large
// values must be gone before they run.
void MeteoInput::markMissingValues(const StationTable& table, double* values) const {
  const double missing = missingStationValue(nodataValue_);
  for (int s = 1; s <= table.count; ++s) {
    double& v = values[s];
    if (!std::isfinite(v) || v < -nodataValue_ || v > nodataValue_) v = missing;
  }
}

// Keeps, for each station, the first raw value that markMissingValues would replace. It has to run
// before that method, which overwrites the raw value; the range test is the same one, negated.
// fillStationBuffer calls it while reading ahead, so the noted value can belong to a record that
// has not been taken yet.
void MeteoInput::noteFirstMissingValues(StationTable& table, const double* values) const {
  if (!countingMissing_) return;
  if (table.missing.size() != table.value.size()) table.missing.assign(table.value.size(), {});
  for (int s = 1; s <= table.count; ++s) {
    const double v = values[s];
    if (std::isfinite(v) && v >= -nodataValue_ && v <= nodataValue_) continue;
    MissingStationValues& missing = table.missing[static_cast<std::size_t>(s)];
    if (missing.firstValueNoted) continue;
    missing.firstValueNoted = true;
    missing.firstValue = v;
  }
}

// Compares the lowest and highest value that is not below -nodataValue. Stations with 3, missing,
// 3 give allEqual true, and so do a single valid value or none at all; 3 and 4 give false.
void markEqualValues(StationTable& table, double nodataValue) {
  bool anyValid = false;
  double lowest = 0.0;
  double highest = 0.0;
  for (int s = 1; s <= table.count; ++s) {
    const double v = table.value[static_cast<std::size_t>(s)];
    if (v < -nodataValue) continue;
    if (!anyValid) {
      lowest = highest = v;
      anyValid = true;
    } else {
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
  }
  table.allEqual = !anyValid || lowest == highest;
}

// The start record and every later one are marked alike, so that a run
// that starts on a day computes it as a run that reaches it does.
void MeteoInput::takeRecordValues(StationTable& table) {
  // recordDate has to be set before this point, since countMissingValues stores it. The count is
  // taken before the screening and the equality flag after it, so the flag describes the values
  // the screening leaves.
  countMissingValues(table);
  screenTakenValues(table);
  markEqualValues(table, nodataValue_);
}

void MeteoInput::countMissingValues(StationTable& table) {
  if (!countingMissing_) return;
  // A list whose size differs from that of the values is built anew, which clears its counts;
  // otherwise they run on from record to record.
  if (table.missing.size() != table.value.size()) table.missing.assign(table.value.size(), {});
  for (int s = 1; s <= table.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    if (!(table.value[i] < -nodataValue_)) continue;
    // The old count is compared, so the date is stored at the station's first missing record and
    // kept from then on.
    if (table.missing[i].count++ == 0) table.missing[i].first = table.recordDate;
  }
}

void MeteoInput::openStationFile(meteo_text::LineReader& reader, const std::string& fileName,
                                 const char* failure) const {
  if (reader.open(fileName, runFiles_)) return;
  // errno is copied at once, because the calls that build the message may change it.
  const int reason = errno;
  throwFatal(diagnostics_, 49, "FATAL: ", failure, fileName, ". ",
             runFiles_.openFailureText(fileName, reason));
}

// The altitude row sets the number of stations, and the x, y and names rows are held to it. Has to
// run before findStartInStationFile, which relies on table.count and on the value vector sized
// here. The station vectors have count + 1 entries, with station s at index s.
void MeteoInput::readStationHeader(StationTable& table) {
  std::string entry = "reading station description for " + name_ + " from " + table.fileName + " ...";
  LineReader reader;
  openStationFile(reader, table.fileName, "error opening ");
  std::string freeText;
  std::string rows[4];  // altitude, x, y, names
  reader.readLine(freeText);
  for (auto& row : rows) reader.readLine(row);
  // Four date words and the additional columns precede the first station: with additionalColumns =
  // 1, five words are skipped and the sixth belongs to station 1.
  const int headings = 4 + table.additionalColumns;

  // The stations are the leading numeric words of the altitude row after
  // the date and additional columns; nothing else may follow them.
  table.altitude.assign(1, 0.0);
  {
    WordCursor words(rows[0]);
    words.skip(headings);
    std::string_view word;
    double h = 0.0;
    bool more = words.next(word);
    while (more && meteo_text::readNumberWord(word, h) == meteo_text::NumberWord::finite) {
      table.altitude.push_back(h);
      more = words.next(word);
    }
    // A word that ends the loop before any altitude was read is left to the test of table.count
    // below, which reports that no station was found.
    if (more && table.altitude.size() > 1) {
      throwFatal(diagnostics_, 49, "FATAL: \nerror reading the altitude row (line 2) of ",
                 table.fileName, ": \"", std::string(word), "\" after ",
                 table.altitude.size() - 1,
                 " station altitudes is no altitude; the row holds one number a station column");
    }
  }
  table.count = static_cast<int>(table.altitude.size()) - 1;
  if (table.count < 1) {
    throwFatal(diagnostics_, 49, "FATAL: \nno station found in the altitude row (line 2) of ",
               table.fileName, " for ", name_);
  }
  entry += " (" + std::to_string(table.count) + ") Stationen ";

  // The x, y and names rows hold one entry a station column, as the
  // altitude row: a row of another length would shift the stations.
  const char* rowNames[4] = {"altitude", "x", "y", "names"};
  // Slot 0 keeps the indices in step with `rows`; the loop starts at 1, so the altitudes read
  // above are not cleared.
  std::vector<double>* targets[3] = {&table.altitude, &table.x, &table.y};
  table.names.assign(static_cast<std::size_t>(table.count) + 1, std::string());
  for (int r = 1; r < 4; ++r) {
    if (r < 3) targets[r]->assign(static_cast<std::size_t>(table.count) + 1, 0.0);
    WordCursor words(rows[r]);
    words.skip(headings);
    std::string_view word;
    int found = 0;
    while (words.next(word)) {
      // Surplus words are counted but not stored, so that the message below can give the real
      // number of entries.
      if (++found > table.count) continue;
      const auto s = static_cast<std::size_t>(found);
      if (r == 3) {
        table.names[s] = std::string(word);
        continue;
      }
      double v = 0.0;
      if (meteo_text::readNumberWord(word, v) != meteo_text::NumberWord::finite) {
        throwFatal(diagnostics_, 49, "FATAL: \nerror reading the ", rowNames[r], " row (line ",
                   r + 2, ") of ", table.fileName, ": \"", std::string(word),
                   "\" of station ", found, " is no number");
      }
      (*targets[r])[s] = v;
    }
    if (found != table.count) {
      throwFatal(diagnostics_, 49, "FATAL: \nthe ", rowNames[r], " row (line ", r + 2, ") of ",
                 table.fileName, " holds ", found, " station entries, but its altitude row ",
                 table.count, "; every heading row has one entry a station column");
    }
  }
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);

  table.value.assign(static_cast<std::size_t>(table.count) + 1, missingStationValue(nodataValue_));
  table.missing.assign(static_cast<std::size_t>(table.count) + 1, {});
  writeEntry(diagnostics_, entry);
}

// Scans from the top of the file to the record of startDate_, makes it the current record and
// stores where reading goes on. Reaching the end of the file without that date stops with code 51.
void MeteoInput::findStartInStationFile(StationTable& table) {
  std::string entry = "looking for starting date " + dateText(startDate_) + " for " +
                      name_ + " in " + table.fileName;
  LineReader reader;
  openStationFile(reader, table.fileName, "error opening file ");
  std::string line;
  for (int i = 0; i < kHeadingLines; ++i) reader.readLine(line);  // headings and station names
  std::int64_t lineNumber = kHeadingLines;

  std::fill(table.value.begin(), table.value.end(), missingStationValue(nodataValue_));
  bool found = false;
  while (!found && reader.readLine(line)) {
    ++lineNumber;
    WordCursor words(line);
    ModelDate date;
    // Lines before the start record that hold no date are passed over.
    if (!meteo_text::readDate(words, date)) continue;
    // The end marker before the start record is no start either.
    if (!meteo_text::takeStationRecordYear(date)) continue;
    // Dated records before the start must hold a calendar date too, but their station values are
    // not read.
    meteo_text::requireCalendarDate(diagnostics_, date, lineOf(table.fileName, lineNumber));
    if (meteo_text::isMonthStart(date)) entry += ".";
    if (!meteo_text::sameDate(date, startDate_)) continue;
    found = true;
    words.skip(table.additionalColumns);
    readRawRecordValues(words, table, lineNumber, table.value.data());
    noteFirstMissingValues(table, table.value.data());
    markMissingValues(table, table.value.data());
    table.recordDate = date;
    table.recordLine = lineNumber;
    table.startOffset = reader.lineStart();
    table.startLine = lineNumber;
    table.nextBlockOffset = reader.offset();
    table.nextBlockLine = lineNumber + 1;
  }
  if (!found) {
    throwFatal(diagnostics_, 51, "FATAL: \nfile ", table.fileName, " dosnt contain date ",
               dateText(startDate_), ", hour ", startDate_.hour, "(feof)!");
  }
  takeRecordValues(table);
  writeEntry(diagnostics_, entry);
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);

  // Read-ahead buffer of about 2 MB; the first advance fills it.
  table.blockCapacity =
      std::max<std::int64_t>(1, kStationBlockBytes / (8 * (table.count + 1) + 32));
  // With 10 stations a record counts as 8 * 11 + 32 = 120 bytes, so a block holds 2097152 / 120 =
  // 17476 records. The lower bound of 1 keeps a very wide file readable.
  table.capacity = table.blockCapacity;
  // Records use positions 1..blockCapacity; position 0 stays unused.
  table.buffer.resize(static_cast<std::size_t>(table.blockCapacity) + 1);
  for (auto& record : table.buffer) record.values.assign(static_cast<std::size_t>(table.count) + 1, 0.0);
  // nextStationRecord takes a position beyond the capacity as a used-up buffer.
  table.position = table.capacity + 1;
}

// Reads the next line that is not blank and returns false when there is none. Unlike in the search
// for the start, a line without a date is an error here (code 49). The values are left raw;
// fillStationBuffer marks the missing ones itself.
bool MeteoInput::readRecordLine(LineReader& reader, const StationTable& table,
                                std::int64_t& lineNumber, ModelDate& date,
                                double* values) const {
  std::string line;
  do {
    if (!reader.readLine(line)) return false;
    // Blank lines are counted too, so that messages name the true line.
    ++lineNumber;
  } while (meteo_text::isBlankLine(line));
  WordCursor words(line);
  if (!meteo_text::readDate(words, date)) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror reading the date of a record in ",
               lineOf(table.fileName, lineNumber), " (line beginning \"", line.substr(0, 60),
               "\")");
  }
  // The end marker aside, the date is a day of the calendar.
  ModelDate fullDate = date;
  // The year is taken on a copy, because the callers get `date` as read and call
  // takeStationRecordYear on it themselves. The end marker skips the calendar check, but its line
  // still has to hold one value per station.
  if (meteo_text::takeStationRecordYear(fullDate)) {
    meteo_text::requireCalendarDate(diagnostics_, fullDate, lineOf(table.fileName, lineNumber));
  }
  words.skip(table.additionalColumns);
  readRawRecordValues(words, table, lineNumber, values);
  return true;
}

// Starts a pass over the records with its own reader, apart from the block buffer.
// findStartInStationFile must have set startOffset; the first nextRunRecord call then delivers the
// start record again.
void MeteoInput::openRunRecords(RunRecords& records, const StationTable& table) const {
  openStationFile(records.reader, table.fileName, "error opening file ");
  records.reader.seek(table.startOffset);
  records.line = table.startLine - 1;
  records.values.assign(static_cast<std::size_t>(table.count) + 1, 0.0);
  records.ended = false;
}

bool MeteoInput::nextRunRecord(RunRecords& records, const StationTable& table) const {
  if (records.ended) return false;
  if (!readRecordLine(records.reader, table, records.line, records.date,
                      records.values.data()) ||
      !meteo_text::takeStationRecordYear(records.date)) {
    records.ended = true;
    if (!records.reader.close()) {
      throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);
    }
    return false;
  }
  // The first record at or after the end date is still delivered; `ended` makes the following call
  // return false.
  if (dateKey(records.date) >= endDateKey_) {
    records.ended = true;
    if (!records.reader.close()) {
      throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);
    }
  }
  return true;
}

// Refills the buffer from position 1. The file is opened anew for each block, so nextBlockOffset
// and nextBlockLine carry the place from one block to the next. Old records are overwritten, so
// the buffer must be used up first.
void MeteoInput::fillStationBuffer(int file) {
  StationTable& table = stationTables.at(static_cast<std::size_t>(file));
  LineReader reader;
  openStationFile(reader, table.fileName, "error opening file ");
  reader.seek(table.nextBlockOffset);
  std::int64_t lineNumber = table.nextBlockLine - 1;
  std::int64_t position = 0;
  table.capacity = table.blockCapacity;
  while (position < table.capacity) {
    ++position;
    StationRecord& record = table.buffer[static_cast<std::size_t>(position)];
    if (!readRecordLine(reader, table, lineNumber, record.date, record.values.data())) {
      // The end of the file: this record marks the end of the data.
      record.date = ModelDate{};
      // The closing record counts towards the capacity, so that nextStationRecord reaches it: with
      // three records left, capacity becomes 4 and position 4 is the end.
      table.capacity = position;
      break;
    }
    record.line = lineNumber;
    noteFirstMissingValues(table, record.values.data());
    markMissingValues(table, record.values.data());
  }
  table.position = table.capacity > 0 ? 1 : 0;
  table.nextBlockOffset = reader.offset();
  table.nextBlockLine = lineNumber + 1;
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);
}

void MeteoInput::nextStationRecord(int file) {
  StationTable& table = stationTables.at(static_cast<std::size_t>(file));
  // The test looks at the record already taken, so the first record at or after the end date is
  // still used and the next call ends the data. table.value then keeps its last values.
  if (dateKey(table.recordDate) >= endDateKey_) {
    endOfData_ = true;
    return;
  }
  if (table.position > table.capacity) fillStationBuffer(file);
  // endOfData_ belongs to the whole MeteoInput, not to one table: once one file has ended, the
  // others take no further record.
  if (endOfData_) return;

  const StationRecord& record = table.buffer[static_cast<std::size_t>(table.position)];
  ModelDate date = record.date;
  if (!meteo_text::takeStationRecordYear(date)) {
    endOfData_ = true;  // the record that marks the end of the data
    return;
  }
  table.recordDate = date;
  table.recordLine = record.line;

  std::copy(record.values.begin() + 1, record.values.end(), table.value.begin() + 1);
  takeRecordValues(table);
  ++table.position;
}
