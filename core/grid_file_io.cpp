/*
 * Failed writes, seeks and closes become the owner's numbered errors, and a grid file takes its
 * final name only once it is complete. A caller needs a successful open() first, then write(),
 * print() or seek(), and finish() last; the calls in between use the handle without testing it.
 * netCDF output takes another route: cells are copied into a column-ordered buffer and passed
 * slice by slice to the object's own writer.
 */
#include "core/grid_file_io.h"

#include <cstdarg>
#include <cstdlib>
#include <vector>

#include "core/model_object.h"
#include "core/netcdf_grid.h"

GridFileWriter::GridFileWriter(const modelobject& owner, const std::string& fileName)
    : owner_(owner), name_(fileName), output_(fileName) {}

// Failure is returned, not thrown, so the text and binary writers can each raise code 26 with
// their own message.
bool GridFileWriter::open(const char* mode) {
  file_ = openFile(output_.workPath(), mode);
  return static_cast<bool>(file_);
}

void GridFileWriter::failWrite() const {
  owner_.throwWriteError(name_, 18);
  throw 18;  // an override that returns still ends the write
}

void GridFileWriter::write(const void* data, std::size_t size, std::size_t count) {
  if (std::fwrite(data, size, count, file_.get()) != count) failWrite();
}

void GridFileWriter::print(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(file_.get(), format, arguments);
  va_end(arguments);
  if (written < 0) failWrite();
}

void GridFileWriter::seek(long offset) {
  if (std::fseek(file_.get(), offset, SEEK_SET) != 0) failWrite();
}

void GridFileWriter::finish() {
  if (std::fflush(file_.get()) != 0 || std::ferror(file_.get()) != 0) failWrite();
  // The handle lets go before fclose, which ends the stream even when it fails; otherwise the
  // destructor would close it a second time.
  if (std::fclose(file_.release()) != 0) {
    throwFatal(owner_.diagnostics, 27, "FATAL: error closing ", name_);
  }
  if (!output_.commit()) failWrite();
}

namespace {

// A registry grid in the netCDF layout (column after column, rows from the
// north); rows without data give nodata.
std::vector<double> registryGridColumns(const modelobject& object, int index) {
  const GridMatrix grid = (*object.gridRegistry)[index].data;
  std::vector<double> values(static_cast<std::size_t>(object.nrows) *
                             static_cast<std::size_t>(object.ncols));
  std::size_t at = 0;
  for (int c = 1; c <= object.ncols; ++c) {
    for (int r = 1; r <= object.nrows; ++r) {
      // Grid indices start at 1, values at 0: with 2 rows, the cell in row 1, column 2 lands at
      // index 2.
      values[at++] = (grid != nullptr && grid[r] != nullptr) ? grid[r][c] : object.nodata;
    }
  }
  return values;
}

}  // namespace

void writeNetcdfSlices(modelobject& object, const std::string& name, bool asDouble, int levels,
                       const std::function<bool(int)>& rowHasData,
                       const std::function<double(int, int, int)>& value) {
  NetCdfGridWriter& writer = *object.netCdfWriter;
  writer.setGeoreference(object.xllcorner, object.yllcorner, object.cellsize);
  std::string fileName = name;
  appendNcSuffix(fileName);
  const std::string variable = variableNameFromPath(name);
  if (object.gridRegistry != nullptr) {
    const GridRegistryEntry& zone = (*object.gridRegistry)[1];
    if (zone.hasLatitudeGrid) {
      writer.setLatitudeGrid(registryGridColumns(object, zone.latitudeGridIndex));
    }
    if (zone.hasLongitudeGrid) {
      writer.setLongitudeGrid(registryGridColumns(object, zone.longitudeGridIndex));
    }
  }

  const std::size_t cells =
      static_cast<std::size_t>(object.nrows) * static_cast<std::size_t>(object.ncols);
  std::vector<double> doubles(asDouble ? cells : 0);
  std::vector<float> floats(asDouble ? 0 : cells);
  for (int level = 0; level < levels; ++level) {
    std::size_t at = 0;
    for (int c = 1; c <= object.ncols; ++c) {
      for (int r = 1; r <= object.nrows; ++r, ++at) {
        // value() is called only for rows with data, since the callback may index a row pointer
        // that is null otherwise.
        const double v = rowHasData(r) ? value(level, r, c) : object.nodata;
        if (asDouble) {
          doubles[at] = v;
        } else {
          floats[at] = static_cast<float>(v);
        }
      }
    }
    // The level number is not passed on, so the slices reach the writer in level order under one
    // file and variable name.
    writer.writeGrid(asDouble, asDouble ? doubles.data() : nullptr,
                     asDouble ? nullptr : floats.data(), fileName, variable, object.nodata,
                     object.nrows, object.ncols);
  }
}

std::string headerNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%lf", value);
  // 0.25 gives "0.250000", which reads back equal and is kept. 1e-7 gives "0.000000", which does
  // not, so the shortest form "1e-07" is used. A huge value cut off at 63 characters fails the
  // comparison too.
  if (std::strtod(text, nullptr) == value) return text;
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
  return std::string(text, end.ptr);
}
