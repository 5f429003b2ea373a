// Observed discharge and the goodness of fit of the routed discharge: the
// observed file is positioned at the run's start, a window of 21 rows moves
// along with the steps (each row the observation dated for its step; a step
// the file has no row for has no observation), and every step the routed discharge of each subbasin
// with an observed column is compared with the observations of the step and
// of the ten steps before and after it. The sums are turned into the
// goodness-of-fit tables at the end of the run.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "routing/routing_constants.h"
#include "routing/routing_model.h"

namespace {

constexpr std::uint64_t kObservedByteBudget = 1000000;  // [bytes] rows kept in memory
constexpr std::size_t kWindowRows = 2 * kLargestTimeShift + 1;
constexpr std::size_t kStepRow = kLargestTimeShift;  // the row of the current step
// Rows past the end of the file in the window while the step's own row
// still holds an observation (all the rows after it).
constexpr int kLastComparedEndCount = kLargestTimeShift;
constexpr int kTwoDigitYearBase = 1900;
constexpr int kLargestTwoDigitYear = 999;

// Statistics codes whose table publishes the observed value of every
// subbasin, and those that publish it for the first selected subbasin only.
bool publishesEverySubbasin(int code) {
  return (code >= 2000 && code <= 2999) || (code >= 4000 && code <= 4999);
}
bool publishesSelectedSubbasin(int code) { return code >= 5000 && code <= 6999; }

}  // namespace

void abflussmodellklasse::readObservedRowDate() {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  observedDischarge.getRowDate(year, month, day, hour);
  if (year <= kLargestTwoDigitYear) year += kTwoDigitYearBase;
  observedRowDate = ModelDate{hour, day, month, year};
}

// Moves the reader past the rows dated before `slot` [h]. Rows before the
// run's start are passed without a word; a later one lies between two steps
// or repeats a date, which is said once.
void abflussmodellklasse::skipObservedRowsBefore(std::int64_t slot) {
  while (observedDischarge.status() != TimeSeriesFile::kPastLastRow &&
         hoursSinceEpoch(observedRowDate) < slot) {
    if (observedRowTaken && !offStepRowReported) {
      offStepRowReported = true;
      writeEntry(diagnostics, "WARNING: observed discharge file ", observedDischargeFile,
                 ": its row of ", dateWithHourText(observedRowDate),
                 " is dated between two steps of the run or not after the row before it; "
                 "such rows are not compared (the steps last ",
                 observedStepHours, " h)");
    }
    observedDischarge.nextRow();
    if (observedDischarge.status() != TimeSeriesFile::kPastLastRow) readObservedRowDate();
  }
}

// The file has no row for the step of `slot` [h]: the next row it holds is
// dated later. Each gap is reported once, with the rows around it.
void abflussmodellklasse::reportObservedGap(std::int64_t slot) {
  if (slot < observedGapReportedUntil) return;
  const std::int64_t rowHours = hoursSinceEpoch(observedRowDate);
  observedGapReportedUntil = rowHours;
  const std::int64_t steps = (rowHours - slot + observedStepHours - 1) / observedStepHours;
  const std::string before = observedRowTaken
                                 ? "after its row of " + dateWithHourText(lastObservedDate)
                                 : "from the start of the run, " + dateWithHourText(runStart) + ",";
  writeEntry(diagnostics, "WARNING: observed discharge file ", observedDischargeFile,
             " holds no row for ", steps, steps == 1 ? " step " : " steps ", before,
             " up to its row of ", dateWithHourText(observedRowDate),
             ": the routed discharge of these steps is not compared");
}

void abflussmodellklasse::takeObservedRow(std::vector<double>& row) {
  bool observed = observedDischarge.status() != TimeSeriesFile::kPastLastRow;
  if (observed && observedByDate) {
    const std::int64_t slot = nextObservedSlot;
    nextObservedSlot += observedStepHours;
    skipObservedRowsBefore(slot);
    observed = observedDischarge.status() != TimeSeriesFile::kPastLastRow;
    if (observed && hoursSinceEpoch(observedRowDate) > slot) {
      reportObservedGap(slot);
      std::fill(row.begin(), row.end(), kNoObservedValue);
      return;
    }
  }
  if (!observed) {
    // Past the last row: no observation, rather than the last row once more.
    std::fill(row.begin(), row.end(), kNoObservedValue);
    ++observedEndCount;
    return;
  }
  for (int c = 1; c <= observedColumnCount; ++c) {
    row[static_cast<std::size_t>(c)] = observedDischarge.getValue(c - 1);
  }
  observedRowTaken = true;
  lastObservedDate = observedRowDate;
  observedDischarge.nextRow();
  if (observedDischarge.status() != TimeSeriesFile::kPastLastRow) readObservedRowDate();
}

