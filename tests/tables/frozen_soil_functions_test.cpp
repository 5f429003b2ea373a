#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/test_support.h"
#include "tables/soil_type_record.h"

namespace {

using halvo_test::kNaN;

// Layers of alpha 1/m, n 2 (m 0.5), theta_sat 0.4, theta_res 0.05, with
// their retention tables and, for `suctionPerKelvin` above 0, their freezing
// curves.
SoilTypeRecord frozenSoil(int layers, double suctionPerKelvin, double alpha = 1.0) {
  SoilTypeRecord soil(1);
  soil.layerCount = layers;
  const std::size_t size = static_cast<std::size_t>(layers) + 1;
  soil.alpha.assign(size, alpha);
  soil.Par_n.assign(size, 2.0);
  soil.Par_m.assign(size, 0.5);
  soil.Par_tau.assign(size, 0.5);
  soil.theta_sat.assign(size, 0.4);
  soil.theta_res.assign(size, 0.05);
  soil.ksat.assign(size, 1e-5);
  soil.DryDensity.assign(size, 1500.0);
  soil.DryHeatCapacity.assign(size, 800.0);
  soil.buildLayerTables();
  for (int i = 1; i <= layers; ++i) soil.buildFreezingCurve(i, suctionPerKelvin);
  return soil;
}

// Relative saturation 0.5 of the layers above: theta 0.225.
constexpr double kHalfSaturated = 0.225;

TEST(FrozenSoilFunctions, FreezingCurveFollowsTheRetentionCurveOfTheTemperature) {
  // 10 m of suction per kelvin: at -0.5 degC (point 50) z = 5.
  const SoilTypeRecord soil = frozenSoil(1, 10.0);
  const TableValues& fraction = soil.liquidFractionCurve[1];
  const TableValues& slope = soil.liquidFractionSlope[1];
  const TableValues& depression = soil.freezingDepression[1];
  EXPECT_EQ(fraction[0], 1.0);
  EXPECT_EQ(slope[0], 0.0);
  EXPECT_NEAR(fraction[50], 0.196116135, 1e-9);  // (1 / 26)^0.5
  EXPECT_NEAR(slope[50], 0.377146414, 1e-9);     // 10 * 5 * 26^-1.5
  EXPECT_NEAR(fraction[1000], 0.00999950004, 1e-11);
  for (int i = 1; i <= 1000; ++i) ASSERT_LE(fraction[i], fraction[i - 1]) << i;
  // The slope is steepest at -0.07 degC; the driest layer freezes from
  // -10 - 1.15 * -0.07, a half-saturated one from the cold-side temperature
  // where the slope has halved (-0.18966) less 1.15 * -0.07.
  EXPECT_NEAR(depression[0], -9.9195, 1e-12);
  EXPECT_NEAR(depression[500], -0.109162, 1e-6);
  EXPECT_EQ(depression[1000], 0.0);
  for (int j = 1; j <= 1000; ++j) ASSERT_GE(depression[j], depression[j - 1]) << j;
  EXPECT_NEAR(soil.interpolateFreezingCurve(1, 0.5), 0.109162, 1e-6);
  EXPECT_NEAR(soil.interpolateFreezingCurve(1, 0.5005),
              0.5 * std::fabs(depression[500] + depression[501]), 1e-15);
  // Beyond the ends (and for a saturation that is not a number, taken as dry)
  // the end values hold.
  EXPECT_EQ(soil.interpolateFreezingCurve(1, -3.0), -depression[0]);
  EXPECT_EQ(soil.interpolateFreezingCurve(1, kNaN), -depression[0]);
  EXPECT_EQ(soil.interpolateFreezingCurve(1, 1.5), 0.0);
}

TEST(FrozenSoilFunctions, FlatOrColdEndCurvesStillGetAWholeDepressionTable) {
  struct Case {
    const char* name;
    double alpha;             // [1/m]
    double suctionPerKelvin;  // [m/K]
    double depression;        // [K] every point of the table
  };
  const Case cases[] = {
      // alpha 0: no slope anywhere; every target is met at the cold end.
      {"flat", 0.0, 10.0, -10.0},
      // z stays below 1/sqrt(2): the slope is largest at -10 degC.
      {"steepest at the cold end", 1.0, 0.05, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SoilTypeRecord soil = frozenSoil(1, c.suctionPerKelvin, c.alpha);
    for (double value : soil.freezingDepression[1]) ASSERT_EQ(value, c.depression);
  }
}

TEST(FrozenSoilFunctions, FrozenStateOfEachLayer) {
  const SoilTypeRecord soil = frozenSoil(1, 10.0);
  const TableValues& fraction = soil.liquidFractionCurve[1];
  const TableValues& slope = soil.liquidFractionSlope[1];
  const double dry = soil.interpolateFreezingCurve(1, 0.5);  // [K] about 0.109
  struct Case {
    const char* name;
    double temperature;  // [degC]
    double theta;        // [m3/m3]
    double fraction;     // [-]
    double slope;        // [1/K]
  };
  const Case cases[] = {
      {"thawed", 0.5, 0.4, 1.0, 0.0},
      {"at the lower limit", -10.0, 0.4, 0.0, 0.0},
      {"below the lower limit", -12.0, 0.2, 0.0, 0.0},
      {"saturated, no depression", -0.5, 0.4, fraction[50], slope[50]},
      {"saturated between two points", -0.505, 0.4, 0.5 * (fraction[50] + fraction[51]),
       0.5 * (slope[50] + slope[51])},
      {"drier, within its depression", -0.5 * dry, kHalfSaturated, 1.0, 0.0},
      {"drier, shifted by its depression", -0.5 - dry, kHalfSaturated, fraction[50], slope[50]},
      {"temperature not a number", kNaN, 0.3, 1.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Layer 1 lies in element offset + 1: here element 3 of five.
    std::vector<double> temperatures(5, 99.0), thetas(5, 99.0), f(5, -1.0), s(5, -1.0);
    temperatures[3] = c.temperature;
    thetas[3] = c.theta;
    soil.computeFrozenState(2, f.data(), s.data(), temperatures.data(), thetas.data());
    EXPECT_NEAR(f[3], c.fraction, 1e-12);
    EXPECT_NEAR(s[3], c.slope, 1e-12);
    for (int e : {0, 1, 2, 4}) EXPECT_EQ(f[e] + s[e], -2.0) << "element " << e;

    // The single-output forms agree with it away from the lower limit.
    if (c.temperature != -10.0) {
      std::vector<double> t = {0.0, c.temperature}, w = {0.0, c.theta}, out = {0.0, -1.0};
      soil.computeUnfrozenFraction(out.data(), t.data(), w.data());
      EXPECT_EQ(out[1], f[3]);
      soil.computeFreezingSlope(out.data(), t.data(), w.data());
      EXPECT_EQ(out[1], s[3]);
    }
  }
}

TEST(FrozenSoilFunctions, OnlyTheSlopeFormEvaluatesTheLowerLimit) {
  const SoilTypeRecord soil = frozenSoil(1, 10.0);
  std::vector<double> t = {0.0, -10.0}, w = {0.0, 0.4}, out = {0.0, -1.0};
  soil.computeUnfrozenFraction(out.data(), t.data(), w.data());
  EXPECT_EQ(out[1], 0.0);
  soil.computeFreezingSlope(out.data(), t.data(), w.data());
  EXPECT_EQ(out[1], soil.liquidFractionSlope[1][999]);
  t[1] = -10.5;
  soil.computeFreezingSlope(out.data(), t.data(), w.data());
  EXPECT_EQ(out[1], 0.0);
  // Without temperatures nothing is written.
  out[1] = -1.0;
  soil.computeUnfrozenFraction(out.data(), nullptr, w.data());
  soil.computeFreezingSlope(out.data(), nullptr, w.data());
  EXPECT_EQ(out[1], -1.0);
}

TEST(FrozenSoilFunctions, IceLowersTheConductivityTowardsTheFrozenMinimum) {
  SoilTypeRecord soil = frozenSoil(1, 10.0);
  soil.lnKMinFrozenSoil = -27.631;
  // Unfrozen conductivity Kr(0.3) * ksat = 1e-5.
  soil.ksat[1] = 1e-5 / soil.getRelativeConductivityForTheta(1, 0.3, 0.3);
  struct Case {
    const char* name;
    double theta;      // [m3/m3]
    double reference;  // [m3/m3]
    double fraction;   // [-] liquid
    double expected;   // [m/s]
  };
  const Case cases[] = {
      {"half frozen, three quarters full", 0.3, 0.4, 0.5, 2.37139e-8},
      {"unfrozen", 0.3, 0.4, 1.0, 1e-5},
      {"frozen and full", 0.3, 0.3, 0.0, 1.00002e-12},  // exp(-27.631)
      {"fuller than the reference", 0.3, 0.2, 0.0, 1.00002e-12},
      // No water: ratio 0.001, conductivity 1e-23 blended with the minimum.
      {"dry", 0.0, 0.4, 0.0, 1.02565e-23},
      {"no reference", 0.0, 0.0, 0.0, 1.02565e-23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> k = {0.0, -1.0}, theta = {0.0, c.theta}, ref = {0.0, c.reference},
                        fraction = {0.0, c.fraction};
    soil.computeFrozenConductivity(k.data(), fraction.data(), theta.data(), ref.data());
    EXPECT_NEAR(k[1], c.expected, 5e-6 * c.expected);
  }
  std::vector<double> k = {0.0, -1.0}, theta = {0.0, 0.3}, ref = {0.0, 0.4};
  soil.computeFrozenConductivity(k.data(), nullptr, theta.data(), ref.data());
  EXPECT_EQ(k[1], soil.ksat[1]);
}

TEST(FrozenSoilFunctions, HeatCapacityBlendsTheFrozenCoefficientDownToMinus20) {
  SoilTypeRecord soil = frozenSoil(1, 10.0);
  // Water factor 1, water content 0.5, no liquid water, no dry soil, no
  // additional term: the heat capacity is half the frozen coefficient, which
  // moves from 2 at 0 degC to 4 at -20 degC.
  soil.DryDensity[1] = 0.0;
  struct Case {
    double temperature;  // [degC]
    double expected;
  };
  const Case cases[] = {{5.0, 1.0}, {0.0, 1.0}, {-5.0, 1.25}, {-10.0, 1.5}, {-20.0, 2.0},
                        {-25.0, 2.0}};
  for (const Case& c : cases) {
    std::vector<double> t = {0.0, c.temperature}, heat = {0.0, -1.0}, f = {0.0, 0.0},
                        add = {0.0, 0.0}, theta = {0.0, 0.5};
    soil.computeHeatCapacity(0, t.data(), heat.data(), f.data(), add.data(), 1.0, 7.0, 2.0, 4.0,
                             theta.data());
    EXPECT_DOUBLE_EQ(heat[1], c.expected) << c.temperature;
  }
  // Every term, in element offset + 1.
  soil.DryDensity[1] = 1500.0;
  std::vector<double> t = {-10.0, 0.0}, heat = {-1.0, 0.0}, f = {0.25, 0.0}, add = {30.0, 0.0},
                      theta = {0.4, 0.0};
  soil.computeHeatCapacity(-1, t.data(), heat.data(), f.data(), add.data(), 4.2e6, 1.0, 0.5, 0.25,
                           theta.data());
  // 4.2e6 * 0.4 * (0.25 * 1 + 0.75 * 0.375) + 1500 * 800 + 30
  EXPECT_DOUBLE_EQ(heat[0], 1.0 * 4.2e6 * 0.4 * 0.53125 + 1.2e6 + 30.0);
  EXPECT_EQ(heat[1], 0.0);
}

}  // namespace
