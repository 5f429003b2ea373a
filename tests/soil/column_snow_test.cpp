// The layered snow pack of the soil column against hand values: melt water
// beyond the holding capacity leaves the pack, a saturated layer shrinking
// with its melt keeps its ice, a layer without ice vanishes
// and the layers above move down, a light thin layer settles and takes in
// the layer above; the melt water that the soil cannot take; the column's
// upper boundary under a snow surface with its energy balance.

#include "soil/column_snow.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

// Snow property record of `layers` layers: nominal thickness 0.1 m of the
// top layer and 1 m below, nominal density 300 kg/m3, theta_sat 0.9, a
// freezing curve of alpha 1, n 2, m 0.5.
SoilTypeRecord snowTable(int layers) {
  SoilTypeRecord snow(1);
  snow.layerCount = layers;
  const auto size = static_cast<std::size_t>(layers) + 1;
  snow.thickness.assign(size, 1.0);
  snow.thickness[1] = 0.1;
  snow.theta_sat.assign(size, 0.9);
  snow.DryDensity.assign(size, 300.0);
  snow.alpha.assign(size, 1.0);
  snow.Par_n.assign(size, 2.0);
  snow.Par_m.assign(size, 0.5);
  return snow;
}

// A pack of `nsnow` layers given from the top: thickness [m], theta, SE,
// temperature [degC] and the solid water equivalent before the balance [mm].
struct PackLayer {
  double thickness, theta, SE, temperature, previousSolid;
};

class Pack {
 public:
  explicit Pack(const std::vector<PackLayer>& layers)
      : n_(static_cast<int>(layers.size())),
        solid_(layers.size() + 1, 0.0),
        liquid_(layers.size() + 1, 0.0),
        density_(layers.size() + 1, 0.0),
        theta_(-n_, 1),
        thetaSat_(-n_, 1),
        thickness_(-n_, 1),
        SE_(-n_, 1),
        T_(-n_, 1) {
    thetaSat_.fill(0.9);
    for (int i = 1; i <= n_; ++i) {
      const PackLayer& l = layers[static_cast<std::size_t>(i - 1)];
      const int k = i - n_;
      thickness_[k] = l.thickness;
      theta_[k] = l.theta;
      SE_[k] = l.SE;
      T_[k] = l.temperature;
      solid_[static_cast<std::size_t>(i)] = l.previousSolid;
      density_[static_cast<std::size_t>(i)] = l.theta;
    }
  }
  SnowColumnView view() {
    SnowColumnView v;
    v.nsnow = n_;
    v.pack = {solid_.data(), liquid_.data(), density_.data()};
    v.theta = &theta_;
    v.thetaSat = &thetaSat_;
    v.thickness = &thickness_;
    v.SE = &SE_;
    v.temperature = &T_;
    return v;
  }
  // Water of the present layers [mm].
  double columnWater() const {
    double w = 0.0;
    for (int k = 1 - n_; k <= 0; ++k) {
      if (theta_[k] >= 0.0) w += theta_[k] * thickness_[k] * 1000.0;
    }
    return w;
  }
  double packWater() const {
    double w = 0.0;
    for (int i = 1; i <= n_; ++i) w += solid(i) + liquid(i);
    return w;
  }
  double solid(int i) const { return solid_[static_cast<std::size_t>(i)]; }
  double liquid(int i) const { return liquid_[static_cast<std::size_t>(i)]; }
  double density(int i) const { return density_[static_cast<std::size_t>(i)]; }
  double theta(int i) const { return theta_[i - n_]; }
  double thickness(int i) const { return thickness_[i - n_]; }
  double temperature(int i) const { return T_[i - n_]; }
  double SE(int i) const { return SE_[i - n_]; }

 private:
  int n_;
  std::vector<double> solid_, liquid_, density_;
  LayerValues theta_, thetaSat_, thickness_, SE_, T_;
};

SnowBalanceSettings settings() {
  SnowBalanceSettings s;
  s.waterHoldingCapacity = 0.1;
  s.suctionPerKelvin = 1.22;
  s.cIce = 2090.0;
  s.cWater = 4187.0;
  return s;
}

