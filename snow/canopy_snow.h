#pragma once
// Snow held in a forest canopy and the radiation and heat exchange around it.
//
// Free functions on plain numbers and one working record, `CanopySnowState`,
// that a caller fills for one cell and one step, passes to the operations and
// discards. Nothing here allocates, locks, reports or keeps state, so any
// thread may call it from inside a parallel cell loop.
//
// Users: the interception model's snow-canopy methods (rain/snow split,
// canopy snow update, canopy temperature) and the snow model's point energy
// balance (long-wave, precipitation heat, the same rain/snow split).
//
// Units: temperatures in the record in K (a cell temperature in deg C enters
// as T + 273.16), vapour pressure in hPa, radiation in W/m2, water in mm per
// step, the step in s.
//
// The caller guarantees a leaf area index above 0 (the interception model
// starts the canopy model only above a minimum LAI): the formulas take its
// logarithm and divide by the interception capacity it gives.

// Splits precipitation P [mm] at the air temperature T [deg C] into snow and
// rain: all rain above T0R + transzone, all snow at or below T0R - transzone,
// linear in between (transzone: half width of the transition [K]; 0 gives a
// sharp split at T0R). Writes both amounts [mm]; returns the rain fraction.
double splitRainSnow(double& snow, double& rain, double temperature, double T0R, double transzone,
                     double precipitation);

// Actual vapour pressure [hPa] at temperature T [K] and relative humidity
// RH [%], saturation over water at or above 273.15 K, over ice below.
double vapourPressure(double temperature, double relativeHumidity);

// Incoming long-wave radiation [W/m2] from the sky at air temperature T [K],
// vapour pressure e [hPa], precipitation P [mm] (any precipitation means an
// overcast sky) and cloud cover N [0..1].
double incomingLongwave(double temperature, double vapourPressureHpa, double precipitation,
                        double cloudiness);

// Albedo and age [d] of a snow surface after one step: fresh snow resets
// them, otherwise the albedo decays towards its minimum at the warm rate
// (air at or above 273.16 K) or the cold rate [1/d].
void updateSnowAlbedo(double& albedo, double& ageDays, double albedoMinimum,
                      double freshSnowIncrement, double decayWarm, double decayCold,
                      double airTemperature, double snowfall, double timeStepSeconds);

// Short-wave radiation absorbed by the canopy [W/m2]: S above the canopy,
// canopy snow albedo, ground albedo (multiple reflection between the two).
double canopyShortwaveAbsorbed(double leafAreaIndex, double shortwaveAbove, double canopySnowAlbedo,
                               double groundAlbedo);

// Net long-wave gain of the canopy [W/m2] from the ground surface at Ts [K]
// (exactly -9999: no value, 273.16 K is taken), the sky's long-wave L and
// the canopy's own emission at Tc [K].
double canopyLongwaveNet(double leafAreaIndex, double groundSurfaceTemperature,
                         double incomingLongwaveRadiation, double canopyTemperature);

// Aerodynamic resistance [s/m] between a canopy of height h [m] and the air
// at 15 m for wind speed u [m/s] (a calm of exactly 0 counts as 0.01 m/s).
double aerodynamicResistance(double vegetationHeight, double windSpeed);

// Sensible heat flux from the canopy at Tc to the air at Ta [W/m2].
double sensibleHeatFlux(double airDensity, double airHeatCapacity, double canopyTemperature,
                        double airTemperature, double vegetationHeight, double windSpeed);

// Heat stored in the canopy biomass over the step [W/m2] when its
// temperature goes from the previous value to Tc.
double canopyHeatStorage(double canopyTemperature, double canopyTemperaturePrevious,
                         double leafAreaIndex, double vegetationHeight, double timeStepSeconds);

// Potential melt of canopy snow over the step [mm] by a temperature factor
// [mm/(h K)] and a radiation factor [mm/(h W/m2)]; the step is taken in whole
// seconds.
double canopySnowMelt(double timeStepSeconds, double airTemperature, double snowAlbedo,
                      double shortwave, double temperatureFactor, double radiationFactor);

// Snow the crowns of a canopy of leaf area index `leafAreaIndex` hold at
// most [mm]: 4.4 mm per unit of leaf area.
double canopySnowCapacity(double leafAreaIndex);

// Heat carried by rain and snow at the air temperature T [K] relative to the
// melting point [W/m2].
double precipitationHeat(double airTemperature, double rain, double snow, double timeStepSeconds);

