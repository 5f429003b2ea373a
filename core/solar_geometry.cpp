#include "core/solar_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Days of the months 1..12 of the 365-day year used by the solar geometry.
constexpr int kDaysPerMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Maximum declination of the simple cosine model [degrees] and the length of
// its year in radians of argument per day (365 / (2 pi) days per radian).
constexpr double kMaxDeclination = 23.4;
constexpr double kDaysPerRadianOfYear = 58.09155423;
// The declination's minimum falls 10 days before 1 January (winter solstice).
constexpr double kSolsticeOffsetDays = 10.0;

constexpr double kDegreesPerHourAngle = 15.0;  // [degrees per hour] of earth rotation
constexpr double kNoon = 12.0;                  // [h] true solar noon

// Azimuth constants [rad] for the sun due south and a full turn.
constexpr double kAzimuthSouth = kPiRounded11;
constexpr double kFullTurn = kTwoPiRounded11;

// A step with more than this share in darkness counts wholly as night.
constexpr double kNightShareThreshold = 0.95;
// A step with less than this share in daylight is flagged as night.
constexpr double kDaylightShareThreshold = 0.05;

double clampUnit(double value) { return std::clamp(value, -1.0, 1.0); }

}  // namespace

std::int64_t SolarGeometry::dayOfYear(std::int64_t day, int month) {
  std::int64_t doy = day;
  for (int m = 1; m < month && m <= 12; ++m) doy += kDaysPerMonth[m];
  return doy;
}

double SolarGeometry::solarDeclination(std::int64_t day, int month) const {
  // Cosine model of the declination over a 365-day year (argument in radians).
  const double doy = static_cast<double>(dayOfYear(day, month));
  return -kMaxDeclination * std::cos((doy + kSolsticeOffsetDays) / kDaysPerRadianOfYear);
}

double SolarGeometry::equationOfTime(std::int64_t day, int month) const {
  // Linear interpolation between the month's tabulated first-day value and the
  // next month's (December runs towards January through the last entry).
  const double b = kDaysPerMonth[month];
  const double d = static_cast<double>(day);
  return ((b - d + 1.0) / b) * equationOfTimeTable[month] / kMinutesPerHour +
         ((d - 1.0) / b) * equationOfTimeTable[month + 1] / kMinutesPerHour;
}

double SolarGeometry::solarElevation(std::int64_t day, int month, double latitudeDeg,
                                     double longitudeDeg, double clockHour) const {
  const double e = equationOfTime(day, month);
  const double delta = radians(solarDeclination(day, month));
  const double phi = radians(latitudeDeg);
  const double solarTime = clockHour - (referenceMeridian - longitudeDeg) / kDegreesPerHourAngle + e;
  const double hourAngle = radians((kNoon - solarTime) * kDegreesPerHourAngle);
  // Rounding can carry the cosine just past +-1; acos would give NaN there.
  const double cosZenith = clampUnit(std::sin(delta) * std::sin(phi) +
                                     std::cos(delta) * std::cos(phi) * std::cos(hourAngle));
  const double zenithDeg = std::acos(cosZenith) * 180.0 / pi;
  // Negative below the horizon: the magnitude alone would make a sun 10
  // degrees below the horizon look like one 10 degrees above it.
  return 90.0 - zenithDeg;
}

double SolarGeometry::sunPosition(std::int64_t day, int month, double& azimuth, double& elevation,
                                  double latitudeDeg, double longitudeDeg,
                                  double clockHour) const {
  const double phi = radians(std::fmod(latitudeDeg, kFullCircleDegrees));
  const double lambda = std::fmod(longitudeDeg, kFullCircleDegrees);
  const double e = equationOfTime(day, month);
  const double delta = radians(solarDeclination(day, month));

  const double solarTime = std::fmod(
      clockHour - (referenceMeridian - lambda) / kDegreesPerHourAngle + e + kHoursPerDay,
      kHoursPerDay);
  const double cosHourAngle = std::cos((kNoon - solarTime) / kNoon * pi);
  const double cosZenith = clampUnit(std::sin(phi) * std::sin(delta) +
                                     std::cos(phi) * std::cos(delta) * cosHourAngle);
  const double sinZenith = std::sqrt(1.0 - cosZenith * cosZenith);
  elevation = pi / 2.0 - std::acos(cosZenith);

  // Azimuth from north through east; with the sun in the zenith (or nadir) it
  // is undefined and taken as south.
  double az = kAzimuthSouth;
  if (sinZenith > 0.0) {
    const double c =
        (std::sin(delta) * std::cos(phi) - cosHourAngle * std::sin(phi) * std::cos(delta)) /
        sinZenith;
    // c at +1 (or rounded beyond) is the sun due north, as at noon south of
    // the subsolar latitude; only c at -1 and below is due south.
    if (c >= 1.0) {
      az = 0.0;
    } else if (c > -1.0) {
      az = std::acos(c);
    }
  }
  if (solarTime > kNoon) az = kFullTurn - az;
  azimuth = az;
  return az;
}

