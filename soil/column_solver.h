#pragma once
// One soil-surface-groundwater sub-step of one cell's soil column: how many
// water sub-steps the cell needs, the water at the soil surface (snow bypass,
// ponding, silting-up water, macropores), the withdrawal of transpiration and
// soil evaporation, the baseflow and the groundwater table, the iterative
// solution of the Richards equation and the split of what did not infiltrate.
//
// Per-cell code: everything here writes only the column, the work arrays and
// the cell values it is given, so the model's row loop runs it in parallel.
// With heat transfer the column carries a temperature per layer: a trial
// heat step sets the number of heat sub-steps, the heat sub-steps run before
// each water iteration, and the unfrozen share of the water slows its flow.
// With layered snow the snow pack lies on the soil as further layers of the
// same column: it conducts heat, takes the water input at its top and is
// rebalanced before and after each water iteration; its melt water goes to
// the soil's top layers or, where they are full, runs off.

#include <algorithm>
#include <memory>
#include <vector>

#include "soil/column_exchange.h"
#include "soil/column_snow.h"
#include "soil/column_tracers.h"
#include "soil/heat_transfer.h"
#include "soil/layer_fluxes.h"
#include "soil/soil_column.h"

// Water and heat sub-steps of one soil-surface-groundwater sub-step.
struct SubstepPlan {
  int water = 1;         // water sub-steps
  int heat = 1;          // heat sub-steps
  int heatPerWater = 1;  // heat sub-steps per water sub-step
  double substepSeconds = 0.0;  // [s] length of a water sub-step
  double mmPerSubstep = 0.0;    // [mm] per water sub-step of a rate of 1 m/s
  double heatSeconds = 0.0;     // [s] length of a heat sub-step
};

// Soil methods ("methode"): finite differences with one water sub-step a
// step, or with the dynamic sub-steps.
inline constexpr int kFixedStepMethod = 2;
inline constexpr int kDynamicStepMethod = 3;

// Sub-step counts: `methode` below 3 runs one water sub-step, 3 and above the
// dynamic step `dynamicLimit` [s] (not shorter than `minStep` [s]); the heat
// sub-steps are then coupled to the water sub-steps. `intervalMinutes` is the
// model's time step, `substepCount` the soil sub-steps per model step.
SubstepPlan planSubsteps(int methode, double intervalMinutes, int substepCount, int heatSubsteps,
                         double dynamicLimit, double minStep);

// Longest stable water sub-step [s] of the dynamic step: the shortest time in
// which a layer above the groundwater table (the first layer always counts)
// passes its own thickness at its conductivity, saturated when
// `inputThisStep`, else at its present water content; at most `dtTotal`.
double dynamicStepLimit(const ColumnParameters& p, const SoilColumn& c, double dtTotal,
                        double groundwaterLevel, bool inputThisStep);

// Convergence limit of the iteration after `iterationCount` iterations:
// `maxError`, five times that from the 21st iteration on.
double iterationTolerance(int iterationCount, double maxError);

struct IterationOutcome {
  int iterations = 0;
  double error = 0.0;  // largest change of a water content in the last iteration
};

// The damped iteration of one water sub-step of `dt` seconds: heads, fluxes,
// storage limits (the buffered form for columns of at most 199 layers) and
// new water contents until the largest change is within the tolerance or
// `maxIterations` iterations ran. `thetaNew` receives the storage limits'
// water contents.
IterationOutcome iterateColumn(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                               LayerValues& thetaNew, double dt, double maxError,
                               double maxIterations);

// Baseflow of a cell [mm per model step]: `qbReduction` x exp(distance x
// `kelsqlatInverse`), the table distance [m] negative below the surface.
double exponentialBaseflow(double qbReduction, double kelsqlatInverse, double distance);

// One vegetation layer of a cell in a water sub-step.
struct ColumnVegetationLayer {
  bool present = false;  // the cell's "landuse" value of the layer is not nodata
  Vegetation vegetation;  // root parameters, root depth, cover
  double potential = 0.0;  // [mm] potential transpiration left in the sub-step
  double real = 0.0;       // [mm] real transpiration of the sub-step
};

