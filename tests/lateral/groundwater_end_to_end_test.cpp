// The example basin with groundwater flow: ten days with one and with four
// threads, the same outputs byte for byte, heads that converge in every
// step, and cell balances that close.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

class GroundwaterExample : public halvo_test::ExampleBasinRun {
 public:
  explicit GroundwaterExample(int threads) {
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  1 10 24");
    run(threads);
  }
};

class GroundwaterEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    one = std::make_unique<GroundwaterExample>(1);
    four = std::make_unique<GroundwaterExample>(4);
  }
  static void TearDownTestSuite() {
    one.reset();
    four.reset();
  }
  static std::unique_ptr<GroundwaterExample> one;
  static std::unique_ptr<GroundwaterExample> four;
};

std::unique_ptr<GroundwaterExample> GroundwaterEndToEnd::one;
std::unique_ptr<GroundwaterExample> GroundwaterEndToEnd::four;

const char* const kOutputs[] = {"gwhead1.asc", "gwhead2.asc", "gwbal1.asc", "gwbal2.asc",
                                "gw_control_point.txt"};

TEST_F(GroundwaterEndToEnd, RunsAndWritesItsOutputs) {
  ASSERT_EQ(one->result.exitCode, 0) << halvo_test::outputTail(one->result.output);
  for (const char* name : kOutputs) EXPECT_FALSE(one->output(name).empty()) << name;
  // One control-point row a day after the header.
  EXPECT_EQ(halvo_test::countOf(one->output("gw_control_point.txt"), "\n"), 11);
}

TEST_F(GroundwaterEndToEnd, OutputsAreTheSameForOneAndFourThreads) {
  ASSERT_EQ(four->result.exitCode, 0) << halvo_test::outputTail(four->result.output);
  for (const char* name : kOutputs) {
    EXPECT_EQ(one->output(name), four->output(name)) << name;
  }
}

TEST_F(GroundwaterEndToEnd, HeadsConvergeWithinTheSweepsInEveryStep) {
  // The point iteration sweeps in chessboard order; its heads agree with
  // those of a row-by-row sweep only where it converges, which the example's
  // settings (100 sweeps, 1e-5 m, relaxation 1.6) must achieve in every step
  // and layer.
  const std::string& text = one->result.output;
  int entries = 0;
  for (const auto& entry : halvo_test::patternMatches(
           text, "GWlevel ([0-9]+), MPI-rank 0, Steps ([0-9]+) err ([^,]+),")) {
    const int sweeps = std::stoi(entry[2]);
    const double error = std::stod(entry[3]);
    EXPECT_LT(sweeps, 100) << entry[0];
    EXPECT_LE(error, 1e-5) << entry[0];
    ++entries;
  }
  EXPECT_EQ(entries, 2 * 10);  // two layers, ten days
  EXPECT_EQ(text.find("did not converge"), std::string::npos);
}

TEST_F(GroundwaterEndToEnd, CellBalancesCloseAwayFromTheFixedHeads) {
  // [mm] storage change of a cell left unexplained by its flows, in a day
  // with heads converged to 1e-5 m.
  constexpr double kTolerance = 0.01;
  const std::vector<double> fixed =
      halvo_test::asciiGridValues(one->folder.file("gw_fixed_head_2.asc"));
  for (const char* name : {"gwbal1.asc", "gwbal2.asc"}) {
    const std::vector<double> balance = halvo_test::asciiGridValues(one->folder.file(
        std::string("output/") + name));
    ASSERT_EQ(balance.size(), fixed.size()) << name;
    int checked = 0;
    for (std::size_t i = 0; i < balance.size(); ++i) {
      if (balance[i] == -9999.0 || fixed[i] != -9999.0) continue;
      EXPECT_LE(std::fabs(balance[i]), kTolerance) << name << " cell " << i;
      ++checked;
    }
    EXPECT_GT(checked, 3000) << name;
  }
}

}  // namespace