void abflussmodellklasse::openObservedDischarge() {
  const std::string& name = observedDischargeFile;
  observedDischarge.open(name, 0, kObservedByteBudget, runFiles, diagnostics);
  const int status = observedDischarge.status();
  if (status == TimeSeriesFile::kOpenFailed) {
    writeEntry(diagnostics, "INFO: error opening ", name,
               "\nRouting will be done without comparison to observed discharge data!");
    observedEndCount = kLastComparedEndCount + 1;  // no step is compared
    return;
  }
  if (status == TimeSeriesFile::kUnreadable) {
    throwFatal(diagnostics, 203, "FATAL: error analysing or reading ", name, " at row ",
               observedDischarge.cursor() + 1,
               " or before \n(e.g. due to wrong formatting or wrong number of columns or start "
               "date not found)");
  }
  if (diagnostics) *diagnostics << "INFO: looking for starting date in " << name;
  observedFileOpen = true;
  observedColumnCount = static_cast<int>(observedDischarge.valueCount());
  for (int& column : observedColumn) {
    if (column > observedColumnCount) column = 0;
  }
  observedRows.assign(kWindowRows,
                      std::vector<double>(static_cast<std::size_t>(observedColumnCount) + 1, 0.0));
  fitSumsLinear = GoodnessOfFitTables(zoneCount);
  fitSumsLog = GoodnessOfFitTables(zoneCount);
  observedEndCount = 0;
  observedStepHours = static_cast<std::int64_t>(timeInterval / kMinutesPerHour);
  observedByDate = observedStepHours >= 1 &&
                   static_cast<double>(observedStepHours) * kMinutesPerHour == timeInterval;
  nextObservedSlot = hoursSinceEpoch(runStart);
  observedDischarge.setRow(-1);
  observedDischarge.nextRow();
  if (observedDischarge.status() != TimeSeriesFile::kPastLastRow) readObservedRowDate();

  // Search for the run's start (by date: the first row not before it, a
  // later row leaving a gap); one dot per month read.
  auto beforeStart = [&] {
    return observedByDate ? hoursSinceEpoch(observedRowDate) < nextObservedSlot
                          : dateKey(observedRowDate) != dateKey(runStart);
  };
  while (observedDischarge.status() != TimeSeriesFile::kPastLastRow && beforeStart()) {
    const std::int64_t previousDay = observedRowDate.day;
    observedDischarge.nextRow();
    if (observedDischarge.status() == TimeSeriesFile::kPastLastRow) {
      ++observedEndCount;  // the file ends before the run starts
      break;
    }
    readObservedRowDate();
    if (diagnostics && observedRowDate.day < previousDay) {
      *diagnostics << ".";
      diagnostics->flushConsole();
    }
  }
  if (diagnostics) *diagnostics << kEndEntry;

  for (std::size_t r = kStepRow; r < kWindowRows; ++r) takeObservedRow(observedRows[r]);
  for (std::size_t r = 0; r < kStepRow; ++r) observedRows[r] = observedRows[kStepRow];
}

void abflussmodellklasse::compareWithObserved(std::int64_t hour, std::int64_t day,
                                              std::int64_t month, std::int64_t year) {
  if (!observedFileOpen) return;
  if (observedEndCount <= kLastComparedEndCount) {
    ++fitStepCount;
    double* published = dischargeTable ? dischargeTable->observedValues() : nullptr;
    const std::size_t publishedSize =
        published ? static_cast<std::size_t>(dischargeTable->observedDescriptor().columnCount) + 2
                  : 0;
    const int selected = outputListCount > 0 && outputList ? outputList[1] : -1;
    for (int i = 1; i <= zoneCount; ++i) {
      const int column = observedColumn[static_cast<std::size_t>(i)];
      // The table publishes the observation of the step itself.
      const double observedNow = observedRows[kStepRow][static_cast<std::size_t>(column)];
      const bool publish = publishesEverySubbasin(dischargeTableCode) ||
                           (publishesSelectedSubbasin(dischargeTableCode) && i == selected);
      if (publish && static_cast<std::size_t>(i) < publishedSize) published[i] = observedNow;

      if (column <= 0 || fitStepCount <= fitStartOffset) continue;
      const double simulated = simulatedDischarge(i);
      for (std::size_t k = 0; k < kWindowRows; ++k) {
        const int shift = static_cast<int>(k) - kLargestTimeShift;
        addDischargePair(fitSumsLinear.at(shift, i), fitSumsLog.at(shift, i), simulated,
                         observedRows[k][static_cast<std::size_t>(column)]);
      }
    }
  } else {
    writeEntry(diagnostics, "INFO: observed runoff: actual date ",
               dateText(ModelDate{hour, day, month, year}), " ", hour,
               "h not found (end of discharge file at ", dateText(observedRowDate), ", ",
               observedRowDate.hour, "h)");
  }

  // The window moves on by one row.
  std::rotate(observedRows.begin(), observedRows.begin() + 1, observedRows.end());
  std::vector<double>& last = observedRows.back();
  if (observedEndCount <= kLastComparedEndCount) {
    const bool wasPastEnd = observedDischarge.status() == TimeSeriesFile::kPastLastRow;
    takeObservedRow(last);
    if (!wasPastEnd && observedDischarge.status() == TimeSeriesFile::kPastLastRow) {
      writeEntry(diagnostics, "INFO: end of discharge file reached!");
    }
  } else {
    std::fill(last.begin(), last.end(), kNoObservedValue);
  }
}

void abflussmodellklasse::writeGoodnessOfFit() {
  if (!observedFileOpen || !dischargeTable) return;
  dischargeTable->writeGoodnessOfFit(fitSumsLinear, fitSumsLog);
  observedDischarge.freeBuffers();
  observedFileOpen = false;
}
