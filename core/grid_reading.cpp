// Reading a grid of any form and geometry onto the model grid, and filling
// the holes that it leaves inside the model area.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/gif_raster.h"
#include "core/run_files.h"
#include "core/interrupt_handling.h"
#include "core/model_object.h"
#include "core/netcdf_grid.h"
#include "core/parallel_rows.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

enum class GridForm { text, singleBinary, doubleBinary, gif, netcdf };

constexpr int kOpenRetries = 5;
constexpr std::chrono::milliseconds kOpenRetryWait{200};
// Binary grids and the recognition of binary forms: the sixth header value.
constexpr double kBinaryNodataMark = -9999.0;
constexpr int kHeaderValues = 12;
// Corners closer than this to the model's count as the same [cells].
constexpr double kCornerTolerance = 1.0e-3;
// Reference point of GIF rasters whose objects never set one [m].
constexpr double kDefaultGifX = 255000.0;
constexpr double kDefaultGifY = -160000.0;
constexpr double kDefaultGifCellSize = 1000.0;
// A netCDF slice is copied cell by cell when all three reference values hold this.
constexpr double kNetcdfModelGeometryMark = 9999.0;
// Rings searched around a missing cell for a value to fill it with.
constexpr int kMaxFillRings = 10;

// Whitespace-delimited words of a text file, read through one buffer.
class TextScanner {
 public:
  explicit TextScanner(std::FILE* file) : file_(file), buffer_(kBufferSize) {}

  // The next word; false at the end of the file.
  bool nextWord(std::string& word) {
    if (!pending_.empty()) {
      word = std::move(pending_);
      pending_.clear();
      return true;
    }
    word.clear();
    int c = get();
    while (c != EOF && isBlankCharacter(static_cast<char>(c))) c = get();
    while (c != EOF && !isBlankCharacter(static_cast<char>(c))) {
      word.push_back(static_cast<char>(c));
      c = get();
    }
    return !word.empty();
  }

  // The next word as a number; false when there is no word or it is not a
  // finite number as a whole ("nan", "inf" and 1e400 are none).
  bool nextNumber(double& value) {
    if (!nextWord(word_)) return false;
    char* end = nullptr;
    value = parseFiniteNumber(word_.c_str(), &end);
    return !word_.empty() && end == word_.c_str() + word_.size();
  }

  // Appends up to `bytes` bytes of the rest of the file to `text`; returns
  // the number appended (fewer than asked only at the end of the file).
  std::size_t appendRest(std::string& text, std::size_t bytes) {
    if (!pending_.empty()) {
      text += pending_ + " ";
      pending_.clear();
    }
    const std::size_t buffered = std::min(bytes, size_ - position_);
    text.append(buffer_.data() + position_, buffered);
    position_ += buffered;
    std::size_t appended = buffered;
    // A chunk at a time, so that a short file costs no more than its length.
    while (appended < bytes) {
      const std::size_t start = text.size();
      const std::size_t wanted =
          std::min(bytes - appended, std::max(kBufferSize * 16, text.capacity() - start));
      text.resize(start + wanted);
      const std::size_t read = std::fread(text.data() + start, 1, wanted, file_);
      text.resize(start + read);
      appended += read;
      if (read < wanted) break;
    }
    return appended;
  }

  // Bytes of the file not yet taken, or -1 when the file cannot tell.
  std::int64_t bytesLeft() const {
    const std::int64_t inFile = bytesLeftInFile(file_);
    return inFile < 0 ? inFile
                      : inFile + static_cast<std::int64_t>(size_ - position_ + pending_.size());
  }

