// Snow held in a forest canopy: the formulas and the canopy snow record.

#include "snow/canopy_snow.h"

#include <algorithm>
#include <cmath>

#include "core/physical_constants.h"

namespace {

// --- radiation and canopy structure
// Extinction of short-wave radiation and canopy emission per unit LAI
// (Beer's law).
constexpr double kCanopyExtinction = 0.41;  // [-]
// Canopy cover from LAI, c = 0.29 ln(LAI) + 0.55 (Pomeroy et al. 2002); the
// energy balance mixes the canopy's emission with the sky's with an offset
// of 0.35.
constexpr double kCoverSlope = 0.29;                // [-]
constexpr double kCoverOffsetBelowCanopy = 0.55;    // [-]
constexpr double kCoverOffsetEnergyBalance = 0.35;  // [-]
// Emission of the canopy, emissivity 0.98 times sigma [W/(m2 K4)], as the
// net long-wave and the final mixing define it.
constexpr double kCanopyEmission = 1.134e-7;          // [W/(m2 K4)] net long-wave term
constexpr double kCanopyEmissivitySigma = 5.5566e-8;  // [W/(m2 K4)] 0.98 sigma, rounded
// Brunt (1932) clear-sky emissivity 0.61 + 0.05 sqrt(e[hPa]) with a cloud
// factor 1 + k N^2.
constexpr double kBruntA = 0.61;                         // [-]
constexpr double kBruntB = 0.05;                         // [hPa^-0.5]
constexpr double kCloudCoefficientPrecipitation = 0.24;  // [-]
constexpr double kCloudCoefficientOvercast = 0.2;        // [-] N >= 0.6
constexpr double kCloudCoefficientBroken = 0.17;         // [-] 0.2 < N < 0.6
constexpr double kCloudCoefficientClear = 0.08;          // [-] N <= 0.2
constexpr double kOvercastCover = 0.6;                   // [-]
constexpr double kClearCover = 0.2;                      // [-]

// --- saturation vapour pressure, Magnus form (Sonntag 1990)
constexpr double kMagnusE0 = 6.112;       // [hPa]
constexpr double kMagnusWaterA = 17.62;   // [-]
constexpr double kMagnusWaterB = 243.12;  // [deg C]
constexpr double kMagnusIceA = 22.46;     // [-]
constexpr double kMagnusIceB = 272.62;    // [deg C]
constexpr double kPercent = 100.0;        // [%]

// --- albedo of canopy snow
// Snowfall faster than this is fresh snow [mm/s] (0.5 mm/h).
constexpr double kFreshSnowRate = 1.389e-4;

// --- wind and turbulence in the canopy
constexpr double kDisplacementPerHeight = 0.67;  // [-] d = 0.67 h
constexpr double kRoughnessPerHeight = 0.123;    // [-] z0 = 0.123 h
constexpr double kReferenceHeight = 15.0;        // [m] height of the air values
// Square of the von Karman constant 0.4, as the resistance defines it.
constexpr double kVonKarmanSquared = 0.16;  // [-]
constexpr double kCalmWind = 0.01;          // [m/s] taken for a wind speed of exactly 0
// Wind inside the canopy at 0.6 of its height, u exp(-0.9 LAI (1 - 0.6))
// (Cionco 1965).
constexpr double kWindAttenuation = 0.9;     // [-]
constexpr double kWindHeightFraction = 0.6;  // [-]

// --- biomass heat storage: 1 mm of leaves per unit LAI, 1.5 mm of stems per
// metre of height, density 900 kg/m3, specific heat 2800 J/(kg K)
constexpr double kLeafThickness = 0.001;         // [m per unit LAI]
constexpr double kStemThickness = 0.0015;        // [m per m of height]
constexpr double kBiomassDensity = 900.0;        // [kg/m3]
constexpr double kBiomassHeatCapacity = 2800.0;  // [J/(kg K)]

// --- heat of precipitation; liquid water as the formula defines it
constexpr double kRainHeatCapacity = 4180.0;  // [J/(kg K)]

// --- sub-canopy air: the canopy cover pulls the air temperature towards the
// mean of the last day and raises the humidity
constexpr double kDayMeanWeight = 0.8;           // [-]
constexpr double kCanopyHumidityIncrease = 0.1;  // [-] RH (1 + 0.1 c)

// --- snow interception (Hedstrom and Pomeroy 1998)
constexpr double kInterceptionCapacityPerLai = 4.4;  // [mm per unit LAI]
constexpr double kInterceptionEfficiency = 0.7;      // [-]

// --- sublimation of intercepted snow: an ice sphere of 500 um radius
// (Thorpe and Mason 1966) scaled by the exposure of the load (Pomeroy et
// al. 1998); the numbers are those of the formula.
constexpr double kIceSaturationPressure0 = 611.15;  // [Pa] over ice at 273.16 K
constexpr double kIceSaturationA = 22.452;          // [-]
constexpr double kIceSaturationB = 0.61;            // [K]
constexpr double kAirViscosity = 1.3e-5;            // [m2/s] kinematic viscosity of air
constexpr double kParticleDiameter = 0.001;         // [m]
constexpr double kMinimumReynolds = 0.7;            // [-]
constexpr double kMaximumReynolds = 10.0;           // [-]
constexpr double kVapourDiffusivity0 = 2.06e-5;     // [m2/s] at 273 K
constexpr double kDiffusivityReference = 273.0;     // [K]
constexpr double kDiffusivityExponent = 1.75;       // [-]
constexpr double kNusseltA = 1.79;                  // [-]
constexpr double kNusseltB = 0.606;                 // [-]
// Latent heat of sublimation times the molar mass of water [J/mol], and the
// universal gas constant [J/(mol K)].
constexpr double kMolarSublimationHeat = 51067.355;
constexpr double kUniversalGasConstant = 8.313;
constexpr double kAirThermalConductivity = 0.024;     // [W/(m K)]
constexpr double kSphereCircumference = 0.00314159;   // [m] 2 pi r
constexpr double kSphereCrossSection = 7.853975e-7;   // [m2] pi r^2
constexpr double kSphereMass = 4.801396716666667e-7;  // [kg] 4/3 pi r^3 917 kg/m3
constexpr double kExposureCoefficient = 0.01;         // [-]
constexpr double kExposureExponent = -0.4;            // [-]

// --- melt of canopy snow: 1 part in 3.3 drips, 2.3 parts fall as snow
constexpr double kMeltShareFactor = 3.3;                 // [-]
constexpr double kMeltDripShare = 0.30303030303030304;   // [-] 1 / 3.3
constexpr double kMeltUnloadShare = 0.6969696969696969;  // [-] 2.3 / 3.3

// --- canopy temperature search
constexpr double kLowestCanopyTemperature = 240.0;   // [K]
constexpr double kHighestCanopyTemperature = 350.0;  // [K]
constexpr double kResidualTolerance = 1.0;           // [W/m2]
constexpr double kTemperatureTolerance = 1e-8;       // [K]
constexpr int kMaxBisectionSteps = 300;
constexpr double kLowestSolvedCanopyHeight = 3.0;  // [m] lower canopies are not solved
constexpr double kGroundBelowAirOffset = 0.5;      // [K] ground below the air without a value
constexpr double kNoGroundTemperature = -9999.0;   // [K] marker of a missing value

double fourthPower(double x) {
  const double square = x * x;
  return square * square;
}

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }

