// Heat conduction in the soil column against hand values and analytical
// solutions: conductivity, the temperature limiter, steady and periodic
// profiles with both schemes, heat conservation and the heat sub-steps.

#include "soil/heat_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/physical_constants.h"
#include "soil/column_solver.h"

namespace {

constexpr double kLamWater = 0.5562;  // [W/(m K)]
constexpr double kLamIce = 2.33;      // [W/(m K)]

TEST(ThermalConductivity, GeometricMeanOfSolidsWaterIceAndAir) {
  struct Case {
    double theta, SE, expected;
  };
  // Porosity 0.45, solids 2.5 W/(m K).
  const Case cases[] = {
      {0.45, 1.0, 1.2712},  // saturated, no ice
      {0.45, 0.0, 2.4220},  // saturated, all ice
      {0.2, 1.0, 1.2624},   // unsaturated, no ice
      {0.2, 0.0, 1.8467},   // unsaturated, all ice
      {0.445, 0.995, 1.2712},  // within 0.01 of saturation: the saturated form
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(layerThermalConductivity(0.45, 2.5, c.theta, c.SE, kLamWater, kLamIce),
                c.expected, 5e-5)
        << "theta " << c.theta << " SE " << c.SE;
  }
  // Almost no solids and no water: the solids' conductivity.
  EXPECT_DOUBLE_EQ(layerThermalConductivity(1.0, 2.5, 0.0, 1.0, kLamWater, kLamIce), 2.5);
}

TEST(ThermalConductivity, EachLayerUsesItsOwnPorosity) {
  SoilTypeRecord soil(1);
  soil.layerCount = 2;
  soil.theta_sat = {0.0, 0.45, 0.3};
  soil.DryThermalConduct = {0.0, 2.5, 2.5};
  ColumnParameters p;
  p.soil = &soil;
  p.nsoil = 2;
  LayerValues lambda(0, 3), SE(0, 3), theta(0, 3);
  SE.fill(1.0);
  theta[1] = theta[2] = 0.2;
  computeThermalConductivity(p, 0, lambda, SE, theta, kLamWater, kLamIce);
  EXPECT_DOUBLE_EQ(lambda[0], kColumnNodata);
  EXPECT_NEAR(lambda[1], 1.2624, 5e-5);
  EXPECT_DOUBLE_EQ(lambda[2], layerThermalConductivity(0.3, 2.5, 0.2, 1.0, kLamWater, kLamIce));
  EXPECT_NE(lambda[1], lambda[2]);
}

TEST(ThermalConductivity, NearlySaturatedLayersTakeTheirOwnPorosityAndSolids) {
  // Two horizons: porosity 0.45 and solids 2.0 W/(m K) above, 0.35 and 3.0
  // below, both within 0.01 of saturation. The lower layer's conductivity is
  // that of its own horizon (3.0^0.65 x water^0.35 when free of ice), not
  // that of the horizon evaluated first (2.0^0.55 x water^0.45 = 1.1244).
  SoilTypeRecord soil(1);
  soil.layerCount = 2;
  soil.theta_sat = {0.0, 0.45, 0.35};
  soil.DryThermalConduct = {0.0, 2.0, 3.0};
  ColumnParameters p;
  p.soil = &soil;
  p.nsoil = 2;
  struct Case {
    double lowerSE, upper, lower;
  };
  const Case cases[] = {
      {1.0, 1.1244, 1.6633},  // free of ice: solids and water
      {0.5, 1.1244, 2.1357},  // half frozen: 3.0^0.65 x water^0.1725 x ice^0.1725
  };
  for (const Case& c : cases) {
    LayerValues lambda(0, 3), SE(0, 3), theta(0, 3);
    SE.fill(1.0);
    SE[2] = c.lowerSE;
    theta[1] = 0.445;
    theta[2] = 0.345;
    computeThermalConductivity(p, 0, lambda, SE, theta, kLamWater, kLamIce);
    EXPECT_NEAR(lambda[1], c.upper, 5e-5) << "SE " << c.lowerSE;
    EXPECT_NEAR(lambda[2], c.lower, 5e-5) << "SE " << c.lowerSE;
  }
}

TEST(ThermalConductivity, KeptConstantsGiveTheSameValuesToTheBit) {
  SoilTypeRecord soil(1);
  soil.layerCount = 3;
  soil.theta_sat = {0.0, 0.45, 0.3, 0.999995};
  soil.DryThermalConduct = {0.0, 2.5, 1.7, 0.8};
  ColumnParameters p;
  p.soil = &soil;
  p.nsoil = 3;
  struct Case {
    double theta, SE;
  };
  // Unsaturated, nearly saturated with and without ice, and a layer of
  // almost no solids and no water (the third layer at theta 0).
  const Case cases[] = {{0.2, 1.0}, {0.2, 0.3}, {0.295, 1.0}, {0.295, 0.5}, {0.0, 1.0},
                        {0.4495, 0.995}, {0.45, 0.0}};
  for (const Case& c : cases) {
    LayerValues SE(0, 4), theta(0, 4), computed(0, 4), kept(0, 4);
    for (int k = 1; k <= 3; ++k) {
      SE[k] = c.SE;
      theta[k] = std::min(c.theta, soil.theta_sat[static_cast<std::size_t>(k)]);
    }
    soil.lnDryThermalConduct.clear();
    soil.saturatedThermalConduct.clear();
    computeThermalConductivity(p, 0, computed, SE, theta, kLamWater, kLamIce);
    keepThermalConstants(soil, kLamWater);
    ASSERT_EQ(soil.saturatedThermalConduct.size(), 4u);
    computeThermalConductivity(p, 0, kept, SE, theta, kLamWater, kLamIce);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_EQ(kept[k], computed[k]) << "theta " << theta[k] << " SE " << c.SE << " layer " << k;
      EXPECT_EQ(computed[k], layerThermalConductivity(soil.theta_sat[static_cast<std::size_t>(k)],
                                                      soil.DryThermalConduct[static_cast<std::size_t>(k)],
                                                      theta[k], c.SE, kLamWater, kLamIce));
    }
  }
}