double SolarGeometry::incidenceCosine(double azimuth1, double zenith1, double azimuth2,
                                      double zenith2) const {
  // Spherical law of cosines between the two directions.
  return std::cos(zenith1) * std::cos(zenith2) +
         std::sin(zenith1) * std::sin(zenith2) * std::cos(azimuth2 - azimuth1);
}

double SolarGeometry::sunsetArgument(std::int64_t day, int month, double latitudeDeg) const {
  const double phi = radians(std::fmod(latitudeDeg, kFullCircleDegrees));
  const double delta = radians(solarDeclination(day, month));
  return std::tan(phi) * std::tan(delta);
}

SolarGeometry::PolarCase SolarGeometry::polarCase(double sunsetArgument) {
  if (sunsetArgument > 1.0) return PolarCase::sunAlwaysUp;
  if (sunsetArgument < -1.0) return PolarCase::sunAlwaysDown;
  return PolarCase::none;
}

void SolarGeometry::sunriseSunset(std::int64_t day, int month, double& sunrise, double& sunset,
                                  double latitudeDeg, double longitudeDeg) const {
  const double e = equationOfTime(day, month);
  const double lambda = std::fmod(longitudeDeg, kFullCircleDegrees);
  const double x = sunsetArgument(day, month, latitudeDeg);

  // Polar day and polar night: the arc cosine of the half day length is
  // undefined; the sun is up for 24 or for 0 hours, around solar midnight or
  // solar noon.
  switch (polarCase(x)) {
    case PolarCase::sunAlwaysUp:
      sunrise = 0.0;
      sunset = kHoursPerDay;
      return;
    case PolarCase::sunAlwaysDown:
      sunrise = kNoon;
      sunset = kNoon;
      return;
    case PolarCase::none:
      break;
  }

  // Sunrise hour angle of the sun's centre on a geometric horizon (no
  // refraction), as true solar time.
  if (x == 0.0) {
    sunrise = 6.0;
    sunset = 18.0;
  } else {
    sunrise = (kNoon / pi) * std::acos(x);
    sunset = kHoursPerDay - sunrise;
  }
  const double shift = (referenceMeridian - lambda) / kDegreesPerHourAngle - e;
  sunrise += shift;
  sunset += shift;
}

void SolarGeometry::sunOverWindow(std::int64_t day, int month, double start, double end,
                                  double latitudeDeg, double& radiation, double& hours) const {
  if (!(end > start)) return;
  const double phi = radians(std::clamp(latitudeDeg, -90.0, 90.0));
  const double lambda = std::fmod(longitude, kFullCircleDegrees);
  const std::int64_t doyOfDate = dayOfYear(day, std::clamp(month, 1, 12));
  constexpr double omega = kPi / kNoon;  // [rad/h] the earth's turn
  // Days whose daylight may reach into the window; the sun's noon of a day
  // lies within a few hours of clock noon.
  const auto firstDay = static_cast<std::int64_t>(std::floor(start / kHoursPerDay)) - 1;
  const auto lastDay = static_cast<std::int64_t>(std::floor(end / kHoursPerDay)) + 1;
  for (std::int64_t k = firstDay; k <= lastDay; ++k) {
    // The day k days after the date, in the 365-day year.
    const std::int64_t doy = ((doyOfDate - 1 + k) % 365 + 365) % 365 + 1;
    int m = 1;
    std::int64_t d = doy;
    while (m < 12 && d > kDaysPerMonth[m]) d -= kDaysPerMonth[m++];
    const double delta = radians(solarDeclination(d, m));
    const double noon = static_cast<double>(k) * kHoursPerDay + kNoon +
                        (referenceMeridian - lambda) / kDegreesPerHourAngle - equationOfTime(d, m);
    // The sun's height sin(h) = a + b cos(omega u), u hours from noon.
    const double a = std::sin(phi) * std::sin(delta);
    const double b = std::cos(phi) * std::cos(delta);
    // [h] from noon to sunset: 12 when the sun stays up (a >= b), 0 when it
    // stays down (a <= -b; at the poles b is 0).
    double halfDay = 0.0;
    if (a >= b) {
      halfDay = kNoon;
    } else if (a > -b) {
      halfDay = std::acos(-a / b) / omega;
    }
    const double from = std::max(start, noon - halfDay);
    const double to = std::min(end, noon + halfDay);
    if (!(to > from)) continue;
    // Eccentricity of the earth's orbit: 3.3 % more at the perihelion in January.
    const double distanceFactor =
        1.0 + 0.033 * std::cos(2.0 * kPi * static_cast<double>(doy) / 365.0);
    radiation += kSolarConstant * distanceFactor *
                 (a * (to - from) +
                  b / omega * (std::sin(omega * (to - noon)) - std::sin(omega * (from - noon))));
    hours += to - from;
  }
}

