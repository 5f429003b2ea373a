#pragma once
// Exchanges of the soil column with what lies around it: the river crossing
// the cell, the roots and the soil surface (transpiration and soil
// evaporation), macropores, the groundwater table and an external
// groundwater model; and depth integrals of a layer quantity.
//
// Per-cell code: the functions write only the column and the cell values
// they are given.

#include <vector>

#include "soil/soil_column.h"

// The river of a cell and a snapshot of its subbasin's routing record.
struct RiverCell {
  double depth = 0.0;      // [m] "river_depth"
  double width = 0.0;      // [m] "river_width"
  double kolmation = 0.0;  // [1/s] leakage coefficient of the river bed ("kolmation")
  int subbasin = 0;        // subbasin index of "river_links" (0 or less: none)
  int lakeFlag = 0;        // lake model switch: 0 off, 1 lakes, other: no river exchange
  bool lakeCell = false;   // the cell is a lake cell
  double pondingStorage = 0.0;  // [mm] "ponding_storage" of the cell
  // A lake cell's lake surface at the step's start [m a.s.l.] (lakeLevelKnown:
  // found; a lake holding no water stands at its lowest cell's ground): the
  // river inside the lake stands at it, so the column drains down to it,
  // not down to a river bottom below it.
  bool lakeLevelKnown = false;
  double lakeLevel = 0.0;
  // Read from the subbasin's record under the caller's lock.
  double discharge = 0.0;   // [m3/s]
  double velocity = 0.0;    // [m/s]
  double drawn = 0.0;       // [m3/s] river infiltration already drawn in this sub-step
  int substepCount = 1;     // soil-surface-groundwater sub-steps per step
  std::vector<double> tracerConcentrations;  // of the river water, per tracer
  // The model's own aquifer below the column (leakage 0: none): the river
  // takes its exfiltration from the table the aquifer's exchange also sees.
  double aquiferLeakage = 0.0;  // [1/s] leakage factor between aquifer and column
  double aquiferHead = 0.0;     // [m] head of the aquifer below the column
  double aquiferStorage = 0.0;  // [-] its storage coefficient
};

// Rate coefficient Cr [1/s] at which the river of the cell drains the
// column's table above its bottom (exfiltration Cr (table - bottom)); 0 where
// the cell gives its river no water.
double riverDrainCoefficient(const ColumnParameters& p, const RiverCell& river);

// Time constant [s] at which the river drains the column's water above its
// bottom: the drainable pores of the layer holding the river bottom over the
// rate coefficient (riverDrainCoefficient); infinite where the cell gives
// its river no water. A step longer than this cannot follow the river: water
// that fills the column within one sub-step would reach the river only with
// the next step, all of it at once.
double riverDrainTime(const ColumnParameters& p, const SoilColumn& c, const RiverCell& river);

// Level [m a.s.l.] down to which the river of the cell drains the column: its
// bottom, or the lake's surface where the cell lies in a lake standing above
// the bottom (above the cell's ground while the lake covers it, so that the
// column gives the river nothing then).
double riverDrainLevel(const SoilColumn& c, const RiverCell& river);

// Sets the river's exfiltration of a step of `stepSeconds` [s]
// (cell.riverDrain, m/s) and the water it drains (cell.riverTableLayer,
// cell.riverTableElevation) from the column as it stands at the step's
// start: Cr (h - zb) at the table's mean over the step (zb the drain level,
// riverDrainLevel) as the river and the aquifer below move it together, the
// aquifer's exchange held within its head limit as the aquifer holds it.
// The table h is the column's (where no aquifer lies below, the table its
// liquid water holds), or the top of the water standing saturated from the
// river's layer up, where that lies higher. cell.riverDrain is
// negative where the river does not drain the column (no river exchange,
// the table below the drain level: under a lake's water); 0 where it could
// but takes nothing (a table at the bottom that nothing lifts).
void startRiverStep(const ColumnParameters& p, ColumnCell& cell, const SoilColumn& c,
                    const RiverCell& river, double stepSeconds);

// Exchange with the river of the cell: exfiltration from the layers between
// the groundwater table and the drain level (riverDrainLevel) when the river
// drains the column in the step (cell.riverDrain above 0) or the table
// stands above that level, otherwise infiltration into the free pores near
// the river, limited by the subbasin's discharge (none into a lake cell
// under its lake's water, which enters through the surface). The aquifer
// water in transit to the river (c.riverTransit) is part of the
// exfiltration; the layers give the rest. The table is the one
// startRiverStep drains.
// Fills c.riverInfiltration, c.riverExfiltration and the two totals [m/s];
// `riverTracers` receives the river's tracer concentrations when water
// infiltrates.
void computeRiverExchange(const ColumnParameters& p, const ColumnCell& cell, SoilColumn& c,
                          const RiverCell& river, double dt, std::vector<double>* riverTracers);

// Parameters of one vegetation layer for the root uptake.
struct Vegetation {
  double rootDist = 0.0;      // [-] shape of the root distribution (RootDist)
  double hReduDry = 0.0;      // [m] suction at which dryness reduces transpiration
  double tReduWet = 1.0;      // [-] share of saturation above which wetness reduces it
  double limitReduWet = 1.0;  // [-] transpiration left at saturation
  double rootDepth = 0.0;     // [m] "root_depth"
  double cover = 0.0;         // [-] "vegetation_coverage_degree"
  double potentialTranspiration = 0.0;  // [m/s]
};

