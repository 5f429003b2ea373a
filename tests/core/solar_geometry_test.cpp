#include "core/solar_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace {

// ---------------------------------------------------------------------------
// Independent reference: the NOAA general solar position equations, i.e.
// Spencer's (1971) Fourier series for the declination and the equation of
// time, evaluated at noon of each day, with the hour angle of a geometric
// sunrise (centre of the sun on the horizon, no refraction) from
// cos(w0) = -tan(phi) tan(delta).
// ---------------------------------------------------------------------------
constexpr double kDeg = kPi / 180.0;
constexpr int kDaysPerMonth[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

int dayOfYear(int day, int month) {
  int doy = day;
  for (int m = 1; m < month; ++m) doy += kDaysPerMonth[m];
  return doy;
}

double fractionalYear(int doy) { return 2.0 * kPi * (doy - 1) / 365.0; }

double referenceDeclinationDeg(int doy) {
  const double g = fractionalYear(doy);
  return (0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
          0.006758 * std::cos(2 * g) + 0.000907 * std::sin(2 * g) -
          0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g)) /
         kDeg;
}

double referenceEquationOfTimeMin(int doy) {
  const double g = fractionalYear(doy);
  return 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                   0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
}

// True solar time [h] of a clock hour at a longitude, clock of referenceMeridian.
double referenceSolarTime(int doy, double clockHour, double longitude, double referenceMeridian) {
  return clockHour + (longitude - referenceMeridian) / 15.0 + referenceEquationOfTimeMin(doy) / 60.0;
}

// Sunrise hour angle [rad]; NaN in polar day or night.
double referenceSunriseHourAngle(int doy, double latitude) {
  return std::acos(-std::tan(latitude * kDeg) * std::tan(referenceDeclinationDeg(doy) * kDeg));
}

// Error bounds of the model's own approximations against the reference:
// - the single-cosine declination ignores the orbit's eccentricity and the
//   exact equinox dates; it is off by up to 1.3 degrees (in October);
// - the equation of time runs linearly between first-of-month values and
//   misses the curve between them by up to 1.5 minutes (in mid-October).
constexpr double kDeclinationTolDeg = 1.4;
constexpr double kEquationOfTimeTolMin = 1.6;

// Sunrise (or sunset) tolerance [h]: the equation-of-time bound plus the
// declination bound carried through the sunrise hour angle,
// d(w0)/d(delta) = tan(phi) / (cos^2(delta) sin(w0)).
double sunriseToleranceHours(int doy, double latitude) {
  const double delta = referenceDeclinationDeg(doy) * kDeg;
  const double w0 = referenceSunriseHourAngle(doy, latitude);
  const double slope = std::abs(std::tan(latitude * kDeg)) /
                       (std::cos(delta) * std::cos(delta) * std::sin(w0));
  return kEquationOfTimeTolMin / 60.0 + slope * kDeclinationTolDeg / 15.0;
}

SolarGeometry geometryAt(double latitude, double longitude, double referenceMeridian) {
  SolarGeometry g;
  g.latitude = latitude;
  g.longitude = longitude;
  g.referenceMeridian = referenceMeridian;
  return g;
}

std::string dateText(int day, int month) {
  return std::to_string(day) + "." + std::to_string(month) + ".";
}

// ---------------------------------------------------------------------------

TEST(SolarDeclination, FollowsTheReferenceOverTheWholeYear) {
  const SolarGeometry g;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= kDaysPerMonth[month]; ++day) {
      EXPECT_NEAR(g.solarDeclination(day, month), referenceDeclinationDeg(dayOfYear(day, month)),
                  kDeclinationTolDeg)
          << dateText(day, month);
    }
  }
}

TEST(SolarDeclination, SolsticesAndDayOfYear) {
  const SolarGeometry g;
  // 1 January is day 1 of the year, 1 March day 60 in every year.
  EXPECT_NEAR(g.solarDeclination(1, 1), -23.4 * std::cos(11.0 / 58.09155423), 1e-12);
  EXPECT_NEAR(g.solarDeclination(1, 1), -22.98, 0.01);
  EXPECT_NEAR(g.solarDeclination(1, 3), -23.4 * std::cos(70.0 / 58.09155423), 1e-12);
  EXPECT_DOUBLE_EQ(g.solarDeclination(29, 2), g.solarDeclination(1, 3));
  // Extremes of the model at the solstices.
  EXPECT_NEAR(g.solarDeclination(21, 6), 23.4, 0.05);
  EXPECT_NEAR(g.solarDeclination(21, 12), -23.4, 0.01);
}