TEST(SnowLayerBalance, WaterBeyondTheHoldingCapacityLeavesThePack) {
  // Bottom layer: 60 mm, half of it liquid; 3 mm (a tenth of its 30 mm of
  // ice) stay, 27 mm leave. Its unfrozen share 3/33 sits on the freezing
  // curve at -(1 - SE) / (1.22 SE) = -10 / 1.22 degC; it shrinks to 33/60 of
  // its thickness.
  Pack pack({{0.1, 0.2, 0.0, -3.0, 20.0}, {0.2, 0.3, 0.5, 0.0, 30.0}});
  const double before = pack.columnWater();
  const double out = snowLayerBalance(snowTable(2), pack.view(), settings());
  EXPECT_NEAR(out, 27.0, 1e-12);
  EXPECT_NEAR(pack.liquid(2), 3.0, 1e-12);
  EXPECT_NEAR(pack.solid(2), 30.0, 1e-12);
  EXPECT_NEAR(pack.SE(2), 3.0 / 33.0, 1e-12);
  EXPECT_NEAR(pack.temperature(2), -10.0 / 1.22, 1e-9);
  EXPECT_NEAR(pack.thickness(2), 0.11, 1e-12);
  EXPECT_NEAR(pack.theta(2), 0.3, 1e-12);
  // The dry top layer keeps its 20 mm of ice and its temperature.
  EXPECT_NEAR(pack.solid(1), 20.0, 1e-12);
  EXPECT_EQ(pack.temperature(1), -3.0);
  EXPECT_NEAR(pack.packWater() + out, before, 1e-9);
}

TEST(SnowLayerBalance, LayerWithoutIceVanishesAndTheLayersAboveMoveDown) {
  // The middle layer holds 0.1 mm (0.04 mm ice): it leaves as water. The top
  // layer (0.3 m, 75 mm of ice) moves down and, thicker than the top
  // layer's nominal 0.1 m, gives its upper 0.2 / 0.5 to a new top layer.
  Pack pack({{0.3, 0.25, 0.0, -4.0, 75.0}, {0.01, 0.01, 0.6, -1.0, 0.04}, {0.2, 0.3, 0.0, -2.0, 60.0}});
  const double before = pack.columnWater();
  const double out = snowLayerBalance(snowTable(3), pack.view(), settings());
  EXPECT_NEAR(out, 0.1, 1e-12);
  EXPECT_NEAR(pack.thickness(1), 0.2, 1e-12);
  EXPECT_NEAR(pack.solid(1), 30.0, 1e-9);
  EXPECT_NEAR(pack.solid(2), 45.0, 1e-9);
  EXPECT_NEAR(pack.thickness(2), 0.3, 1e-12);
  EXPECT_EQ(pack.temperature(2), -4.0);
  EXPECT_NEAR(pack.theta(1), 0.15, 1e-12);
  EXPECT_NEAR(pack.theta(2), 0.15, 1e-12);
  EXPECT_NEAR(pack.solid(3), 60.0, 1e-12);
  EXPECT_NEAR(pack.packWater() + out, before, 1e-9);
}

TEST(SnowLayerBalance, ASaturatedLayerMeltingFastKeepsItsIceInTheColumn) {
  // A saturated layer (90 mm in 0.1 m) whose ice fell from 80 to 36 mm
  // shrinks with its ice and its drained water to 0.0198 m, thinner than
  // its 36 mm of ice fill at its saturated water content (0.9): it keeps the
  // ice at that water content in 0.04 m, so the column holds what the pack
  // holds.
  Pack pack({{0.1, 0.9, 0.6, 0.0, 80.0}});
  const double before = pack.columnWater();
  const double out = snowLayerBalance(snowTable(1), pack.view(), settings());
  EXPECT_NEAR(out, 54.0, 1e-9);
  EXPECT_NEAR(pack.solid(1), 36.0, 1e-9);
  EXPECT_NEAR(pack.thickness(1), 0.04, 1e-12);
  EXPECT_NEAR(pack.theta(1), 0.9, 1e-12);
  EXPECT_NEAR(pack.columnWater() + out, before, 1e-9);
  EXPECT_NEAR(pack.packWater() + out, before, 1e-9);
}

