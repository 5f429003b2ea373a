// Spin-up by hydrologic response units: only the master cell of each unit
// is computed; after the row loop every other cell of the unit takes the
// master's soil state and its values of the step, so that the statistics
// and the runoff count it like a computed cell.

#include <vector>

#include "core/hru_record.h"
#include "core/parallel_rows.h"
#include "soil/unsaturated_zone_model.h"

bool unsatzonmodellklasse::copiesItsMaster(int row, int col) const {
  return spinUpSwitch != 0 && masterHruGrid != nullptr && masterHruGrid[row][col] == nodata;
}

void unsatzonmodellklasse::copyResponseUnits() {
  if (spinUpSwitch == 0 || hruGrid == nullptr || masterHruGrid == nullptr || hruList == nullptr) {
    return;
  }
  // Grids of the soil, each only where the run has it.
  std::vector<GridMatrix> grids;
  for (const char* name :
       {"ponding_storage", "drainage_level", "irrigation_amounts", "Max_Pumping",
        "ThawDepthTMod", "frozenSoilInGroundwater", "groundwater_distance", "groundwater_level",
        "baseflow", "drainage_flow", "river_exfiltration", "river_infiltration", "directflow",
        "interflow", "macropore_infiltration", "groundwater_recharge", "Percolation",
        "Capillar_Uprise", "infiltration_excess", "total_infiltration", "Theta_in_GWLEVEL",
        "SB_1_grid", "SB_2_grid", "ROOTgrid", "number_of_substeps", "pond_input",
        "pond_evaporation", "pond_to_soil", "pond_overflow"}) {
    const SoilGrid* own = findOwnGrid(name);
    if (own != nullptr) grids.push_back(own->data());
  }
  // Grids of other modules the soil writes or reads as the cell's input.
  for (GridMatrix grid : {linked.permafrostThawDepth, linked.etRatio, waterInputGrid,
                          linked.realEvaporation, linked.siltingUp}) {
    grids.push_back(grid);
  }
  for (GridMatrix grid : linked.realTranspiration) grids.push_back(grid);
  const SnowStacks snow = layeredSnowMethod > 0 ? snowStacks() : SnowStacks{};
  grids.push_back(snow.upperIndex);
  std::erase(grids, nullptr);

  // Stacks with their top level.
  struct Levels {
    StackMatrix stack;
    int top;
  };
  std::vector<Levels> stacks;
  for (const char* name : {"theta", "geodetic_heads", "hydraulic_heads", "q_down"}) {
    stacks.push_back({findOwnGrid(name)->levels(), maxSoilLayers});
  }
  if (const SoilGrid* temperature = findOwnGrid("Soil_Temperature_Stack")) {
    stacks.push_back({temperature->levels(), maxSoilLayers});
    if (const SoilGrid* se = findOwnGrid("Soil_SE_Stack")) {
      stacks.push_back({se->levels(), maxSoilLayers});
    }
  }
  for (StackMatrix stack : {snow.solid, snow.liquid, snow.thickness, snow.density,
                            snow.temperature, snow.theta, snow.heads, snow.heights, snow.flux}) {
    if (stack != nullptr) stacks.push_back({stack, maxSnowLayers});
  }

  // Masters are never written here, so the rows can run in parallel.
  const std::vector<HruRecord*>& units = *hruList;
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (!isActiveCell(row, col) || !copiesItsMaster(row, col)) return;
    // A unit number without an entry (which the set-up never makes) leaves
    // the cell as it is.
    const double unit = hruGrid[row][col];
    if (!(unit >= 1.0) || unit >= static_cast<double>(units.size())) return;
    const HruRecord* master = units[static_cast<std::size_t>(unit)];
    if (master == nullptr || master->row < firstRow || master->row > lastRow ||
        master->column < 1 || master->column > ncols ||
        copiesItsMaster(master->row, master->column)) {
      return;
    }
    const int r = master->row;
    const int c = master->column;
    for (GridMatrix grid : grids) grid[row][col] = grid[r][c];
    for (const Levels& s : stacks) {
      for (int k = 0; k <= s.top; ++k) s.stack[row][col][k] = s.stack[r][c][k];
    }
  });
}
