#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tables/soil_type_record.h"

namespace {

using halvo_test::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct VanGenuchten {
  double alpha;     // [1/m]
  double n;         // [-]
  double thetaSat;  // [m3/m3]
  double thetaRes;  // [m3/m3]
};

// A soil of `layers` equal layers with the reader's defaults m = 1 - 1/n and
// tau = 0.5, its tables built as the entry readers build them.
SoilTypeRecord soilOf(const VanGenuchten& p, int layers = 1) {
  SoilTypeRecord soil(1);
  soil.layerCount = layers;
  const std::size_t size = static_cast<std::size_t>(layers) + 1;
  soil.alpha.assign(size, p.alpha);
  soil.Par_n.assign(size, p.n);
  soil.Par_m.assign(size, p.n == 0.0 ? 0.0 : 1.0 - 1.0 / p.n);
  soil.Par_tau.assign(size, 0.5);
  soil.theta_sat.assign(size, p.thetaSat);
  soil.theta_res.assign(size, p.thetaRes);
  soil.ksat.assign(size, 1e-5);
  soil.buildLayerTables();
  return soil;
}

// `expected` given to six significant digits.
void expectClose(double actual, double expected, const std::string& what) {
  const double lastDigit = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - 5.0);
  EXPECT_NEAR(actual, expected, 0.5 * lastDigit) << what;
}

TEST(SoilHydraulicFunctions, LookUpsMatchHandComputedValues) {
  const SoilTypeRecord loam = soilOf({1.0, 2.0, 0.4, 0.05});
  // Axis points: the water content of the table and the conductivity at it.
  struct Case {
    VanGenuchten soil;
    double suction;  // [m]
    double theta;    // [m3/m3]
    double kr;       // [-]
  };
  const Case cases[] = {
      {{1.0, 2.0, 0.4, 0.05}, 0.1, 0.398263, 0.808879},
      {{1.0, 2.0, 0.4, 0.05}, 3.45, 0.147439, 8.24641e-4},
      {{3.0, 1.5, 0.45, 0.08}, 0.1, 0.431705, 0.224034},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.soil.alpha << ", suction " << c.suction);
    const SoilTypeRecord soil = soilOf(c.soil);
    const double theta = soil.getThetaForSuction(1, c.suction);
    expectClose(theta, c.theta, "water content");
    expectClose(soil.getRelativeConductivityForTheta(1, theta, 1.0), c.kr, "conductivity");
    // An axis point gives back its suction.
    EXPECT_NEAR(soil.getSuctionForTheta(1, theta), c.suction, 1e-12);
  }
  // Between the axis points the tables are interpolated.
  expectClose(loam.getThetaForSuction(1, 5.0), 0.126216, "water content at 5 m");
  expectClose(loam.getSuctionForTheta(1, 0.3), 0.989312, "suction at 0.3");
  expectClose(loam.getRelativeConductivityForTheta(1, 0.3, 0.35), 0.0859029, "Kr at 0.3");
  // Point 12 (0.1 m) from the published form.
  EXPECT_DOUBLE_EQ(loam.thetaForSuction[1][12], 0.05 + 0.35 * std::pow(1.0 / 1.01, 0.5));
}

