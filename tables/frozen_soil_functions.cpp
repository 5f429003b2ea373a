// Freezing curves of a soil type and the per-column functions of frozen soil:
// liquid fraction and its slope, conductivity reduced by ice, heat capacity.
//
// Below 0 degC the suction of the remaining liquid water follows the
// temperature (generalised Clausius-Clapeyron relation), so the liquid
// fraction follows the van Genuchten (1980) retention curve evaluated at the
// suction of the temperature. Drier soil starts to freeze at a lower
// temperature; that depression is tabulated over the relative saturation.

#include <cmath>
#include <cstddef>

#include "tables/soil_type_record.h"

namespace {

// The depression of a layer follows the cold-side temperature at which the
// slope of its liquid-fraction curve has fallen to a share of its largest
// value; these factors of the temperature of the largest slope shape it
// (values as the curve is defined, in their rounded form).
constexpr double kOnsetFactor = 1.2999999999999998;  // [-] start of the full shift
constexpr double kFullShiftFactor = 1.15;            // [-]
constexpr double kBlendWeight = 0.1499999999999999;  // [-]
constexpr double kBlendSpan = 0.2999999999999998;    // [-]

// Frozen conductivity.
constexpr double kSmallestWaterRatio = 0.001;      // [-] ratio used for water contents of 0
constexpr double kSmallestConductivity = 1.0e-23;  // [m/s] stands for a conductivity of 0

// Heat capacity: the frozen coefficient moves linearly from 0 degC to this
// temperature and stays at its cold value below it.
constexpr double kColdCoefficientTemperature = -20.0;  // [degC]

struct FrozenPoint {
  double liquidFraction;  // [-]
  double slope;           // [1/K]
};

}  // namespace

void SoilTypeRecord::buildFreezingCurve(int layer, double suctionPerKelvin) {
  const int points = freezingPointCount;
  const std::size_t size = static_cast<std::size_t>(points) + 1;
  for (auto* table : {&liquidFractionCurve, &liquidFractionSlope, &freezingDepression}) {
    if (table->size() <= static_cast<std::size_t>(layer)) table->resize(layer + 1);
    (*table)[layer].assign(size, 0.0);
  }
  TableValues& fraction = liquidFractionCurve[layer];
  TableValues& slope = liquidFractionSlope[layer];
  TableValues& depression = freezingDepression[layer];

  const double a = alpha[layer];               // [1/m]
  const double n = Par_n[layer];               // [-]
  const double m = Par_m[layer];               // [-]
  const double x = suctionPerKelvin;           // [m/K]
  const double step = freezingLowerLimit / points;  // [K] negative

  // Liquid fraction A(T) = (1 / (1 + z^n))^m with z = |T x alpha|, and the
  // magnitude of its slope dA/dT.
  fraction[0] = 1.0;
  slope[0] = 0.0;
  double steepest = 0.0;             // [1/K] largest slope
  double steepestTemperature = 0.0;  // [degC] where it lies (the warmest of equal maxima)
  for (int i = 1; i <= points; ++i) {
    const double temperature = i * step;  // [degC]
    const double z = std::fabs(temperature * x * a);
    const double zn = std::pow(z, n);
    fraction[i] = std::pow(1.0 / (1.0 + zn), m);
    slope[i] = m * n * a * x * std::pow(z, n - 1.0) * std::pow(1.0 + zn, -m - 1.0);
    if (slope[i] > steepest) {
      steepest = slope[i];
      steepestTemperature = temperature;
    }
  }

  // For relative saturation j / N the depression follows the cold-side
  // temperature where the slope has fallen to j / N of its largest value.
  // That point moves only warmwards as j grows, so one pass finds them all.
  int k = points - 1;  // largest point below the last whose slope reaches the target
  for (int j = 0; j <= points; ++j) {
    const double target = j * (1.0 / points) * steepest;  // [1/K]
    double onset = freezingLowerLimit;                      // [degC]
    if (!(slope[points] >= target)) {
      while (k > 0 && !(slope[k] >= target)) --k;
      const double drop = slope[k] - slope[k + 1];
      const double t = drop > 0.0 ? (target - slope[k + 1]) / drop : 1.0;
      onset = t * k * step + (1.0 - t) * (k + 1) * step;
    }
    if (onset >= steepestTemperature) {
      depression[j] = 0.0;
    } else if (onset < kOnsetFactor * steepestTemperature) {
      depression[j] = onset - kFullShiftFactor * steepestTemperature;
    } else {
      // Joins the two other branches continuously.
      depression[j] = onset - steepestTemperature *
                                  (1.0 + kBlendWeight * (onset - steepestTemperature) /
                                             (kBlendSpan * steepestTemperature));
    }
  }
}

