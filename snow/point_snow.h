#pragma once
// The snow cover of one grid cell over one step (or the night or day part of
// a long step): precipitation split into snow and rain and added to the
// storages, then melt by a temperature index (methods 1 to 4, 8 to 10, 12 to
// 14), refreezing (methods 3 and 4) or a full snow-surface energy balance
// (methods 5, 6, 7, 11) with melt, refreezing, sublimation and the pack and
// surface temperatures.
//
// Pure functions on the values of one cell: nothing here reads a grid,
// allocates, locks or reports, so the parallel cell loop of the snow model
// calls them from any thread. The snow model copies the cell's grid values
// into `PointSnowInputs` and `PointSnowState`, calls `pointSnow` and copies
// the results back; changes the layered snow column must follow are listed
// in `SnowLayerChanges` in the order they happened.
//
// Units: air temperature in deg C, pack and surface temperatures in K,
// water in mm, fluxes in W/m2, the step in minutes.

#include <array>

// Pack or surface temperature of a cell without snow [K].
inline constexpr double kNoSnowTemperature = -9999.0;

// What the configuration fixes for every cell of a step.
struct PointSnowParameters {
  int method = 1;               // snow method 1..14
  double T0R = 0.0;             // [deg C] rain/snow threshold
  double transzone = 0.0;       // [K] half width of the rain/snow transition
  double T0 = 0.0;              // [deg C] melt threshold
  double CRFR = 0.0;            // [-] refreezing coefficient
  double C0 = 0.0;              // [mm/(deg C d)] degree-day factor
  double C1 = 0.0;              // [mm/(deg C d)] wind-independent melt factor
  double C2 = 0.0;              // [mm s/(m deg C d)] wind-dependent melt factor
  double LWINcorr = 1.0;        // [-] incoming long-wave correction
  double LWOUTcorr = 1.0;       // [-] outgoing long-wave correction
  double EnBalScaling = 1.0;    // [-] scaling of the energy balance above T0
  double meltFactor = 0.0;      // [mm/(deg C d)] seasonal melt factor of the step
  double stepMinutes = 1440.0;  // [min] length of the step
  double stepsPerDay = 1.0;     // [1/d] 1440 / stepMinutes
  bool layeredSnow = false;     // the layered snow column follows the storages
  bool heatTransfer = false;    // the soil model's heat transfer is on
};

// Values of the cell for the call.
struct PointSnowInputs {
  double precipitation = 0.0;     // [mm] in/out: raised by the deposition methods
  double depositionIndex = 0.0;   // [-] deposition methods only
  bool onOpenWater = false;       // lake cell with ponding water: snowfall is rain
  double extraSnowfall = 0.0;     // [mm] snow unloaded from the canopy
  double snowfall = 0.0;          // [mm] out: snow of the step (in for the glacier part)
  double rainfall = 0.0;          // [mm] out: rain of the step (in for the glacier part)
  double windSpeed = 0.0;         // [m/s]
  double vaporPressure = 0.0;     // [hPa] measured vapour pressure (method 4)
  double relativeHumidity = 0.0;  // [0..1]
  double cloudiness = 0.0;        // [0..1]
  double globalRadiation = 0.0;   // [W/m2 * h per step]
  double albedo = 0.0;            // [-]
  double elevation = 0.0;         // [m]
  bool hasRadiationCorrection = false;
  double radiationCorrection = 0.0;  // [-]
  bool hasSurfaceTemperature = false;
  double surfaceTemperature = 0.0;  // [deg C below 100, else K] measured surface
  bool hasCanopyLongwave = false;
  double canopyLongwave = 0.0;  // [W/m2] long-wave below the canopy
};

// Per-cell state, in and out.
struct PointSnowState {
  double solid = 0.0;               // [mm] snow water equivalent, solid
  double liquid = 0.0;              // [mm] liquid water held in the snow
  double total = 0.0;               // [mm] solid + liquid
  double packTemperature = 0.0;     // [K] -9999 or 0: none yet
  double surfaceTemperature = 0.0;  // [K] -9999 or 0: none yet
  double sublimation = 0.0;         // [mm] out: lost (positive) or gained (negative)
  double energyBalance = 0.0;       // [W/m2] out: of the snow surface
};

// Changes the layered snow column must follow, in order: an amount with its
// step fraction (positive adds at the top, negative removes from the top).
struct SnowLayerChanges {
  struct Change {
    double stepFraction;
    double amount;  // [mm]
  };
  std::array<Change, 4> changes{};
  int count = 0;
  void add(double stepFraction, double amount) {
    if (count < static_cast<int>(changes.size())) changes[count++] = {stepFraction, amount};
  }
};

