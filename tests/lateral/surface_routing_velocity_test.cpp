// Velocities of the kinematic methods: the Strickler coefficient of each
// roughness law of the land use, and the velocity and outflow of a cell on a
// plane against hand values of the Manning-Strickler iteration (values
// computed with the formulas written out by hand, to 1e-12).

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "surface_routing_fixture.h"

namespace surface_routing_test {
namespace {

// Keys of a crop land use of Strickler coefficient 10 with every roughness
// parameter given: residue cover 0.3, stems of 5 mm in rows 0.3 m by 0.2 m,
// the laminar and the turbulent coefficients (a, b, e) of conserving tillage.
std::string cropKeys(const std::string& cultivation) {
  return "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 120 240 366;\n"
         "Albedo = 0.2 0.2 0.2 0.2; rsc = 50 50 50 50; LAI = 1 1 1 1; Z0 = 0.1 0.1 0.1 0.1;\n"
         "VCF = 0.5 0.5 0.5 0.5; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n"
         "SR_cultivation = " +
         cultivation +
         "; SR_K_ST = 10; SR_C_WR = 1.5;\n"
         "SR_rough_coeff1 = 0.0198 0.712 0.142; SR_rough_coeff2 = 0.0356 0.6 0.25;\n"
         "SR_ResidCovrg = 0.3 0.3 0.3 0.3; SR_StemDiameter = 0.005 0.005 0.005 0.005;\n"
         "SR_CropDistX = 0.3; SR_CropDistY = 0.2;";
}

// A plane falling 4 % to the east.
void eastwardPlane(SurfaceBasin& b) {
  for (int r = 1; r <= b.rows(); ++r)
    for (int c = 1; c <= b.cols(); ++c) b.elevation[b.at(r, c)] = 100.0 + 4.0 * (b.cols() - c);
}

TEST(SurfaceRoutingVelocity, StricklerCoefficientFollowsTheRoughnessLaw) {
  SurfaceBasin basin(3, 3);
  eastwardPlane(basin);
  basin.landuseFromTable(cropKeys("other"));
  auto model = basin.build(SurfaceSection{});  // drag length: 0.001 m, 10 passes
  ASSERT_NE(model, nullptr);
  model->currentDate = ModelDate{1, 1, 6, 2020};
  struct Case {
    int cultivation;
    double v;  // [m/s]
    double y;  // [m]
    double N;  // [m^(1/3)/s]
  };
  const double r = 0.2;         // square root of the slope
  const double residue = 0.3;   // [-]
  const std::vector<Case> cases = {
      // Re = 4e6 v y = 4800, laminar: N = Re^0.142 / (0.0198 (100 F)^0.712).
      {1, 0.1, 0.012, 14.940348640811587},
      // Re = 40000, turbulent: N = Re^0.25 / (0.0356 (100 F)^0.6).
      {1, 0.5, 0.02, 51.61693908207477},
      // Stem Reynolds number 500: c_W = 3.07 · 500^-0.168 = 1.0807; the
      // slope 0.04 gives c_W I / v² > 0.04, so I = v² / c_W / 25; the wake
      // length from 0.25 m stops at 0.40183 m (its last value, not the one
      // that met the tolerance); Fr = 0.2257, T = 39.26, depth ratio 0.6520;
      // lambda_P = 0.18040 beside the soil's lambda_s = 2.8905.
      {2, 0.1, 0.02, 9.702037309899845},
      // Stem Reynolds number 2500: c_W = 1; lambda_P = 0.042889.
      {2, 0.5, 0.05, 9.90087870372615},
      // Shallower than the depth from which crops add roughness (0.01 m).
      {2, 0.1, 0.005, 10.0},
      {3, 0.3, 0.02, 10.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("SR_cultivation " + std::to_string(c.cultivation) + ", v " +
                 std::to_string(c.v) + ", y " + std::to_string(c.y));
    EXPECT_NEAR(model->effectiveStrickler(2, 2, 0, c.cultivation, c.v, c.y, residue, r), c.N,
                1e-10 * c.N);
  }
}

// Water 0.05 m deep on the middle cell flows east only (method 2). Its
// outflow is bounded by the volume the cell holds over the longest sub-step
// (Q = c² d0 / 3600 s = 0.13889 m³/s), so the iteration seeks the depth
// y = Q / (v c) at which v = y^0.66667 N r (r = 0.2); for a fixed N that is
// v = ((Q / c)^0.66667 N r)^(1 / 1.66667).
TEST(SurfaceRoutingVelocity, CellOnAPlaneFlowsAtTheHandVelocity) {
  struct Case {
    std::string cultivation;
    double concentrationFactor;
    double v;  // [m/s]
  };
  const std::vector<Case> cases = {
      // N = 10: 0.012735 m deep.
      {"other", 1.0, 0.10906394653457185},
      // The shear stress 9815 y r² = 5.0 N/m² is above the critical 0.9:
      // the flow concentrates on half the width, twice as deep.
      {"other", 2.0, 0.14391085993222497},
      // Re = 4e6 Q / c = 5556, laminar: N = 15.254.
      {"conserving", 1.0, 0.1405097487285981},
      // 0.0128 m deep, above the crops' 0.01 m: N = 9.9164.
      {"nonconserving", 1.0, 0.10851603159416168},
  };
  const double d0 = 0.05;                            // [m]
  const double bound = 100.0 * 100.0 * d0 / 3600.0;  // [m³/s]
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cultivation + ", concentration factor " +
                 std::to_string(c.concentrationFactor));
    SurfaceBasin basin(3, 3);  // cells of 100 m
    eastwardPlane(basin);
    basin.landuseFromTable(cropKeys(c.cultivation));
    SurfaceSection section;
    section.method = 2;
    section.maxSubstep = 3600.0;
    section.velocityError = 1e-12;
    section.velocityIterations = 200;
    section.concentrationFactor = c.concentrationFactor;
    auto model = basin.build(section);
    ASSERT_NE(model, nullptr);
    model->currentDate = ModelDate{1, 1, 6, 2020};
    double gradient = 0.0;
    double aspect = 0.0;
    int cellClass = 0;
    model->computeSlopeAspect(2, 2, gradient, aspect, cellClass);
    model->computeFlowWeights(2, 2, cellClass, 0, gradient, aspect);
    ASSERT_EQ(model->weightsStack[2][2][3], 1.0);
    model->headGrid[2][2] = d0;
    model->computeCellOutflows(2, 2, 0, 0, cellClass);
    EXPECT_NEAR(model->velocityStack[2][2][3], c.v, 1e-9 * c.v);
    EXPECT_NEAR(model->fluxesStack[2][2][3], bound, 1e-9 * bound);
    for (int k : {1, 2, 4, 5, 6, 7, 8}) EXPECT_EQ(model->fluxesStack[2][2][k], 0.0) << k;
  }
}

}  // namespace
}  // namespace surface_routing_test
