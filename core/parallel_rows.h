#pragma once
// Loops over the rows of a grid in parallel, and sums over cells that come out
// the same for any number of threads.
//
// Every cell loop of the model runs through these helpers instead of writing
// its own OpenMP pragma or reduction:
//   forEachRow(first, last, body)            body(row) for each row, rows in parallel
//   parallelFor(first, last, body)           the same over other independent items
//   forEachCell(first, last, ranges, body)   body(row, col) for each model cell
//   sumInRowOrder(first, last, rowSum)       Σ rowSum(row), added in row order
//   accumulateInRowOrder(first, last, ...)   per-row accumulators (zone sums, several
//                                            totals) merged in row order
//   forEachRowInPhases(phases, first, last, body)
//                                            body(phase, row): the rows of a phase in
//                                            parallel, one phase after the other
// The rows are shared out by `schedule(runtime)` (OMP_SCHEDULE). A body writes
// only the cells of its own row (or data indexed by its row); anything it must
// report is collected per row and written after the loop.
//
// A loop whose work is small runs on the calling thread alone: starting a team
// of threads costs more than it saves there, and on a machine busy with other
// work, waking threads that sleep can take longer than the whole loop. Each
// call site keeps the processor time its last call's items took (per item,
// summed over the threads); a loop runs in parallel once that estimate reaches
// `minimumParallelSeconds()` (2 ms). Processor time, not the time on the
// clock: on a busy machine a thread that waits for its core, or for sleeping
// threads to wake, adds to the clock but not to the work. A call that starts on
// one thread (the first call of a site, or one whose last call was small)
// measures as it goes, after 1, 2, 4, 8 ... items: as soon as the items done
// took half the minimum and show that the whole call reaches it, the
// remaining items go to the team. So a large loop never runs alone for more
// than about two milliseconds.
// Which loops run in parallel therefore depends on the machine, never the
// results: a body must give the same cells for any sharing of the rows.
//
// A body may throw (the model fails with a thrown integer code): an exception
// must not leave an OpenMP region, so each row's exception is caught, the
// remaining rows still run, and after the loop the exception of the lowest
// failing row is thrown again, whatever the number of threads.

#include <omp.h>
#include <time.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <utility>
#include <vector>

#include "core/column_range.h"

namespace row_loop_detail {

// Keeps the exception of the lowest failing row.
class RowFailure {
 public:
  void record(int row, std::exception_ptr error) {
#pragma omp critical(halvo_row_failure)
    {
      if (!error_ || row < row_) {
        row_ = row;
        error_ = std::move(error);
      }
    }
  }
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }
  bool failed() const { return static_cast<bool>(error_); }

 private:
  int row_ = 0;
  std::exception_ptr error_;
};

// Processor time of the calling thread [s]; a system call (about a
// microsecond).
double threadCpuSeconds();

// Time on a clock that only goes forward [s]; read without a system call.
inline double clockSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The work of one loop's call site, as processor seconds per item of its last
// call (negative before its first call).
class LoopCost {
 public:
  // True when `items` items are worth a team of `threads` threads.
  bool worthThreads(int items, int threads) const;
  // Records a call of `items` items whose threads spent `cpuSeconds` on them.
  void record(int items, double cpuSeconds) {
    secondsPerItem_.store(cpuSeconds / items, std::memory_order_relaxed);
  }

 private:
  std::atomic<double> secondsPerItem_{-1.0};
};

}  // namespace row_loop_detail

// Work (one thread's seconds) from which a loop runs in parallel; 0 makes every
// loop with two or more items parallel (tests that check that a loop body
// gives the same cells for any number of threads).
double minimumParallelSeconds();
void setMinimumParallelSeconds(double seconds);

