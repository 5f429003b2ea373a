#pragma once
// Pieces shared by the grid and stack writers of modelobject: an output file
// that reports its failures with the object's codes, and the hand-over of
// grids to the netCDF writer.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/file_handle.h"
#include "core/output_file.h"
#include "core/parallel_rows.h"

class modelobject;

// One grid or stack file being written. It is written under a temporary
// name and appears under its own name with finish() (see ReplacingOutput);
// an error before that removes the temporary file.
class GridFileWriter {
 public:
  GridFileWriter(const modelobject& owner, const std::string& fileName);

  // Opens the file with the stdio mode; false when it cannot be created.
  bool open(const char* mode);
  // Failures of the three below: "FATAL: write error <file> ! (18)", code 18.
  void write(const void* data, std::size_t size, std::size_t count);
  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void seek(long offset);
  // Flushes (a failure, e.g. a full disk, is a write error 18), closes
  // ("FATAL: error closing <file>", 27) and moves the file onto its name
  // (write error 18).
  void finish();

  const std::string& name() const { return name_; }

  // Writes the text of rows first..last: formatRow(row, text) appends a
  // row's text. Rows are formatted side by side, a batch at a time, and
  // written in their order, so the file is the same for any number of
  // threads; formatting numbers is most of the time a text file takes. A
  // batch is written while the next is formatted.
  template <class FormatRow>
  void writeRows(int first, int last, FormatRow&& formatRow);

 private:
  [[noreturn]] void failWrite() const;

  const modelobject& owner_;
  std::string name_;
  ReplacingOutput output_;
  FileHandle file_;
};

// Writes `levels` slices of one grid variable into "<name>.nc" through the
// object's netCDF writer, after handing it the georeference and the latitude
// and longitude grids that registry entry 1 records. value(level, row,
// column) gives a cell of a row for which rowHasData(row) holds; other rows
// are written as nodata.
void writeNetcdfSlices(modelobject& object, const std::string& name, bool asDouble, int levels,
                       const std::function<bool(int)>& rowHasData,
                       const std::function<double(int, int, int)>& value);

template <class FormatRow>
void GridFileWriter::writeRows(int first, int last, FormatRow&& formatRow) {
  constexpr int kBatchRows = 256;  // bounds the text held at once
  // Two batches: while one is written on a thread of its own, the team
  // formats the next, so a large file costs little more than its writing.
  std::array<std::vector<std::string>, 2> texts;
  texts[0].resize(kBatchRows);
  if (last - first + 1 > kBatchRows) texts[1].resize(kBatchRows);
  std::future<void> written;  // the batch being written
  int current = 0;
  for (int begin = first; begin <= last; begin += kBatchRows) {
    const int end = std::min(last, begin + kBatchRows - 1);
    std::vector<std::string>& batch = texts[static_cast<std::size_t>(current)];
    forEachRow(begin, end, [&](int r) {
      std::string& text = batch[static_cast<std::size_t>(r - begin)];
      text.clear();
      formatRow(r, text);
    });
    if (written.valid()) written.get();  // a failure to write is thrown here
    const auto writeBatch = [this, &batch, count = end - begin + 1] {
      for (int i = 0; i < count; ++i) {
        const std::string& text = batch[static_cast<std::size_t>(i)];
        write(text.data(), 1, text.size());
      }
    };
    if (end == last) {
      writeBatch();
    } else {
      written = std::async(std::launch::async, writeBatch);
    }
    current = 1 - current;
  }
}

// Appends a number as printf's "%g" writes it: std::to_chars with six
// significant digits is printf's conversion, at a fraction of the time. For
// sums, means and extremes over a period, which no run reads back.
inline void appendNumber(std::string& text, double value) {
  constexpr int kSignificantDigits = 6;  // "%g"
  char digits[32];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value,
                                                 std::chars_format::general, kSignificantDigits);
  text.append(digits, end.ptr);
}

// Appends a number with the fewest digits that read back as the very same
// double (std::to_chars' shortest form: "0.25", "-9999", "0.30000000000000004").
// A grid's or stack's own values may be the start state of a later run,
// which then goes on exactly as one run over both periods would.
inline void appendExactNumber(std::string& text, double value) {
  char digits[32];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end.ptr);
}

// A header value of a text grid or stack (corner, cell size, nodata): as
// "%lf" writes it, six decimals, when these read back as the same double;
// otherwise with the fewest digits that do, so that a grid written by the
// model has the very geometry of the model's grids.
std::string headerNumber(double value);
