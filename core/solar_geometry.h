#pragma once
// Solar geometry of the model area: declination, equation of time, the sun's
// elevation and azimuth for a clock time, the incidence of the sun on a sloped
// surface, sunrise and sunset, and the share of a time step in daylight.
//
// Every sub-model holds one of these through the sub-model base; the base
// fills latitude, longitude, referenceMeridian and localTimeShift from the
// [coordinates] of the run. All operations use a 365-day year (a 29 February
// counts as 1 March) and convert degrees to radians with the member `pi`.
// Dates are day 1..31 and month 1..12.

#include <array>
#include <cstdint>

#include "core/model_date.h"

class SolarGeometry {
 public:
  // The equation of time on the first day of December, January, February, ...,
  // December, January [min]; index 1 is January, so a date's value runs
  // linearly from its month's entry towards the next one.
  static constexpr std::array<double, 14> kEquationOfTimeTable = {
      11.3, -3.2, -13.6, -12.6, -4.2, 2.8, 2.5, -3.5, -6.3, -0.3, 10, 16.4, 11.3, -3.2};

  // Declination [degrees] of the sun on the date.
  double solarDeclination(std::int64_t day, int month) const;
  // Equation of time [h]: true solar time minus mean solar time.
  double equationOfTime(std::int64_t day, int month) const;
  // Angle between the sun and the horizon [degrees], negative when the sun is
  // below the horizon; clockHour in the time of referenceMeridian.
  double solarElevation(std::int64_t day, int month, double latitudeDeg, double longitudeDeg,
                        double clockHour) const;
  // Azimuth [rad] of the sun from north through east (returned and written to
  // `azimuth`) and its elevation [rad] (negative below the horizon).
  double sunPosition(std::int64_t day, int month, double& azimuth, double& elevation,
                     double latitudeDeg, double longitudeDeg, double clockHour) const;
  // Cosine of the angle between two directions given as azimuth and zenith
  // angle [rad]. With a surface's aspect and slope as the first and the sun's
  // azimuth and zenith angle as the second it is the cosine of incidence.
  double incidenceCosine(double azimuth1, double zenith1, double azimuth2, double zenith2) const;
  // Sunrise and sunset as clock hours of referenceMeridian (they may lie
  // outside 0..24 by the longitude and equation-of-time shift). With the sun
  // up all day: sunrise 0 and sunset 24; with the sun down all day: sunrise
  // and sunset both 12. These two cases get no shift.
  void sunriseSunset(std::int64_t day, int month, double& sunrise, double& sunset,
                     double latitudeDeg, double longitudeDeg) const;
  // Darkness in the window from clock hour `start` to `end` [h], with sunrise
  // and sunset as clock hours in [0, 24): the hours before a sunrise that
  // falls into the window, and the hours after sunset (the whole window when
  // it lies in the night: `nightHours`). Daylight may run over clock
  // midnight (sunset before sunrise).
  static void darkHoursInWindow(double start, double end, double nightHours, double sunrise,
                                double sunset, double& beforeSunrise, double& afterSunset);
  // What reaches a horizontal surface at the top of the atmosphere at
  // latitudeDeg (and the area's longitude) from clock hour `start` to `end`,
  // counted from the midnight that begins day `day` of `month` (the window
  // may reach into the days before and after): the radiation [Wh/m2] of the
  // sun's path with the earth's distance from the sun, and the hours with
  // the sun's centre above the horizon [h]. Polar day and night need no
  // special case.
  double topOfAtmosphereRadiation(std::int64_t day, int month, double start, double end,
                                  double latitudeDeg) const;
  double daylightHours(std::int64_t day, int month, double start, double end,
                       double latitudeDeg) const;
  // Fills the daylight members for the time step whose data carry the date
  // `date` (its hour and day and month), that ends hoursToIntervalEnd [h]
  // after the data's hour and lasts timeInterval [min]; returns nightFlag.
  int computeDaylightFraction(const ModelDate& date, double hoursToIntervalEnd,
                              double timeInterval);

  // --- members ----------------------------------------------------------------
  double latitude = 0.0;           // [degrees north] of the model area
  double longitude = 0.0;          // [degrees east] of the model area
  double referenceMeridian = 0.0;  // [degrees east] meridian of the area's clock time
  double localTimeShift = 0.0;     // [h] shift of the data's time stamps to local time

  // Results of computeDaylightFraction for the current step.
  double daylightFraction = 0.0;        // [-] share of the step in daylight, 0..1
  double nightFraction = 0.0;           // [-] share of the step in darkness, 0..1
  double darkHoursBeforeSunrise = 0.0;  // [h] of the step before sunrise
  double darkHoursAfterSunset = 0.0;    // [h] of the step after sunset
  int nightFlag = 0;                    // 1 when the step counts as night
  double sunriseHour = 0.0;             // [h] clock hour in [0, 24)
  double sunsetHour = 0.0;              // [h] clock hour in [0, 24)

  double pi = kPiRounded9;                              // used for every degree/radian conversion
  double degreesPerRadian = kDegreesPerRadianRounded9;  // kept for the sub-models
  std::array<double, 14> equationOfTimeTable = kEquationOfTimeTable;  // [min]

 private:
  enum class PolarCase { none, sunAlwaysUp, sunAlwaysDown };

  // Day of the year 1..365 (February always has 28 days).
  static std::int64_t dayOfYear(std::int64_t day, int month);
  // The product tan(latitude) * tan(declination) whose arc cosine gives the
  // half day length; beyond +1 the sun never sets, below -1 it never rises.
  double sunsetArgument(std::int64_t day, int month, double latitudeDeg) const;
  static PolarCase polarCase(double sunsetArgument);
  // Integrates the sun over the window of topOfAtmosphereRadiation: adds its
  // radiation [Wh/m2] and daylight [h].
  void sunOverWindow(std::int64_t day, int month, double start, double end, double latitudeDeg,
                     double& radiation, double& hours) const;
  double radians(double degrees) const { return degrees * pi / 180.0; }
};
