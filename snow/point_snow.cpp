// The snow cover of one cell over one step: accumulation, temperature-index
// melt and refreezing, and the snow-surface energy balance.

#include "snow/point_snow.h"

#include <cmath>

#include "core/physical_constants.h"
#include "core/station_conditions.h"
#include "snow/canopy_snow.h"

namespace {

constexpr double kMeltingPoint = kMeltingPointInKelvin;  // [K]

// Rain-on-snow melt (after the U.S. Army Corps of Engineers' rain-on-snow
// equation): heat of rain and turbulent exchange, valid on days with more
// than 2.4 mm of rain.
constexpr double kRainOnSnowThreshold = 2.4;  // [mm/d]
constexpr double kRainOnSnowRadiation = 0.6;  // [mm/(deg C d)]
constexpr double kRainOnSnowVapour = 6.11;    // [hPa] vapour pressure of a melting surface
constexpr double kRainOnSnowPsychrometer = 0.662;
constexpr double kRainHeatFactor = 0.006;  // [1/deg C] melt per mm of rain and degree

// Magnus formulas of the snow model (saturation over water and over ice).
constexpr double kWaterMagnusE0 = 6.1078;  // [hPa]
constexpr double kWaterMagnusA = 17.08085;
constexpr double kWaterMagnusB = 234.175;  // [deg C]
constexpr double kIceMagnusE0 = 6.1071;    // [hPa]; also the value at the melting point
constexpr double kIceMagnusA = 22.4429;
constexpr double kIceMagnusB = 272.44;  // [deg C]

// Tetens form over ice (Murray 1967), used by the rain-on-snow melt.
constexpr double kTetensE0 = 6.1078;    // [hPa]
constexpr double kTetensIceA = 21.874;  // [-]
constexpr double kTetensIceB = 265.5;   // [deg C]

// Turbulent exchange over snow: wind function f(u) = a + b u and the
// sensible and latent transfer coefficients of the snow model.
constexpr double kWindFunctionA = 0.18;
constexpr double kWindFunctionB = 0.098;        // [s/m]
constexpr double kSensibleCoefficient = 18.85;  // [W/(m2 K)]
constexpr double kLatentCoefficient = 32.82;    // [W/(m2 hPa)]
constexpr double kBalanceConstant = 1.0;        // [W/m2] added to every balance

// Heat of phase change and heat capacities as the snow balance uses them.
constexpr double kSublimationHeat = kLatentHeatOfSublimation;  // [J/kg] = [J/(m2 mm)]
constexpr double kFusionHeat = 337500.0;                       // [J/kg]
constexpr double kSnowHeatCapacity = kIceHeatCapacity;         // [J/(kg K)]
constexpr double kLiquidHeatCapacity = 4180.0;                 // [J/(kg K)]

// Wet-bulb temperature: the psychrometer over ice (the air pressure is the
// standard atmosphere's, core/station_conditions.h).
constexpr double kDewPointE0 = 6.112;  // [hPa]
constexpr double kDewPointA = 22.46;
constexpr double kDewPointB = 272.62;              // [deg C]
constexpr double kWetBulbIceE0 = 6.1115;           // [hPa]
constexpr double kPsychrometerConstant = 0.00066;  // [1/K]
constexpr double kPsychrometerSlope = 0.00115;     // [1/deg C]
constexpr int kWetBulbIterations = 15;
constexpr double kDriestAir = 1e-6;          // [hPa]
constexpr double kWetBulbTolerance = 0.025;  // [K]

// Surface temperature search.
constexpr double kFirstSurfaceStep = -10.0;  // [K]
constexpr double kBalanceTolerance = 0.25;   // [W/m2]
constexpr int kMaxBalanceEvaluations = 151;
constexpr double kWarmAirForWetSurface = 275.16;    // [K] warmer air keeps the surface melting
constexpr double kColdSurfaceStart = 2.0;           // [K] first guess below the air
constexpr double kLargestSurfaceDepression = 13.0;  // [K] below the air
constexpr double kNewPackDepression = 3.0;          // [K] new surface below the air

// Heat conduction into the pack below T0 (a snow conductivity of 0.3 W/(m K)
// over a depth from the water equivalent).
constexpr double kPackConductivity = 0.3;
constexpr double kPackConductionScale = 2.0 * 0.3 * 1000.0;

// A surface temperature given at or above this is in K, else in deg C.
constexpr double kKelvinInputThreshold = 100.0;

bool isDepositionMethod(int m) {
  return m == 7 || m == 9 || m == 10 || m == 11 || m == 13 || m == 14;
}
bool isEnergyBalanceMethod(int m) { return m == 5 || m == 6 || m == 7 || m == 11; }
bool hasNoTemperature(double t) { return t == kNoSnowTemperature || t == 0.0; }
double windFunction(double u) { return kWindFunctionA + kWindFunctionB * u; }
double stepSeconds(const PointSnowParameters& p) { return kSecondsPerMinute * p.stepMinutes; }

// Air vapour pressure [hPa] from the relative humidity, over ice when the
// air is at or below the melting point.
double airVapourPressure(double airTemperature, double relativeHumidity) {
  const bool overIce = airTemperature + kMeltingPoint <= kMeltingPoint;
  return saturationVapourPressureSnow(airTemperature, overIce) * relativeHumidity;
}

double iceSaturationAtSurface(double surfaceTemperatureK) {
  return saturationVapourPressureSnow(surfaceTemperatureK - kMeltingPoint, true);
}

}  // namespace

