// The potential step of the evapotranspiration model: the sun of the step,
// the relative sunshine store and, per cell, radiation and the potential
// transpiration, interception evaporation and soil evaporation.

#include <algorithm>
#include <cmath>
#include <iomanip>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/step_state.h"
#include "evaporation/evapotranspiration_formulas.h"
#include "evaporation/evapotranspiration_model.h"
#include "tables/landuse_record.h"
#include "tables/multilayer_landuse_record.h"

using namespace evapotranspiration;

namespace {

// Computes the potential evapotranspiration of one time step. computePotentialET sets the local
// date, has prepareStep work out what holds for the whole region (sun positions, transmissivity,
// temperature amplitude, state of the sunshine store) and then runs computeCell over the cells.
// There the radiation comes first, since each of the methods numbered below follows it:
// Penman-Monteith layer by layer, the others with one value per cell. The sunshine store and its
// two counters live on from step to step, so steps have to run in the order of time;
// carryStepState names that state.
enum Method : int { kPenmanMonteith = 1, kHamon = 2, kWendling = 3, kHaude = 4 };
// Shorter steps use the sunshine store, longer ones split the temperature into day and night. A
// step of exactly 720 minutes does neither.
constexpr double kHalfDayMinutes = 720.0;       // [min]
constexpr double kMaxGlobalRadiation = 1260.0;  // [W/m²] cap of the global radiation
// The cosine is a divisor in the exponent of the clear-sky sum; 0.017 is a sun about 1 degree
// above the horizon.
constexpr double kLowSunCosine = 0.017;         // [-] sun too low for a clear-sky sum
constexpr double kReferencePressure = 1013.0;   // [hPa] of the optical air mass
// Also the relative sunshine put into the store when no daylight step was counted.
constexpr double kNightSunshineCloudiness = 0.5;  // [-] cloudiness assumed at night
constexpr double kDaylightShare = 0.05;         // [-] daylight share of a day step
constexpr double kPartShare = 0.01;             // [-] smallest day or night part computed
// Taken off before rounding up, so that 12.0005 h of daylight give 12 sub-intervals and not 13.
constexpr double kSubIntervalTolerance = 0.001;  // [h]
constexpr double kDaysPerYear = 365.0;
constexpr double kMeanMonthDays = 30.5;
constexpr double kTransmissivityDayShift = 10.0;  // [d]
// Cloudiness from the relative radiation K: 0.997 + 0.4473 K - 1.4059 K².
constexpr double kCloudiness0 = 0.997;
constexpr double kCloudiness1 = 0.4473;
constexpr double kCloudiness2 = -1.4059;
// Hamon's open-water correction needs more ponding than this [mm].
constexpr double kHamonPondingThreshold = 5.0;

// Coefficients in rising powers. It serves both directions: sunshine to radiation with the
// radiation coefficients, radiation to sunshine with CS.
double cubic(const std::array<double, 4>& c, double x) {
  return c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x;
}

}  // namespace

