// Writing and reading three-dimensional stacks (several levels a cell): text,
// single- and double-precision binary, and netCDF for writing.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "core/file_handle.h"
#include "core/grid_file_io.h"
#include "core/run_files.h"
#include "core/interrupt_handling.h"
#include "core/model_object.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

// Cell values and headers go between memory and file as raw bytes, in writeBinaryStack and in
// readStack, with no byte swapping on either side. A big-endian build therefore stops here instead
// of producing files that other machines misread.
static_assert(std::endian::native == std::endian::little,
              "binary stack files are little-endian and written as the memory holds them");

// readStack compares the first five bytes of a file with this mark, so it must stay the beginning
// of the first header word that writeStack prints, "stack_ncols".
constexpr const char* kTextStackMark = "stack";
constexpr std::size_t kTextStackMarkLength = 5;
// writeStack puts the object's nodata in that place, so a binary stack is recognised again only
// when nodata is -9999. The number is exact in both float and double, which lets readStack compare
// with ==.
constexpr double kBinaryMark = -9999.0;  // sixth header value of every binary stack
// At 4 or 8 bytes a value the binary header takes 48 or 96 bytes. The arrays of 12 in this file
// and the row offset in readStack must agree with this count.
constexpr int kHeaderValues = 12;        // header values of a stack file
// Longest file name shown in full in the measures message.
constexpr std::size_t kShownNameLength = 35;

// Value sets the width of the header and of the cells alike, since readStack derives the header's
// length from the width of the values. The caller must have filled object.gridHeader first. Within
// a row the levels run fastest, then the columns.
template <class Value>
void writeBinaryStack(const modelobject& object, GridFileWriter& file, StackMatrix stack,
                      int topLevel) {
  std::array<Value, 12> header{};
  std::copy(object.gridHeader.begin(), object.gridHeader.end(), header.begin());
  file.write(header.data(), sizeof(Value), header.size());
  const auto depth = static_cast<std::size_t>(topLevel + 1);
  std::vector<Value> row(static_cast<std::size_t>(object.ncols) * depth);
  for (int r = 1; r <= object.nrows; ++r) {
    std::size_t at = 0;
    for (int c = 1; c <= object.ncols; ++c) {
      for (int level = 0; level <= topLevel; ++level, ++at) {
        // A row without memory is written as nodata rather than left out: readStack finds a row by
        // its number times a fixed row length, so every row must be present.
        row[at] = static_cast<Value>(stack[r] != nullptr ? stack[r][c][level] : object.nodata);
      }
    }
    file.write(row.data(), sizeof(Value), row.size());
  }
}

// The last 35 characters of a name of 36 characters or more.
std::string shownName(const std::string& name) {
  if (name.size() <= kShownNameLength) return name;
  return name.substr(name.size() - kShownNameLength);
}

}  // namespace