TEST(EquationOfTime, FollowsTheReferenceOverTheWholeYear) {
  const SolarGeometry g;
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= kDaysPerMonth[month]; ++day) {
      EXPECT_NEAR(g.equationOfTime(day, month) * 60.0,
                  referenceEquationOfTimeMin(dayOfYear(day, month)), kEquationOfTimeTolMin)
          << dateText(day, month);
    }
  }
}

TEST(EquationOfTime, RunsLinearlyFromMonthToMonth) {
  const SolarGeometry g;
  EXPECT_NEAR(g.equationOfTime(1, 3), -12.6 / 60.0, 1e-12);
  EXPECT_NEAR(g.equationOfTime(31, 12), (1.0 / 31.0) * 11.3 / 60.0 + (30.0 / 31.0) * -3.2 / 60.0,
              1e-12);
  // December runs into January's value without a jump at the turn of the year.
  EXPECT_NEAR(g.equationOfTime(31, 12), g.equationOfTime(1, 1), 0.5 / 60.0);
  // 29 February (not in the table's year) takes 1 March's value.
  EXPECT_NEAR(g.equationOfTime(29, 2), g.equationOfTime(1, 3), 1e-12);
}

// ---------------------------------------------------------------------------

struct SunriseCase {
  double latitude;
  double longitude;
  double referenceMeridian;
  int day;
  int month;
};

TEST(SunriseSunset, MatchesTheReferenceAtSeveralPlacesAndDates) {
  const SunriseCase cases[] = {
      {0.0, 0.0, 0.0, 21, 3},      // equator, equinox
      {0.0, 36.8, 45.0, 1, 11},    // equator, large equation of time
      {-33.9, 18.4, 30.0, 21, 12}, // southern summer
      {-33.9, 18.4, 30.0, 21, 6},  // southern winter
      {40.7, -74.0, -75.0, 15, 2}, // most negative equation of time
      {47.4, 8.5, 15.0, 1, 1},
      {52.5, 13.4, 15.0, 21, 6},
      {52.5, 13.4, 15.0, 10, 10},  // largest declination error
      {60.2, 24.9, 30.0, 15, 4},
      {64.1, -21.9, 0.0, 1, 8},
      {64.1, -21.9, 0.0, 1, 12},
      {-54.8, -68.3, -45.0, 1, 5},
  };
  for (const auto& c : cases) {
    SolarGeometry g = geometryAt(c.latitude, c.longitude, c.referenceMeridian);
    double sunrise = 0.0;
    double sunset = 0.0;
    g.sunriseSunset(c.day, c.month, sunrise, sunset, c.latitude, c.longitude);

    const int doy = dayOfYear(c.day, c.month);
    const double halfDay = referenceSunriseHourAngle(doy, c.latitude) / kDeg / 15.0;  // [h]
    const double clockNoon =
        12.0 - (c.longitude - c.referenceMeridian) / 15.0 - referenceEquationOfTimeMin(doy) / 60.0;
    const double tol = sunriseToleranceHours(doy, c.latitude);
    const std::string where = "lat " + std::to_string(c.latitude) + " on " + dateText(c.day, c.month);
    EXPECT_NEAR(sunrise, clockNoon - halfDay, tol) << where;
    EXPECT_NEAR(sunset, clockNoon + halfDay, tol) << where;
  }
}

TEST(SunriseSunset, EquatorGivesSixAndEighteenBeforeShifts) {
  SolarGeometry g = geometryAt(0.0, 10.0, 0.0);
  double sunrise = 0.0;
  double sunset = 0.0;
  g.sunriseSunset(1, 3, sunrise, sunset, 0.0, 10.0);
  const double shift = (0.0 - 10.0) / 15.0 - g.equationOfTime(1, 3);
  EXPECT_NEAR(sunrise, 6.0 + shift, 1e-12);
  EXPECT_NEAR(sunset, 18.0 + shift, 1e-12);
}

