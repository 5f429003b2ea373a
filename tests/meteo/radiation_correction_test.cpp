// Radiation and temperature correction: the incidence of the sun on a
// slope, the temperature correction, terrain shading, and the step of the
// module with its sub-steps, night steps and skipped steps.
#include "meteo/radiation_correction.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/parallel_rows.h"
#include "interpolator_basin.h"
#include "support/test_support.h"

namespace {

using meteo_test::InterpolatorBasin;
using Grid = std::vector<std::vector<double>>;

using halvo_test::N;
constexpr double kDegree = 3.141592653 / 180.0;

SubstepSun sunAt(double azimuthDeg, double zenithDeg) {
  SubstepSun sun;
  sun.azimuth = azimuthDeg * kDegree;
  sun.zenith = zenithDeg * kDegree;
  sun.cosZenith = std::cos(sun.zenith);
  sun.radiation = 100.0;
  return sun;
}

TEST(RadiationCorrection, IncidenceOnTheSlopeAgainstTheFlatSurface) {
  struct Case {
    const char* name;
    double aspect, slope, azimuth, zenith;  // [deg]
    bool shaded, overcast;
    double factor;  // cosine of incidence as used [-]
    double ratio;   // to the flat surface [-]
  };
  const Case cases[] = {
      {"south slope, sun in the south", 180, 30, 180, 60, false, false, 0.8660, 1.7321},
      {"east slope, sun in the south-east", 90, 20, 135, 45, false, false, 0.8355, 1.1815},
      {"flat cell", 0, 0, 135, 45, false, false, 0.7071, 1.0},
      {"slope facing away from the sun", 0, 40, 180, 60, false, false, 0.0, 0.0},
      {"in the terrain's shadow", 180, 30, 180, 60, true, false, 0.0, 0.0},
      {"overcast: what the flat surface gets", 180, 30, 180, 60, false, true, 0.5, 1.0},
      {"steep slope, low sun: at most 5 times flat", 270, 80, 270, 88, false, false, 0.1745, 5.0},
  };
  SolarGeometry solar;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SubstepSun sun = sunAt(c.azimuth, c.zenith);
    const double k = incidenceFactor(solar, sun, c.aspect, c.slope, c.shaded, c.overcast);
    EXPECT_NEAR(k, c.factor, 5e-5);
    EXPECT_NEAR(k / sun.cosZenith, c.ratio, 5e-5);
  }
  SubstepSun night = sunAt(180, 60);
  night.nightFlag = 1;
  EXPECT_EQ(incidenceFactor(solar, night, 180, 30, false, false), 0.0);
}

TEST(RadiationCorrection, TemperatureFollowsTheLogarithmOfTheRatio) {
  struct Case {
    double temperature, ratio, scaling, weight;
    bool sunWasUp;
    double expected;
  };
  const Case cases[] = {
      {10, 0.5, 2, 0.5, true, 9.3069}, {10, 1.5, 2, 0.5, true, 10.4055},
      {10, 0.2, 2, 0.5, true, 8.3906},  // at the floor: -1.6094
      {10, 0.0, 2, 0.5, true, 8.3906},  // no direct sun on the slope
      {10, 0.0, 2, 0.5, false, 10.0},   // no sun at all in the step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    EXPECT_NEAR(exposedTemperature(c.temperature, c.ratio, c.scaling, c.weight, c.sunWasUp),
                c.expected, 5e-5);
  }
}

