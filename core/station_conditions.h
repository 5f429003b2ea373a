#pragma once
// What the sun and the air allow a weather station to read at one record of
// its file: the air pressure of its altitude, the radiation that reaches the
// top of the atmosphere over the record's step (at most all of it, at least
// what the darkest sky lets through), the hours of daylight in that step,
// the vapour that air of its temperature can hold (at most saturation, at
// least what the driest air holds). The station values of the
// meteorological inputs are judged against them (core/meteo_values.h); each
// bound carries the margin of a sensor and of what the model does not know
// (where in the basin the station stands, how its clock was set, how warm
// the air is where no thermometer stands).

#include <limits>
#include <utility>

#include "core/model_date.h"
#include "core/solar_geometry.h"

// What is known of one station at one record; NaN where nothing is.
struct StationConditions {
  static constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
  double altitude = kUnknown;          // [m] of the station
  double stepHours = kUnknown;         // [h] length of the record's step
  double radiationCeiling = kUnknown;  // [Wh/m2 per step] the most a pyranometer reads
  // [Wh/m2 per step] the least that reaches the top of the atmosphere over
  // the record's step (steps of a day or longer: an hour may lie in the
  // shade of a mountain, a day's light does not).
  double leastRadiationAtTop = kUnknown;
  double daylightHours = kUnknown;     // [h] of daylight in the record's step
  double temperature = kUnknown;       // [deg C] of the air at the same station and record
  // [deg C] of the air at the station's place as the temperature input
  // interpolates it, where no thermometer stands there.
  double placeTemperature = kUnknown;
  double humidity = kUnknown;          // [-] relative humidity there and then
};

// Air pressure of the standard atmosphere (ICAO, 15 deg C and 1013.25 hPa
// at sea level, 6.5 K/km, the exponent 5.255) at `altitude` [m] above sea
// level [hPa]: the pressure the station checks and the snow's wet-bulb
// temperature take.
double standardAtmospherePressure(double altitude);

// Saturation vapour pressure over water at `temperature` [deg C], Magnus
// formula with the coefficients the evapotranspiration uses [hPa].
double saturationVapourPressureOverWater(double temperature);

// The air pressure a station at `altitude` [m] can read: the standard
// atmosphere's there, with what weather and a cold or warm air column can
// move it (sea level: the records of 870 and 1084 hPa), within the air
// pressure of the earth's surface [hPa].
double lowestStationPressure(double altitude);
double highestStationPressure(double altitude);
// Whether an altitude is one the pressure can be judged at (the land
// surface's, -1000 to 9000 m).
bool isStationAltitude(double altitude);

// The most vapour pressure a station at `temperature` [deg C] can read:
// saturation with the error of the thermometer and the hygrometer (a humid
// day's mean above the saturation of its mean temperature, a sensor at 105 %
// in fog) [hPa].
double highestStationVapourPressure(double temperature);
// The least vapour pressure a series beside the station's `humidity` [-] at
// `temperature` [deg C] can hold on a step: a third of what the two give
// (a series ten times below them is in another unit) [hPa].
double lowestVapourPressureBeside(double humidity, double temperature);
// The least vapour pressure air of `temperature` [deg C] holds: one value
// (lowestStationVapourPressure, the driest air measured) and most values of
// a series (lowestSeriesVapourPressure, no place's air is that dry on most
// of a run's steps), each a share of saturation; 0 where that share is
// below what a file written to 0.1 hPa tells from 0 (cold air) [hPa].
double lowestStationVapourPressure(double temperature);
double lowestSeriesVapourPressure(double temperature);
// The driest air: the hottest deserts' afternoons hold 1 to 2 % of
// saturation, a foehn or a dry summit a few percent for a day or two, a
// desert's days and nights together 5 % and more; half a percent is no air's
// on one step, 3 % none on most of a run's [-].
inline constexpr double kDriestAirShare = 0.005;
inline constexpr double kDriestSeriesShare = 0.03;
// How much colder the air at a station's place can be than what the
// temperature input interpolates there (a cold pool in a valley) [K]: the
// least vapour pressure is judged at that much below it.
inline constexpr double kPlaceTemperatureMargin = 10.0;