  // Gives `word` back: the next nextWord (or appendRest) starts with it.
  void putBack(const std::string& word) { pending_ = word; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;

  int get() {
    if (position_ == size_) {
      size_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      position_ = 0;
      if (size_ == 0) return EOF;
    }
    return static_cast<unsigned char>(buffer_[position_++]);
  }

  std::FILE* file_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  std::string word_;
  std::string pending_;  // a word given back, read before the buffer
};

FileHandle openWithRetries(modelobject& object, const std::string& name) {
  FileHandle file = openFile(name, "rb");
  for (int retriesLeft = kOpenRetries; !file && retriesLeft > 0; --retriesLeft) {
    // Not yet a failure: the file may still appear (written by another
    // program), so the entry is a warning; only the last attempt is fatal.
    writeEntry(object.diagnostics, "WARNING: error opening ", name, ". Will try again in ",
               static_cast<int>(kOpenRetryWait.count()), " ms... (retriesleft = ", retriesLeft,
               ")");
    if (object.gridOpenRetryWait) {
      object.gridOpenRetryWait(kOpenRetryWait);
    } else {
      std::this_thread::sleep_for(kOpenRetryWait);
    }
    file = openFile(name, "rb");
  }
  if (!file) {
    const int reason = errno;
    throwFatal(object.diagnostics, 21, "FATAL: still error opening ", name, " - no retry. ",
               object.runFiles.openFailureText(name, reason));
  }
  object.runFiles.note(name, InputUse::setUp);
  return file;
}

GridForm recogniseForm(modelobject& object, std::FILE* file, const std::string& name) {
  char start[5] = {};
  const std::size_t startLength = std::fread(start, 1, 4, file);
  const std::string startText(start);  // up to the first zero byte
  if (startText.size() > 2 &&
      (startText.find("HDF") == 1 || startText.compare(0, 3, "CDF") == 0)) {
    return GridForm::netcdf;
  }
  // A text grid may begin with a byte-order mark.
  const long textStart = skipByteOrderMark(file);
  const std::size_t textLength = textStart > 0 ? std::fread(start, 1, 4, file) : startLength;
  if (textLength == 4 &&
      (std::memcmp(start, "ncol", 4) == 0 || std::memcmp(start, "NCOL", 4) == 0)) {
    return GridForm::text;
  }
  std::rewind(file);
  double doubles[kHeaderValues] = {};
  if (std::fread(doubles, sizeof(double), kHeaderValues, file) >= 6 &&
      doubles[5] == kBinaryNodataMark) {
    return GridForm::doubleBinary;
  }
  std::rewind(file);
  float floats[6] = {};
  if (std::fread(floats, sizeof(float), 6, file) == 6 &&
      floats[5] == static_cast<float>(kBinaryNodataMark)) {
    return GridForm::singleBinary;
  }
  if (startLength == 4 && std::memcmp(start, "GIF8", 4) == 0) return GridForm::gif;
  throwFatal(object.diagnostics, 22,
             "FATAL: could not recognise file format (neither ascii, nor single, double, or GIF) "
             "for ",
             name);
}

// Reads values 1 to 6 (text) or 1 to 12 (binary) of the header into the
// object's gridHeader; GIF and netCDF files take the model's geometry.
void readHeader(modelobject& object, GridForm form, std::FILE* file, TextScanner* scanner,
                const std::string& name) {
  GridHeader& header = object.gridHeader;
  switch (form) {
    case GridForm::text: {
      std::string word;
      bool centre[7] = {};
      for (int j = 1; j <= 6; ++j) {
        if (!scanner->nextWord(word)) {
          throwFatal(object.diagnostics, 22, "FATAL: error reading ascii value #", j, " from ",
                     name);
        }
        if (j == 6 && isTextGridValueWord(word)) {
          // No nodata_value line: the word is the first value.
          scanner->putBack(word);
          header[5] = kTextGridDefaultNodata;
          break;
        }
        centre[j] = requireTextGridHeaderKey(object.diagnostics, name, j, word);
        if (!scanner->nextNumber(header[j - 1])) {
          throwFatal(object.diagnostics, 22, "FATAL: error reading ascii value #", j, " from ",
                     name);
        }
      }
      if (centre[3]) header[2] = cornerOfCentre(header[2], header[4]);
      if (centre[4]) header[3] = cornerOfCentre(header[3], header[4]);
      break;
    }
    case GridForm::doubleBinary: {
      double values[kHeaderValues] = {};
      if (std::fread(values, sizeof(double), kHeaderValues, file) != kHeaderValues) {
        throwFatal(object.diagnostics, 22, "FATAL: error reading double value from the header of ",
                   name);
      }
      std::copy(std::begin(values), std::end(values), header.begin());
      break;
    }
    case GridForm::singleBinary:
      for (int j = 1; j <= kHeaderValues; ++j) {
        float value = 0.0F;
        if (std::fread(&value, sizeof(float), 1, file) != 1) {
          throwFatal(object.diagnostics, 22, "FATAL: error reading double value #", j,
                     " from the header of ", name);
        }
        header[j - 1] = value;
      }
      break;
    case GridForm::gif:
    case GridForm::netcdf:
      header[0] = object.ncols;
      header[1] = object.nrows;
      header[2] = object.xllcorner;
      header[3] = object.yllcorner;
      header[4] = object.cellsize;
      header[5] = object.nodata;
      break;
  }
}

// True when the file's grid can be copied cell by cell: same size, corners
// and cell size that agree within a small part of a cell, and a nodata value
// not above the model's. Any other grid goes through the resampling (which
// copies a grid of the model's geometry exactly).
bool hasModelGeometry(const modelobject& object) {
  const GridHeader& h = object.gridHeader;
  const double tolerance = kCornerTolerance * object.cellsize;  // [m]
  return std::floor(h[0]) == object.ncols && std::floor(h[1]) == object.nrows &&
         std::fabs(h[2] - object.xllcorner) <= tolerance &&
         std::fabs(h[3] - object.yllcorner) <= tolerance && object.hasModelCellSize(h[4]) &&
         h[5] <= object.nodata;
}

// A binary grid holds a NaN or an infinity only where its writer failed:
// no model cell can take such a value.
void requireFiniteRow(const modelobject& object, const double* row, int r, int columns,
                      const std::string& name) {
  for (int c = 1; c <= columns; ++c) {
    if (!isUsableNumber(row[c])) {
      throwFatal(object.diagnostics, 22, "FATAL: error reading grid ", name, ": the value ",
                 row[c], " in row ", r, ", col ", c, " is not a finite number");
    }
  }
}

// The words of one piece of a text grid's values, parsed on one thread.
struct TextPiece {
  std::size_t begin = 0;  // first byte in the block
  std::size_t end = 0;    // one past the last byte
  std::vector<double> values;  // the numbers before the first word that is none
  std::int64_t words = 0;      // every word of the piece
  bool bad = false;  // values.size() is then the index of the word that is no number
};

// Parses the words of text[piece.begin, piece.end): the numbers up to the
// first word that is not a finite number as a whole, and the count of all
// words. The text ends in a blank or in the string's terminating zero, so no
// number runs on past its word.
void parsePiece(const std::string& text, TextPiece& piece) {
  piece.values.clear();
  piece.words = 0;
  piece.bad = false;
  std::size_t at = piece.begin;
  while (true) {
    while (at < piece.end && isBlankCharacter(text[at])) ++at;
    if (at == piece.end) return;
    std::size_t wordEnd = at;
    while (wordEnd < piece.end && !isBlankCharacter(text[wordEnd])) ++wordEnd;
    ++piece.words;
    if (!piece.bad) {
      char* stop = nullptr;
      const double value = parseFiniteNumber(text.data() + at, &stop);
      if (stop == text.data() + wordEnd) {
        piece.values.push_back(value);
      } else {
        piece.bad = true;
      }
    }
    at = wordEnd;
  }
}

// Rows firstRow..lastRow, columns 1..columns of a text grid into `target`,
// from the scanner's position on. The text is taken a block at a time; the
// words of a block are parsed on the team, a piece of about
// textGridPieceBytes an item, and placed in file order, so the grid and the
// first word reported as wrong are those of a reading word by word. The file
// must hold exactly the values the header asks for: the words after the
// last value are counted, and any is an error.
void readTextValues(modelobject& object, TextScanner& scanner, GridMatrix target, int firstRow,
                    int lastRow, int columns, const std::string& name) {
  const std::size_t blockBytes = std::max<std::size_t>(1, object.textGridBlockBytes);
  const std::size_t pieceBytes = std::max<std::size_t>(1, object.textGridPieceBytes);
  const std::int64_t width = columns;
  const std::int64_t rows = static_cast<std::int64_t>(lastRow) - firstRow + 1;
  const std::int64_t needed = rows * width;
  const auto counts = [&](std::int64_t found) {
    return ": its header asks for " + std::to_string(rows) + " x " + std::to_string(width) +
           " = " + std::to_string(needed) + " values, but the file holds " +
           std::to_string(found);
  };
  const auto fail = [&](std::int64_t index, const std::string& more) {
    throwFatal(object.diagnostics, 22, "FATAL: error reading ascii grid ", name,
               " in ASCII-Format in row ", firstRow + index / width, ", col ",
               1 + index % width, more);
  };
  std::int64_t placed = 0;  // values in the grid so far
  std::int64_t words = 0;   // words of the file so far, those after the values included
  std::string block;        // begins with the unfinished word of the last block
  const std::int64_t left = scanner.bytesLeft();
  if (left > 0) block.reserve(std::min(blockBytes, static_cast<std::size_t>(left)) + 1);
  std::vector<TextPiece> pieces;
  bool atEnd = false;
  while (!atEnd) {
    atEnd = scanner.appendRest(block, blockBytes) < blockBytes;
    // The block ends after its last blank: a word cut by the block's end
    // waits for the next block.
    std::size_t cut = block.size();
    if (!atEnd) {
      while (cut > 0 && !isBlankCharacter(block[cut - 1])) --cut;
      if (cut == 0) continue;  // one word longer than a block so far
    }
    const std::size_t count = std::max<std::size_t>(1, cut / pieceBytes);
    pieces.assign(count, TextPiece{});
    std::size_t begin = 0;
    for (std::size_t p = 0; p < count; ++p) {
      std::size_t end = p + 1 == count ? cut : std::max(begin, (p + 1) * cut / count);
      while (end < cut && !isBlankCharacter(block[end])) ++end;
      pieces[p].begin = begin;
      pieces[p].end = end;
      begin = end;
    }
    parallelFor(0, static_cast<int>(count) - 1,
                [&](int p) { parsePiece(block, pieces[static_cast<std::size_t>(p)]); });
    std::vector<std::int64_t> starts(count, needed);  // needed: nothing of the piece is placed
    for (std::size_t p = 0; p < count; ++p) {
      // Up to the last value every word before this piece was a number.
      const auto parsed = static_cast<std::int64_t>(pieces[p].values.size());
      if (pieces[p].bad && placed + parsed < needed) fail(placed + parsed, "");
      starts[p] = placed;
      placed = std::min(needed, placed + parsed);
      words += pieces[p].words;
    }
    parallelFor(0, static_cast<int>(count) - 1, [&](int p) {
      const TextPiece& piece = pieces[static_cast<std::size_t>(p)];
      const std::int64_t start = starts[static_cast<std::size_t>(p)];
      const std::int64_t n = std::min<std::int64_t>(
          static_cast<std::int64_t>(piece.values.size()), needed - start);
      for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t index = start + i;
        target[firstRow + index / width][1 + index % width] =
            piece.values[static_cast<std::size_t>(i)];
      }
    });
    block.erase(0, cut);
  }
  if (words < needed) fail(words, counts(words));
  if (words > needed) {
    throwFatal(object.diagnostics, 22, "FATAL: error reading ascii grid ", name, counts(words));
  }
}

