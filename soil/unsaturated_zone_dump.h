#pragma once
// The dump mode of the unsaturated zone in its row loop: the checks of one
// row's cells, with the cell values the dump file holds besides the column.

#include <cstdint>
#include <string>

#include "soil/column_dump.h"
#include "soil/unsaturated_zone_model.h"

class unsatzonmodellklasse::CellDump : public ColumnSubstepCheck {
 public:
  CellDump(unsatzonmodellklasse& model, int row, DumpRowReport& report)
      : model_(model), row_(row), report_(report) {}
  // The next cell of the row and its state during the solve.
  // `shownRow`, `shownCol`: the cell the dump file names (a river cell
  // computed in the pseudo-row names its own place).
  void startCell(int col, const ColumnCellState* state, int shownRow, int shownCol) {
    col_ = col;
    state_ = state;
    shownRow_ = shownRow;
    shownCol_ = shownCol;
  }
  void save(int substep, const SubstepPlan& plan, const ColumnWork& w,
            const ColumnCellState& s) override;
  void check(int substep, const SubstepPlan& plan, ColumnWork& w, ColumnCellState& s) override;

 private:
  ColumnDumpHeat heatValues(const ColumnWork& w, const ColumnCellState& s) const;
  std::vector<unsigned char> binaryDump(const SubstepPlan& plan, const ColumnWork& w) const;
  std::string textDump(const ColumnWork& w) const;

  unsatzonmodellklasse& model_;
  int row_;
  int col_ = 0;
  int shownRow_ = 0;
  int shownCol_ = 0;
  DumpRowReport& report_;
  const ColumnCellState* state_ = nullptr;
  ColumnDumpState saved_;
};
