// The snow cover of one cell: melt of the temperature-index methods against
// values worked out by hand, the turbulent fluxes, the split and
// accumulation, refreezing, the energy balance above and below the melt
// threshold, and the permafrost thaw.

#include "snow/point_snow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

PointSnowParameters parameters(int method, double stepMinutes) {
  PointSnowParameters p;
  p.method = method;
  p.T0 = 0.0;
  p.T0R = 0.5;
  p.transzone = 1.0;
  p.stepMinutes = stepMinutes;
  p.stepsPerDay = 1440.0 / stepMinutes;
  return p;
}

TEST(PointSnowMelt, TemperatureIndexMethodsByHand) {
  struct Case {
    const char* what;
    int method;
    double stepMinutes;
    double C0, C1, C2, wind, temperature, precipitation;
    double melt;  // [mm per step]
  };
  const Case cases[] = {
      // 3 mm/(deg C d) at 5 deg C: 15 mm a day, 0.625 mm an hour.
      {"degree-day, daily", 1, 1440, 3, 0, 0, 0, 5, 0, 15.0},
      {"degree-day, hourly", 1, 60, 3, 0, 0, 0, 5, 0, 0.625},
      {"degree-day method 8", 8, 1440, 3, 0, 0, 0, 5, 0, 15.0},
      // (2 + 0.5 * 4) * 5 = 20 mm a day.
      {"wind-dependent", 2, 1440, 0, 2, 0.5, 4, 5, 0, 20.0},
      {"wind-dependent method 12", 12, 1440, 0, 2, 0.5, 4, 5, 0, 20.0},
      // (0.6 T + 3.5 T + 3.5 (7.19299 - 6.11) / 0.662) + 0.006 * 20 * 2.
      {"rain on snow, method 3", 3, 1440, 0, 2, 0.5, 3, 2, 20, 14.166},
  };
  for (const Case& c : cases) {
    PointSnowParameters p = parameters(c.method, c.stepMinutes);
    p.C0 = c.C0;
    p.C1 = c.C1;
    p.C2 = c.C2;
    PointSnowInputs in;
    in.windSpeed = c.wind;
    in.precipitation = c.precipitation;
    EXPECT_NEAR(temperatureIndexMelt(p, in, c.temperature), c.melt, 5e-4) << c.what;
  }
}

TEST(PointSnowMelt, RainOnSnowNeedsMoreThan2Point4MmADay) {
  // At exactly 2.4 mm a day the seasonal temperature index applies:
  // (T - T0) * r * meltFactor with r = (1 + 0.6) / 2.
  PointSnowParameters p = parameters(4, 1440);
  p.meltFactor = 2.0;
  p.C1 = 2.0;
  PointSnowInputs in;
  in.precipitation = 2.4;
  in.hasRadiationCorrection = true;
  in.radiationCorrection = 0.6;
  EXPECT_DOUBLE_EQ(temperatureIndexMelt(p, in, 3.0), 3.0 * 0.8 * 2.0);
  in.precipitation = 2.41;
  in.vaporPressure = 6.11;
  EXPECT_NEAR(temperatureIndexMelt(p, in, 3.0), (0.6 * 3 + 2 * 3) + 0.006 * 2.41 * 3, 1e-12);
}

TEST(PointSnowMelt, TurbulentFluxesByHand) {
  // Wind 2 m/s: f(u) = 0.376; air 275.16 K over a surface at 273.16 K with
  // 6 hPa of vapour against 6.1071 hPa at the surface.
  EXPECT_NEAR(sensibleHeatToSnow(2.0, 275.16, 273.16), 14.175, 5e-4);
  EXPECT_NEAR(latentHeatToSnow(2.0, 6.0, saturationVapourPressureSnow(0.0, true)), -1.322, 5e-4);
}

