#pragma once
// The example basin copied into a temporary folder for an end-to-end run of
// halvovzo, with edits of its control file and readers of its outputs.

#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace snow_test {

class SnowExample {
 public:
  // The whole year of weather, or only its first ten days; without the soil
  // model and what needs it unless `withSoil`.
  explicit SnowExample(bool wholeYear = false, bool withSoil = false) {
    if (withSoil) {
      halvo_test::copyExampleBasin(folder_.path());
    } else {
      halvo_test::copyExampleBasinWithoutSoil(folder_.path());
    }
    // The example's snow survey of 1 February replaces the snow cover from
    // outside the snow model's fluxes: off, so the snow balances close. They
    // count from a basin without snow, not from the example's stored
    // year-end snow cover.
    std::string control = halvo_test::readTextFile(file("small_basin.ctl"));
    halvo_test::switchOffSubmodels(control, {"data_assimilation"});
    halvo_test::replaceOnce(control,
                            "1               read the storage grids: the snow cover the year ends "
                            "with (scripts/make-example.py --start-state)\n",
                            "0               read the storage grids from files (1) or start "
                            "without snow (0)\n");
    halvo_test::writeTextFile(file("small_basin.ctl"), control);
    if (wholeYear) return;
    halvo_test::cutExampleInputsAfter(folder_.path(), "2003  1 10 24");
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  // Replaces the first `from` of the control file.
  void replace(const std::string& from, const std::string& to) {
    std::string text = halvo_test::readTextFile(file("small_basin.ctl"));
    halvo_test::replaceOnce(text, from, to);
    halvo_test::writeTextFile(file("small_basin.ctl"), text);
  }
  // Ends the run with day `day` of month `month`.
  void endOn(int day, int month) {
    std::string text = halvo_test::readTextFile(file("small_basin.ctl"));
    halvo_test::setRunEnd(text, day, month);
    halvo_test::writeTextFile(file("small_basin.ctl"), text);
  }
  // Replaces text of the control file's [snow_model] section.
  void editSnowSection(const std::string& from, const std::string& to) {
    std::string text = halvo_test::readTextFile(file("small_basin.ctl"));
    const std::size_t section = text.find("[snow_model]");
    ASSERT_NE(section, std::string::npos);
    const std::size_t at = text.find(from, section);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    halvo_test::writeTextFile(file("small_basin.ctl"), text);
  }
  // Grids in double precision; snowfall, rain, outflow and snow evaporation
  // summed over the run (rain_fraction.sum, snow_fraction.sum,
  // snow_outflow.sum, evrs.sum).
  void writeRunSums() {
    replace("WriteAsciiGrids = 1", "WriteAsciiGrids = 0\nWriteDoubleGrids = 1");
    for (const char* name :
         {"rain_fraction.asc   name of the rain grid\n",
          "snow_fraction.asc   name of the snowfall grid\n",
          "snow_outflow.asc    name of the grid of water leaving the snow cover\n"}) {
      replace(std::string(name) + "0 ", std::string(name) + "10");
    }
    // Snow evaporation, which the evapotranspiration model takes from the
    // solid snow storage, summed over the run (evrs.sum).
    replace("evrs.asc        file name of the snow evaporation grid\n0 ",
            "evrs.asc        file name of the snow evaporation grid\n10");
  }
  // Cells of an output grid written in double precision (its twelve header
  // values left out); empty when it cannot be read.
  std::vector<double> cells(const std::string& name) const {
    return halvo_test::doubleGridValues(file("output/" + name));
  }
  halvo_test::CommandResult run(int threads = 2) const {
    return halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                     "OMP_NUM_THREADS=" + std::to_string(threads));
  }

 private:
  halvo_test::TempDir folder_;
};

}  // namespace snow_test