TEST(SoilHydraulicFunctions, TablesAndLookUpsAtTheirEnds) {
  const SoilTypeRecord soil = soilOf({1.0, 2.0, 0.4, 0.05});
  const TableValues& theta = soil.thetaForSuction[1];
  EXPECT_EQ(soil.relativeConductivity[1][1], 1.0);
  EXPECT_EQ(soil.relativeConductivity[1][30], 0.0);
  EXPECT_EQ(theta[30], 0.05);  // the residual state, not the value at 150 m
  EXPECT_EQ(soil.suctionTable[1][22], 3.45);

  struct SuctionCase {
    double suction;  // [m]
    double theta;    // [m3/m3]
  };
  const SuctionCase suctions[] = {
      {0.0, 0.4},      {0.0005, 0.4},      {-3.0, 0.4},       {-kInf, 0.4},
      {0.0007, theta[2]}, {0.001, theta[2]}, {3.45, theta[22]}, {150.0, 0.05},
      {1e9, 0.05},     {kInf, 0.05},       {kNaN, 0.05},
  };
  for (const SuctionCase& c : suctions) {
    EXPECT_EQ(soil.getThetaForSuction(1, c.suction), c.theta) << "suction " << c.suction;
  }

  const double halfway = 0.5 * (theta[12] + theta[13]);
  struct ThetaCase {
    double theta;    // [m3/m3]
    double suction;  // [m]
    double limit;    // [m3/m3] for the conductivity
    double kr;       // [-]
  };
  const ThetaCase thetas[] = {
      {0.4, 0.0, 1.0, 1.0},      {0.5, 0.0, kNaN, 1.0},   {0.05, 150.0, 1.0, 0.0},
      {0.01, 150.0, 1.0, 0.0},   {kNaN, 150.0, 1.0, 0.0}, {-kInf, 150.0, 1.0, 0.0},
      {kInf, 0.0, kInf, 1.0},
  };
  for (const ThetaCase& c : thetas) {
    SCOPED_TRACE(testing::Message() << "theta " << c.theta);
    EXPECT_EQ(soil.getSuctionForTheta(1, c.theta), c.suction);
    EXPECT_EQ(soil.getRelativeConductivityForTheta(1, c.theta, c.limit), c.kr);
  }
  EXPECT_NEAR(soil.getSuctionForTheta(1, halfway), 0.125, 1e-12);
  // The smaller of water content and limit counts.
  EXPECT_EQ(soil.getRelativeConductivityForTheta(1, 0.5, 0.3),
            soil.getRelativeConductivityForTheta(1, 0.3, 1.0));
  EXPECT_EQ(soil.getRelativeConductivityForTheta(1, 0.3, kNaN),
            soil.getRelativeConductivityForTheta(1, 0.3, 1.0));
}

TEST(SoilHydraulicFunctions, EqualSaturatedAndResidualContentsNeedNoDivision) {
  const SoilTypeRecord soil = soilOf({1.0, 2.0, 0.3, 0.3});
  EXPECT_EQ(soil.getSuctionForTheta(1, 0.3), 150.0);
  EXPECT_EQ(soil.getSuctionForTheta(1, 0.2), 150.0);
  EXPECT_EQ(soil.getSuctionForTheta(1, 0.31), 0.0);
  EXPECT_EQ(soil.getRelativeConductivityForTheta(1, 0.29, 1.0), 0.0);
  EXPECT_EQ(soil.getRelativeConductivityForTheta(1, 0.3, 1.0), 1.0);
  for (double suction : {0.0, 0.01, 1.0, 200.0}) {
    EXPECT_EQ(soil.getThetaForSuction(1, suction), 0.3) << suction;
  }
}

// Arguments that cover the whole axis densely, the points themselves and
// their neighbours in the last bit, and values beyond both ends.
std::vector<double> sweep(double from, double to, const std::vector<double>& points) {
  std::vector<double> values;
  const int steps = 20000;
  for (int i = 0; i <= steps; ++i) values.push_back(from + (to - from) * i / steps);
  for (double p : points) {
    for (double v : {std::nextafter(p, -kInf), p, std::nextafter(p, kInf)}) values.push_back(v);
  }
  std::sort(values.begin(), values.end());
  return values;
}

// Every thread of the soil step reads the tables: each starts on a cache
// line of its own, for any number of layers, also after a copy.
TEST(SoilHydraulicFunctions, TablesStartOnCacheLinesOfTheirOwn) {
  for (int layers : {1, 3, 10}) {
    const SoilTypeRecord built = soilOf({1.0, 2.0, 0.4, 0.05}, layers);
    const SoilTypeRecord copied = built;
    for (const SoilTypeRecord* soil : {&built, &copied}) {
      for (const LayerTables* tables : {&soil->thetaForConductivity, &soil->relativeConductivity,
                                        &soil->thetaForSuction, &soil->suctionTable}) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tables->data()) % kCacheLineBytes, 0u);
        for (const TableValues& values : *tables) {
          EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % kCacheLineBytes, 0u);
        }
      }
    }
  }
}

