#pragma once
// One cell of the TOPMODEL soil model for one time step, and the closed
// forms of the model (Beven and Kirkby 1979) that set-up and step share.
//
// A subbasin has one mean saturation deficit; a cell's local deficit is that
// mean minus the cell's offset m·(λ - λ̄), λ the topographic index. Each cell
// holds a root-zone soil storage (relative fill SB of the capacity nFK), an
// unsaturated-zone (drainage) storage SUZ and an interflow storage SIF. The
// step moves water between them and the saturated zone and returns the
// cell's direct flow, interflow, percolation and slow-baseflow recharge; the
// subbasin part (linear storages, baseflow, the new mean deficit) is done by
// the model after all cells.

#include <cmath>

// Parameters of one subbasin as the model holds them (converted at reading).
struct TopmodelSubbasinParameters {
  double m = 0.0;         // [mm] recession parameter (read in m, held times 1000)
  double Tkorr = 0.0;     // [-] transmissivity scaling of the saturated zone
  double Kkorr = 0.0;     // [-] conductivity scaling of the unsaturated zone
  double kQD = 60.0;      // [min] storage constant of direct flow
  double SHmax = 0.0;     // [mm] interflow storage capacity
  double kQI = 0.0;       // [-] retention factor of the interflow storage per step
  double kQBB = 60.0;     // [min] storage constant of the slow baseflow
  double alpha = 0.0;     // [mm per step] slow-baseflow recharge at saturation
  double QBBini = 0.0;    // [mm per step] initial slow baseflow
  double SUZini = 0.0;    // [mm] initial interflow storage
  double SDini = 0.0;     // [-] initial deficit as a share of nFK
  double Pgrenz = 0.0;    // [mm per step] input intensity above which water bypasses the soil
  double Rrueck = 0.0;    // [-] share of the drainable root-zone pores and return flow
  double QDsnow = 0.0;    // [-] share of snowmelt that runs off directly
};

// State of one cell, in the registry grids of the model.
struct TopmodelCellState {
  double SD = 0.0;     // [mm] local saturation deficit (may be negative)
  double SB = 0.0;     // [-] relative fill of the root-zone soil storage
  double SUZ = 0.0;    // [mm] unsaturated-zone (drainage) storage
  double SIF = 0.0;    // [mm] interflow storage
  double SBia = 1.0;   // [-] relative fill of the inactive soil storage
  double nFKia = 0.0;  // [mm] capacity of the inactive soil storage
  double SSP = 0.0;    // [-] saturated share of the root zone
  double SBold = 0.0;  // [-] SB after the water input of the previous step
};

// What the cell receives from outside in the step.
struct TopmodelCellInput {
  double meanDeficit = 0.0;         // [mm] mean saturation deficit of the subbasin
  double deficitOffset = 0.0;       // [mm] m·(λ - λ̄) of the cell
  double rootZonePores = 0.0;       // [mm] drainable pore volume of the root zone (Vroot)
  double nFK = 0.0;                 // [mm] capacity of the soil storage
  double K = 0.0;                   // [mm per step] saturated conductivity
  double waterInput = 0.0;          // [mm per step] rain, throughfall or snow outflow
  double solidSnow = -1.0;          // [mm] solid snow storage; negative: no snow grid
  double infiltrationExcess = 0.0;  // [mm per step] from the infiltration model
  bool slowBaseflow = false;        // the method with a slow baseflow storage
};

// What leaves the cell's storages in the step.
struct TopmodelCellFluxes {
  double QD = 0.0;           // [mm per step] direct flow (saturation excess, snowmelt share, infiltration excess)
  double QI = 0.0;           // [mm per step] interflow
  double percolation = 0.0;  // [mm per step] from SUZ to the saturated zone
  double recharge = 0.0;     // [mm per step] slow-baseflow recharge
  double waterInput = 0.0;   // [mm per step] the water input after the snowmelt share
};

// Baseflow of a subbasin at saturation [mm per step]: T0·exp(-λ̄) with the
// transmissivity 6e7·dt·Tkorr (dt in minutes).
double baseflowAtSaturation(double stepMinutes, double Tkorr, double meanTopographicIndex);
// Baseflow at a mean deficit [mm per step]: Q0·exp(-S̄/m).
inline double baseflowAtDeficit(double atSaturation, double meanDeficit, double m) {
  return atSaturation * std::exp(-meanDeficit / m);
}
// Saturated conductivity from m/s to mm per step.
double conductivityPerStep(double metresPerSecond, double stepMinutes);
// Flow time in whole steps: seconds rounded up to steps.
int flowTimeSteps(double seconds, double stepMinutes);
// Percolation capacity [mm per step]: K·Kkorr·exp(-SD/m) for SD >= 0, else K·Kkorr.
double percolationCapacity(double K, double Kkorr, double SD, double m);

// The cell step: local deficit, exchange with the saturated zone and the
// inactive storage, return flow, water input, interflow and saturation
// excess, percolation and recharge. A cell without soil storage (nFK <= 0)
// passes its water to SUZ.
TopmodelCellFluxes topmodelCellStep(const TopmodelSubbasinParameters& p,
                                    const TopmodelCellInput& in, TopmodelCellState& s);

// Factor of safety of an infinite slope (soil_stability_index). Angles in
// degrees, z [m], density [kg/m3], cohesions [N/m2 divided by g as the
// grids hold them], drainable porosity [-], SD [mm]. -1 where the slope is
// flat, vertical or the soil has no depth or density.
double soilStabilityIndex(double rootCohesion, double soilCohesion, double wetDensity,
                          double frictionAngleDegrees, double soilDepth, double slopeDegrees,
                          double drainablePorosity, double SD);