// Share of the canopy transmitting short-wave radiation, exp(-0.41 LAI).
double canopyTransmissivity(double leafAreaIndex) {
  return std::exp(-kCanopyExtinction * leafAreaIndex);
}

}  // namespace

double splitRainSnow(double& snow, double& rain, double temperature, double T0R, double transzone,
                     double precipitation) {
  double rainFraction = 0.0;
  if (temperature > T0R + transzone) {
    rainFraction = 1.0;
  } else if (temperature > T0R - transzone) {
    // Only reached with transzone > 0: the interval is empty otherwise.
    const double snowFraction = (T0R + transzone - temperature) / (2.0 * transzone);
    rainFraction = 1.0 - snowFraction;
  }
  snow = (1.0 - rainFraction) * precipitation;
  rain = rainFraction * precipitation;
  return rainFraction;
}

double vapourPressure(double temperature, double relativeHumidity) {
  const double t = temperature - kZeroCelsiusInKelvin;  // [deg C]
  const double saturation = temperature >= kZeroCelsiusInKelvin
                                ? kMagnusE0 * std::exp(kMagnusWaterA * t / (kMagnusWaterB + t))
                                : kMagnusE0 * std::exp(kMagnusIceA * t / (kMagnusIceB + t));
  return saturation * relativeHumidity / kPercent;
}