TEST(SunriseSunset, PolarDayAndPolarNightAreToldApart) {
  struct Case {
    double latitude;
    int day;
    int month;
    double sunrise;
    double sunset;
  };
  // Sun up all day: from 0 to 24; sun down all day: sunrise and sunset meet
  // at noon. No longitude shift in either case.
  const Case cases[] = {
      {78.2, 21, 6, 0.0, 24.0},   {78.2, 21, 12, 12.0, 12.0},  {-78.2, 21, 12, 0.0, 24.0},
      {-78.2, 21, 6, 12.0, 12.0}, {89.9, 1, 5, 0.0, 24.0},     {-89.9, 1, 5, 12.0, 12.0},
      {70.0, 1, 1, 12.0, 12.0},
  };
  for (const auto& c : cases) {
    SolarGeometry g = geometryAt(c.latitude, 15.0, 0.0);
    double sunrise = -1.0;
    double sunset = -1.0;
    g.sunriseSunset(c.day, c.month, sunrise, sunset, c.latitude, 15.0);
    EXPECT_EQ(sunrise, c.sunrise) << c.latitude << " " << dateText(c.day, c.month);
    EXPECT_EQ(sunset, c.sunset) << c.latitude << " " << dateText(c.day, c.month);
    // The reference agrees that the sun does not cross the horizon that day.
    EXPECT_TRUE(std::isnan(referenceSunriseHourAngle(dayOfYear(c.day, c.month), c.latitude)));
  }
}

// ---------------------------------------------------------------------------

struct PositionCase {
  double latitude;
  double longitude;
  double referenceMeridian;
  int day;
  int month;
  double clockHour;
};

TEST(SunPosition, ElevationAndAzimuthMatchTheReference) {
  const PositionCase cases[] = {
      {52.5, 13.4, 15.0, 21, 6, 6.0},    {52.5, 13.4, 15.0, 21, 6, 13.0},
      {52.5, 13.4, 15.0, 21, 6, 19.5},   {52.5, 13.4, 15.0, 21, 12, 10.0},
      {52.5, 13.4, 15.0, 21, 12, 23.0},  {-33.9, 18.4, 30.0, 15, 1, 9.0},
      {-33.9, 18.4, 30.0, 15, 7, 16.0},  {0.0, 36.8, 45.0, 1, 11, 8.0},
      {69.6, 18.9, 15.0, 21, 6, 0.5},    {40.7, -74.0, -75.0, 15, 2, 15.0},
      {10.0, -84.0, -90.0, 10, 10, 7.5}, {-54.8, -68.3, -45.0, 1, 5, 14.0},
  };
  for (const auto& c : cases) {
    SolarGeometry g = geometryAt(c.latitude, c.longitude, c.referenceMeridian);
    double azimuth = -1.0;
    double elevation = -1.0;
    const double returned =
        g.sunPosition(c.day, c.month, azimuth, elevation, c.latitude, c.longitude, c.clockHour);
    EXPECT_EQ(returned, azimuth);

    const int doy = dayOfYear(c.day, c.month);
    const double phi = c.latitude * kDeg;
    const double delta = referenceDeclinationDeg(doy) * kDeg;
    const double hourAngle =
        (referenceSolarTime(doy, c.clockHour, c.longitude, c.referenceMeridian) - 12.0) * 15.0 *
        kDeg;
    const double cosZenith =
        std::sin(phi) * std::sin(delta) + std::cos(phi) * std::cos(delta) * std::cos(hourAngle);
    const double zenith = std::acos(cosZenith);
    const double refElevationDeg = 90.0 - zenith / kDeg;
    // Azimuth from north through east (NOAA form).
    double refAzimuth = std::acos(std::clamp(
        (std::sin(phi) * cosZenith - std::sin(delta)) / (std::cos(phi) * std::sin(zenith)), -1.0,
        1.0));
    refAzimuth = hourAngle > 0.0 ? kPi + refAzimuth : kPi - refAzimuth;
    refAzimuth = std::fmod(refAzimuth + 2.0 * kPi, 2.0 * kPi);

    // The sun's direction is off by at most the declination bound plus the
    // hour-angle error of the equation of time (1.6 min = 0.4 degrees).
    const double angleTolDeg = kDeclinationTolDeg + kEquationOfTimeTolMin / 4.0;
    const std::string where = "lat " + std::to_string(c.latitude) + " on " +
                              dateText(c.day, c.month) + " at " + std::to_string(c.clockHour);
    EXPECT_NEAR(elevation / kDeg, refElevationDeg, angleTolDeg) << where;
    EXPECT_NEAR(g.solarElevation(c.day, c.month, c.latitude, c.longitude, c.clockHour),
                refElevationDeg, angleTolDeg)
        << where;
    // On the azimuth circle that error grows with 1 / sin(zenith).
    const double azimuthTol = angleTolDeg * kDeg / std::sin(zenith);
    const double azimuthError = std::remainder(azimuth - refAzimuth, 2.0 * kPi);
    EXPECT_LT(std::abs(azimuthError), azimuthTol) << where;
  }
}