TEST(RadiationCorrection, ClearSkyDirectRadiationThroughTheAirMass) {
  // 1367 W/m2 over the sub-step's daylight, times 0.86^(0.9 / cos z).
  struct Case {
    const char* name;
    double hours, dayFraction, zenith;  // [h], [-], [rad]
    double expected;                    // [Wh/m2]
  };
  const double rightAngle = 3.141592653 / 2.0;
  const Case cases[] = {
      {"sun overhead, one hour", 1.0, 1.0, 0.0, 1193.49},         // 0.86^0.9 = 0.873069
      {"60 degrees, 0.4 of an hour", 0.5, 0.8, 60 * kDegree, 416.80},  // 0.86^1.8 = 0.762250
      {"80 degrees, three hours", 3.0, 1.0, 80 * kDegree, 1876.73},    // 0.86^5.1829
      {"sun 0.0171 rad high", 1.0, 1.0, rightAngle - 0.0171, 0.4877},  // 0.86^52.634
      {"sun below 0.017 rad", 1.0, 1.0, rightAngle - 0.016, 0.0},
      {"sun below the horizon", 1.0, 1.0, rightAngle + 0.2, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(clearSkyDirectRadiation(c.hours, c.dayFraction, c.zenith), c.expected, 0.01);
  }
}

// A row of `cols` cells 100 m wide, flat at 0 m but for a wall of 100 m at
// the column `wall`; the shadow of each cell after casting.
std::vector<double> shadowBehindWall(int cols, int wall, double azimuthDeg, double elevationDeg) {
  const int rows = 3;
  OwnedGrid elevation(nullptr, rows, cols), zone(nullptr, rows, cols), shadow(nullptr, rows, cols);
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      elevation[r][c] = c == wall ? 100.0 : 0.0;
      zone[r][c] = 1.0;
      shadow[r][c] = 0.0;
    }
  }
  castTerrainShadows(ShadingGrids{rows, cols, 100.0, N, elevation.get(), zone.get(), shadow.get()},
                     azimuthDeg * kDegree, elevationDeg * kDegree);
  return std::vector<double>(shadow[2] + 1, shadow[2] + cols + 1);
}

