// Lakes in the routing model: whether lakes are modelled ([lake_model]),
// the grids the lake balance reads, the count of lake cells, and every
// step the water that reached the lake cells in "PrecOnLakes".

#include <cmath>
#include <map>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/parallel_rows.h"
#include "core/region_grids.h"
#include "core/value_checks.h"
#include "routing/routing_model.h"

namespace {
// Codes beyond this are no reservoir number.
constexpr double kLargestIntegerCode = 2147483647.0;
}  // namespace

// Without a lake-code grid the method returns before the section is looked up: lakeModelSwitch
// stays at its initial 0, while readLakeGrids keeps the read-storage value the constructor was
// given. With the grid, [lake_model] must exist and its values are taken strictly in file order.
void abflussmodellklasse::readLakeModelSwitch(const std::string& sectionName) {
  if (isGridPresent("lake_codes", false) == 0) {
    writeEntry(diagnostics, "INFO: no LAKE-grid was found in ", moduleName, "\n",
               "Lake modelling is switched off for ", moduleName, ".\n");
    return;
  }
  findSection(sectionName, true);
  readValue(lakeModelSwitch, "flow control parameter for ", range::between(0, 1));
  // A spin-up run overrides what the section says: the lakes are off and no stored lake state is
  // asked for.
  if (spinUpSwitch != 0) {
    lakeModelSwitch = 0;
    readLakeGrids = 0;
  } else if (lakeModelSwitch == 0) {
    readLakeGrids = 0;
  } else {
    // Three items of the other sub-models that share the section.
    std::string skipped;
    // These items have to be consumed although they are not used, or the next readValue would take
    // the first of them for "readgrids".
    for (int i = 0; i < 3; ++i) readRestOfLine(skipped, "items of other sub-models in ");
    // The values of the soil model's read control of stored states.
    readValue(readLakeGrids, "readgrids for ", range::between(0, 3));
  }
}

// Fills lakeGrids and lakeLinks once; a later call returns at once because lakeCodes is set. An
// absent optional grid is left as a null pointer for its readers to test, whereas a required one
// is looked up without a presence test.
void abflussmodellklasse::linkLakeGrids() {
  if (lakeModelSwitch == 0 || lakeGrids.lakeCodes != nullptr ||
      isGridPresent("lake_codes", false) == 0)
    return;
  const GridRegistry& registry = *gridRegistry;
  const auto required = [&](const std::string& name) { return registry[getGridIndex(name)].data; };
  const auto optional = [&](const std::string& name) -> GridMatrix {
    const int index = isGridPresent(name, false);
    return index > 0 ? registry[index].data : nullptr;
  };
  LakeGrids& g = lakeGrids;
  g.maxPonding = required("max_ponding_storage");
  g.maxPondingFile = registry[getGridIndex("max_ponding_storage")].fileName.value_or("");
  g.lakeCodesFile = registry[getGridIndex("lake_codes")].fileName.value_or("");
  g.ponding = optional("ponding_storage");
  if (g.ponding == nullptr) g.ponding = required("ponding_storage_top");
  g.zones = required("zonegrid_soilmodel");
  g.elevation = registry[2].data;  // the elevation model is always entry 2
  // Tracers count from 1, so entry 0 stays null and t indexes the vector directly.
  g.tracerConcentration.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
  for (int t = 1; t <= tracerCount; ++t) {
    g.tracerConcentration[static_cast<std::size_t>(t)] =
        required("concstor_tracer_" + std::to_string(t) + "_unsatzon_model");
  }
  g.columns = validColumnRange;
  g.nrows = nrows;
  g.ncols = ncols;
  g.cellsize = cellsize;
  g.nodata = nodata;
  g.zoneIndexByCode = zoneIndexByCode;
  g.largestZoneCode = largestZoneCode;
  lakeLinks.ponds.input = optional("pond_input");
  lakeLinks.ponds.evaporation = optional("pond_evaporation");
  lakeLinks.ponds.toSoil = optional("pond_to_soil");
  lakeLinks.ponds.overflow = optional("pond_overflow");
  lakeLinks.grids = &lakeGrids;
  // Last: a set lake-code grid marks the links complete.
  g.lakeCodes = required("lake_codes");
}

