#pragma once
// One soil-surface-groundwater sub-step of one cell's soil column: how many
// water sub-steps the cell needs, the water at the soil surface (snow bypass,
// ponding, silting-up water, macropores), the withdrawal of transpiration and
// soil evaporation, the baseflow and the groundwater table, the iterative
// solution of the Richards equation and the split of what did not infiltrate.
//
// Per-cell code: everything here writes only the column, the work arrays and
// the cell values it is given, so the model's row loop runs it in parallel.
// Heat transfer and layered snow are not part of this column: a cell runs
// one heat sub-step per water sub-step and its column has no snow layers.

#include <vector>

#include "soil/column_exchange.h"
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

// The cell's values that the column reads and writes besides its layers.
struct ColumnCellState {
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
  // [m/s] is the groundwater model's value.
  bool baseflowCoupled = false;
  double qbReduction = 0.0;
  double kelsqlatInverse = 0.0;
  double baseflow = 0.0;  // [m/s] rate of the current water sub-step

  // Groundwater table.
  double groundwaterLevel = 1.0;  // layer of the table (a whole number after a sub-step)
  double thetaInGwLevel = 0.0;    // water content above the table in its layer
};

// Fluxes of a cell summed over the water sub-steps of a soil-surface-
// groundwater sub-step [mm].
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
  std::vector<double> transpiration;  // 0..layers; 0: all layers plus soil evaporation
  // Values of the last water sub-step.
  double rootDepth = 0.0;      // [m] largest root depth of the vegetation layers
  bool tableFell = false;      // the table sank in the last water sub-step
  int iterations = 0;          // of the last water sub-step
  double iterationError = 0.0;  // of the last water sub-step
  int mostIterations = 0;      // largest count of a water sub-step
  double mostIterationsError = 0.0;
  double riverInfiltrationRate = 0.0;  // [m/s] sum over the water sub-steps
};

// Settings of the run that the column reads.
struct ColumnSolverSettings {
  int methode = 2;
  double intervalMinutes = 1440.0;
  int substepCount = 1;
  double minStep = 0.0;       // [s] shortest dynamic step
  double maxError = 1e-5;
  double maxIterations = 100.0;
};

// Private arrays of one thread, allocated once for a row and reused from
// cell to cell.
struct ColumnWork {
  ColumnWork(int nsoil, int nsnow, int vegetationLayers);
  SoilColumn column;
  LayerValues thetaNew;
  LayerValues fieldCapacity;   // water content at 3.45 m suction
  LayerValues baseflowDrain;   // [m/s]
  LayerValues baseflowFill;    // [m/s], index 0: what leaves at the surface
  LayerValues withdrawal;      // [m/s] transpiration and soil evaporation per layer
  LayerValues etTotals;        // [m/s] per layer as distributed (index 0: soil evaporation)
  LayerValues macroCapacity;   // [m/s]
  LayerValues macroInflow;     // [m/s]
  RootUptake uptake;
};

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

}  // namespace column_steps
