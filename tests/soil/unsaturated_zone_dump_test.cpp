// Dump mode of the unsaturated zone on the fixture's small basin with a soil
// of ten layers: cells whose baseflow from the groundwater model is out of
// range are dumped and repaired, up to the largest number of dump files;
// close after dump ends the run with 199; cells that pass are computed as
// without dump mode.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/run_files.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

class UnsaturatedZoneDump : public SoilModelTest {
 protected:
  UnsaturatedZoneDump() : work(dir.path()) {
    RunFiles outsideRun;
    modelobject reader(diagnostics.get(), dir.file("none.txt"), outsideRun);
    soilTable[1] = SoilTypeRecord(1);
    soilTable[1].readMultipleHorizonsEntry(
        reader,
        "1 loam { method = MultipleHorizons; layers = 10; ksat = 1e-5; theta_sat = 0.43; "
        "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.2; }");
    addGrid("gw_head_1", std::vector<double>(8, 990.0));
  }

  // A model whose baseflow comes from the groundwater model; `baseflow`
  // [m/s] per cell before the first sub-step.
  std::unique_ptr<unsatzonmodellklasse> coupledModel(bool dump, bool close, bool repair,
                                                     std::int64_t limit) {
    SoilSection section;
    section.head = "1\n60\n";
    auto model = buildOk(section);
    model->groundwaterFlowActive = 1;
    model->setDumpOptions(dump, close, repair, limit);
    model->selectWaterInputGrid(false);
    return model;
  }
  void setBaseflow(unsatzonmodellklasse& m, const std::vector<double>& cells) {
    const GridMatrix b = m.findOwnGrid("baseflow")->data();
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) b[r][c] = cells[static_cast<std::size_t>((r - 1) * kCols + c - 1)];
    }
  }
  // Dump files in the working folder.
  std::vector<std::string> dumpFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind("MPI_", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<double> stateOf(unsatzonmodellklasse& m) {
    std::vector<double> values;
    const StackMatrix theta = m.findOwnGrid("theta")->levels();
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        for (int k = 1; k <= 10; ++k) values.push_back(theta[r][c][k]);
        values.push_back(m.findOwnGrid("baseflow")->data()[r][c]);
      }
    }
    return values;
  }

  halvo_test::WorkingDirectory work;
};

// -10.5 m/s of groundwater rising into cell (1, 2): flagged "dgw", written
// whole (1324 bytes for ten layers and one land-use layer without heat and
// layered snow), repaired to -10; the other cells are not touched by the
// dump mode.
TEST_F(UnsaturatedZoneDump, OutOfRangeBaseflowIsDumpedAndRepairedWithoutTouchingOtherCells) {
  const std::vector<double> baseflow = {0, -10.5, 0, 0, 0, 0, 0, 0};
  auto plain = coupledModel(false, false, false, 0);
  setBaseflow(*plain, baseflow);
  plain->beginTimeStep(0, 3, 5, 2003);
  plain->runTimeStep(0, 3, 5, 2003);
  const std::vector<double> without = stateOf(*plain);
  plain->finishRun(false);
  plain.reset();
  ASSERT_TRUE(dumpFiles().empty());

  auto model = coupledModel(true, false, true, 0);
  setBaseflow(*model, baseflow);
  model->beginTimeStep(0, 3, 5, 2003);
  model->runTimeStep(0, 3, 5, 2003);
  const std::vector<std::string> files = dumpFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], "MPI_0_dgw_dump_row_1_col_2_substep_1_2003050300.dmp");
  EXPECT_EQ(std::filesystem::file_size(dir.path() / files[0]), 1324u);
  EXPECT_EQ(model->dumpFileCount.load(), 1);
  // No limit given: the repair is silent.
  EXPECT_FALSE(diagnostics.hasEntry(kLevelDebug, "repairAfterDump"));
  // The delivered baseflow was repaired to -10 m/s: -10 x 3600 s x 1000.
  EXPECT_DOUBLE_EQ(model->findOwnGrid("baseflow")->data()[1][2], -10.0 * 3600.0 * 1000.0);
  const std::vector<double> with = stateOf(*model);
  for (std::size_t i = 0; i < with.size(); ++i) {
    const bool dumpedCell = i / 11 == 1;
    if (dumpedCell) continue;
    ASSERT_EQ(with[i], without[i]) << i;
  }
  model->finishRun(false);
}