// topLevel is the highest level index, so each cell has topLevel + 1 values. asNetcdf takes
// precedence over asText, and asText over asDouble; with none set the stack is written in single
// precision. The stack stays the caller's, and null rows are allowed.
void modelobject::writeStack(const std::string& fileName, StackMatrix stack, int topLevel,
                             bool asText, bool asDouble, bool asNetcdf) {
  ignoreSigint();
  std::string name = fileName;
  prefixDirectory(defaultOutputDirectory, name);
  // The second callback reads stack[r] without a null test, so it may be called only for rows that
  // the first callback accepts. This branch leaves early and needs its own call to rearm the
  // interrupt handler.
  if (asNetcdf) {
    // The levels become consecutive time slices of one variable.
    writeNetcdfSlices(
        *this, name, asDouble, topLevel + 1, [&](int r) { return stack[r] != nullptr; },
        [&](int level, int r, int c) { return stack[r][c][level]; });
    rearmSigintHandler();
    return;
  }

  GridFileWriter file(*this, name);
  if (!file.open(asText ? "w" : "wb")) throwFatal(diagnostics, 26, "FATAL: error opening ", name);
  // The order is fixed by the file format: readStack checks places 0 to 5 against the model and
  // takes the level count from place 11. The five zeros fill statistics that readStack does not
  // evaluate.
  gridHeader = {static_cast<double>(ncols),
                static_cast<double>(nrows),
                xllcorner,
                yllcorner,
                cellsize,
                nodata,
                0.0, 0.0, 0.0, 0.0, 0.0,
                static_cast<double>(topLevel)};
  if (asText) {
    // One word for each gridHeader value, in the same order. readStack skips each word with %*s,
    // which ends at white space, so no word may contain a blank.
    static constexpr const char* kHeaderWords[] = {"stack_ncols", "nrows", "xll", "yll",
                                                   "cs",          "nodata", "cnt", "min",
                                                   "max",         "sum",   "average", "numlevels"};
    std::string header;
    for (std::size_t i = 0; i < gridHeader.size(); ++i) {
      header += std::string(kHeaderWords[i]) + "\t" + headerNumber(gridHeader[i]) + "\n";
    }
    file.print("%s", header.c_str());
    // Every digit: a stack is a state a later run may start from.
    file.writeRows(1, nrows, [&](int r, std::string& text) {
      // Same order as the scanning loop in readStack. With two columns and topLevel 1, a row gives
      // column 1 level 0, column 1 level 1, column 2 level 0, column 2 level 1, one value a line.
      for (int c = 1; c <= ncols; ++c) {
        for (int level = 0; level <= topLevel; ++level) {
          appendExactNumber(text, stack[r] != nullptr ? stack[r][c][level] : nodata);
          text += '\n';
        }
      }
    });
  } else if (asDouble) {
    writeBinaryStack<double>(*this, file, stack, topLevel);
  } else {
    writeBinaryStack<float>(*this, file, stack, topLevel);
  }
  file.finish();
  rearmSigintHandler();
}

namespace {

// Values as text, as 4-byte floats or as 8-byte doubles. readStack decides this from the file's
// first bytes, not from its name.
enum class StackForm { text, single, twofold };

// Frees a stack under construction unless it is handed over.
class StackUnderConstruction {
 public:
  // first and last must be the row range the stack was allocated with, because freeMatrix3D is
  // given the same range again.
  StackUnderConstruction(modelobject& owner, StackMatrix stack, int first, int last)
      : owner_(owner), stack_(stack), first_(first), last_(last) {}
  // Runs when an exception leaves readStack between the allocation and the handover, so the error
  // branches there need no freeing of their own.
  ~StackUnderConstruction() {
    if (stack_ != nullptr) owner_.freeMatrix3D(stack_, first_, last_);
  }
  // A copy would hold the same pointer and free the stack a second time.
  StackUnderConstruction(const StackUnderConstruction&) = delete;
  StackUnderConstruction& operator=(const StackUnderConstruction&) = delete;
  StackMatrix get() const { return stack_; }
  // Clearing the member makes the destructor skip the stack; from here on the caller owns it.
  StackMatrix release() {
    StackMatrix stack = stack_;
    stack_ = nullptr;
    return stack;
  }

