// halvovzo on the example basin from the spring tillage of its arable land
// (10 April) to 23 April, with two days of a 150 mm storm on 21 and 22
// April: the first day infiltrates, on the second the sealed surface sends
// the water beyond its capacity into direct runoff. The water that reaches
// the soil falls by exactly that runoff, only on arable land, the soil's
// infiltration falls with it, and the outputs are the same with one and four
// threads.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "snow/snow_example.h"
#include "support/test_support.h"

namespace {

using snow_test::SnowExample;

constexpr double kArable = 3.0;  // land-use code of the example's arable land

class SiltingUpEndToEnd : public ::testing::Test {
 protected:
  // The basin without sealing (two threads), and with sealing on one and on
  // four threads.
  static void SetUpTestSuite() {
    withoutSealing_ = prepare(false).release();
    sealed_ = prepare(true).release();
    sealedFourThreads_ = prepare(true).release();
    results_ = new std::vector<halvo_test::CommandResult>{
        withoutSealing_->run(2), sealed_->run(1), sealedFourThreads_->run(4)};
  }
  static void TearDownTestSuite() {
    for (SnowExample* basin : {withoutSealing_, sealed_, sealedFourThreads_}) delete basin;
    delete results_;
  }

  static std::unique_ptr<SnowExample> prepare(bool sealing) {
    auto basin = std::make_unique<SnowExample>(true, true);
    basin->replace("24      start hour\n1       start day\n1       start month",
                   "24      start hour\n10      start day\n4       start month");
    basin->endOn(23, 4);
    std::string rain = halvo_test::readTextFile(basin->file("precipitation.dat"));
    halvo_test::replaceOnce(rain, "2003  4 21 24 15.1 19.9 22.1", "2003  4 21 24 150 150 150");
    halvo_test::replaceOnce(rain, "2003  4 22 24 0.0 0.0 0.0", "2003  4 22 24 150 150 150");
    halvo_test::writeTextFile(basin->file("precipitation.dat"), rain);
    basin->writeRunSums();
    // Without a canopy in between, the snow cover's outflow is the water that
    // reaches the soil surface, the sealing's input.
    basin->replace("[interception_model]\n1 ", "[interception_model]\n0 ");
    // The surface water stays on its cell, so that every cell's balance
    // closes on its own; none is left from the example's stored year end.
    basin->replace("[SurfaceRoutingModel]\n1               flow control",
                   "[SurfaceRoutingModel]\n0               flow control");
    basin->replace("SurfStorSiltingUp fillcode = 0  readcode = 1",
                   "SurfStorSiltingUp fillcode = 0  readcode = 0");
    // Without the lake, whose cells keep their water input as ponding.
    std::string control = halvo_test::readTextFile(basin->file("small_basin.ctl"));
    halvo_test::removeExampleLake(control);
    halvo_test::writeTextFile(basin->file("small_basin.ctl"), control);
    basin->replace("silting_runoff.asc      name of the direct-runoff grid [mm]\n0 ",
                   "silting_runoff.asc      name of the direct-runoff grid [mm]\n10");
    if (!sealing) {
      basin->replace("[SiltingUpModel]\n1               flow control",
                     "[SiltingUpModel]\n0               flow control");
    }
    return basin;
  }

  static inline SnowExample* withoutSealing_ = nullptr;
  static inline SnowExample* sealed_ = nullptr;
  static inline SnowExample* sealedFourThreads_ = nullptr;
  static inline std::vector<halvo_test::CommandResult>* results_ = nullptr;
};

TEST_F(SiltingUpEndToEnd, SealingLowersTheWaterReachingArableSoilByItsRunoff) {
  for (const auto& result : *results_) {
    ASSERT_EQ(result.exitCode, 0) << halvo_test::outputTail(result.output);
  }
  // Water leaving the snow cover is the soil's water input: summed over the
  // run without and with sealing, and the sealing's direct runoff.
  const auto open = withoutSealing_->cells("snow_outflow.sum");
  const auto sealed = sealed_->cells("snow_outflow.sum");
  const auto runoff = sealed_->cells("silting_runoff.sum");
  const auto landuse = halvo_test::asciiGridValues(sealed_->file("landuse.asc"));
  ASSERT_EQ(open.size(), 80u * 60u);
  ASSERT_EQ(sealed.size(), open.size());
  ASSERT_EQ(runoff.size(), open.size());
  ASSERT_EQ(landuse.size(), open.size());
  int arableCells = 0;
  int sealedCells = 0;
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (open[i] == -9999.0) continue;
    // Every cell: input without sealing = input with sealing + runoff.
    EXPECT_NEAR(sealed[i] + runoff[i], open[i], 1e-9 * (1.0 + open[i])) << "cell " << i;
    if (landuse[i] == kArable) {
      ++arableCells;
      if (runoff[i] > 0.0) ++sealedCells;
    } else {
      EXPECT_EQ(runoff[i], 0.0) << "cell " << i;
    }
  }
  ASSERT_GT(arableCells, 100);
  // The storm seals every arable cell.
  EXPECT_EQ(sealedCells, arableCells);