namespace {

// |depression| at relative saturation s from the table of N + 1 points; a
// saturation that is not a number counts as dry.
double depressionAt(const TableValues& depression, int points, double s) {
  const double y = points * s;
  if (!(y > -1.0)) return std::fabs(depression[0]);  // truncated position below 0
  if (y >= points) return std::fabs(depression[points]);
  const int j = static_cast<int>(y);  // toward zero
  const double f = y - j;
  return std::fabs(f * depression[j + 1] + (1.0 - f) * depression[j]);
}

// Liquid fraction and slope of `layer` at `temperature` [degC] and water
// content `theta` [m3/m3]. At the lower limit itself the layer counts as
// frozen unless `evaluateAtLimit`, which evaluates the curve's last interval.
FrozenPoint frozenPoint(const SoilTypeRecord& soil, int layer, double temperature, double theta,
                        bool evaluateAtLimit) {
  const double limit = soil.freezingLowerLimit;  // [degC]
  const int points = soil.freezingPointCount;
  if (temperature > 0.0) return {1.0, 0.0};
  if (evaluateAtLimit ? temperature < limit : temperature <= limit) return {0.0, 0.0};
  const double saturation = (theta - soil.theta_res[layer]) /
                            (soil.theta_sat[layer] - soil.theta_res[layer]);
  const double shifted =
      temperature + depressionAt(soil.freezingDepression[layer], points, saturation);  // [degC]
  if (!(shifted < 0.0)) return {1.0, 0.0};  // also a temperature that is not a number
  const double y = shifted * points / limit;  // position on the axis, 0 < y <= N
  const double whole = std::trunc(y);
  const double f = y - whole;
  int j = static_cast<int>(whole);
  if (j > points - 1) j = points - 1;
  const TableValues& fraction = soil.liquidFractionCurve[layer];
  const TableValues& slope = soil.liquidFractionSlope[layer];
  return {f * fraction[j + 1] + (1.0 - f) * fraction[j], f * slope[j + 1] + (1.0 - f) * slope[j]};
}

}  // namespace

double SoilTypeRecord::interpolateFreezingCurve(int layer, double relativeSaturation) const {
  return depressionAt(freezingDepression[layer], freezingPointCount, relativeSaturation);
}

void SoilTypeRecord::computeFrozenState(int offset, double* liquidFraction, double* slope,
                                        const double* temperatures,
                                        const double* waterContents) const {
  for (int i = 1; i <= layerCount; ++i) {
    const int e = offset + i;
    const FrozenPoint p = frozenPoint(*this, i, temperatures[e], waterContents[e], false);
    liquidFraction[e] = p.liquidFraction;
    slope[e] = p.slope;
  }
}

void SoilTypeRecord::computeUnfrozenFraction(double* liquidFraction, const double* temperatures,
                                             const double* waterContents) const {
  if (temperatures == nullptr) return;
  for (int i = 1; i <= layerCount; ++i) {
    liquidFraction[i] = frozenPoint(*this, i, temperatures[i], waterContents[i], false)
                            .liquidFraction;
  }
}

void SoilTypeRecord::computeFreezingSlope(double* slope, const double* temperatures,
                                          const double* waterContents) const {
  if (temperatures == nullptr) return;
  for (int i = 1; i <= layerCount; ++i) {
    slope[i] = frozenPoint(*this, i, temperatures[i], waterContents[i], true).slope;
  }
}

void SoilTypeRecord::computeFrozenConductivity(double* conductivity,
                                               const double* liquidFractions,
                                               const double* waterContents,
                                               const double* referenceWaterContents) const {
  for (int i = 1; i <= layerCount; ++i) {
    if (liquidFractions == nullptr) {
      conductivity[i] = ksat[i];
      continue;
    }
    const double theta = waterContents[i];  // [m3/m3]
    double w = theta / referenceWaterContents[i];
    if (!(w > 0.0)) w = kSmallestWaterRatio;
    if (w > 1.0) w = 1.0;
    const double c = theta < 1.0 ? theta : 1.0;
    double unfrozen = getRelativeConductivityForTheta(i, c, c) * ksat[i];  // [m/s]
    if (!(unfrozen > 0.0)) unfrozen = kSmallestConductivity;
    const double ice = (1.0 - liquidFractions[i]) * w;  // [-] ice share of the pores
    conductivity[i] = std::exp(std::log(unfrozen) * (1.0 - ice) + ice * lnKMinFrozenSoil);
  }
}

void SoilTypeRecord::computeHeatCapacity(int offset, const double* temperatures,
                                         double* heatCapacity, const double* liquidFractions,
                                         const double* additional, double waterFactor,
                                         double liquidCoefficient,
                                         double frozenCoefficientAtZero,
                                         double frozenCoefficientAtMinus20,
                                         const double* waterContents) const {
  const double c = frozenCoefficientAtZero;
  const double d = frozenCoefficientAtMinus20;
  for (int i = 1; i <= layerCount; ++i) {
    const int e = offset + i;
    const double temperature = temperatures[e];  // [degC]
    double frozen = 0.0;
    if (temperature < kColdCoefficientTemperature) {
      frozen = d;
    } else if (temperature >= 0.0) {
      frozen = c;
    } else {
      frozen = (temperature / kColdCoefficientTemperature) * d +
               (temperature / -kColdCoefficientTemperature + 1.0) * c;
    }
    const double liquid = liquidFractions[e];
    heatCapacity[e] = waterFactor * waterContents[e] *
                          (liquid * liquidCoefficient + (1.0 - liquid) * frozen) +
                      DryDensity[i] * DryHeatCapacity[i] + additional[e];
  }
}
