// Buffered tables of reservoirs and abstractions.

#include "routing/element_output.h"

#include <algorithm>
#include <cstdio>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/interrupt_handling.h"

// Sizes the buffer that `append` fills and `flush` empties: as many rows as fit into
// kElementBufferBytes at 8 bytes a double, but at least one. `rowDoubles` includes the four date
// columns in front of the values, so it must not be below 4.
void ElementOutputTable::allocate(int rowDoubles) {
  rowsPerBuffer_ = std::max<int>(
      1, static_cast<int>(kElementBufferBytes / (8 * static_cast<std::int64_t>(rowDoubles))));
  // One row more than the capacity, since rows are numbered from 1 and row 0 stays unused.
  rows_.assign(static_cast<std::size_t>(rowsPerBuffer_) + 1,
               std::vector<double>(static_cast<std::size_t>(rowDoubles), 0.0));
  rowLength_.assign(static_cast<std::size_t>(rowsPerBuffer_) + 1, 0);
  rowsUsed_ = 0;
}

// Mode "w" empties an existing file. The header is written as given, without an added line end,
// and the name is kept for the later flushes.
bool ElementOutputTable::create(const std::string& fileName, const std::string& header) {
  fileName_ = fileName;
  FileHandle file = openFile(fileName, "w");
  if (!file) return false;
  std::fputs(header.c_str(), file.get());
  return closeFile(file);
}

void ElementOutputTable::append(DiagnosticsStream* diagnostics, std::int64_t year,
                                std::int64_t month, std::int64_t day, std::int64_t hour,
                                const std::vector<double>& values) {
  if (!allocated()) return;
  // A full buffer is written only when the next row arrives, so the last rows stay in memory until
  // the caller flushes.
  if (rowsUsed_ >= rowsPerBuffer_) flush(diagnostics);
  const auto r = static_cast<std::size_t>(++rowsUsed_);
  std::vector<double>& row = rows_[r];
  const std::size_t count = std::min(values.size(), row.size() - 4);
  row[0] = static_cast<double>(year);
  row[1] = static_cast<double>(month);
  row[2] = static_cast<double>(day);
  row[3] = static_cast<double>(hour);
  std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(count), row.begin() + 4);
  // Row slots are reused after a flush; the stored length keeps values left from a longer earlier
  // row out of the file.
  rowLength_[r] = static_cast<int>(count);
}

void ElementOutputTable::flush(DiagnosticsStream* diagnostics) {
  if (rowsUsed_ < 1) return;
  ignoreSigint();
  writeEntry(diagnostics, "flushing to disk: ", fileName_, " (", kElementBufferBytes,
             " buffersize)");
  // Appending keeps the header and the rows of earlier flushes.
  FileHandle file = openFile(fileName_, "a+");
  if (!file) throwFatal(diagnostics, 65, "FATAL: error opening reservoir file ", fileName_);
  for (int r = 1; r <= rowsUsed_; ++r) {
    const std::vector<double>& row = rows_[static_cast<std::size_t>(r)];
    std::fprintf(file.get(), "%2.0lf\t%2.0lf\t%2.0lf\t%2.0lf", row[0], row[1], row[2], row[3]);
    for (int i = 0; i < rowLength_[static_cast<std::size_t>(r)]; ++i) {
      std::fprintf(file.get(), "\t%lg", row[static_cast<std::size_t>(i) + 4]);
    }
    std::fputc('\n', file.get());
  }
  // Buffered output may fail only on closing, so the rows are given up after that check.
  if (!closeFile(file))
    throwFatal(diagnostics, 65, "FATAL: error writing reservoir file ", fileName_);
  rowsUsed_ = 0;
  rearmSigintHandler();
}