namespace row_loop_detail {

// True when a loop of `items` items may use a team of `threads` threads at all.
inline bool mayUseThreads(int items, int threads) {
  return threads >= 2 && items >= 2 && omp_in_parallel() == 0;
}

inline bool LoopCost::worthThreads(int items, int threads) const {
  if (!mayUseThreads(items, threads)) return false;
  const double minimum = minimumParallelSeconds();
  if (minimum <= 0.0) return true;
  const double perItem = secondsPerItem_.load(std::memory_order_relaxed);
  return perItem >= 0.0 && perItem * items >= minimum;
}

template <class Body>
void runItem(int i, RowFailure& failure, Body& body) {
  try {
    body(i);
  } catch (...) {
    failure.record(i, std::current_exception());
  }
}

// Runs body(i) for i = first..last on `threads` threads, keeping the
// exception of the lowest failing item; returns the processor seconds the
// threads spent on the items (each thread's own, without its wait at the end).
template <class Body>
double runItems(int first, int last, int threads, RowFailure& failure, Body& body) {
  double cpuSeconds = 0.0;
#pragma omp parallel num_threads(threads) if (threads > 1) reduction(+ : cpuSeconds)
  {
    const double start = threadCpuSeconds();
#pragma omp for schedule(runtime) nowait
    for (int i = first; i <= last; ++i) runItem(i, failure, body);
    cpuSeconds += threadCpuSeconds() - start;
  }
  return cpuSeconds;
}

// Runs body(i) for i = first.. on the calling thread. With `mayHandOver`, the
// work is checked after 1, 2, 4, 8 ... items; once the items done took half
// the minimum work and show that all `last - first + 1` items reach it, it
// stops so that the caller hands the rest to the team. Returns
// the first item not run (last + 1 when all ran) and adds the time spent to
// `cpuSeconds`.
template <class Body>
int runWhileSmall(int first, int last, bool mayHandOver, RowFailure& failure, Body& body,
                  double& cpuSeconds) {
  const double start = threadCpuSeconds();
  const double startOnClock = clockSeconds();
  const double items = static_cast<double>(last - first + 1);
  const double minimum = minimumParallelSeconds();
  int nextCheck = 1;
  for (int i = first; i <= last; ++i) {
    runItem(i, failure, body);
    const int done = i - first + 1;
    if (!mayHandOver || done != nextCheck) continue;
    nextCheck *= 2;
    // Two items or more left (one is not worth waking the team for), and half
    // the minimum measured: on a busy machine, or in a virtual one, a few
    // items that only wait can show a millisecond of processor time.
    if (last - i < 2) continue;
    // One thread's processor time is never more than the time on the clock,
    // which is far cheaper to read: small loops never read the other.
    if (clockSeconds() - startOnClock < 0.5 * minimum) continue;
    const double spent = threadCpuSeconds() - start;
    if (spent >= 0.5 * minimum && spent / done * items >= minimum) {
      cpuSeconds += spent;
      return i + 1;
    }
  }
  cpuSeconds += threadCpuSeconds() - start;
  return last + 1;
}

}  // namespace row_loop_detail

// Calls body(i) for every i from first to last, in parallel when the loop's
// work is worth it; for loops over independent items that are not grid rows
// (grids, tables, subbasins).
template <class Body>
void parallelFor(int first, int last, Body&& body) {
  if (last < first) return;
  // One estimate per call site: every lambda has a type of its own.
  static row_loop_detail::LoopCost cost;
  const int items = last - first + 1;
  const int team = omp_get_max_threads();
  row_loop_detail::RowFailure failure;
  double cpuSeconds = 0.0;
  int next = first;
  if (!cost.worthThreads(items, team)) {
    next = row_loop_detail::runWhileSmall(first, last, row_loop_detail::mayUseThreads(items, team),
                                          failure, body, cpuSeconds);
  }
  if (next <= last) cpuSeconds += row_loop_detail::runItems(next, last, team, failure, body);
  cost.record(items, cpuSeconds);
  failure.rethrow();
}

// Calls body(row) for every row from firstRow to lastRow, rows in parallel.
template <class Body>
void forEachRow(int firstRow, int lastRow, Body&& body) {
  parallelFor(firstRow, lastRow, std::forward<Body>(body));
}

// Calls body(row, col) for every cell from firstRow to lastRow within the
// row's column range (rows in parallel, the columns of a row in order).
// `ranges` is indexed by row; null means columns 1..ncols.
template <class Body>
void forEachCell(int firstRow, int lastRow, const ColumnRange* ranges, int ncols, Body&& body) {
  forEachRow(firstRow, lastRow, [&](int row) {
    const int first = ranges != nullptr ? ranges[row].first : 1;
    const int last = ranges != nullptr ? ranges[row].last : ncols;
    for (int col = first; col <= last; ++col) body(row, col);
  });
}

