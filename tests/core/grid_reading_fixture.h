#pragma once
// The grid reading tests' pieces: test grids in every form, a model object of
// a given geometry whose retry waits are recorded, and the grids it reads.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/netcdf_grid.h"
#include "core/run_files.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace grid_reading_test {

using halvo_test::WorkingDirectory;

// Code thrown by `action`, or 0 when it returns normally.
template <class Action>
inline int thrownCode(Action&& action) {
  return halvo_test::thrownCode(action, 0);
}

// Cell values of a test grid, row 1 (north) first.
using Rows = std::vector<std::vector<double>>;

struct Geometry {
  double xllcorner = 0.0;  // [m]
  double yllcorner = 0.0;  // [m]
  double cellsize = 1.0;   // [m]
  double nodata = -9999.0;
};

inline std::string textGrid(const Rows& rows, const Geometry& g) {
  std::ostringstream text;
  text.precision(17);
  text << "ncols " << rows.front().size() << "\nnrows " << rows.size() << "\nxllcorner "
       << g.xllcorner << "\nyllcorner " << g.yllcorner << "\ncellsize " << g.cellsize
       << "\nnodata_value " << g.nodata << '\n';
  for (const auto& row : rows) {
    for (double v : row) text << v << ' ';
    text << '\n';
  }
  return text.str();
}

// Binary grid: twelve header values (the sixth -9999), then the rows.
template <class Value>
inline std::string binaryGrid(const Rows& rows, const Geometry& g) {
  std::vector<Value> values = {static_cast<Value>(rows.front().size()),
                               static_cast<Value>(rows.size()),
                               static_cast<Value>(g.xllcorner),
                               static_cast<Value>(g.yllcorner),
                               static_cast<Value>(g.cellsize),
                               static_cast<Value>(-9999.0),
                               0, 0, 0, 0, 0, 0};
  for (const auto& row : rows) {
    for (double v : row) values.push_back(static_cast<Value>(v));
  }
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(Value));
}

// A GIF whose palette indices are the given class values (-9999 as 255),
// encoded by giflib's gifbuild, an encoder independent of ours.
inline bool writeGif(const halvo_test::TempDir& dir, const std::string& path, const Rows& rows) {
  std::ostringstream text;
  const std::size_t width = rows.front().size();
  text << "screen width " << width << "\nscreen height " << rows.size()
       << "\nscreen colors 256\nscreen background 0\nscreen map\n";
  for (int i = 0; i < 256; ++i) text << "  rgb " << i << ' ' << i << ' ' << i << '\n';
  text << "end\nimage\nimage left 0\nimage top 0\nimage bits " << width << " by " << rows.size()
       << " hex\n";
  for (const auto& row : rows) {
    for (double v : row) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", v <= -9999.0 ? 255 : static_cast<int>(v));
      text << hex;
    }
    text << '\n';
  }
  const std::string description = dir.file("gif_description.txt");
  halvo_test::writeTextFile(description, text.str());
  return halvo_test::runCommand("gifbuild '" + description + "' > '" + path + "' 2>/dev/null")
             .exitCode == 0;
}

// netCDF slice in the shared layout, written by the model's own writer.
inline void writeNetcdf(DiagnosticsStream* diagnostics, const std::string& path, const Rows& rows) {
  const int nrows = static_cast<int>(rows.size());
  const int ncols = static_cast<int>(rows.front().size());
  std::vector<double> values(static_cast<std::size_t>(nrows * ncols));
  for (int c = 0; c < ncols; ++c) {
    for (int r = 0; r < nrows; ++r) values[static_cast<std::size_t>(c * nrows + r)] = rows[r][c];
  }
  NetCdfGridWriter writer(diagnostics);
  writer.writeGrid(true, values.data(), nullptr, path, "grid", -9999.0, nrows, ncols);
}

// A grid that readGrid allocated, freed as readGrid's contract says.
class ReadResult {
 public:
  ReadResult(modelobject& object, GridMatrix grid, int firstRow, int lastRow)
      : object_(&object), grid_(grid), firstRow_(firstRow), lastRow_(lastRow) {}
  ReadResult(ReadResult&& other) noexcept
      : object_(other.object_), grid_(other.grid_), firstRow_(other.firstRow_),
        lastRow_(other.lastRow_) {
    other.grid_ = nullptr;
  }
  ReadResult(const ReadResult&) = delete;
  ReadResult& operator=(const ReadResult&) = delete;
  ReadResult& operator=(ReadResult&&) = delete;
  ~ReadResult() {
    if (grid_ != nullptr) object_->freeMatrix(grid_, firstRow_, lastRow_, 0, object_->ncols);
  }
  double* operator[](int row) const { return grid_[row]; }

 private:
  modelobject* object_;
  GridMatrix grid_;
  int firstRow_;
  int lastRow_;
};

class GridReadingTest : public ::testing::Test {
 protected:
  GridReadingTest() { std::filesystem::create_directory(dir.path() / "init"); }

  // A model object of the given size and geometry; retry waits are recorded,
  // not slept.
  std::unique_ptr<modelobject> newObject(int nrows, int ncols, const Geometry& g) {
    auto object = std::make_unique<modelobject>(&diagnostics, "unused", outsideRun);
    object->moduleName = "reader_test";
    object->nrows = nrows;
    object->ncols = ncols;
    object->firstRow = 1;
    object->lastRow = nrows;
    object->xllcorner = g.xllcorner;
    object->yllcorner = g.yllcorner;
    object->cellsize = g.cellsize;
    object->nodata = -9999.0;
    object->gridRegistry = &registry;
    object->initialStateDirectory = &initialStateDirectory;
    object->gridOpenRetryWait = [this](std::chrono::milliseconds wait) {
      waits.push_back(wait);
      if (onWait) onWait(static_cast<int>(waits.size()));
    };
    return object;
  }

  // Reads with allocation and returns the grid (owned by the test).
  ReadResult read(modelobject& object, const std::string& name, int fillCode = 0,
                     double fillValue = 0.0, bool neighbourSearch = true) {
    GridMatrix grid = nullptr;
    object.readGrid(name, grid,
                    {.fillCode = fillCode,
                     .allocate = true,
                     .verbose = true,
                     .fillValue = fillValue,
                     .neighbourSearch = neighbourSearch});
    return ReadResult(object, grid, 1, object.nrows);
  }

  void expectGrid(const ReadResult& grid, const Rows& expected, double tolerance = 0.0) {
    for (std::size_t r = 0; r < expected.size(); ++r) {
      for (std::size_t c = 0; c < expected[r].size(); ++c) {
        EXPECT_NEAR(grid[r + 1][c + 1], expected[r][c], tolerance)
            << "row " << r + 1 << " column " << c + 1;
      }
    }
  }

  std::string initFile(const std::string& name) const { return dir.file("init/" + name); }

  halvo_test::TempDir dir;
  std::string initialStateDirectory = dir.file("init/");
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), kLevelDebug};
  GridRegistry registry;
  RunFiles outsideRun;  // the record of what the objects read, which no run asks
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(int)> onWait;
};


}  // namespace grid_reading_test
