// Retention and conductivity tables of a soil type on the fixed suction axis,
// and the look-ups the soil column uses instead of the closed-form functions.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "tables/soil_type_record.h"

using hydraulic_curve::interpolate;

namespace {

// Suction intervals narrower than this are not interpolated: the water content
// at the interval's smaller suction holds for the whole interval.
constexpr double kNarrowestInterpolatedInterval = 0.001;  // [m]

// `value` kept in [0, 1]; not a number counts as 0.
double unitInterval(double value) {
  if (!(value > 0.0)) return 0.0;
  return value < 1.0 ? value : 1.0;
}

// True when `values` never rise from point 1 to point `last`.
bool neverRises(const TableValues& values, int last) {
  for (int k = 1; k < last; ++k) {
    if (!(values[k] >= values[k + 1])) return false;
  }
  return true;
}

// True when `values` start at 0 or more and never fall from point 1 to point `last`.
bool neverFallsFromZero(const TableValues& values, int last) {
  if (!(values[1] >= 0.0)) return false;
  for (int k = 1; k < last; ++k) {
    if (!(values[k] <= values[k + 1])) return false;
  }
  return true;
}

}  // namespace

void SoilTypeRecord::buildLayerTables() {
  retentionPointCount = kRetentionPointCount;
  suctionPointCount = kRetentionPointCount;
  const std::size_t layers = static_cast<std::size_t>(layerCount) + 1;
  for (auto* table : {&thetaForConductivity, &relativeConductivity, &thetaForSuction,
                      &suctionTable, &liquidFractionCurve, &liquidFractionSlope,
                      &freezingDepression}) {
    table->assign(layers, {});
  }
  const std::size_t freezingPoints = static_cast<std::size_t>(freezingPointCount) + 1;
  for (int layer = 0; layer <= layerCount; ++layer) {
    buildRetentionTables(layer);
    liquidFractionCurve[layer].assign(freezingPoints, 0.0);
    liquidFractionSlope[layer].assign(freezingPoints, 0.0);
    freezingDepression[layer].assign(freezingPoints, 0.0);
  }
}

void SoilTypeRecord::buildRetentionTables(int layer) {
  const std::size_t needed = static_cast<std::size_t>(layer) + 1;
  for (auto* table : {&thetaForConductivity, &relativeConductivity, &thetaForSuction,
                      &suctionTable}) {
    if (table->size() < needed) table->resize(needed);
  }
  const int points = kRetentionPointCount;
  TableValues& thetaK = thetaForConductivity[layer];
  TableValues& conductivity = relativeConductivity[layer];
  TableValues& thetaH = thetaForSuction[layer];
  TableValues& suctions = suctionTable[layer];
  thetaK.assign(points + 1, 0.0);
  conductivity.assign(points + 1, 0.0);
  thetaH.assign(points + 1, 0.0);
  suctions.assign(points + 1, 0.0);

  const double thetaS = theta_sat[layer];  // [m3/m3]
  const double thetaR = theta_res[layer];  // [m3/m3]
  const double a = alpha[layer];           // [1/m]
  const double n = Par_n[layer];           // [-]
  const double m = Par_m[layer];           // [-]
  const double tau = Par_tau[layer];       // [-]

  thetaH[0] = thetaS;
  thetaK[0] = thetaS;
  thetaK[1] = thetaS;
  thetaH[points] = thetaR;
  thetaK[points] = thetaR;
  for (int p = 1; p <= points; ++p) suctions[p] = suctionAxis[p - 1];

  // van Genuchten (1980) effective saturation and Mualem (1976) relative
  // conductivity. Both are kept in [0, 1] so that parameters outside their
  // physical range (alpha < 0, n < 1) cannot put a water content outside
  // theta_res..theta_sat or a number that is none into the tables.
  for (int p = 1; p < points; ++p) {
    const double h = suctions[p];  // [m]
    const double se = unitInterval(std::pow(1.0 / (1.0 + std::pow(a * h, n)), m));
    const double theta = thetaR + (thetaS - thetaR) * se;
    thetaH[p] = theta;
    thetaK[p] = theta;
    const double pores = 1.0 - std::pow(1.0 - std::pow(se, 1.0 / m), m);
    conductivity[p] = unitInterval(std::pow(se, tau) * pores * pores);
  }
  // The last point is the residual state, not the value at 150 m.
  conductivity[points] = 0.0;
  for (auto* flags : {&suctionHintsHold, &conductivityHintsHold}) {
    if (flags->size() < needed) flags->resize(needed, 0);
  }
  suctionHintsHold[layer] = neverRises(thetaH, points) && neverFallsFromZero(suctions, points);
  conductivityHintsHold[layer] = neverRises(thetaK, points);
  if (fieldCapacity.size() < needed) fieldCapacity.resize(needed, 0.0);
  fieldCapacity[layer] = getThetaForSuction(layer, kFieldCapacitySuction);
}

const std::vector<double>& SoilTypeRecord::getKsat() const { return ksat; }

double SoilTypeRecord::getSuctionForTheta(int layer, double theta) const {
  int hint = 0;
  return getSuctionForTheta(layer, theta, hint);
}

double SoilTypeRecord::getSuctionForTheta(int layer, double theta, int& hint) const {
  return suctionCurve(layer).at(theta, hint);
}

double SoilTypeRecord::getRelativeConductivityForTheta(int layer, double theta,
                                                       double limit) const {
  int hint = 0;
  return conductivityCurve(layer).at(theta, limit, hint);
}

double SoilTypeRecord::getThetaForSuction(int layer, double suction) const {
  int hint = 0;
  return getThetaForSuction(layer, suction, hint);
}

double SoilTypeRecord::getThetaForSuction(int layer, double suction, int& hint) const {
  const int last = suctionPointCount;
  const TableValues& suctions = suctionTable[layer];
  const TableValues& thetas = thetaForSuction[layer];
  if (!(suction < suctions[last])) return thetas[last];
  if (suction <= suctions[1]) return thetas[0];
  // Largest point k with suctions[k] < suction <= suctions[k + 1]; in a
  // rising axis only one interval meets the test, so the hinted interval,
  // when it holds, is the one the search would find.
  int k = hint;
  const bool rising = static_cast<std::size_t>(layer) < suctionHintsHold.size() &&
                      suctionHintsHold[static_cast<std::size_t>(layer)] != 0;
  if (!(rising && k >= 1 && k < last && suctions[k] < suction && suction <= suctions[k + 1])) {
    int below = 1;
    int atOrAbove = last;
    while (atOrAbove - below > 1) {
      const int middle = (below + atOrAbove) / 2;
      if (suctions[middle] < suction) {
        below = middle;
      } else {
        atOrAbove = middle;
      }
    }
    k = below;
    hint = k;
  }
  const double width = suctions[k + 1] - suctions[k];  // [m]
  if (width < kNarrowestInterpolatedInterval) return thetas[k];
  return interpolate(thetas[k], thetas[k + 1], (suction - suctions[k]) / width);
}
