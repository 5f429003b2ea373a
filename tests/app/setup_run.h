#pragma once
// A set-up object on a control file written from a fixture, in a temporary
// folder that holds the default basin's grids and is the working directory
// while the object lives.

#include <memory>
#include <string>
#include <vector>

#include "app/defaultini.h"
#include "app/model_grid_ranges.h"
#include "control_file_fixture.h"
#include "core/grid_registry.h"
#include "core/run_files.h"
#include "grid_fixture.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace halvo_test {

class SetupRun {
 public:
  explicit SetupRun(const ControlFileFixture& fixture, int soilModel = kLayeredSoilModel)
      : path_(folder_.file("t.ctl")), workingDirectory_(folder_.path()) {
    writeTextFile(path_, fixture.text());
    writeBasinGrids(folder_.path());
    int error = -1;
    setup_ = std::make_unique<defaultini>(error, diagnostics_.get(), path_, nullptr, 200,
                                          soilModel, &registry_, outsideRun_);
    EXPECT_EQ(error, 0);
    // The sub-models' ranges of their grids, as the run gives them.
    setup_->parameterGridRanges = modelParameterGridRanges();
    setup_->startStateGridRanges = modelStartStateGridRanges();
    // Grid files are there at the first try or not at all.
    setup_->gridOpenRetryWait = [](std::chrono::milliseconds) {};
  }
  ~SetupRun() { setup_->deleteModule(); }

  defaultini& setup() { return *setup_; }
  GridRegistry& registry() { return registry_; }
  std::string messages() const { return diagnostics_.text(); }
  const std::string& path() const { return path_; }
  // A file of the run's folder, written before the stages that read it.
  void writeFile(const std::string& name, const std::string& content) {
    writeTextFile(folder_.file(name), content);
  }
  std::string file(const std::string& name) const { return folder_.file(name); }

  // Runs `count` stages; returns the thrown code, or 0.
  int runStages(int count) {
    return thrownCodeOrZero([&] {
      bool done = false;
      for (int i = 0; i < count && !done; ++i) setup_->initStep(done);
    });
  }
  // Runs every stage; returns the thrown code, or 0.
  int runAll() {
    return thrownCodeOrZero([&] {
      for (bool done = false; !done;) setup_->initStep(done);
    });
  }

  // Cell (row, col) of the registry grid with this internal name.
  double cell(const std::string& internalName, int row, int col) {
    const int index = setup_->isGridPresent(internalName, false);
    EXPECT_GT(index, 0) << internalName;
    return index > 0 ? registry_[index].data[row][col] : -1.0e300;
  }
  // The default basin's cells of that grid, row by row.
  std::vector<double> basinCells(const std::string& internalName) {
    std::vector<double> values;
    for (int r = 1; r <= 3; ++r) {
      for (int c = 1; c <= 4; ++c) values.push_back(cell(internalName, r, c));
    }
    return values;
  }

 private:
  template <class Body>
  static int thrownCodeOrZero(Body&& body) {
    const int code = thrownCode(body);
    return code == -1 ? 0 : code;
  }

  TempDir folder_;
  std::string path_;
  WorkingDirectory workingDirectory_;
  CapturedDiagnostics diagnostics_;
  GridRegistry registry_;
  RunFiles outsideRun_;  // the record of what the set-up reads, which no run asks
  std::unique_ptr<defaultini> setup_;
};

}  // namespace halvo_test
