// halvovzo on the example basin over two January days, run as a spin-up of
// two repetitions with hydrologic response units from soil types and
// elevation classes: the soil columns are computed on the units' master
// cells only, every other cell of a unit ends the run with its master's soil
// state and step values, and the outputs are the same with one and four
// threads.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;

using halvo_test::kGridNodata;

class ResponseUnitRun : public halvo_test::ExampleBasinRun {
 public:
  explicit ResponseUnitRun(int threads) {
    const std::string path = folder.file("small_basin.ctl");
    std::string control = readTextFile(path);
    halvo_test::setRunEnd(control, 2, 1);
    // Groundwater flow is off in a spin-up by units: the soil starts from
    // the state it computes.
    halvo_test::startFromComputedState(control);
    control +=
        "\n[SpinUp]\n"
        "1       spin-up run\n"
        "0       no soil-temperature pre-run\n"
        "2       the two days twice\n"
        "2       grids that define the units\n"
        "soil_types       1  linear\n"
        "elevation_model  2  sqrt\n";
    halvo_test::writeTextFile(path, control);
    run(threads);
  }
  std::vector<double> grid(const std::string& name) const {
    return halvo_test::asciiGridValues(folder.file(name));
  }
};

using ResponseUnitsEndToEnd = halvo_test::OneAndFourThreadRuns<ResponseUnitRun>;

TEST_F(ResponseUnitsEndToEnd, EveryCellEndsWithItsMastersSoilState) {
  const ResponseUnitRun& run = *oneThread;
  ASSERT_EQ(run.result.exitCode, 0) << halvo_test::outputTail(run.result.output);
  const std::vector<double> zones = run.grid("zone.asc");
  const std::vector<double> units = run.grid("output/All_HydrologicResponseUnits");
  const std::vector<double> masters = run.grid("output/Master_HydrologicResponseUnits");
  ASSERT_EQ(units.size(), zones.size());
  ASSERT_EQ(masters.size(), zones.size());
  std::map<double, std::size_t> masterOf;  // unit: cell
  for (std::size_t i = 0; i < masters.size(); ++i) {
    if (masters[i] != kGridNodata && masters[i] >= 1.0) masterOf[masters[i]] = i;
  }
  ASSERT_GT(masterOf.size(), 2u);

  // The soil grids the run writes at its end.
  for (const char* name : {"gwstand.asc", "gwtheta.asc", "gwlevel.asc", "sb1.asc", "deltagw.asc",
                           "pond.asc", "gwn.asc"}) {
    SCOPED_TRACE(name);
    const std::vector<double> values = run.grid(std::string("output/") + name);
    ASSERT_EQ(values.size(), zones.size());
    std::size_t copies = 0;
    std::vector<std::size_t> differing;  // cells whose value is not their master's
    for (std::size_t i = 0; i < zones.size(); ++i) {
      if (zones[i] == kGridNodata || masters[i] != kGridNodata) continue;
      const auto master = masterOf.find(units[i]);
      ASSERT_NE(master, masterOf.end()) << "cell " << i << " unit " << units[i];
      if (values[i] != values[master->second]) differing.push_back(i);
      ++copies;
    }
    EXPECT_GT(copies, 0u);
    EXPECT_TRUE(differing.empty()) << differing.size() << " cells differ, the first "
                                   << (differing.empty() ? 0 : differing.front());
  }
}

TEST_F(ResponseUnitsEndToEnd, OneAndFourThreadsWriteTheSameOutputs) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  ASSERT_EQ(fourThreads->result.exitCode, 0);
  bool soilTables = false;
  for (const auto& entry : std::filesystem::directory_iterator(oneThread->folder.file("output"))) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(oneThread->output(name), fourThreads->output(name)) << name;
    soilTables = soilTables || name == "soil_qg.sta";
  }
  EXPECT_TRUE(soilTables);
}

}  // namespace