// Σ rowSum(row) over the rows from firstRow to lastRow. The row sums are
// formed in parallel and added in row order, so the total does not depend on
// the number of threads. T needs a value-initialised zero and `+=`.
template <class T, class RowSum>
T sumInRowOrder(int firstRow, int lastRow, RowSum&& rowSum) {
  if (lastRow < firstRow) return T{};
  std::vector<T> sums(static_cast<std::size_t>(lastRow - firstRow + 1), T{});
  forEachRow(firstRow, lastRow, [&](int row) {
    sums[static_cast<std::size_t>(row - firstRow)] = rowSum(row);
  });
  T total{};
  for (const T& s : sums) total += s;
  return total;
}

// General form for several sums at once (per-zone totals, fluxes of a
// balance): fillRow(row, accumulator) adds a row's cells into a fresh copy of
// `zero`; merge(total, accumulator) then takes the rows in row order.
// Returns the merged total, starting from `zero`.
template <class Accumulator, class FillRow, class Merge>
Accumulator accumulateInRowOrder(int firstRow, int lastRow, const Accumulator& zero,
                                 FillRow&& fillRow, Merge&& merge) {
  Accumulator total = zero;
  if (lastRow < firstRow) return total;
  std::vector<Accumulator> rows(static_cast<std::size_t>(lastRow - firstRow + 1), zero);
  forEachRow(firstRow, lastRow, [&](int row) {
    fillRow(row, rows[static_cast<std::size_t>(row - firstRow)]);
  });
  for (const Accumulator& r : rows) merge(total, r);
  return total;
}

// Calls body(phase, row) for every phase from 0 to phases - 1 and every row
// from firstRow to lastRow: the rows of a phase in parallel, and a phase only
// once every row of the phase before it is done (the two colours of a
// red-black sweep, say). The phases of a call share one team and one
// estimate of the work, so a few passes that are each too short for the team
// are worth it together. A call whose estimate is small runs on the calling
// thread, phase after phase. After a phase in which a row failed, no further
// phase runs, and the exception of the lowest failing row of that phase is
// thrown again.
template <class Body>
void forEachRowInPhases(int phases, int firstRow, int lastRow, Body&& body) {
  if (lastRow < firstRow || phases < 1) return;
  static row_loop_detail::LoopCost cost;
  const int items = (lastRow - firstRow + 1) * phases;
  const int team = omp_get_max_threads();
  // One record a phase: a phase's record is written only during its own loop,
  // so every thread reads the same one after the loop's barrier.
  std::vector<row_loop_detail::RowFailure> failures(static_cast<std::size_t>(phases));
  double cpuSeconds = 0.0;
  if (cost.worthThreads(items, team)) {
#pragma omp parallel num_threads(team) reduction(+ : cpuSeconds)
    {
      const double start = row_loop_detail::threadCpuSeconds();
      for (int phase = 0; phase < phases; ++phase) {
        row_loop_detail::RowFailure& failure = failures[static_cast<std::size_t>(phase)];
        auto phaseBody = [&](int row) { body(phase, row); };
#pragma omp for schedule(runtime)
        for (int row = firstRow; row <= lastRow; ++row) {
          row_loop_detail::runItem(row, failure, phaseBody);
        }
        if (failure.failed()) break;
      }
      cpuSeconds += row_loop_detail::threadCpuSeconds() - start;
    }
  } else {
    // A loop of its own, not the worksharing loop above: called inside another
    // parallel region, that loop would share the rows out over the outer team.
    const double start = row_loop_detail::threadCpuSeconds();
    for (int phase = 0; phase < phases; ++phase) {
      row_loop_detail::RowFailure& failure = failures[static_cast<std::size_t>(phase)];
      auto phaseBody = [&](int row) { body(phase, row); };
      for (int row = firstRow; row <= lastRow; ++row) {
        row_loop_detail::runItem(row, failure, phaseBody);
      }
      if (failure.failed()) break;
    }
    cpuSeconds = row_loop_detail::threadCpuSeconds() - start;
  }
  cost.record(items, cpuSeconds);
  for (const row_loop_detail::RowFailure& failure : failures) failure.rethrow();
}
