#pragma once
// Correction of precipitation for the undercatch of rain gauges: gauges catch
// too little, the more so the stronger the wind, and snow less well than
// rain. Precipitation is multiplied by a factor that grows linearly with the
// wind speed, with a constant and a slope for rain and another pair for snow;
// a threshold temperature decides the phase (rain above it, snow at and
// below it).
//
// Section [precipitation_correction] (required; its first value switches the
// correction off):
//   <do_it>             0: no correction, 1: correction
//   <threshold>         [°C] rain above, snow at or below
//   <rain constant>     [-]
//   <rain slope>        [s/m] per m/s of wind
//   <snow constant>     [-]
//   <snow slope>        [s/m] per m/s of wind
//
// The run applies the correction at one of two places each step:
//   - correctStationData: the current station values of the "precipitation"
//     input before the interpolation, and for the regression methods the
//     input's elevation regression, refitted band by band to the corrected
//     profile (while the regional superposition is off);
//   - correctGrid: the interpolated "precipitation" grid after the
//     interpolation and the regional superposition (while the superposition
//     is on, or whenever the station correction is impossible: precipitation,
//     temperature or wind come as ready grids, or no precipitation input
//     exists). The run reads `gridOnly` to choose.
//
//   precipitation_correction.cpp        set-up, section, teardown
//   precipitation_correction_step.cpp   the two corrections and the refit
//
// Failures are stored in the constructor's `error`: 28 and 11 the control
// file cannot be opened or closed, 17 the section or a value is missing, 33
// no grid "precipitation", 103 anything that is no code.

#include <memory>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/submodel_settings.h"
#include "meteo/station_input.h"

class meteointerpol;

// Gauge-catch factor of precipitation at temperature `temperature` [°C] and
// wind speed `wind` [m/s].
struct CatchCorrection {
  double Grenztemperatur = 0.0;  // [°C] rain above, snow at or below
  double KonstanteRegen = 1.0;   // [-]
  double AnstiegRegen = 0.0;     // [s/m]
  double KonstanteSchnee = 1.0;  // [-]
  double AnstiegSchnee = 0.0;    // [s/m]

  double rainFactor(double wind) const { return KonstanteRegen + AnstiegRegen * wind; }
  double factor(double temperature, double wind) const {
    return temperature > Grenztemperatur ? rainFactor(wind)
                                         : KonstanteSchnee + AnstiegSchnee * wind;
  }
};

// Refits one band of an elevation regression (value = intercept + gradient *
// h) to the corrected values at the sample elevations: v = (intercept +
// gradient * h) * correctedFactor(h), least squares over the samples. A band
// sampled at fewer than two distinct elevations keeps its gradient and its
// line passes through the mean corrected value (a single sample would give
// 0/0 for the gradient).
template <class Factor>
void refitRegressionBand(double& intercept, double& gradient, const std::vector<double>& samples,
                         Factor&& correctedFactor) {
  double n = 0.0, sh = 0.0, sv = 0.0, shh = 0.0, shv = 0.0;
  for (double h : samples) {
    const double v = (intercept + gradient * h) * correctedFactor(h);
    n += 1.0;
    sh += h;
    sv += v;
    shh += h * h;
    shv += h * v;
  }
  if (n == 0.0) return;
  const double denominator = n * shh - sh * sh;
  if (denominator > 0.0) gradient = (n * shv - sh * sv) / denominator;
  intercept = (sv - sh * gradient) / n;
}

// Sample elevations h = from, from + step, from + 2 step, ... while h <= to.
// A step of 0 or less gives the single sample `from` (an inversion at 0 m
// would otherwise never end the sampling).
std::vector<double> regressionSamples(double from, double step, double to);

class precicorrclass : public modelobject {
 public:
  // `interpolators` (1..n, element 0 unused) and `names` (1..n) belong to the
  // application. A failure is stored in `error` (other exceptions as 103).
  precicorrclass(int& error, DiagnosticsStream* diagnostics,
                 const std::vector<std::unique_ptr<meteointerpol>>* interpolators,
                 const std::vector<std::string>* names, const SubmodelSettings& settings);

  // [m] highest elevation of the model area; the upper band of the refit
  // is sampled up to it.
  virtual void setMaximumElevation(double metres) { maxElevation = metres; }
  // Corrects the precipitation input's current station values (and refits
  // its regression); nothing when off or in grid-only mode.
  virtual void correctStationData();
  // Corrects the "precipitation" grid in place; nothing when off.
  virtual void correctGrid();
  void deleteModule() override;

  // --- parameters (read once) ---------------------------------------------------
  int do_it = 1;  // 0: no correction at all
  CatchCorrection correction;

  // --- links set up once ------------------------------------------------------------
  const std::vector<std::unique_ptr<meteointerpol>>* interpolators = nullptr;  // not owned
  int precipitationIndex = 0;              // interpolator "precipitation"; the last one when none
  int temperatureIndex = -1;               // interpolator "temperature", -1 when none
  int windIndex = -1;                      // interpolator "wind_speed", -1 when none
  GridMatrix precipitationGrid = nullptr;  // [mm] registry grid "precipitation"
  GridMatrix temperatureGrid = nullptr;    // [°C] "temperature", none when absent
  GridMatrix windGrid = nullptr;           // [m/s] "wind_speed", none when absent
  int noTemperature = 0;                   // 1: neither an input nor a grid "temperature"
  int noWind = 0;                          // 1: neither an input nor a grid "wind_speed"
  // 1: the station correction is impossible; the grid correction is used.
  int gridOnly = 0;
  int precipitationMethod = 0;             // interpolation method of the precipitation input
  int stationCount = 0;                    // stations corrected; 1 for the pure regression methods
  std::vector<double> stationTemperature;  // [°C] 1..stationCount
  std::vector<double> stationWind;         // [m/s] 1..stationCount
  double maxElevation = 0.0;               // [m]

 private:
  meteointerpol* interpolator(int index) const;
  StationTable* precipitationStations() const;
  void linkInputs(const std::vector<std::string>& names);
  // Temperature and wind at a point, with missing values replaced (rain,
  // calm).
  double temperatureAt(double x, double y, double z) const;
  double windAt(double x, double y, double z) const;
  double factorAt(double x, double y, double z) const;
  void refitRegression();

  int firstGridRow_ = 0;
  int lastGridRow_ = 0;
  const ColumnRange* columns_ = nullptr;
  GridMatrix zoneGrid_ = nullptr;
};