void verdunstungsmodellklasse::prepareStep(std::int64_t day, std::int64_t month) {
  const int m = static_cast<int>(month);
  dayOfYear = static_cast<int>(day);
  // Adds the lengths of the months before this one, counted from index 1: 1 February gives 31 + 1
  // = 32.
  for (int i = 1; i < m; ++i) dayOfYear += daysPerMonth[i];

  stepNightFlag = computeDaylightFraction();
  const double d = solar.daylightFraction;
  const double stepHours = timeInterval / kMinutesPerHour;
  if (method == kHamon || method == kHaude) {
    // The flag sends computeCellRadiation into its night branch, so these methods get a radiation
    // of 0 and never touch the sun table.
    stepNightFlag = 1;  // no solar geometry
  } else if (stepNightFlag == 0 && !(hasInput(kRadiationBit) && hasInput(kSunshineBit))) {
    // Steps with more than a day of daylight would need more sun positions
    // than the table holds: they share its 24 sub-intervals.
    subIntervalCount = static_cast<int>(std::ceil(stepHours * d - kSubIntervalTolerance));
    // At least one, because the count is the divisor on the next line and a very short daylight
    // would round to 0.
    subIntervalCount = std::clamp(subIntervalCount, 1, kMaxSunSubIntervals);
    // Taken from the limited count, so the sub-intervals still cover the whole daylight: 12.3 h in
    // 13 parts of about 0.946 h.
    subIntervalHours = stepHours * d / subIntervalCount;
    for (int i = 1; i <= subIntervalCount; ++i) {
      // The middle of sub-interval i, counted from sunrise. For a 24 h step ending at hour 24,
      // with 6 dark hours and parts of 1 h, i = 1 gives 24 - 24 + 6 + 0.5 = 6.5. The hour is the
      // local one, which computePotentialET has set before.
      const double hour = static_cast<double>(currentDate.hour) + hoursToIntervalEnd - stepHours +
                          solar.darkHoursBeforeSunrise + (i - 0.5) * subIntervalHours;
      double azimuth = 0.0;
      double elevation = 0.0;
      sunPosition(day, m, azimuth, elevation, latitude, longitude, hour);
      // The zenith angle is a right angle less the elevation. The table is filled from index 1.
      cosZenith[static_cast<std::size_t>(i)] = std::cos(0.5 * kPiRounded9 - elevation);
    }
    // An approximate day count, shifted by 10 days: about 20 December it reaches 365, a full turn
    // of the cosine, so the amplitude then counts in full and half a year later with the opposite
    // sign.
    const double dayOfSeason =
        kMeanMonthDays * (m - 1) + kTransmissivityDayShift + static_cast<double>(day);
    const double season = std::cos(kTwoPiRounded11 * dayOfSeason / kDaysPerYear);
    transmissivity = transmissivityMean + transmissivityAmplitude * season;
  }

  // Relative sunshine store of steps shorter than half a day: summed over
  // the daylight steps, turned into the day's mean when night falls.
  if (timeInterval < kHalfDayMinutes) {
    // A small state machine. The first daylight step clears the store and starts counting, later
    // ones raise the count, and the first dark step turns the sum into a mean. Further dark steps
    // leave that mean alone, for the night branch of computeCellRadiation to read.
    if (d > kDaylightShare) {
      if (daylightActive != 0) {
        ++daylightSteps;
      } else {
        forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
          if (isDomainCell(r, c)) ssdTemp[r][c] = 0.0;
        });
        daylightActive = 1;
        // Counts the step now starting, whose sunshine is added later in the same step, when the
        // cells are computed.
        daylightSteps = 1;
      }
    } else if (daylightActive != 0) {
      forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
        if (!isDomainCell(r, c)) return;
        // Ten steps with a sum of 6.0 give 0.6. The test keeps a count of 0, which carryStepState
        // admits, from becoming a divisor.
        ssdTemp[r][c] = daylightSteps < 1 ? kNightSunshineCloudiness
                                          : ssdTemp[r][c] / daylightSteps;
      });
      daylightActive = 0;
    }
  }

  if (method == kPenmanMonteith && timeInterval > kHalfDayMinutes) {
    const double x = static_cast<double>(day);
    // The monthly values stand for mid-month. Up to day 15 the way leads from the previous month:
    // 5 January lies 20.5 of 30.5 days along it, about 0.67 from December to January. After that
    // it leads to the next month, and the 31st is halfway. Indices 0 and 13 serve the turn of the
    // year.
    if (day <= 15) {
      dailyAmplitude = interpolateLinear(-15.5, monthlyAmplitude[static_cast<std::size_t>(m - 1)],
                                         15.0, monthlyAmplitude[static_cast<std::size_t>(m)], x);
    } else {
      dailyAmplitude = interpolateLinear(16.0, monthlyAmplitude[static_cast<std::size_t>(m)],
                                         daysPerMonth[m] + 15.0,
                                         monthlyAmplitude[static_cast<std::size_t>(m + 1)], x);
    }
    // Moves part of the amplitude between day and night over the year. It is added to the day's
    // share and taken from the night's, so their sum stays 1.
    annualTerm = annualVariability * std::cos(kTwoPiRounded11 * dayOfYear / kDaysPerYear);
  }
}