TEST(SunPosition, SunBelowTheHorizonHasNegativeElevation) {
  // Solar midnight in December at 52.5 N: the sun stands 90 - (52.5 + delta)
  // degrees below the horizon (about 61).
  SolarGeometry g = geometryAt(52.5, 15.0, 15.0);
  const double solarMidnight = 24.0 - g.equationOfTime(21, 12);
  const double expected = 52.5 + g.solarDeclination(21, 12) - 90.0;
  double azimuth = 0.0;
  double elevation = 0.0;
  g.sunPosition(21, 12, azimuth, elevation, 52.5, 15.0, solarMidnight);
  EXPECT_NEAR(elevation / g.pi * 180.0, expected, 1e-6);
  EXPECT_NEAR(g.solarElevation(21, 12, 52.5, 15.0, solarMidnight), expected, 1e-6);

  // A sun ten degrees below the horizon on the equator in March, in the
  // evening: both forms give minus ten degrees. On the equator
  // cos(zenith) = cos(delta) cos(hour angle), which gives the clock hour.
  SolarGeometry eq = geometryAt(0.0, 0.0, 0.0);
  const double delta = eq.solarDeclination(21, 3) * eq.pi / 180.0;
  const double hourAngleDeg =
      std::acos(std::cos(100.0 * eq.pi / 180.0) / std::cos(delta)) * 180.0 / eq.pi;
  const double clock = 12.0 + hourAngleDeg / 15.0 - eq.equationOfTime(21, 3);
  EXPECT_NEAR(eq.solarElevation(21, 3, 0.0, 0.0, clock), -10.0, 1e-6);
  eq.sunPosition(21, 3, azimuth, elevation, 0.0, 0.0, clock);
  EXPECT_NEAR(elevation, -10.0 * eq.pi / 180.0, 1e-8);
}

TEST(SunPosition, NoonSunStandsNorthSouthOfTheSubsolarLatitude) {
  struct Case {
    double latitude;
    int day;
    int month;
    double azimuth;  // [rad] 0 north, pi south
  };
  const Case cases[] = {
      {10.0, 21, 6, 0.0},  {5.0, 1, 6, 0.0},     {15.0, 10, 5, 0.0},  {-35.0, 1, 3, 0.0},
      {-50.0, 1, 12, 0.0}, {-20.0, 15, 1, kPi},  {52.5, 21, 6, kPi},  {30.0, 1, 3, kPi},
  };
  for (const auto& c : cases) {
    SolarGeometry g = geometryAt(c.latitude, 0.0, 0.0);
    const double solarNoon = 12.0 - g.equationOfTime(c.day, c.month);
    double azimuth = -1.0;
    double elevation = -1.0;
    g.sunPosition(c.day, c.month, azimuth, elevation, c.latitude, 0.0, solarNoon);
    // Compare directions on the circle (0 and 2 pi are both north).
    EXPECT_NEAR(std::cos(azimuth), std::cos(c.azimuth), 1e-6)
        << c.latitude << " " << dateText(c.day, c.month);
    EXPECT_NEAR(elevation / kDeg,
                90.0 - std::abs(c.latitude - g.solarDeclination(c.day, c.month)), 1e-6);
  }
}

TEST(SunPosition, NeverReturnsNaN) {
  // Poles, the subsolar point (sun in the zenith) and whole-circle longitudes.
  for (double latitude : {-90.0, -89.999, 0.0, 23.4, 89.999, 90.0}) {
    for (double longitude : {-180.0, 0.0, 359.0, 540.0}) {
      SolarGeometry g = geometryAt(latitude, longitude, 0.0);
      for (double hour = 0.0; hour <= 24.0; hour += 0.25) {
        double azimuth = 0.0;
        double elevation = 0.0;
        g.sunPosition(21, 6, azimuth, elevation, latitude, longitude, hour);
        ASSERT_FALSE(std::isnan(azimuth)) << latitude << " " << longitude << " " << hour;
        ASSERT_FALSE(std::isnan(elevation)) << latitude << " " << longitude << " " << hour;
        ASSERT_FALSE(std::isnan(g.solarElevation(21, 6, latitude, longitude, hour)));
        EXPECT_GE(azimuth, 0.0);
        EXPECT_LE(azimuth, 2.0 * kPi + 1e-9);
      }
    }
  }
}

