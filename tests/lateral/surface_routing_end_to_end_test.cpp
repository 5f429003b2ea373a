// The example basin, whose surface routing carries the direct flow of the
// slopes to the river cells of its valley floor (columns 40 and 41), over
// five days of late August with a storm of about 250 mm on the third. The
// run ends normally, the surface water of the storm day is accounted for,
// and the outputs are the same with one and four threads.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

// The days before the storm have no direct flow, so the soil's direct flow
// of the storm day does not depend on whether surface routing is on.
constexpr const char* kStormDay = "2003  8 21 24";

class SurfaceRoutingExample : public halvo_test::ExampleBasinRun {
 public:
  // `lastDay` starts the last record of the station files.
  SurfaceRoutingExample(int threads, bool surfaceRouting, const std::string& lastDay) {
    halvo_test::cutExampleInputsAfter(folder.path(), lastDay);
    std::string rain = halvo_test::readTextFile(folder.file("precipitation.dat"));
    halvo_test::replaceOnce(rain, std::string(kStormDay) + " 24.5 30.0 23.7",
                            std::string(kStormDay) + " 240.0 250.0 260.0");
    halvo_test::writeTextFile(folder.file("precipitation.dat"), rain);
    std::string control = halvo_test::readTextFile(folder.file("small_basin.ctl"));
    // The stored start state is that of 1 January with surface routing.
    halvo_test::startFromComputedState(control);
    halvo_test::replaceOnce(control, "1       start day\n1       start month",
                            "19      start day\n8       start month");
    // Direct flow leaves its subbasin storages within the step, so that what
    // the surface routing hands to the rivers is its table's value.
    halvo_test::replaceOnce(control, "2.0     1.5     kelsqd", "0       0       kelsqd");
    if (!surfaceRouting) {
      halvo_test::replaceOnce(control, "[SurfaceRoutingModel]\n1               flow control",
                              "[SurfaceRoutingModel]\n0               flow control");
    }
    halvo_test::writeTextFile(folder.file("small_basin.ctl"), control);
    run(threads);
  }
};

class SurfaceRoutingEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one = std::make_unique<SurfaceRoutingExample>(1, true, "2003  8 23 24");
    four = std::make_unique<SurfaceRoutingExample>(4, true, "2003  8 23 24");
    // Up to the storm day without surface routing: the direct flow the
    // slopes give off that day.
    off = std::make_unique<SurfaceRoutingExample>(1, false, kStormDay);
  }
  static void TearDownTestSuite() {
    one.reset();
    four.reset();
    off.reset();
  }
  static std::unique_ptr<SurfaceRoutingExample> one;
  static std::unique_ptr<SurfaceRoutingExample> four;
  static std::unique_ptr<SurfaceRoutingExample> off;
};

std::unique_ptr<SurfaceRoutingExample> SurfaceRoutingEndToEnd::one;
std::unique_ptr<SurfaceRoutingExample> SurfaceRoutingEndToEnd::four;
std::unique_ptr<SurfaceRoutingExample> SurfaceRoutingEndToEnd::off;

// Basin totals of the storm day (the third step), which every run has.
double stormDayTotal(const SurfaceRoutingExample& run, const std::string& table) {
  const std::vector<double> totals = halvo_test::basinTotals(run.output(table));
  EXPECT_GE(totals.size(), 3u) << table;
  return totals.size() >= 3 ? totals[2] : -1.0;
}

// The direct flow the slopes give off on the storm day either reaches the
// river cells (with surface routing on, the soil's direct-flow table holds
// what it hands to the rivers) or stays on the surface at the end of the
// step. The water crosses subbasin borders, so the balance is the basin's.
TEST_F(SurfaceRoutingEndToEnd, StormWaterReachesTheRiversOrStaysOnTheSurface) {
  ASSERT_EQ(one->result.exitCode, 0) << halvo_test::outputTail(one->result.output);
  ASSERT_EQ(off->result.exitCode, 0) << halvo_test::outputTail(off->result.output);
  const double generated = stormDayTotal(*off, "soil_qd.sta");   // [mm]
  const double delivered = stormDayTotal(*one, "soil_qd.sta");   // [mm]
  const double stored = stormDayTotal(*one, "surf_storage.sta");  // [mm]
  ASSERT_GT(generated, 10.0);
  // Both ways take part: some water is still on its way, most arrived.
  EXPECT_GT(stored, 1.0);
  EXPECT_GT(delivered, stored);
  // The tables hold six decimals; the sums of a day over 4800 cells agree
  // to far better than 1e-6 of the water.
  EXPECT_NEAR(delivered + stored, generated, 1e-6 * generated);
}

