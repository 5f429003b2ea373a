// Solar geometry of a sub-model's model area: the operations of its
// SolarGeometry, which holds the area's position.

#include "core/submodel.h"

// Works from the position that storeSettings copied into solar; a dummy sub-model returns before
// that and keeps the defaults.
double teilmodellklasse::solarDeclination(std::int64_t day, int month) const {
  return solar.solarDeclination(day, month);
}

double teilmodellklasse::equationOfTime(std::int64_t day, int month) const {
  return solar.equationOfTime(day, month);
}

// The position comes from the arguments, not from the latitude and longitude members, so a caller
// can ask for a point other than the area's own.
double teilmodellklasse::solarElevation(std::int64_t day, int month, double latitudeDeg,
                                        double longitudeDeg, double clockHour) const {
  return solar.solarElevation(day, month, latitudeDeg, longitudeDeg, clockHour);
}

double teilmodellklasse::sunPosition(std::int64_t day, int month, double& azimuth,
                                     double& elevation, double latitudeDeg, double longitudeDeg,
                                     double clockHour) const {
  return solar.sunPosition(day, month, azimuth, elevation, latitudeDeg, longitudeDeg, clockHour);
}

double teilmodellklasse::incidenceCosine(double azimuth1, double zenith1, double azimuth2,
                                         double zenith2) const {
  return solar.incidenceCosine(azimuth1, zenith1, azimuth2, zenith2);
}

void teilmodellklasse::sunriseSunset(std::int64_t day, int month, double& sunrise,
                                     double& sunset, double latitudeDeg,
                                     double longitudeDeg) const {
  solar.sunriseSunset(day, month, sunrise, sunset, latitudeDeg, longitudeDeg);
}

// Call after runTimeStep, which sets currentDate; an inactive sub-model leaves the date unchanged.
// Units differ: the shift to the step end is in hours, the interval in minutes, so a daily step
// stamped at its start passes 24 and 1440. Not const, because the results are kept in solar.
int teilmodellklasse::computeDaylightFraction() {
  return solar.computeDaylightFraction(currentDate, hoursToIntervalEnd, timeInterval);
}
