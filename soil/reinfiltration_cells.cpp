/*
 * Moves the state of scattered river cells into one contiguous row and back, so that a row loop
 * can work on them through the ordinary row pointers. setCells fixes the cells and their order,
 * addGrid and addStack allocate a row for each registered array, and gather and scatter then
 * bracket each sub-step. Both directions run through the same buffers with pack and unpack, whose
 * shared element order ties them together. The flag inPlace_ makes gather and scatter alternate.
 */
#include "soil/reinfiltration_cells.h"

#include <algorithm>

namespace {

// Row-major index with a stride of ncols + 1, because column 0 has a slot too: with ncols = 4,
// cell (2, 3) is at 2 * 5 + 3 = 13.
std::size_t cellIndex(int row, int col, int ncols) {
  return static_cast<std::size_t>(row) * (static_cast<std::size_t>(ncols) + 1) +
         static_cast<std::size_t>(col);
}

}  // namespace

// Must run before addGrid and addStack, which size their rows from count() at the time they are
// called.
int PseudoRowCells::setCells(const RiverLinkLists& lists, int rank, int pseudoRow, int nrows,
                             int ncols) {
  pseudoRow_ = pseudoRow;
  ncols_ = ncols;
  sendLists_.clear();
  receiveCounts_.clear();
  columns_.clear();
  if (lists.sendLists != nullptr) sendLists_ = *lists.sendLists;
  if (lists.receiveLists != nullptr) {
    for (const auto& list : *lists.receiveLists) receiveCounts_.push_back(list.size());
  }
  // The pseudo-row takes the cells of this instance's links in link order,
  // as many from each sending instance as that instance sends.
  std::vector<std::size_t> taken(receiveCounts_.size(), 0);
  if (lists.links != nullptr) {
    for (const RiverLink& link : *lists.links) {
      if (link.instance != rank) continue;
      for (const RiverLinkCell& cell : link.getCells()) {
        const auto from = static_cast<std::size_t>(cell.region);
        // The count taken never exceeds what the instance sends, so gather cannot read past the
        // end of its receive buffer: with a count of 2, a third cell from that region is skipped.
        if (cell.region < 0 || from >= taken.size() || taken[from] >= receiveCounts_[from]) {
          continue;
        }
        ++taken[from];
        columns_.push_back(cell);
      }
    }
  }
  gathered_.assign((static_cast<std::size_t>(nrows) + 1) * (static_cast<std::size_t>(ncols) + 1),
                   0);
  for (const RiverLinkCell& cell : columns_) {
    if (cell.row >= 1 && cell.row <= nrows && cell.col >= 1 && cell.col <= ncols) {
      gathered_[cellIndex(cell.row, cell.col, ncols)] = 1;
    }
  }
  return count();
}

bool PseudoRowCells::isGathered(int row, int col) const {
  // The index alone is not enough: with ncols = 4, (1, 6) gives 11, the slot of (2, 1), so the
  // column is checked before the slot is read.
  const std::size_t at = cellIndex(row, col, ncols_);
  return row >= 0 && col >= 0 && col <= ncols_ && at < gathered_.size() && gathered_[at] != 0;
}

void PseudoRowCells::addGrid(GridMatrix grid) {
  if (grid == nullptr || inPlace_) return;
  for (const GridRow& g : grids_) {
    if (g.grid == grid) return;
  }
  GridRow g{grid, std::vector<double>(static_cast<std::size_t>(count()) + 1, 0.0), nullptr};
  grids_.push_back(std::move(g));
  valuesPerCell_ += 1;
}

void PseudoRowCells::addStack(StackMatrix stack, int values) {
  if (stack == nullptr || values < 1 || inPlace_) return;
  for (const StackRow& s : stacks_) {
    if (s.stack == stack) return;
  }
  StackRow s{stack, values, {}, {}, nullptr};
  const auto width = static_cast<std::size_t>(count()) + 1;
  s.block.assign(width * static_cast<std::size_t>(values), 0.0);
  s.columns.resize(width);
  for (std::size_t i = 0; i < width; ++i) {
    s.columns[i] = s.block.data() + i * static_cast<std::size_t>(values);
  }
  // The move keeps the heap storage of `block`, so the pointers in `columns` stay valid; a copy
  // would leave them pointing into the old block.
  stacks_.push_back(std::move(s));
  valuesPerCell_ += values;
}