// Rows 1..rows, columns 1..columns of a text or binary grid into `target`.
// The file stands at the first value.
void readValues(modelobject& object, GridForm form, std::FILE* file, TextScanner* scanner,
                GridMatrix target, int firstRow, int lastRow, int columns,
                const std::string& shortRowMessage, const std::string& name) {
  if (form == GridForm::text) {
    readTextValues(object, *scanner, target, firstRow, lastRow, columns, name);
    return;
  }
  const std::size_t width = static_cast<std::size_t>(columns);
  if (form == GridForm::doubleBinary) {
    for (int r = firstRow; r <= lastRow; ++r) {
      if (std::fread(&target[r][1], sizeof(double), width, file) != width) {
        throwFatal(object.diagnostics, 22, shortRowMessage, name);
      }
      requireFiniteRow(object, target[r], r, columns, name);
    }
    return;
  }
  std::vector<float> row(width + 1);
  for (int r = firstRow; r <= lastRow; ++r) {
    if (std::fread(row.data() + 1, sizeof(float), width, file) != width) {
      throwFatal(object.diagnostics, 22, shortRowMessage, name);
    }
    std::copy(row.begin() + 1, row.end(), &target[r][1]);
    requireFiniteRow(object, target[r], r, columns, name);
  }
}

// A binary grid (a file of `fileBytes` bytes, -1 when unknown) holds exactly
// the rows x columns values its header asks for after the twelve header
// values; `prefix` begins the message of a file that holds more or fewer.
void requireBinaryValueCount(const modelobject& object, GridForm form, std::int64_t fileBytes,
                             std::int64_t rows, std::int64_t columns, const char* prefix,
                             const std::string& name) {
  if (fileBytes < 0) return;
  const std::int64_t valueSize = form == GridForm::doubleBinary ? sizeof(double) : sizeof(float);
  const std::int64_t valueBytes = std::max<std::int64_t>(0, fileBytes - kHeaderValues * valueSize);
  const std::int64_t found = valueBytes / valueSize;
  const std::int64_t restBytes = valueBytes % valueSize;
  const std::int64_t needed = rows * columns;  // both below 2^31
  if (found == needed && restBytes == 0) return;
  throwFatal(object.diagnostics, 22, prefix, name, ": its header asks for ",
             static_cast<long long>(rows), " x ", static_cast<long long>(columns), " = ",
             static_cast<long long>(needed), " values, but the file holds ",
             static_cast<long long>(found),
             restBytes > 0 ? " and " + std::to_string(restBytes) + " bytes more" : std::string());
}