double incomingLongwave(double temperature, double vapourPressureHpa, double precipitation,
                        double cloudiness) {
  double k = kCloudCoefficientBroken;
  if (precipitation != 0.0) {
    k = kCloudCoefficientPrecipitation;
  } else if (cloudiness >= kOvercastCover) {
    k = kCloudCoefficientOvercast;
  } else if (cloudiness <= kClearCover) {
    k = kCloudCoefficientClear;
  }
  return kStefanBoltzmann * fourthPower(temperature) *
         (kBruntA + kBruntB * std::sqrt(vapourPressureHpa)) * (1.0 + k * cloudiness * cloudiness);
}

void updateSnowAlbedo(double& albedo, double& ageDays, double albedoMinimum,
                      double freshSnowIncrement, double decayWarm, double decayCold,
                      double airTemperature, double snowfall, double timeStepSeconds) {
  const double stepDays = timeStepSeconds / kSecondsPerDay;
  if (snowfall / timeStepSeconds > kFreshSnowRate) {
    albedo = albedoMinimum + freshSnowIncrement;
    ageDays = 0.0;
  } else if (albedo > albedoMinimum && ageDays > 0.0) {
    const double rate = airTemperature >= kMeltingPointInKelvin ? decayWarm : decayCold;
    albedo = albedoMinimum + (albedo - albedoMinimum) * std::exp(-rate * stepDays);
  }
  ageDays += stepDays;
}

double canopyShortwaveAbsorbed(double leafAreaIndex, double shortwaveAbove, double canopySnowAlbedo,
                               double groundAlbedo) {
  const double tau = canopyTransmissivity(leafAreaIndex);
  const double multipleReflection =
      1.0 + groundAlbedo * tau / (1.0 - groundAlbedo * canopySnowAlbedo * (1.0 - tau));
  return (1.0 - tau) * (1.0 - canopySnowAlbedo) * shortwaveAbove * multipleReflection;
}

double canopyLongwaveNet(double leafAreaIndex, double groundSurfaceTemperature,
                         double incomingLongwaveRadiation, double canopyTemperature) {
  const double ground = groundSurfaceTemperature == kNoGroundTemperature ? kMeltingPointInKelvin
                                                                         : groundSurfaceTemperature;
  return (1.0 - canopyTransmissivity(leafAreaIndex)) *
         (kStefanBoltzmann * fourthPower(ground) + incomingLongwaveRadiation -
          kCanopyEmission * fourthPower(canopyTemperature));
}

double aerodynamicResistance(double vegetationHeight, double windSpeed) {
  const double u = windSpeed == 0.0 ? kCalmWind : windSpeed;
  const double displacement = kDisplacementPerHeight * vegetationHeight;
  const double roughness = kRoughnessPerHeight * vegetationHeight;
  const double profile = std::log((kReferenceHeight - displacement) / roughness);
  return profile * profile / (kVonKarmanSquared * u);
}

double sensibleHeatFlux(double airDensity, double airHeatCapacity, double canopyTemperature,
                        double airTemperature, double vegetationHeight, double windSpeed) {
  return airDensity * airHeatCapacity * (canopyTemperature - airTemperature) /
         aerodynamicResistance(vegetationHeight, windSpeed);
}

double canopyHeatStorage(double canopyTemperature, double canopyTemperaturePrevious,
                         double leafAreaIndex, double vegetationHeight, double timeStepSeconds) {
  const double heatCapacity =  // [J/(m2 K)]
      kLeafThickness * leafAreaIndex * kBiomassDensity * kBiomassHeatCapacity +
      kStemThickness * vegetationHeight * kBiomassDensity * kBiomassHeatCapacity;
  return heatCapacity * (canopyTemperature - canopyTemperaturePrevious) / timeStepSeconds;
}

double canopySnowMelt(double timeStepSeconds, double airTemperature, double snowAlbedo,
                      double shortwave, double temperatureFactor, double radiationFactor) {
  const double wholeSeconds = std::trunc(timeStepSeconds);
  return (temperatureFactor / kSecondsPerHour * (airTemperature - kMeltingPointInKelvin) +
          radiationFactor / kSecondsPerHour * (1.0 - snowAlbedo) * shortwave) *
         wholeSeconds;
}

