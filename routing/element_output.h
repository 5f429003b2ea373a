#pragma once
// The buffered table of a reservoir or an abstraction: one row per model
// step (year, month, day, hour, then the values), kept in memory and
// appended to the file when the buffer is full, on a flush request and at
// the end of the run. Rows are written as "%2.0lf" dates and "%lg" values,
// tab-separated.

#include <cstdint>
#include <string>
#include <vector>

class DiagnosticsStream;

// Bytes of one row buffer.
inline constexpr std::int64_t kElementBufferBytes = 2097152;

class ElementOutputTable {
 public:
  // A buffer of floor(kElementBufferBytes / (8 · rowDoubles)) rows, at least 1.
  void allocate(int rowDoubles);
  bool allocated() const { return rowsPerBuffer_ > 0; }
  int rowsPerBuffer() const { return rowsPerBuffer_; }
  int rowsUsed() const { return rowsUsed_; }

  // Creates the file with `header` ("w"); false when it cannot be created.
  bool create(const std::string& fileName, const std::string& header);
  // Adds a row; a full buffer is flushed first.
  void append(DiagnosticsStream* diagnostics, std::int64_t year, std::int64_t month,
              std::int64_t day, std::int64_t hour, const std::vector<double>& values);
  // Appends the buffered rows to the file ("a+"). A file that cannot be
  // opened or written stops with code 65; the rows stay buffered.
  void flush(DiagnosticsStream* diagnostics);
  const std::string& fileName() const { return fileName_; }

 private:
  std::string fileName_;
  int rowsPerBuffer_ = 0;
  int rowsUsed_ = 0;
  std::vector<std::vector<double>> rows_;  // [row 0..R]: date, then values
  std::vector<int> rowLength_;
};
