/*
 * Keeps a bounded queue of owned grids and sums a cell's mean afresh on each request.
 */
#include "evaporation/grid_stack.h"

bool GridStack::push(OwnedGrid grid) {
  grids.push_back(std::move(grid));
  // One pop is enough, since each push adds a single grid.
  if (static_cast<int>(grids.size()) > maxDepth) grids.pop_front();
  count = static_cast<int>(grids.size());
  return true;
}

double GridStack::meanAt(int row, int col) const {
  if (grids.empty()) return 0.0;
  double sum = 0.0;
  for (const OwnedGrid& grid : grids) sum += grid[row][col];
  return sum / static_cast<double>(grids.size());
}

std::vector<GridMatrix> GridStack::held() const {
  std::vector<GridMatrix> all;
  // Ownership stays with the stack: a later push can free the oldest matrix handed out.
  for (const OwnedGrid& grid : grids) all.push_back(grid.get());
  return all;
}