TEST(SunPosition, SunInTheZenithAtNoonOfEveryDay) {
  // At the subsolar latitude the noon sun stands in the zenith; rounding may
  // carry the cosine of the zenith angle just above 1 there.
  for (int month = 1; month <= 12; ++month) {
    for (int day = 1; day <= kDaysPerMonth[month]; ++day) {
      SolarGeometry g = geometryAt(0.0, 0.0, 0.0);
      const double latitude = g.solarDeclination(day, month);
      const double solarNoon = 12.0 - g.equationOfTime(day, month);
      double azimuth = 0.0;
      double elevation = 0.0;
      g.sunPosition(day, month, azimuth, elevation, latitude, 0.0, solarNoon);
      EXPECT_NEAR(elevation, g.pi / 2.0, 1e-6) << dateText(day, month);
      EXPECT_FALSE(std::isnan(azimuth)) << dateText(day, month);
      EXPECT_NEAR(g.solarElevation(day, month, latitude, 0.0, solarNoon), 90.0, 1e-6)
          << dateText(day, month);
    }
  }
}

// ---------------------------------------------------------------------------

TEST(IncidenceCosine, EquatorFacingSlopeEqualsFlatGroundCloserToTheEquator) {
  struct Case {
    double latitude;  // [degrees]
    double slope;     // [degrees]
    int day;
    int month;
    double clockHour;
  };
  const Case cases[] = {
      {52.5, 20.0, 21, 6, 9.0},   {52.5, 20.0, 21, 12, 12.0}, {52.5, 35.0, 1, 3, 15.5},
      {47.0, 10.0, 15, 8, 7.0},   {65.0, 40.0, 1, 4, 11.0},   {30.0, 45.0, 21, 6, 12.0},
      {-33.9, 25.0, 15, 7, 10.0}, {-33.9, 25.0, 1, 3, 12.0},  {-45.0, 15.0, 21, 12, 17.0},
      {10.0, 30.0, 21, 6, 12.0},  {52.5, 20.0, 21, 12, 3.0},
  };
  for (const auto& c : cases) {
    SolarGeometry g = geometryAt(c.latitude, 0.0, 0.0);
    const double hour = c.clockHour - g.equationOfTime(c.day, c.month);  // solar time c.clockHour
    const bool north = c.latitude >= 0.0;
    const double aspect = north ? g.pi : 0.0;  // equator-facing
    const double flatLatitude = north ? c.latitude - c.slope : c.latitude + c.slope;

    double azimuth = 0.0;
    double elevation = 0.0;
    g.sunPosition(c.day, c.month, azimuth, elevation, c.latitude, 0.0, hour);
    const double onSlope =
        g.incidenceCosine(aspect, c.slope * g.pi / 180.0, azimuth, g.pi / 2.0 - elevation);

    double flatAzimuth = 0.0;
    double flatElevation = 0.0;
    g.sunPosition(c.day, c.month, flatAzimuth, flatElevation, flatLatitude, 0.0, hour);
    const double onFlat = g.incidenceCosine(0.0, 0.0, flatAzimuth, g.pi / 2.0 - flatElevation);

    EXPECT_NEAR(onSlope, onFlat, 1e-8)
        << "lat " << c.latitude << " slope " << c.slope << " on " << dateText(c.day, c.month)
        << " at " << c.clockHour;
  }
}

TEST(IncidenceCosine, AngleBetweenDirections) {
  const SolarGeometry g;
  // Same direction, opposite azimuths at the horizon, a right angle.
  EXPECT_NEAR(g.incidenceCosine(1.0, 0.7, 1.0, 0.7), 1.0, 1e-12);
  EXPECT_NEAR(g.incidenceCosine(0.0, kPi / 2, kPi, kPi / 2), -1.0, 1e-12);
  EXPECT_NEAR(g.incidenceCosine(0.0, 0.0, 2.0, kPi / 2), 0.0, 1e-12);
  // Sun 30 degrees from the zenith, straight down a 30-degree slope: normal incidence.
  EXPECT_NEAR(g.incidenceCosine(kPi, kPi / 6, kPi, kPi / 6), 1.0, 1e-12);
}

