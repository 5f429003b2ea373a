// Header and buffered rows of the per-zone statistics tables on file.

#include <sys/stat.h>
#include <unistd.h>

#include "core/interrupt_handling.h"
#include "core/run_files.h"
#include "core/zonal_statistic.h"

// The leading :: picks the free function; without it the name would resolve to this method.
void zonalstatistic::openFile(const char* mode) {
  file_ = ::openFile(path_, mode);
  if (!file_) throwOpenError();
}

void zonalstatistic::throwOpenError() {
  throwFatal(diagnostics_, 15, "FATAL: error opening \n", path_);
}

void zonalstatistic::closeFile() {
  if (!::closeFile(file_)) throwCloseError();
}

// The handle is emptied before the throw, so the table holds no stream when the exception leaves
// it.
void zonalstatistic::throwCloseError() {
  file_.reset();
  throwFatal(diagnostics_, 16, "FATAL: cannot close ", path_);
}

// The tab goes in front of each value, so a row ends without one. With precision_ at 99 or more,
// decimals is ignored and 1234567.8 prints as 1.23457e+06; with 2 decimals it prints as
// 1234567.80.
void zonalstatistic::writeNumber(std::FILE* file, double value, int decimals) const {
  if (precision_ >= kSignificantDigitsPrecision) {
    std::fprintf(file, "\t%.6g", value);
  } else {
    std::fprintf(file, "\t%.*f", decimals, value);
  }
}

int zonalstatistic::writeHeader(const std::string& name, const std::string& subModelName,
                                StatisticsRegistry* registry, RunFiles& runFiles) {
  if (isOff()) return -1;
  // Has to come before the open, because mode "wt" empties an existing file at once.
  runFiles.guardOutput(diagnostics_, path_);
  ignoreSigint();
  openFile("wt");

  internalName_ = name + "_submodel:" + subModelName;
  // This pointer goes into the registry's copy of the descriptor too, so internalName_ must stay
  // unchanged while that record is in use.
  descriptor_.internalName = internalName_.c_str();
  int recordIndex = registry != nullptr ? registry->firstFree() : -1;
  if (recordIndex >= 0) (*registry)[recordIndex] = descriptor_;

  // Zone columns: every zone, the listed zones, or none.
  std::vector<int> columnZones;
  if (columnsForEveryZone()) {
    for (int i = 1; i <= zoneCount_; ++i) columnZones.push_back(i);
  } else if (columnsForListedZones()) {
    for (int j = 1; j <= selectedCount_; ++j) columnZones.push_back(selectedIndex_[j]);
  }

  std::FILE* file = file_.get();
  std::fprintf(file, "YY\tMM\tDD\tHH");
  // k counts from 0 but the descriptor arrays count from 1. Listed zones at positions 2 and 5 fill
  // columns 1 and 2, and the total follows at 3.
  for (std::size_t k = 0; k < columnZones.size(); ++k) {
    const double code = zones_[columnZones[k]].code;
    std::fprintf(file, "\t\"%.0lf\"", code);
    values_[k + 1] = 0.0;
    accumulated_[k + 1] = 0.0;
    codes_[k + 1] = static_cast<std::int64_t>(code);
  }
  std::fprintf(file, "\ttot_average\n");
  std::fprintf(file, "%s\n", internalName_.c_str());
  std::fprintf(file, "--\t--\t--\t--");
  for (std::size_t k = 0; k < columnZones.size(); ++k) {
    const double fraction = zones_[columnZones[k]].areaFraction;
    std::fprintf(file, "\t%.7lf", fraction);
    weights_[k + 1] = fraction;
  }
  std::fprintf(file, "\t1.0000\n");
  const std::size_t total = columnZones.size() + 1;
  values_[total] = 0.0;
  accumulated_[total] = 0.0;
  codes_[total] = 0;
  weights_[total] = 1.0;

  closeFile();
  resetSigintToDefault();
  return recordIndex;
}

void zonalstatistic::writeBufferedRows(std::FILE* file) const {
  for (std::size_t r = 0; r < rowDates_.size(); ++r) {
    const RowDate& date = rowDates_[r];
    std::fprintf(file, "%2ld\t%2ld\t%2ld\t%2ld", static_cast<long>(date.year),
                 static_cast<long>(date.month), static_cast<long>(date.day),
                 static_cast<long>(date.hour));
    const double* row = rowValues_.data() + r * rowStride_;
    // The value count of the latest row is applied to each buffered row, so rows must be complete
    // before they are written.
    for (std::int64_t k = 0; k < rowPosition_; ++k) writeNumber(file, row[k], precision_);
    std::fprintf(file, "\n");
  }
}

void zonalstatistic::flushBuffer() {
  if (isOff() || rowDates_.empty()) return;
  ignoreSigint();
  if (diagnostics_ != nullptr) *diagnostics_ << "write " << path_;
  file_ = ::openFile(path_, "a+");
  if (!file_) {
    // Ends the "write" entry begun above, so that the FATAL entry does not run into it.
    if (diagnostics_ != nullptr) *diagnostics_ << kEndEntry;
    throwOpenError();
  }

  // Length of the file before this flush, so that a failed flush can take
  // back what reached the file and a later flush writes every row once.
  struct stat before {};
  const bool regularFile =
      ::fstat(fileno(file_.get()), &before) == 0 && S_ISREG(before.st_mode);

  writeBufferedRows(file_.get());
  // stdio may hold rows back until the close, so a full disk can show up only here. The stream is
  // gone afterwards, hence the truncation by path.
  if (!::closeFile(file_)) {
    if (regularFile && ::truncate(path_.c_str(), before.st_size) != 0) {
      // The file keeps a partial flush; the rows stay buffered all the same.
    }
    if (diagnostics_ != nullptr) *diagnostics_ << kEndEntry;
    throwCloseError();
  }

  // Must run before rowPosition_ is reset: 10 rows of 5 values report (5 * 8 + 32) * 10 = 720
  // bytes.
  if (diagnostics_ != nullptr) {
    *diagnostics_ << "(" << (rowPosition_ * kStatisticsValueBytes + kStatisticsRowBytes) *
                                static_cast<std::int64_t>(rowDates_.size())
                  << " of " << kStatisticsBufferBytes << " buffer-bytes)" << kEndEntry;
  }
  rearmSigintHandler();
  // Reached only after a successful close; both failure paths throw earlier and so keep the rows.
  rowDates_.clear();
  rowValues_.clear();
  rowPosition_ = 0;
}
