#pragma once
// The example basin without its soil in a fresh folder, run by halvovzo: the
// forcing's end-to-end tests.

#include <string>

#include "support/run_command.h"
#include "support/test_support.h"

namespace meteo_test {

class ExampleCopy {
 public:
  ExampleCopy() { halvo_test::copyExampleBasinWithoutSoil(folder_.path()); }
  std::string file(const std::string& name) const { return folder_.file(name); }

  // Keeps the heading and the records up to the given date line of a
  // station file.
  void cutStationFileAfter(const std::string& name, const std::string& lastRecordStart) {
    halvo_test::cutStationFileAfter(file(name), lastRecordStart);
  }

  halvo_test::CommandResult run(int threads) const {
    return halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                     "OMP_NUM_THREADS=" + std::to_string(threads));
  }

 private:
  halvo_test::TempDir folder_;
};

}  // namespace meteo_test