// Heat transfer settings of the run (heat transfer on).
struct ColumnHeatSettings {
  int method = 11;             // below 11 explicit, 11 implicit, 12 and above with advection
  double lamWater = 0.5562;    // [W/(m K)] conductivity of water
  double lamIce = 2.33;        // [W/(m K)] of ice
  double latentHeat = 334000.0;  // [J/kg] of fusion
  double waterDensity = 1000.0;  // [kg/m3]
  double cWater = 4187.0;      // [J/(kg K)]
  double cIce0 = 2090.0;       // [J/(kg K)] ice at 0 degC
  double cIce20 = 1940.0;      // [J/(kg K)] ice at -20 degC
  double shortestStep = 60.0;  // [s] heat sub-step
  double longestStep = 1800.0;  // [s]
  double seForStat = 0.5;      // [-] unfrozen share that marks the freezing temperature
  double stepSeconds = 86400.0;  // [s] model time step (not divided by the sub-steps)
};

// Heat values of one cell in a step.
struct ColumnHeatCell {
  double airTemperature = 0.0;    // [degC]
  double upperTemperature = 0.0;  // [degC] upper boundary before the n-factor
  double nFactor = 1.0;           // [-]
  double lowerTemperature = 0.0;  // [degC] "T_Lower_Boundary_Condition"
  bool lowerFluxGiven = false;    // the lower boundary is a heat flux
  double lowerHeatFlux = 0.0;     // [W/m2]
  double inflowTemperature = 0.0;  // [degC] of macropore water
  // Snow surface energy balance of a cell under layered snow; null: the
  // upper boundary is the air temperature with the n-factor above.
  SnowSurfaceBoundary* snowSurface = nullptr;
};

// The cell's values that the column reads and writes besides its layers.
struct ColumnCellState {
  ColumnHeatCell heat;  // read only with heat transfer on
  // Layered snow: the cell's snow stacks (levels 1..nsnow) and the number of
  // its uppermost layer with ice (nsnow + 1: none).
  SnowPack snowPack;
  double snowUpperIndex = 0.0;
  SnowSurfaceBoundary snowSurface;  // filled where the snow model gives a balance
  // Inputs of the soil-surface-groundwater sub-step (whole sub-step values).
  double waterInput = 0.0;      // [mm] water reaching the soil surface
  double siltingUp = 0.0;       // [mm] silting-up water (for every water sub-step in full)
  double soilEvaporationDemand = 0.0;  // [mm]
  double snowSolid = -1.0;      // [mm] solid snow storage; negative: no snow grid
  double snowRunoffFraction = 0.0;  // [-] of the cell's subbasin
  std::vector<ColumnVegetationLayer> vegetation;  // 1..layers (index 0 unused)
  std::vector<double> potentialTranspiration;  // [mm] 1..layers of the sub-step

  // Ponding: on when maxPond > 0.
  double maxPond = 0.0;  // [mm]
  double pond = 0.0;     // [mm] "ponding_storage"
  bool lakeCell = false;
  int lakeFlag = 0;
  bool siltingUpStoresSurface = false;

  // Baseflow: the exponential form unless `baseflowCoupled`, when `baseflow`
  // [m/s] is the groundwater model's value (or 0 where an external model
  // gives the table).
  bool baseflowCoupled = false;
  // An external model gives the cell's groundwater table: the recharge is
  // the flux into the groundwater layer.
  bool externalTable = false;
  double qbReduction = 0.0;
  double kelsqlatInverse = 0.0;
  double baseflow = 0.0;  // [m/s] rate of the current water sub-step

  // Groundwater table.
  double groundwaterLevel = 1.0;  // layer of the table (a whole number after a sub-step)
  double thetaInGwLevel = 0.0;    // water content above the table in its layer
};