TEST(RadiationCorrection, TheTerrainCastsShadowsAwayFromTheSun) {
  // Sun in the east 10 degrees high: the shadow line falls 17.6 m per cell,
  // so the five cells west of the wall lie in its shadow.
  EXPECT_EQ(shadowBehindWall(10, 10, 90, 10), (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1, 1, 0}));
  // 30 degrees high: 57.7 m per cell, one cell.
  EXPECT_EQ(shadowBehindWall(10, 10, 90, 30), (std::vector<double>{0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
  // Sun in the west: the shadow falls to the east of a wall in column 3.
  EXPECT_EQ(shadowBehindWall(10, 3, 270, 10), (std::vector<double>{0, 0, 0, 1, 1, 1, 1, 1, 0, 0}));
  // Sun in the east: nothing west of the wall is shaded by a wall in the west.
  EXPECT_EQ(shadowBehindWall(10, 1, 90, 10), (std::vector<double>(10, 0.0)));
}

// Terrain shading as the rays cast one after another give it, the last ray
// to reach a cell deciding it; `disputed` counts the cells that two rays
// would set differently, where only the order of the rays decides.
Grid shadowsRayByRay(const Grid& elevation, const Grid& zone, double cellsize, double azimuth,
                     double sunElevation, Grid shadow, int& disputed) {
  const int rows = static_cast<int>(elevation.size());
  const int cols = static_cast<int>(elevation[0].size());
  const bool east = azimuth <= 3.14159265359;  // sun in the east half
  const bool north = azimuth <= 1.570796326795 || azimuth > 4.7123889803850005;  // north half
  const int rowStep = north ? 1 : -1;  // the rays run away from the sun
  const int colStep = east ? -1 : 1;
  const double s = std::sin(azimuth);
  const double c = std::cos(azimuth);
  const bool columnMajor = std::fabs(c) <= 0.707106781;
  const int major = columnMajor ? cols : rows;
  const int minor =
      static_cast<int>(std::trunc(std::fabs(columnMajor ? cols * c / s : rows * s / c)));
  const double drop = std::fabs(cellsize / (columnMajor ? s : c)) * std::tan(sunElevation);
  std::vector<std::vector<int>> written(rows, std::vector<int>(cols, -1));
  disputed = 0;
  auto walk = [&](int row, int col) {  // 0-based first cell
    double h = elevation[row][col];
    int error = -(major / 2);
    for (;;) {
      if (!columnMajor || h > N) h -= drop;
      (columnMajor ? col : row) += columnMajor ? colStep : rowStep;
      error += minor;
      if (error >= 0) {
        (columnMajor ? row : col) += columnMajor ? rowStep : colStep;
        error -= major;
      }
      if (row < 0 || row >= rows || col < 0 || col >= cols) return;
      if (zone[row][col] == N) continue;
      const int value = h > elevation[row][col] ? 1 : 0;
      if (value == 0) h = elevation[row][col];
      if (written[row][col] >= 0 && written[row][col] != value) ++disputed;
      written[row][col] = value;
      shadow[row][col] = value;
    }
  };
  const int sunSideRow = north ? 0 : rows - 1;
  const int sunSideCol = east ? cols - 1 : 0;
  for (int k = rows - 1; k >= 0; --k) walk(north ? k : rows - 1 - k, sunSideCol);
  for (int k = 0; k < cols; ++k) walk(sunSideRow, east ? k : cols - 1 - k);
  return shadow;
}

TEST(RadiationCorrection, ParallelRaysCastTheShadowsOfTheRaysOneAfterAnother) {
  // Rugged terrain (a slope with random crags) on a wide and a tall grid,
  // with cells outside the model scattered over it and a corner block that
  // has no elevation either, so that some rays start at nodata.
  struct Terrain {
    int rows, cols;
    Grid elevation, zone;
  };
  auto terrain = [](int rows, int cols, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> crag(0.0, 180.0);  // [m]
    std::bernoulli_distribution outside(0.12);
    Terrain t{rows, cols, Grid(rows, std::vector<double>(cols)),
              Grid(rows, std::vector<double>(cols))};
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        t.elevation[r][c] = 800.0 + 6.0 * r - 4.0 * c + crag(random);
        t.zone[r][c] = outside(random) ? N : 1.0 + (r + c) % 3;
        if (r < 4 && c < 5) t.zone[r][c] = t.elevation[r][c] = N;
      }
    }
    return t;
  };
  const Terrain grids[] = {terrain(23, 41, 7), terrain(47, 19, 11)};
  struct Case {
    double azimuth, elevation;  // [deg]
  };
  // Each quadrant with rays along the rows (|cos| above cos 45°) and along
  // the columns, the quadrants' edges, and either side of the diagonal (on
  // it, the rays hardly overlap).
  const Case cases[] = {{30, 8},  {70, 12},  {90, 20}, {120, 8},  {160, 15}, {180, 25},
                        {200, 8}, {250, 15}, {270, 6}, {290, 10}, {340, 12}, {44, 9}, {46, 9}};
  constexpr double kUntouched = 0.5;  // cells no ray decides keep it
  const double previousMinimum = minimumParallelSeconds();
  const int previousThreads = omp_get_max_threads();
  omp_sched_t previousSchedule{};
  int previousChunk = 0;
  omp_get_schedule(&previousSchedule, &previousChunk);
  setMinimumParallelSeconds(0.0);
  omp_set_schedule(omp_sched_dynamic, 1);  // rays finish in any order
  for (const Terrain& t : grids) {
    OwnedGrid elevation(nullptr, t.rows, t.cols), zone(nullptr, t.rows, t.cols);
    OwnedGrid shadow(nullptr, t.rows, t.cols);
    for (int r = 1; r <= t.rows; ++r) {
      for (int c = 1; c <= t.cols; ++c) {
        elevation[r][c] = t.elevation[r - 1][c - 1];
        zone[r][c] = t.zone[r - 1][c - 1];
      }
    }
    for (const Case& k : cases) {
      SCOPED_TRACE(std::to_string(t.rows) + "x" + std::to_string(t.cols) + ", azimuth " +
                   std::to_string(k.azimuth));
      int disputed = 0;
      const Grid expected =
          shadowsRayByRay(t.elevation, t.zone, 50.0, k.azimuth * kDegree, k.elevation * kDegree,
                          Grid(t.rows, std::vector<double>(t.cols, kUntouched)), disputed);
      // The order of the rays matters somewhere in every case.
      EXPECT_GT(disputed, 0);
      for (int threads : {1, 4, 3}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        for (int r = 1; r <= t.rows; ++r) {
          for (int c = 1; c <= t.cols; ++c) shadow[r][c] = kUntouched;
        }
        castTerrainShadows(
            ShadingGrids{t.rows, t.cols, 50.0, N, elevation.get(), zone.get(), shadow.get()},
            k.azimuth * kDegree, k.elevation * kDegree);
        int wrong = 0;
        std::string first;
        for (int r = 1; r <= t.rows; ++r) {
          for (int c = 1; c <= t.cols; ++c) {
            if (shadow[r][c] == expected[r - 1][c - 1]) continue;
            if (wrong++ == 0) {
              first = "row " + std::to_string(r) + " column " + std::to_string(c) + ": " +
                      std::to_string(shadow[r][c]) + " instead of " +
                      std::to_string(expected[r - 1][c - 1]);
            }
          }
        }
        EXPECT_EQ(wrong, 0) << "first " << first;
      }
    }
  }
  omp_set_num_threads(previousThreads);
  omp_set_schedule(previousSchedule, previousChunk);
  setMinimumParallelSeconds(previousMinimum);
}