TEST(ThermalConductivity, AKeptValueFollowsEveryChangeOfItsInputs) {
  SoilTypeRecord loam(1), sand(2);
  for (SoilTypeRecord* soil : {&loam, &sand}) {
    soil->layerCount = 3;
    soil->DryThermalConduct = {0.0, 2.5, 1.7, 0.8};
  }
  loam.theta_sat = {0.0, 0.45, 0.42, 0.4};
  sand.theta_sat = {0.0, 0.38, 0.36, 0.35};
  ColumnParameters p;
  p.nsoil = 3;
  // Each step changes one input of the column; the kept values must equal
  // values computed without anything kept.
  struct Step {
    const char* change;
    const SoilTypeRecord* soil;
    int top;
    double theta2, SE3, lamIce;
  };
  const Step steps[] = {
      {"first call", &loam, 0, 0.3, 1.0, kLamIce},
      {"nothing", &loam, 0, 0.3, 1.0, kLamIce},
      {"water content of layer 2", &loam, 0, 0.31, 1.0, kLamIce},
      {"unfrozen share of layer 3", &loam, 0, 0.31, 0.4, kLamIce},
      {"soil type", &sand, 0, 0.31, 0.4, kLamIce},
      {"ice conductivity", &sand, 0, 0.31, 0.4, 2.2},
      {"layer 1 above the column", &sand, 1, 0.31, 0.4, 2.2},
      {"layer 1 back in the column", &sand, 0, 0.31, 0.4, 2.2},
  };
  LayerValues SE(0, 4), theta(0, 4), kept(0, 4);
  ConductivityInputs inputs(0, 4);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    p.soil = step.soil;
    theta[1] = 0.2;
    theta[2] = step.theta2;
    theta[3] = 0.35;
    SE[1] = SE[2] = 1.0;
    SE[3] = step.SE3;
    computeThermalConductivity(p, step.top, kept, SE, theta, kLamWater, step.lamIce, &inputs);
    LayerValues fresh(0, 4);
    computeThermalConductivity(p, step.top, fresh, SE, theta, kLamWater, step.lamIce);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(kept[k], fresh[k]) << "layer " << k;
  }
}