// Returns the offset where the next cell starts; the buffer must already hold valuesPerCell_
// elements from `offset` on.
std::size_t PseudoRowCells::pack(int row, int col, std::vector<double>& buffer,
                                 std::size_t offset) const {
  for (const GridRow& g : grids_) buffer[offset++] = g.grid[row][col];
  for (const StackRow& s : stacks_) {
    const double* levels = s.stack[row][col];
    std::copy(levels, levels + s.values, buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    offset += static_cast<std::size_t>(s.values);
  }
  return offset;
}

// Must walk grids and stacks in the same order as pack, or values would land in the wrong array.
std::size_t PseudoRowCells::unpack(int row, int col, const std::vector<double>& buffer,
                                   std::size_t offset) const {
  for (const GridRow& g : grids_) g.grid[row][col] = buffer[offset++];
  for (const StackRow& s : stacks_) {
    const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(offset);
    std::copy(from, from + s.values, s.stack[row][col]);
    offset += static_cast<std::size_t>(s.values);
  }
  return offset;
}

void PseudoRowCells::gather() {
  // A second gather would save the pseudo-row's own pointers and lose the original rows. Without
  // cells nothing is swapped, and the following scatter returns at once.
  if (inPlace_ || columns_.empty()) return;
  const auto perCell = static_cast<std::size_t>(valuesPerCell_);
  sendBuffers_.resize(sendLists_.size());
  // Packing comes before the pointer swap, since a listed cell may lie in row pseudoRow_ itself.
  // With two grids and a stack of 3 levels, perCell is 5 and the second cell starts at offset 5.
  for (std::size_t u = 0; u < sendLists_.size(); ++u) {
    sendBuffers_[u].assign(sendLists_[u].size() * perCell, 0.0);
    std::size_t offset = 0;
    for (const RiverLinkCell& cell : sendLists_[u]) {
      offset = pack(cell.row, cell.col, sendBuffers_[u], offset);
    }
  }
  receiveBuffers_.resize(receiveCounts_.size());
  for (std::size_t i = 0; i < receiveCounts_.size(); ++i) {
    receiveBuffers_[i].assign(receiveCounts_[i] * perCell, 0.0);
  }
  // One instance: what it sends to itself is what it receives.
  if (!sendBuffers_.empty() && !receiveBuffers_.empty()) {
    const std::size_t n = std::min(sendBuffers_[0].size(), receiveBuffers_[0].size());
    std::copy_n(sendBuffers_[0].begin(), n, receiveBuffers_[0].begin());
  }
  // The pseudo-row's elements stand in row `pseudoRow` while it is in place;
  // each cell comes from the buffer of the instance that sent it, in order.
  for (GridRow& g : grids_) {
    g.saved = g.grid[pseudoRow_];
    g.grid[pseudoRow_] = g.values.data();
  }
  for (StackRow& s : stacks_) {
    s.saved = s.stack[pseudoRow_];
    s.stack[pseudoRow_] = s.columns.data();
  }
  inPlace_ = true;
  std::vector<std::size_t> read(receiveBuffers_.size(), 0);
  // Each sending instance has its own read position, as cells of different regions may alternate
  // in columns_. Element i goes to column i + 1, column 0 staying unused.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const auto from = static_cast<std::size_t>(columns_[i].region);
    read[from] = unpack(pseudoRow_, static_cast<int>(i) + 1, receiveBuffers_[from], read[from]);
  }
}

void PseudoRowCells::scatter() {
  if (!inPlace_) return;
  std::vector<std::size_t> write(receiveBuffers_.size(), 0);
  // Walking columns_ in the same order as gather puts each cell back at the buffer position it was
  // read from.
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const auto to = static_cast<std::size_t>(columns_[i].region);
    write[to] = pack(pseudoRow_, static_cast<int>(i) + 1, receiveBuffers_[to], write[to]);
  }
  if (!sendBuffers_.empty() && !receiveBuffers_.empty()) {
    const std::size_t n = std::min(sendBuffers_[0].size(), receiveBuffers_[0].size());
    std::copy_n(receiveBuffers_[0].begin(), n, sendBuffers_[0].begin());
  }
  // Row pointers back before the cells are written to their own rows (the
  // pseudo-row may stand in a row of the model area).
  for (GridRow& g : grids_) g.grid[pseudoRow_] = g.saved;
  for (StackRow& s : stacks_) s.stack[pseudoRow_] = s.saved;
  inPlace_ = false;
  for (std::size_t u = 0; u < sendLists_.size(); ++u) {
    std::size_t offset = 0;
    for (const RiverLinkCell& cell : sendLists_[u]) {
      offset = unpack(cell.row, cell.col, sendBuffers_[u], offset);
    }
  }
}