TEST(SnowLayerBalance, LightThinLayerSettlesAndTakesInTheLayerAbove) {
  // Bottom layer: 50 mm of ice in 0.5 m (density 0.1, below 0.8 x 0.3)
  // settles to 0.3, i.e. 0.1667 m, less than a quarter of its nominal 1 m:
  // it takes in the top layer (19 mm ice, 1 mm water at -1 degC).
  Pack pack({{0.1, 0.2, 0.05, -1.0, 19.0}, {0.5, 0.1, 0.0, -5.0, 50.0}});
  const double before = pack.columnWater();
  const double out = snowLayerBalance(snowTable(2), pack.view(), settings());
  EXPECT_NEAR(out, 0.0, 1e-12);
  const double heat = 50.0 * 2090.0 * -5.0 + (19.0 * 2090.0 + 1.0 * 4187.0) * -1.0;
  const double capacity = 2090.0 * 69.0 + 4187.0 * 1.0;
  EXPECT_NEAR(pack.temperature(2), heat / capacity, 1e-12);
  EXPECT_NEAR(pack.temperature(1), heat / capacity, 1e-12);  // split off the merged layer
  // Merged: 70 mm in 0.5 / 3 + 0.1 m; its upper part beyond the nominal
  // 0.1 m becomes the new top layer.
  const double merged = 0.05 / 0.3 + 0.1;
  EXPECT_NEAR(pack.thickness(2), merged, 1e-12);
  EXPECT_NEAR(pack.thickness(1), merged - 0.1, 1e-12);
  const double f = (merged - 0.1) / (2.0 * merged - 0.1);
  EXPECT_NEAR(pack.solid(1), f * 69.0, 1e-9);
  EXPECT_NEAR(pack.solid(2), (1.0 - f) * 69.0, 1e-9);
  EXPECT_NEAR(pack.packWater() + out, before, 1e-9);
}