TEST(PointSnowMelt, AtT0TheColdBranchRuns) {
  // Method 3 at T = T0 refreezes (no melt); at T0 + 0.01 it melts.
  PointSnowParameters p = parameters(3, 1440);
  p.CRFR = 0.5;
  p.meltFactor = 2.0;
  p.T0 = 1.0;
  PointSnowInputs in;
  PointSnowState s{10.0, 2.0, 12.0};
  EXPECT_EQ(pointSnow(p, in, s, 1.0, 1.0, false, nullptr), 0.0);
  EXPECT_DOUBLE_EQ(s.liquid, 2.0);  // |CRFR * mf * 0| = 0 refrozen
  s = {10.0, 2.0, 12.0};
  EXPECT_EQ(pointSnow(p, in, s, -1.0, 1.0, false, nullptr), 0.0);
  EXPECT_DOUBLE_EQ(s.liquid, 0.0);  // 0.5 * 2 * 2 = 2 mm refrozen
  EXPECT_DOUBLE_EQ(s.solid, 12.0);
  s = {10.0, 2.0, 12.0};
  EXPECT_GT(pointSnow(p, in, s, 1.01, 1.0, false, nullptr), 0.0);
}

TEST(PointSnowAccumulation, SplitDepositionCanopyAndLakes) {
  struct Case {
    const char* what;
    int method;
    double temperature, precipitation, depositionIndex, extra;
    bool openWater;
    double stepFraction;
    double snow, rain, precipitationAfter, solid, liquid;
  };
  const Case cases[] = {
      {"all snow at T0R - transzone", 1, -0.5, 10, 0, 0, false, 1, 10, 0, 10, 10, 0},
      {"half and half at T0R", 1, 0.5, 10, 0, 0, false, 1, 5, 5, 10, 5, 5},
      {"all rain above T0R + transzone", 1, 1.6, 10, 0, 0, false, 1, 0, 10, 10, 0, 10},
      {"open water: rain", 1, -20, 10, 0, 0, true, 1, 0, 10, 10, 0, 10},
      {"deposition index 0.5", 7, -5, 10, 0.5, 0, false, 1, 15, 0, 15, 15, 0},
      {"canopy unloading", 1, -5, 10, 0, 2, false, 1, 12, 0, 10, 12, 0},
      {"night part of a long step", 1, 0.5, 10, 0, 0, false, 0.25, 5, 5, 10, 1.25, 1.25},
  };
  for (const Case& c : cases) {
    PointSnowParameters p = parameters(c.method, 1440);
    PointSnowInputs in;
    in.precipitation = c.precipitation;
    in.depositionIndex = c.depositionIndex;
    in.extraSnowfall = c.extra;
    in.onOpenWater = c.openWater;
    PointSnowState s;
    accumulatePrecipitation(p, in, s, c.temperature, c.stepFraction, false, nullptr);
    EXPECT_DOUBLE_EQ(in.snowfall, c.snow) << c.what;
    EXPECT_DOUBLE_EQ(in.rainfall, c.rain) << c.what;
    EXPECT_DOUBLE_EQ(in.precipitation, c.precipitationAfter) << c.what;
    EXPECT_DOUBLE_EQ(s.solid, c.solid) << c.what;
    EXPECT_DOUBLE_EQ(s.liquid, c.liquid) << c.what;
    EXPECT_DOUBLE_EQ(s.total, c.solid + c.liquid) << c.what;
  }
  // A sharp split at T0R without a transition zone.
  EXPECT_EQ(snowShare(0.5, 0.5, 0.0, false), 1.0);
  EXPECT_EQ(snowShare(0.51, 0.5, 0.0, false), 0.0);
}

TEST(PointSnowAccumulation, GlacierPartTakesTheStepsAmountsAndListsNoLayers) {
  PointSnowParameters p = parameters(13, 1440);
  p.layeredSnow = true;
  PointSnowInputs in;
  in.precipitation = 99.0;
  in.snowfall = 4.0;
  in.rainfall = 1.0;
  PointSnowState s;
  SnowLayerChanges layers;
  accumulatePrecipitation(p, in, s, -10.0, 1.0, true, &layers);
  EXPECT_DOUBLE_EQ(s.solid, 4.0);
  EXPECT_DOUBLE_EQ(s.liquid, 1.0);
  EXPECT_EQ(layers.count, 0);
  EXPECT_DOUBLE_EQ(in.precipitation, 99.0);
}

