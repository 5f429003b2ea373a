// Snow and canopy energy-balance formulas against values computed by hand
// from the formulas' published forms.
#include "snow/canopy_snow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kTight = 1e-9;

TEST(SplitRainSnow, LinearAcrossTheTransitionAndSharpWithoutOne) {
  struct Case {
    double temperature, T0R, transzone, precipitation;
    double snow, rain, rainFraction;
  };
  const Case cases[] = {
      {0.0, 0.0, 1.0, 10.0, 5.0, 5.0, 0.5},
      {0.5, 0.0, 1.0, 10.0, 2.5, 7.5, 0.75},
      {1.0, 0.0, 1.0, 10.0, 0.0, 10.0, 1.0},  // upper end: the linear branch gives all rain
      {1.5, 0.0, 1.0, 10.0, 0.0, 10.0, 1.0},
      {-1.0, 0.0, 1.0, 10.0, 10.0, 0.0, 0.0},  // lower end: all snow
      {-5.0, 0.0, 1.0, 10.0, 10.0, 0.0, 0.0},
      {1.0, 1.0, 0.0, 4.0, 4.0, 0.0, 0.0},  // sharp: at the threshold all snow
      {1.000001, 1.0, 0.0, 4.0, 0.0, 4.0, 1.0},
      {2.0, 1.5, 2.0, 0.0, 0.0, 0.0, 0.625},  // no precipitation, still a fraction
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temperature);
    double snow = -1.0;
    double rain = -1.0;
    const double fraction =
        splitRainSnow(snow, rain, c.temperature, c.T0R, c.transzone, c.precipitation);
    EXPECT_NEAR(snow, c.snow, kTight);
    EXPECT_NEAR(rain, c.rain, kTight);
    EXPECT_NEAR(fraction, c.rainFraction, kTight);
  }
}

TEST(VapourPressure, OverWaterFromTheFreezingPointOverIceBelow) {
  struct Case {
    double temperature, relativeHumidity, expected;
  };
  const Case cases[] = {
      {283.15, 50.0, 6.130151027644712},
      {263.15, 100.0, 2.598738059982},
      {273.15, 100.0, 6.112},              // water form at the boundary
      {273.14, 100.0, 6.106966472773295},  // ice form just below it
      {283.15, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.temperature);
    EXPECT_NEAR(vapourPressure(c.temperature, c.relativeHumidity), c.expected, kTight);
  }
}

TEST(IncomingLongwave, CloudCoefficientByPrecipitationAndCover) {
  struct Case {
    double temperature, vapour, precipitation, cloudiness, expected;
  };
  const Case cases[] = {
      {273.16, 6.11, 0.0, 0.0, 231.5826950178398},   // clear sky
      {273.16, 6.11, 0.0, 0.2, 232.3237596418969},   // k = 0.08 up to 0.2
      {273.16, 6.11, 0.0, 0.4, 237.88174432232506},  // k = 0.17 in between
      {273.16, 6.11, 0.0, 0.6, 248.25664905912427},  // k = 0.2 from 0.6
      {273.16, 6.11, 1.0, 0.4, 240.47547050652483},  // any precipitation: k = 0.24
      {280.0, 8.0, 0.0, 1.0, 314.2533849528475},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cloudiness);
    EXPECT_NEAR(incomingLongwave(c.temperature, c.vapour, c.precipitation, c.cloudiness),
                c.expected, 1e-9);
  }
  EXPECT_NEAR(incomingLongwave(273.16, 6.11, 0.0, 0.0), 231.58, 0.005);
}