TEST(ApparentLatentHeat, ScalesTheSlopeByTheFreezableWater) {
  LayerValues theta(0, 3), thetaRes(0, 3), slope(0, 3);
  theta[1] = 0.3;
  thetaRes[1] = 0.05;
  slope[1] = 0.2;
  theta[2] = 0.05;
  thetaRes[2] = 0.05;
  slope[2] = 0.2;
  computeApparentLatentHeat(0, 2, theta, thetaRes, slope, 334000.0, 1000.0);
  EXPECT_NEAR(slope[1], 0.25 * 334000.0 * 1000.0 * 0.2, 1e-6);
  EXPECT_EQ(slope[2], 0.0);
}

TEST(LayerTemperatureLimit, NoLayerOvershootsWhereItsHeatComesFrom) {
  // One layer between a layer above at `above` and the lower boundary at
  // `below`; the change would take it to 100 (or -100).
  struct Case {
    double upperFlux, lowerFlux, change, expected;
  };
  const double above = 2.0, below = 6.0, start = 4.0;
  const Case cases[] = {
      {1.0, 1.0, 96.0, below},            // heat rises: at most the layer below
      {1.0, -1.0, -104.0, std::min(below, above)},  // heat leaves both ways
      {-1.0, -1.0, 96.0, above},          // heat sinks: at most the layer above
      {-1.0, 1.0, 96.0, std::max(below, above)},    // heat enters both ways
      {-1.0, 1.0, 1.0, 5.0},              // within the limit: unchanged
  };
  for (const Case& c : cases) {
    LayerValues Tn(0, 2), Tp(0, 2), dT(0, 2), q(0, 2);
    Tp[0] = above;  // not read for layer 1: the surface temperature is
    Tn[1] = Tp[1] = start;
    dT[1] = c.change;
    q[0] = c.upperFlux;
    q[1] = c.lowerFlux;
    limitLayerTemperatures(0, 1, Tn, Tp, dT, q, below, -50.0, above, true);
    EXPECT_DOUBLE_EQ(Tn[1], c.expected) << c.upperFlux << " " << c.lowerFlux;
    Tn[1] = start;
    limitLayerTemperatures(0, 1, Tn, Tp, dT, q, below, -50.0, above, false);
    EXPECT_DOUBLE_EQ(Tn[1], start + c.change);
  }
  // Without a surface temperature layer 1 looks at the air.
  LayerValues Tn(0, 2), Tp(0, 2), dT(0, 2), q(0, 2);
  q[0] = q[1] = -1.0;
  dT[1] = 50.0;
  limitLayerTemperatures(0, 1, Tn, Tp, dT, q, 0.0, 3.0, kColumnNodata, true);
  EXPECT_DOUBLE_EQ(Tn[1], 3.0);
  // Under a snow pack the uppermost snow layer has the surface above it, not
  // the absent layer beyond the pack's top: heat entering from a 5 degC
  // surface may warm it to 5 degC.
  LayerValues Ts(-2, 2), Ps(-2, 2), dTs(-2, 2), qs(-2, 2);
  Ps[-2] = kColumnNodata;
  Ts[-1] = Ps[-1] = -4.0;
  Ps[0] = -3.0;
  dTs[-1] = 20.0;
  qs[-2] = -1.0;
  qs[-1] = 1.0;
  limitLayerTemperatures(-2, -1, Ts, Ps, dTs, qs, -3.0, 0.0, 5.0, true);
  EXPECT_DOUBLE_EQ(Ts[-1], 5.0);
}