// Uptake of one vegetation layer, per soil layer (index 1..nsoil).
struct RootUptake {
  explicit RootUptake(int nsoil)
      : rootFraction(0, nsoil), weight(0, nsoil), uptake(0, nsoil), soilEvaporation(0, nsoil) {}
  LayerValues rootFraction;     // [-] share of the root depth in layer k
  LayerValues weight;           // [-] share of the transpiration taken from layer k
  LayerValues uptake;           // [m/s]
  LayerValues soilEvaporation;  // [m/s]
};

// Root weights of layers 1..n (returned) by the rooted part of each layer and
// a distribution falling linearly with depth (RootDist 0) or bending to it;
// the weights sum to 1. `rootDepth` is raised to the first layer's thickness.
int rootWeights(const SoilColumn& c, int nsoil, double rootDist, double& rootDepth,
                RootUptake& out);

// Transpiration stress of a layer [-] (0 none, 1 no uptake): wetness above
// thetaSat·tReduWet, dryness below thetaDry (the content at hReduDry).
double waterStress(double theta, double thetaSat, double thetaRes, double thetaDry,
                   double tReduWet, double limitReduWet);

// Transpiration of one vegetation layer spread over the root zone, stressed
// layers handing their share to the next deeper one, and soil evaporation
// from the top layers: the rates asked of each layer, which the withdrawal
// then takes as far as the layer holds water. Returns the number of root
// layers.
int distributeEvapotranspiration(const ColumnParameters& p, const ColumnCell& cell,
                                 const SoilColumn& c, Vegetation& vegetation,
                                 double soilEvaporationDemand, double dt, RootUptake& out);

// Infiltration through macropores [mm]: the part of the water input
// `waterInput` [m/s] above the soil's threshold fills the layers with
// macropores from the deepest upward; `mmFactor` is mm per sub-step of 1 m/s.
// Lowers waterInput and raises c.theta by what entered; `capacity` [m/s] and
// `inflow` [m/s] per layer are written.
double macroporeInfiltration(const ColumnParameters& p, SoilColumn& c, double& waterInput,
                             double mmFactor, LayerValues& capacity, LayerValues& inflow);

// Moves of the groundwater table during a sub-step.
struct TableMove {
  int oldLayer = 1;
  int newLayer = 1;
  double oldElevation = 0.0;  // [m]
  double newElevation = 0.0;  // [m]
};

// Elevation [m] of a groundwater table in layer g (upper boundary zUpper,
// lower zLower, thickness dz) holding `theta` in the layer: at the bottom
// for field capacity, rising linearly to the top at saturation; never
// outside the layer (layer 1: never below it).
double tableElevationInLayer(int g, double theta, double thetaSat, double fieldCapacity,
                             double zUpper, double zLower, double dz);

// Groundwater recharge of the sub-step [mm] (negative: capillary rise) from
// the water the moving table filled or released, the baseflow [m/s] and, with
// the groundwater-flow coupling, the river exchange. `fill` [m/s] holds the
// upward fill flux per layer (index 0: of the cell). With an external
// groundwater model the recharge is the flux into the groundwater layer.
double groundwaterTableRecharge(const ColumnParameters& p, const SoilColumn& c,
                                const TableMove& move, double dt, double mmFactor,
                                const LayerValues& fill, double baseflow,
                                bool externalGroundwaterCoupled);

// Depth integral (mode 1, [m] for a water content) or mean relative
// saturation (other modes) of `values` (layers 1..layerCount of `soil`)
// between the depths `upper` and `lower` [m, positive downward]; a lower
// depth of 9999 or below the column means the column bottom. No data for an
// invalid pair, 1 for an empty range.
double layerMeanBetweenDepths(const SoilTypeRecord& soil, const LayerValues& values, int mode,
                              double upper, double lower);

// Water a well draws from a column with water contents `theta` (layers
// 1..layerCount of `soil`) for `amount` [mm]: from the groundwater layer
// `groundwaterLevel` downward to the last-but-one layer of the soil type,
// each layer down to its field capacity (the content at 3.45 m suction).
// `taken[k]` (when given) receives the share [mm] of each of these layers;
// `theta` is not changed. Returns the water drawn [mm], less than
// `amount` only when the layers hold less drainable water.
double pumpFromColumn(const SoilTypeRecord& soil, const double* theta, int groundwaterLevel,
                      double amount, double* taken);
// All the drainable water a well can draw from the column [mm].
double maxPumpingOfColumn(const SoilTypeRecord& soil, const double* theta,
                          int groundwaterLevel);
// Where the table of a column stands after a well drew from it (water
// contents `theta`, elevations `z` of layers 0..layerCount): the well
// drains the layers from the table down, each to field capacity before the
// next, so the table falls into the deepest layer it drew from,
// `drawnLayer`, to the elevation that layer's water gives
// (tableElevationInLayer). A well never raises a table: when that place lies
// above the old one, the table stays where it was.
TableMove tableAfterPumping(const SoilTypeRecord& soil, const double* theta, const double* z,
                            int drawnLayer, int oldLayer, double oldElevation);

// A groundwater table delivered by an external model, taken over by one cell.
struct ExternalTableResult {
  double balance = 0.0;              // [mm] water added to the column (negative: removed)
  int groundwaterLevel = 1;          // new layer of the table
  double groundwaterDistance = 0.0;  // [m] new table relative to z[0]
};
// Fills or drains the layers between the old table and `externalTable` [m]
// (water contents `theta` of layers 1..layerCount, elevations `z`). A table
// below the column is moved to its bottom (externalTable is overwritten).
ExternalTableResult applyExternalTableToColumn(const SoilTypeRecord& soil, LayerValues& theta,
                                               const LayerValues& z, int groundwaterLevel,
                                               double groundwaterDistance,
                                               double& externalTable);