void verdunstungsmodellklasse::carryStepState(step_state::Carried& carried) {
  // Longer steps overwrite the store each time, so nothing in it has to outlive a step.
  if (flowControl == 0 || timeInterval >= kHalfDayMinutes || !ssdTemp.grid) return;
  if (method == kHamon || method == kHaude) return;  // no sunshine store
  // A day of steps of a minute at the most.
  const int steps = static_cast<int>(kMinutesPerDay);
  // The counters belong with the grid: without the count the sum could not be turned into a mean,
  // and without the flag the next daylight step would clear it.
  carried.count("daylightActive", daylightActive, 0, 1);
  carried.count("daylightSteps", daylightSteps, 0, steps);
  const OwnedGrid& store = ssdTemp.grid;
  // A step adds a relative sunshine of at most 1, so the number of steps in a day is also the
  // upper bound of the sum.
  carried.grid(
      "SSDTemp", store.get(), store.firstRow(), store.lastRow(), ncols, nodata,
      [this](std::int64_t r, std::int64_t c) {
        return isDomainCell(static_cast<int>(r), static_cast<int>(c));
      },
      range::between(0.0, steps).in("(relative sunshine summed over the day's daylight steps)"));
}

void verdunstungsmodellklasse::writeProgressLine(const char* name, std::int64_t hour,
                                                 std::int64_t day, std::int64_t month,
                                                 std::int64_t year) const {
  // Values below 1 count as 1, which also keeps 0 out of the modulo below.
  const std::int64_t interval = progressInterval < 1 ? 1 : progressInterval;
  const std::int64_t hourAtStepEnd = hour + static_cast<std::int64_t>(hoursToIntervalEnd);
  // Judged by the hour at the end of the step: an interval of 6 lets 6, 12, 18 and 24 through. The
  // line itself shows the hour of the data.
  if (interval != 1 && hourAtStepEnd % interval != 0) return;
  *diagnostics << std::setw(kProgressNameWidth) << name << " "
               << dateText(ModelDate{hour, day, month, year}) << " " << hour << ". h "
               << "(time of meteo data)" << kEndEntry;
}

void verdunstungsmodellklasse::computePotentialET(std::int64_t hour, std::int64_t day,
                                                  std::int64_t month, std::int64_t year) {
  if (flowControl == 0) return;
  // The conversion drops the fraction: hour 12 with a shift of 0.5 stays 12.
  const std::int64_t localHour =
      static_cast<std::int64_t>(static_cast<double>(hour) + localTimeShift);
  // Set ahead of prepareStep, which places the sun with this local hour.
  currentDate = ModelDate{localHour, day, month, year};
  // The progress line, like every module's, tells the time of the data.
  writeProgressLine("pot. evaptranspir.", hour, day, month, year);
  currentMonth = static_cast<int>(month);
  currentDay = static_cast<int>(day);

  startStatisticsStep();
  // Must come before the cells, which read the night flag, the sun table and the amplitude but do
  // not set them.
  prepareStep(day, month);
  forEachCell(firstRow, lastRow, validColumnRange, ncols,
              [&](int row, int col) { computeCell(row, col); });
  copyResponseUnitValues();
  addStatistics();
  // The local hour was needed for the sun only; from here on the date carries the hour of the data
  // again.
  currentDate.hour = hour;
  writeStepOutputs(year, month, day, hour);
}