// A column of equal layers with constant conductivity and heat capacity.
struct ConductionColumn {
  ConductionColumn(int layers, double dz, double lambda, double capacity)
      : n(layers), thickness(0, layers + 1), heat(layers, 0) {
    for (int k = 1; k <= n; ++k) {
      thickness[k] = dz;
      heat.thermalConductivity[k] = lambda;
      heat.heatCapacity[k] = capacity;
    }
  }
  // One explicit heat step of `seconds` with the surface at `surface`.
  void explicitStep(int seconds, double surface, double lower) {
    heat.temperatureStart = heat.temperature;
    computeHeatFluxes(0, n, heat.heatFlux, heat.thermalConductivity, thickness, heat.temperature,
                      lower, surface, 1.0, surface);
    computeTemperatureChange(0, n, heat.temperatureChange, heat.heatFlux, thickness,
                             heat.heatCapacity, seconds);
    limitLayerTemperatures(0, n, heat.temperatureStart, heat.temperature, heat.temperatureChange,
                           heat.heatFlux, lower, surface, surface, true);
    heat.temperature = heat.temperatureStart;
  }
  void implicitStep(double seconds, double surface, double lower) {
    ImplicitHeatStep step;
    step.seconds = seconds;
    step.upperTemperature = surface;
    step.lowerTemperature = lower;
    assembleHeatEquation(0, n, heat, thickness, step, nullptr, flux);
    for (int k = 1; k <= n; ++k) heat.temperature[k] = heat.x[k];
  }
  double centre(int k) const { return (k - 0.5) * thickness[1]; }
  int n;
  LayerValues thickness;
  HeatColumn heat;
  LayerValues flux{0, 1};
};

TEST(HeatConduction, SteadyProfileIsLinearWithBothSchemes) {
  // Ten 0.1 m layers between -5 degC at the surface and 5 degC below: the
  // layer centres settle at -4.5, -3.5, ..., 4.5.
  for (const bool implicit : {false, true}) {
    ConductionColumn col(10, 0.1, 1.0, 2.0e6);
    for (int step = 0; step < 4000; ++step) {
      if (implicit) {
        col.implicitStep(86400.0, -5.0, 5.0);
      } else {
        col.explicitStep(3600, -5.0, 5.0);
      }
    }
    for (int k = 1; k <= 10; ++k) {
      EXPECT_NEAR(col.heat.temperature[k], -5.5 + k, 1e-6) << "layer " << k << " implicit "
                                                           << implicit;
    }
  }
}

TEST(HeatConduction, DailyWaveIsDampedAsInAHalfSpace) {
  // Surface temperature sin(omega t); in a half-space the amplitude decays
  // as exp(-z/d), d = sqrt(2 kappa / omega): 0.0141 at 0.5 m for kappa =
  // 1 / 2e6 m2/s.
  const double omega = 2.0 * kPi / kSecondsPerDay;
  const double kappa = 1.0 / 2.0e6;
  const double expected = std::exp(-0.5 / std::sqrt(2.0 * kappa / omega));
  EXPECT_NEAR(expected, 0.0141, 5e-5);
  struct Case {
    bool implicit;
    int seconds;  // explicit steps must stay below dz^2 C / (2 lambda) = 400 s
  };
  for (const Case& c : {Case{true, 600}, Case{false, 300}}) {
    ConductionColumn col(100, 0.02, 1.0, 2.0e6);  // 2 m deep
    const int perDay = static_cast<int>(kSecondsPerDay) / c.seconds;
    // Layers 25 and 26 have their centres at 0.49 and 0.51 m.
    double low25 = 1e9, high25 = -1e9, low26 = 1e9, high26 = -1e9;
    for (int day = 0; day < 8; ++day) {
      for (int i = 1; i <= perDay; ++i) {
        const double surface = std::sin(omega * (day * perDay + i) * c.seconds);
        if (c.implicit) {
          col.implicitStep(c.seconds, surface, 0.0);
        } else {
          col.explicitStep(c.seconds, surface, 0.0);
        }
        if (day == 7) {
          low25 = std::min(low25, col.heat.temperature[25]);
          high25 = std::max(high25, col.heat.temperature[25]);
          low26 = std::min(low26, col.heat.temperature[26]);
          high26 = std::max(high26, col.heat.temperature[26]);
        }
      }
    }
    const double ratio = std::sqrt((high25 - low25) * 0.5 * (high26 - low26) * 0.5);
    EXPECT_NEAR(ratio, expected, 0.1 * expected) << "implicit " << c.implicit;
  }
}