double canopySnowCapacity(double leafAreaIndex) {
  return kInterceptionCapacityPerLai * leafAreaIndex;
}

double precipitationHeat(double airTemperature, double rain, double snow, double timeStepSeconds) {
  return (airTemperature - kMeltingPointInKelvin) *
         (kRainHeatCapacity * rain + kIceHeatCapacity * snow) / timeStepSeconds;
}

namespace {

// Rate of mass change of the reference ice sphere [1/s] (negative: it
// loses mass) at air temperature T [K], relative humidity RH [%], absorbed
// short-wave of the sphere from S [W/m2] and Reynolds number Re.
double sublimationRate(double airTemperature, double relativeHumidity, double snowAlbedo,
                       double shortwave, double reynolds) {
  const double T = airTemperature;
  const double saturationPressure =  // [Pa]
      kIceSaturationPressure0 *
      std::exp(kIceSaturationA * (T - kMeltingPointInKelvin) / (T - kIceSaturationB));
  const double saturationDensity =  // [kg/m3]
      kVapourToDryAirMassRatio * saturationPressure / (kDryAirGasConstant * T);
  const double diffusivity =  // [m2/s]
      kVapourDiffusivity0 * std::pow(T / kDiffusivityReference, kDiffusivityExponent);
  const double nusselt = kNusseltA + kNusseltB * std::sqrt(reynolds);  // = Sherwood number
  const double omega = (kMolarSublimationHeat / (kUniversalGasConstant * T) - 1.0) /
                       (kAirThermalConductivity * T * nusselt);
  const double massChange =  // [kg/s]
      (kSphereCircumference * (relativeHumidity / kPercent - 1.0) -
       (1.0 - snowAlbedo) * kSphereCrossSection * shortwave * omega) /
      (kLatentHeatOfSublimation * omega + 1.0 / (diffusivity * saturationDensity * nusselt));
  return massChange / kSphereMass;
}

}  // namespace

void CanopySnowState::updateCanopySnow() {
  // 1. Albedo and age of the canopy snow with the air temperature on entry.
  updateSnowAlbedo(snowAlbedo, snowAge, albedoMinimum, freshSnowAlbedoIncrement, albedoDecayWarm,
                   albedoDecayCold, airTemperature, snowfall, timeStepSeconds);

  // 2.-4. Radiation below the canopy, from the values on entry.
  const double shortwaveAbove = shortwaveRadiation;
  const double temperatureAbove = airTemperature;
  shortwaveRadiation = canopyTransmissivity(leafAreaIndex) * shortwaveRadiation;
  const double cover = clamp01(kCoverSlope * std::log(leafAreaIndex) + kCoverOffsetBelowCanopy);
  longwaveRadiation =
      (1.0 - cover) * incomingLongwave(temperatureAbove,
                                       vapourPressure(temperatureAbove, relativeHumidity),
                                       precipitation, cloudiness) +
      cover * kStefanBoltzmann * fourthPower(temperatureAbove);

  // 5.-7. Wind, humidity and air temperature inside the canopy.
  windSpeedAbove = windSpeed;
  windSpeed = windSpeed * std::exp(-kWindAttenuation * leafAreaIndex * (1.0 - kWindHeightFraction));
  const double reynolds =
      std::clamp(windSpeed * kParticleDiameter / kAirViscosity, kMinimumReynolds, kMaximumReynolds);
  relativeHumidityAbove = relativeHumidity;
  relativeHumidity = std::min(kPercent, relativeHumidity * (1.0 + kCanopyHumidityIncrease * cover));
  airTemperatureAbove = temperatureAbove;
  airTemperature =
      temperatureAbove -
      cover * (temperatureAbove -
               (dailyMeanTemperature + kDayMeanWeight * (temperatureAbove - dailyMeanTemperature) -
                temperatureOffset));

  // 8. Interception of snowfall up to the capacity of the canopy.
  const double capacity = canopySnowCapacity(leafAreaIndex);  // [mm]
  snowLoad = snowLoadPrevious + kInterceptionEfficiency * (capacity - snowLoadPrevious) *
                                    (1.0 - std::exp(-snowfall / capacity));
  const double intercepted = snowLoad - snowLoadPrevious;

  // 9. Sublimation (negative: deposition) from the exposed load.
  if (snowLoad > 0.0) {
    const double rate =
        sublimationRate(airTemperature, relativeHumidity, snowAlbedo, shortwaveAbove, reynolds);
    const double exposure = kExposureCoefficient * std::pow(snowLoad / capacity, kExposureExponent);
    sublimation = std::min(snowLoad, -exposure * snowLoad * rate * timeStepSeconds);
    snowLoad = std::max(0.0, snowLoad - sublimation);
  }

  // 10. Melt of the load above the melting point.
  if (airTemperature > kMeltingPointInKelvin) {
    const double potential =
        kMeltShareFactor * canopySnowMelt(timeStepSeconds, airTemperature, snowAlbedo,
                                          shortwaveRadiation, meltTemperatureFactor,
                                          meltRadiationFactor);
    const double melt = std::min(snowLoad, potential);
    if (melt > 0.0) relativeHumidity = kPercent;
    snowLoad -= melt;
    meltDrip = melt * kMeltDripShare;
    meltUnload = melt * kMeltUnloadShare;
    rainfall += meltDrip;
  } else {
    meltDrip = 0.0;
    meltUnload = 0.0;
  }

  // 11. Snow reaching the ground: throughfall and unloading.
  snowfall = snowfall - intercepted + meltUnload;

  // 12. An emptied canopy holds no old snow.
  if (snowLoad == 0.0) {
    snowAge = 0.0;
    snowAlbedo = albedoMinimum;
  }
}

