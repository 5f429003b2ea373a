// Row loops and row-ordered sums: every row once, the same sums for any
// number of threads, and a failure in a row reported as the lowest row's.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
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
double orderSensitiveValue(int row, int col) {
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
    for (int c = 1; c <= cols; ++c) row += orderSensitiveValue(r, c);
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
      for (int c = 1; c <= cols; ++c) row += orderSensitiveValue(r, c);
      return row;
    });
    EXPECT_EQ(total, sequential) << threads << " threads";  // bit for bit

    const Totals totals = accumulateInRowOrder(
        1, rows, Totals{},
        [&](int r, Totals& t) {
          for (int c = 1; c <= cols; ++c) {
            t.sum += orderSensitiveValue(r, c);
            t.byZone[static_cast<std::size_t>(c % 3)] += orderSensitiveValue(r, c);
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

// Restores the work from which loops run in parallel.
class MinimumParallelWork {
 public:
  explicit MinimumParallelWork(double seconds) : previous_(minimumParallelSeconds()) {
    setMinimumParallelSeconds(seconds);
  }
  ~MinimumParallelWork() { setMinimumParallelSeconds(previous_); }

 private:
  double previous_;
};

// The team size each row of a loop ran with.
template <class Work>
std::vector<int> teamSizes(int rows, Work&& work) {
  std::vector<int> sizes(static_cast<std::size_t>(rows) + 1, 0);
  forEachRow(1, rows, [&](int r) {
    sizes[static_cast<std::size_t>(r)] = omp_get_num_threads();
    work(r);
  });
  return sizes;
}

// A loop runs on the calling thread alone while its work stays below the
// minimum; the first call of a loop measures on one thread and hands the
// rest of its items to the team as soon as the measured work shows the loop
// reaches the minimum; from then on the whole loop runs with the team.
TEST(ParallelRows, SmallLoopsRunOnOneThreadAndLargeOnesOnTheTeam) {
  ThreadCount count(4);
  std::vector<double> cells(401, 0.0);
  auto work = [&](int r) {
    double x = r;
    for (int k = 0; k < 2000; ++k) x = std::sqrt(x + k);
    cells[static_cast<std::size_t>(r)] = x;
  };
  {
    // Far more than any call takes: the loop stays on one thread.
    MinimumParallelWork minimum(1000.0);
    for (int call = 0; call < 3; ++call) {
      const std::vector<int> sizes = teamSizes(400, work);
      for (int r = 1; r <= 400; ++r) EXPECT_EQ(sizes[r], 1) << "call " << call;
    }
  }
  {
    // Less than any call takes: the first item is measured on one thread,
    // every other item runs on the team.
    MinimumParallelWork minimum(1e-9);
    auto first = [&](int r) { work(r); };
    for (int call = 0; call < 3; ++call) {
      const std::vector<int> sizes = teamSizes(400, first);
      for (int r = 1; r <= 400; ++r) {
        EXPECT_EQ(sizes[r], call == 0 && r == 1 ? 1 : 4) << "call " << call << ", row " << r;
      }
    }
  }
  {
    // 0: every loop of two or more items runs with the team from its first call.
    MinimumParallelWork minimum(0.0);
    auto everyCall = [&](int r) { work(r); };
    const std::vector<int> sizes = teamSizes(400, everyCall);
    for (int r = 1; r <= 400; ++r) EXPECT_EQ(sizes[r], 4);
    // A loop inside a parallel region runs on the thread that calls it, with
    // no team of its own.
    std::vector<int> inner(5, -1);
    int caller = -2;
#pragma omp parallel num_threads(2)
    {
#pragma omp single
      {
        caller = omp_get_thread_num();
        forEachRow(1, 4, [&](int r) {
          inner[static_cast<std::size_t>(r)] = omp_get_level() == 1 ? omp_get_thread_num() : -3;
        });
      }
    }
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(inner[r], caller);
  }
}

// The phases of a call run one after the other, each row of a phase seeing
// every row of the phase before it done, whether the call runs on the team
// or on one thread. A failing row ends the call after its phase: the lowest
// failing row of that phase is thrown and no later phase runs.
TEST(ParallelRows, PhasesRunOneAfterTheOtherAndAFailureEndsTheCallAfterItsPhase) {
  constexpr int kPhases = 3;
  constexpr int kRows = 200;
  // Each cell of a phase adds up its row's neighbourhood of the phase before.
  std::vector<std::vector<double>> expected(kPhases + 1, std::vector<double>(kRows + 2, 0.0));
  for (int r = 1; r <= kRows; ++r) expected[0][static_cast<std::size_t>(r)] = r % 7;
  for (int p = 1; p <= kPhases; ++p) {
    for (int r = 1; r <= kRows; ++r) {
      const auto& before = expected[static_cast<std::size_t>(p - 1)];
      expected[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)] =
          before[static_cast<std::size_t>(r - 1)] + before[static_cast<std::size_t>(r)] +
          before[static_cast<std::size_t>(r + 1)] + 1.0;
    }
  }
  struct Case {
    const char* name;
    int threads;
    double minimumSeconds;
    int expectedTeam;
  };
  const Case cases[] = {
      {"team", 4, 0.0, 4},
      {"one thread of four, small work", 4, 1000.0, 1},
      {"one thread", 1, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ThreadCount count(c.threads);
    MinimumParallelWork minimum(c.minimumSeconds);
    std::vector<std::vector<double>> cells = expected;
    for (int p = 1; p <= kPhases; ++p) {
      std::vector<double>& phase = cells[static_cast<std::size_t>(p)];
      std::fill(phase.begin(), phase.end(), 0.0);
    }
    std::vector<int> teams(kRows + 1, 0);
    forEachRowInPhases(kPhases, 1, kRows, [&](int phase, int r) {
      // Uneven work, so that threads reach the end of a phase at different times.
      double x = r;
      for (int k = 0; k < (r % 5) * 200; ++k) x = std::sqrt(x + k);
      const auto& before = cells[static_cast<std::size_t>(phase)];
      cells[static_cast<std::size_t>(phase + 1)][static_cast<std::size_t>(r)] =
          before[static_cast<std::size_t>(r - 1)] + before[static_cast<std::size_t>(r)] +
          before[static_cast<std::size_t>(r + 1)] + 1.0 + (x < 0.0 ? 1.0 : 0.0);
      teams[static_cast<std::size_t>(r)] = omp_get_num_threads();
    });
    EXPECT_EQ(cells, expected);
    for (int r = 1; r <= kRows; ++r) EXPECT_EQ(teams[static_cast<std::size_t>(r)], c.expectedTeam);

    // Phase 1 fails in rows 150 and 30 (30 is thrown), phase 2 would fail in row 2.
    std::vector<int> runs(kPhases, 0);
    std::string thrown;
    try {
      forEachRowInPhases(kPhases, 1, kRows, [&](int phase, int r) {
#pragma omp atomic
        ++runs[static_cast<std::size_t>(phase)];
        if ((phase == 1 && (r == 150 || r == 30)) || (phase == 2 && r == 2)) {
          throw std::runtime_error("phase " + std::to_string(phase) + " row " + std::to_string(r));
        }
      });
    } catch (const std::runtime_error& error) {
      thrown = error.what();
    }
    EXPECT_EQ(thrown, "phase 1 row 30");
    EXPECT_EQ(runs, (std::vector<int>{kRows, kRows, 0})) << "the failing phase's rows all run";
  }
}

// The work that decides is the processor time the items take, not the time on
// the clock: on a busy machine a thread that waits for its core spends clock
// time without working. Items that wait 1 ms each (as if their thread were put
// off its core) take 20 ms on the clock and almost no processor time, so the
// loop stays on one thread; items that compute 4 ms each go to the team.
TEST(ParallelRows, TimeAThreadSpendsOffItsCoreDoesNotCountAsWork) {
  ThreadCount count(4);
  MinimumParallelWork minimum(20e-3);
  auto waiting = [](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  for (int call = 0; call < 3; ++call) {
    const std::vector<int> sizes = teamSizes(20, waiting);
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(sizes[r], 1) << "call " << call;
  }
  auto computing = [](int) {
    const double end = row_loop_detail::threadCpuSeconds() + 4e-3;
    while (row_loop_detail::threadCpuSeconds() < end) {
    }
  };
  for (int call = 0; call < 3; ++call) {
    const std::vector<int> sizes = teamSizes(20, computing);
    // The first call measures four items (half the minimum) alone.
    for (int r = 1; r <= 20; ++r) {
      EXPECT_EQ(sizes[r], call == 0 && r <= 4 ? 1 : 4) << "call " << call << ", row " << r;
    }
  }
}

// A call on one thread reads the processor time after 1, 2, 4, 8 ... items.
// Here the first 8 rows are empty (the rows of a grid outside its basin) and
// the others take 1 ms each: only after 16 rows does the measured work show
// that the 64 rows reach the 5 ms minimum, and rows 17 to 64 go to the team.
// A failing row is reported the same way on either side of the hand-over.
TEST(ParallelRows, AFirstCallHandsTheRestToTheTeamOnceItsWorkShows) {
  ThreadCount count(4);
  MinimumParallelWork minimum(5e-3);
  auto costly = [](int r) {
    if (r <= 8) return;
    const double end = row_loop_detail::threadCpuSeconds() + 1e-3;
    while (row_loop_detail::threadCpuSeconds() < end) {
    }
  };
  const std::vector<int> sizes = teamSizes(64, costly);
  for (int r = 1; r <= 64; ++r) EXPECT_EQ(sizes[r], r <= 16 ? 1 : 4) << "row " << r;

  struct Case {
    const char* what;
    std::vector<int> failing;
    int reported;
  };
  const Case cases[] = {
      {"before the hand-over", {12, 40}, 12},
      {"after it", {40, 60}, 40},
  };
  for (const Case& c : cases) {
    std::vector<int> done(65, 0);
    int code = 0;
    auto failing = [&](int r) {
      costly(r);
      for (int f : c.failing) {
        if (r == f) throw f;
      }
      done[static_cast<std::size_t>(r)] = 1;
    };
    try {
      forEachRow(1, 64, failing);
    } catch (int thrown) {
      code = thrown;
    }
    EXPECT_EQ(code, c.reported) << c.what;
    int finished = 0;
    for (int r = 1; r <= 64; ++r) finished += done[static_cast<std::size_t>(r)];
    EXPECT_EQ(finished, 62) << c.what << ": the other rows still run";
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
