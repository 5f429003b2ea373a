// The layered-soil program on the example basin (three days of its weather)
// continuing from a warm state after a calibration changed the saturated or
// residual water content of a soil. A stored water content beyond the new
// one, as far as a calibration explains it, starts at it, and one WARNING
// says in how many cells and how much water over the basin that removed or
// added. A value no calibration explains (a percentage, a negative water
// content) still stops the run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "core/value_checks.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::writeTextFile;

// The mean water of the soil columns at the start of the basin's last run
// [m], as its model log gives it (six decimals).
double startSoilWater(const BadInputBasin& basin) {
  const std::string log = readTextFile(basin.file("modell_0.log"));
  const std::string label = "mean soil water content for all cells at model-start: ";
  const std::size_t at = log.rfind(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "modell_0.log gives no start soil water";
    return 0.0;
  }
  return std::stod(log.substr(at + label.size()));
}

// The example's state was spun up with saturated water contents of 0.41,
// 0.39 and 0.37 m3/m3 and residual ones of 0.04, 0.04 and 0.03 m3/m3 for its
// sandy loam, whose driest layers hold 0.13 to 0.27 m3/m3. A calibration run
// lowers the saturated ones by 0.02 or raises the residual ones to 0.18: the
// stored water beyond the new values starts at them, and one WARNING says in
// how many cells and how much water that removed or added, the difference
// of the columns' water at the start. A water content that cannot be one (41,
// a percentage; -0.05) still stops the run, with the new values as limits.
TEST(RecalibratedStateEndToEnd, WaterContentsBeyondTheNewSoilTableStartAtItWithOneWarning) {
  struct WaterContentCase {
    const char* what;
    const char* from;
    const char* to;
    const char* limit;
    const char* change;
    double sign;  // of the change of the columns' water
  };
  const WaterContentCase cases[] = {
      {"saturated water content lowered by 0.02", "theta_sat = 0.41 0.39 0.37",
       "theta_sat = 0.39 0.37 0.35", "lies above the saturated water content of the soil table",
       "which removed ", -1.0},
      {"residual water content raised to 0.18", "theta_res = 0.04 0.04 0.03",
       "theta_res = 0.18 0.18 0.18", "lies below the residual water content of the soil table",
       "which added ", 1.0},
  };
  BadInputBasin plain;
  const BadInputRun plainRun = halvo_test::runExpectingStatus(plain, Program::halvovzo, 0);
  for (const WaterContentCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(halvo_test::warningsWithEvery(plainRun.diagnostics, {c.limit}), 0U);
    const std::vector<std::string> warned = {
        "start state theta.stack (theta): the water content of ",
        " cells of the model area " + std::string(c.limit), "there it starts at it, " +
        std::string(c.change), " mm of water over the basin"};
    BadInputBasin basin;
    basin.replace("small_basin.ctl", c.from, c.to);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    ASSERT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warned), 1U);
    // The water changed is what the columns hold more or less at the start
    // than from the same state without the change [mm over the basin].
    const double changed = halvo_test::numberInWarning(run.diagnostics, c.change);
    const double difference = (startSoilWater(basin) - startSoilWater(plain)) * 1000.0;
    EXPECT_GT(changed, 1.0);
    EXPECT_NEAR(c.sign * changed, difference, 0.002);
    EXPECT_GT(halvo_test::numberInWarning(run.diagnostics, "the water content of "), 0.0);
  }
  const struct {
    const char* what;
    const char* value;
    const char* accepted;
  } stops[] = {
      {"a percentage in one cell", "41", "m3/m3 (residual to saturated water content)"},
      {"a negative water content in one cell", "-0.05",
       "m3/m3 (residual to saturated water content)"},
  };
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.what);
    BadInputBasin basin;
    basin.replace("small_basin.ctl", cases[0].from, cases[0].to);
    basin.replace("small_basin.ctl", cases[1].from, cases[1].to);
    std::string stack = readTextFile(basin.file("theta.stack"));
    const std::size_t at = stack.find("\n0.41");
    ASSERT_NE(at, std::string::npos);
    stack.replace(at + 1, stack.find('\n', at + 1) - at - 1, stop.value);
    writeTextFile(basin.file("theta.stack"), stack);
    halvo_test::expectStopWithFatalEntry(
        basin, Program::halvovzo, 22,
        {"start state theta.stack (theta) holds " + std::string(stop.value) + " in",
         stop.accepted});
  }
}

}  // namespace
