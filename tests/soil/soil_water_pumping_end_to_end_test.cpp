// halvovzo on the example basin over ten January days with its arable land
// of subbasin 1 irrigated from groundwater: 60 mm every day from the first
// step on, more than the soil columns can give for long. Every cell receives
// its water from the first day, never more than the "Max_Pumping" the soil
// offered at the end of the step before, and its soil column loses exactly
// what it pumped: in every cell and step the change of the water in the
// column and its pond equals what reached the surface (irrigation included)
// less what went to the atmosphere, ran off and was pumped. The subbasin's
// baseflow is its cells' baseflow, which the pumping lowers only through the
// column. The run writes the same files with one and with four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "soil_water_balance.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;
using soil_balance::kNoData;

constexpr int kDays = 10;
constexpr double kDemand = 60.0;     // [mm per day]
using soil_balance::kTolerance;
constexpr int kPointCells = 4;       // irrigated cells of the point file

// The example with the arable land of subbasin 1 (irrigation entry 1)
// pumping its water, and with every water path of the soil columns that the
// balance grids do not show switched off (surface routing, groundwater flow
// and the lake model); "pumping.txt" holds, for four irrigated cells, the
// "Max_Pumping" and the irrigation amount after every step.
class PumpingRun {
 public:
  explicit PumpingRun(int threads) {
    halvo_test::copyExampleBasin(folder_.path());
    halvo_test::cutExampleInputsAfter(folder_.path(), "2003  1 10 24");
    std::string control = readTextFile(file("small_basin.ctl"));
    halvo_test::switchOffSubmodels(control,
                                   {"SurfaceRoutingModel", "groundwater_flow", "lake_model"});
    // The columns start with their table half-way down (layer 6 of 12), with
    // groundwater to pump from below it.
    halvo_test::startFromComputedState(control);
    halvo_test::replaceOnce(control, "1               groundwater layer of a computed start",
                            "2               groundwater layer of a computed start");
    halvo_test::replaceOnce(
        control, "1 arable_summer 2 2 3.0 2.0 starting from 6 1 with 4 mm 30 times every 3 days",
        "1 arable_summer 2 1 3.0 2.0 starting from 1 1 with 60 mm 10 times every 1 days");
    std::vector<soil_balance::DatedGrid> grids = soil_balance::kColumnGrids;
    grids.push_back(soil_balance::kIrrigation);
    soil_balance::writeAfterEveryStep(control, grids);
    const std::string cells = pointCoordinates();
    halvo_test::replaceOnce(control, "numfiles = 3;", "numfiles = 4;");
    halvo_test::replaceOnce(control, "Ycoords = 5604050, 5604050, 5601050; }\n}\n",
                            "Ycoords = 5604050, 5604050, 5601050; }\n}\n"
                            "{ filename = pumping.txt; header = pumping;\n"
                            "  entity { ID = Max_Pumping; Symbol = MP; " + cells + " }\n"
                            "  entity { ID = irrigation_amounts; Symbol = A; " + cells + " }\n}\n");
    halvo_test::writeTextFile(file("small_basin.ctl"), control);
    result_ = halvo_test::runHalvovzoIn(folder_.path(), "small_basin.ctl",
                                        "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  const halvo_test::CommandResult& result() const { return result_; }
  std::string file(const std::string& name) const { return folder_.file(name); }
  std::string outputFolder() const { return file("output"); }
  // A 64-bit digest of every file of the output folder, by name.
  std::map<std::string, std::uint64_t> outputDigests() const {
    std::map<std::string, std::uint64_t> digests;
    for (const auto& entry : fs::directory_iterator(file("output"))) {
      std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
      for (unsigned char byte : readTextFile(entry.path().string())) {
        hash = (hash ^ byte) * 1099511628211ull;
      }
      digests[entry.path().filename().string()] = hash;
    }
    return digests;
  }

 private:
  // Map coordinates of the centres of the first irrigated cells of every
  // third column.
  std::string pointCoordinates() const {
    const std::vector<double> codes = halvo_test::asciiGridValues(file("irrigation.asc"));
    constexpr int kCols = 80, kRows = 60;
    std::string xs, ys;
    int found = 0;
    for (std::size_t i = 0; i < codes.size() && found < kPointCells; ++i) {
      const int row = static_cast<int>(i) / kCols;
      const int col = static_cast<int>(i) % kCols;
      if (codes[i] != 1.0 || col % 3 != 0) continue;
      const char* sep = found++ > 0 ? ", " : "";
      xs += sep + std::to_string(3500000 + 100 * col + 50);
      ys += sep + std::to_string(5600000 + 100 * (kRows - row) - 50);
    }
    return "Xcoords = " + xs + "; Ycoords = " + ys + ";";
  }

  halvo_test::TempDir folder_;
  halvo_test::CommandResult result_;
};

class PumpingEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one = std::make_unique<PumpingRun>(1);
    four = std::make_unique<PumpingRun>(4);
  }
  static void TearDownTestSuite() {
    one.reset();
    four.reset();
  }
  static std::unique_ptr<PumpingRun> one;
  static std::unique_ptr<PumpingRun> four;
};