// Fluxes of a cell summed over the water sub-steps of a soil-surface-
// groundwater sub-step [mm].
// A water sub-step whose iteration needed more than this many iterations is
// noted in the run's log.
inline constexpr int kLoggedIterationCount = 100;
struct IterationNote {
  int iterations = 0;
  double error = 0.0;  // largest change of a layer's water content in the last iteration
};
struct ColumnFluxes {
  double directFlow = 0.0;
  double interflow = 0.0;
  double drainage = 0.0;
  double baseflow = 0.0;  // delivered at the column bottom (negative: taken up)
  double macropore = 0.0;
  double soilEvaporation = 0.0;
  double recharge = 0.0;
  double percolation = 0.0;
  double capillaryRise = 0.0;
  double infiltrationExcess = 0.0;
  double totalInfiltration = 0.0;
  double riverInfiltration = 0.0;
  double riverExfiltration = 0.0;
  // The water standing on a cell that ponds (max ponding above 0), by
  // where it came from and went: so that its change closes with them.
  double pondInput = 0.0;        // reaching it: water input and silting-up water
  double pondEvaporation = 0.0;  // it gave the atmosphere (serving transpiration)
  double pondToSoil = 0.0;       // taken in by the column (negative: pushed up into it)
  double pondOverflow = 0.0;     // beyond the cell's max ponding, left as direct flow
  std::vector<double> transpiration;  // 0..layers; 0: all layers plus soil evaporation
  // Values of the last water sub-step.
  double rootDepth = 0.0;      // [m] largest root depth of the vegetation layers
  bool tableFell = false;      // the table sank in the last water sub-step
  int iterations = 0;          // of the last water sub-step
  double iterationError = 0.0;  // of the last water sub-step
  // Water sub-steps that needed more than kLoggedIterationCount
  // iterations, in their order: the count and the last iteration's error.
  std::vector<IterationNote> longIterations;
  double riverInfiltrationRate = 0.0;  // [m/s] sum over the water sub-steps
  int heatSubsteps = 1;  // heat sub-steps of the cell (1 without heat transfer)
  double thawDepth = 0.0;  // [m] negative below the surface (heat transfer)
  double snowExcess = 0.0;        // [mm] snow melt that the soil had no room for
  double snowSurfaceInput = 0.0;  // [mm] of it while no water rose through the soil surface
  double frozenInGroundwater = 0.0;  // [m] frozen soil below the table and the thaw depth
  bool deepestLayerFrozen = false;   // the column's deepest layer is at or below its
                                     // freezing temperature (heat transfer)
};

class ColumnSubstepCheck;

// Settings of the run that the column reads.
struct ColumnSolverSettings {
  int methode = 2;
  double intervalMinutes = 1440.0;
  int substepCount = 1;
  double minStep = 0.0;       // [s] shortest dynamic step
  double maxError = 1e-5;
  double maxIterations = 100.0;
  const ColumnHeatSettings* heat = nullptr;  // null: heat transfer off
  const SnowBalanceSettings* snow = nullptr;  // null: layered snow off (needs heat transfer)
  int layeredSnowMethod = 0;
  ColumnSubstepCheck* check = nullptr;       // null: no checks (dump mode off)
};

// Private arrays of one thread, allocated once for a row and reused from
// cell to cell.
struct ColumnWork {
  ColumnWork(int nsoil, int nsnow, int vegetationLayers, bool heatTransfer = false);
  SoilColumn column;
  LayerValues thetaNew;
  LayerValues fieldCapacity;   // water content at 3.45 m suction
  LayerValues thetaBefore;     // [m3/m3] water contents at the start of the water sub-step
  LayerValues baseflowDrain;   // [m/s]
  LayerValues baseflowFill;    // [m/s], index 0: what leaves at the surface
  LayerValues withdrawal;      // [m/s] transpiration and soil evaporation per layer
  // [mm] what transpiration took from each soil layer over the water
  // sub-steps of the cell's step; index 0: what soil evaporation took
  LayerValues etTaken;
  LayerValues macroCapacity;   // [m/s]
  LayerValues macroInflow;     // [m/s]
  RootUptake uptake;
  HeatColumn heat;  // empty without heat transfer
  LayerValues freezingTemperature;  // [degC] per soil layer (heat transfer)
  // Upper boundary of the latest heat step (heat transfer).
  double upperTemperature = 0.0;  // [degC]
  double nFactor = 1.0;           // [-]
  int rootLayers = 0;  // layers reached by the roots in the last withdrawal
  // Tracer arrays of the run's tracers; null without tracers.
  std::unique_ptr<ColumnTracers> tracers;
};