// A snow table whose density lies above what its layers hold at their
// saturated water content (a DryDensity of 1500 kg/m3, the dry soil's that
// a snow type without one takes, and theta_sat 0.9): fresh snow laid at
// it stood at a water content of 1.5, which the column's water could not
// follow (it pressed water into the soil beyond the soil's pores), and a
// settling layer took it. A layer spreads to its saturated water content
// and settles to it; it keeps all its ice and water.
TEST(SnowLayerBalance, ALayerDenserThanItsPoresHoldStandsAtItsSaturatedWaterContent) {
  SoilTypeRecord dense = snowTable(2);
  dense.DryDensity.assign(3, 1500.0);
  dense.thickness[2] = 0.1;  // a settled layer of 0.025 m or more takes in none
  struct Case {
    const char* what;
    std::vector<PackLayer> layers;
    int layer;         // the one looked at
    double thickness;  // [m] after the balance
  };
  const Case cases[] = {
      // 90 mm of ice in 0.06 m: 0.1 m at 0.9.
      {"fresh snow laid at 1500 kg/m3", {{0.06, 1.5, 0.0, -2.0, 90.0}}, 1, 0.1},
      // The bottom layer (50 mm of ice in 0.5 m, density 0.1) settles to
      // 0.9, not to 1.5: 0.0556 m, under the top layer.
      {"a light layer settling", {{0.1, 0.2, 0.0, -1.0, 20.0}, {0.5, 0.1, 0.0, -5.0, 50.0}}, 2,
       0.05 / 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pack pack(c.layers);
    SoilTypeRecord table = dense;
    table.layerCount = static_cast<int>(c.layers.size());
    const double before = pack.columnWater();
    const double out = snowLayerBalance(table, pack.view(), settings());
    EXPECT_EQ(out, 0.0);
    EXPECT_NEAR(pack.thickness(c.layer), c.thickness, 1e-12);
    EXPECT_NEAR(pack.theta(c.layer), 0.9, 1e-12);
    EXPECT_NEAR(pack.density(c.layer), 0.9, 1e-12);
    EXPECT_NEAR(pack.columnWater(), before, 1e-9);
  }
}

TEST(MeltIntoSoil, SoilLayersOneAndTwoTakeWhatTheyHaveRoomFor) {
  struct Case {
    double melt, room1, room2, excess;  // [mm]
  };
  const Case cases[] = {{30.0, 10.0, 5.0, 15.0}, {8.0, 10.0, 5.0, 0.0}, {12.0, 10.0, 5.0, 0.0},
                        {4.0, 0.0, 5.0, 0.0},    {4.0, -2.0, 0.0, 4.0}};
  for (const Case& c : cases) {
    SoilColumn col(3, 0);
    for (int k = 1; k <= 3; ++k) {
      col.thickness[k] = 0.1;
      col.thetaSat[k] = 0.4;
    }
    col.theta[1] = 0.4 - c.room1 / 100.0;
    col.theta[2] = 0.4 - c.room2 / 100.0;
    col.theta[3] = 0.2;
    const double water = (col.theta[1] + col.theta[2]) * 100.0;
    const double excess = takeMeltIntoSoil(c.melt, col);
    EXPECT_NEAR(excess, c.excess, 1e-9) << c.melt;
    EXPECT_NEAR((col.theta[1] + col.theta[2]) * 100.0 - water, c.melt - excess, 1e-9) << c.melt;
    EXPECT_EQ(col.theta[3], 0.2);
  }
}

TEST(SnowColumnTop, CountsTheLayersWithIceUpFromTheBottom) {
  const std::vector<double> empty = {0, 0, 0, 0}, bottomTwo = {0, 0, 5, 7},
                            gap = {0, 3, 0, 7}, full = {0, 1, 2, 3};
  EXPECT_EQ(snowColumnTop(3, empty.data()), 0);
  EXPECT_EQ(snowColumnTop(3, bottomTwo.data()), -2);
  EXPECT_EQ(snowColumnTop(3, gap.data()), -1);
  EXPECT_EQ(snowColumnTop(3, full.data()), -3);
}

TEST(SnowUpperBoundary, SurfaceTemperatureOrEnergyBalanceSetsTheBoundary) {
  // Two snow layers (indices -1, 0) of 0.1 m over soil; 30 mm ice each.
  SoilColumn col(2, 2);
  LayerValues SE(-2, 3), T(-2, 3), lambda(-2, 3);
  for (int k = -1; k <= 2; ++k) {
    col.thickness[k] = 0.1;
    col.theta[k] = 0.3;
    lambda[k] = 0.2;
  }
  lambda[0] = 0.5;
  T[-1] = -4.0;
  T[0] = -2.0;
  struct Case {
    double E, surfaceK, air;
    int top;
    double expected, nFactor, energyAfter;
  };
  const Case cases[] = {
      // Balance exactly 0, surface below the melting point: the surface.
      {0.0, 270.0, -20.0, -2, 270.0 - 273.16, 0.6, 0.0},
      {0.0, 270.0, 5.0, -2, 270.0 - 273.16, 0.6, 0.0},
      // ... not more than 13 K below the air.
      {0.0, 250.0, -5.0, -2, -18.0, 0.6, 0.0},
      // Negative balance, or 0 at a melting surface: the top layer itself.
      {-20.0, 270.0, -5.0, -2, -4.0, 1.0, -20.0},
      {0.0, 273.16, -5.0, -2, -4.0, 1.0, 0.0},
      // Positive: 0.2 m x 10 W/m2 / (2 x 0.2) above the mean -3 of the two
      // (equal) layers, 2 degC; at most 13 K above the air; never below 0.
      {10.0, 273.16, 0.0, -2, 2.0, 0.9, 10.0},
      {10.0, 273.16, -15.0, -2, -2.0, 0.9, 10.0},
      {1.0, 273.16, 0.0, -2, 0.0, 0.9, 1.0},
      // One layer: the balance is cut to what warms and melts its 30 mm of
      // ice in an hour, (30 x 337500 + 2 x 30 x 2100) / 3600 W/m2.
      {5000.0, 273.16, 0.0, -1, 13.0, 0.9, (30.0 * 337500.0 + 2.0 * 30.0 * 2100.0) / 3600.0},
      {100.0, 273.16, 0.0, -1, 0.1 * 100.0 / (2.0 * 0.5) - 2.0, 0.9, 100.0},
  };
  for (const Case& c : cases) {
    SnowSurfaceBoundary b;
    b.energyBalance = c.E;
    b.surfaceTemperatureK = c.surfaceK;
    b.airTemperature = c.air;
    b.nFactorFreezing = 0.6;
    b.nFactorThawing = 0.9;
    b.intervalMinutes = 60.0;
    const UpperBoundary u = snowUpperBoundary(b, c.top, col, SE, T, lambda);
    EXPECT_NEAR(u.temperature, c.expected, 1e-9) << c.E << " " << c.air << " " << c.top;
    EXPECT_EQ(u.nFactor, c.nFactor) << c.E << " " << c.air;
    EXPECT_NEAR(b.energyBalance, c.energyAfter, 1e-9) << c.E;
  }
}

}  // namespace