// Groups the lake cells by code first and reports afterwards, so a code covering thousands of
// cells gives one warning, and the map yields them in ascending order of code. Cells outside the
// zone grid are passed over. It needs linkLakeGrids before it, else it returns without a check.
void abflussmodellklasse::warnOfLakeCodesWithoutReservoir() const {
  const LakeGrids& g = lakeGrids;
  if (g.lakeCodes == nullptr) return;
  struct Cells {
    int count = 0;
    int row = 0;  // the first cell, row by row
    int col = 0;
  };
  std::map<double, Cells> unnamed;  // by code
  for (int row = 1; row <= g.nrows; ++row) {
    for (int col = 1; col <= g.ncols; ++col) {
      const double code = g.lakeCodes[row][col];
      if (code == g.nodata || (g.zones != nullptr && g.zones[row][col] == g.nodata)) continue;
      // The order of the tests matters: converting a double outside the int range is undefined, so
      // the cast comes last. A code of 2.5 fails the first test and 3e9 the second; 7 passes both
      // and is looked up as reservoir 7.
      const bool named = code == std::trunc(code) && std::fabs(code) <= kLargestIntegerCode &&
                         reservoirRegistry.count(static_cast<int>(code)) > 0;
      if (named) continue;
      Cells& cells = unnamed[code];
      // The increment yields the old count, so only the first cell of a code stores its position;
      // 0 becomes 1 here and later cells just raise the count.
      if (cells.count++ == 0) {
        cells.row = row;
        cells.col = col;
      }
    }
  }
  for (const auto& [code, cells] : unnamed) {
    writeEntry(diagnostics, "WARNING: the lake grid ", g.lakeCodesFile, " holds the code ",
               numberText(code), " in ", cells.count,
               " cell(s) of the model area (the first in row ", cells.row, ", column ", cells.col,
               "), which names no reservoir SP: these cells belong to no lake");
  }
}

void abflussmodellklasse::initializeLakeModel(bool interceptionFirst) {
  if (flowControl <= 0) return;
  // Stored ahead of the lake test, so the order of interception and snow is known to the model
  // even when lakes are off.
  interceptionBeforeSnow = interceptionFirst;
  if (lakeModelSwitch == 0) return;
  lakeCellsPerMPIRank.assign(static_cast<std::size_t>(mpiProcessCount) + 1, 0);
  if (isGridPresent("lake_codes", false) == 0) return;

  LakeGridIndex& g = lakeGridIndex;
  g.lakeCodes = getGridIndex("lake_codes");
  g.ponding = getGridIndex("ponding_storage");
  g.transpiration = getGridIndex("real_transpiration0");
  g.qDownExt = isGridPresent("q_downext", false);
  g.baseflow = isGridPresent("baseflow", false);
  // The grid of the later process is asked for first, because its outflow is the water that
  // reaches the lake: with interception first that is the snow cover's outflow, otherwise the
  // throughfall. Precipitation is the last choice.
  g.waterInput = interceptionBeforeSnow
                     ? findFirstGridOf3("snowcover_outflow", "throughfall0", "precipitation")
                     : findFirstGridOf3("throughfall0", "snowcover_outflow", "precipitation");
  g.tracerStorage.assign(static_cast<std::size_t>(tracerCount) + 1, 0);
  for (int t = 1; t <= tracerCount; ++t) {
    g.tracerStorage[static_cast<std::size_t>(t)] =
        getGridIndex("concstor_tracer_" + std::to_string(t) + "_unsatzon_model");
  }
  linkRegionGrids(*this);

  const GridMatrix zones = (*gridRegistry)[1].data;
  const GridMatrix codes = (*gridRegistry)[g.lakeCodes].data;
  std::int64_t& count = lakeCellsPerMPIRank[static_cast<std::size_t>(mpiRank)];
  // The lambda raises one shared counter without a lock, so the loop used here must not visit
  // cells concurrently. Only this process's entry is filled; the others are still 0 when the list
  // is written.
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (zones[row][col] == nodata || codes[row][col] <= nodata) return;
    if (mpiRegionGrid != nullptr && mpiRegionGrid[row][col] != mpiRank) return;
    ++count;
  });
  for (int r = 0; r < mpiProcessCount; ++r) {
    writeEntry(diagnostics, "DEBUG: lakeCellsPerMPIRank[", r, "] ",
               lakeCellsPerMPIRank[static_cast<std::size_t>(r)]);
  }
}

// Does nothing until initializeLakeModel has stored the index of the lake-code grid, since 0 means
// absent. Cells without a lake code are not written and keep their former content.
void abflussmodellklasse::fillPrecOnLakes() {
  if (lakeModelSwitch == 0 || flowControl <= 0 || lakeGridIndex.lakeCodes == 0) return;
  const GridMatrix codes = (*gridRegistry)[lakeGridIndex.lakeCodes].data;
  const GridMatrix input = takeMeteoInput(lakeGridIndex.waterInput, MeteoQuantity::precipitation);
  GridMatrix lakes = precOnLakes.get();
  forEachCell(1, nrows, validColumnRange, ncols, [&](int row, int col) {
    if (codes[row][col] > nodata) lakes[row][col] = input[row][col];
  });
}