TEST(UpdateSnowAlbedo, FreshSnowResetsOlderSnowDecaysByTemperature) {
  struct Case {
    const char* name;
    double albedo, age, airTemperature, snowfall, timeStep;
    double expectedAlbedo, expectedAge;
  };
  const Case cases[] = {
      {"fresh snow", 0.3, 5.0, 270.0, 1.0, 3600.0, 0.8, 1.0 / 24.0},
      {"warm decay", 0.8, 1.0, 273.16, 0.0, 86400.0, 0.6185727544772025, 2.0},
      {"cold decay", 0.8, 1.0, 273.15, 0.0, 86400.0, 0.7333861926251716, 2.0},
      {"age 0 does not decay", 0.8, 0.0, 280.0, 0.0, 86400.0, 0.8, 1.0},
      {"at the minimum", 0.1, 3.0, 280.0, 0.0, 43200.0, 0.1, 3.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double albedo = c.albedo;
    double age = c.age;
    updateSnowAlbedo(albedo, age, 0.1, 0.7, 0.3, 0.1, c.airTemperature, c.snowfall, c.timeStep);
    EXPECT_NEAR(albedo, c.expectedAlbedo, kTight);
    EXPECT_NEAR(age, c.expectedAge, kTight);
  }
  // Snowfall of exactly 1.389e-4 mm/s is no fresh snow: age and albedo go on.
  double albedo = 0.8;
  double age = 1.0;
  updateSnowAlbedo(albedo, age, 0.1, 0.7, 0.3, 0.1, 280.0, 1.389e-4, 1.0);
  EXPECT_LT(albedo, 0.8);
  EXPECT_NEAR(age, 1.0 + 1.0 / 86400.0, kTight);
  updateSnowAlbedo(albedo, age, 0.1, 0.7, 0.3, 0.1, 280.0, 1.3891e-4, 1.0);
  EXPECT_NEAR(albedo, 0.8, kTight);
}

TEST(CanopyTerms, RadiationTurbulenceStorageMeltAndPrecipitationHeat) {
  EXPECT_NEAR(canopyShortwaveAbsorbed(4.0, 500.0, 0.3, 0.75), 332.24143681665197, kTight);
  EXPECT_NEAR(canopyShortwaveAbsorbed(1.0, 200.0, 0.1, 0.5), 80.97626552683334, kTight);
  EXPECT_NEAR(canopyLongwaveNet(4.0, 270.0, 250.0, 275.0), -78.36408125757899, kTight);
  // A ground temperature of exactly -9999 K stands for 273.16 K.
  EXPECT_NEAR(canopyLongwaveNet(4.0, -9999.0, 250.0, 275.0), -66.79273260222307, kTight);
  EXPECT_NEAR(aerodynamicResistance(10.0, 2.0), 11.391257859544995, kTight);
  // A calm of exactly 0 counts as 0.01 m/s.
  EXPECT_NEAR(aerodynamicResistance(10.0, 0.0), 2278.251571908999, 1e-7);
  EXPECT_NEAR(sensibleHeatFlux(1.257, 1005.0, 275.0, 273.0, 10.0, 2.0), 221.79903494002016, kTight);
  EXPECT_NEAR(canopyHeatStorage(274.0, 273.0, 4.0, 10.0, 3600.0), 13.3, kTight);
  // The step counts in whole seconds.
  EXPECT_NEAR(canopySnowMelt(3600.9, 275.16, 0.5, 100.0, 0.025, 0.005), 0.3, kTight);
  EXPECT_NEAR(precipitationHeat(275.16, 2.0, 3.0, 3600.0), 8.144444444444444, kTight);
  EXPECT_EQ(precipitationHeat(273.16, 5.0, 5.0, 3600.0), 0.0);
}

TEST(CanopySnowState, SnowfallOnAnEmptyCanopyIsInterceptedAndSublimates) {
  CanopySnowState state;
  state.precipitation = 10.0;
  state.snowfall = 10.0;
  state.updateCanopySnow();
  // Interception alone: 0.7 * 17.6 * (1 - exp(-10 / 17.6)) = 5.3400 mm.
  EXPECT_NEAR(state.snowLoad + state.sublimation, 5.3400473022577835, kTight);
  EXPECT_NEAR(state.sublimation, 0.003454623565865821, 1e-12);
  EXPECT_NEAR(state.snowLoad, 5.336592678691917, kTight);
  EXPECT_NEAR(state.snowLoad, 5.3366, 5e-5);
  EXPECT_NEAR(state.snowfall, 4.6599526977422165, kTight);  // throughfall
  EXPECT_EQ(state.rainfall, 0.0);
  EXPECT_EQ(state.meltDrip, 0.0);
  EXPECT_EQ(state.meltUnload, 0.0);
  EXPECT_NEAR(state.snowAlbedo, 0.8, kTight);  // fresh snow
  EXPECT_NEAR(state.snowAge, 1.0 / 24.0, kTight);
  EXPECT_NEAR(state.relativeHumidity, 98.56822828252292, kTight);
  EXPECT_EQ(state.relativeHumidityAbove, 90.0);
  EXPECT_NEAR(state.longwaveRadiation, 311.5533932024535, kTight);
  EXPECT_EQ(state.airTemperatureAbove, 273.16);
  // The water is kept: snow on the ground + load + sublimation = snowfall.
  EXPECT_NEAR(state.snowfall + state.snowLoad + state.sublimation, 10.0, 1e-12);
}

// A warm, sunny, windy step on a loaded canopy: the load sublimates and
// melts, part of the melt drips, the rest falls as snow.
CanopySnowState warmLoadedCanopy() {
  CanopySnowState state;
  state.airTemperature = 278.16;
  state.dailyMeanTemperature = 276.16;
  state.temperatureOffset = 1.0;
  state.relativeHumidity = 80.0;
  state.shortwaveRadiation = 300.0;
  state.windSpeed = 3.0;
  state.cloudiness = 0.5;
  state.snowLoadPrevious = 8.0;
  state.snowAlbedo = 0.5;
  state.snowAge = 2.0;
  return state;
}

TEST(CanopySnowState, WarmStepSublimatesAndMeltsTheLoad) {
  CanopySnowState state = warmLoadedCanopy();
  state.updateCanopySnow();
  EXPECT_NEAR(state.airTemperature, 276.8271644893854, kTight);
  EXPECT_NEAR(state.shortwaveRadiation, 58.19401268726757, kTight);
  EXPECT_NEAR(state.windSpeed, 0.7107832760463652, kTight);
  EXPECT_EQ(state.windSpeedAbove, 3.0);
  EXPECT_NEAR(state.longwaveRadiation, 335.7526405834219, kTight);
  EXPECT_NEAR(state.snowAlbedo, 0.4950311201975526, kTight);
  EXPECT_NEAR(state.snowAge, 2.0416666666666665, kTight);
  EXPECT_NEAR(state.sublimation, 0.091356751318212, 1e-12);
  EXPECT_NEAR(state.meltDrip, 0.23860993922412851, kTight);
  EXPECT_NEAR(state.meltUnload, 0.5488028602154955, kTight);
  EXPECT_NEAR(state.rainfall, state.meltDrip, kTight);
  EXPECT_NEAR(state.snowfall, state.meltUnload, kTight);
  EXPECT_NEAR(state.snowLoad, 7.121230449242164, kTight);
  EXPECT_EQ(state.relativeHumidity, 100.0);  // melt water saturates the air
  // Balance of the load: previous = load + sublimation + drip + unload.
  EXPECT_NEAR(state.snowLoad + state.sublimation + state.meltDrip + state.meltUnload, 8.0, 1e-12);
}

TEST(CanopySnowState, EdgesOfCoverMeltAndEmptying) {
  // A sparse canopy (LAI 0.1) has no cover: the air stays as it is.
  CanopySnowState sparse;
  sparse.leafAreaIndex = 0.1;
  sparse.airTemperature = 270.0;
  sparse.dailyMeanTemperature = 260.0;
  sparse.updateCanopySnow();
  EXPECT_EQ(sparse.airTemperature, 270.0);
  EXPECT_EQ(sparse.relativeHumidity, 90.0);
  EXPECT_NEAR(sparse.longwaveRadiation,
              incomingLongwave(270.0, vapourPressure(270.0, 90.0), 0.0, 0.0), kTight);

  // A load melting away completely resets age and albedo.
  CanopySnowState melting = warmLoadedCanopy();
  melting.snowLoadPrevious = 0.05;
  melting.updateCanopySnow();
  EXPECT_EQ(melting.snowLoad, 0.0);
  EXPECT_EQ(melting.snowAge, 0.0);
  EXPECT_EQ(melting.snowAlbedo, melting.albedoMinimum);

  // Air saturated below the canopy and no sun: the load neither sublimates
  // nor grows.
  CanopySnowState humid;
  humid.relativeHumidity = 100.0;
  humid.airTemperature = 263.16;
  humid.dailyMeanTemperature = 263.16;
  humid.snowLoadPrevious = 5.0;
  humid.updateCanopySnow();
  EXPECT_EQ(humid.sublimation, 0.0);
  EXPECT_EQ(humid.snowLoad, 5.0);
}

// The warm step's record, ready for the canopy energy balance.
CanopySnowState balanceAfterWarmStep() {
  CanopySnowState state = warmLoadedCanopy();
  state.updateCanopySnow();
  state.groundSurfaceTemperature = 272.0;
  state.groundAlbedo = 0.75;
  state.snowAlbedoStart = 0.5;
  state.shortwaveAboveCanopy = 300.0;
  state.canopyTemperature = state.airTemperature + 0.5;
  state.canopyTemperaturePrevious = 276.0;
  return state;
}

TEST(CanopyTemperature, BisectionFindsTheRootOfTheEnergyBalance) {
  CanopySnowState state = balanceAfterWarmStep();
  state.solveCanopyTemperature();
  EXPECT_DOUBLE_EQ(state.canopyTemperature, 278.3294677734375);
  EXPECT_NEAR(state.energyBalanceResidual, 0.22766409941316113, 1e-9);
  EXPECT_LT(std::fabs(state.energyBalanceResidual), 1.0);
  EXPECT_NEAR(state.canopyAirTemperatureDifference, 0.169467773437475, 1e-9);
  EXPECT_NEAR(state.longwaveRadiation, 315.88945138715735, 1e-9);
  // The residual at the solution is the balance evaluated there.
  CanopySnowState check = balanceAfterWarmStep();
  check.canopyTemperature = state.canopyTemperature;
  EXPECT_NEAR(check.computeEnergyBalanceResidual(), state.energyBalanceResidual, 1e-9);
}

TEST(CanopyTemperature, WithoutARootBetween240And350KTheCanopyTakesTheAirTemperature) {
  CanopySnowState state = balanceAfterWarmStep();
  // A very warm previous canopy over a one-second step: the heat released
  // by cooling outweighs everything else at both bounds.
  state.canopyTemperaturePrevious = 400.0;
  state.timeStepSeconds = 1.0;
  state.solveCanopyTemperature();
  EXPECT_EQ(state.energyBalanceResidual, 666.0);
  EXPECT_EQ(state.energyBalanceResidual, kNoCanopyTemperatureRoot);
  EXPECT_EQ(state.canopyTemperature, state.airTemperature);
  EXPECT_NEAR(state.canopyAirTemperatureDifference, -1.3328355106146432, 1e-9);
  EXPECT_NEAR(state.longwaveRadiation, 310.5188981942366, 1e-9);
}

TEST(CanopyTemperature, LowCanopyKeepsTheFirstGuessAndOnlyMixesTheLongwave) {
  CanopySnowState state = balanceAfterWarmStep();
  state.vegetationHeight = 3.0;
  const double firstGuess = state.canopyTemperature;
  state.solveCanopyTemperature();
  EXPECT_EQ(state.canopyTemperature, firstGuess);
  EXPECT_EQ(state.energyBalanceResidual, -2000.0);
  EXPECT_EQ(state.canopyAirTemperatureDifference, 0.0);
  EXPECT_NEAR(state.longwaveRadiation, 312.2966624769275, 1e-9);
}

}  // namespace