// ---------------------------------------------------------------------------

// Longitude that makes sunrise and sunset on the equator fall at 6 + shift
// and 18 + shift on the date (shift [h]).
double equatorLongitudeForShift(const SolarGeometry& g, int day, int month, double shift) {
  return g.referenceMeridian - 15.0 * (shift + g.equationOfTime(day, month));
}

struct StepCase {
  const char* what;
  double latitude;
  double shift;  // [h] of sunrise and sunset on the equator (ignored elsewhere)
  int day;
  int month;
  double hour;                // data's hour
  double hoursToIntervalEnd;  // [h]
  double timeInterval;        // [min]
  double daylight;
  double night;
  int nightFlag;
};

TEST(DaylightFraction, StepsAroundSunriseAndSunset) {
  const StepCase cases[] = {
      {"daily step ending at 24", 0.0, 0.0, 1, 3, 24, 0, 1440, 0.5, 0.5, 0},
      {"daily step stamped at its start", 0.0, 0.0, 1, 3, 0, 24, 1440, 0.5, 0.5, 0},
      {"hour 1-2 before sunrise", 0.0, 0.0, 1, 3, 2, 0, 60, 0.0, 1.0, 1},
      {"hour 11-12 at noon", 0.0, 0.0, 1, 3, 12, 0, 60, 1.0, 0.0, 0},
      {"hour of sunrise at 5.5", 0.0, -0.5, 1, 3, 6, 0, 60, 0.5, 0.5, 0},
      {"hour of sunset at 17.25", 0.0, -0.75, 1, 3, 18, 0, 60, 0.25, 0.75, 0},
      {"sunrise 0.96 h into the step", 0.0, -0.04, 1, 3, 6, 0, 60, 0.0, 1.0, 1},
      {"sunrise 0.94 h into the step", 0.0, -0.06, 1, 3, 6, 0, 60, 0.06, 0.94, 0},
      {"three hours over sunrise", 0.0, 1.0, 1, 3, 9, 0, 180, 2.0 / 3.0, 1.0 / 3.0, 0},
      // Sunrise at 23.5 and sunset at 11.5 clock time: daylight over midnight.
      {"daily, daylight over midnight", 0.0, -6.5, 1, 3, 24, 0, 1440, 0.5, 0.5, 0},
      {"hour 23-24, sunrise at 23.5", 0.0, -6.5, 1, 3, 24, 0, 60, 0.5, 0.5, 0},
      {"hour 11-12, sunset at 11.5", 0.0, -6.5, 1, 3, 12, 0, 60, 0.5, 0.5, 0},
      {"hour 12-13 after sunset at 11.5", 0.0, -6.5, 1, 3, 13, 0, 60, 0.0, 1.0, 1},
      {"hour 0-1 with daylight over midnight", 0.0, -6.5, 1, 3, 1, 0, 60, 1.0, 0.0, 0},
      // Polar day and polar night.
      {"polar day, daily", 78.2, 0.0, 21, 6, 24, 0, 1440, 1.0, 0.0, 0},
      {"polar day, hour 1-2", 78.2, 0.0, 21, 6, 2, 0, 60, 1.0, 0.0, 0},
      {"polar night, daily", 78.2, 0.0, 21, 12, 24, 0, 1440, 0.0, 1.0, 1},
      {"polar night, hour 11-12", 78.2, 0.0, 21, 12, 12, 0, 60, 0.0, 1.0, 1},
      {"southern polar day", -78.2, 0.0, 21, 12, 12, 0, 60, 1.0, 0.0, 0},
      {"southern polar night", -78.2, 0.0, 21, 6, 24, 0, 1440, 0.0, 1.0, 1},
  };
  for (const auto& c : cases) {
    SolarGeometry g = geometryAt(c.latitude, 0.0, 0.0);
    if (c.latitude == 0.0) g.longitude = equatorLongitudeForShift(g, c.day, c.month, c.shift);
    ModelDate date;
    date.hour = static_cast<std::int64_t>(c.hour);
    date.day = c.day;
    date.month = c.month;
    date.year = 2001;
    const int flag = g.computeDaylightFraction(date, c.hoursToIntervalEnd, c.timeInterval);
    EXPECT_NEAR(g.daylightFraction, c.daylight, 1e-9) << c.what;
    EXPECT_NEAR(g.nightFraction, c.night, 1e-9) << c.what;
    EXPECT_EQ(g.nightFlag, c.nightFlag) << c.what;
    EXPECT_EQ(flag, g.nightFlag) << c.what;
    EXPECT_GE(g.sunriseHour, 0.0) << c.what;
    EXPECT_LT(g.sunriseHour, 24.0) << c.what;
    EXPECT_GE(g.sunsetHour, 0.0) << c.what;
    EXPECT_LT(g.sunsetHour, 24.0) << c.what;
  }
}