std::unique_ptr<PumpingRun> PumpingEndToEnd::one;
std::unique_ptr<PumpingRun> PumpingEndToEnd::four;

TEST_F(PumpingEndToEnd, CellsPumpFromTheFirstDayWithinWhatTheSoilOffers) {
  ASSERT_EQ(one->result().exitCode, 0) << halvo_test::outputTail(one->result().output);
  const auto rows = halvo_test::tableRows(readTextFile(one->file("output/pumping.txt")));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kDays));
  bool capped = false;
  for (int day = 1; day <= kDays; ++day) {
    const std::vector<double>& row = rows[static_cast<std::size_t>(day - 1)];
    ASSERT_EQ(row.size(), 2u * kPointCells);
    for (int p = 0; p < kPointCells; ++p) {
      SCOPED_TRACE(::testing::Message() << "day " << day << ", cell " << p);
      const double amount = row[static_cast<std::size_t>(kPointCells + p)];
      // What the soil offered at the end of the step before (the first
      // step: at the set-up, more than the demand).
      const double offered =
          day == 1 ? kDemand : rows[static_cast<std::size_t>(day - 2)][static_cast<std::size_t>(p)];
      if (day == 1) {
        EXPECT_EQ(amount, kDemand);
      }
      EXPECT_NEAR(amount, std::min(kDemand, offered), 1e-9);
      capped = capped || offered < kDemand;
    }
  }
  // The columns ran short of drainable water within the ten days.
  EXPECT_TRUE(capped);
  EXPECT_GT(rows[1][kPointCells], 0.0);
  EXPECT_EQ(rows[kDays - 1][kPointCells], 0.0);
}

TEST_F(PumpingEndToEnd, EveryColumnLosesWhatItPumpedAndTheSubbasinKeepsItsBaseflow) {
  ASSERT_EQ(one->result().exitCode, 0) << halvo_test::outputTail(one->result().output);
  const std::string out = one->outputFolder();
  const std::vector<double> zones = halvo_test::asciiGridValues(one->file("zone.asc"));
  const std::vector<std::vector<double>> baseflowTable =
      halvo_test::subbasinValues(readTextFile(one->file("output/soil_qb.sta")));
  ASSERT_EQ(baseflowTable.size(), static_cast<std::size_t>(kDays));
  soil_balance::ColumnDay before = soil_balance::columnDay(out, 1);
  ASSERT_EQ(before.stored.size(), zones.size());
  double pumpedTotal = 0.0;  // [mm] over all cells and steps
  for (int day = 2; day <= kDays; ++day) {
    SCOPED_TRACE("day " + std::to_string(day));
    const soil_balance::ColumnDay now = soil_balance::columnDay(out, day);
    const std::vector<double> pumped = soil_balance::cells(out, soil_balance::kIrrigation, day);
    ASSERT_EQ(now.stored.size(), before.stored.size());
    ASSERT_EQ(pumped.size(), before.stored.size());
    int failures = 0;
    double subbasinBaseflow = 0.0;
    int subbasinCells = 0;
    for (std::size_t i = 0; i < now.stored.size(); ++i) {
      if (now.stored[i] == kNoData) continue;
      const double change = now.stored[i] - before.stored[i];
      const double balance = now.input[i] - now.atmosphere[i] - now.runoff[i] - pumped[i];
      if (std::abs(change - balance) > kTolerance && ++failures <= 5) {
        ADD_FAILURE() << "cell " << i << ": stored " << before.stored[i] << " -> "
                      << now.stored[i] << ", input " << now.input[i] << ", to the atmosphere "
                      << now.atmosphere[i] << ", runoff " << now.runoff[i] << ", pumped "
                      << pumped[i];
      }
      pumpedTotal += pumped[i];
      if (zones[i] == 1.0) {
        subbasinBaseflow += now.baseflow[i];
        ++subbasinCells;
      }
    }
    ASSERT_EQ(failures, 0);
    // The subbasin's baseflow is its cells' mean: the pumped water left
    // through the columns and is not taken from the baseflow again.
    ASSERT_GT(subbasinCells, 0);
    EXPECT_NEAR(baseflowTable[static_cast<std::size_t>(day - 1)][0],
                subbasinBaseflow / subbasinCells, 2e-6);
    before = now;
  }
  EXPECT_GT(pumpedTotal, 0.0);
}

TEST_F(PumpingEndToEnd, OutputsAreTheSameForOneAndFourThreads) {
  ASSERT_EQ(one->result().exitCode, 0);
  ASSERT_EQ(four->result().exitCode, 0) << halvo_test::outputTail(four->result().output);
  const std::map<std::string, std::uint64_t> oneDigests = one->outputDigests();
  const std::map<std::string, std::uint64_t> fourDigests = four->outputDigests();
  EXPECT_GT(oneDigests.size(), static_cast<std::size_t>(10 * kDays));
  EXPECT_EQ(oneDigests, fourDigests);
}

}  // namespace
