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
// The rows are shared out by `schedule(runtime)` (OMP_SCHEDULE). A body writes
// only the cells of its own row (or data indexed by its row); anything it must
// report is collected per row and written after the loop.
//
// A body may throw (the model fails with a thrown integer code): an exception
// must not leave an OpenMP region, so each row's exception is caught, the
// remaining rows still run, and after the loop the exception of the lowest
// failing row is thrown again, whatever the number of threads.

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

 private:
  int row_ = 0;
  std::exception_ptr error_;
};

}  // namespace row_loop_detail

// Calls body(i) for every i from first to last, in parallel; for loops over
// independent items that are not grid rows (grids, tables, subbasins).
template <class Body>
void parallelFor(int first, int last, Body&& body) {
  row_loop_detail::RowFailure failure;
#pragma omp parallel for schedule(runtime)
  for (int i = first; i <= last; ++i) {
    try {
      body(i);
    } catch (...) {
      failure.record(i, std::current_exception());
    }
  }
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