double tetensSaturationOverIce(double t) {
  return kTetensE0 * std::exp(kTetensIceA * t / (t + kTetensIceB));
}

double snowShare(double airTemperature, double T0R, double transzone, bool onOpenWater) {
  if (onOpenWater) return 0.0;
  if (airTemperature <= T0R - transzone) return 1.0;
  if (airTemperature > T0R + transzone) return 0.0;
  return (T0R + transzone - airTemperature) / (2.0 * transzone);
}

double saturationVapourPressureSnow(double temperature, bool overIce) {
  if (overIce) {
    return kIceMagnusE0 * std::exp(kIceMagnusA * temperature / (kIceMagnusB + temperature));
  }
  return kWaterMagnusE0 * std::exp(kWaterMagnusA * temperature / (kWaterMagnusB + temperature));
}

void accumulatePrecipitation(const PointSnowParameters& p, PointSnowInputs& in, PointSnowState& s,
                             double airTemperature, double stepFraction, bool glacierPart,
                             SnowLayerChanges* layers) {
  if (!glacierPart) {
    const double share = snowShare(airTemperature, p.T0R, p.transzone, in.onOpenWater);
    double snow = share * in.precipitation;                // [mm]
    const double rain = (1.0 - share) * in.precipitation;  // [mm]
    if (isDepositionMethod(p.method)) {
      // Wind-blown snow: the cell gains (or loses) snow by its deposition index.
      in.precipitation += in.depositionIndex * snow;
      snow *= 1.0 + in.depositionIndex;
    }
    in.snowfall = snow + in.extraSnowfall;
    in.rainfall = rain;
  }
  s.solid += stepFraction * in.snowfall;
  s.liquid += stepFraction * in.rainfall;
  s.total = s.solid + s.liquid;
  if (p.layeredSnow && !glacierPart && layers != nullptr && in.snowfall > 0.0) {
    layers->add(stepFraction, in.snowfall);
  }
}

double temperatureIndexMelt(const PointSnowParameters& p, const PointSnowInputs& in,
                            double airTemperature) {
  const double T = airTemperature;
  const double excess = T - p.T0;                        // [deg C]
  const double windFactor = p.C1 + p.C2 * in.windSpeed;  // [mm/(deg C d)]
  switch (p.method) {
    case 1:
    case 8:
    case 9:
    case 10:
      return p.C0 * excess / p.stepsPerDay;
    case 2:
    case 12:
    case 13:
    case 14:
      return windFactor * excess / p.stepsPerDay;
    case 3:
    case 4: {
      if (in.precipitation > kRainOnSnowThreshold / p.stepsPerDay) {
        // Vapour pressure of the air: saturated at T (method 3) or measured.
        const double ev = p.method == 3 ? tetensSaturationOverIce(T) : in.vaporPressure;
        return (kRainOnSnowRadiation * T + windFactor * T +
                windFactor * (ev - kRainOnSnowVapour) / kRainOnSnowPsychrometer) /
                   p.stepsPerDay +
               kRainHeatFactor * in.precipitation * T;
      }
      const double radiation =
          in.hasRadiationCorrection ? (1.0 + in.radiationCorrection) / 2.0 : 1.0;
      return excess * radiation * p.meltFactor / p.stepsPerDay;
    }
    default:
      return 0.0;
  }
}

double refreezeTemperatureIndex(const PointSnowParameters& p, PointSnowState& s,
                                double airTemperature, double stepFraction) {
  // Only a snow pack holds liquid water that can refreeze: rain on bare
  // ground stays rain and leaves the cover as such.
  if (s.solid <= 0.0) return 0.0;
  const double R =
      std::fabs(p.CRFR * p.meltFactor * (airTemperature - p.T0) / p.stepsPerDay) * stepFraction;
  const double refrozen = s.liquid < R ? s.liquid : R;  // [mm]
  s.liquid -= refrozen;
  s.solid += refrozen;
  s.total = s.solid + s.liquid;
  return refrozen;
}

