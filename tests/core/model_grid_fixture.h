#pragma once
// A model object of a small geometry for the grid and stack file tests: 5
// columns, 4 rows, 1000 m cells from (3500000, 5200000), nodata -9999; output
// and initial-state directory: a temporary folder.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <csignal>

#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "core/netcdf_grid.h"
#include "core/run_files.h"
#include "support/test_support.h"

namespace grid_test {

// Code thrown by `action`, or 0 when it returns normally.
template <class Action>
int thrownCodeOrZero(Action&& action) {
  return halvo_test::thrownCode(action, 0);
}

// Value of cell (row, column) in the test grids; exact in float32 and in
// six significant digits.
inline double cellValue(int row, int column, int level = 0) {
  return row * 10 + column + level * 100 + 0.25;
}

// Gives `object` the geometry of the grid tests: kTestCols x kTestRows cells
// of 1000 m from (3500000, 5200000), nodata -9999, all rows its own.
inline constexpr int kTestCols = 5;
inline constexpr int kTestRows = 4;
inline void setTestGeometry(modelobject& object) {
  object.ncols = kTestCols;
  object.nrows = kTestRows;
  object.firstRow = 1;
  object.lastRow = kTestRows;
  object.xllcorner = 3500000.0;
  object.yllcorner = 5200000.0;
  object.cellsize = 1000.0;
  object.nodata = -9999.0;
}

class ModelGridTest : public ::testing::Test {
 protected:
  static constexpr int kCols = kTestCols;
  static constexpr int kRows = kTestRows;

  ModelGridTest() {
    folder = dir.path().string() + "/";
    ModelObjectOptions options;
    options.defaultOutputDirectory = &folder;
    options.initialStateDirectory = &folder;
    object =
        std::make_unique<modelobject>(&diagnostics, dir.file("control.txt"), outsideRun, options);
    object->moduleName = "grid_test";
    setTestGeometry(*object);
  }

  // A grid of the model's geometry filled with cellValue.
  OwnedGrid labelledGrid() const {
    OwnedGrid grid(nullptr, kRows, kCols);
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) grid[r][c] = cellValue(r, c);
    }
    return grid;
  }

  std::string output() const { return console.str(); }

  halvo_test::TempDir dir;
  std::string folder;
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), 4};
  RunFiles outsideRun;  // the record of what the object reads, which no run asks
  std::unique_ptr<modelobject> object;
};

// Limits the size of files this process may write (a stand-in for a full
// disk) for its lifetime; writes past the limit fail instead of raising
// SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace grid_test
