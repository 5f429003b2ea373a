#pragma once
// The columns of a grid row that hold model cells.

// First and last column of a row that hold model cells (first > last: none).
struct ColumnRange {
  int first = 0;
  int last = -1;
};