double wetBulbTemperature(double airTemperature, double e, double elevation) {
  const double T = airTemperature;
  const double pressure = standardAtmospherePressure(elevation);  // [hPa]
  // Completely dry air has no dew point: the smallest vapour pressure
  // counted keeps the logarithm finite.
  const double y = std::log(std::fmax(e, kDriestAir) / kDewPointE0);
  const double dewPoint = kDewPointB * y / (kDewPointA - y);  // [deg C]
  double tw = (dewPoint + 2.0 * T) / 3.0;
  double step = (T + tw) / 2.0;
  for (int i = 0; i < kWetBulbIterations; ++i) {
    const double saturated = kWetBulbIceE0 * std::exp(kDewPointA * tw / (tw + kDewPointB));
    const double psychrometric =
        (T - tw) * kPsychrometerConstant * pressure * (1.0 + kPsychrometerSlope * tw);
    step = e < saturated - psychrometric ? -step : std::fabs(step) / 2.0;
    tw += step;
    if (std::fabs(step) <= kWetBulbTolerance) break;
  }
  return tw;
}

double sensibleHeatToSnow(double u, double airTemperatureK, double surfaceTemperatureK) {
  return windFunction(u) * kSensibleCoefficient * (airTemperatureK - surfaceTemperatureK);
}

double latentHeatToSnow(double u, double e, double surfaceSaturation) {
  return windFunction(u) * kLatentCoefficient * (e - surfaceSaturation);
}

double SnowSurfaceForcing::balance(double Ts, double surfaceSaturation) const {
  return shortwave + longwaveIn - longwaveOutCorrection * kStefanBoltzmann * std::pow(Ts, 4) +
         sensibleHeatToSnow(windSpeed, airTemperatureK, Ts) +
         latentHeatToSnow(windSpeed, vapourPressure, surfaceSaturation) + precipitationHeat +
         kBalanceConstant;
}

SnowSurfaceForcing snowSurfaceForcing(const PointSnowParameters& p, const PointSnowInputs& in,
                                      double airTemperature) {
  SnowSurfaceForcing f;
  f.airTemperatureK = airTemperature + kMeltingPoint;
  f.vapourPressure = airVapourPressure(airTemperature, in.relativeHumidity);
  f.windSpeed = in.windSpeed;
  f.longwaveOutCorrection = p.LWOUTcorr;
  // The radiation input is a sum over the step in W/m2 times hours.
  f.shortwave = (1.0 - in.albedo) * in.globalRadiation * kMinutesPerHour / p.stepMinutes;
  f.longwaveIn = p.LWINcorr * incomingLongwave(f.airTemperatureK, f.vapourPressure,
                                               in.precipitation, in.cloudiness);
  if (in.hasCanopyLongwave && p.LWINcorr * in.canopyLongwave > 0.0) {
    f.longwaveIn = p.LWINcorr * in.canopyLongwave;
  }
  f.precipitationHeat =
      precipitationHeat(f.airTemperatureK, in.rainfall, in.snowfall, stepSeconds(p));
  return f;
}

double iterateSurfaceTemperature(const SnowSurfaceForcing& forcing, double Ts, double& F) {
  double step = kFirstSurfaceStep;  // [K]
  double previous = 0.0;            // [W/m2]
  bool bracketed = false;
  for (int evaluation = 1;; ++evaluation) {
    F = forcing.balance(Ts, iceSaturationAtSurface(Ts));
    if (std::fabs(F) <= kBalanceTolerance || evaluation >= kMaxBalanceEvaluations) break;
    double m = 0.0;
    const bool signChange =
        (F < 0.0 && previous > 0.0) || (evaluation > 1 && F >= 0.0 && previous <= 0.0);
    if (signChange) {
      // Back towards the root, by the share of the last step the secant
      // through the two balances gives (at most half a step otherwise).
      const double share = std::fabs(F / (F - previous));
      m = share < 1.0 ? -share : -0.5;
      bracketed = true;
    } else if (evaluation == 1 && F >= 0.0) {
      m = bracketed ? -0.5 : -1.0;  // the surface gains heat: warm it
    } else {
      m = bracketed ? 0.5 : 1.0;
    }
    step *= m;
    Ts += step;
    previous = F;
  }
  return Ts;
}

