// Writing two-dimensional grids: text, single- and double-precision binary,
// netCDF.

#include <algorithm>
#include <array>
#include <bit>
#include <type_traits>
#include <vector>

#include "core/grid_file_io.h"
#include "core/interrupt_handling.h"
#include "core/model_object.h"

namespace {

static_assert(std::endian::native == std::endian::little,
              "binary grid files are little-endian and written as the memory holds them");

// Byte offsets of header values 7 to 12 (the statistics).
constexpr long kStatisticsOffsetSingle = 6 * sizeof(float);
// With 4-byte floats the statistics start at byte 24, with 8-byte doubles at byte 48.
constexpr long kStatisticsOffsetDouble = 6 * sizeof(double);

// Text printed for a row without data by the unmasked text writer.
constexpr const char* kMissingRowText = "-9999";

}  // namespace

// Absolute names and names starting with "~" stay as they are. The directory goes in front without
// an added slash, so it must bring its own: "out/" and "a.grd" give "out/a.grd".
void prefixDirectory(const std::string* directory, std::string& fileName) {
  if (directory == nullptr) return;
  if (!fileName.empty() && (fileName[0] == '/' || fileName[0] == '~')) return;
  fileName.insert(0, *directory);
}

namespace {

// Columns of `row` that hold model cells, clipped to the grid: {first, last}
// with last < first when there are none; `all` when the row has no range.
struct RowRange {
  int first;
  int last;
  bool all;
};

// A row counts as having no range when the object holds no ranges or the row's last column is 0 or
// less. With 10 columns, a stored range of 0 to 12 becomes 1 to 10.
RowRange rowRange(const modelobject& object, int row) {
  if (object.validColumnRange == nullptr) return {1, object.ncols, true};
  const ColumnRange range = object.validColumnRange[row];
  if (range.last <= 0) return {1, object.ncols, true};
  return {std::max(range.first, 1), std::min(range.last, object.ncols), false};
}

// Sets the cells outside each row's valid range to nodata.
void maskOutsideValidRange(const modelobject& object, GridMatrix grid) {
  // Works in place: the caller's grid keeps the nodata cells after the file is written.
  if (object.validColumnRange == nullptr) return;
  for (int r = 1; r <= object.nrows; ++r) {
    double* row = grid[r];
    if (row == nullptr) continue;
    const ColumnRange range = object.validColumnRange[r];
    if (range.last <= 0) {
      std::fill(row + 1, row + object.ncols + 1, object.nodata);
      continue;
    }
    // With 10 columns and a range of 3 to 8, the two loops set columns 1, 2, 9 and 10. The bound
    // ncols + 1 keeps a range that starts beyond the grid from writing past the row.
    for (int c = 1; c < std::min(range.first, object.ncols + 1); ++c) row[c] = object.nodata;
    for (int c = std::max(range.last + 1, 1); c <= object.ncols; ++c) row[c] = object.nodata;
  }
}

void writeTextGrid(modelobject& object, const std::string& name, GridMatrix grid, bool masked) {
  GridFileWriter file(object, name);
  if (!file.open("w")) {
    throwFatal(object.diagnostics, 26, "FATAL: error creating ", name,
               " for writing in text mode.");
  }
  // The text file carries only the first six values; the zeros clear statistics that an earlier
  // binary write left in the object.
  object.gridHeader = {static_cast<double>(object.ncols),
                       static_cast<double>(object.nrows),
                       object.xllcorner,
                       object.yllcorner,
                       object.cellsize,
                       object.nodata,
                       0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  file.print("ncols\t%d\nnrows\t%d\nxllcorner\t%s\nyllcorner\t%s\ncellsize\t%s\nnodata_value\t%s\n",
             object.ncols, object.nrows, headerNumber(object.xllcorner).c_str(),
             headerNumber(object.yllcorner).c_str(), headerNumber(object.cellsize).c_str(),
             headerNumber(object.nodata).c_str());
  // A grid's own values with every digit (it may start a later run); the
  // masked grids, sums, means and extremes over a period, with six.
  const auto append = masked ? appendNumber : appendExactNumber;
  // Rows are formatted in parallel, so the callback may only read shared data and append to its
  // own row's text.
  file.writeRows(1, object.nrows, [&](int r, std::string& text) {
    const double* row = grid[r];
    for (int c = 1; c <= object.ncols; ++c) {
      if (row != nullptr) {
        append(text, row[c]);
      } else if (masked) {
        append(text, object.nodata);
      } else {
        text += kMissingRowText;
      }
      text += c < object.ncols ? '\t' : '\n';
    }
  });
  file.finish();
}

// The statistics are known only after the last row, yet belong in the header. So the header goes
// out with zeros in their place, the rows follow, and a seek back overwrites those six values.
template <class Value>
void writeBinaryGrid(modelobject& object, const std::string& name, GridMatrix grid) {
  GridFileWriter file(object, name);
  if (!file.open("wb")) {
    throwFatal(object.diagnostics, 26, "FATAL: error creating ", name,
               " for writing in binary mode.");
  }
  // A reference, so the object still holds the header with its statistics, in double precision,
  // after the file is closed.
  GridHeader& header = object.gridHeader;
  header = {static_cast<double>(object.ncols),
            static_cast<double>(object.nrows),
            object.xllcorner,
            object.yllcorner,
            object.cellsize,
            object.nodata,
            0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  std::array<Value, 12> fileHeader{};
  std::copy(header.begin(), header.end(), fileHeader.begin());
  file.write(fileHeader.data(), sizeof(Value), fileHeader.size());

  object.resetStatistics(object.nodata);
  const auto ncols = static_cast<std::size_t>(object.ncols);
  std::vector<Value> rowBuffer(ncols + 1);
  for (int r = 1; r <= object.nrows; ++r) {
    const double* row = grid[r];
    if (row == nullptr) {
      // An absent row still takes ncols values in the file, or later rows would shift. It adds
      // nothing to the statistics.
      std::fill(rowBuffer.begin(), rowBuffer.end(), static_cast<Value>(object.nodata));
      file.write(rowBuffer.data(), sizeof(Value), ncols);
      continue;
    }
    // The range limits only the statistics; the whole row is written either way.
    const RowRange range = rowRange(object, r);
    for (int c = range.first; c <= range.last; ++c) {
      // Cell areas weight the statistics only in rows with a range of their own; elsewhere each
      // cell counts as 1.
      const double weight =
          (!range.all && object.relCellArea != nullptr) ? object.relCellArea[r][c] : 1.0;
      object.addToStatistics(row[c], weight);
    }
    if constexpr (std::is_same_v<Value, double>) {
      // Column 0 is not part of the grid, so writing starts at row + 1. Doubles need no conversion
      // and go out straight from the grid.
      file.write(row + 1, sizeof(double), ncols);
    } else {
      for (std::size_t c = 1; c <= ncols; ++c) rowBuffer[c - 1] = static_cast<float>(row[c]);
      file.write(rowBuffer.data(), sizeof(float), ncols);
    }
  }

  object.getStatistics(header[6], header[7], header[8], header[9], header[10], header[11]);
  std::array<Value, 6> statistics{};
  std::copy(header.begin() + 6, header.end(), statistics.begin());
  file.seek(std::is_same_v<Value, double> ? kStatisticsOffsetDouble : kStatisticsOffsetSingle);
  file.write(statistics.data(), sizeof(Value), statistics.size());
  file.finish();
}

// When several format flags are set, netCDF wins over text, and text over double precision binary;
// with none set, the file is single precision binary.
void writeAnyGrid(modelobject& object, const std::string& fileName, GridMatrix grid, bool asText,
                  bool asDouble, bool asNetcdf, bool masked) {
  // SIGINT stays ignored until the handler is armed again below, so an interrupt does not end the
  // process halfway through the file.
  ignoreSigint();
  std::string name = fileName;
  prefixDirectory(object.defaultOutputDirectory, name);
  if (asNetcdf) {
    // A plain grid is a single slice, so the level argument goes unused.
    writeNetcdfSlices(
        object, name, asDouble, 1, [&](int r) { return grid[r] != nullptr; },
        [&](int, int r, int c) { return grid[r][c]; });
  } else {
    if (masked) maskOutsideValidRange(object, grid);
    if (asText) {
      writeTextGrid(object, name, grid, masked);
    } else if (asDouble) {
      writeBinaryGrid<double>(object, name, grid);
    } else {
      writeBinaryGrid<float>(object, name, grid);
    }
  }
  rearmSigintHandler();
}

}  // namespace

// Leaves the grid's cells untouched, and text output keeps every digit: 0.123456789 is written in
// full.
void modelobject::writeGrid(const std::string& fileName, GridMatrix grid, bool asText,
                            bool asDouble, bool asNetcdf) {
  writeAnyGrid(*this, fileName, grid, asText, asDouble, asNetcdf, false);
}

// Meant for grids the caller can let be changed, since cells outside the valid ranges are
// overwritten for text and binary output. Text keeps six significant digits: 0.123456789 becomes
// 0.123457.
void modelobject::writeGridMasked(const std::string& fileName, GridMatrix grid, bool asText,
                                  bool asDouble, bool asNetcdf) {
  writeAnyGrid(*this, fileName, grid, asText, asDouble, asNetcdf, true);
}
