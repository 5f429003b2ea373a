#pragma once
// River cells computed apart from their rows. Cells that draw water from
// their river share what the river allows in a sub-step, so they must be
// computed one after the other in a fixed order. Before each sub-step their
// whole state (one value of every listed grid, then every level of every
// listed stack) is gathered into a pseudo-row, the row just above the first
// row of the model area: its columns 1..count hold the cells in list order,
// and the row loop computes it as one more row, on one thread. After the
// sub-step the state is scattered back to the cells.
//
// The values travel through per-instance send and receive buffers, as they
// would between the instances of a distributed run; with one instance the
// exchange is a copy of buffer 0.

#include <cstddef>
#include <vector>

#include "core/memory_handling.h"
#include "core/river_link.h"

class PseudoRowCells {
 public:
  // The cells: `sendLists` per instance the cells packed for it, and the
  // pseudo-row order, the cells of every link that `rank` computes, link by
  // link. `receiveLists` give the number of cells per sending instance.
  // `pseudoRow` (>= 0) is the row whose pointer the pseudo-row takes while
  // it is in place; `nrows`, `ncols` the size of the model area. Returns the
  // number of cells in the pseudo-row.
  int setCells(const RiverLinkLists& lists, int rank, int pseudoRow, int nrows, int ncols);

  // A grid / stack whose values travel with the cells; null is skipped, and
  // a grid or stack given twice travels once. `values` per cell: the levels
  // 0..values-1 of the stack. Only while the pseudo-row is not in place.
  void addGrid(GridMatrix grid);
  void addStack(StackMatrix stack, int values);

  // Values of one cell, in the order of packing.
  int valuesPerCell() const { return valuesPerCell_; }
  int count() const { return static_cast<int>(columns_.size()); }
  int pseudoRow() const { return pseudoRow_; }
  bool inPlace() const { return inPlace_; }
  // Whether (row, col) is one of the cells computed in the pseudo-row.
  bool isGathered(int row, int col) const;
  // The cell that pseudo-row column `col` (1..count) stands for.
  const RiverLinkCell& cellAt(int col) const {
    return columns_[static_cast<std::size_t>(col - 1)];
  }

  // Packs the cells, exchanges the buffers, unpacks them into the pseudo-row
  // and puts the pseudo-row in the place of row `pseudoRow`.
  void gather();
  // The reverse: the pseudo-row's values go back to their cells and every
  // row pointer is restored.
  void scatter();

 private:
  struct GridRow {
    GridMatrix grid;
    std::vector<double> values;  // columns 0..count
    double* saved = nullptr;
  };
  struct StackRow {
    StackMatrix stack;
    int values;
    std::vector<double> block;     // (count + 1) * values
    std::vector<double*> columns;  // 0..count into `block`
    double** saved = nullptr;
  };

  std::size_t pack(int row, int col, std::vector<double>& buffer, std::size_t offset) const;
  std::size_t unpack(int row, int col, const std::vector<double>& buffer,
                     std::size_t offset) const;

  std::vector<GridRow> grids_;
  std::vector<StackRow> stacks_;
  int valuesPerCell_ = 0;
  int pseudoRow_ = 0;
  int ncols_ = 0;
  bool inPlace_ = false;
  std::vector<std::vector<RiverLinkCell>> sendLists_;
  std::vector<std::size_t> receiveCounts_;  // cells per sending instance
  std::vector<RiverLinkCell> columns_;      // pseudo-row columns 1..count
  std::vector<char> gathered_;              // (nrows + 1) * (ncols + 1)
  std::vector<std::vector<double>> sendBuffers_, receiveBuffers_;
};
