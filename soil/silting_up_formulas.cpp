// Formulas of the silting-up model for one cell.

#include <cmath>
#include <vector>

#include "soil/silting_up_model.h"
#include "tables/soil_type_record.h"

namespace silting_up {

namespace {

// Unit rain energy 11.89 + 8.73 log10(I) [J/m2 per mm] (Wischmeier and Smith
// 1978) and its value from kMaxEnergyIntensity on.
constexpr double kEnergyIntercept = 11.89;
constexpr double kEnergySlope = 8.73;
constexpr double kMaxUnitEnergy = 28.33;

// Decimal logarithm of the product of the class limits [um * um] of each
// grain-size class, as the geometric mean diameter uses them: clay
// 0.04-2, silt 2-63, sand 63-2000, stones 2000-6300, 6300-20000,
// 20000-63000, 63000-200000.
constexpr double kLogClay = -1.0969100130080562;
constexpr double kLogSilt = 2.1003620619491743;
constexpr double kLogSand = 5.100385157531412;
constexpr double kLogStones1 = 7.100370545117563;
constexpr double kLogStones2 = 8.100370545117563;
constexpr double kLogStones3 = 9.100370545117563;
constexpr double kLogStones4 = 10.100370545117563;

constexpr double kPercentPerFraction = 100.0;
// Marks a land use without tillage days.
constexpr int kNoTillageMark = -9997;

}  // namespace

double unitRainEnergy(double intensity) {
  if (intensity <= kDryIntensity) return 0.0;
  if (intensity >= kMaxEnergyIntensity) return kMaxUnitEnergy;
  return kEnergyIntercept + kEnergySlope * std::log10(intensity);
}

double geometricMeanGrainDiameter(const SoilTypeRecord& soil) {
  const double sum = soil.clay * kLogClay + soil.silt * kLogSilt + soil.sand * kLogSand +
                     soil.stones1 * kLogStones1 + soil.stones2 * kLogStones2 +
                     soil.stones3 * kLogStones3 + soil.stones4 * kLogStones4;
  return std::pow(10.0, 0.5 * sum);
}

double finalInfiltrationCapacity(const Parameters& p, double Dg, double sand) {
  return p.B * std::pow(Dg, p.C) * std::pow(kPercentPerFraction * sand, p.D);
}

double disposition(const Parameters& p, double Dg, double sand, double T) {
  if (T <= 0.0) return 0.0;
  return p.E * std::pow(kPercentPerFraction * sand, p.F) * std::pow(Dg, p.G) * std::pow(T, p.H);
}

double infiltrationCapacity(double I0, double Iinf, double Cv, double Ek) {
  // Without rain energy the surface is as open as after tillage. A soil
  // without sand has no finite final capacity (the power of 0 in
  // finalInfiltrationCapacity): it stays unlimited rather than turning into
  // NaN through inf - inf.
  if (Ek <= 0.0) return I0;
  if (!std::isfinite(Iinf)) return Iinf;
  const double decay = std::exp(-Cv * Ek);
  if (decay == 0.0) return Iinf;
  return Iinf + (I0 - Iinf) * decay;
}

double timeSinceTillage(double T, int d, const std::vector<int>& t, int m) {
  if (t.empty() || t[0] < kNoTillageMark || m < 0 || static_cast<std::size_t>(m) >= t.size()) {
    return 0.0;
  }
  int x = 0;  // [d]
  if (d >= t[static_cast<std::size_t>(m)]) {
    x = d - t[static_cast<std::size_t>(m)];
  } else if (m <= 0) {
    return T;
  } else {
    for (int j = 1; j <= m; ++j) {
      if (d < t[static_cast<std::size_t>(j)]) {
        x = d - t[static_cast<std::size_t>(j - 1)];
        break;
      }
    }
  }
  return x <= 0 ? kTillageDayAge : x;
}

}  // namespace silting_up
