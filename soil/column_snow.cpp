// The layered snow pack of the soil column: balance of its layers, its melt
// water into the soil and the column's upper boundary under snow.

#include "soil/column_snow.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/physical_constants.h"
#include "tables/layered_snow_properties.h"

namespace {

// A layer with this little ice or less vanishes [mm].
constexpr double kVanishingIce = 0.05;
// A layer lighter than this share of its nominal density settles to it [-].
constexpr double kSettlingShare = 0.8;
// A settled layer thinner than this share of its nominal thickness takes in
// the layer above [-].
constexpr double kMergingShare = 0.25;
// Cooling of a layer whose water is all liquid or all ice when its excess
// water drains [K].
constexpr double kDrainedLayerCooling = 2.0;
// Largest difference of the snow surface from the air temperature [K].
constexpr double kSurfaceAirDifference = 13.0;
// Latent heat of fusion [J/kg] and heat capacities of ice and water
// [J/(kg K)] as the single-layer melt limit is defined with them.
constexpr double kMeltLimitLatentHeat = 337500.0;
constexpr double kMeltLimitIce = 2100.0;
constexpr double kMeltLimitWater = 4187.0;

// The six values of a snow layer that move with it.
struct SnowLayer {
  double density, thickness, temperature, theta, solid, liquid;
};

class PackLayers {
 public:
  explicit PackLayers(const SnowColumnView& v) : v_(v) {}
  int column(int i) const { return i - v_.nsnow; }
  bool present(int i) const { return (*v_.theta)[column(i)] >= 0.0; }
  SnowLayer get(int i) const {
    const int k = column(i);
    return {v_.pack.density[i], (*v_.thickness)[k], (*v_.temperature)[k], (*v_.theta)[k],
            v_.pack.solid[i], v_.pack.liquid[i]};
  }
  void set(int i, const SnowLayer& l) const {
    const int k = column(i);
    v_.pack.density[i] = l.density;
    (*v_.thickness)[k] = l.thickness;
    (*v_.temperature)[k] = l.temperature;
    (*v_.theta)[k] = l.theta;
    v_.pack.solid[i] = l.solid;
    v_.pack.liquid[i] = l.liquid;
  }
  void clear(int i) const {
    set(i, {kColumnNodata, kColumnNodata, kColumnNodata, kColumnNodata, 0.0, 0.0});
  }
  // Layers 1..i-1 move one place down; layer 1 keeps its values.
  void moveDownAbove(int i) const {
    for (int j = i - 1; j >= 1; --j) set(j + 1, get(j));
  }
  // Layer 1 after a move: split off the top of layer 2 when that is thicker
  // than layer 1's nominal thickness, else empty.
  void rebuildTop(const SoilTypeRecord& table) const {
    SnowLayer below = get(2);
    const double nominal = table.thickness[1];  // [m]
    if (!(below.thickness > nominal)) {
      clear(1);
      return;
    }
    SnowLayer top = below;
    top.thickness = below.thickness - nominal;
    const double f = top.thickness / (top.thickness + below.thickness);
    top.solid = f * below.solid;
    top.liquid = f * below.liquid;
    below.solid -= top.solid;
    below.liquid -= top.liquid;
    top.theta = (top.solid + top.liquid) / (top.thickness * kMmPerM);
    below.theta = (below.solid + below.liquid) / (below.thickness * kMmPerM);
    set(1, top);
    set(2, below);
  }

 private:
  const SnowColumnView& v_;
};

// Temperature at which the layer's freezing curve holds the unfrozen share
// SE, or the previous temperature lowered when SE is 0 or 1.
double temperatureOfShare(const SoilTypeRecord& table, int i, double SE, double T,
                          double suctionPerKelvin) {
  if (SE <= 0.0 || SE >= 1.0) return T - kDrainedLayerCooling;
  const auto at = static_cast<std::size_t>(i);
  const double mn = table.Par_m[at] * table.Par_n[at];
  const double e = 1.0 / mn;
  return -std::pow(1.0 - SE, e) / (suctionPerKelvin * table.alpha[at] * std::pow(SE, e));
}

}  // namespace

