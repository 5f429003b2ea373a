// The formulas of the silting-up model against values computed by hand from
// their published forms.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "soil/silting_up_model.h"
#include "tables/soil_type_record.h"

namespace {

using namespace silting_up;

// Between 0.05 and 76.2 mm/h the energy follows the logarithm: 10 mm/h gives 11.89 + 8.73 * 1 =
// 20.62. At 76.2 the curve would reach only 28.3195 while the constant part is 28.33, so the
// tolerance of 0.00005 shows which branch was taken at the limit.
TEST(SiltingUpFormulas, UnitRainEnergyOfIntensity) {
  struct Case {
    double intensity;  // [mm/h]
    double energy;     // [J/m2 per mm]
  };
  const std::vector<Case> cases = {
      {0.0, 0.0},     {0.05, 0.0},        // a pause
      {1.0, 11.89},   {10.0, 20.62},      // 11.89 + 8.73 log10(I)
      {76.19, 28.3190},                   // just below the constant part
      {76.2, 28.33},  {200.0, 28.33},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(unitRainEnergy(c.intensity), c.energy, 5e-5) << c.intensity;
  }
}

TEST(SiltingUpFormulas, GeometricMeanGrainDiameter) {
  struct Case {
    const char* name;
    double sand, silt, clay, stones1;
    double diameter;  // [um]: the geometric mean of the class limits
  };
  const std::vector<Case> cases = {
      {"default texture", 0.3333, 0.3333, 0.3334, 0.0, 10.403},
      {"pure sand", 1.0, 0.0, 0.0, 0.0, 354.971},   // sqrt(63 * 2000)
      {"pure clay", 0.0, 0.0, 1.0, 0.0, 0.28284},   // sqrt(0.04 * 2)
      {"pure fine stones", 0.0, 0.0, 0.0, 1.0, 3549.65},  // sqrt(2000 * 6300)
  };
  for (const Case& c : cases) {
    SoilTypeRecord soil;
    soil.sand = c.sand;
    soil.silt = c.silt;
    soil.clay = c.clay;
    soil.stones1 = c.stones1;
    const double Dg = geometricMeanGrainDiameter(soil);
    EXPECT_NEAR(Dg, c.diameter, 5e-4 * c.diameter) << c.name;
  }
  EXPECT_NEAR(geometricMeanGrainDiameter(SoilTypeRecord{}), 10.403, 5e-4);
}

TEST(SiltingUpFormulas, BuiltInCapacityTenDaysAfterTillage) {
  const Parameters p;  // method 1
  const double Dg = geometricMeanGrainDiameter(SoilTypeRecord{});
  const double sand = 0.3333;
  const double Iinf = finalInfiltrationCapacity(p, Dg, sand);
  const double Cv = disposition(p, Dg, sand, 10.0);
  EXPECT_NEAR(Iinf, 4.37183, 5e-5);
  EXPECT_NEAR(Cv, 0.00116796, 5e-8);
  EXPECT_NEAR(infiltrationCapacity(p.A, Iinf, Cv, 0.0), 65.000, 5e-4);
  // exp(-0.00116796 * 200) = 0.79168, so 4.37183 + 60.62817 * 0.79168 = 52.370 mm/h are left of
  // the 65 without rain energy.
  EXPECT_NEAR(infiltrationCapacity(p.A, Iinf, Cv, 200.0), 52.370, 5e-4);
  // Sealed for good: the final capacity.
  EXPECT_NEAR(infiltrationCapacity(p.A, Iinf, Cv, 1e7), Iinf, 1e-12);
  // Before the first tillage there is no disposition.
  EXPECT_EQ(disposition(p, Dg, sand, 0.0), 0.0);
}

// The sand percentage is raised to negative powers, which grow without limit as sand goes to 0.
// Infinity times zero, or infinity minus infinity, is NaN, and a NaN capacity would spread into
// the runoff, so zero energy is tried as well as positive values.
TEST(SiltingUpFormulas, SoilWithoutSandHasUnlimitedCapacityNotNaN) {
  const Parameters p;
  const double Dg = 1.0;
  const double Iinf = finalInfiltrationCapacity(p, Dg, 0.0);
  const double Cv = disposition(p, Dg, 0.0, 10.0);
  for (double Ek : {0.0, 1.0, 500.0}) {
    const double V = infiltrationCapacity(p.A, Iinf, Cv, Ek);
    EXPECT_FALSE(std::isnan(V)) << Ek;
  }
}

// The day counts from the latest tillage not after it, with entry 0 standing for last year's: 50 -
// (250 - 366) = 166. The tillage day itself gives 0.3 and not 0, because 0 means a soil without
// tillage, which has no disposition.
TEST(SiltingUpFormulas, TimeSinceTillage) {
  const std::vector<int> twice = {250 - 366, 100, 250};  // t[0..2]
  const std::vector<int> none = {-9999};
  struct Case {
    const char* name;
    const std::vector<int>* days;
    int m;
    int dayOfYear;
    double before;
    double expected;  // [d]
  };
  const std::vector<Case> cases = {
      {"no tillage", &none, 0, 120, 7.0, 0.0},
      {"tillage today", &twice, 2, 100, 50.0, 0.3},
      {"ten days after the first", &twice, 2, 110, 0.0, 10.0},
      {"the day before the second", &twice, 2, 249, 0.0, 149.0},
      {"on and after the last", &twice, 2, 250, 0.0, 0.3},
      {"after the last", &twice, 2, 300, 0.0, 50.0},
      {"before the first: since last year's last", &twice, 2, 50, 0.0, 50 + 366 - 250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(timeSinceTillage(c.before, c.dayOfYear, *c.days, c.m), c.expected) << c.name;
  }
}

}  // namespace