double energyBalanceAboveT0(const PointSnowParameters& p, const PointSnowInputs& in,
                            PointSnowState& s, double airTemperature, double Ts,
                            double stepFraction, bool coupled, SnowLayerChanges* layers) {
  const double dt = stepSeconds(p);  // [s]
  const SnowSurfaceForcing forcing = snowSurfaceForcing(p, in, airTemperature);
  if (!in.hasSurfaceTemperature) Ts = kMeltingPoint;
  // A melting surface: the latent heat uses the saturation pressure at 0 deg C.
  const double LE = latentHeatToSnow(forcing.windSpeed, forcing.vapourPressure, kIceMagnusE0);
  double V = LE * dt * stepFraction / kSublimationHeat;           // [mm] positive: condensation
  double Q = forcing.balance(Ts, kIceMagnusE0) * p.EnBalScaling;  // [W/m2]
  // The heat of this part of the step warms the pack, its ice and its
  // liquid water alike [J/(m2 K)].
  const double heatCapacity = kSnowHeatCapacity * s.solid + kLiquidHeatCapacity * s.liquid;
  double Tp = s.packTemperature;
  if (!coupled && Q > 0.0 && heatCapacity > 0.0) Tp += dt * stepFraction * Q / heatCapacity;
  double melt = 0.0;  // [mm]
  if (wetBulbTemperature(airTemperature, forcing.vapourPressure, in.elevation) <= 0.0) {
    // Dry, cold air: the surplus sublimates instead of melting the snow.
    V -= stepFraction * dt * Q / kSublimationHeat;
    Q = 0.0;
  } else if (!coupled) {
    // A pack holding ice stays at 0 deg C: all heat above it, in the ice
    // and in the liquid water, melts ice. Tp already holds this part's heat.
    melt = std::fmax(0.0, (Tp - kMeltingPoint) * heatCapacity / kFusionHeat);
  }
  if (!coupled) Tp = kMeltingPoint;
  if (V < 0.0) {
    if (V < -s.solid) V = -s.solid;
    s.solid += V;
    s.total = s.solid + s.liquid;
    s.sublimation = -V;
    if (p.layeredSnow && layers != nullptr) layers->add(1.0, V);
  }
  s.surfaceTemperature = Ts;
  if (!coupled) s.packTemperature = Tp;
  if (s.total <= 0.0) {
    s.surfaceTemperature = kNoSnowTemperature;
    s.packTemperature = kNoSnowTemperature;
  }
  s.energyBalance = Q;
  return melt;
}

void energyBalanceBelowT0(const PointSnowParameters& p, const PointSnowInputs& in,
                          PointSnowState& s, double airTemperature, double measuredSurface,
                          double stepFraction, bool coupled, SnowLayerChanges* layers) {
  const double dt = stepSeconds(p);  // [s]
  const SnowSurfaceForcing forcing = snowSurfaceForcing(p, in, airTemperature);
  const double Ta = forcing.airTemperatureK;
  double Ts = Ta - kColdSurfaceStart;  // [K]
  if (s.liquid > 0.0 || Ta > kWarmAirForWetSurface) {
    Ts = kMeltingPoint;
  } else if (in.hasSurfaceTemperature) {
    Ts = measuredSurface;
  }
  double F = 0.0;  // [W/m2]
  // A dry surface is solved from its balance; with the soil's heat transfer
  // and layered snow a wet one too, on the glacierized part as well.
  const bool layersCarryHeat = p.heatTransfer && p.layeredSnow;
  if (!in.hasSurfaceTemperature && (s.liquid <= 0.0 || layersCarryHeat)) {
    Ts = iterateSurfaceTemperature(forcing, Ts, F);
  } else {
    F = forcing.balance(Ts, iceSaturationAtSurface(Ts));
  }
  s.energyBalance = 0.0;
  if (!in.hasSurfaceTemperature) {
    if (Ta - Ts > kLargestSurfaceDepression) Ts = Ta - kLargestSurfaceDepression;
    if (Ts > kMeltingPoint) Ts = kMeltingPoint;
  }
  const double LE =
      latentHeatToSnow(forcing.windSpeed, forcing.vapourPressure, iceSaturationAtSurface(Ts));

  // Heat conducted between the surface and the pack.
  const double S = s.total;  // [mm]
  const double Tp = s.packTemperature;
  double TpNew = Tp + kPackConductivity * (Ts - Tp) * (kPackConductionScale * dt * stepFraction) /
                          (kSnowHeatCapacity * S * S);
  if ((Ts - Tp) * (TpNew - Ts) > 0.0) TpNew = Ts;  // not beyond the surface
  if (TpNew > kMeltingPoint) TpNew = kMeltingPoint;

  double V = dt * LE * stepFraction / kSublimationHeat;  // [mm] positive: condensation
  if (V < -s.solid) V = -s.solid;
  s.solid += V;
  if (p.layeredSnow && layers != nullptr && V != 0.0) layers->add(1.0, V);

  if (!coupled) {
    const double R = -F * stepFraction * dt / kFusionHeat;  // [mm] heat deficit as refreezing
    if (R > 0.0 && s.liquid > 0.0) {
      double refrozen = R;
      if (R <= s.liquid) {
        s.liquid -= R;
        s.solid += R;
      } else {
        refrozen = s.liquid;
        s.solid += refrozen;
        s.liquid = 0.0;
        TpNew = refrozen * kFusionHeat / (s.solid * kSnowHeatCapacity) + TpNew;
        TpNew = Ts - kNewPackDepression > TpNew ? Ts - kNewPackDepression
                                                : std::fmin(kMeltingPoint, TpNew);
      }
      if (p.layeredSnow && layers != nullptr) layers->add(1.0, refrozen);
    }
  }
  s.total = s.solid + s.liquid;
  s.sublimation = -V;
  s.surfaceTemperature = Ts;
  if (!coupled) s.packTemperature = TpNew;
  if (s.total <= 0.0) {
    s.surfaceTemperature = kNoSnowTemperature;
    s.packTemperature = kNoSnowTemperature;
  }
}

