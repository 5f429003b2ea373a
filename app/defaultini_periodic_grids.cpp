// The set-up's grids while the run proceeds: periodic standard grids are read
// again from dated files when their period is due (or put back as loaded at
// set-up), and every grid the set-up registered passes through the scheduled
// output once per step.

#include <string>

#include "app/defaultini.h"
#include "app/periodic_grids.h"

namespace {

// A code grid holds table positions: after its values changed it is checked
// and renumbered against its table again, and the land-use layer grids are
// made anew from a changed land-use grid.
void renumberChangedCodeGrid(defaultini& setup, int index) {
  const std::optional<defaultini::CodeGrid> kind = setup.codeGridAt(index);
  if (!kind) return;
  setup.renumberCodeGrid(*kind, index);
  if (*kind == defaultini::CodeGrid::landuse && !setup.multilayerLanduseRecords.empty()) {
    setup.fillLanduseLayerGrids();
  }
}

void rereadPeriodicGrid(defaultini& setup, int index, const ModelDate& date) {
  GridRegistryEntry& entry = (*setup.gridRegistry)[index];
  entry.periodFileName = periodicGridFileName(entry.fileName.value_or(""), date);
  GridMatrix grid = entry.data;
  setup.readGrid(*entry.periodFileName, grid,
                 {.fillCode = entry.fillCode,
                  .verbose = true,
                  .fillValue = entry.defaultValue,
                  .neighbourSearch = true,
                  .haloRows = true});
  renumberChangedCodeGrid(setup, index);
  setup.mpiExchangeGrid(index, nullptr);
}

// Copies the grid as loaded at set-up back over the model cells.
void restorePeriodicGrid(defaultini& setup, int index) {
  GridRegistryEntry& entry = (*setup.gridRegistry)[index];
  if (!entry.loadedCopy || entry.data == nullptr) return;
  for (int r = setup.firstRow; r <= setup.lastRow; ++r) {
    const ColumnRange range = setup.validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) entry.data[r][c] = entry.loadedCopy[r][c];
  }
  renumberChangedCodeGrid(setup, index);
  setup.mpiExchangeGrid(index, nullptr);
}

}  // namespace

void defaultini::updatePeriodicGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                     std::int64_t year, int /*stepMinutes*/) {
  const ModelDate date{hour, day, month, year};
  // gridCount is read afresh: the loop covers every grid the set-up registered.
  for (int i = 3; i <= gridCount + 2; ++i) {
    switch (advancePeriodicGrid((*gridRegistry)[i], date)) {
      case PeriodicGridAction::none:
        break;
      case PeriodicGridAction::reread:
        rereadPeriodicGrid(*this, i, date);
        break;
      case PeriodicGridAction::restore:
        restorePeriodicGrid(*this, i);
        break;
    }
  }
}

void defaultini::writeStandardGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                    std::int64_t year) {
  currentDate = ModelDate{hour, day, month, year};
  // Every grid from the elevation model on except the variable grids, which
  // writeVariableGrids covers: the standard grids before them and the grids
  // registered after them (derived grids, region weights).
  const int last = gridCount + 2;
  const bool withVariableGrids = variableGridCount > 0 && firstVariableGrid > 0;
  const int variableEnd = withVariableGrids ? firstVariableGrid + variableGridCount : 2;
  for (int i = 2; i <= last; ++i) {
    if (withVariableGrids && i >= firstVariableGrid && i < variableEnd) continue;
    writeGridOutput(i, 1, false);
    // Stacks of the set-up (the per-cell fixpoint days) have no grid.
    const GridRegistryEntry& entry = (*gridRegistry)[i];
    if (entry.data == nullptr && entry.stack != nullptr) writeStackOutput(i);
  }
}

void defaultini::writeVariableGrids(std::int64_t hour, std::int64_t day, std::int64_t month,
                                    std::int64_t year) {
  currentDate = ModelDate{hour, day, month, year};
  for (int k = 0; k < variableGridCount; ++k) writeGridOutput(firstVariableGrid + k, 1, false);
}
