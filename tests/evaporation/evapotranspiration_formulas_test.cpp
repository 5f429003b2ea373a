// The evapotranspiration formulas against values worked out by hand from
// their published forms.

#include "evaporation/evapotranspiration_formulas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace evapotranspiration;

namespace {

// Checks the evapotranspiration formulas without building a model: first the small functions, each
// against a number in a table, then the Penman-Monteith layer, the sunshine threshold and the
// layer file names. The layer tests start from handLayer, which fills one set of inputs, and
// change only the fields their case is about. penmanMonteithLayer returns its three evaporation
// sums and also writes to two reference arguments, the aerodynamic resistance and the remaining
// energy. The caller has to hand both on from the top layer to the one below, so the order of
// those calls matters.
struct FormulaCase {
  std::string name;
  std::function<double()> compute;
  double expected;
  double tolerance;
};

TEST(EvapotranspirationFormulas, MatchHandComputedValues) {
  // The rows with shorter steps pin the scaling with time: Hamon over 360 of 1440 minutes gives a
  // quarter of the daily 2.8520, and the Haude cap of 7 mm becomes 7 · 720 / 1440 = 3.5.
  const std::vector<FormulaCase> cases = {
      {"saturation vapour pressure 0 °C", [] { return saturationVapourPressure(0.0); }, 6.1078,
       5e-5},
      {"saturation vapour pressure 10 °C", [] { return saturationVapourPressure(10.0); }, 12.2787,
       5e-5},
      {"saturation vapour pressure 20 °C", [] { return saturationVapourPressure(20.0); }, 23.3802,
       5e-5},
      {"slope of the curve 20 °C", [] { return saturationSlope(20.0); }, 1.4462, 5e-5},
      {"psychrometric constant 1013 hPa 20 °C",
       [] { return psychrometricConstant(1013.0, 20.0); }, 0.6672, 5e-5},
      {"air pressure 1000 m 10 °C", [] { return airPressureAtElevation(1000.0, 10.0); }, 897.81,
       5e-3},
      {"aerodynamic resistance z0 0.1 m", [] { return aerodynamicResistance(0.1, 2.0); }, 63.702,
       5e-4},
      {"aerodynamic resistance z0 3 m (rough canopy)",
       [] { return aerodynamicResistance(3.0, 2.0); }, 12.019, 5e-4},
      {"canopy resistance by day", [] { return canopyResistance(2.0, 1.0, 100.0, true); },
       156.25, 1e-9},
      {"canopy resistance at night", [] { return canopyResistance(2.0, 1.0, 100.0, false); },
       1250.0, 1e-9},
      {"canopy resistance without leaves", [] { return canopyResistance(0.0, 1.0, 100.0, true); },
       2500.0, 1e-9},
      {"canopy resistance without minimum resistance",
       [] { return canopyResistance(2.0, 1.0, 0.0, true); }, 0.0, 1e-9},
      {"Hamon daily", [] { return hamonEvaporation(20.0, 1.0, 0.5, 1440.0); }, 2.8520, 5e-5},
      {"Hamon over six hours", [] { return hamonEvaporation(20.0, 1.0, 0.5, 360.0); },
       2.8520 / 4.0, 5e-5},
      {"Wendling daily", [] { return wendlingEvaporation(4000.0, 0.2, 1.0, 15.0, 1440.0); },
       2.4828, 5e-5},
      {"Wendling at -22 °C", [] { return wendlingEvaporation(4000.0, 0.2, 1.0, -22.0, 1440.0); },
       0.0, 0.0},
      {"Wendling below -22 °C is no evaporation",
       [] { return wendlingEvaporation(4000.0, 0.2, 1.0, -30.0, 1440.0); }, 0.0, 0.0},
      {"Wendling near -123 °C stays finite",
       [] { return wendlingEvaporation(4000.0, 0.2, 1.0, -123.0, 1440.0); }, 0.0, 0.0},
      {"Haude daily", [] { return haudeEvaporation(20.0, 0.5, 0.33, 1440.0); }, 3.8475, 5e-5},
      {"Haude capped at 7 mm a day", [] { return haudeEvaporation(30.0, 0.7, 0.35, 1440.0); },
       7.0, 0.0},
      {"Haude cap scaled to the step", [] { return haudeEvaporation(30.0, 0.7, 0.35, 720.0); },
       3.5, 0.0},
      {"Haude over ice below 0 °C", [] { return haudeSaturationPressure(-5.0); }, 4.0151, 5e-4},
  };
  for (const FormulaCase& c : cases) {
    // The tolerance is half a unit of the last digit given for most rounded values. A tolerance of
    // 0.0 demands the exact number, which suits the caps and the cut-off to zero.
    EXPECT_NEAR(c.compute(), c.expected, c.tolerance) << c.name;
  }
}

// One layer, day share 0.5, 500 m, 15 °C, vapour pressure 10 hPa, wind 2 m/s,
// z0 0.1 m, LAI 3, cover 1, rsc 60, rsi 20, rse 200, net short-wave
// 3000 Wh/m², sunshine 0.5, diffuse fraction 0.2, a daily step.
PenmanMonteithInput handLayer(bool daytime) {
  // topLayer, lowestLayer, openWater and laiAbove keep the defaults of the struct; a test that
  // needs another value sets it on its copy.
  PenmanMonteithInput in;
  in.daytime = daytime;
  in.fraction = 0.5;
  in.stepMinutes = 1440.0;
  in.temperature = 15.0;
  // Derived from the same 15 °C as the temperature above, so the two have to be changed together.
  in.airPressure = airPressureAtElevation(500.0, 15.0);
  in.vapourPressure = 10.0;
  in.windSpeed = 2.0;
  in.roughnessLength = 0.1;
  in.leafAreaIndex = 3.0;
  in.coverage = 1.0;
  in.canopyResistance = 60.0;
  in.interceptionResistance = 20.0;
  in.soilResistance = 200.0;
  in.netShortwave = 3000.0;
  in.relativeSunshine = 0.5;
  in.diffuseFraction = 0.2;
  // The Stefan-Boltzmann constant times the 24 hours of the step, which gives Wh/m² like the net
  // short-wave radiation. A different stepMinutes needs a different number of hours here.
  in.longwaveFactor = 5.67e-8 * 24.0;
  return in;
}

TEST(PenmanMonteithLayer, DayAndNightPartsMatchHandValues) {
  struct Case {
    bool daytime;
    double transpiration, interception, soil;
  };
  // Day and night each cover half of the step, so their sums are the daily values the model test
  // expects: 1.6804 + 0.1532 = 1.8336 for transpiration, 2.9574 for interception and 1.5757 for
  // the soil.
  for (const Case& c : {Case{true, 1.6804, 2.1666, 0.9649}, Case{false, 0.1532, 0.7908, 0.6108}}) {
    double aerodynamic = 0.0;
    double remaining = 0.0;
    const PenmanMonteithResult r =
        penmanMonteithLayer(handLayer(c.daytime), aerodynamic, remaining);
    EXPECT_NEAR(r.transpiration, c.transpiration, 5e-5) << c.daytime;
    EXPECT_NEAR(r.interception, c.interception, 5e-5) << c.daytime;
    EXPECT_NEAR(r.soil, c.soil, 5e-5) << c.daytime;
    EXPECT_NEAR(aerodynamic, 63.702, 5e-4);
  }
}

TEST(PenmanMonteithLayer, LowerLayerSharesWhatTheTopLeavesAndOnlyTheLowestEvaporatesSoil) {
  PenmanMonteithInput top = handLayer(true);
  top.lowestLayer = false;
  double aerodynamic = 0.0;
  double remaining = 0.0;
  const PenmanMonteithResult upper = penmanMonteithLayer(top, aerodynamic, remaining);
  EXPECT_EQ(upper.soil, 0.0);
  // Kept aside because the second call takes remaining as its input and overwrites it.
  const double leftByTop = remaining;
  EXPECT_GT(leftByTop, 0.0);

  PenmanMonteithInput lower = handLayer(true);
  lower.topLayer = false;
  lower.laiAbove = 3.0;
  // Set to the rounded constant so that the exact comparison below shows the lower layer leaves
  // the value as it was.
  aerodynamic = 63.702;
  const PenmanMonteithResult below = penmanMonteithLayer(lower, aerodynamic, remaining);
  // The top layer's resistance stays; the lower layer's energy is its share
  // of what the top left.
  EXPECT_DOUBLE_EQ(aerodynamic, 63.702);
  // With an LAI of 3 the layer passes on exp(-0.9), about 0.41 of the energy it receives.
  EXPECT_NEAR(remaining, leftByTop * std::exp(-0.3 * 3.0), 1e-12);
  EXPECT_GT(below.soil, 0.0);
  EXPECT_LT(below.transpiration, upper.transpiration);
}

TEST(PenmanMonteithLayer, OpenWaterEvaporatesAllEnergyWithoutResistance) {
  PenmanMonteithInput in = handLayer(true);
  in.openWater = true;
  in.leafAreaIndex = 0.0;
  in.coverage = 0.0;
  in.canopyResistance = 0.0;
  double aerodynamic = 0.0;
  double remaining = 0.0;
  const PenmanMonteithResult r = penmanMonteithLayer(in, aerodynamic, remaining);
  EXPECT_EQ(r.interception, 0.0);
  EXPECT_EQ(r.soil, 0.0);
  const double ratio = saturationSlope(15.0) / psychrometricConstant(in.airPressure, 15.0);
  const double energy = remaining;  // all of it: the layer takes no share
  // The first three factors are the 43200 seconds of the day part. The resistance is the one the
  // call has just written, so this line has to follow it.
  const double aero = 0.5 * 1440.0 * 60.0 * 0.216876 *
                      (saturationVapourPressure(15.0) - 10.0) / (15.0 + 273.15) / aerodynamic;
  // The combination equation with no surface resistance in the denominator: just ratio + 1 is
  // left.
  EXPECT_NEAR(r.transpiration, (ratio * energy + aero) / (ratio + 1.0), 1e-12);
}

TEST(SunshineThreshold, TurningPointOrZeroOfTheCubicWithinZeroToOne) {
  struct Case {
    std::array<double, 4> cs;
    bool found;
    bool linear;
    double threshold;
  };
  // Coefficients run from the constant term upwards. The first row is a true cubic and yields its
  // turning point, where -0.808 + 3.498 s - 0.717 s² = 0, at s = 0.2431. The lower orders yield a
  // zero: -0.2 + s gives 0.2, while 0.5 + s has its zero at -0.5, outside the range, and counts as
  // not found.
  const std::vector<Case> cases = {
      {{0.072, -0.808, 1.749, -0.239}, true, true, 0.2431},
      {{-0.2, 1.0, 0.0, 0.0}, true, true, 0.2},
      {{0.5, 1.0, 0.0, 0.0}, false, true, 0.0},
      {{-0.25, 0.0, 1.0, 0.0}, true, true, 0.5},  // zeros ±0.5: the larger
      {{0.25, 0.0, 1.0, 0.0}, false, true, 0.0},  // no real zero
      {{0.5, 0.0, 0.0, 0.0}, false, false, 0.0},  // not even linear
  };
  for (const Case& c : cases) {
    // Starts outside 0 to 1, so a found threshold that was never written would fail the
    // comparison.
    double threshold = -1.0;
    bool linear = true;
    EXPECT_EQ(sunshineThresholdOf(c.cs, threshold, linear), c.found) << c.cs[0] << " " << c.cs[1];
    EXPECT_EQ(linear, c.linear) << c.cs[0];
    if (c.found) {
      EXPECT_NEAR(threshold, c.threshold, 5e-5) << c.cs[0];
    }
  }
}

TEST(LayerFileName, InsertsTheLayerBeforeTheLastDot) {
  struct Case {
    std::string base;
    int layer;
    std::string expected;
  };
  // Only the last dot splits the name, as "a.b.grd" shows; a name without a dot gets the layer at
  // its end.
  for (const Case& c : {Case{"etp.grd", 1, "etp_Layer_1.grd"},
                        Case{"etp.grd", 2, "etp_Layer_2.grd"},
                        Case{"a.b.grd", 1, "a.b_Layer_1.grd"}, Case{"etp", 3, "etp_Layer_3"}}) {
    EXPECT_EQ(layerFileName(c.base, c.layer), c.expected);
  }
}

}  // namespace
