// PLACEHOLDER of the meteorological input: steps through the dates of its
// input file (see meteo_interpolator.h).

#include "meteo/meteo_interpolator.h"

#include <fstream>
#include <sstream>

#include "core/diagnostics_stream.h"

namespace {

// Steps through the dates of one input file and computes no grid values. The constructor reads the
// control section for the file name, then loads the dates from the start date on into
// recordDates_. From there advanceRecord moves nextRecord_ through that list until the end date or
// the last record, and interpolate compares the model date with the current one. rewindInput
// returns to the start of the list without reading the file again.
constexpr int kHeadingLines = 5;
// Years below 100 are taken as 19xx: 84 becomes 1984 and 5 becomes 1905, while 1984 stays as it
// is.
constexpr std::int64_t kTwoDigitYearLimit = 100;
constexpr std::int64_t kCenturyOffset = 1900;

bool sameDate(const ModelDate& a, const ModelDate& b) {
  return a.hour == b.hour && a.day == b.day && a.month == b.month && a.year == b.year;
}

}  // namespace

// Failures do not leave the constructor: a thrown int becomes the error code and anything else
// becomes 103. The object then exists but may be half set up, so the caller has to look at error
// first.
meteointerpol::meteointerpol(int& error, DiagnosticsStream* diagnosticsStream,
                             StatisticsRegistry* /*statisticsRegistry*/,
                             int /*statisticsRegistrySize*/, const std::string& name,
                             const SubmodelSettings& settings, int resultGridIndexArgument)
    : modelobject(diagnosticsStream, settings.controlFilePath, settings.modelObjectOptions()),
      resultGridIndex(resultGridIndexArgument) {
  error = 0;
  try {
    moduleName = name;
    writeEntry(diagnostics, "DEBUG: initializing interpolator for ", moduleName);
    minToIntEnd = settings.minToIntEnd;
    hoursToIntervalEnd = minToIntEnd / kMinutesPerHour;
    gridRegistry = settings.gridRegistry;
    ncols = settings.ncols;
    nrows = settings.nrows;
    firstRow = settings.firstRow;
    lastRow = settings.lastRow;
    nodata = settings.nodata;
    startDate = settings.startDate;
    endDate = settings.endDate;
    endDateKey = dateKey(endDate);
    // Must come before readRecordDates, which opens the file named in this section.
    readControlSection();
    readRecordDates();
  } catch (int code) {
    error = code;
  } catch (...) {
    error = 103;
  }
}

void meteointerpol::readControlSection() {
  openControlFile();
  findSection("[" + moduleName + "]", true);
  readValue(interpolationMethod, "interpolation method for ");
  readValue(inputFileName, "name of the station data file for ");
  if (!closeFile(controlFile)) throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
}

void meteointerpol::readRecordDates() {
  std::ifstream file(inputFileName);
  if (!file) throwFatal(diagnostics, 49, "FATAL: \nerror opening ", inputFileName);
  std::string line;
  for (int i = 0; i < kHeadingLines && std::getline(file, line); ++i) {
  }
  bool startFound = false;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    ModelDate date;
    // Reading ends at the first line that does not begin with four whole numbers, a blank line
    // included. Further columns are ignored.
    if (!(fields >> date.year >> date.month >> date.day >> date.hour)) break;
    if (date.year < kTwoDigitYearLimit) date.year += kCenturyOffset;
    // Lines before the start date are skipped. Once it is found every later line is kept, even
    // beyond the end date, which advanceRecord checks.
    if (!startFound && !sameDate(date, startDate)) continue;
    startFound = true;
    recordDates_.push_back(date);
  }
  // Past this check recordDates_ holds at least the start record, so front() is valid.
  if (!startFound) {
    throwFatal(diagnostics, 51, "FATAL: \nfile ", inputFileName, " dosnt contain date ",
               startDate.day, ".", startDate.month, ".", startDate.year, ", hour ", startDate.hour,
               "(feof)!");
  }
  recordDate_ = recordDates_.front();
  currentDate = recordDate_;
  // The start record, index 0, is already current, so the next advance takes index 1.
  nextRecord_ = 1;
}

void meteointerpol::getCurrentDate(std::int64_t& hour, std::int64_t& day, std::int64_t& month,
                                   std::int64_t& year) const {
  hour = currentDate.hour;
  day = currentDate.day;
  month = currentDate.month;
  year = currentDate.year;
}

void meteointerpol::interpolate(std::int64_t hour, std::int64_t day, std::int64_t month,
                                std::int64_t year) {
  // A differing date is only logged and the run goes on.
  if (!sameDate(ModelDate{hour, day, month, year}, currentDate)) {
    writeEntry(diagnostics, "WARNING: date of the data of ", moduleName, " (", currentDate.day,
               ".", currentDate.month, ".", currentDate.year, " ", currentDate.hour,
               ") differs from the model date ", day, ".", month, ".", year, " ", hour);
  }
}

void meteointerpol::advanceRecord() {
  if (endOfData) return;
  // The record of the end date is still handed out; the call after it sets endOfData and leaves
  // currentDate unchanged.
  if (dateKey(recordDate_) >= endDateKey || nextRecord_ >= recordDates_.size()) {
    endOfData = true;
    return;
  }
  recordDate_ = recordDates_[nextRecord_++];
  currentDate = recordDate_;
}

// With the end moved to the current record, the next advanceRecord ends the data.
void meteointerpol::stopAtCurrentDate() {
  endDate = currentDate;
  endDateKey = dateKey(endDate);
}

void meteointerpol::rewindInput() {
  endOfData = false;
  // Set to 0 and not 1, so that the next advanceRecord takes the start record again. Until then
  // currentDate keeps its old value.
  nextRecord_ = 0;
  recordDate_ = startDate;
}

void meteointerpol::deleteModule() {
  writeEntry(diagnostics, "DEBUG: deleting interpolator for ", moduleName);
  recordDates_.clear();
  modelobject::deleteModule();
}
