#pragma once
// The two once-per-step groundwater operations over the whole grid: the
// drainable groundwater available for pumping, and the take-over of a
// groundwater table delivered by an external groundwater model. They run
// the per-column rules of column_exchange.h over the rows of the process;
// every cell writes only its own grid values.

#include <vector>

#include "core/memory_handling.h"
#include "tables/soil_type_record.h"

// The grids and stacks these operations read and write (rows and columns
// from 1; stacks indexed [row][column][layer] with layer 0 the surface).
struct GroundwaterGrids {
  int firstRow = 1;
  int lastRow = 0;
  int ncols = 0;
  int processRank = 0;
  double nodata = -9999.0;
  const std::vector<SoilTypeRecord>* soilTable = nullptr;  // indexed by "soil_types"
  GridMatrix zones = nullptr;                // zone grid of the soil model
  GridMatrix regions = nullptr;              // "MPIRegions" (process rank per cell)
  GridMatrix soilTypes = nullptr;            // "soil_types"
  GridMatrix groundwaterLevel = nullptr;     // "groundwater_level" (layer of the table)
  GridMatrix groundwaterDistance = nullptr;  // [m] "groundwater_distance"
  GridMatrix baseflow = nullptr;             // [m/s] "baseflow"
  GridMatrix balance = nullptr;              // [mm] "Balance"
  GridMatrix externalTable = nullptr;        // [m] "GWTableExtern"
  GridMatrix maxPumping = nullptr;           // [mm] "Max_Pumping"
  StackMatrix theta = nullptr;               // [m3/m3] stack "theta"
  StackMatrix geodeticHeads = nullptr;       // [m] stack "geodetic_heads"
};

// "Max_Pumping" of every cell: no data outside the zones or the process's
// region, else the drainable water from the groundwater layer to the
// last-but-one layer of the soil type [mm].
void computeMaxPumping(const GroundwaterGrids& grids);

// Takes over "GWTableExtern": fills or drains each cell's layers between its
// old and the new table, writes "Balance" [mm], the new "groundwater_level"
// and "groundwater_distance" and sets "baseflow" to 0. Cells outside the
// zones get no data, cells without an external value a balance of 0.
void applyExternalGroundwaterTable(const GroundwaterGrids& grids);