// What the surface routing hands to each subbasin's river every day is what
// its own direct-flow table shows (the subbasin storages pass it straight
// through here).
TEST_F(SurfaceRoutingEndToEnd, SubbasinsGetWhatTheSurfaceRoutingTableShows) {
  ASSERT_EQ(one->result.exitCode, 0);
  const auto handed = halvo_test::subbasinValues(one->output("soil_qd.sta"));
  const auto shown = halvo_test::subbasinValues(one->output("surf_qd.sta"));
  ASSERT_EQ(handed.size(), 5u);
  ASSERT_EQ(shown.size(), handed.size());
  for (std::size_t d = 0; d < handed.size(); ++d) {
    ASSERT_EQ(shown[d].size(), handed[d].size());
    for (std::size_t k = 0; k < handed[d].size(); ++k) {
      EXPECT_NEAR(shown[d][k], handed[d][k], 1e-5) << "day " << d + 1 << ", subbasin " << k + 1;
    }
  }
}

TEST_F(SurfaceRoutingEndToEnd, OutputsAreTheSameForOneAndFourThreads) {
  ASSERT_EQ(one->result.exitCode, 0);
  ASSERT_EQ(four->result.exitCode, 0) << halvo_test::outputTail(four->result.output);
  for (const char* name : {"surf_qd.sta", "surf_qi.sta", "surf_qg.sta", "surf_storage.sta",
                           "soil_qd.sta", "soil_infex.sta", "routed_discharge.sta"}) {
    const std::string text = one->output(name);
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(text, four->output(name)) << name;
  }
}

// A run continued with surface routing from the state of a run without it
// (the run up to the storm day): the storage content file holds no section
// of surface routing. The continued run goes on with a warning that names
// the section and the file, surface routing starts empty, and the rest of
// the stored state (soil, routing, snow) is read.
TEST(SurfaceRoutingContinuedRun, AContinuedRunThatAddsSurfaceRoutingStartsItEmpty) {
  namespace fs = std::filesystem;
  const SurfaceRoutingExample first(2, false, kStormDay);
  ASSERT_EQ(first.result.exitCode, 0) << halvo_test::outputTail(first.result.output);
  const fs::path stored = first.folder.path() / "output" / "soil_storage.txt_0";
  ASSERT_FALSE(halvo_test::contains(halvo_test::readTextFile(stored.string()),
                                    "SurfaceRoutingModel"));
  halvo_test::ExampleBasinRun continued;
  halvo_test::cutExampleInputsAfter(continued.folder.path(), "2003  8 23 24");
  std::string control = halvo_test::readTextFile(continued.folder.file("small_basin.ctl"));
  halvo_test::replaceOnce(control, "1       start day\n1       start month",
                          "22      start day\n8       start month");
  halvo_test::replaceOnce(control, "2.0     1.5     kelsqd", "0       0       kelsqd");
  // The soil reads its stored state, and with it the storage content file;
  // the aquifer starts from the soil's tables.
  halvo_test::startFromComputedState(control);
  halvo_test::replaceOnce(control, "0               start state: computed",
                          "1               start state: computed");
  halvo_test::writeTextFile(continued.folder.file("small_basin.ctl"), control);
  // The end state of the first run: its grids and stacks and the storage
  // content file (the tables stay behind).
  for (const auto& entry : fs::directory_iterator(first.folder.path() / "output")) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".sta" || extension == ".txt") continue;
    fs::copy_file(entry.path(), continued.folder.path() / entry.path().filename(),
                  fs::copy_options::overwrite_existing);
  }
  continued.run(2);
  const std::string& out = continued.result.output;
  EXPECT_EQ(continued.result.exitCode, 0) << halvo_test::outputTail(out);
  EXPECT_FALSE(halvo_test::contains(out, "FATAL")) << halvo_test::outputTail(out);
  const std::string diagnostics = halvo_test::readTextFile(continued.folder.file("Halvo_Diag.xml"));
  EXPECT_TRUE(halvo_test::contains(
      diagnostics, "level=\"2\" description= \"error locking for the section [SurfaceRoutingModel] "
                   "in soil_storage.txt_0"))
      << halvo_test::outputTail(out);
  // Both days were computed.
  EXPECT_EQ(halvo_test::basinTotals(continued.output("surf_storage.sta")).size(), 2u);
}

}  // namespace