TEST(PointSnowEnergyBalance, CellWithoutSnowHasNoTemperatures) {
  for (double T : {5.0, -5.0}) {
    PointSnowParameters p = parameters(5, 60);
    PointSnowInputs in;
    in.relativeHumidity = 0.8;
    PointSnowState s{0.0, 0.0, 0.0, 270.0, 268.0};
    EXPECT_EQ(pointSnow(p, in, s, T, 1.0, false, nullptr), 0.0);
    EXPECT_EQ(s.packTemperature, kNoSnowTemperature) << T;
    EXPECT_EQ(s.surfaceTemperature, kNoSnowTemperature) << T;
    EXPECT_EQ(s.solid, 0.0);
  }
}

TEST(PointSnowEnergyBalance, FirstStepStartsTheTemperatures) {
  // No temperatures yet (0): the pack starts at min(Ta, 273.16), the
  // surface 3 K below the air; a cold, dark, calm hour then keeps the
  // surface within the iteration's bounds and the pack at or below 273.16.
  PointSnowParameters p = parameters(5, 60);
  PointSnowInputs in;
  in.relativeHumidity = 0.9;
  in.elevation = 1000.0;
  PointSnowState s{50.0, 0.0, 50.0, 0.0, 0.0};
  pointSnow(p, in, s, -5.0, 1.0, false, nullptr);
  EXPECT_LE(s.surfaceTemperature, 273.16);
  EXPECT_GE(s.surfaceTemperature, 268.16 - 13.0 - 1e-9);
  EXPECT_LE(s.packTemperature, 268.16);
  EXPECT_GE(s.packTemperature, s.surfaceTemperature - 1e-9);
  EXPECT_NEAR(s.total, s.solid + s.liquid, 1e-12);
  EXPECT_EQ(s.energyBalance, 0.0);
}

TEST(PointSnowEnergyBalance, SurfaceTemperatureSolvesTheBalance) {
  SnowSurfaceForcing f;
  f.shortwave = 50.0;
  f.longwaveIn = 220.0;
  f.airTemperatureK = 268.16;
  f.vapourPressure = 3.0;
  f.windSpeed = 2.0;
  double F = 0.0;
  const double Ts = iterateSurfaceTemperature(f, 266.16, F);
  EXPECT_LE(std::fabs(F), 0.25);
  EXPECT_NEAR(f.balance(Ts, saturationVapourPressureSnow(Ts - 273.16, true)), F, 1e-12);
}

TEST(PointSnowEnergyBalance, WarmHumidAirMeltsAWarmedPack) {
  // Above T0 with wet-bulb temperature above 0: the heat surplus warms the
  // pack and the part above 273.16 K melts; condensation is not added.
  PointSnowParameters p = parameters(6, 60);
  PointSnowInputs in;
  in.relativeHumidity = 0.95;
  in.globalRadiation = 400.0;
  in.albedo = 0.5;
  in.windSpeed = 3.0;
  PointSnowState s{20.0, 0.0, 20.0, 273.16, 273.16};
  const double melt = pointSnow(p, in, s, 6.0, 1.0, false, nullptr);
  EXPECT_GT(melt, 0.0);
  EXPECT_GT(s.energyBalance, 0.0);
  // melt = dt * Q / (2100 * solid) * 2100 * solid / 337500 = dt * Q / 337500
  EXPECT_NEAR(melt, 3600.0 * s.energyBalance / 337500.0, 1e-9);
  EXPECT_DOUBLE_EQ(s.packTemperature, 273.16);
  EXPECT_DOUBLE_EQ(s.solid, 20.0);  // condensation above T0 stays out
  EXPECT_DOUBLE_EQ(s.sublimation, 0.0);
}