TEST(SoilHydraulicFunctions, LookUpsAreMonotoneBoundedAndANumberForAnyArgument) {
  const VanGenuchten soils[] = {
      {1.0, 2.0, 0.4, 0.05},   {3.0, 1.5, 0.45, 0.08}, {1.2, 1.4, 0.45, 0.06},
      {2.5, 1.6, 0.41, 0.0},   {15.0, 1.05, 0.5, 0.1}, {0.01, 8.0, 0.35, 0.2},
      {1e6, 3.0, 0.4, 0.001},
      // Outside the physical range the tables still stay in bounds and ordered.
      {-1.0, 2.0, 0.4, 0.05}, {1.0, 0.5, 0.4, 0.05},   {1.0, 0.0, 0.4, 0.05},
  };
  for (const VanGenuchten& p : soils) {
    SCOPED_TRACE(testing::Message() << "alpha " << p.alpha << ", n " << p.n << ", theta_res "
                                    << p.thetaRes);
    const SoilTypeRecord soil = soilOf(p);
    std::vector<double> axis(suctionAxis.begin(), suctionAxis.end());
    axis.push_back(1e300);
    double lastTheta = p.thetaSat;
    int runningAxisHint = 0;
    for (double s : sweep(-1.0, 160.0, axis)) {
      const double theta = soil.getThetaForSuction(1, s);
      // A hint left by any earlier look-up, stale or not, gives the same bits.
      ASSERT_EQ(soil.getThetaForSuction(1, s, runningAxisHint), theta) << s;
      for (int stale = 0; stale <= soil.suctionPointCount; ++stale) {
        int hint = stale;
        ASSERT_EQ(soil.getThetaForSuction(1, s, hint), theta) << s << " hint " << stale;
      }
      ASSERT_GE(theta, p.thetaRes) << s;
      ASSERT_LE(theta, p.thetaSat) << s;
      ASSERT_LE(theta, lastTheta) << s;
      lastTheta = theta;
    }
    // The field capacity kept with the tables is the look-up's value.
    EXPECT_EQ(soil.getFieldCapacity(1), soil.getThetaForSuction(1, kFieldCapacitySuction));

    std::vector<double> thetas(soil.thetaForSuction[1].begin() + 1,
                               soil.thetaForSuction[1].end());
    double lastSuction = 150.0;
    double lastKr = 0.0;
    int runningHint = 0;
    int runningKrHint = 0;
    const SuctionCurve suctions = soil.suctionCurve(1);
    const ConductivityCurve conductivities = soil.conductivityCurve(1);
    for (double theta : sweep(-0.5, 1.5, thetas)) {
      const double h = soil.getSuctionForTheta(1, theta);
      const double kr = soil.getRelativeConductivityForTheta(1, theta, 2.0);
      // A hint left by any earlier look-up, stale or not, gives the same bits.
      ASSERT_EQ(soil.getSuctionForTheta(1, theta, runningHint), h) << theta;
      ASSERT_EQ(conductivities.at(theta, 2.0, runningKrHint), kr) << theta;
      for (int stale = 0; stale <= soil.suctionPointCount; ++stale) {
        int hint = stale;
        ASSERT_EQ(suctions.at(theta, hint), h) << theta << " hint " << stale;
        hint = stale;
        ASSERT_EQ(conductivities.at(theta, 2.0, hint), kr) << theta << " hint " << stale;
      }
      ASSERT_GE(h, 0.0) << theta;
      ASSERT_LE(h, 150.0) << theta;
      ASSERT_LE(h, lastSuction) << theta;
      ASSERT_GE(kr, 0.0) << theta;
      ASSERT_LE(kr, 1.0) << theta;
      ASSERT_GE(kr, lastKr) << theta;
      lastSuction = h;
      lastKr = kr;
    }
  }
}

}  // namespace