// Moves a binary file to the start of row `row` of a grid of `columns` columns.
void seekToRow(modelobject& object, GridForm form, std::FILE* file, int row, int columns,
               const std::string& name) {
  const long valueSize = form == GridForm::doubleBinary ? sizeof(double) : sizeof(float);
  const long offset = valueSize * (kHeaderValues + static_cast<long>(row - 1) * columns);
  if (std::fseek(file, offset, SEEK_SET) != 0) {
    throwFatal(object.diagnostics, 22, "FATAL: error reading double grid ", name);
  }
}

// Cells holding the file's own nodata value get `replacement`.
void replaceFileNodata(GridMatrix grid, int firstRow, int lastRow, int columns,
                       double fileNodata, double replacement) {
  if (fileNodata == replacement) return;
  forEachRow(firstRow, lastRow, [&](int r) {
    for (int c = 1; c <= columns; ++c) {
      if (grid[r][c] == fileNodata) grid[r][c] = replacement;
    }
  });
}

std::string coordinate(double value) {
  char text[32] = {};
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// A raster placed onto the model grid (lower-left corner x0, y0 [m], cells of
// s [m]) must cover the centre of at least one model cell: of a cell of the
// zone grid's area once the zone grid is registered, else of any cell. A
// raster beside the model would give every cell the value of its nearest
// border, a raster over cells outside the basin only cells without data.
// A raster that covers some is placed with a WARNING (once per geometry)
// when `sayResampled` (a text or binary grid of another geometry than the
// model's: a cell size or corner written wrong moves every value), and
// whenever cells of the model area lie beyond it (they take the value of
// its nearest border cell).
void requireModelCellsCovered(const modelobject& object, const std::string& name, double x0,
                              double y0, double s, int rows, int columns, bool sayResampled) {
  const double x1 = x0 + columns * s;
  const double y1 = y0 + rows * s;
  const double size = object.cellsize;
  // Columns and rows of the model cells whose centres lie inside the raster.
  const auto first = [&](double low, double origin) {
    return std::max(1.0, std::ceil((low - origin) / size + 0.5));
  };
  const auto last = [&](double high, double origin, int count) {
    return std::min(static_cast<double>(count), std::floor((high - origin) / size + 0.5));
  };
  const double firstCol = first(x0, object.xllcorner);
  const double lastCol = last(x1, object.xllcorner, object.ncols);
  // Rows count from the north: row r's centre lies (nrows - r + 0.5) cells north.
  const double southRow = object.nrows + 1 - first(y0, object.yllcorner);
  const double northRow = object.nrows + 1 - last(y1, object.yllcorner, object.nrows);
  const GridRegistry* registry = object.gridRegistry;
  const GridMatrix zone = registry != nullptr ? (*registry)[1].data : nullptr;
  const std::string zoneName =
      zone != nullptr ? (*registry)[1].fileName.value_or(std::string()) : std::string();
  bool covered = false;
  if (std::isfinite(x1) && std::isfinite(y1) && firstCol <= lastCol && northRow <= southRow) {
    covered = zone == nullptr;
    for (int r = static_cast<int>(northRow); r <= static_cast<int>(southRow) && !covered; ++r) {
      for (int c = static_cast<int>(firstCol); c <= static_cast<int>(lastCol); ++c) {
        if (zone[r][c] != object.nodata) {
          covered = true;
          break;
        }
      }
    }
  }
  const double modelX1 = object.xllcorner + object.ncols * size;
  const double modelY1 = object.yllcorner + object.nrows * size;
  const std::string extents = "it reaches from x = " + coordinate(x0) + " to " + coordinate(x1) +
                              " and y = " + coordinate(y0) + " to " + coordinate(y1) +
                              " m, the model grid from x = " + coordinate(object.xllcorner) +
                              " to " + coordinate(modelX1) + " and y = " +
                              coordinate(object.yllcorner) + " to " + coordinate(modelY1) + " m";
  if (covered) {
    std::int64_t beyond = 0;
    if (zone != nullptr) {
      for (int r = 1; r <= object.nrows; ++r) {
        for (int c = 1; c <= object.ncols; ++c) {
          const bool inside = c >= firstCol && c <= lastCol && r >= northRow && r <= southRow;
          if (!inside && zone[r][c] != object.nodata) ++beyond;
        }
      }
    }
    const std::string geometry = extents + ", cellsize " + coordinate(s);
    if (beyond == 0 && !sayResampled) return;
    if (!object.resampledGeometriesSaid.insert(geometry).second) return;
    writeEntry(object.diagnostics, "WARNING: grid ", name, " (cellsize ", coordinate(s),
               ") is resampled onto the model grid (cellsize ", coordinate(size), "): ", extents,
               beyond > 0 ? "; " + std::to_string(beyond) + " cells of the model area (the zone "
                                "grid " + zoneName + ") lie beyond it and take the value of its "
                                "nearest border cell"
                          : std::string());
    return;
  }
  throwFatal(object.diagnostics, 22, "FATAL: grid ", name, " covers none of the ",
             zone != nullptr ? "cells of the model area (the zone grid " + zoneName + ")"
                             : std::string("model's cells"),
             ": ", extents);
}

// Size of the file's raster from its header; refuses sizes and cell sizes
// that cannot describe a raster, and sizes the file (`fileBytes` long)
// cannot hold, before the raster is allocated.
void checkForeignHeader(modelobject& object, GridForm form, std::int64_t fileBytes,
                        const std::string& name, int& rows, int& columns) {
  const GridHeader& h = object.gridHeader;
  const double limit = std::numeric_limits<int>::max() - 1;
  const bool usable = std::isfinite(h[0]) && std::isfinite(h[1]) && h[0] >= 1.0 &&
                      h[1] >= 1.0 && h[0] < limit && h[1] < limit && std::isfinite(h[2]) &&
                      std::isfinite(h[3]) && std::isfinite(h[4]) && h[4] > 0.0;
  if (!usable) {
    throwFatal(object.diagnostics, 22, "FATAL: ", name,
               " has no usable grid header (ncols ", h[0], ", nrows ", h[1], ", xllcorner ",
               h[2], ", yllcorner ", h[3], ", cellsize ", h[4], ")");
  }
  columns = static_cast<int>(std::floor(h[0]));
  rows = static_cast<int>(std::floor(h[1]));
  const int valueSize = form == GridForm::doubleBinary   ? static_cast<int>(sizeof(double))
                        : form == GridForm::singleBinary ? static_cast<int>(sizeof(float))
                                                         : 0;
  if (valueSize > 0) {
    requireBinaryValueCount(object, form, fileBytes, rows, columns,
                            "FATAL: error reading (irregular) float  grid ", name);
    return;
  }
  // A text grid's values are counted as they are read; a size that the file
  // cannot hold is refused before the raster is allocated.
  const double values = static_cast<double>(rows) * static_cast<double>(columns);
  if (!sizeFitsFile(fileBytes, values, valueSize)) {
    throwFatal(object.diagnostics, 22, "FATAL: error reading grid ", name, ": its header gives ",
               columns, " columns and ", rows, " rows, more values than the ",
               static_cast<long long>(fileBytes), " bytes of the file can hold");
  }
}

void readNetcdfSlice(modelobject& object, const std::string& gridName,
                     const std::string& name, GridMatrix target, int firstRow, int lastRow) {
  std::vector<double> values;
  int rows = 0;
  int columns = 0;
  object.netCdfReader->readGrid(gridName, values, rows, columns, object.runFiles);
  auto valueAt = [&](int r, int c) {
    return values[static_cast<std::size_t>(c - 1) * static_cast<std::size_t>(rows) +
                  static_cast<std::size_t>(r - 1)];
  };
  if (object.referenceX == kNetcdfModelGeometryMark &&
      object.referenceY == kNetcdfModelGeometryMark &&
      object.referenceCellSize == kNetcdfModelGeometryMark) {
    if (rows != object.nrows || columns != object.ncols) {
      throwFatal(object.diagnostics, 22,
                 "FATAL: error assigning cell values from a netCDF file to Halvo grids from "
                 "file ",
                 name, ". number of columns (", columns, ") and/or rows (", rows,
                 ") in nc-file not matching those in Halvo (", object.ncols, " and ",
                 object.nrows,
                 " resp.).\n If the error occurs in interpolation method 9, please define "
                 "xllcorner, yllcorner and cellsize in the x-, y- and z header rows of the "
                 "input file for interpolation");
    }
    const GridMatrix mask = object.referenceMask;
    for (int r = firstRow; r <= lastRow; ++r) {
      for (int c = 1; c <= object.ncols; ++c) {
        target[r][c] =
            (mask != nullptr && mask[r][c] == object.nodata) ? object.nodata : valueAt(r, c);
      }
    }
    return;
  }
  if (!(object.referenceCellSize > 0.0)) {
    throwFatal(object.diagnostics, 22, "FATAL: the netCDF grid ", gridName,
               " cannot be placed on the model grid: ", object.moduleName,
               " has no reference point (x, y and cell size) for netCDF grids");
  }
  if (rows < 1 || columns < 1) {
    throwFatal(object.diagnostics, 22, "FATAL: the netCDF grid ", gridName, " is empty");
  }
  // The reference point is the centre of the raster's lower-left cell.
  const double halfCell = 0.5 * object.referenceCellSize;
  requireModelCellsCovered(object, gridName, object.referenceX - halfCell,
                           object.referenceY - halfCell, object.referenceCellSize, rows, columns,
                           false);
  OwnedGrid raster(object.diagnostics, rows, columns);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) raster[r][c] = valueAt(r, c);
  }
  GifRasterReader::resampleToModelGrid(
      raster.get(), 1, columns, 1, rows, object.referenceX - halfCell,
      object.referenceY - halfCell, object.referenceCellSize, object.xllcorner,
      object.yllcorner, object.cellsize, target, 1, object.ncols, firstRow, lastRow,
      object.referenceMask);
}

