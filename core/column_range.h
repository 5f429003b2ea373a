#pragma once
// The columns of a grid row that hold model cells.

// First and last column of a row that hold model cells (first > last: none).
struct ColumnRange {
  int first = 0;
  int last = -1;
};

// Calls body(row, col) for every cell from firstRow to lastRow within the
// row's column range, on the calling thread in row-major order (for passes
// whose cells depend on the cells before them, and for sums that must be
// formed in a fixed order). `ranges` is indexed by row; null means columns
// 1..ncols.
template <class Body>
void forEachCellInRowOrder(int firstRow, int lastRow, const ColumnRange* ranges, int ncols,
                           Body&& body) {
  for (int row = firstRow; row <= lastRow; ++row) {
    const int first = ranges != nullptr ? ranges[row].first : 1;
    const int last = ranges != nullptr ? ranges[row].last : ncols;
    for (int col = first; col <= last; ++col) body(row, col);
  }
}
