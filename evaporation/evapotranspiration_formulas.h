#pragma once
// Formulas of potential evapotranspiration, free of grids and model state.
// Units: temperatures [°C], vapour and air pressures [hPa], resistances
// [s/m], wind [m/s], radiation [Wh/m² per step], water [mm per step] unless
// stated otherwise. Each formula keeps the rounded coefficients it is
// defined with.

#include <array>
#include <string>

namespace evapotranspiration {

// Saturation vapour pressure over water, Magnus formula [hPa].
double saturationVapourPressure(double temperature);
// Slope of the saturation vapour pressure curve Δ [hPa/K] (Magnus form with
// 17.26 as the Penman-Monteith slope is defined).
double saturationSlope(double temperature);
// Psychrometric constant γ [hPa/K] at air pressure p [hPa].
double psychrometricConstant(double airPressure, double temperature);
// Air pressure [hPa] at elevation z [m] of a standard atmosphere with the
// air temperature of the cell (barometric height formula).
double airPressureAtElevation(double elevation, double temperature);
// Latent heat of vaporisation [Wh/m² per mm of water].
double latentHeatPerMm(double temperature);
// Aerodynamic resistance of the top canopy layer [s/m] from the roughness
// length z0 [m] and the wind speed u [m/s]; rough canopies (z0 > 2 m) take
// the constant form.
double aerodynamicResistance(double roughnessLength, double windSpeed);
// Bulk canopy (surface) resistance [s/m] from the leaf area index, the
// vegetation cover [-] and the minimum stomatal resistance rsc [s/m]; at
// night the stomata close and the canopy conductance scales with the leaf
// area only.
double canopyResistance(double leafAreaIndex, double coverage, double minimumResistance,
                        bool daytime);

// Hamon (1961): potential evapotranspiration [mm per step] from the
// temperature, the monthly factor F [-], the daylight fraction d of the step
// [-] and the step length [min].
double hamonEvaporation(double temperature, double monthlyFactor, double daylightFraction,
                        double stepMinutes);
// Wendling (1975): potential evapotranspiration [mm per step] from the global
// radiation [Wh/m² per step], the albedo, the coast factor fk and the
// temperature. No evaporation at or below -22 °C, where the temperature term
// changes sign.
double wendlingEvaporation(double globalRadiation, double albedo, double coastFactor,
                           double temperature, double stepMinutes);
// Saturation vapour pressure of Haude's method at 14 h [hPa] (Magnus forms
// over ice below 0 °C, over water above).
double haudeSaturationPressure(double temperature);
// Haude (1955): potential evapotranspiration [mm per step] from the
// saturation deficit factor (1 - relative humidity) [-], the monthly factor
// fh [mm/hPa] and the temperature at 14 h; at most 7 mm a day.
double haudeEvaporation(double temperature, double deficitFactor, double monthlyFactor,
                        double stepMinutes);

// Real zeros of x² + a·x + b: returns their number (0, 1 or 2); x1 <= x2.
int solveQuadratic(double& x1, double& x2, double a, double b);
// Relative radiation below which the sunshine is 0: where the cubic
// CS0 + CS1·K + CS2·K² + CS3·K³ relating sunshine to relative radiation
// turns or crosses 0 within [0, 1]. Returns false when there is no such
// point or the relation is not even linear (`linear` false then).
bool sunshineThresholdOf(const std::array<double, 4>& cs, double& threshold, bool& linear);

// Real transpiration [mm per step] of a layer with potential transpiration
// `potential` from the relative soil storage R (a fraction of the available
// soil moisture): unreduced from R = 0.6 on, falling linearly to 0 below.
double topmodelRealTranspiration(double potential, double relativeStorage);

// File name of vegetation layer k (k >= 1) from the layer-0 name: the text
// before the last "." (the whole name without one), "_Layer_", k, then the
// rest from the last "." on.
std::string layerFileName(const std::string& baseName, int layer);

// One part (day or night) of the step for one vegetation layer of a cell,
// after Penman-Monteith (Monteith 1965) with the energy that the layers
// above have left.
struct PenmanMonteithInput {
  bool daytime = true;
  bool topLayer = true;            // the first layer of the cell
  bool lowestLayer = true;         // the layer above the soil
  bool openWater = false;          // lowest layer of a lake cell with water
  double fraction = 1.0;           // [-] share of the step in this part
  double stepMinutes = 1440.0;     // [min]
  double temperature = 0.0;        // [°C]
  double airPressure = 1013.0;     // [hPa]
  double vapourPressure = 0.0;     // [hPa]
  double windSpeed = 0.0;          // [m/s]
  double roughnessLength = 0.1;    // [m]
  double leafAreaIndex = 0.0;      // [-]
  double coverage = 0.0;           // [-]
  double canopyResistance = 0.0;   // [s/m] minimum (rsc)
  double interceptionResistance = 0.0;  // [s/m] rsi
  double soilResistance = 0.0;     // [s/m] rse
  double extinction = 0.3;         // [-] extinction coefficient of the canopy
  double laiScale = 10.0;          // [s/m] resistance per unit of leaf area above
  double laiAbove = 0.0;           // [-] leaf area of the layers above
  // Energy of the top layer: the net radiation of the step [Wh/m²] when
  // useNetRadiation, else net short-wave and sunshine for the long-wave part.
  bool useNetRadiation = false;
  double netRadiation = 0.0;       // [Wh/m² per step]
  double netShortwave = 0.0;       // [Wh/m² per step]
  double relativeSunshine = 0.0;   // [-]
  double diffuseFraction = 0.2;    // [-] r0
  double longwaveFactor = 0.0;     // [Wh/(m² K⁴)] σ · step length [h]
};
struct PenmanMonteithResult {
  double transpiration = 0.0;  // [mm per part]
  double interception = 0.0;   // [mm per part]
  double soil = 0.0;           // [mm per part]
};
// `aerodynamic` is the top layer's resistance: set by the top layer, read by
// the others. `remaining` is the energy [mm] left below the layers computed
// so far in this part.
PenmanMonteithResult penmanMonteithLayer(const PenmanMonteithInput& in, double& aerodynamic,
                                         double& remaining);

}  // namespace evapotranspiration
