#pragma once
// Pieces shared by the grid and stack writers of modelobject: an output file
// that reports its failures with the object's codes, and the hand-over of
// grids to the netCDF writer.

#include <cstdio>
#include <functional>
#include <string>

#include "core/file_handle.h"
#include "core/output_file.h"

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