// Checks a caller may run on every water sub-step of a cell (the dump mode):
// `save` at the start of the sub-step, `check` right after the iteration,
// before the groundwater table and the runoff of the sub-step. `check` may
// change the column's values and the cell's baseflow rate.
class ColumnSubstepCheck {
 public:
  virtual ~ColumnSubstepCheck() = default;
  virtual void save(int substep, const SubstepPlan& plan, const ColumnWork& w,
                    const ColumnCellState& s) = 0;
  virtual void check(int substep, const SubstepPlan& plan, ColumnWork& w,
                     ColumnCellState& s) = 0;
};

// Least water that makes a step wet [mm per model step]. A rain gauge
// resolves 0.1 mm, and climatological statistics count a day with less as a
// day without precipitation (the WMO's days of at least 0.1 mm); a trace
// below it (what a canopy lets through of a drizzle, or what interpolation
// leaves where every gauge read nothing) is no rain. A model step of several
// soil sub-steps gives each its share.
inline constexpr double kWetStepWater = 0.1;

// Whether a soil sub-step brings its column water: the water input, the
// water standing on a cell that ponds and the silting-up water that stays
// on the surface (in the pond, or taken in with the input) reach at least
// the sub-step's share of kWetStepWater, one of `substepCount` soil
// sub-steps of the model step. Silting-up water that leaves as direct flow
// never reaches the column.
bool stepBringsWater(const ColumnCellState& s, int substepCount);

// Shortest water sub-step [s] of a column a fast river paces under the
// fixed step.
inline constexpr double kRiverPacedMinStep = 300.0;
// Longest water sub-step [s] of such a column on a step that brings it
// water: a storm's water crosses the layers above the river bottom within
// hours.
inline constexpr double kRiverPacedWetStep = 3600.0;

// What planSubsteps takes of a cell's soil sub-step: the method and the
// longest and shortest water sub-step [s] (only the dynamic step reads them).
struct SubstepPolicy {
  int methode = kFixedStepMethod;
  double longest = 0.0;   // [s]
  double shortest = 0.0;  // [s]
};

// The water sub-steps a cell's soil sub-step takes, by the run's settings,
// the cell's column and river, and whether the step brings the column water
// (stepBringsWater):
// - the dynamic step (methode 3 and above): no longer than the layers above
//   the table pass their thickness (dynamicStepLimit), at their saturated
//   conductivity on a wet step; no shorter than the run's shortest step;
// - the fixed step (methode 2): one water sub-step, except where a river
//   drains the column faster than the step can follow (riverDrainTime below
//   the step): there the water sub-steps are no longer than the river's time
//   constant (nor shorter than kRiverPacedMinStep), so that water filling
//   the column within the step reaches the river within it, not all at once
//   in the next; and on a wet step no longer than kRiverPacedWetStep, since
//   in longer ones a storm's water filled the layers above the river bottom
//   whole within one sub-step, over deeper layers it had not yet reached,
//   and the river found that water only with the next step's start.
SubstepPolicy substepPolicy(const ColumnParameters& p, const ColumnCell& cell,
                            const SoilColumn& c, const ColumnCellState& s,
                            const ColumnSolverSettings& settings);

// Runs the water sub-steps of one soil-surface-groundwater sub-step of a cell
// whose column, cell values and state are loaded; `fluxes` is cleared and
// receives the sums. Returns the plan used.
SubstepPlan solveColumn(const ColumnParameters& p, ColumnCell& cell, ColumnWork& w,
                        ColumnCellState& s, const ColumnSolverSettings& settings,
                        ColumnFluxes& fluxes);

// Stored water of layers 1..nsoil [mm].
double columnStorage(const SoilColumn& c, int nsoil);