TEST(HeatConduction, ClosedColumnKeepsItsHeat) {
  // No latent heat, no flux at the bottom and the surface held at the top
  // layer's temperature: the explicit scheme keeps the heat to rounding.
  ConductionColumn col(10, 0.1, 1.2, 2.5e6);
  for (int k = 1; k <= 10; ++k) col.heat.temperature[k] = 5.0 + 3.0 * std::sin(0.7 * k);
  auto spread = [&] {
    const double* t = &col.heat.temperature[1];
    return *std::max_element(t, t + 10) - *std::min_element(t, t + 10);
  };
  const double spreadBefore = spread();
  double before = columnHeatContent(0, 10, col.heat.temperature, col.heat.heatCapacity,
                                    col.thickness);
  for (int step = 0; step < 200; ++step) {
    col.explicitStep(1800, col.heat.temperature[1], col.heat.temperature[10]);
    const double after = columnHeatContent(0, 10, col.heat.temperature, col.heat.heatCapacity,
                                           col.thickness);
    EXPECT_LT(std::fabs(after - before) / std::fabs(before), 1e-6) << "step " << step;
    before = after;
  }
  // The heat did move: the profile flattened.
  EXPECT_LT(spread(), 0.5 * spreadBefore);
}

TEST(HeatConduction, PrescribedLowerHeatFluxSetsTheBoundaryTemperature) {
  // 0.06 W/m2 through half a 0.2 m layer of 1.5 W/(m K) above 4 degC.
  EXPECT_DOUBLE_EQ(implicitLowerTemperature(9.0, true, 0.06, 0.2, 1.5, 4.0), 4.004);
  EXPECT_DOUBLE_EQ(implicitLowerTemperature(9.0, false, 0.06, 0.2, 1.5, 4.0), 9.0);
}

TEST(HeatConduction, ExplicitSurfaceUsesTheNFactorOnlyWithoutAGivenTemperature) {
  EXPECT_DOUBLE_EQ(explicitUpperTemperature(kColumnNodata, -10.0, 0.6), -6.0);
  EXPECT_DOUBLE_EQ(explicitUpperTemperature(-3.0, -10.0, 0.6), -3.0);
}

TEST(HeatConduction, WaterFluxesCarryHeatFromMethod12On) {
  // Without water flow method 12 is conduction alone; with flow it differs.
  auto run = [](int method, double flow) {
    ConductionColumn col(5, 0.1, 1.0, 2.0e6);
    ImplicitHeatStep step;
    step.method = method;
    step.seconds = 3600.0;
    step.upperTemperature = 10.0;
    LayerValues flux(0, 6), macropores(0, 6);
    flux.fill(flow);
    macropores[2] = -flow;
    assembleHeatEquation(0, 5, col.heat, col.thickness, step, &macropores, flux);
    return col.heat.x[1];
  };
  EXPECT_DOUBLE_EQ(run(12, 0.0), run(11, 0.0));
  EXPECT_DOUBLE_EQ(run(11, -1e-6), run(11, 0.0));
  EXPECT_NE(run(12, -1e-6), run(11, -1e-6));
  EXPECT_GT(run(11, 0.0), 0.0);
}

TEST(HeatSubsteps, DailyStepIsSplitByTheLongestStepAndTheTopChange) {
  struct Case {
    double change, airMinusTop, shortest, longest;
    int expected;
  };
  const Case cases[] = {
      {0.0, 1.0, 60.0, 1800.0, 48},      // 86400 s / 1800 s
      {100.0, 1.0, 60.0, 1800.0, 400},   // |change| <= 0.25 n
      {100.0, 1.0, 600.0, 1800.0, 144},  // stops at the shortest step
      {0.0, 1.0, 60.0, 1e9, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(heatSubstepCount(kSecondsPerDay, c.change, c.airMinusTop, c.shortest, c.longest),
              c.expected)
        << c.change << " " << c.shortest;
  }
  EXPECT_EQ(heatSubstepCount(kSecondsPerDay, std::nan(""), 1.0, 0.0, 1e9), 86400);
  // With one water sub-step (methode 2) 48 heat sub-steps become 49.
  const SubstepPlan plan = planSubsteps(2, 1440.0, 1, 48, 86400.0, 0.0);
  EXPECT_EQ(plan.heat, 49);
  EXPECT_EQ(plan.heatPerWater, 49);
}

}  // namespace
