// The main program of every test program: GoogleTest's, plus a listener that
// ends the program with a failure as soon as a test would run in a suite
// whose shared set-up (SetUpTestSuite) failed. GoogleTest would mark those
// tests "SKIPPED", and CTest counts a skipped test as no failure, so a suite
// whose every run failed would pass unnoticed.
//
// Every cell loop of the model runs with the whole team of threads here, also
// the small loops that the programs run on one thread: the tests that compare
// one and several threads check every loop body for any sharing of its rows.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "core/parallel_rows.h"
#include "support/example_year.h"

namespace {

class FailedSuiteSetUpStops : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
    if (suite != nullptr && suite->ad_hoc_test_result().Failed()) {
      std::printf("[  FAILED  ] %s.%s: the shared set-up of its test suite failed (above)\n",
                  test.test_suite_name(), test.name());
      std::fflush(stdout);
      std::_Exit(1);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  halvo_test::useExampleYearFrom(argc, argv);
  setMinimumParallelSeconds(0.0);
  ::testing::UnitTest::GetInstance()->listeners().Append(new FailedSuiteSetUpStops);
  return RUN_ALL_TESTS();
}
