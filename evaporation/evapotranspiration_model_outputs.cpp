// Outputs of the potential step: response units take their master cell's
// values, the statistics tables get every model cell, the grids are written.

#include "core/hru_record.h"
#include "core/parallel_rows.h"
#include "evaporation/evapotranspiration_model.h"

namespace {
// Has to equal the enumerator of the same name in the grids file.
constexpr int kPenmanMonteith = 1;
}  // namespace

// Opens the step only for the tables that the potential step fills. The tables for snow
// evaporation and for real evapotranspiration are started in computeSnowEvaporation and
// beginRealETStep.
void verdunstungsmodellklasse::startStatisticsStep() {
  for (std::size_t k = 0; k < etpStatistic.size(); ++k) {
    if (etpStatistic[k].table) etpStatistic[k].table->startStep();
    if (eipStatistic[k].table) eipStatistic[k].table->startStep();
  }
  for (EtStatistic* statistic : {&evapStatistic, &rgexStatistic, &cloudinessStatistic}) {
    if (statistic->table) statistic->table->startStep();
  }
}

// Collects the results of the potential step, all layers included. Snow evaporation is missing
// here because computeSnowEvaporation copies it after computing it.
void verdunstungsmodellklasse::copyResponseUnitValues() {
  std::vector<GridMatrix> grids;
  for (auto* list : {&potTranspiration, &potInterceptionEvap}) {
    for (EtGrid& grid : *list) grids.push_back(grid.grid.get());
  }
  for (EtGrid* grid : {&potentialEvaporation, &correctedRadiation, &cloudinessGrid}) {
    grids.push_back(grid->grid.get());
  }
  copyFromMasterCells(grids);
}

// Does nothing unless spinUpSwitch is on and the unit list and both unit grids exist. It writes
// only to cells that are not masters, so master values are read unchanged as long as each record
// points to a master cell.
void verdunstungsmodellklasse::copyFromMasterCells(const std::vector<GridMatrix>& grids) {
  if (spinUpSwitch == 0 || hruList == nullptr || hruGrid == nullptr || masterHruGrid == nullptr) {
    return;
  }
  // Unit numbers index the list directly and start at 1: with 5 entries, units 1 to 4 are accepted
  // and 0 and 5 are not. The test is negated so that a NaN is turned away as well.
  const auto units = static_cast<double>(hruList->size());
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (!isDomainCell(r, c) || masterHruGrid[r][c] != nodata) return;
    const double unit = hruGrid[r][c];
    // A unit number outside the list (no consistent set-up makes one)
    // leaves the cell as it is.
    if (!(unit >= 1.0 && unit < units)) return;
    const HruRecord* master = (*hruList)[static_cast<std::size_t>(unit)];
    if (master == nullptr) return;
    for (GridMatrix grid : grids) grid[r][c] = grid[master->row][master->column];
  });
}

// Visits every domain cell, not just the computed ones, so the response units must have been given
// their master's values before this runs.
void verdunstungsmodellklasse::addStatistics() {
  // Ties a table to the grid it sums. A null presence grid means that the values count in every
  // domain cell.
  struct Source {
    zonalstatistic* table;
    GridMatrix grid;
    GridMatrix presence;  // cells where this grid is nodata add 0
  };
  std::vector<Source> sources;
  // For methods other than 1 the loop starts beyond its end. With 3 layers, method 1 runs through
  // 1, 2 and 3, while any other method starts at 4 and adds no layer sources.
  for (int k = method == kPenmanMonteith ? 1 : layerCount + 1; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    sources.push_back({etpStatistic[i].table.get(), potTranspiration[i].grid.get(),
                       landuseLayerGrids[i]});
    sources.push_back({eipStatistic[i].table.get(), potInterceptionEvap[i].grid.get(),
                       landuseLayerGrids[i]});
  }
  // Layer 0 and the tables below are filled for every method.
  sources.push_back({etpStatistic[0].table.get(), potTranspiration[0].grid.get(), nullptr});
  sources.push_back({eipStatistic[0].table.get(), potInterceptionEvap[0].grid.get(), nullptr});
  sources.push_back({evapStatistic.table.get(), potentialEvaporation.grid.get(), nullptr});
  sources.push_back({rgexStatistic.table.get(), correctedRadiation.grid.get(), nullptr});
  sources.push_back({cloudinessStatistic.table.get(), cloudinessGrid.grid.get(), nullptr});
  // Each table sums into its own zone records, its cells in row order, so
  // the sums do not depend on the number of threads.
  parallelFor(0, static_cast<int>(sources.size()) - 1, [&](int t) {
    const Source& source = sources[static_cast<std::size_t>(t)];
    if (source.table == nullptr || source.table->isOff()) return;
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (!isDomainCell(r, c)) return;
      // Without a code table all cells fall into zone record 0.
      const int zone = zoneIndexByCode != nullptr
                           ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])]
                           : 0;
      const bool present = source.presence == nullptr || source.presence[r][c] != nodata;
      // A cell where the layer is absent adds 0 with full weight instead of being left out, so the
      // layer's nodata never enters the sum.
      source.table->addValue(r, c, zone, present ? source.grid[r][c] : 0.0, 1.0);
    });
  });
}

// Closes the step opened by startStatisticsStep, so it belongs after addStatistics. Corrected
// radiation and cloudiness are written only as tables here, not as grids.
void verdunstungsmodellklasse::writeStepOutputs(std::int64_t year, std::int64_t month,
                                                std::int64_t day, std::int64_t hour) {
  for (std::size_t k = 0; k < etpStatistic.size(); ++k) {
    if (etpStatistic[k].table) etpStatistic[k].table->writeStep(year, month, day, hour);
    if (eipStatistic[k].table) eipStatistic[k].table->writeStep(year, month, day, hour);
    writeGridOutput(potTranspiration[k].index, 1, false);
    writeGridOutput(potInterceptionEvap[k].index, 1, false);
  }
  if (evapStatistic.table) evapStatistic.table->writeStep(year, month, day, hour);
  writeGridOutput(potentialEvaporation.index, 1, false);
  if (rgexStatistic.table) rgexStatistic.table->writeStep(year, month, day, hour);
  if (cloudinessStatistic.table) cloudinessStatistic.table->writeStep(year, month, day, hour);
}
