// Set-up of an interpolator's input files by method, and the per-step
// advance, rewinding and end of the data.
#include <cmath>
#include <string>
#include <utility>

#include "core/value_checks.h"
#include "meteo/input_text.h"
#include "meteo/station_input.h"

namespace {

// Prepares the input files an interpolation method needs and then steps them one record at a time.
// The method code chooses the path: station tables, regression buffers or a list of grids, and
// method 3 uses stations together with regression. setUp comes first and places each file at its
// start record; advanceRecord then moves the files on, keeps their dates equal and leaves the
// shared date in currentDate_. When endOfData_ is set, the missing values counted so far are
// reported once. rewindInput puts the files back so that the next advanceRecord takes the start
// records again.
const char* const kRule77 =
    "-----------------------------------------------------------------------------";

}  // namespace

MeteoInput::MeteoInput(DiagnosticsStream* diagnostics, std::string name, int method,
                       double nodataValue, const ModelDate& startDate, const ModelDate& endDate,
                       RunFiles& runFiles)
    : diagnostics_(diagnostics),
      runFiles_(runFiles),
      name_(std::move(name)),
      method_(method),
      nodataValue_(nodataValue),
      startDate_(startDate),
      endDate_(endDate),
      endDateKey_(dateKey(endDate)) {
  // No data yet: every field of the current date is -nodataValue - 1.
  const std::int64_t noDate = -static_cast<std::int64_t>(std::trunc(nodataValue)) - 1;
  // With a nodataValue of 9999 each field becomes -10000, which no calendar date can equal. setUp
  // gives this date to each station table before its file is searched.
  currentDate_ = ModelDate{noDate, noDate, noDate, noDate};
  gridList.recordDate = currentDate_;
}

// Methods 2 and 9 are the ones from 1 to 12 left out: method 9 takes its single file as a list of
// grids.
bool MeteoInput::usesStationFiles(int method) {
  return method == 1 || (method >= 3 && method <= 8) || (method >= 10 && method <= 12);
}

// Station files are handled before regression files, so for method 3 currentDate_ already holds
// the station record's date when the regression files are searched. A missing file name stops with
// code 49 before front() is used on an empty list.
void MeteoInput::setUp(const std::vector<StationFileName>& stationFiles,
                       const std::vector<std::string>& regressionFileNames) {
  if (usesStationFiles(method_) || method_ == 9) {
    if (stationFiles.empty()) {
      throwFatal(diagnostics_, 49, "FATAL: error reading station data file name nr. ", 0,
                 " for interpolation of ", name_);
    }
  }
  if (usesStationFiles(method_)) {
    stationTables.clear();
    stationTables.reserve(stationFiles.size());
    for (const auto& file : stationFiles) {
      StationTable table;
      table.fileName = file.fileName;
      table.additionalColumns = file.additionalColumns;
      table.recordDate = currentDate_;
      readStationHeader(table);
      // The header must be read by now, since the check needs the station count and coordinates.
      // The first file has nothing to be compared with and becomes the reference for the later
      // ones.
      if (!stationTables.empty()) checkStationFilesMatch(stationTables.front(), table);
      findStartInStationFile(table);
      stationTables.push_back(std::move(table));
    }
    currentDate_ = stationTables.front().recordDate;
  }
  if (usesRegressionFile(method_)) {
    regressionFiles.clear();
    for (const auto& fileName : regressionFileNames) {
      RegressionBuffer regression;
      regression.fileName = fileName;
      findStartInRegressionFile(regression);
      regressionFiles.push_back(std::move(regression));
    }
    // An empty name list passes the loop untouched and is stopped here, so later steps can rely on
    // at least one regression buffer.
    if (regressionFiles.empty()) {
      throwFatal(diagnostics_, 49, "FATAL: no regression file given for interpolation of ", name_);
    }
  }
  if (method_ == 9) {
    gridList.fileName = stationFiles.front().fileName;
    gridList.additionalColumns = stationFiles.front().additionalColumns;
    // The grid list has the same heading as a station file, so a temporary table reads it and is
    // then dropped. Element 1 of its altitude, x and y rows supplies the cell size and the
    // reference corner of the grids.
    StationTable header;
    header.fileName = gridList.fileName;
    header.additionalColumns = gridList.additionalColumns;
    readStationHeader(header);
    gridList.referenceCellSize = header.altitude[1];
    gridList.referenceX = header.x[1];
    gridList.referenceY = header.y[1];
    findStartInGridList();
    currentDate_ = gridList.recordDate;
  }
}