// Working record of one cell and step; the defaults are those of a fresh
// record. "in" fields are filled by the caller, "out" fields are results.
struct CanopySnowState {
  double airTemperature = 273.16;         // [K] in: air; out: air below the canopy
  double airDensity = 1.257;              // [kg/m3]
  double airHeatCapacity = 1005.0;        // [J/(kg K)]
  double dailyMeanTemperature = 273.16;   // [K] in: mean air temperature of the last day
  double temperatureOffset = 0.0;         // [K] in: subtracted from the sub-canopy temperature
  double relativeHumidity = 90.0;         // [%] in: air; out: below the canopy
  double precipitation = 0.0;             // [mm] in: precipitation of the step
  double snowfall = 0.0;                  // [mm] in: solid part; out: snow reaching the ground
  double rainfall = 0.0;                  // [mm] in: liquid part; out: liquid reaching the ground
  double shortwaveRadiation = 0.0;        // [W/m2] in: above the canopy; out: below it
  double windSpeed = 0.0;                 // [m/s] in: above the canopy; out: inside it
  double longwaveRadiation = 316.0;       // [W/m2] out: incoming long-wave below the canopy
  double cloudiness = 0.0;                // [0..1] in: cloud cover
  double timeStepSeconds = 3600.0;        // [s] in: length of the step
  double albedoMinimum = 0.1;             // [-] albedo of old canopy snow
  double freshSnowAlbedoIncrement = 0.7;  // [-] fresh snow: albedoMinimum + this
  double albedoDecayWarm = 0.3;           // [1/d] albedo decay at or above 273.16 K
  double albedoDecayCold = 0.1;           // [1/d] albedo decay below 273.16 K
  double leafAreaIndex = 4.0;             // [m2/m2] in: must be above 0
  double vegetationHeight = 10.0;         // [m]
  double meltTemperatureFactor = 0.025;   // [mm/(h K)] canopy snow melt
  double meltRadiationFactor = 0.005;     // [mm/(h W/m2)] canopy snow melt
  double snowAlbedo = 0.2;                // [-] in/out: albedo of the canopy snow
  double snowLoad = 0.0;                  // [mm] out: snow held at the end of the step
  double snowLoadPrevious = 0.0;          // [mm] in: snow held at the start of the step
  double meltDrip = 0.0;                  // [mm] out: canopy melt leaving as liquid
  double meltUnload = 0.0;                // [mm] out: canopy snow released as solid by melt
  double sublimation = 0.0;               // [mm] out: loss by sublimation (negative: deposition)
  double snowAge = 0.0;                   // [d] in/out: age of the canopy snow
  double snowAlbedoStart = 0.1;           // [-] in: canopy snow albedo at the step start
  double groundAlbedo = 0.75;             // [-] in: albedo of the snow cover below
  double groundSurfaceTemperature = 273.16;     // [K] in: snow surface below; <= -9999: none
  double canopyTemperature = 273.16;            // [K] in: first guess; out: solved
  double canopyTemperaturePrevious = 273.15;    // [K] in: canopy temperature of the last step
  double shortwaveAboveCanopy = 0.0;            // [W/m2] in: global radiation above the canopy
  double airTemperatureAbove = 272.16;          // [K] out: air temperature above the canopy
  double relativeHumidityAbove = 0.0;           // [%] out: humidity above the canopy
  double windSpeedAbove = 0.0;                  // [m/s] out: wind speed above the canopy
  double energyBalanceResidual = -2000.0;       // [W/m2] out: residual at the solution
  double canopyAirTemperatureDifference = 0.0;  // [K] out: canopy minus air above

  // One step of snow held in the canopy: albedo and age, the sub-canopy
  // radiation, wind, humidity and temperature, interception of snowfall,
  // sublimation and melt of the load; results in the record.
  void updateCanopySnow();
  // Residual of the canopy energy balance [W/m2] at canopyTemperature:
  // absorbed short-wave + net long-wave - sensible heat - heat stored.
  // Sets longwaveRadiation to the sky value.
  // (Named apart from the field that keeps the residual at the solution.)
  double computeEnergyBalanceResidual();
  // Solves the canopy temperature by bisection between 240 and 350 K
  // (canopies above 3 m only) and mixes the canopy's emission into
  // longwaveRadiation; results in the record.
  void solveCanopyTemperature();
};

// Residual reported by solveCanopyTemperature when 240 and 350 K do not
// bracket a root [W/m2].
inline constexpr double kNoCanopyTemperatureRoot = 666.0;