// Besides the returned values it fills the cloudiness and the corrected radiation, updates the
// sunshine store and may change the radiation input. It therefore has to run exactly once per cell
// and step.
verdunstungsmodellklasse::CellRadiation verdunstungsmodellklasse::computeCellRadiation(
    int row, int col, double temperature) {
  CellRadiation out;
  const auto& r = radiationCoefficients;
  double global = 0.0;  // [Wh/m²] G
  if (stepNightFlag != 0) {
    // The dark hours have no sunshine of their own and take what the store holds: after short
    // steps the mean of the past daylight.
    out.relativeSunshine = ssdTemp[row][col];
    cloudinessGrid[row][col] = kNightSunshineCloudiness;
    correctedRadiation[row][col] = 0.0;
    return out;
  }
  double clearSky = 0.0;  // [Wh/m²] S
  // The sub-interval around the highest sun: 12 give index 7, and 1 gives index 1.
  const std::size_t middle = static_cast<std::size_t>(subIntervalCount / 2 + 1);
  // With both inputs given no clear-sky sum is needed, and the sun table, which prepareStep then
  // leaves unfilled, is not read because that test comes first. With a sun too low the sum stays
  // 0, and so does a global radiation derived from it.
  if ((radiationGrid != nullptr && sunshineGrid != nullptr) || cosZenith[middle] <= kLowSunCosine) {
    if (sunshineGrid != nullptr) {
      out.relativeSunshine = sunshineGrid[row][col];
      out.relativeRadiation = cubic(r, out.relativeSunshine);
    }
  } else {
    const double pressure = airPressureGrid != nullptr
                                ? airPressureGrid[row][col]
                                : airPressureAtElevation(elevationGrid[row][col], temperature);
    for (int i = 1; i <= subIntervalCount; ++i) {
      const double cz = cosZenith[static_cast<std::size_t>(i)];
      // Transmissivity to the power of the air mass, times the cosine for the flat ground. At 1013
      // hPa, a cosine of 0.5 and a transmissivity of 0.7 this is 0.7² * 0.5 = 0.245 of the solar
      // constant.
      clearSky += kSolarConstant * subIntervalHours *
                  std::pow(transmissivity, (pressure / kReferencePressure) / cz) * cz;
    }
    if (sunshineGrid != nullptr) {
      out.relativeSunshine = sunshineGrid[row][col];
      out.relativeRadiation = cubic(r, out.relativeSunshine);
    } else if (clearSky > 0.0) {
      // Measured radiation can exceed the clear-sky sum; the ratio is then held at 1.
      out.relativeRadiation = std::clamp(radiationGrid[row][col] / clearSky, 0.0, 1.0);
      // Below the threshold the cubic is no measure of sunshine: the coefficients proposed in the
      // set-up's error message give 0.072 at a relative radiation of 0.
      out.relativeSunshine = out.relativeRadiation <= sunshineThreshold
                                 ? 0.0
                                 : std::clamp(cubic(CS, out.relativeRadiation), 0.0, 1.0);
    }
  }
  const double s = out.relativeSunshine;
  const double c = radiationCorrectionGrid != nullptr ? radiationCorrectionGrid[row][col] : 1.0;
  if (radiationGrid != nullptr) {
    global = radiationGrid[row][col];
    if (radiationCorrectionGrid != nullptr) {
      // Only the direct share follows the correction factor. With r[0] = 0.25, sunshine 0.8 and a
      // factor of 1.2 the radiation grows by 0.75 * 0.8 * 0.2, to 1.12 times the measured value.
      global *= (1.0 - r[0]) * s * (c - 1.0) + 1.0;
      // Written back into the input, so later readers in this step see the corrected radiation; a
      // second pass would correct it again.
      radiationGrid[row][col] = global;
    }
  } else if (radiationCorrectionGrid != nullptr) {
    // The diffuse part r[0] stays as it is and the sunshine terms are scaled. A factor of 1 gives
    // the same result as the branch below.
    global = (r[0] + c * (r[1] * s + r[2] * s * s + r[3] * s * s * s)) * clearSky;
  } else {
    global = out.relativeRadiation * clearSky;
  }
  // A step of half a day or more keeps only its own sunshine: a store that
  // only grew would give relative sunshine above 1 in the polar night.
  if (timeInterval < kHalfDayMinutes) {
    ssdTemp[row][col] += s;
  } else {
    ssdTemp[row][col] = s;
  }
  // The cap holds for the hours of daylight in the step: half a day of light in 24 h allows 1260 *
  // 24 * 0.5 = 15120 Wh/m².
  global = std::min(global, kMaxGlobalRadiation * timeInterval / kMinutesPerHour *
                                solar.daylightFraction);
  double albedo = albedoGrid != nullptr ? albedoGrid[row][col] : 0.0;
  if (isOpenWater(row, col)) albedo = Albedo_OpenWater;
  out.netShortwave = (1.0 - albedo) * global;
  const double k = out.relativeRadiation;
  // The parabola rises to about 1.03 near k = 0.16, hence the limit of 1; at k = 1 it has fallen
  // to 0.04, and beyond that the sky counts as clear.
  cloudinessGrid[row][col] =
      k > 1.0 ? 0.0 : std::min(1.0, kCloudiness0 + kCloudiness1 * k + kCloudiness2 * k * k);
  correctedRadiation[row][col] = global;
  return out;
}