double pointSnow(const PointSnowParameters& p, PointSnowInputs& in, PointSnowState& s, double T,
                 double f, bool glacierPart, SnowLayerChanges* layers) {
  accumulatePrecipitation(p, in, s, T, f, glacierPart, layers);
  const bool energyBalance = isEnergyBalanceMethod(p.method);
  // With the soil's heat transfer and layered snow, the layers carry the
  // pack's heat: the balance neither warms, melts nor refreezes the pack.
  const bool coupled = p.heatTransfer && p.layeredSnow && !glacierPart;

  double Ts = 0.0;  // [K] working surface temperature
  if (energyBalance) {
    const double Ta = T + kMeltingPoint;
    if (hasNoTemperature(s.surfaceTemperature)) s.surfaceTemperature = Ta - kNewPackDepression;
    Ts = s.surfaceTemperature;
    if (in.hasSurfaceTemperature) {
      Ts = in.surfaceTemperature < kKelvinInputThreshold ? in.surfaceTemperature + kMeltingPoint
                                                         : in.surfaceTemperature;
    }
    if (Ts > kMeltingPoint) Ts = kMeltingPoint;
    if (hasNoTemperature(s.packTemperature)) s.packTemperature = std::fmin(Ta, kMeltingPoint);
  }

  if (T > p.T0) {
    if (s.solid <= 0.0) {
      s.packTemperature = kNoSnowTemperature;
      s.surfaceTemperature = kNoSnowTemperature;
      return 0.0;
    }
    if (energyBalance) {
      return energyBalanceAboveT0(p, in, s, T, Ts, f, coupled, layers);
    }
    return temperatureIndexMelt(p, in, T) * f;
  }

  if (p.method == 3 || p.method == 4) {
    const double refrozen = refreezeTemperatureIndex(p, s, T, f);
    if (p.layeredSnow && !p.heatTransfer && !glacierPart && layers != nullptr && refrozen != 0.0) {
      layers->add(1.0, refrozen);
    }
  } else if (energyBalance) {
    if (s.solid <= 0.0) {
      s.packTemperature = kNoSnowTemperature;
      s.surfaceTemperature = kNoSnowTemperature;
      return 0.0;
    }
    energyBalanceBelowT0(p, in, s, T, Ts, f, coupled, layers);
  }
  return 0.0;
}

void updatePermafrostThaw(double snowStorage, double maxSnowFreeSwe, double minRefreezeDays,
                          double stepsPerDay, double thawCoefficient, double& snowFreeDays,
                          double& snowCoverDays, double& thawDepth) {
  if (snowStorage <= maxSnowFreeSwe) {
    snowCoverDays = 0.0;
    snowFreeDays += 1.0 / stepsPerDay;
    // Thaw depth grows with the square root of the thawing time (Stefan).
    if (snowFreeDays > 0.0) thawDepth = thawCoefficient * std::sqrt(snowFreeDays);
  } else {
    snowCoverDays += 1.0 / stepsPerDay;
    if (snowCoverDays >= minRefreezeDays) {
      snowFreeDays = 0.0;
      thawDepth = 0.0;
    }
  }
}
