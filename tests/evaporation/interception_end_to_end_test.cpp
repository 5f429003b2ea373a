// The example basin's first ten days (January: snow) with interception of
// method 21, the forest holding snow in its crowns before the snow model.
// Per cell and step the precipitation equals throughfall, snow falling from
// the crowns, interception evaporation and sublimation plus the change of
// the liquid store and of the canopy snow load, and 1 and 4 threads write
// the same outputs.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "snow/snow_example.h"

namespace {

using snow_test::SnowExample;

// Base names of the grids written every step (dated "<base>_YYYYMMDD.HHH").
const char* const kPrecipitation = "prec";
const char* const kThroughfall = "throughfall";
const char* const kEvaporation = "ei";
const char* const kStorage = "is";
const char* const kLoad = "scn_load";
const char* const kSublimation = "scn_sublimation";
const char* const kUnload = "scn_unload";

class InterceptionExample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int t = 0; t < 2; ++t) {
      runs[t] = std::make_unique<SnowExample>();
      SnowExample& run = *runs[t];
      run.writeRunSums();
      // Every step's grid of the canopy's water (write code 2: dated).
      run.replace("33              write code: monthly sums (_YYYYMM.sum) and the last day's grid\n"
                  "1.0             scaling factor\nprecipitation.sta",
                  "2               write code\n1.0             scaling factor\nprecipitation.sta");
      // The write code stands on the line after each grid's name.
      for (const char* name : {"throughfall.asc", "ei.asc", "is.asc", "scn_load.asc",
                               "scn_sublimation.asc", "scn_unload.asc"}) {
        const std::string at = halvo_test::readTextFile(run.file("small_basin.ctl"));
        const std::size_t line = at.find(std::string("\n") + name);
        ASSERT_NE(line, std::string::npos) << name;
        const std::size_t code = at.find('\n', line + 1) + 1;
        std::string text = at;
        ASSERT_TRUE(text[code] == '0' || text[code] == '3') << name;
        text[code] = '2';
        halvo_test::writeTextFile(run.file("small_basin.ctl"), text);
      }
      results[t] = run.run(t == 0 ? 1 : 4);
    }
  }
  static void TearDownTestSuite() {
    for (auto& run : runs) run.reset();
  }
  // The dated step grids of `base` in date order.
  static std::vector<std::string> stepFiles(const SnowExample& run, const std::string& base) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(run.file("output"))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(base + "_2003", 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static inline std::unique_ptr<SnowExample> runs[2];
  static inline halvo_test::CommandResult results[2];
};

TEST_F(InterceptionExample, CanopyBalanceClosesInEveryCellAndStep) {
  ASSERT_EQ(results[1].exitCode, 0) << results[1].output;
  const SnowExample& run = *runs[1];
  const std::vector<std::string> steps = stepFiles(run, kPrecipitation);
  ASSERT_EQ(steps.size(), 10u);
  std::vector<double> storedBefore;
  std::vector<double> loadBefore;
  double held = 0.0;      // [mm] canopy snow load, summed over cells and steps
  double sublimed = 0.0;  // [mm]
  double evaporated = 0.0;
  for (const std::string& precipitationFile : steps) {
    SCOPED_TRACE(precipitationFile);
    const std::string stamp = precipitationFile.substr(std::string(kPrecipitation).size());
    const auto grid = [&](const char* base) { return run.cells(base + stamp); };
    const std::vector<double> precipitation = grid(kPrecipitation);
    const std::vector<double> through = grid(kThroughfall);
    const std::vector<double> evaporation = grid(kEvaporation);
    const std::vector<double> stored = grid(kStorage);
    const std::vector<double> load = grid(kLoad);
    const std::vector<double> sublimation = grid(kSublimation);
    const std::vector<double> unload = grid(kUnload);
    ASSERT_FALSE(precipitation.empty());
    for (const auto* g : {&through, &evaporation, &stored, &load, &sublimation, &unload}) {
      ASSERT_EQ(g->size(), precipitation.size());
    }
    if (storedBefore.empty()) {
      // The stores start as the example's stored year-end canopy holds them.
      storedBefore = halvo_test::asciiGridValues(run.file("is.asc"));
      loadBefore = halvo_test::asciiGridValues(run.file("scn_load.asc"));
      ASSERT_EQ(storedBefore.size(), precipitation.size());
      ASSERT_EQ(loadBefore.size(), precipitation.size());
    }
    for (std::size_t i = 0; i < precipitation.size(); ++i) {
      if (through[i] == -9999.0) continue;
      const double out = through[i] + unload[i] + evaporation[i] + sublimation[i];
      const double change = stored[i] - storedBefore[i] + load[i] - loadBefore[i];
      ASSERT_NEAR(precipitation[i], out + change, 1e-9) << "cell " << i;
      held += load[i];
      sublimed += sublimation[i];
      evaporated += evaporation[i];
    }
    storedBefore = stored;
    loadBefore = load;
  }
  // The balance is not one of zeros: the crowns held snow, some of it
  // sublimated, and the liquid store evaporated.
  EXPECT_GT(held, 0.0);
  EXPECT_GT(sublimed, 0.0);
  EXPECT_GT(evaporated, 0.0);
}

TEST_F(InterceptionExample, OneAndFourThreadsWriteTheSameOutputs) {
  ASSERT_EQ(results[0].exitCode, 0) << results[0].output;
  std::vector<std::string> names = {"throughfall.sta", "ei.sta",           "is.sta",
                                    "is_Layer_1.sta",  "scn_load.sta",     "scn_sublimation.sta",
                                    "scn_unload.sta",  "scn_liquid.sta",   "snow_outflow.sum"};
  for (const char* base : {kThroughfall, kStorage, kLoad, kUnload}) {
    const std::vector<std::string> steps = stepFiles(*runs[0], base);
    ASSERT_FALSE(steps.empty()) << base;
    names.push_back(steps.back());
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string one = halvo_test::readTextFile(runs[0]->file("output/" + name));
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, halvo_test::readTextFile(runs[1]->file("output/" + name)));
  }
}

}  // namespace
