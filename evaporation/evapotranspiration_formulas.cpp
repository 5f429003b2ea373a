// Formulas of potential evapotranspiration (see evapotranspiration_formulas.h).

#include "evaporation/evapotranspiration_formulas.h"

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"
#include "core/station_conditions.h"

namespace evapotranspiration {

namespace {

// Offset of the Magnus formula over water (core/station_conditions.h).
constexpr double kMagnusOffset = 237.3;       // [°C]
// Slope of the curve as the Penman-Monteith formula uses it.
constexpr double kSlopeNumerator = 25029.0;   // [hPa K] 6.1078 · 17.26 · 237.3, rounded
constexpr double kSlopeFactor = 17.26;        // [-]
// Psychrometric constant γ = 1.6158 p / (2500.8 - 2.372 T).
constexpr double kPsychrometricFactor = 1.6158;
constexpr double kLatentHeatAt0 = 2500.8;     // [J/g]
constexpr double kLatentHeatSlope = 2.372;    // [J/(g K)]
// Barometric height formula p = 1013 exp(-z / (29.33 T + 7991)).
constexpr double kSeaLevelPressure = 1013.0;  // [hPa]
constexpr double kScaleHeightPerKelvin = 29.33;  // [m/K]
constexpr double kScaleHeightAt0 = 7991.0;    // [m]
// Latent heat L = 694.67 - 0.6589 T per mm of water.
constexpr double kLatentHeatMmAt0 = 694.67;   // [Wh/(m² mm)]
constexpr double kLatentHeatMmSlope = 0.6589;  // [Wh/(m² mm K)]
// Aerodynamic resistance of the top layer.
constexpr double kRoughCanopyLength = 2.0;    // [m] above this the constant form holds
constexpr double kRoughCanopyResistance = 25.0;  // [s/m · (1 + 0.54 u)]
constexpr double kWindFactor = 0.54;          // [s/m]
constexpr double kReferenceHeight = 20.0;     // [m]
constexpr double kLogProfileFactor = 4.72;    // [-]
// Canopy resistance.
constexpr double kDayResistanceBase = 0.6;    // [-] base of 0.6^(LAI·c)
constexpr double kNightConductance = 0.0004;  // [m/s] per unit of leaf area
constexpr double kBareResistance = 2500.0;    // [s/m] without leaves
// Aerodynamic term: ρ cp / (L γ) in mm per (hPa/K · s/m · s), as defined.
constexpr double kAerodynamicFactor = 0.216876;
// Long-wave emissivity term 0.48 - 0.065 √e and the share of the daytime
// net radiation available for evaporation.
constexpr double kEmissivityBase = 0.48;
constexpr double kEmissivitySlope = 0.065;    // [hPa^-0.5]
constexpr double kDaytimeEnergyShare = 0.9;
// Hamon: 0.1651 F (2d) 216.7 es / (T + 273.3).
constexpr double kHamonFactor = 0.1651;       // [mm/d per g/m³]
constexpr double kAbsoluteHumidityFactor = 216.7;  // [g K/(m³ hPa)]
constexpr double kHamonKelvinOffset = 273.3;  // [K]
// Wendling: (0.36 G (1.1 - α) + 93 fk) (T + 22) / (150 (T + 123)).
constexpr double kWendlingRadiation = 0.36;
constexpr double kWendlingAlbedoBase = 1.1;
constexpr double kWendlingCoast = 93.0;
constexpr double kWendlingLowestTemperature = -22.0;  // [°C]
constexpr double kWendlingDivisor = 150.0;
constexpr double kWendlingOffset = 123.0;     // [°C]
// Haude: Magnus forms at 14 h, at most 7 mm a day.
constexpr double kHaudeBase = 6.11;           // [hPa]
constexpr double kHaudeIceFactor = 22.46;
constexpr double kHaudeIceOffset = 272.46;    // [°C]
constexpr double kHaudeWaterFactor = 17.62;
constexpr double kHaudeWaterOffset = 243.12;  // [°C]
constexpr double kHaudeDailyMaximum = 7.0;    // [mm/d]

bool inUnitInterval(double x) { return x >= 0.0 && x <= 1.0; }

}  // namespace

double saturationVapourPressure(double temperature) {
  return saturationVapourPressureOverWater(temperature);
}

double saturationSlope(double temperature) {
  const double t = temperature + kMagnusOffset;
  return kSlopeNumerator * std::exp(kSlopeFactor * temperature / t) / (t * t);
}

double psychrometricConstant(double airPressure, double temperature) {
  return kPsychrometricFactor * airPressure / (kLatentHeatAt0 - kLatentHeatSlope * temperature);
}

double airPressureAtElevation(double elevation, double temperature) {
  return kSeaLevelPressure *
         std::exp(-elevation / (kScaleHeightPerKelvin * temperature + kScaleHeightAt0));
}

double latentHeatPerMm(double temperature) {
  return kLatentHeatMmAt0 - kLatentHeatMmSlope * temperature;
}

double aerodynamicResistance(double roughnessLength, double windSpeed) {
  const double wind = 1.0 + kWindFactor * windSpeed;
  if (roughnessLength > kRoughCanopyLength) return kRoughCanopyResistance / wind;
  const double profile = std::log(kReferenceHeight / roughnessLength);
  return kLogProfileFactor * profile * profile / wind;
}

double canopyResistance(double leafAreaIndex, double coverage, double minimumResistance,
                        bool daytime) {
  if (leafAreaIndex > 0.0 && coverage > 0.0) {
    if (minimumResistance <= 0.0) return 0.0;
    const double leaves = leafAreaIndex * coverage;
    if (daytime) return minimumResistance / (1.0 - std::pow(kDayResistanceBase, leaves));
    return 1.0 / (kNightConductance * leaves);
  }
  return minimumResistance > 0.0 ? kBareResistance : 0.0;
}

double hamonEvaporation(double temperature, double monthlyFactor, double daylightFraction,
                        double stepMinutes) {
  const double es = saturationVapourPressure(temperature);
  return kHamonFactor * monthlyFactor * 2.0 * daylightFraction * kAbsoluteHumidityFactor * es /
         (temperature + kHamonKelvinOffset) * stepMinutes / kMinutesPerDay;
}

double wendlingEvaporation(double globalRadiation, double albedo, double coastFactor,
                           double temperature, double stepMinutes) {
  if (temperature <= kWendlingLowestTemperature) return 0.0;
  return (kWendlingRadiation * globalRadiation * (kWendlingAlbedoBase - albedo) +
          kWendlingCoast * coastFactor) *
         (temperature - kWendlingLowestTemperature) /
         (kWendlingDivisor * (temperature + kWendlingOffset)) * stepMinutes / kMinutesPerDay;
}

double haudeSaturationPressure(double temperature) {
  if (temperature < 0.0) {
    return kHaudeBase * std::exp(kHaudeIceFactor * temperature / (temperature + kHaudeIceOffset));
  }
  return kHaudeBase *
         std::exp(kHaudeWaterFactor * temperature / (temperature + kHaudeWaterOffset));
}

double haudeEvaporation(double temperature, double deficitFactor, double monthlyFactor,
                        double stepMinutes) {
  const double daily =
      std::min(kHaudeDailyMaximum,
               haudeSaturationPressure(temperature) * monthlyFactor * deficitFactor);
  return daily * stepMinutes / kMinutesPerDay;
}

int solveQuadratic(double& x1, double& x2, double a, double b) {
  const double d = a * a / 4.0 - b;
  if (d > 0.0) {
    x1 = -a / 2.0 - std::sqrt(d);
    x2 = -a / 2.0 + std::sqrt(d);
    return 2;
  }
  if (d == 0.0) {
    x1 = x2 = -a / 2.0;
    return 1;
  }
  x1 = x2 = 0.0;
  return 0;
}

bool sunshineThresholdOf(const std::array<double, 4>& cs, double& threshold, bool& linear) {
  linear = true;
  if (cs[3] != 0.0) {
    // The turning points of the cubic: zeros of its derivative.
    const double p = 2.0 * cs[2] / (3.0 * cs[3]);
    const double q = cs[1] / (3.0 * cs[3]);
    const double d = p * p / 4.0 - q;
    if (d > 0.0) {
      for (const double x : {-p / 2.0 + std::sqrt(d), -p / 2.0 - std::sqrt(d)}) {
        if (inUnitInterval(x)) {
          threshold = x;
          return true;
        }
      }
      return false;
    }
    if (d == 0.0 && inUnitInterval(-p / 2.0)) {
      threshold = -p / 2.0;
      return true;
    }
    return false;
  }
  if (cs[2] != 0.0) {
    double x1 = 0.0;
    double x2 = 0.0;
    const int zeros = solveQuadratic(x1, x2, cs[1] / cs[2], cs[0] / cs[2]);
    for (const double x : {x2, x1}) {
      if (zeros > 0 && inUnitInterval(x)) {
        threshold = x;
        return true;
      }
    }
    return false;
  }
  if (cs[1] != 0.0) {
    threshold = -cs[0] / cs[1];
    return inUnitInterval(threshold);
  }
  linear = false;
  return false;
}

std::string layerFileName(const std::string& baseName, int layer) {
  const std::size_t dot = baseName.rfind('.');
  const std::string stem = dot == std::string::npos ? baseName : baseName.substr(0, dot);
  const std::string ending = dot == std::string::npos ? std::string() : baseName.substr(dot);
  return stem + "_Layer_" + std::to_string(layer) + ending;
}

PenmanMonteithResult penmanMonteithLayer(const PenmanMonteithInput& in, double& aerodynamic,
                                         double& remaining) {
  const double t = in.temperature;
  const double es = saturationVapourPressure(t);
  const double latent = latentHeatPerMm(t);

  // Share of the arriving energy that the layer takes (Beer's law).
  const double share = in.coverage * (1.0 - std::exp(-in.extinction * in.leafAreaIndex));
  double energy = 0.0;  // [mm] of the layer
  if (in.topLayer) {
    double available = 0.0;  // [mm] energy of the part
    if (in.useNetRadiation) {
      available = in.netRadiation / latent;
    } else {
      const double longwave =
          in.fraction * in.longwaveFactor * std::pow(t + kZeroCelsiusInKelvin, 4.0) *
          (kEmissivityBase - kEmissivitySlope * std::sqrt(std::max(0.0, in.vapourPressure))) *
          (in.diffuseFraction + (1.0 - in.diffuseFraction) * in.relativeSunshine);
      available = in.daytime ? kDaytimeEnergyShare * (in.netShortwave - longwave) / latent
                             : -longwave / latent;
    }
    energy = share * available;
    remaining = std::max(0.0, available - energy);
  } else {
    energy = share * remaining;
    remaining = std::max(0.0, remaining - energy);
  }

  const double ratio = saturationSlope(t) / psychrometricConstant(in.airPressure, t);
  if (in.topLayer) aerodynamic = aerodynamicResistance(in.roughnessLength, in.windSpeed);
  const double r = in.topLayer ? aerodynamic : in.laiScale * in.laiAbove + aerodynamic;
  const double aero = in.fraction * in.stepMinutes * kSecondsPerMinute * kAerodynamicFactor *
                      std::max(0.0, es - in.vapourPressure) / (t + kZeroCelsiusInKelvin) / r;
  const double rs =
      canopyResistance(in.leafAreaIndex, in.coverage, in.canopyResistance, in.daytime);

  PenmanMonteithResult result;
  if (in.openWater && in.lowestLayer) {
    result.transpiration = (ratio * (energy + remaining) + aero) / (ratio + 1.0 + rs / r);
    return result;
  }
  result.transpiration = (ratio * energy + aero) / (ratio + 1.0 + rs / r);
  result.interception =
      (ratio * energy + aero) / (ratio + 1.0 + in.interceptionResistance / r);
  if (in.lowestLayer) {
    result.soil = (ratio * remaining + aero) / (ratio + 1.0 + in.soilResistance / r);
  }
  return result;
}

}  // namespace evapotranspiration