double SolarGeometry::topOfAtmosphereRadiation(std::int64_t day, int month, double start,
                                               double end, double latitudeDeg) const {
  double radiation = 0.0;
  double hours = 0.0;
  sunOverWindow(day, month, start, end, latitudeDeg, radiation, hours);
  return std::max(0.0, radiation);
}

double SolarGeometry::daylightHours(std::int64_t day, int month, double start, double end,
                                    double latitudeDeg) const {
  double radiation = 0.0;
  double hours = 0.0;
  sunOverWindow(day, month, start, end, latitudeDeg, radiation, hours);
  return hours;
}

void SolarGeometry::darkHoursInWindow(double start, double end, double nightHours,
                                      double sunrise, double sunset, double& beforeSunrise,
                                      double& afterSunset) {
  beforeSunrise = (start <= sunrise && sunrise < end) ? sunrise - start : 0.0;
  if (sunset > sunrise) {
    if (sunrise < end && end < sunset) {
      afterSunset = 0.0;
    } else if (start < sunset && sunset < end) {
      afterSunset = end - sunset;
    } else {
      afterSunset = nightHours;
    }
  } else {
    // Daylight runs over clock midnight; the night lies between sunset and
    // sunrise of the same clock day.
    if (sunset > end) {
      afterSunset = 0.0;
    } else if (sunset > start) {
      afterSunset = end - sunset;
    } else if (sunrise > end) {
      afterSunset = nightHours;
    } else {
      afterSunset = 0.0;
    }
  }
}

int SolarGeometry::computeDaylightFraction(const ModelDate& date, double hoursToIntervalEnd,
                                           double timeInterval) {
  const int month = static_cast<int>(date.month);
  double sunrise = 0.0;
  double sunset = 0.0;
  sunriseSunset(date.day, month, sunrise, sunset, latitude, longitude);

  const double stepHours = timeInterval / kMinutesPerHour;  // [h]
  const double end = static_cast<double>(date.hour) + hoursToIntervalEnd;
  const double start =
      timeInterval <= kMinutesPerDay ? end - stepHours : end - kHoursPerDay;

  sunriseHour = std::fmod(kHoursPerDay + sunrise, kHoursPerDay);
  sunsetHour = std::fmod(kHoursPerDay + sunset, kHoursPerDay);
  sunrise = sunriseHour;
  sunset = sunsetHour;

  const PolarCase polar = polarCase(sunsetArgument(date.day, month, latitude));
  if (polar == PolarCase::sunAlwaysUp) {
    darkHoursBeforeSunrise = 0.0;
    darkHoursAfterSunset = 0.0;
  } else if (polar == PolarCase::sunAlwaysDown) {
    // The whole step lies in the night.
    darkHoursBeforeSunrise = 0.0;
    darkHoursAfterSunset = stepHours;
  } else {
    darkHoursInWindow(start, end, stepHours, sunrise, sunset, darkHoursBeforeSunrise,
                      darkHoursAfterSunset);
  }

  const double windowHours = timeInterval > kMinutesPerDay ? kHoursPerDay : stepHours;
  double darkShare = (darkHoursBeforeSunrise + darkHoursAfterSunset) / windowHours;
  // When daylight runs over midnight, a day-long window counts the hours up
  // to sunrise (mostly daylight) and those after sunset; the two overlap by
  // one whole window, which is taken away.
  if (darkShare > 1.0) darkShare -= 1.0;

  if (darkShare > kNightShareThreshold) {
    nightFraction = 1.0;
    daylightFraction = 0.0;
    nightFlag = 1;
  } else {
    nightFraction = darkShare;
    daylightFraction = 1.0 - darkShare;
    nightFlag = (1.0 - darkShare < kDaylightShareThreshold) ? 1 : 0;
  }
  return nightFlag;
}