TEST(DaylightFraction, DarkHoursOfADailyStep) {
  SolarGeometry g = geometryAt(0.0, 0.0, 0.0);
  g.longitude = equatorLongitudeForShift(g, 1, 3, 0.0);
  ModelDate date{24, 1, 3, 2001};
  g.computeDaylightFraction(date, 0.0, 1440.0);
  EXPECT_NEAR(g.sunriseHour, 6.0, 1e-9);
  EXPECT_NEAR(g.sunsetHour, 18.0, 1e-9);
  EXPECT_NEAR(g.darkHoursBeforeSunrise, 6.0, 1e-9);
  EXPECT_NEAR(g.darkHoursAfterSunset, 6.0, 1e-9);

  // Polar night: the whole step lies after sunset.
  SolarGeometry polar = geometryAt(80.0, 0.0, 0.0);
  polar.computeDaylightFraction(ModelDate{12, 10, 1, 2001}, 0.0, 180.0);
  EXPECT_EQ(polar.darkHoursBeforeSunrise, 0.0);
  EXPECT_EQ(polar.darkHoursAfterSunset, 3.0);
}

// A day-long step's daylight share is the day length over 24 hours; the 24
// hourly steps of a day add up to the day length, short of the slivers the
// 5 % night rule drops at sunrise and sunset. Both hold wherever the clock
// puts sunrise and sunset, also when daylight runs over midnight.
TEST(DaylightFraction, DailyAndHourlyStepsGiveTheReferenceDayLength) {
  const double latitudes[] = {-66.0, -50.0, -23.0, 0.0, 15.0, 45.0, 60.0, 66.0};
  const double longitudes[] = {-135.0, -40.0, 0.0, 7.5, 100.0};  // clock meridian 0
  const int dates[][2] = {{1, 1}, {15, 2}, {21, 3}, {1, 5}, {21, 6}, {15, 8}, {23, 9}, {1, 11},
                          {21, 12}};
  for (double latitude : latitudes) {
    for (double longitude : longitudes) {
      SolarGeometry g = geometryAt(latitude, longitude, 0.0);
      for (const auto& d : dates) {
        const int doy = dayOfYear(d[0], d[1]);
        const double referenceDayLength =
            2.0 * referenceSunriseHourAngle(doy, latitude) / kDeg / 15.0;  // [h]
        const double tol = 2.0 * sunriseToleranceHours(doy, latitude);
        const std::string where = "lat " + std::to_string(latitude) + " lon " +
                                  std::to_string(longitude) + " on " + dateText(d[0], d[1]);

        g.computeDaylightFraction(ModelDate{24, d[0], d[1], 2001}, 0.0, 1440.0);
        EXPECT_NEAR(g.daylightFraction * 24.0, referenceDayLength, tol) << where;

        double sunrise = 0.0;
        double sunset = 0.0;
        g.sunriseSunset(d[0], d[1], sunrise, sunset, latitude, longitude);
        double hourlySum = 0.0;
        for (int hour = 1; hour <= 24; ++hour) {
          g.computeDaylightFraction(ModelDate{hour, d[0], d[1], 2001}, 0.0, 60.0);
          ASSERT_GE(g.daylightFraction, 0.0) << where << " hour " << hour;
          ASSERT_LE(g.daylightFraction, 1.0) << where << " hour " << hour;
          hourlySum += g.daylightFraction;
        }
        EXPECT_NEAR(hourlySum, sunset - sunrise, 0.1) << where;
      }
    }
  }
}