double CanopySnowState::computeEnergyBalanceResidual() {
  longwaveRadiation = incomingLongwave(airTemperatureAbove,
                                       vapourPressure(airTemperatureAbove, relativeHumidityAbove),
                                       precipitation, cloudiness);
  const double shortwave =
      canopyShortwaveAbsorbed(leafAreaIndex, shortwaveAboveCanopy, snowAlbedoStart, groundAlbedo);
  const double ground = groundSurfaceTemperature > kNoGroundTemperature
                            ? groundSurfaceTemperature
                            : airTemperature - kGroundBelowAirOffset;
  const double longwave =
      canopyLongwaveNet(leafAreaIndex, ground, longwaveRadiation, canopyTemperature);
  const double sensible = sensibleHeatFlux(airDensity, airHeatCapacity, canopyTemperature,
                                           airTemperatureAbove, vegetationHeight, windSpeedAbove);
  const double stored = canopyHeatStorage(canopyTemperature, canopyTemperaturePrevious,
                                          leafAreaIndex, vegetationHeight, timeStepSeconds);
  return shortwave + longwave - sensible - stored;
}

void CanopySnowState::solveCanopyTemperature() {
  const double firstGuess = canopyTemperature;
  const auto residualAt = [this](double temperature) {
    canopyTemperature = temperature;
    return computeEnergyBalanceResidual();
  };
  const double residualLow = residualAt(kLowestCanopyTemperature);
  const double residualHigh = residualAt(kHighestCanopyTemperature);

  double solved = firstGuess;
  if (vegetationHeight > kLowestSolvedCanopyHeight) {
    double residual = 0.0;
    if (residualLow * residualHigh >= 0.0) {
      // No root between the bounds: the canopy takes the air temperature.
      solved = airTemperature;
      residualAt(solved);
      residual = kNoCanopyTemperatureRoot;
    } else {
      double low = kLowestCanopyTemperature;
      double high = kHighestCanopyTemperature;
      for (int step = 1; step <= kMaxBisectionSteps; ++step) {
        solved = 0.5 * (low + high);
        residual = residualAt(solved);
        if (std::fabs(residual) < kResidualTolerance) break;
        if (residual * residualLow < 0.0) {
          high = solved;
        } else {
          low = solved;
        }
        if (high - low <= kTemperatureTolerance) break;
      }
    }
    energyBalanceResidual = residual;
    canopyAirTemperatureDifference = solved - airTemperatureAbove;
  }
  canopyTemperature = solved;

  const double cover = clamp01(kCoverSlope * std::log(leafAreaIndex) + kCoverOffsetEnergyBalance);
  longwaveRadiation =
      (1.0 - cover) * longwaveRadiation + cover * kCanopyEmissivitySigma * fourthPower(solved);
}