void verdunstungsmodellklasse::computeCell(int row, int col) {
  if (!isComputedCell(row, col)) {
    for (int k = 0; k <= layerCount; ++k) {
      potTranspiration[static_cast<std::size_t>(k)][row][col] = nodata;
      potInterceptionEvap[static_cast<std::size_t>(k)][row][col] = nodata;
    }
    potentialEvaporation[row][col] = nodata;
    return;
  }
  const double temperature = temperatureGrid[row][col];
  const CellRadiation radiation = computeCellRadiation(row, col, temperature);
  // Has to be 0 before the layers run, because penmanMonteithCell adds the soil evaporation of
  // each layer to it.
  potentialEvaporation[row][col] = 0.0;
  realEvaporation[row][col] = 0.0;
  snowEvaporation[row][col] = 0.0;
  if (method == kPenmanMonteith) {
    penmanMonteithCell(row, col, radiation);
    return;
  }
  const double e = std::max(0.0, singleLayerEvaporation(row, col, correctedRadiation[row][col]));
  // Negative values (Hamon or Haude with odd factors) are no evaporation,
  // for the soil no more than for the plants.
  const double cover = coverageGrids[1][row][col];
  // With one layer the cell's total and layer 1 are the same value, so both entries get it.
  potTranspiration[0][row][col] = e;
  // The soil evaporates where no plants cover it: a cover of 0.8 and 5 mm leave 1 mm.
  potentialEvaporation[row][col] = (1.0 - cover) * e;
  potInterceptionEvap[0][row][col] = e;
  realTranspiration[0][row][col] = 0.0;
  realTranspiration[1][row][col] = 0.0;
  potTranspiration[1][row][col] = e;
  potInterceptionEvap[1][row][col] = e;
}

