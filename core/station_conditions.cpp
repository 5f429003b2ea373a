#include "core/station_conditions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/physical_constants.h"

namespace {

// Standard atmosphere (ICAO) up to 11 km: p = p0 (1 - L z / T0)^(g / (R L)),
// the exponent g / (R L) = 5.25588 taken to three decimals, as the snow's
// wet-bulb temperature is defined with it.
constexpr double kSeaLevelPressure = 1013.25;     // [hPa]
constexpr double kStandardLapseRate = 0.0065;     // [K/m]
constexpr double kSeaLevelTemperature = 288.15;   // [K]
constexpr double kPressureExponent = 5.255;       // [-]

// How far weather and the temperature of the air column move a station's
// pressure from the standard atmosphere's at its altitude [-]: at sea level
// from 0.86 (870 hPa, the deepest typhoon) to 1.07 (1084 hPa, a Siberian
// high); at 3000 to 5000 m a column of -30 deg C lowers it by up to 7 % more,
// one of +35 deg C raises it by up to 8 %. A reading in mm of mercury lies
// at 0.75 of the hPa, one in tenths of hPa at 10.
constexpr double kLowestPressureShare = 0.8;
constexpr double kHighestPressureShare = 1.15;
// The air pressure of the earth's surface, the input's own range [hPa].
constexpr double kLowestSurfacePressure = 250.0;
constexpr double kHighestSurfacePressure = 1100.0;
constexpr double kLowestAltitude = -1000.0;  // [m]
constexpr double kHighestAltitude = 9000.0;  // [m]

// Magnus formula over water.
constexpr double kMagnusBase = 6.1078;    // [hPa] at 0 deg C
constexpr double kMagnusFactor = 17.269;  // [-]
constexpr double kMagnusOffset = 237.3;   // [deg C]

// A thermometer's error and a day's mean temperature below the mean of
// its hours' saturation [K], and a hygrometer's reading above saturation [-].
constexpr double kThermometerMargin = 1.5;
constexpr double kHygrometerShare = 1.1;
// A step's vapour pressure lies within a factor of 3 of what its humidity
// and temperature give.
constexpr double kVapourBesideHumidityShare = 1.0 / 3.0;
// Half the last digit of a file written to 0.1 hPa: a floor below it tells
// nothing from a value rounded to 0 [hPa].
constexpr double kVapourResolution = 0.05;

// Steps of the clock margin at which the ceiling is looked for [h].
constexpr double kClockMarginStep = 0.5;

}  // namespace

double standardAtmospherePressure(double altitude) {
  return kSeaLevelPressure *
         std::pow(1.0 - kStandardLapseRate * altitude / kSeaLevelTemperature, kPressureExponent);
}

double saturationVapourPressureOverWater(double temperature) {
  return kMagnusBase * std::exp(kMagnusFactor * temperature / (temperature + kMagnusOffset));
}

bool isStationAltitude(double altitude) {
  return altitude >= kLowestAltitude && altitude <= kHighestAltitude;
}

double lowestStationPressure(double altitude) {
  return std::max(kLowestSurfacePressure,
                  kLowestPressureShare * standardAtmospherePressure(altitude));
}

double highestStationPressure(double altitude) {
  return std::min(kHighestSurfacePressure,
                  kHighestPressureShare * standardAtmospherePressure(altitude));
}

double highestStationVapourPressure(double temperature) {
  return kHygrometerShare * saturationVapourPressureOverWater(temperature + kThermometerMargin);
}

double lowestVapourPressureBeside(double humidity, double temperature) {
  return kVapourBesideHumidityShare * humidity * saturationVapourPressureOverWater(temperature);
}

namespace {

double shareOfSaturation(double temperature, double share) {
  const double least = share * saturationVapourPressureOverWater(temperature);
  return least >= kVapourResolution ? least : 0.0;
}

double shareOfTop(double leastAtTop, double stepHours, double share) {
  return leastAtTop >= kLowSunRadiation * stepHours ? share * leastAtTop : 0.0;
}

}  // namespace

double lowestStationVapourPressure(double temperature) {
  return shareOfSaturation(temperature, kDriestAirShare);
}

double lowestSeriesVapourPressure(double temperature) {
  return shareOfSaturation(temperature, kDriestSeriesShare);
}

double lowestStationRadiation(double leastAtTop, double stepHours) {
  return shareOfTop(leastAtTop, stepHours, kDarkestSkyShare);
}

double lowestSeriesRadiation(double leastAtTop, double stepHours) {
  return shareOfTop(leastAtTop, stepHours, kDarkestSeriesShare);
}

std::pair<double, double> DataSteps::radiationAtTopRange(const ModelDate& record) const {
  const double stepHours = stepMinutes / kMinutesPerHour;
  const double end = static_cast<double>(record.hour) + hoursToIntervalEnd + localTimeShift;
  const int month = static_cast<int>(record.month);
  std::pair<double, double> range{std::numeric_limits<double>::infinity(), 0.0};  // [Wh/m2]
  for (double latitude : {sun.latitude - kLatitudeMargin, sun.latitude,
                          sun.latitude + kLatitudeMargin}) {
    for (double shift = -kClockMargin; shift <= kClockMargin; shift += kClockMarginStep) {
      const double top = sun.topOfAtmosphereRadiation(record.day, month, end + shift - stepHours,
                                                      end + shift, latitude);
      range.first = std::min(range.first, top);
      range.second = std::max(range.second, top);
    }
  }
  return range;
}

double DataSteps::radiationCeiling(const ModelDate& record) const {
  if (!known()) return StationConditions::kUnknown;
  const double stepHours = stepMinutes / kMinutesPerHour;
  const double ceiling = pyranometerCeiling(radiationAtTopRange(record).second, stepHours);
  // A step of less than an hour: the mean in W/m2 is the larger reading.
  return stepHours < 1.0 ? ceiling / stepHours : ceiling;
}

double DataSteps::leastRadiationAtTop(const ModelDate& record) const {
  if (!known() || stepMinutes < kMinutesPerDay) return StationConditions::kUnknown;
  return radiationAtTopRange(record).first;
}

double DataSteps::radiationAtTop(const ModelDate& record, double latitudeDeg) const {
  const double end = static_cast<double>(record.hour) + hoursToIntervalEnd + localTimeShift;
  return sun.topOfAtmosphereRadiation(record.day, static_cast<int>(record.month),
                                      end - stepMinutes / kMinutesPerHour, end, latitudeDeg);
}

double DataSteps::pyranometerCeiling(double radiation, double hours) {
  return (1.0 + kPyranometerShare) * radiation + kPyranometerOffset * hours;
}

double DataSteps::daylightHours(const ModelDate& record) const {
  if (!known()) return StationConditions::kUnknown;
  const double end = static_cast<double>(record.hour) + hoursToIntervalEnd + localTimeShift;
  return sun.daylightHours(record.day, static_cast<int>(record.month),
                           end - stepMinutes / kMinutesPerHour, end, sun.latitude);
}