void MeteoInput::checkStationFilesMatch(const StationTable& first, const StationTable& other) const {
  // The counts are compared first because the loop below uses one index for both tables.
  if (other.count != first.count) {
    throwFatal(diagnostics_, 73,
               "FATAL: \n------- Error 73 in Interpolation input data ---------\n",
               "meteorological station files ", other.fileName, " \nand ", first.fileName,
               " contain a different number of stations \n(", other.count, " and ", first.count,
               ", resp.)\nthese data has to be identical in both files for interpolation method "
               "6\n------- Program terminated due to input data error ---------\n\n");
  }
  for (int s = 1; s <= first.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    // The comparison is exact, without tolerance: altitudes of 512 and 512.1 stop the run with
    // code 73. Stations are numbered from 1.
    if (other.altitude[i] != first.altitude[i] || other.x[i] != first.x[i] ||
        other.y[i] != first.y[i]) {
      throwFatal(diagnostics_, 73,
                 "FATAL: \n------- Error 73 in Interpolation input data ---------\n",
                 "Altitude and/or coordinates of station ", s,
                 " are different in\nmeteorological station files ", other.fileName, "\nH: ",
                 other.altitude[i], ",\tX: ", other.x[i], "\tY: ", other.y[i], "\nand\n",
                 first.fileName, "\nH: ", first.altitude[i], ",\tX: ", first.x[i], "\tY: ",
                 first.y[i],
                 "\nThese data has to be identical in both files for interpolation method 6\n"
                 "------- Program terminated due to input data error ---------\n\n");
    }
  }
}

// Takes one record from every file of the method. Stations go first because with method 3 their
// date is the one the regression record has to match.
void MeteoInput::advanceRecord() {
  if (usesStationFiles(method_)) {
    for (std::size_t f = 0; f < stationTables.size(); ++f) {
      nextStationRecord(static_cast<int>(f));
      // The first file sets the date that the remaining files are measured against in the loop
      // below.
      if (f == 0) currentDate_ = stationTables.front().recordDate;
    }
    // Once the data have ended the files are no longer stepped, so their
    // dates are compared only while data are taken.
    bool inStep = true;
    for (const auto& table : stationTables) {
      inStep = inStep && meteo_text::sameDate(table.recordDate, currentDate_);
    }
    if (!endOfData_ && !inStep) {
      std::string text = "FATAL: error reading date from stationfiles:";
      for (const auto& table : stationTables) {
        text += "\nfile " + table.fileName + ": YYYY=" + std::to_string(table.recordDate.year) +
                ", MM=" + std::to_string(table.recordDate.month) +
                ", DD=" + std::to_string(table.recordDate.day) +
                ", HH=" + std::to_string(table.recordDate.hour) + " (line " +
                std::to_string(table.recordLine) + ")";
      }
      throwFatal(diagnostics_, 73, text);
    }
  }
  if (usesRegressionFile(method_)) {
    for (std::size_t i = 0; i < regressionFiles.size(); ++i) {
      // Kept because nextRegressionRecord moves currentDate_ on to the date of the record it
      // reads.
      const ModelDate before = currentDate_;
      nextRegressionRecord(static_cast<int>(i));
      // Without station files the first regression file sets the new date, so a change from hour 1
      // to hour 2 is expected at i = 0 and not compared. From i = 1 on, the date must stay as the
      // previous file left it. With method 3 the station date is already set, so i = 0 is compared
      // too.
      const bool compared = method_ == 3 || i > 0;
      if (compared && !endOfData_ && !meteo_text::sameDate(before, currentDate_)) {
        const std::string& firstFile =
            method_ == 3 ? stationTables.front().fileName : regressionFiles.front().fileName;
        throwFatal(diagnostics_, 52, "FATAL: ", kRule77, "\nerror in date column of ", name_,
                   " for IDW*Regress \n\nDate from station/regress file ", firstFile, ":\n",
                   dateWithHourText(before), "\n\nbut date from regres file ",
                   regressionFiles[i].fileName, ":\n", dateWithHourText(currentDate_), "\n\n",
                   kRule77, "\n");
      }
    }
  }
  if (method_ == 9) {
    nextGridListRecord();
    currentDate_ = gridList.recordDate;
  }
  if (endOfData_) reportMissingValues();
}

// Names the place of the current record for messages. Station files take precedence, so method 3
// gives the station file and its line; with no file set up the text is empty.
std::string MeteoInput::recordPlace() const {
  if (usesStationFiles(method_) && !stationTables.empty()) {
    const StationTable& table = stationTables.front();
    return table.fileName + ", line " + std::to_string(table.recordLine);
  }
  if (method_ == 9) return gridList.fileName;
  if (!regressionFiles.empty()) return regressionFiles.front().fileName;
  return std::string();
}