// The steps of one water sub-step, exposed for the tests.
namespace column_steps {

// Snow bypass, ponding and silting-up water before the iteration; sets
// c.waterInput [m/s] and returns the bypass rate [m/s]. `input` and `silting`
// are the sub-step's amounts [mm].
double surfaceWaterBefore(ColumnCellState& s, SoilColumn& c, double input, double silting,
                          double mmPerSubstep, double& siltingLeft);

// Transpiration and soil evaporation withdrawn from the root zone.
void withdrawEvapotranspiration(const ColumnParameters& p, ColumnCell& cell, ColumnWork& w,
                                ColumnCellState& s, double soilEvaporationDemand,
                                const SubstepPlan& plan, double& soilEvaporation,
                                double& rootDepth);

// Baseflow before the iteration and the groundwater layer; returns the rate
// [m/s] delivered at the column bottom.
double baseflowBeforeIteration(const ColumnParameters& p, ColumnCell& cell, ColumnWork& w,
                               ColumnCellState& s, const SubstepPlan& plan,
                               const ColumnSolverSettings& settings);

// Unfrozen shares, conductivities and heat capacities of the column at the
// temperatures `T` (heat transfer).
void updateThermalProperties(const ColumnParameters& p, ColumnWork& w,
                             const ColumnHeatSettings& hs, const LayerValues& T);

// Upper boundary of the next heat step into w.upperTemperature and
// w.nFactor: the cell's, or under layered snow with a surface energy
// balance the one that balance gives.
void setUpperBoundary(ColumnWork& w, const ColumnHeatCell& cell);

// Layered snow after the heat sub-steps: the unfrozen share of each snow
// layer at the temperature they left (they took it at their start; a layer
// they warmed above 0 degC holds no ice, and the pack's balance lets it melt
// away instead of keeping its ice above the melting point).
void updateSnowFrozenState(const ColumnParameters& p, ColumnWork& w);
// Layered snow: rebalances the pack and resets `top`; returns its melt
// water [mm], with `intoSoil` only what soil layers 1 and 2 had no room for.
double balanceSnowPack(const ColumnParameters& p, ColumnWork& w, ColumnCellState& s,
                       const SnowBalanceSettings& settings, bool intoSoil);

// Trial heat step over the whole model step; returns the cell's number of
// heat sub-steps. The temperatures are left as they were.
int heatPreStep(const ColumnParameters& p, ColumnWork& w, const ColumnHeatCell& cell,
                const ColumnHeatSettings& hs);

// `count` heat sub-steps of `seconds` each (explicit or implicit scheme).
void runHeatSteps(const ColumnParameters& p, ColumnWork& w, const ColumnHeatCell& cell,
                  const ColumnHeatSettings& hs, int count, double seconds);

// Temperature [degC] at which the unfrozen share of soil layer `layer`
// falls to `share`, read off its freezing curve.
double freezingTemperatureOf(const SoilTypeRecord& soil, int layer, double share);

// Depth of the thawed soil [m, negative below the surface]: where the
// temperature between two layer centres falls through the upper layer's
// freezing temperature, thawed over frozen (the deepest such crossing), or
// the whole column when no layer is frozen; 0 otherwise (a column frozen
// from its top down).
double thawDepth(int nsoil, const LayerValues& T, const LayerValues& freezingT,
                 const LayerValues& z);

// Thickness [m] of the frozen soil layers (at or below their freezing
// temperature) from the groundwater layer `groundwaterLevel` down whose top
// lies deeper than the thaw depth `thawDepth` [m, negative below the surface].
double frozenSoilInGroundwater(int nsoil, const LayerValues& T, const LayerValues& freezingT,
                               const LayerValues& z, const LayerValues& thickness,
                               double groundwaterLevel, double thawDepth);

}  // namespace column_steps

// Cell of a grid of rows 1..nrows and columns 1..ncols.
struct GridCell {
  int row = 0;
  int col = 0;
};

// The nearest cell around (row, col) for which `accept` holds, searched in
// square rings of growing distance (each ring row by row, west to east);
// row 0 when no cell of the grid is accepted.
template <class Accept>
GridCell nearestCellInRings(int row, int col, int nrows, int ncols, Accept accept) {
  const int rings = std::max(nrows, ncols);
  for (int d = 1; d <= rings; ++d) {
    for (int r = row - d; r <= row + d; ++r) {
      if (r < 1 || r > nrows) continue;
      const bool edgeRow = r == row - d || r == row + d;
      for (int c = col - d; c <= col + d; c += edgeRow ? 1 : 2 * d) {
        if (c >= 1 && c <= ncols && accept(r, c)) return {r, c};
      }
    }
  }
  return {};
}