// What reaches the top of the atmosphere over a day, against the standard
// daily sum (FAO-56, Allen et al. 1998, eq. 21) of the reference sun with
// the earth's distance from the sun: within the bounds of the model's
// declination; 0 in the polar night, 24 hours of daylight under the midnight
// sun; the day's hours add up to the day, and its daylight is the time from
// sunrise to sunset of the model's sun.
TEST(TopOfAtmosphere, DailySumsFollowTheReferenceAndHoursAddUpToTheDay) {
  struct Case {
    double latitude;
    int day, month;
    double daylight;  // [h] expected; negative: from sunrise and sunset
  };
  const Case cases[] = {{48.5, 1, 1, -1.0}, {48.5, 21, 6, -1.0}, {0.0, 21, 3, -1.0},
                        {-33.9, 15, 1, -1.0}, {60.0, 15, 8, -1.0}, {78.0, 1, 1, 0.0},
                        {78.0, 21, 6, 24.0}, {-78.0, 1, 1, 24.0}, {90.0, 21, 6, 24.0}};
  for (const Case& c : cases) {
    const std::string where = "lat " + std::to_string(c.latitude) + " on " +
                              dateText(c.day, c.month);
    // The area's clock one hour ahead of its sun, as in the example basin.
    const SolarGeometry g = geometryAt(c.latitude, 9.5, 15.0);
    const double day = g.topOfAtmosphereRadiation(c.day, c.month, 0.0, 24.0, c.latitude);
    const int doy = dayOfYear(c.day, c.month);
    double reference = 0.0;
    for (double declination : {referenceDeclinationDeg(doy) - kDeclinationTolDeg,
                               referenceDeclinationDeg(doy) + kDeclinationTolDeg}) {
      const double phi = c.latitude * kDeg;
      const double delta = declination * kDeg;
      const double w0 = std::acos(std::clamp(-std::tan(phi) * std::tan(delta), -1.0, 1.0));
      const double distance = 1.0 + 0.033 * std::cos(2.0 * kPi * doy / 365.0);
      const double sum = 24.0 / kPi * 1367.0 * distance *
                         (w0 * std::sin(phi) * std::sin(delta) +
                          std::cos(phi) * std::cos(delta) * std::sin(w0));
      if (declination < referenceDeclinationDeg(doy)) {
        reference = sum;
      } else {
        // Beyond the declination's bound: the day of the year the earth's
        // distance is taken for, a fraction of a per mille.
        EXPECT_NEAR(day, (reference + sum) / 2.0,
                    std::fabs(sum - reference) / 2.0 + 0.001 * day + 1.0)
            << where;
      }
    }
    double hourly = 0.0;
    for (int hour = 0; hour < 24; ++hour) {
      const double h = g.topOfAtmosphereRadiation(c.day, c.month, hour, hour + 1.0, c.latitude);
      EXPECT_GE(h, 0.0) << where;
      EXPECT_LE(h, 1.034 * 1367.0) << where;
      hourly += h;
    }
    EXPECT_NEAR(hourly, day, 1e-6 * day + 1e-9) << where;
    double sunrise = 0.0;
    double sunset = 0.0;
    g.sunriseSunset(c.day, c.month, sunrise, sunset, c.latitude, 9.5);
    const double daylight = g.daylightHours(c.day, c.month, -12.0, 36.0, c.latitude) -
                            g.daylightHours(c.day, c.month, -12.0, 0.0, c.latitude) -
                            g.daylightHours(c.day, c.month, 24.0, 36.0, c.latitude);
    EXPECT_NEAR(daylight, c.daylight >= 0.0 ? c.daylight : sunset - sunrise, 0.05) << where;
  }
  // The day: 1 January at 48.5 degrees north, about 2400 Wh/m2.
  const SolarGeometry g = geometryAt(48.5, 9.5, 15.0);
  EXPECT_NEAR(g.topOfAtmosphereRadiation(1, 1, 0.0, 24.0, 48.5), 2400.0, 20.0);
  // A window over midnight takes the sun of the day before and after.
  EXPECT_NEAR(g.topOfAtmosphereRadiation(1, 1, -12.0, 12.0, 48.5),
              g.topOfAtmosphereRadiation(31, 12, 12.0, 24.0, 48.5) +
                  g.topOfAtmosphereRadiation(1, 1, 0.0, 12.0, 48.5),
              1e-6);
}

}  // namespace