 private:
  modelobject& owner_;
  StackMatrix stack_;
  int first_;
  int last_;
};

// A level count whose stack the file cannot hold is refused before the
// stack is allocated. A binary stack gets the message its reading would give
// at the first row the file ends in; a text stack, whose values take at
// least two bytes each, one of its own.
void refuseLevelsBeyondFile(const modelobject& object, std::FILE* file, StackForm form,
                            const std::string& name, int topLevel, int first, int last,
                            bool readAllRows) {
  // The file stands just behind what the recognition has read, so position plus the bytes left is
  // the whole file size. If either is unknown (negative) the check is skipped and a short file is
  // noticed by the reading loop.
  const long position = std::ftell(file);
  const std::int64_t bytesLeft = bytesLeftInFile(file);
  if (bytesLeft < 0 || position < 0) return;
  const double depth = topLevel + 1.0;
  // Computed in double, because a damaged header can announce a level count whose product with the
  // columns and rows would overflow an integer.
  const double rowValues = object.ncols * depth;
  if (form == StackForm::text) {
    if (sizeFitsFile(bytesLeft, rowValues * (last - first + 1), 0)) return;
    throwFatal(object.diagnostics, 22, "FATAL: error reading from ", name, " (level count ",
               topLevel, ": more values than the file can hold)");
  }
  const double valueSize = form == StackForm::single ? sizeof(float) : sizeof(double);
  // Example in single precision with 10 columns and 3 values a cell: a row takes 120 bytes, so a
  // file of 648 bytes has 600 behind its 48-byte header and holds 5 rows. If last is 8, the
  // message names row 6.
  const double valueBytes = static_cast<double>(bytesLeft + position) - kHeaderValues * valueSize;
  const double rowsHeld = std::floor(valueBytes / (rowValues * valueSize));
  // Only the rows up to `last` have to be there; a band above the missing part is still read.
  if (rowsHeld >= last) return;
  // Reading begins at `first`, so when the file ends above the band the failure belongs to the
  // band's first row.
  const int row = static_cast<int>(std::max<double>(first, rowsHeld + 1.0));
  if (form == StackForm::twofold) {
    throwFatal(object.diagnostics, 22, "FATAL: error reading double stack ", name, "at row ", row);
  }
  if (!readAllRows) {
    // Values the file still holds of the failing row, 0 if it ends before that row. With 7 such
    // values and a depth of 3 two cells are complete, and the message names column 3.
    const double got = std::max(0.0, std::floor(valueBytes / valueSize) - (row - 1) * rowValues);
    throwFatal(object.diagnostics, 22, "FATAL: error reading float stack ", name, "at row ", row,
               ", column ", static_cast<long long>(std::floor(got / depth) + 1.0));
  }
  throwFatal(object.diagnostics, 22, "FATAL: error reading float stack ", name, "at row ", row);
}

// The line (from 1) of a text file at byte `position`.
long lineAt(std::FILE* file, long position) {
  // The position is restored at the end, so the caller can go on from where it was. The file is
  // read again from its start, which is acceptable because this serves error messages only.
  const long here = std::ftell(file);
  std::rewind(file);
  long line = 1;
  for (long at = 0; at < position; ++at) {
    const int ch = std::fgetc(file);
    if (ch == EOF) break;
    if (ch == '\n') ++line;
  }
  std::fseek(file, here, SEEK_SET);
  return line;
}

// A stack holds exactly the values its header announces: values left after
// the last cell mean that the header and the values disagree (a line too
// many, a level written twice), and every value would be read shifted.
void refuseValuesBeyondHeader(const modelobject& object, std::FILE* file, StackForm form,
                              const std::string& name, int topLevel, bool toTheEnd) {
  // After a band that ends above the last row, further rows rightly follow.
  if (!toTheEnd) return;
  const std::int64_t left = bytesLeftInFile(file);
  if (form != StackForm::text) {
    if (left <= 0) return;
    const std::size_t valueSize = form == StackForm::single ? sizeof(float) : sizeof(double);
    throwFatal(object.diagnostics, 22, "FATAL: error reading stack ", name, ": ", left,
               " bytes (", static_cast<double>(left) / static_cast<double>(valueSize),
               " values) follow the last of the ", object.ncols, " columns x ", object.nrows,
               " rows x ", topLevel + 1, " values a cell that its header says it holds");
  }
  // Blank characters after the last value are allowed. The first other character has already been
  // consumed when the loop ends, hence the step back by one to get its position.
  int ch = 0;
  while ((ch = std::fgetc(file)) != EOF && isBlankCharacter(static_cast<char>(ch))) {
  }
  if (ch == EOF) return;
  const long at = std::ftell(file) - 1;
  throwFatal(object.diagnostics, 22, "FATAL: error reading ascii stack ", name, ": line ",
             lineAt(file, at), " holds a value after the last of the ", object.ncols,
             " columns x ", object.nrows, " rows x ", topLevel + 1,
             " values a cell that its header says it holds");
}

}  // namespace