// Gives the words that follow "the first " in the warning. Without a noted value this is just
// "value"; NaN and infinity are put in words; with a scaling factor of 0.1, a value of 12000 is
// followed by its scaled 1200.
std::string MeteoInput::firstMissingText(const MissingStationValues& missing) const {
  if (!missing.firstValueNoted) return "value";
  const double v = missing.firstValue;
  if (!std::isfinite(v)) return "no finite number";
  std::string text = numberText(v);
  if (rule_.scalingFactor != 1.0) {
    text += " (" + scaledNumberText(v * rule_.scalingFactor) + " after the scaling factor " +
            numberText(rule_.scalingFactor) + ")";
  }
  return text;
}

// Called at each advance after the end and at each rewind. Counting stops on every call, but
// missingReported_ lets the warnings out only the first time.
void MeteoInput::reportMissingValues() {
  // Records taken again after the end (spin-up repetitions) are not counted.
  countingMissing_ = false;
  if (missingReported_) return;
  missingReported_ = true;
  reportSuspectValues();
  for (const StationTable& table : stationTables) {
    // Slot 0 is skipped as stations count from 1. A table without counters has size 0 and the loop
    // does not run.
    for (int s = 1; s < static_cast<int>(table.missing.size()); ++s) {
      const MissingStationValues& missing = table.missing[static_cast<std::size_t>(s)];
      // The conditional yields a temporary string whose life the const reference extends to the
      // end of the loop body.
      const std::string& name = table.names.size() > static_cast<std::size_t>(s)
                                    ? table.names[static_cast<std::size_t>(s)]
                                    : std::string();
      if (missing.count > 0) {
        writeEntry(diagnostics_, "WARNING: ", table.fileName, ": ",
                   static_cast<long long>(missing.count), " values of station ", s, " (", name,
                   ") are missing (beyond plus or minus ", nodataValue_,
                   " or not a finite number) and taken as missing for ", name_,
                   ", the first ", firstMissingText(missing), " on ",
                   dateWithHourText(missing.first));
      }
      // The bounds are dereferenced below, so they must be set. This warning is separate from the
      // one above, and one station can get both.
      if (missing.beyond > 0 && rule_.bounds != nullptr) {
        writeEntry(diagnostics_, "WARNING: ", table.fileName, ": ",
                   static_cast<long long>(missing.beyond), " values of station ", s, " (", name,
                   ") lie beyond what the ", rule_.bounds->name, " can be",
                   stationRangeClause(*rule_.bounds, missing.firstBeyondConditions,
                                      StationRangeUse::measurement,
                                      missing.firstBeyond,
                                      rule_.scalingFactor != 1.0
                                          ? ", after the scaling factor " +
                                                numberText(rule_.scalingFactor)
                                          : std::string()),
                   " and are taken as missing for ", name_, ", the first ",
                   numberText(missing.firstBeyondValue), " on ",
                   dateWithHourText(missing.firstBeyond));
      }
    }
  }
}

// Clears the end mark and closes the counting of missing values, so a repeated period does not add
// to the counts. No record is read here; the next advanceRecord does that.
void MeteoInput::rewindInput() {
  endOfData_ = false;
  reportMissingValues();
  if (usesStationFiles(method_)) {
    for (auto& table : stationTables) {
      table.nextBlockOffset = table.startOffset;
      table.nextBlockLine = table.startLine;
      // A position past the capacity marks the buffered rows as used up, so reading resumes from
      // the start offset set above.
      table.position = table.capacity + 1;
      table.recordDate = startDate_;
    }
  }
  if (usesRegressionFile(method_)) {
    for (auto& regression : regressionFiles) {
      regression.nextBlockOffset = regression.startOffset;
      regression.position = regression.capacity + 1;
    }
    // Only regression methods reset currentDate_ here. For the others it keeps its old date until
    // the next advanceRecord replaces it.
    currentDate_ = startDate_;
  }
  if (method_ == 9) {
    // The list may still be open in the middle: the next advance reopens
    // it at the start record.
    gridList.file.close();
    gridList.nextBlockOffset = gridList.startOffset;
    gridList.recordDate = startDate_;
  }
}

// The date and its key must change together, since the key is derived from the date.
void MeteoInput::stopAtCurrentDate() {
  endDate_ = currentDate_;
  endDateKey_ = dateKey(endDate_);
}