// The basin of the meteorological tests with the set-up grids of the
// correction: flat cells, a south, a north, an east and a west slope of 30
// degrees, and a temperature grid.
class CorrectionBasin {
 public:
  CorrectionBasin() {
    basin.settings.latitude = 48.0;
    basin.settings.longitude = 15.0;
    basin.settings.referenceMeridian = 15.0;
    basin.addGrid("[elevation_model]",
                  {{500, 500, 500, 500}, {500, 500, 500, 500}, {N, 500, 500, 500}});
    basin.addGrid("slope_angle", {{0, 30, 30, 0}, {0, 30, 30, 0}, {N, 0, 0, 0}});
    basin.addGrid("slope_aspect", {{0, 180, 0, 90}, {0, 90, 270, 0}, {N, 0, 0, 0}});
    temperature = basin.addGrid("temperature", {{2, 2, 2, 2}, {4, 4, 4, 4}, {N, 6, 6, 6}});
  }

  // Builds the module; `lines` follow the flow control and time interval.
  int build(int flowControl, int minutes, const std::string& lines) {
    halvo_test::writeTextFile(basin.settings.controlFilePath,
                              "[radiation_correction]\n" + std::to_string(flowControl) + "\n" +
                                  std::to_string(minutes) + "\n" + lines);
    int error = -1;
    module = std::make_unique<expokorrklasse>(error, basin.diagnostics.get(), nullptr, 200,
                                              "radiation_correction", basin.settings);
    return error;
  }
  static std::string section(int method, int interval, int splittings) {
    return std::to_string(method) + "\ntkorr.asc\n0\n2.0\nexkorr.asc\n0\nshadow.asc\n0\n" +
           std::to_string(interval) + "\n" + std::to_string(splittings) + "\n";
  }
  Grid grid(const std::string& name) const {
    return InterpolatorBasin::values(
        (*basin.settings.gridRegistry)[module->getGridIndex(name)].data);
  }

  InterpolatorBasin basin;
  std::unique_ptr<expokorrklasse> module;
  int temperature = 0;
};

TEST(RadiationCorrection, ADayInWinterFavoursTheSouthSlope) {
  for (int method : {1, 2, 3, 4}) {
    SCOPED_TRACE(method);
    CorrectionBasin b;
    ASSERT_EQ(b.build(1, 1440, CorrectionBasin::section(method, 1, 24)), 0)
        << b.basin.diagnostics.text();
    EXPECT_FALSE(b.module->hasOpenSection());
    ASSERT_NE(b.module->getCorrectionGrid(), nullptr);
    b.module->runTimeStep(24, 15, 1, 2000);
    const Grid ratio = b.grid("radiation_correction");
    EXPECT_NEAR(ratio[0][0], 1.0, 1e-12);  // flat
    EXPECT_NEAR(ratio[2][3], 1.0, 1e-12);
    EXPECT_GT(ratio[0][1], 1.8);  // south
    EXPECT_EQ(ratio[0][2], 0.0);  // north: the sun stays below 30 degrees
    EXPECT_NEAR(ratio[1][1], ratio[1][2], 0.05 * ratio[1][1]);  // east and west alike
    EXPECT_EQ(ratio[2][0], N);
    // The effective radiation of the day on the flat surface [Wh/m2].
    const Grid ieff = b.grid("Ieff_max");
    EXPECT_GT(ieff[0][0], 1000.0);
    EXPECT_LT(ieff[0][0], 3000.0);
    EXPECT_NEAR(ieff[0][1] / ieff[0][0], ratio[0][1], 1e-9);
    const bool temperatureCorrected = method == 2 || method == 4;
    EXPECT_EQ(b.module->isGridPresent("corr_temperature", false) > 0, temperatureCorrected);
    if (temperatureCorrected) {
      const Grid t = b.grid("corr_temperature");
      EXPECT_NEAR(t[0][0], 2.0, 1e-12);
      EXPECT_NEAR(t[0][1], 2.0 + std::log(ratio[0][1]) * 2.0 * 0.5, 1e-12);
      EXPECT_NEAR(t[0][2], 2.0 - 1.6094 * 2.0 * 0.5, 1e-12);
    }
  }
}