int modelobject::readStack(const std::string& fileName, StackMatrix& stack, bool readAllRows) {
  ignoreSigint();
  std::string name = fileName;
  prefixDirectory(initialStateDirectory, name);
  FileHandle file = openFile(name, "rb");
  if (!file) throwFatal(diagnostics, 21, "FATAL: error opening ", name);
  runFiles.note(name, InputUse::setUp);
  writeEntry(diagnostics, "reading ", name, " for ", moduleName, "...");

  // Recognise the form from the first bytes; a text stack may begin with a
  // byte-order mark, as some editors write one.
  StackForm form = StackForm::twofold;
  std::array<char, kTextStackMarkLength> mark{};
  const long textStart = skipByteOrderMark(file.get());
  const bool marked = std::fread(mark.data(), 1, mark.size(), file.get()) == mark.size() &&
                      std::memcmp(mark.data(), kTextStackMark, mark.size()) == 0;
  std::rewind(file.get());
  if (marked) {
    form = StackForm::text;
    std::fseek(file.get(), textStart, SEEK_SET);
    for (double& value : gridHeader) {
      if (std::fscanf(file.get(), "%*s%lf", &value) != 1) {
        throwFatal(diagnostics, 22, "FATAL: error reading from ", name);
      }
    }
  } else {
    std::array<double, 12> twofold{};
    if (std::fread(twofold.data(), sizeof(double), twofold.size(), file.get()) != twofold.size()) {
      throwFatal(diagnostics, 22, "FATAL: error reading from ", name);
    }
    std::array<float, 12> single{};
    std::memcpy(single.data(), twofold.data(), sizeof single);
    if (twofold[5] == kBinaryMark) {
      std::copy(twofold.begin(), twofold.end(), gridHeader.begin());
    } else if (single[5] == kBinaryMark) {
      form = StackForm::single;
      std::copy(single.begin(), single.end(), gridHeader.begin());
    } else {
      throwFatal(diagnostics, 22,
                 "FATAL: could not recognise file format (ascii, single float or double float) "
                 "for stack ",
                 name);
    }
  }

  const GridHeader& h = gridHeader;
  if (!(std::floor(h[0]) == ncols && std::floor(h[1]) == nrows &&
        std::floor(h[2]) == std::floor(xllcorner) && std::floor(h[3]) == std::floor(yllcorner) &&
        hasModelCellSize(h[4]) && h[5] == nodata)) {
    std::string zoneFile;
    if (gridRegistry != nullptr && (*gridRegistry)[1].fileName) {
      zoneFile = *(*gridRegistry)[1].fileName;
    }
    writeEntry(diagnostics, "FATAL: ", name, " has not the specified grid measures (in ",
               moduleName, ")\n", shownName(zoneFile), " ", shownName(name), "\n", ncols, " ",
               numberText(h[0]), "\n", nrows, " ", numberText(h[1]), "\n",
               numberText(xllcorner), " ", numberText(h[2]), "\n", numberText(yllcorner), " ",
               numberText(h[3]), "\n", numberText(cellsize), " ", numberText(h[4]), "\n",
               numberText(nodata), " ", numberText(h[5]));
    if (!closeFile(file)) throwFatal(diagnostics, 23, "FATAL: error closing stack (1) ", name);
    throw 24;
  }
  const double levels = std::floor(h[11]);
  if (!(levels >= 0.0 && levels < std::numeric_limits<int>::max())) {
    throwFatal(diagnostics, 22, "FATAL: error reading from ", name, " (level count ", h[11],
               ")");
  }
  const int topLevel = static_cast<int>(levels);
  // Rows to read: all, or the object's band of a binary stack.
  int first = 1;
  int last = nrows;
  const bool band = form != StackForm::text && !readAllRows && firstRow >= 1 &&
                    lastRow >= firstRow && lastRow <= nrows;
  if (band) {
    first = firstRow;
    last = lastRow;
  }
  refuseLevelsBeyondFile(*this, file.get(), form, name, topLevel, first, last, readAllRows);
  StackUnderConstruction result(*this, matrix3D(first, last, 1, ncols, topLevel, nrows), first,
                                last);
  const auto depth = static_cast<std::size_t>(topLevel + 1);
  const std::size_t rowValues = static_cast<std::size_t>(ncols) * depth;
  const std::size_t valueSize = form == StackForm::single ? sizeof(float) : sizeof(double);
  if (form != StackForm::text) {
    // Row `first` starts after the header and the rows above it (the
    // recognition read 96 bytes, more than a single-precision header).
    const long offset = static_cast<long>(12 * valueSize + (first - 1) * rowValues * valueSize);
    if (std::fseek(file.get(), offset, SEEK_SET) != 0) {
      throwFatal(diagnostics, 22, "FATAL: error reading from ", name);
    }
  }

  std::vector<float> singleRow(form == StackForm::single ? rowValues : 0);
  for (int r = first; r <= last; ++r) {
    double* values = result.get()[r][1];
    if (form == StackForm::twofold) {
      if (std::fread(values, sizeof(double), rowValues, file.get()) != rowValues) {
        throwFatal(diagnostics, 22, "FATAL: error reading double stack ", name, "at row ", r);
      }
    } else if (form == StackForm::single) {
      const std::size_t got = std::fread(singleRow.data(), sizeof(float), rowValues, file.get());
      if (got != rowValues) {
        if (!readAllRows) {
          throwFatal(diagnostics, 22, "FATAL: error reading float stack ", name, "at row ", r,
                     ", column ", static_cast<long long>(got / depth + 1));
        }
        throwFatal(diagnostics, 22, "FATAL: error reading float stack ", name, "at row ", r);
      }
      std::copy(singleRow.begin(), singleRow.end(), values);
    } else {
      for (int c = 1; c <= ncols; ++c) {
        for (int level = 0; level <= topLevel; ++level) {
          if (std::fscanf(file.get(), "%lf", &result.get()[r][c][level]) != 1) {
            throwFatal(diagnostics, 22, "FATAL: error reading ascii stack ", name, "at row ", r,
                       ", column ", c, ", level ", level, " (line ",
                       lineAt(file.get(), std::ftell(file.get())), ": ",
                       std::feof(file.get()) ? "the file ends" : "no number", "; its header says ",
                       ncols, " columns, ", nrows, " rows and ", topLevel + 1,
                       " values a cell)");
          }
          const double value = result.get()[r][c][level];
          if (!isUsableNumber(value)) {
            throwFatal(diagnostics, 22, "FATAL: error reading ascii stack ", name, "at row ", r,
                       ", column ", c, ", level ", level, " (line ",
                       lineAt(file.get(), std::ftell(file.get())), "): the value ", value,
                       " is not a finite number");
          }
        }
      }
    }
  }
  if (form != StackForm::text) {
    for (int r = first; r <= last; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        for (int level = 0; level <= topLevel; ++level) {
          if (isUsableNumber(result.get()[r][c][level])) continue;
          throwFatal(diagnostics, 22, "FATAL: error reading stack ", name, " at row ", r,
                     ", column ", c, ", level ", level, ": the value ",
                     result.get()[r][c][level], " is not a finite number");
        }
      }
    }
  }
  refuseValuesBeyondHeader(*this, file.get(), form, name, topLevel, last == nrows);
  if (!closeFile(file)) throwFatal(diagnostics, 23, "FATAL: error closing stack (3) ", name);
  stack = result.release();
  resetSigintToDefault();
  return topLevel;
}
