#pragma once
// Pieces shared by the fuzz targets: the input bytes as a file in a private
// temporary folder (for readers that take a file name) and the call of a
// reader that turns its thrown code into a normal return.

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/test_support.h"

namespace halvo_fuzz {

inline std::string bytesOf(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// The process's private folder for input files; removed with its content
// when the process ends normally.
inline const halvo_test::TempDir& inputFolder() {
  static const halvo_test::TempDir folder;
  return folder;
}

// Writes `content` to `name` in the private folder; returns the path.
inline std::string inputFile(const std::string& name, const std::string& content) {
  const std::string path = inputFolder().file(name);
  halvo_test::writeTextFile(path, content);
  return path;
}

// Runs a reader; a thrown code (the reader's FATAL end) is a normal end of
// the input, as for the program, which reports it and stops.
template <class Reader>
void runReader(Reader&& reader) {
  halvo_test::thrownCode(reader);
}

}  // namespace halvo_fuzz

#include <memory>

#include "core/model_grid_fixture.h"
#include "core/model_object.h"
#include "core/run_files.h"

namespace halvo_fuzz {

// A model object of the grid tests' small geometry (5 columns, 4 rows of
// 1000 m cells) whose initial-state folder is the private input folder, as
// the grid and stack readers of the sub-models use.
class ModelGrid {
 public:
  explicit ModelGrid(DiagnosticsStream* diagnostics)
      : folder_(inputFolder().path().string() + "/"),
        object_(std::make_unique<modelobject>(diagnostics, inputFolder().file("control.txt"),
                                              outsideRun_, options())) {
    object_->moduleName = "fuzz";
    grid_test::setTestGeometry(*object_);
  }
  modelobject& object() { return *object_; }

 private:
  ModelObjectOptions options() {
    ModelObjectOptions result;
    result.initialStateDirectory = &folder_;
    result.defaultOutputDirectory = &folder_;
    return result;
  }

  std::string folder_;
  RunFiles outsideRun_;  // the record of what the object reads, which no run asks
  std::unique_ptr<modelobject> object_;
};

// Reads `fileName` as a sub-model reads a grid onto the model grid
// (allocated, without filling) and frees it again.
inline void readModelGrid(modelobject& object, const std::string& fileName) {
  GridMatrix grid = nullptr;
  object.readGrid(fileName, grid, {.allocate = true});
  object.freeMatrix(grid, 1, object.nrows, 0, object.ncols);
}

}  // namespace halvo_fuzz