TEST(RadiationCorrection, ANightStepLeavesNoRadiationAndTheTemperature) {
  CorrectionBasin b;
  ASSERT_EQ(b.build(1, 60, CorrectionBasin::section(2, 1, 1)), 0) << b.basin.diagnostics.text();
  b.module->runTimeStep(1, 15, 1, 2000);
  EXPECT_EQ(b.grid("radiation_correction"), (Grid{{0, 0, 0, 0}, {0, 0, 0, 0}, {N, 0, 0, 0}}));
  EXPECT_EQ(b.grid("Ieff_max"), (Grid{{0, 0, 0, 0}, {0, 0, 0, 0}, {N, 0, 0, 0}}));
  EXPECT_EQ(b.grid("corr_temperature"), (Grid{{2, 2, 2, 2}, {4, 4, 4, 4}, {N, 6, 6, 6}}));
  // An hourly step keeps no night temperature.
  EXPECT_EQ(b.module->isGridPresent("temperature_night", false), 0);
}

TEST(RadiationCorrection, BetweenComputationsTheRatioStaysAndTheTemperatureFollows) {
  CorrectionBasin b;
  ASSERT_EQ(b.build(1, 1440, CorrectionBasin::section(4, 3, 4)), 0) << b.basin.diagnostics.text();
  GridMatrix temperature = (*b.basin.settings.gridRegistry)[b.temperature].data;
  b.module->runTimeStep(24, 15, 1, 2000);
  const Grid first = b.grid("radiation_correction");
  for (int day = 16; day <= 18; ++day) {
    SCOPED_TRACE(day);
    temperature[1][2] = day;  // the south slope's temperature of the day
    b.module->runTimeStep(24, day, 1, 2000);
    const Grid ratio = b.grid("radiation_correction");
    if (day < 18) {
      EXPECT_EQ(ratio, first);
    } else {
      EXPECT_NE(ratio, first);  // every third step computes again
    }
    EXPECT_NEAR(b.grid("corr_temperature")[0][1], day + std::log(ratio[0][1]) * 2.0 * 0.5, 1e-12);
  }
}

TEST(RadiationCorrection, DailyStepsKeepTheNightTemperatureAlsoWhenOff) {
  CorrectionBasin b;
  ASSERT_EQ(b.build(0, 1440, ""), 0) << b.basin.diagnostics.text();
  EXPECT_EQ(b.module->getCorrectionGrid(), nullptr);
  EXPECT_EQ(b.module->isGridPresent("radiation_correction", false), 0);
  b.module->runTimeStep(24, 15, 1, 2000);
  EXPECT_EQ(b.grid("temperature_night"), (Grid{{2, 2, 2, 2}, {4, 4, 4, 4}, {N, 6, 6, 6}}));
  b.module->deleteModule();
  EXPECT_EQ(b.module->isGridPresent("temperature_night", false), 0);
}

TEST(RadiationCorrection, SectionFaultsStopTheSetUp) {
  struct Case {
    const char* name;
    std::string lines;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"no sub-step", CorrectionBasin::section(2, 1, 0), 17,
       "line 13 (number of splittings): the value 0 is out of range; accepted are values from 1 "
       "to 1440"},
      {"a negative number of sub-steps", CorrectionBasin::section(2, 1, -3), 17,
       "line 13 (number of splittings): the value -3 is out of range"},
      // A method outside 1..4 was taken as 2.
      {"method 7", CorrectionBasin::section(7, 1, 1), 17,
       "line 4 (methode of correction): the value 7 is out of range; accepted are values from 1 "
       "to 4"},
      {"no update interval", CorrectionBasin::section(2, 0, 1), 17,
       "line 12 (number if timesteps): the value 0 is out of range"},
      {"a line missing", "2\ntkorr.asc\n0\n2.0\nexkorr.asc\n0\nshadow.asc\n0\n1\n", 17,
       "number of splittings for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorrectionBasin b;
    EXPECT_EQ(b.build(1, 1440, c.lines), c.code);
    EXPECT_TRUE(b.basin.diagnostics.hasEntry(kLevelFatal, c.message)) << b.basin.diagnostics.text();
  }
  CorrectionBasin b;
  b.basin.removeGrid("slope_aspect");
  EXPECT_EQ(b.build(1, 1440, CorrectionBasin::section(2, 1, 1)), 33);
}

}  // namespace
