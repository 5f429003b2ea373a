// Row loops and row-ordered sums: every row once, the same sums for any
// number of threads, and a failure in a row reported as the lowest row's.

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "core/parallel_rows.h"

namespace {

// Restores the number of OpenMP threads when it goes out of scope.
class ThreadCount {
 public:
  explicit ThreadCount(int n) : previous_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~ThreadCount() { omp_set_num_threads(previous_); }

 private:
  int previous_;
};

// Values whose floating-point sum depends on the order of the additions.
double cellValue(int row, int col) {
  return std::pow(10.0, (row * 7 + col * 3) % 17 - 8) * (((row + col) % 3) - 1.0);
}

TEST(ParallelRows, EveryCellOfTheColumnRangesOnce) {
  const int rows = 37;
  const int cols = 11;
  std::vector<ColumnRange> ranges(rows + 1);
  for (int r = 1; r <= rows; ++r) ranges[r] = {1 + r % 4, cols - r % 3};
  ranges[5] = {1, 0};  // a row without model cells
  for (int threads : {1, 4}) {
    ThreadCount count(threads);
    std::vector<int> visits((rows + 1) * (cols + 1), 0);
    forEachCell(1, rows, ranges.data(), cols, [&](int r, int c) { ++visits[r * (cols + 1) + c]; });
    for (int r = 0; r <= rows; ++r) {
      for (int c = 0; c <= cols; ++c) {
        const bool inside = r >= 1 && c >= ranges[r].first && c <= ranges[r].last;
        EXPECT_EQ(visits[r * (cols + 1) + c], inside ? 1 : 0) << r << "," << c;
      }
    }
    std::vector<int> all((rows + 1) * (cols + 1), 0);
    forEachCell(1, rows, nullptr, cols, [&](int r, int c) { ++all[r * (cols + 1) + c]; });
    EXPECT_EQ(all[1 * (cols + 1) + 1], 1);
    EXPECT_EQ(all[rows * (cols + 1) + cols], 1);
  }
}

TEST(ParallelRows, SumsAreTheSequentialRowOrderSumForAnyThreadCount) {
  const int rows = 200;
  const int cols = 50;
  double sequential = 0.0;
  for (int r = 1; r <= rows; ++r) {
    double row = 0.0;
    for (int c = 1; c <= cols; ++c) row += cellValue(r, c);
    sequential += row;
  }
  struct Totals {
    double sum = 0.0;
    std::vector<double> byZone = std::vector<double>(3, 0.0);
  };
  for (int threads : {1, 2, 4, 7}) {
    ThreadCount count(threads);
    const double total = sumInRowOrder<double>(1, rows, [&](int r) {
      double row = 0.0;
      for (int c = 1; c <= cols; ++c) row += cellValue(r, c);
      return row;
    });
    EXPECT_EQ(total, sequential) << threads << " threads";  // bit for bit

    const Totals totals = accumulateInRowOrder(
        1, rows, Totals{},
        [&](int r, Totals& t) {
          for (int c = 1; c <= cols; ++c) {
            t.sum += cellValue(r, c);
            t.byZone[static_cast<std::size_t>(c % 3)] += cellValue(r, c);
          }
        },
        [](Totals& total, const Totals& row) {
          total.sum += row.sum;
          for (std::size_t z = 0; z < 3; ++z) total.byZone[z] += row.byZone[z];
        });
    EXPECT_EQ(totals.sum, sequential) << threads << " threads";
  }
  EXPECT_EQ(sumInRowOrder<double>(5, 4, [](int) { return 1.0; }), 0.0);
}

TEST(ParallelRows, TheLowestFailingRowsExceptionLeavesTheLoop) {
  for (int threads : {1, 4}) {
    ThreadCount count(threads);
    std::vector<int> done(101, 0);
    int code = 0;
    try {
      forEachRow(1, 100, [&](int r) {
        if (r == 77) throw 12;
        if (r == 31) throw 33;
        done[r] = 1;
      });
    } catch (int thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, 33) << threads << " threads";
    int finished = 0;
    for (int r = 1; r <= 100; ++r) finished += done[r];
    EXPECT_EQ(finished, 98) << "the other rows still run";
    EXPECT_THROW(sumInRowOrder<double>(1, 10,
                                       [](int r) -> double {
                                         if (r == 4) throw std::runtime_error("row 4");
                                         return 1.0;
                                       }),
                 std::runtime_error);
  }
}

}  // namespace

namespace {

// Under CTest every test runs with two OpenMP threads that sleep while they
// wait (and so do the programs the tests start): spinning threads of tests
// running side by side would hold the cores of a small machine.
TEST(TestEnvironment, OpenMPThreadsOfTestsSleepWhileTheyWait) {
  const char* threads = std::getenv("OMP_NUM_THREADS");
  if (threads == nullptr) GTEST_SKIP() << "not started by CTest";
  EXPECT_STREQ(threads, "2");
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  ASSERT_NE(policy, nullptr);
  EXPECT_STREQ(policy, "PASSIVE");
}

}  // namespace