void readGifImage(modelobject& object, const std::string& name, GridMatrix target,
                  int firstRow, int lastRow) {
  int width = 0;
  int height = 0;
  const OwnedGrid raster = loadGifRaster(object.diagnostics, name, width, height);
  // The reference point is the lower-left corner of the image.
  if (object.referenceX == 0.0) object.referenceX = kDefaultGifX;
  if (object.referenceY == 0.0) object.referenceY = kDefaultGifY;
  if (object.referenceCellSize == 0.0) object.referenceCellSize = kDefaultGifCellSize;
  requireModelCellsCovered(object, name, object.referenceX, object.referenceY,
                           object.referenceCellSize, height, width, false);
  GifRasterReader::resampleToModelGrid(raster.get(), 1, width, 1, height, object.referenceX,
                                       object.referenceY, object.referenceCellSize,
                                       object.xllcorner, object.yllcorner, object.cellsize,
                                       target, 1, object.ncols, firstRow, lastRow,
                                       object.referenceMask);
  GifRasterReader::convertClassValues(target, 1, object.ncols, firstRow, lastRow, object.gifF1,
                                      object.gifX1, object.gifF2, object.gifX2,
                                      object.gifThreshold);
}

struct Replacement {
  int row;
  int column;
  double value;
};

// Fills the cells of `grid` that hold nodata inside the zone grid's area.
// Values are looked up in `grid` as read, so a filled cell never serves as a
// source for another. When at least one cell was missing, cells outside the
// zone grid's area become nodata as well.
void fillMissingCells(modelobject& object, GridMatrix grid, const std::string& name,
                      int fillCode, double fillValue, bool neighbourSearch, bool verbose) {
  const int nrows = object.nrows;
  const int ncols = object.ncols;
  const double nodata = object.nodata;
  if (verbose) writeEntry(object.diagnostics, "... ", name, " checking nodata values and replace");
  const std::string logName = "modell_" + std::to_string(object.mpiRank) + ".log";
  FileHandle log = openFile(logName, "a");
  if (!log) throwFatal(object.diagnostics, 5, "FATAL: error opening log file ", logName);

  // Without a zone grid every cell counts as part of the model area.
  const GridMatrix zone =
      object.gridRegistry != nullptr ? (*object.gridRegistry)[1].data : nullptr;
  auto insideModel = [&](int r, int c) { return zone == nullptr || zone[r][c] != nodata; };

  std::vector<Replacement> replacements;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (grid[r][c] != nodata || !insideModel(r, c)) continue;
      if (fillCode == 2 || !neighbourSearch) {
        replacements.push_back({r, c, fillValue});
        continue;
      }
      // Ring k covers rows r-k..r+k; row i spans (i - r + k) columns to each
      // side, from one column in the northernmost row to 2k in the southernmost.
      bool found = false;
      for (int k = 1; k <= kMaxFillRings && !found; ++k) {
        for (int i = std::max(1, r - k); i <= std::min(nrows, r + k) && !found; ++i) {
          const int halfWidth = i - r + k;
          for (int j = std::max(1, c - halfWidth); j <= std::min(ncols, c + halfWidth); ++j) {
            if (grid[i][j] == nodata) continue;
            replacements.push_back({r, c, grid[i][j]});
            writeEntry(object.diagnostics, "DEBUG: ", "y: ", r, " x: ", c, "in ", name, ": ",
                       grid[r][c], " replaced by ", grid[i][j]);
            std::fprintf(log.get(), "y: %d x: %d  in %s %lf replaced by %lf!\n", r, c,
                         name.c_str(), grid[r][c], grid[i][j]);
            found = true;
            break;
          }
        }
      }
      if (!found) {
        std::fprintf(log.get(), "In %s is a too big hole at x/y = %d/%d\n!\n", name.c_str(), c,
                     r);
        closeFile(log);
        throwFatal(object.diagnostics, 25, "FATAL: In ", name, " is a too big hole at x/y = ", c,
                   "/", r, "!");
      }
    }
  }
  if (!replacements.empty()) {
    const long count = static_cast<long>(replacements.size());
    writeEntry(object.diagnostics, "DEBUG: In ", name, ": ", count, " nodata values replaced!");
    std::fprintf(log.get(), "in %s: %ld nodata values replaced!\n\n", name.c_str(), count);
    for (const Replacement& replacement : replacements) {
      grid[replacement.row][replacement.column] = replacement.value;
    }
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (!insideModel(r, c)) grid[r][c] = nodata;
      }
    }
  }
  closeFile(log);
}