double snowLayerBalance(const SoilTypeRecord& table, const SnowColumnView& v,
                        const SnowBalanceSettings& settings) {
  const int nsnow = v.nsnow;
  const PackLayers pack(v);
  double out = 0.0;  // [mm]
  // First pass, from the top: water and ice of each layer.
  for (int i = 1; i <= nsnow; ++i) {
    const int k = pack.column(i);
    if (!pack.present(i)) {
      pack.clear(i);
      continue;
    }
    SnowLayer l = pack.get(i);
    const double previousSolid = l.solid;  // [mm]
    const double total = l.theta * kMmPerM * l.thickness;  // [mm]
    double& SE = (*v.SE)[k];
    l.liquid = total * SE;
    l.solid = total * (1.0 - SE);
    if (l.solid <= kVanishingIce) {
      // The layer melts away whole: its ice and water leave the pack.
      out += l.liquid + l.solid;
      pack.clear(i);
      if (i > 1) {
        pack.moveDownAbove(i);
        pack.rebuildTop(table);
      }
      continue;
    }
    const double thetaSat = (*v.thetaSat)[k];
    if (l.solid < previousSolid && l.theta >= thetaSat) l.thickness *= l.solid / previousSolid;
    const double held = settings.waterHoldingCapacity * l.solid;  // [mm]
    if (l.liquid > held) {
      const double before = l.liquid + l.solid;
      out += l.liquid - held;
      l.liquid = held;
      const double mass = l.liquid + l.solid;
      SE = mass > 0.0 ? l.liquid / mass : 1.0;
      l.temperature = temperatureOfShare(table, i, SE, l.temperature, settings.suctionPerKelvin);
      l.thickness *= mass / before;
    }
    const double room = std::max(0.0, l.thickness * thetaSat * kMmPerM - l.solid);  // [mm]
    if (l.liquid > room) {
      out += l.liquid - room;
      l.liquid = room;
    }
    // A layer is at least as thick as its ice and water fill at its
    // saturated water content: its water content never exceeds it (the
    // column's water could not follow a layer standing above it), and no
    // water is cut off to keep it there.
    l.thickness = std::max(l.thickness, (l.solid + l.liquid) / (thetaSat * kMmPerM));
    l.theta = (l.solid + l.liquid) / (l.thickness * kMmPerM);
    l.density = l.theta;
    pack.set(i, l);
  }
  // Second pass, from the bottom: light layers settle, thin ones take in the
  // layer above.
  for (int i = nsnow; i >= 2 && pack.present(i); --i) {
    SnowLayer l = pack.get(i);
    const auto at = static_cast<std::size_t>(i);
    const double nominalDensity = nominalSnowDensity(table, i) / kWaterDensity;  // [-]
    if (!(l.density < kSettlingShare * nominalDensity) || !pack.present(i - 1)) continue;
    l.density = nominalDensity;
    l.thickness = (l.solid + l.liquid) / nominalDensity / kMmPerM;
    l.theta = l.density;
    if (l.thickness < kMergingShare * table.thickness[at]) {
      const SnowLayer a = pack.get(i - 1);
      const double cI = settings.cIce;
      const double cW = settings.cWater;
      const double heat = (l.solid * cI + l.liquid * cW) * l.temperature +
                          (a.solid * cI + a.liquid * cW) * a.temperature;
      l.temperature = heat / (cI * (l.solid + a.solid) + cW * (l.liquid + a.liquid));
      l.thickness += a.thickness;
      l.solid += a.solid;
      l.liquid += a.liquid;
      l.density = l.theta = (l.solid + l.liquid) / l.thickness / kMmPerM;
      pack.set(i, l);
      pack.moveDownAbove(i - 1);
      pack.rebuildTop(table);
    } else {
      pack.set(i, l);
    }
  }
  return out;
}

int snowColumnTop(int nsnow, const double* solid) {
  int layers = 0;
  for (int j = nsnow; j >= 1 && solid[j] > 0.0; --j) ++layers;
  return -layers;
}

double takeMeltIntoSoil(double melt, SoilColumn& c) {
  for (int k = 1; k <= 2 && melt > 0.0; ++k) {
    const double room = (c.thetaSat[k] - c.theta[k]) * c.thickness[k] * kMmPerM;  // [mm]
    const double taken = std::clamp(room, 0.0, melt);
    c.theta[k] += taken / (c.thickness[k] * kMmPerM);
    melt -= taken;
  }
  return std::max(melt, 0.0);
}

UpperBoundary snowUpperBoundary(SnowSurfaceBoundary& b, int top, const SoilColumn& c,
                                const LayerValues& SE, const LayerValues& T,
                                const LayerValues& lambda) {
  const double E = b.energyBalance;  // [W/m2]
  const double surface = b.surfaceTemperatureK - kMeltingPointInKelvin;  // [degC]
  const int first = top + 1;
  if (E == 0.0 && surface < 0.0) {
    return {std::max(surface, b.airTemperature - kSurfaceAirDifference), b.nFactorFreezing};
  }
  if (E > 0.0 && top < 0) {
    double Tm = T[first];         // [degC] heat-capacity-weighted mean of the top layers
    double depth = c.thickness[first];  // [m]
    double limitedE = E;
    auto mass = [&](int k) { return c.thickness[k] * kMmPerM * c.theta[k]; };  // [kg/m2]
    if (top < -1) {
      double weighted = 0.0;
      double capacity = 0.0;
      for (int k = first; k <= first + 1; ++k) {
        const double m = mass(k);
        const double cap = b.cIce * m * (1.0 - SE[k]) + b.cWater * m * SE[k];
        weighted += cap * T[k];
        capacity += cap;
      }
      Tm = capacity > 0.0 ? weighted / capacity : T[first];
      depth += c.thickness[first + 1];
    } else {
      // A single layer takes no more than warms its ice to the melting point
      // and melts it in the step.
      const double m = mass(first);
      const double ice = m * (1.0 - SE[first]);
      const double water = m * SE[first];
      const double most = (ice * kMeltLimitLatentHeat -
                           T[first] * (ice * kMeltLimitIce + water * kMeltLimitWater)) /
                          (kSecondsPerMinute * b.intervalMinutes);  // [W/m2]
      limitedE = std::min(E, most);
      b.energyBalance = limitedE;
    }
    double upper = depth * limitedE / (2.0 * lambda[first]) + Tm;
    upper = upper < 0.0 ? 0.0 : std::min(upper, b.airTemperature + kSurfaceAirDifference);
    return {upper, b.nFactorThawing};
  }
  return {T[first], 1.0};
}