// -dumpmode:2 with repair, three failing cells: the first two write files
// and a DEBUG entry each (the second one saying it goes on without it), the
// third writes nothing, and all three are repaired.
TEST_F(UnsaturatedZoneDump, LimitOfTwoDumpFilesStillRepairsEveryCell) {
  auto model = coupledModel(true, false, true, 2);
  setBaseflow(*model, {-10.5, 0, -11, 0, 0, 0, 0, -12});
  model->beginTimeStep(6, 3, 5, 2003);
  model->runTimeStep(6, 3, 5, 2003);
  EXPECT_EQ(dumpFiles().size(), 2u);
  EXPECT_EQ(model->dumpFileCount.load(), 3);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelDebug, "setting the misbehaving parameter back"));
  EXPECT_TRUE(diagnostics.hasEntry(kLevelDebug, "continuing from now on without that message"));
  const GridMatrix b = model->findOwnGrid("baseflow")->data();
  EXPECT_DOUBLE_EQ(b[1][1], -10.0 * 3600.0 * 1000.0);
  EXPECT_DOUBLE_EQ(b[1][3], -10.0 * 3600.0 * 1000.0);
  EXPECT_DOUBLE_EQ(b[2][4], -10.0 * 3600.0 * 1000.0);
  model->finishRun(false);
}

// With heat transfer and an n-factor of 0.5, at 8 degC: the dump file ends
// with the upper boundary temperature at the check (the air's 8 degC, not
// the 4 degC the n-factor makes of it), and the readable file shows it on
// its "Tsurf" lines. Its second value is the mean suction the head update
// of the sub-step before left for the deepest layer it computed: none in
// the first sub-step, and 0 in a saturated layer.
TEST_F(UnsaturatedZoneDump, DumpHoldsTheUpperBoundaryTemperatureAndTheMeanSuction) {
  SoilSection section;
  section.head = "1\n60\n";
  section.methode = "3";
  std::string heat = kHeatTransferSection;
  halvo_test::replaceOnce(heat, "1800\n1\n1\n", "1800\n0.5\n0.5\n");
  section.extraSections = heat;
  auto model = buildOk(section);
  model->groundwaterFlowActive = 1;
  model->setDumpOptions(true, false, false, 0);
  model->selectWaterInputGrid(false);
  GridMatrix air = registered("temperature");
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) air[r][c] = 8.0;
  }
  setBaseflow(*model, {0, -10.5, 0, 0, 0, 0, 0, 0});
  model->beginTimeStep(0, 3, 5, 2003);
  model->runTimeStep(0, 3, 5, 2003);
  const std::string name = "MPI_0_dgw_dump_row_1_col_2_substep_";
  ASSERT_EQ(dumpFiles(), (std::vector<std::string>{name + "1_2003050300.dmp",
                                                   name + "1_2003050300.dmp_asc",
                                                   name + "2_2003050300.dmp",
                                                   name + "2_2003050300.dmp_asc"}));
  // Item 2 follows the 4-byte root-layer count; item 48 ends the file.
  auto doubleAt = [&](const std::string& file, std::ptrdiff_t offset) {
    const std::string bytes = halvo_test::readTextFile(dir.file(file));
    EXPECT_GT(bytes.size(), 12u) << file;
    double value = 0.0;
    const std::size_t at = offset >= 0 ? static_cast<std::size_t>(offset)
                                       : bytes.size() - static_cast<std::size_t>(-offset);
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  };
  EXPECT_EQ(doubleAt(name + "1_2003050300.dmp", 4), 0.0);  // no head update yet
  // The groundwater rising into the cell has saturated its deepest layers.
  EXPECT_EQ(doubleAt(name + "2_2003050300.dmp", 4), 0.0);
  for (const char* substep : {"1", "2"}) {
    SCOPED_TRACE(substep);
    EXPECT_EQ(doubleAt(name + substep + "_2003050300.dmp", -8), 8.0);
    const std::string text =
        halvo_test::readTextFile(dir.file(name + substep + "_2003050300.dmp_asc"));
    EXPECT_TRUE(halvo_test::contains(text, "\n    Tsurf 8\t\ndump.Tsurf 8\t\n")) << text;
  }
  model->finishRun(false);
}

TEST_F(UnsaturatedZoneDump, CloseAfterDumpStopsTheRunWith199) {
  auto model = coupledModel(true, true, false, 0);
  setBaseflow(*model, {0, 0, 0, 0, 0, -10.5, 0, 0});
  model->beginTimeStep(0, 3, 5, 2003);
  try {
    model->runTimeStep(0, 3, 5, 2003);
    FAIL() << "no stop";
  } catch (int code) {
    EXPECT_EQ(code, 199);
  }
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "-closeAfterDump active!"));
  EXPECT_EQ(dumpFiles().size(), 1u);
  model->finishRun(false);
}

}  // namespace
}  // namespace soil_test
