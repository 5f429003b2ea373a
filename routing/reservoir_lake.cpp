// Lake geometry of a reservoir. A reservoir with the lake model on whose
// number is a code of the lake grid is a lake: its volume is the water
// ponded on those cells under one common level, converted by the lake's
// level-volume table. A reservoir without lake has no level of its own.

#include <cmath>

#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "routing/reservoir.h"

namespace {
// Whether any model cell of the lake grid holds `code`.
bool lakeGridHolds(const LakeGrids& g, int code) {
  if (g.lakeCodes == nullptr) return false;
  for (int row = 1; row <= g.nrows; ++row) {
    for (int col = 1; col <= g.ncols; ++col) {
      if ((g.zones == nullptr || g.zones[row][col] != g.nodata) &&
          g.lakeCodes[row][col] == static_cast<double>(code))
        return true;
    }
  }
  return false;
}
}  // namespace

void SP_class::buildLakeTable() {
  lake.reset();
  if (lakeSwitch == 0 || lakeGrids == nullptr) {
    lakeSwitch = 0;
    return;
  }
  if (!lakeGridHolds(*lakeGrids, reservoirNumber)) {
    // Lakes are on, but none carries this reservoir's number: a lake whose
    // cells were all lost (a changed lake grid or model area) would run as
    // a plain reservoir without a word.
    writeEntry(diagnostics, "WARNING: the lake grid ", lakeGrids->lakeCodesFile,
               " holds the code ", reservoirNumber, " of reservoir SP ", reservoirNumber,
               " (routing subbasin ", routingCode,
               ") in no cell of the model area: with the lake model on, SP ", reservoirNumber,
               " runs as a reservoir without a lake");
    lakeSwitch = 0;
    return;
  }
  lake = std::make_unique<LakeSurface>(diagnostics, *lakeGrids, reservoirNumber, routingCode, T,
                                       true);
  lake->buildLakeTable();
}

double SP_class::levelFromVolume(double volume) const {
  return lake ? lake->levelFromVolume(volume) : 0.0;
}

double SP_class::volumeFromLevel(double level) const {
  return lake ? lake->volumeFromLevel(level) : 0.0;
}

double SP_class::lakeTableLevel(int entry) const {
  if (!lake || entry < 0 || entry >= lake->table().count) return 0.0;
  return lake->table().levels[static_cast<std::size_t>(entry)];
}

void SP_class::distributeLevelToCells(double volume) {
  if (!lake) return;
  lake->distributeLevelToCells(volume, reservoirState);
  waterLevel = lake->waterLevel;
}

void SP_class::sumLakeVolume() {
  if (lake) lake->sumLakeVolume(reservoirState);
}

void SP_class::takeLakeTerms() {
  if (!lake) return;
  const LakeGrids& g = *lakeGrids;
  const LakeBox& box = lake->box();
  const double A = g.cellsize * g.cellsize;  // [m²]
  // The lake's water on a cell changed by what the soil step brought to its
  // pond and took from it. The cells that count are those that held the
  // lake's water when the step began (the level of the last step stood
  // above their ground) or hold water now; on the others, rain that soaked
  // away was never the lake's.
  const auto volume = [&](GridMatrix grid, int row, int col) {
    return grid != nullptr ? A * grid[row][col] / kMmPerM : 0.0;  // [m³]
  };
  for (int row = box.firstRow; row <= box.lastRow; ++row) {
    for (int col = box.firstCol; col <= box.lastCol; ++col) {
      if (g.zones[row][col] == g.nodata ||
          g.lakeCodes[row][col] != static_cast<double>(reservoirNumber))
        continue;
      const bool heldWater = waterLevel > g.elevation[row][col];
      if (!heldWater && !(g.ponding[row][col] > 0.0)) continue;
      balance[PREC].volume += volume(ponds.input, row, col);
      balance[ETR].volume += volume(ponds.evaporation, row, col);
      balance[QGW].volume -= volume(ponds.toSoil, row, col);
      balance[Spill].volume += volume(ponds.overflow, row, col);
    }
  }
  lake->sumLakeStorage(lakeState);
  const int wet = lake->distributeLevelToCells(lakeState[0], lakeState);
  waterLevel = lake->waterLevel;
  lakeArea = A * wet;
  reservoirState = lakeState;
}