// A start state is read only from a text or binary grid of the model's own
// geometry: resampling would move the saved water onto other cells.
[[noreturn]] void refuseForeignStateGrid(modelobject& object, GridForm form,
                                         const std::string& name) {
  std::string zoneFile = "the model grid";
  if (object.gridRegistry != nullptr && (*object.gridRegistry)[1].fileName) {
    zoneFile = "the model grid (" + *(*object.gridRegistry)[1].fileName + ")";
  }
  const GridHeader& h = object.gridHeader;
  if (form != GridForm::text && form != GridForm::singleBinary &&
      form != GridForm::doubleBinary) {
    throwFatal(object.diagnostics, 24, "FATAL: start state ", name,
               " is no text or binary grid; a start state is read only from a grid of the "
               "model's own geometry, never resampled");
  }
  throwFatal(object.diagnostics, 24, "FATAL: start state ", name,
             " has not the grid measures of ", zoneFile,
             ", and a start state is never resampled onto the model grid: ", name, " has ncols ",
             numberText(h[0]), ", nrows ", numberText(h[1]), ", xllcorner ", numberText(h[2]),
             ", yllcorner ", numberText(h[3]), ", cellsize ", numberText(h[4]), ", nodata ",
             numberText(h[5]), "; the model grid has ncols ", object.ncols, ", nrows ",
             object.nrows, ", xllcorner ", numberText(object.xllcorner), ", yllcorner ",
             numberText(object.yllcorner), ", cellsize ", numberText(object.cellsize),
             ", nodata ", numberText(object.nodata),
             " (corners and cell sizes agree within a thousandth of a cell over the grid)");
}

}  // namespace