// One call for one cell: air temperature T [deg C], step fraction f (1 for a
// whole step), `glacierPart` for the snow on the glacierized part (snow and
// rain then come from inputs.snowfall and inputs.rainfall and no layer
// changes are listed). Returns the potential melt of the call's part f of
// the step [mm]; for the energy-balance methods the melt of the heat that
// part puts into the pack beyond 0 deg C, else 0. `layers` may be null.
double pointSnow(const PointSnowParameters& p, PointSnowInputs& in, PointSnowState& s,
                 double airTemperature, double stepFraction, bool glacierPart,
                 SnowLayerChanges* layers);

// --- the steps, each usable on its own ------------------------------------------------

// Share of snow [0..1] in precipitation at T [deg C]: 0 on open water, else
// 1 at or below T0R - transzone, 0 above T0R + transzone, linear between.
double snowShare(double airTemperature, double T0R, double transzone, bool onOpenWater);

// Splits the precipitation, raises it for the deposition methods, adds the
// canopy's snow and puts f times snow and rain into the storages.
void accumulatePrecipitation(const PointSnowParameters& p, PointSnowInputs& in, PointSnowState& s,
                             double airTemperature, double stepFraction, bool glacierPart,
                             SnowLayerChanges* layers);

// Potential melt rate of the temperature-index methods above T0 [mm per
// step] (not yet times the step fraction); 0 for other methods.
double temperatureIndexMelt(const PointSnowParameters& p, const PointSnowInputs& in,
                            double airTemperature);

// Methods 3 and 4 at or below T0: liquid water held in a snow pack
// refreezes (none without solid snow); returns the amount moved from liquid
// to solid [mm].
double refreezeTemperatureIndex(const PointSnowParameters& p, PointSnowState& s,
                                double airTemperature, double stepFraction);

// Saturation vapour pressure [hPa] at t [deg C] (Magnus form as in the snow
// model): over ice or over water.
double saturationVapourPressureSnow(double temperature, bool overIce);

// Saturation vapour pressure over ice [hPa] at t [deg C], Tetens form
// (Murray 1967) as the rain-on-snow melt uses it.
double tetensSaturationOverIce(double temperature);

// Wet-bulb temperature over ice [deg C] of air at T [deg C] with vapour
// pressure e [hPa] at elevation z [m], by at most 15 halving steps.
double wetBulbTemperature(double airTemperature, double vapourPressureHpa, double elevation);

// Turbulent fluxes into the snow surface [W/m2] with wind u [m/s]: sensible
// heat from air at Ta to the surface at Ts [K], latent heat from vapour
// pressure e [hPa] to the saturation pressure esi [hPa] at the surface.
double sensibleHeatToSnow(double windSpeed, double airTemperatureK, double surfaceTemperatureK);
double latentHeatToSnow(double windSpeed, double vapourPressureHpa, double surfaceSaturationHpa);

// The terms of the snow-surface energy balance that do not depend on the
// surface temperature [W/m2].
struct SnowSurfaceForcing {
  double shortwave = 0.0;   // absorbed short-wave
  double longwaveIn = 0.0;  // incoming long-wave (corrected)
  double precipitationHeat = 0.0;
  double airTemperatureK = 0.0;  // [K]
  double vapourPressure = 0.0;   // [hPa] of the air
  double windSpeed = 0.0;        // [m/s]
  double longwaveOutCorrection = 1.0;
  // Energy balance [W/m2] at the surface temperature Ts [K]; the latent
  // heat uses esi, the saturation pressure over ice at the surface [hPa].
  double balance(double surfaceTemperatureK, double surfaceSaturationHpa) const;
};
SnowSurfaceForcing snowSurfaceForcing(const PointSnowParameters& p, const PointSnowInputs& in,
                                      double airTemperature);

// Surface temperature [K] at which the balance of `forcing` comes within
// 0.25 W/m2 of 0, searched from `start` in steps of 10 K that reverse and
// shrink at each change of sign; at most 151 evaluations. `balance`
// receives the last value.
double iterateSurfaceTemperature(const SnowSurfaceForcing& forcing, double start, double& balance);

// Energy balance of a cell with snow above and at or below T0.
double energyBalanceAboveT0(const PointSnowParameters& p, const PointSnowInputs& in,
                            PointSnowState& s, double airTemperature, double surfaceTemperature,
                            double stepFraction, bool coupled, SnowLayerChanges* layers);
// `measuredSurface` [K]: the measured surface temperature where one is given.
void energyBalanceBelowT0(const PointSnowParameters& p, const PointSnowInputs& in,
                          PointSnowState& s, double airTemperature, double measuredSurface,
                          double stepFraction, bool coupled, SnowLayerChanges* layers);

// Permafrost thaw after a step: with snow at most `maxSnowFreeSwe` [mm] the
// snow-free days grow by one step and the thaw depth [m] becomes the thaw
// coefficient times their square root; with more snow the snow-cover days
// grow and, from `minRefreezeDays` on, both are reset to 0.
void updatePermafrostThaw(double snowStorage, double maxSnowFreeSwe, double minRefreezeDays,
                          double stepsPerDay, double thawCoefficient, double& snowFreeDays,
                          double& snowCoverDays, double& thawDepth);