double verdunstungsmodellklasse::singleLayerEvaporation(int row, int col, double globalRadiation) {
  const double t = temperatureGrid[row][col];
  const int m = currentMonth;
  if (method == kHamon) {
    const double day = currentDay;
    const auto pec = [this](int i) { return PEC[static_cast<std::size_t>(i)]; };
    // Interpolates between mid-month factors as prepareStep does for the amplitude, but with other
    // end points: day 1 lies 16 of 30 days along the way from the previous month.
    const double factor =
        day <= 15 ? interpolateLinear(-15.0, pec(m - 1), 15.0, pec(m), day)
                  : interpolateLinear(16.0, pec(m), daysPerMonth[m] + 16.0, pec(m + 1), day);
    double e = hamonEvaporation(t, factor, solar.daylightFraction, timeInterval);
    const double landuse = landuseLayerGrids[1][row][col];
    // A cell without land use keeps the plain Hamon value.
    const double h = landuse == nodata || landuseTable == nullptr
                         ? 1.0
                         : landuseTable[static_cast<int>(landuse)].ETPHamonFactor;
    // A land-use factor other than 1 takes precedence: the open-water correction below is then not
    // applied, even in a lake cell.
    if (h != 1.0) return e * h;
    // The two pointers are set only when lakes are switched on, so they are tested before the
    // grids are read.
    if (lakeFlowControl != 0 && pondingGrid != nullptr && lakeCodesGrid != nullptr &&
        pondingGrid[row][col] > kHamonPondingThreshold && lakeCodesGrid[row][col] != nodata) {
      e *= HamonCorrectionOpenWater;
    }
    return e;
  }
  if (method == kWendling) {
    double albedo = albedoGrid[row][col];
    if (isOpenWater(row, col)) albedo = Albedo_OpenWater;
    return wendlingEvaporation(globalRadiation, albedo, fk, t, timeInterval);
  }
  // Haude, with the values at 14 h.
  double deficit = 0.0;
  if (humidityGrid != nullptr) {
    deficit = 1.0 - humidityGrid[row][col];
  } else {
    const double x = vapourPressureGrid[row][col] / haudeSaturationPressure(t);
    // A ratio of 0.75 leaves a deficit of 0.25. Above saturation it is 0, and a negative ratio
    // counts as completely dry air.
    deficit = x < 0.0 ? 1.0 : (x > 1.0 ? 0.0 : 1.0 - x);
  }
  return haudeEvaporation(t, deficit, fh[static_cast<std::size_t>(m)], timeInterval);
}