  // The first storm day infiltrated; the runoff came on the second.
  const std::vector<double> basinRunoff = halvo_test::basinTotals(
      halvo_test::readTextFile(sealed_->file("output/silting_runoff.sta")));
  ASSERT_GE(basinRunoff.size(), 3u);
  const std::size_t last = basinRunoff.size() - 1;  // 23 April
  EXPECT_EQ(basinRunoff[last - 2], 0.0);            // 21 April
  EXPECT_GT(basinRunoff[last - 1], 1.0);            // 22 April [mm]
  EXPECT_EQ(basinRunoff[last], 0.0);

  // At the end, 13 days after the tillage on day 100, the arable land holds
  // the energy of the storm; the other land uses never seal.
  const auto tillage = sealed_->cells("tillage_time.asc");
  const auto energy = sealed_->cells("kinetic_energy.asc");
  ASSERT_EQ(tillage.size(), open.size());
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (open[i] == -9999.0) continue;
    const bool arable = landuse[i] == kArable;
    EXPECT_EQ(tillage[i], arable ? 13.0 : 0.0) << "cell " << i;
    if (arable) {
      EXPECT_GT(energy[i], 1000.0) << "cell " << i;  // [J/m2]
    } else {
      EXPECT_EQ(energy[i], 0.0) << "cell " << i;
    }
  }
}

// Daily rows of a statistics table of the example's three subbasins: the
// subbasins' values and the basin's, from the rows of 2003.
std::vector<std::vector<double>> subbasinRows(const SnowExample& basin, const std::string& table) {
  std::istringstream text(halvo_test::readTextFile(basin.file("output/" + table)));
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(text, line)) {
    if (line.rfind("2003", 0) != 0) continue;
    std::istringstream fields(line);
    double year = 0, month = 0, day = 0, hour = 0;
    std::vector<double> values(4);
    fields >> year >> month >> day >> hour >> values[0] >> values[1] >> values[2] >> values[3];
    rows.push_back(values);
  }
  return rows;
}

// The storm's second day brings more water than the soil takes in: without
// sealing the rest is the soil's infiltration excess; with sealing part of it
// runs off the sealed arable land first, the soil's infiltration falls, and
// in every subbasin the water reaching the surface is still all accounted
// for as infiltration, infiltration excess and sealing runoff.
TEST_F(SiltingUpEndToEnd, SealingLowersTheSoilsInfiltrationAndTheSurfaceWaterIsKept) {
  ASSERT_EQ((*results_)[0].exitCode, 0) << halvo_test::outputTail((*results_)[0].output);
  ASSERT_EQ((*results_)[1].exitCode, 0) << halvo_test::outputTail((*results_)[1].output);
  const auto openInfiltration = subbasinRows(*withoutSealing_, "soil_infilt.sta");
  const auto sealedInfiltration = subbasinRows(*sealed_, "soil_infilt.sta");
  const auto openExcess = subbasinRows(*withoutSealing_, "soil_infex.sta");
  const auto sealedExcess = subbasinRows(*sealed_, "soil_infex.sta");
  const auto input = subbasinRows(*withoutSealing_, "snow_outflow.sta");
  const auto runoff = subbasinRows(*sealed_, "silting_runoff.sta");
  for (const auto* table : {&openInfiltration, &sealedInfiltration, &openExcess, &sealedExcess,
                            &input, &runoff}) {
    ASSERT_EQ(table->size(), 14u);  // 10 to 23 April
  }
  const std::size_t storm = 12;  // 22 April
  for (std::size_t day = 0; day < 14; ++day) {
    for (std::size_t k = 0; k < 4; ++k) {
      SCOPED_TRACE("day " + std::to_string(day) + " column " + std::to_string(k));
      if (day == storm) {
        EXPECT_GT(runoff[day][k], 1.0);  // [mm]
        EXPECT_LT(sealedInfiltration[day][k], openInfiltration[day][k]);
        EXPECT_LT(sealedExcess[day][k], openExcess[day][k] - 1.0);
      } else {
        EXPECT_EQ(runoff[day][k], 0.0);
        EXPECT_EQ(sealedInfiltration[day][k], openInfiltration[day][k]);
        EXPECT_EQ(sealedExcess[day][k], openExcess[day][k]);
      }
      // The tables are rounded to 4 to 6 decimals [mm].
      EXPECT_NEAR(openInfiltration[day][k] + openExcess[day][k], input[day][k], 1e-3);
      EXPECT_NEAR(sealedInfiltration[day][k] + sealedExcess[day][k] + runoff[day][k],
                  input[day][k], 1e-3);
    }
  }
}

TEST_F(SiltingUpEndToEnd, OutputsAreTheSameWithOneAndFourThreads) {
  ASSERT_EQ((*results_)[1].exitCode, 0) << halvo_test::outputTail((*results_)[1].output);
  ASSERT_EQ((*results_)[2].exitCode, 0) << halvo_test::outputTail((*results_)[2].output);
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(sealed_->file("output"))) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    EXPECT_EQ(halvo_test::readTextFile(entry.path().string()),
              halvo_test::readTextFile(sealedFourThreads_->file("output/" + name)));
    ++compared;
  }
  EXPECT_GT(compared, 10);
  EXPECT_TRUE(std::filesystem::exists(sealed_->file("output/silting_runoff.sta")));
}

}  // namespace
