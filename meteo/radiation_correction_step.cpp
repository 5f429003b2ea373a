// The step of the radiation and temperature correction: the step is split
// into sub-steps, each with the sun at the middle of its daylight; per cell
// the direct radiation on the slope is summed over the sub-steps and divided
// by what a horizontal surface receives.

#include <algorithm>
#include <cmath>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "meteo/radiation_correction.h"

namespace {

// Clear-sky direct radiation: the solar constant (core), the transmissivity
// of the atmosphere for a vertical path (the path through the air grows
// with 1 / cos(zenith)); the sun counts from an elevation of about 1 degree
// on [rad].
constexpr double kClearSkyTransmissivity = 0.86;
constexpr double kAirMassExponent = 0.9;
constexpr double kMinSunElevation = 0.017;

// A sub-step with more than this share in darkness counts wholly as night;
// one with less than the second share in daylight is flagged as night.
constexpr double kNightShare = 0.95;
constexpr double kMinDaylightShare = 0.05;

// A slope receives at most this multiple of the flat-surface radiation of a
// sub-step (a steep slope facing a low sun).
constexpr double kMaxIncidenceRatio = 5.0;
// Relative sunshine below this counts as overcast: no direct sun, the slope
// gets what a flat surface gets.
constexpr double kOvercastSunshine = 0.1;
// Ratios at or below the floor are corrected with -ln(floor) = 1.6094.
constexpr double kRatioFloor = 0.2;
constexpr double kMinusLogRatioFloor = 1.6094;
// Weight of the temperature correction without sunshine data.
constexpr double kDefaultSunshineWeight = 0.5;
// The last sub-step centre may lie this much past the step end [h]
// (rounding of the sub-step sums).
constexpr double kStepEndTolerance = 0.01;

}  // namespace

double incidenceFactor(const SolarGeometry& solar, const SubstepSun& sun, double aspectDeg,
                       double slopeDeg, bool shaded, bool overcast) {
  if (sun.nightFlag != 0 || shaded) return 0.0;
  const double toRadians = kPiRounded9 / 180.0;
  double k =
      solar.incidenceCosine(aspectDeg * toRadians, slopeDeg * toRadians, sun.azimuth, sun.zenith);
  if (k <= 0.0) {
    k = 0.0;  // the slope faces away from the sun
  } else if (overcast) {
    k = sun.cosZenith;
  }
  return std::min(k, kMaxIncidenceRatio * sun.cosZenith);
}

double clearSkyDirectRadiation(double hours, double dayFraction, double zenith) {
  const double elevation = kPiRounded9 / 2.0 - zenith;  // [rad]
  if (!(elevation > kMinSunElevation)) return 0.0;
  // The path through the air grows with 1 / cos(zenith).
  return kSolarConstant * hours * dayFraction *
         std::pow(kClearSkyTransmissivity, kAirMassExponent / std::cos(zenith));
}

double exposedTemperature(double temperature, double ratio, double scaling, double weight,
                          bool sunWasUp) {
  if (ratio > kRatioFloor) return temperature + std::log(ratio) * scaling * weight;
  return temperature - (sunWasUp ? 1.0 : 0.0) * kMinusLogRatioFloor * scaling * weight;
}

SubstepSun expokorrklasse::substepSun(std::int64_t day, int month, double centre, double length,
                                      double sunrise, double sunset) const {
  const double a = centre - length / 2.0;
  const double b = centre + length / 2.0;
  const double rise = std::fmod(sunrise + kHoursPerDay, kHoursPerDay);
  const double set = std::fmod(sunset + kHoursPerDay, kHoursPerDay);

  // Darkness of the sub-step before sunrise and after sunset [h].
  double beforeRise = 0.0;
  double afterSet = 0.0;
  SolarGeometry::darkHoursInWindow(a, b, length, rise, set, beforeRise, afterSet);

  SubstepSun sun;
  double night = (beforeRise + afterSet) / length;
  if (night > 1.0) night -= 1.0;
  if (night > kNightShare) {
    sun.nightFlag = 1;
    sun.dayFraction = 0.0;
    night = 1.0;
  } else {
    sun.dayFraction = 1.0 - night;
    sun.nightFlag = sun.dayFraction < kMinDaylightShare ? 1 : 0;
  }
  if (sun.nightFlag != 0) return sun;

  // The sun at the middle of the sub-step's daylight.
  double azimuth = 0.0;
  double elevation = 0.0;
  sunPosition(day, month, azimuth, elevation, latitude, longitude,
              centre - night * length / 2.0 + beforeRise);
  sun.azimuth = azimuth;
  sun.zenith = kPiRounded9 / 2.0 - elevation;
  sun.cosZenith = std::cos(sun.zenith);
  sun.radiation = clearSkyDirectRadiation(length, sun.dayFraction, sun.zenith);
  return sun;
}

bool expokorrklasse::isValidCell(int row, int col) const {
  if (zoneGrid[row][col] == nodata) return false;
  if (mpiRegionGrid != nullptr && mpiRegionGrid[row][col] != mpiRank) return false;
  return spinUpSwitch == 0 || masterHruGrid == nullptr || masterHruGrid[row][col] != nodata;
}

void expokorrklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                 std::int64_t year) {
  if (nightTemperatureGrid) {
    forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
      if (isValidCell(row, col)) nightTemperatureGrid[row][col] = temperatureGrid[row][col];
    });
  }
  if (flowControl == 0) return;
  if (stepCounter < updateInterval) {
    ++stepCounter;
    // The ratio stays until the next computation; the corrected temperature
    // follows the temperature of every step.
    if (correctsTemperature()) updateCorrectedTemperature();
    if (correctsTemperature()) writeGridOutput(corrTemperatureIndex, 1, false);
    return;
  }
  stepCounter = 1;
  teilmodellklasse::runTimeStep(hour, day, month, year);

  const int m = static_cast<int>(month);
  double sunrise = 0.0;
  double sunset = 0.0;
  sunriseSunset(day, m, sunrise, sunset, latitude, longitude);
  resetStepGrids();

  const double stepEnd = static_cast<double>(hour) + hoursToIntervalEnd;  // E [h]
  const double stepHours = timeInterval / kMinutesPerHour;                // L [h]
  const double n = splittingCount;
  const double length = stepHours / n;  // Δ [h]
  const double endBound = localTimeShift + stepEnd + kStepEndTolerance;
  flatRadiationSum = 0.0;
  const int substeps = splittingCount;
  int substep = 0;
  for (double centre = stepEnd - stepHours * (1.0 - 0.5 / n) + localTimeShift; centre < endBound;
       centre += length) {
    ++substep;
    const SubstepSun sun = substepSun(day, m, centre, length, sunrise, sunset);
    flatRadiationSum += sun.cosZenith * sun.radiation;

    resetShadow();
    if (sun.nightFlag == 0 && usesShading() && spinUpSwitch == 0 && mpiRank == 0) {
      castTerrainShadows(
          ShadingGrids{nrows, ncols, cellsize, nodata, elevationGrid, zoneGrid, shadowGrid.get()},
          sun.azimuth, kPiRounded9 / 2.0 - sun.zenith);
    }
    accumulateRadiationFactors(sun);
    // The shadow's aggregates follow every sub-step, its file only the last.
    writeGridOutput(shadowIndex, 1, substep < substeps);
  }
  applyCorrection();
  writeOutputs();
}

void expokorrklasse::resetShadow() {
  // With shading on the master process the whole grid is shaded, whatever
  // the process of a cell.
  const bool anyRegion = mpiRank == 0 && usesShading();
  forEachCell(shadowFirstRow, shadowLastRow, nullptr, ncols, [&](int r, int c) {
    if (zoneGrid[r][c] == nodata) return;
    if (!anyRegion && mpiRegionGrid != nullptr && mpiRegionGrid[r][c] != mpiRank) return;
    if (spinUpSwitch != 0 && masterHruGrid != nullptr && masterHruGrid[r][c] == nodata) return;
    shadowGrid[r][c] = 0.0;
  });
}

void expokorrklasse::resetStepGrids() {
  if (correctsTemperature()) {
    forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
      corrTemperatureGrid[row][col] = isValidCell(row, col) ? temperatureGrid[row][col] : nodata;
    });
  }
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (!isValidCell(row, col)) return;
    correctionGrid[row][col] = 0.0;
    ieffMaxGrid[row][col] = 0.0;
  });
}

void expokorrklasse::accumulateRadiationFactors(const SubstepSun& sun) {
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (!isValidCell(row, col)) return;
    const bool shaded = !(shadowGrid[row][col] < 0.5);
    const bool overcast = sunshineGrid != nullptr && sunshineGrid[row][col] < kOvercastSunshine;
    const double k = incidenceFactor(solar, sun, slopeAspectGrid[row][col],
                                     slopeAngleGrid[row][col], shaded, overcast);
    correctionGrid[row][col] += k * sun.radiation;
  });
}

void expokorrklasse::applyCorrection() {
  const double flat = flatRadiationSum;
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (!isValidCell(row, col)) return;
    ieffMaxGrid[row][col] = correctionGrid[row][col];
    correctionGrid[row][col] = flat > 0.0 ? correctionGrid[row][col] / flat : 0.0;
  });
  if (correctsTemperature()) updateCorrectedTemperature();
}

void expokorrklasse::updateCorrectedTemperature() {
  const bool sunWasUp = flatRadiationSum > 0.0;
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (!isValidCell(row, col)) return;
    const double w = sunshineGrid != nullptr ? sunshineGrid[row][col] : kDefaultSunshineWeight;
    corrTemperatureGrid[row][col] = exposedTemperature(
        temperatureGrid[row][col], correctionGrid[row][col], tkorrScaling, w, sunWasUp);
  });
}

void expokorrklasse::writeOutputs() {
  writeGridOutput(correctionIndex, 1, false);
  if (correctsTemperature()) writeGridOutput(corrTemperatureIndex, 1, false);
}