void verdunstungsmodellklasse::penmanMonteithCell(int row, int col,
                                                  const CellRadiation& radiation) {
  const double d = solar.daylightFraction;
  const double z = elevationGrid[row][col];
  if (timeInterval > kHalfDayMinutes) {
    // The day's temperature amplitude, smaller on sunless days and higher up,
    // splits the step's mean into a warmer day and a cooler night.
    const double a = radiation.relativeRadiation * dailyAmplitude *
                     std::exp(-z / amplitudeScaleHeight);
    // With shares of 0.6 and 0.4, an annual term of 0.1 and an amplitude of 8 K the day gets 5.6 K
    // more and the night 2.4 K less. Both grids are changed in place, so a second call in the same
    // step would widen the split.
    temperatureGrid[row][col] += (amplitude_fraction_day + annualTerm) * a;
    nightTemperatureGrid[row][col] -= (amplitudeFractionNight - annualTerm) * a;
  }
  double& etp0 = potTranspiration[0][row][col];
  double& eip0 = potInterceptionEvap[0][row][col];
  double& evap = potentialEvaporation[row][col];
  etp0 = 0.0;
  eip0 = 0.0;
  realTranspiration[0][row][col] = 0.0;

  PenmanMonteithInput in;
  in.stepMinutes = timeInterval;
  in.useNetRadiation = useNetRadiation != 0;
  in.netShortwave = radiation.netShortwave;
  in.relativeSunshine = radiation.relativeSunshine;
  in.diffuseFraction = radiationCoefficients[0];
  in.longwaveFactor = longwaveFactor;
  in.windSpeed = windSpeedGrid[row][col];
  in.soilResistance = evaporationResistanceGrid[row][col];
  // With this switch the radiation input is taken as net radiation.
  if (useNetRadiation != 0) in.netRadiation = radiationGrid[row][col];
  if (layerCount > 1 && multilayerLanduseTable != nullptr) {
    const int code = static_cast<int>(landuseLayerGrids[0][row][col]);
    // Record 0 holds the number of records in its code field; the real ones start at 1. A code
    // that is not found leaves the two values as they were.
    for (int i = 1; i <= multilayerLanduseTable[0].code; ++i) {
      if (multilayerLanduseTable[i].code == code) {
        in.extinction = multilayerLanduseTable[i].k_extinct;
        in.laiScale = multilayerLanduseTable[i].LAI_scale;
        break;
      }
    }
  }
  const bool openWaterCell = isOpenWater(row, col);
  double aerodynamic = 0.0;
  // Kept outside the layer loop so that what one layer leaves can reach the next one down; day and
  // night each have their own remainder.
  double remainingDay = 0.0;
  double remainingNight = 0.0;
  for (int k = 1; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (landuseLayerGrids[i][row][col] == nodata) {
      // 0 and not nodata, so that a missing layer does not disturb later sums.
      potTranspiration[i][row][col] = 0.0;
      potInterceptionEvap[i][row][col] = 0.0;
      continue;
    }
    // Builds up from the top: 2.0 in layer 1 and 1.5 in layer 2 give layer 3 a leaf area of 3.5
    // above it.
    if (k > 1) in.laiAbove += laiGrids[i - 1][row][col];
    in.topLayer = k == 1;
    // The last layer is recognised first, which keeps the look at the layer below from running
    // past the end. A layer with no leaf area data beneath it counts as the lowest too.
    in.lowestLayer = k == layerCount || layerCount == 1 || laiGrids[i + 1][row][col] == nodata;
    in.openWater = openWaterCell && in.lowestLayer;
    in.coverage = coverageGrids[i][row][col];
    in.leafAreaIndex = laiGrids[i][row][col];
    in.canopyResistance = canopyResistanceGrids[i][row][col];
    in.roughnessLength = roughnessGrids[i][row][col];
    in.interceptionResistance = interceptionResistanceGrids[i][row][col];
    if (in.openWater) {
      // Open water has no plants: without leaves, cover and canopy resistance only the water
      // surface is left, with its own roughness.
      in.leafAreaIndex = 0.0;
      in.coverage = 0.0;
      in.canopyResistance = 0.0;
      in.roughnessLength = z0_OpenWater;
    }
    auto part = [&](bool daytime, double temperature, double fraction, double& remaining) {
      in.daytime = daytime;
      in.temperature = temperature;
      in.fraction = fraction;
      in.airPressure = airPressureGrid != nullptr ? airPressureGrid[row][col]
                                                  : airPressureAtElevation(z, temperature);
      // Without measured vapour pressure the relative humidity is applied to the saturation at
      // this part's temperature, so day and night get different values.
      in.vapourPressure = vapourPressureGrid != nullptr
                              ? vapourPressureGrid[row][col]
                              : saturationVapourPressure(temperature) * humidityGrid[row][col];
      return penmanMonteithLayer(in, aerodynamic, remaining);
    };
    PenmanMonteithResult night;
    PenmanMonteithResult dayPart;
    // A part below 1 % of the step, 14.4 minutes of a day, is left out. A step wholly in the light
    // or in the dark thus computes one part only.
    if (1.0 - d >= kPartShare) {
      night = part(false, nightTemperatureGrid[row][col], 1.0 - d, remainingNight);
    }
    if (d >= kPartShare) dayPart = part(true, temperatureGrid[row][col], d, remainingDay);
    // Cut at 0 after the sum, so a negative night lowers the day's value: 3.0 and -0.2 give 2.8.
    potTranspiration[i][row][col] = std::max(0.0, dayPart.transpiration + night.transpiration);
    potInterceptionEvap[i][row][col] = std::max(0.0, dayPart.interception + night.interception);
    evap += dayPart.soil + night.soil;
    realTranspiration[i][row][col] = 0.0;
    // Entry 0 gathers the layers' values after the cut, so it matches the sum of what the layers
    // show.
    etp0 += potTranspiration[i][row][col];
    eip0 += potInterceptionEvap[i][row][col];
  }
  // The cell's potential evapotranspiration counts the soil evaporation
  // once, whichever layers yielded it.
  etp0 += evap;
}