// The least global radiation a pyranometer reads over a step of `stepHours`
// [h] where `leastAtTop` [Wh/m2] reaches the top of the atmosphere: one value
// (lowestStationRadiation, the darkest day) and most values of a series
// (lowestSeriesRadiation, no run's days are all that dark), each a share of
// what reaches the top; 0 where the sun stays low all step (less than
// kLowSunRadiation on the step's mean): its light may all be taken by
// cloud, fog and mountains [Wh/m2 per step].
double lowestStationRadiation(double leastAtTop, double stepHours);
double lowestSeriesRadiation(double leastAtTop, double stepHours);
inline constexpr double kLowSunRadiation = 40.0;  // [W/m2]
// The darkest sky: a day under thick cloud and snowfall lets through 2 to
// 5 % of what reaches the top of the atmosphere, a cloudy week 10 to 30 %,
// the shade of a deep valley takes part of the rest; half a percent is no
// day's, 4 % not most of a run's days (of a run of more than a dark spell,
// kDarkSpellDays) [-].
inline constexpr double kDarkestSkyShare = 0.005;
inline constexpr double kDarkestSeriesShare = 0.04;
// A spell of dark weather (a stalled front, days of snowfall under heavy
// cloud at 2 to 3 % of what reaches the top of the atmosphere) keeps up to
// a week of days in a row below what most of a run's days let through [d].
// Only a series of at least twice as many days with the sun above
// kLowSunRadiation is judged by that share (lowestSeriesRadiation): no
// spell makes most of them; a shorter one only by what one day lets
// through (lowestStationRadiation).
inline constexpr double kDarkSpellDays = 7.0;
// A dark spell is a low sun's: heavy cloud and snowfall let through 2 to 3 %
// of a winter day's radiation at the top of the atmosphere. Under a sun whose
// day there averages more than this (at 48.5 degrees north from late March
// to mid-September, every day of the tropics and of a polar summer), the
// darkest days of a summer let through 5 % and more, and no sky keeps a
// run's days below kDarkestSeriesShare at every station: such days are no
// dark spell's, in a run of any length [W/m2 on the day's mean].
inline constexpr double kDarkSpellSunRadiation = 300.0;
// Whether `leastAtTop` [Wh/m2] reaching the top of the atmosphere over a
// step of `stepHours` [h] is a sun under which a dark spell can keep the
// days below what most of a run's days let through.
inline bool isDarkSpellSun(double leastAtTop, double stepHours) {
  return leastAtTop <= kDarkSpellSunRadiation * stepHours;
}
// A clear sky lets through about three quarters of what reaches the top of
// the atmosphere; a run's clearest days come near it [-].
inline constexpr double kClearSkyShare = 0.75;

// Where the steps of a meteorological input lie on the sun's path: the
// area's place and clock, how a record's hour stamp relates to its step, and
// the step's length.
struct DataSteps {
  SolarGeometry sun;                // latitude, longitude, reference meridian of the area
  double localTimeShift = 0.0;      // [h] from the data's time to the area's clock
  double hoursToIntervalEnd = 0.0;  // [h] from a record's hour to the end of its step
  double stepMinutes = 0.0;         // [min] length of a step; 0: not known

  bool known() const { return stepMinutes > 0.0; }
  // The most a pyranometer can read over the step of `record` [Wh/m2 per
  // step; for steps under an hour the same as a mean in W/m2]: what reaches
  // the top of the atmosphere, at the area's latitude and up to
  // kLatitudeMargin from it, with the step's window moved by up to
  // kClockMargin (a stamp at the step's start, a clock in another time
  // zone), plus kPyranometerShare of it and kPyranometerOffset a step hour
  // (twilight, a sensor's offset). NaN when the steps are not known.
  double radiationCeiling(const ModelDate& record) const;
  // Hours of daylight in the step of `record` at the area's latitude [h];
  // NaN when the steps are not known.
  double daylightHours(const ModelDate& record) const;
  // The least that reaches the top of the atmosphere over the step of
  // `record`, at the latitudes and clock times radiationCeiling looks at
  // [Wh/m2 per step]; NaN when the steps are not known or shorter than a
  // day.
  double leastRadiationAtTop(const ModelDate& record) const;
  // What reaches the top of the atmosphere over the step of `record` at
  // `latitudeDeg`, the step where the data's clock places it [Wh/m2].
  double radiationAtTop(const ModelDate& record, double latitudeDeg) const;
  // The most a pyranometer reads over `hours` where `radiation` [Wh/m2]
  // reaches the top of the atmosphere: with its share and offset [Wh/m2].
  static double pyranometerCeiling(double radiation, double hours);

  // The least and the most that reaches the top of the atmosphere over
  // the step of `record` at the latitudes and clock times of
  // radiationCeiling [Wh/m2].
  std::pair<double, double> radiationAtTopRange(const ModelDate& record) const;

  static constexpr double kLatitudeMargin = 2.0;      // [degrees]
  static constexpr double kClockMargin = 2.0;         // [h]
  static constexpr double kPyranometerShare = 0.1;    // [-]
  static constexpr double kPyranometerOffset = 10.0;  // [W/m2]
};
