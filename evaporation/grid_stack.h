#pragma once
// `GridStack`: the most recent grids of one quantity, oldest first, at most
// `maxDepth` of them; `meanAt` gives a cell's mean over the grids held. The
// interception model keeps the air temperature of the last day of steps in
// one and hands the mean of a cell to the canopy snow model as its mean day
// temperature.

#include <cstddef>
#include <deque>
#include <vector>

#include "core/memory_handling.h"

class GridStack {
 public:
  // An empty stack for grids over rows firstRow..lastRow and columns
  // 0..lastCol with `rowCapacity` rows of storage.
  GridStack(int maxDepth, int firstRow, int lastRow, int rowCapacity, int lastCol)
      : maxDepth(maxDepth), firstRow(firstRow), lastRow(lastRow), rowCapacity(rowCapacity),
        lastCol(lastCol) {}

  // Appends `grid` (the stack owns it from now on); when the stack then
  // holds more than maxDepth grids, the oldest one is freed. Returns true.
  bool push(OwnedGrid grid);
  // Mean of the held grids at (row, col), summed oldest first; 0 when the
  // stack holds no grid, so that no 0/0 reaches a result.
  double meanAt(int row, int col) const;
  // The held grids, oldest first.
  std::vector<GridMatrix> held() const;

  int count = 0;  // grids held; always grids.size()
  const int maxDepth;
  const int firstRow, lastRow, rowCapacity, lastCol;

 private:
  std::deque<OwnedGrid> grids;
};
