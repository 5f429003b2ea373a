#pragma once
// The groundwater operations over the whole grid: the drainable groundwater
// available for pumping, the take-over of a groundwater table delivered by
// an external groundwater model, and the well that pumps from a cell's
// column for irrigation. They run the per-column rules of column_exchange.h;
// every cell writes only its own grid values.

#include <utility>
#include <vector>

#include "core/groundwater_source.h"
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
  // Indexed by "soil_types"; soilTable[0].code holds the number of types.
  const SoilTypeRecord* soilTable = nullptr;
  GridMatrix zones = nullptr;                // zone grid of the soil model
  GridMatrix regions = nullptr;              // "MPIRegions" (null: every cell is the process's)
  GridMatrix soilTypes = nullptr;            // "soil_types"
  GridMatrix groundwaterLevel = nullptr;     // "groundwater_level" (layer of the table)
  GridMatrix groundwaterDistance = nullptr;  // [m] "groundwater_distance"
  GridMatrix baseflow = nullptr;             // [m/s] "baseflow"
  GridMatrix balance = nullptr;              // [mm] "Balance"
  GridMatrix externalTable = nullptr;        // [m] "GWTableExtern"
  GridMatrix maxPumping = nullptr;           // [mm] "Max_Pumping"
  StackMatrix theta = nullptr;               // [m3/m3] stack "theta"
  StackMatrix geodeticHeads = nullptr;       // [m] stack "geodetic_heads"
  // The model runs its own aquifer: "baseflow" then holds the exchange
  // between the aquifer and the column computed in the last step, which the
  // aquifer has already given or taken and the column receives in its next
  // step.
  bool ownAquifer = false;
};

// "Max_Pumping" of every cell: no data outside the zones or the process's
// region, else the drainable water the column holds from the groundwater
// layer to the last-but-one layer of the soil type [mm] (what a well can
// draw from it, see pumpFromColumn).
void computeMaxPumping(const GroundwaterGrids& grids);

// Takes over "GWTableExtern": fills or drains each cell's layers between its
// old and the new table, writes "Balance" [mm], the new "groundwater_level"
// and "groundwater_distance" and sets "baseflow" to 0, the cell's own
// baseflow law ending there. With the model's own aquifer "baseflow" is kept:
// it is the aquifer's exchange in transit to the column, which the column
// still receives. Cells outside the zones get no data, cells without an
// external value a balance of 0.
void applyExternalGroundwaterTable(const GroundwaterGrids& grids);

// A tracer of the soil water: its stack (levels 1..layers of a cell) holds
// masses [concentration x mm], or concentrations for an evaporating tracer.
struct PumpedTracer {
  StackMatrix stack = nullptr;
  bool evaporating = false;
};

// The groundwater of the soil columns as irrigation's source: a well draws
// the water from the column of its own cell (pumpFromColumn on "theta" and
// "groundwater_level"), and the water takes its tracers with it.
class GroundwaterPump final : public GroundwaterSource {
 public:
  // `tracers` 1..n (element 0 unused; empty without tracers).
  GroundwaterPump(const GroundwaterGrids& grids, std::vector<PumpedTracer> tracers)
      : grids_(grids), tracers_(std::move(tracers)) {}
  double pump(int row, int col, double amount, double* concentrations) override;
  int tracerCount() const override {
    return tracers_.empty() ? 0 : static_cast<int>(tracers_.size()) - 1;
  }

 private:
  GroundwaterGrids grids_;
  std::vector<PumpedTracer> tracers_;
};