bool modelobject::hasModelCellSize(double fileCellSize) const {
  // The far corner of the grid, ncols or nrows cells off, moves by the
  // difference times that count: it must stay within the corners'
  // tolerance, so that a cell size written with six decimals (100.000000
  // for a model grid of 100.0000004) still fits.
  const double cells = std::max(1, std::max(ncols, nrows));
  return std::fabs(fileCellSize - cellsize) * cells <= kCornerTolerance * cellsize;
}

void modelobject::readStateGrid(const std::string& fileName, GridMatrix& grid, bool allocate) {
  readGrid(fileName, grid, {.allocate = allocate, .verbose = true, .startState = true});
}

void modelobject::readGrid(const std::string& fileName, GridMatrix& grid,
                           const GridReadOptions& options) {
  const int fillCode = options.fillCode;
  const bool allocate = options.allocate;
  const bool verbose = options.verbose;
  ignoreSigint();

  // A netCDF grid name "file<variable>step": the file part is resolved,
  // the rest goes to the netCDF reader as it stands.
  std::string name = fileName;
  std::string netcdfSelection;
  const std::size_t selectionStart = name.find('<');
  if (selectionStart != std::string::npos && selectionStart > 0) {
    netcdfSelection = name.substr(selectionStart);
    name.erase(selectionStart);
  }
  prefixDirectory(initialStateDirectory, name);

  FileHandle file = openWithRetries(*this, name);
  const GridForm form = recogniseForm(*this, file.get(), name);
  std::rewind(file.get());
  if (form == GridForm::text) skipByteOrderMark(file.get());
  const std::int64_t fileBytes = bytesLeftInFile(file.get());
  if (verbose) writeEntry(diagnostics, "reading ", name, " for ", moduleName, "...");

  std::unique_ptr<TextScanner> scanner;
  if (form == GridForm::text) scanner = std::make_unique<TextScanner>(file.get());
  readHeader(*this, form, file.get(), scanner.get(), name);
  const bool binary = form == GridForm::singleBinary || form == GridForm::doubleBinary;
  const bool direct = (binary || form == GridForm::text) && hasModelGeometry(*this);
  const bool resampled = (binary || form == GridForm::text) && !direct;

  if (options.startState && !direct) refuseForeignStateGrid(*this, form, name);

  // Rows to fill: the whole grid, or the object's band for a plain binary read.
  int first = 1;
  int last = nrows;
  if (binary && direct && fillCode == 0 && !options.wholeGrid && firstRow >= 1 &&
      lastRow >= firstRow) {
    first = options.haloRows ? std::max(1, firstRow - 1) : firstRow;
    last = std::min(nrows, options.haloRows ? lastRow + 1 : lastRow);
  }

  GridMatrix target = grid;
  if (allocate) {
    target = matrix(first, last, 0, ncols, nrows);
    for (int r = first; r <= last; ++r) std::fill(target[r], target[r] + ncols + 1, nodata);
  } else if (target == nullptr) {
    throwFatal(diagnostics, 22, "FATAL: error reading grid ", name,
               " no memory allocated (pointer given to function is NULL)");
  }

  try {
    const double fileNodata = gridHeader[5];
    if (direct) {
      if (binary) {
        requireBinaryValueCount(*this, form, fileBytes, nrows, ncols,
                                "FATAL: error reading double grid ", name);
        seekToRow(*this, form, file.get(), first, ncols, name);
      }
      readValues(*this, form, file.get(), scanner.get(), target, first, last, ncols,
                 "FATAL: error reading double grid ", name);
      replaceFileNodata(target, first, last, ncols, fileNodata, nodata);
    } else if (resampled) {
      int rows = 0;
      int columns = 0;
      checkForeignHeader(*this, form, fileBytes, name, rows, columns);
      requireModelCellsCovered(*this, name, gridHeader[2], gridHeader[3], gridHeader[4], rows,
                               columns, true);
      OwnedGrid raster(diagnostics, rows, columns);
      readValues(*this, form, file.get(), scanner.get(), raster.get(), 1, rows, columns,
                 "FATAL: error reading (irregular) float  grid ", name);
      replaceFileNodata(raster.get(), 1, rows, columns, fileNodata, kNodata);
      GifRasterReader::resampleToModelGrid(raster.get(), 1, columns, 1, rows, gridHeader[2],
                                           gridHeader[3], gridHeader[4], xllcorner, yllcorner,
                                           cellsize, target, 1, ncols, first, last,
                                           referenceMask);
    } else if (form == GridForm::gif) {
      readGifImage(*this, name, target, first, last);
    } else {
      readNetcdfSlice(*this, name + netcdfSelection, name, target, first, last);
    }

    if (!closeFile(file)) throwFatal(diagnostics, 23, "FATAL: error closing grid ", name);
    if ((fillCode == 1 || fillCode == 2) && mpiRank == 0) {
      fillMissingCells(*this, target, name, fillCode, options.fillValue, options.neighbourSearch,
                       verbose);
    }
  } catch (...) {
    if (allocate) freeMatrix(target, first, last, 0, ncols);
    throw;
  }

  grid = target;
  rearmSigintHandler();
}

bool requireTextGridHeaderKey(DiagnosticsStream* diagnostics, const std::string& fileName,
                              int position, const std::string& word) {
  static constexpr const char* kKeys[] = {"ncols",     "nrows",    "xllcorner",
                                          "yllcorner", "cellsize", "nodata_value"};
  static constexpr const char* kCentreKeys[] = {"", "", "xllcenter", "yllcenter", "", ""};
  const auto same = [&word](const std::string& key) {
    return !key.empty() && word.size() == key.size() &&
           std::equal(word.begin(), word.end(), key.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  const std::string key = kKeys[position - 1];
  if (same(key)) return false;
  if (same(kCentreKeys[position - 1])) return true;
  throwFatal(diagnostics, 22, "FATAL: error reading ascii value #", position, " from ", fileName,
             ": its header key \"", word, "\" is unknown in this place, \"", key,
             "\" is expected; a text grid's header holds ncols, nrows, xllcorner (or xllcenter), "
             "yllcorner (or yllcenter), cellsize and nodata_value (optional), in this order");
}

bool isTextGridValueWord(const std::string& word) {
  char* end = nullptr;
  parseFiniteNumber(word.c_str(), &end);
  return !word.empty() && end == word.c_str() + word.size();
}