// A melting day above T0 by hand: 5 deg C, 80 % humidity, wind 1 m/s,
// 4800 W h/m2 of sun on an albedo of 0.5 and 300 W/m2 of long-wave below a
// canopy. Q = 100 (short-wave) + 300 - 5.67e-8 x 273.16^4 (315.6832) +
// 0.278 x 18.85 x 5 (26.2015) + 0.278 x 32.82 x (6.98316 - 6.1071) (7.99314)
// + 1 = 119.51144 W/m2. The part f of the day puts f x 86400 s x Q into the
// pack; once a cold pack is at 0 deg C the rest melts snow at 337500 J/kg,
// whether the pack holds liquid water or not. Long steps split the day
// into a night and a day call, so each call's melt counts its own part.
TEST(PointSnowEnergyBalance, HeatAboveT0MeltsWhatItCanMelt) {
  struct Case {
    const char* what;
    int method;
    double f;            // part of the day
    double liquid;       // [mm] beside 40 mm of solid snow
    double pack;         // [K]
    double melt;         // [mm] (f x 86400 x Q - (273.16 - pack) x heat capacity) / 337500
  };
  const Case cases[] = {
      {"whole day", 5, 1.0, 0.0, 273.16, 30.594928},
      {"day part", 5, 0.55, 0.0, 273.16, 16.827210},
      {"day part, wet pack", 6, 0.55, 5.0, 273.16, 16.827210},
      // 3 K x 2100 J/(kg K) x 40 mm warm the pack first.
      {"night part, cold pack", 6, 0.45, 0.0, 270.16, 13.021051},
      // ... and 3 K x 4180 J/(kg K) x 5 mm of water too.
      {"day part, cold wet pack", 5, 0.55, 5.0, 270.16, 15.894766},
      {"too little heat to warm the pack", 5, 0.01, 0.0, 270.16, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointSnowParameters p = parameters(c.method, 1440);
    PointSnowInputs in;
    in.relativeHumidity = 0.8;
    in.windSpeed = 1.0;
    in.globalRadiation = 4800.0;
    in.albedo = 0.5;
    in.hasCanopyLongwave = true;
    in.canopyLongwave = 300.0;
    PointSnowState s{40.0, c.liquid, 40.0 + c.liquid, c.pack, 273.16};
    EXPECT_NEAR(pointSnow(p, in, s, 5.0, c.f, false, nullptr), c.melt, 1e-5);
    EXPECT_NEAR(s.energyBalance, 119.511436, 1e-5);
    // The caller moves the melt; condensation above T0 is not added.
    EXPECT_EQ(s.solid, 40.0);
    EXPECT_EQ(s.liquid, c.liquid);
    EXPECT_DOUBLE_EQ(s.packTemperature, 273.16);
  }
}

TEST(PointSnowEnergyBalance, DryAirAboveT0Sublimates) {
  // Wet bulb below 0: no melt, the surplus sublimates, Q reported as 0.
  PointSnowParameters p = parameters(5, 60);
  PointSnowInputs in;
  in.relativeHumidity = 0.1;
  in.globalRadiation = 300.0;
  in.albedo = 0.6;
  PointSnowState s{20.0, 0.0, 20.0, 273.16, 273.16};
  EXPECT_EQ(pointSnow(p, in, s, 1.0, 1.0, false, nullptr), 0.0);
  EXPECT_GT(s.sublimation, 0.0);
  EXPECT_NEAR(s.solid, 20.0 - s.sublimation, 1e-12);
  EXPECT_EQ(s.energyBalance, 0.0);
}

TEST(PointSnowEnergyBalance, CoupledWithLayeredSnowLeavesThePackAlone) {
  PointSnowParameters p = parameters(5, 60);
  p.layeredSnow = true;
  p.heatTransfer = true;
  PointSnowInputs in;
  in.relativeHumidity = 0.95;
  in.globalRadiation = 400.0;
  in.albedo = 0.5;
  PointSnowState s{20.0, 1.0, 21.0, 271.0, 271.0};
  SnowLayerChanges layers;
  EXPECT_EQ(pointSnow(p, in, s, 6.0, 1.0, false, &layers), 0.0);
  EXPECT_DOUBLE_EQ(s.packTemperature, 271.0);
  s = {20.0, 1.0, 21.0, 271.0, 271.0};
  pointSnow(p, in, s, -6.0, 1.0, false, &layers);
  EXPECT_DOUBLE_EQ(s.packTemperature, 271.0);
  EXPECT_DOUBLE_EQ(s.liquid, 1.0);  // no refreezing either
}

TEST(PointSnowEnergyBalance, ColdNightRefreezesAndCondensationAdds) {
  // Clear, cold night over wet snow: the surface stays at 273.16 (liquid
  // present, no iteration), the deficit refreezes liquid water.
  PointSnowParameters p = parameters(5, 60);
  PointSnowInputs in;
  in.relativeHumidity = 1.0;
  PointSnowState s{30.0, 3.0, 33.0, 273.16, 273.16};
  pointSnow(p, in, s, -2.0, 1.0, false, nullptr);
  EXPECT_LT(s.liquid, 3.0);
  EXPECT_NEAR(s.solid + s.liquid + s.sublimation, 33.0, 1e-12);
  EXPECT_DOUBLE_EQ(s.total, s.solid + s.liquid);
}

// With the soil's heat transfer and layered snow the surface temperature of
// wet snow is solved from the balance, on the glacierized part of a cell too
// (where the pack itself still refreezes); without them it stays at 273.16.
TEST(PointSnowEnergyBalance, WetSurfaceIsSolvedWhenTheLayersCarryTheHeat) {
  struct Case {
    const char* what;
    bool layersCarryHeat;
    bool glacierPart;
    bool solved;
  };
  const Case cases[] = {
      {"own snow, flags off", false, false, false},
      {"glacier part, flags off", false, true, false},
      {"own snow, flags on", true, false, true},
      {"glacier part, flags on", true, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    PointSnowParameters p = parameters(5, 60);
    p.layeredSnow = k.layersCarryHeat;
    p.heatTransfer = k.layersCarryHeat;
    PointSnowInputs in;
    in.relativeHumidity = 1.0;
    PointSnowState s{30.0, 3.0, 33.0, 273.16, 273.16};
    SnowLayerChanges layers;
    pointSnow(p, in, s, -2.0, 1.0, k.glacierPart, &layers);
    if (k.solved) {
      EXPECT_LT(s.surfaceTemperature, 273.16 - 0.5);
    } else {
      EXPECT_DOUBLE_EQ(s.surfaceTemperature, 273.16);
    }
  }
}

TEST(PointSnowPermafrost, ThawDepthGrowsWithTheRootOfSnowFreeDays) {
  double freeDays = 99.0;
  double coverDays = 3.0;
  double depth = 0.0;
  updatePermafrostThaw(0.5, 1.0, 10.0, 1.0, 0.1, freeDays, coverDays, depth);
  EXPECT_DOUBLE_EQ(freeDays, 100.0);
  EXPECT_DOUBLE_EQ(coverDays, 0.0);
  EXPECT_DOUBLE_EQ(depth, 1.0);  // 0.1 * sqrt(100)
  // Snow for ten days resets both.
  for (int d = 0; d < 9; ++d) updatePermafrostThaw(5, 1, 10, 1, 0.1, freeDays, coverDays, depth);
  EXPECT_DOUBLE_EQ(depth, 1.0);
  updatePermafrostThaw(5, 1, 10, 1, 0.1, freeDays, coverDays, depth);
  EXPECT_EQ(depth, 0.0);
  EXPECT_EQ(freeDays, 0.0);
}

TEST(PointSnowWetBulb, SaturatedAirIsAtItsOwnWetBulb) {
  // Saturated air over ice at -5 deg C: the wet bulb equals the air
  // temperature (within the halving tolerance); dry air is colder.
  const double e = 6.1115 * std::exp(22.46 * -5.0 / (-5.0 + 272.62));
  EXPECT_NEAR(wetBulbTemperature(-5.0, e, 0.0), -5.0, 0.1);
  EXPECT_LT(wetBulbTemperature(5.0, 2.0, 0.0), 0.0);
  EXPECT_TRUE(std::isfinite(wetBulbTemperature(5.0, 0.0, 0.0)));
}

}  // namespace
