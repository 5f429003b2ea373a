#pragma once
// Reader of dated text tables: rows of year, month, day, hour and a fixed
// number of values, after any number of header lines.
//
//   Observed discharge at gauge 12
//   year month day hour q_obs q_sim
//   2000 1 1 0 5.5 7.25
//   2000 1 1 1 5.6 7.20
//
// Header lines are the lines before the first line whose first character
// other than blanks and tabs is a decimal digit. The number of values N is
// the count of numbers after the four date fields on that first data row;
// from there on the data are a stream of numbers, 4 + N to a row, whatever
// the line breaks. The data end at the end of the file; up to 9 trailing
// bytes, or trailing white space of any length, are no row.
//
// Only a block of rows is kept in memory, as many as a byte budget allows;
// the file is opened again for each block and read on from the byte offset
// where the previous block ended. The rows are offered one at a time through
// a cursor.

#include <cstdint>
#include <string>
#include <vector>

class DiagnosticsStream;
class RunFiles;

class TimeSeriesFile {
 public:
  // Values of status().
  static constexpr int kNotOpened = 0;
  static constexpr int kMoreRowsFollow = 1;  // the block is full; the file may hold more rows
  static constexpr int kLastBlock = 2;       // the block holds the last rows of the file
  static constexpr int kOpenFailed = 3;      // the file could not be opened
  static constexpr int kPastLastRow = 4;     // the cursor was moved on from the last row
  static constexpr int kUnreadable = 5;      // an unreadable row, or no data row at all

  // A reader with status kNotOpened, no name and no rows.
  TimeSeriesFile() = default;
  // A reader on which open(fileName, unused, byteBudget, runFiles,
  // diagnostics) has run; its result is not kept (status() tells a missing
  // file, 3, from one without data, 5).
  TimeSeriesFile(const std::string& fileName, int unused, std::uint64_t byteBudget,
                 RunFiles& runFiles, DiagnosticsStream* diagnostics = nullptr);

  // Reads the header and the first data row, sizes the block from byteBudget
  // [bytes] (N * 8 + 16 bytes a row, at least one row) and reads the first
  // block. Returns the number of header lines; 3 (status 3) when the file
  // cannot be opened, 5 (status 5) when it holds no readable data row; 0 and
  // nothing else when the reader was opened before. A failure to take the
  // read position writes a FATAL entry to `diagnostics` (may be null) and
  // throws 202; a header or first row too large for memory throws 201; a
  // row dated by no day of the calendar (a 29 February of a common year; a
  // year below 1000 counted from 1900) throws 203, naming its line. A
  // file that opens is noted in `runFiles` as read while the run goes on.
  int open(const std::string& fileName, int unused, std::uint64_t byteBudget, RunFiles& runFiles,
           DiagnosticsStream* diagnostics = nullptr);

  // Moves the cursor one row on; past the end of the block it reads the next
  // block (the cursor then stands on its first row). When there is no
  // further row the status becomes kPastLastRow and the cursor stays on the
  // last row.
  void nextRow();
  // Sets the cursor to `row`, or moves it by `count`, when the new position
  // lies in -1..rowCount() (otherwise it stays). -1 stands before the first
  // row, so that nextRow() reaches row 0.
  void setRow(std::int64_t row);
  void advanceRows(std::int64_t count);
  // Reads the next block when the status is kMoreRowsFollow.
  void refillIfPending();

  // Date of the current row; all 0 when the cursor is not on a row.
  void getRowDate(int& year, int& month, int& day, int& hour) const;
  // Value `column` (0-based) of the current row; -9999 when the column lies
  // outside 0..N-1 or the cursor is not on a row.
  double getValue(int column) const;

  // Releases the rows of the block.
  void freeBuffers();

  int status() const { return status_; }
  std::int64_t valueCount() const { return valueCount_; }
  const std::string& fileName() const { return fileName_; }
  std::int64_t rowCount() const { return rowCount_; }
  std::int64_t cursor() const { return cursor_; }
  std::int64_t rowCapacity() const { return rowCapacity_; }

 private:
  struct RowDate {
    std::int64_t year = 0;
    std::int64_t month = 0;
    std::int64_t day = 0;
    std::int64_t hour = 0;
  };

  // Reads the next block from nextOffset_. Returns the number of rows read;
  // when it is 0 the previous block and the cursor are left as they were.
  // Otherwise the cursor stands on row 0 and the status is kMoreRowsFollow,
  // kLastBlock or (after an unreadable row) kUnreadable.
  std::int64_t refillBuffer();
  bool cursorOnRow() const { return cursor_ >= 0 && cursor_ < rowCount_; }

  std::string fileName_;
  DiagnosticsStream* diagnostics_ = nullptr;
  std::uint64_t byteBudget_ = 0;  // [bytes] memory allowed for the rows
  int status_ = kNotOpened;
  std::int64_t valueCount_ = 0;   // N, values a row
  std::int64_t rowCapacity_ = 0;  // rows a block holds
  std::int64_t rowCount_ = 0;     // rows in the current block
  std::int64_t cursor_ = 0;       // index of the current row in the block
  std::int64_t fileEnd_ = 0;      // [bytes] size of the file
  std::int64_t nextOffset_ = 0;   // [bytes] offset of the first row not yet read
  std::vector<RowDate> dates_;    // rowCapacity_ rows
  std::vector<double> values_;    // rowCapacity_ * N values, row after row
};
