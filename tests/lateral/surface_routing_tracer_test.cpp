// Tracers in surface routing: the substance moves with the surface water,
// a closed grid keeps its tracer mass, the river cells pass on the
// concentration of the water that reached them, and the results do not
// depend on the number of threads.

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "surface_routing_fixture.h"

namespace surface_routing_test {
namespace {

// One tracer, written nowhere.
std::vector<TracerDefinition> oneTracer(bool evaporating) {
  std::vector<TracerDefinition> t(2);
  t[1].name = "tra";
  t[1].evaporating = evaporating ? 1 : 0;
  t[1].statExt = "sta";
  t[1].gridExt = "asc";
  return t;
}

// The next step's surface water as the unsaturated zone hands it back: what
// stayed on the surface, at its concentration, mixed with `mm` of rain at
// the concentration `rainConcentration`.
void rainWithTracer(SurfaceBasin& b, const surfaceroutingclass& model, double mm,
                    double rainConcentration) {
  for (int r = 1; r <= b.rows(); ++r)
    for (int c = 1; c <= b.cols(); ++c) {
      if (!model.isValidCell(r, c)) continue;
      const bool river = model.isRiverCell(r, c);
      const double stored = river ? 0.0 : model.siltingUpStorageGrid[r][c];
      const double storedConc = river ? 0.0 : model.siltingUpTracerStorage[1][r][c];
      b.directflow[r][c] = stored + mm;
      b.concQD[1][r][c] = stored + mm > 0.0
                              ? (stored * storedConc + mm * rainConcentration) / (stored + mm)
                              : 0.0;
    }
}

// Tracer mass on the surface [mm * concentration summed over cells].
double surfaceTracer(const SurfaceBasin& b, const surfaceroutingclass& model) {
  double sum = 0.0;
  for (int r = 1; r <= b.rows(); ++r)
    for (int c = 1; c <= b.cols(); ++c)
      if (model.isValidCell(r, c))
        sum += model.siltingUpStorageGrid[r][c] * model.siltingUpTracerStorage[1][r][c];
  return sum;
}

TEST(SurfaceRoutingTracers, ClosedGridKeepsItsTracerMass) {
  omp_set_num_threads(1);  // many short loops on a small grid
  for (int method : {1, 2, 3, 4}) {
    SCOPED_TRACE(method);
    SurfaceBasin basin(8, 9);
    bumpy(basin);
    basin.tracers = oneTracer(false);
    SurfaceSection s;
    s.method = method;
    s.velocityError = 1e-12;
    s.velocityIterations = 200;
    auto model = basin.build(s);
    ASSERT_NE(model, nullptr);
    // 30 mm everywhere; the concentration grows from west (1) to east (9).
    double start = 0.0;
    for (int r = 1; r <= 8; ++r)
      for (int c = 1; c <= 9; ++c) {
        basin.directflow[r][c] = 30.0;
        basin.concQD[1][r][c] = c;
        start += 30.0 * c;
      }
    for (int hour = 1; hour <= 4; ++hour) {
      basin.step(*model, hour);
      EXPECT_NEAR(surfaceTracer(basin, *model), start, 1e-9 * start) << "hour " << hour;
      // Mixing never leaves the range of the concentrations mixed.
      for (int r = 1; r <= 8; ++r)
        for (int c = 1; c <= 9; ++c) {
          if (model->siltingUpStorageGrid[r][c] <= 0.0) continue;
          EXPECT_GE(model->siltingUpTracerStorage[1][r][c], 1.0 - 1e-9);
          EXPECT_LE(model->siltingUpTracerStorage[1][r][c], 9.0 + 1e-9);
        }
      rainWithTracer(basin, *model, 0.0, 0.0);
    }
    // The tracer moved with the water.
    EXPECT_NE(model->siltingUpTracerStorage[1][4][5], 5.0);
  }
}

// Rain of one concentration on a V-shaped catchment: whatever reaches the
// channel carries that concentration, cell by cell and in the subbasin's
// runoff.
TEST(SurfaceRoutingTracers, RiverWaterCarriesTheConcentrationOfTheRain) {
  omp_set_num_threads(1);
  for (int method : {1, 4}) {
    SCOPED_TRACE(method);
    SurfaceBasin basin(8, 7);
    const int mid = 4;
    for (int r = 1; r <= 8; ++r)
      for (int c = 1; c <= 7; ++c) {
        basin.elevation[basin.at(r, c)] = 100.0 + 5.0 * std::abs(c - mid) + 1.0 * (8 - r);
        basin.river[basin.at(r, c)] = c == mid ? 1.0 : 0.0;
      }
    // Concentration weighted with the water, as the zones of an
    // evaporating tracer are.
    basin.tracers = oneTracer(true);
    auto model = basin.build(SurfaceSection{.method = method});
    ASSERT_NE(model, nullptr);
    for (int hour = 1; hour <= 4; ++hour) {
      rainWithTracer(basin, *model, 5.0, 2.5);
      basin.step(*model, hour);
      int wetRiverCells = 0;
      for (int r = 1; r <= 8; ++r) {
        if (basin.directflow[r][mid] <= 0.0) continue;
        ++wetRiverCells;
        EXPECT_NEAR(basin.concQD[1][r][mid], 2.5, 1e-9) << "row " << r;
      }
      EXPECT_GT(wetRiverCells, 0);
      EXPECT_NEAR(model->Qg[1][1], 2.5, 1e-9) << "hour " << hour;
    }
  }
}

TEST(SurfaceRoutingTracers, ConcentrationsAreTheSameForAnyNumberOfThreads) {
  std::vector<std::vector<double>> results;
  for (int threads : {1, 4}) {
    omp_set_num_threads(threads);
    SurfaceBasin basin(12, 11);
    for (int r = 1; r <= 12; ++r)
      for (int c = 1; c <= 11; ++c) {
        basin.elevation[basin.at(r, c)] = 100.0 + 5.0 * std::abs(c - 6) + 1.0 * (12 - r);
        basin.river[basin.at(r, c)] = c == 6 ? 1.0 : 0.0;
      }
    basin.tracers = oneTracer(false);
    auto model = basin.build(SurfaceSection{});
    std::vector<double> out;
    for (int hour = 1; hour <= 3; ++hour) {
      rainWithTracer(basin, *model, 8.0, hour);
      basin.step(*model, hour);
      for (int r = 1; r <= 12; ++r)
        for (int c = 1; c <= 11; ++c) {
          out.push_back(model->siltingUpTracerStorage[1][r][c]);
          out.push_back(basin.concQD[1][r][c]);
        }
      out.push_back(model->Qg[1][1]);
    }
    results.push_back(out);
  }
  omp_set_num_threads(omp_get_num_procs());
  ASSERT_EQ(results[0].size(), results[1].size());
  for (std::size_t i = 0; i < results[0].size(); ++i) ASSERT_EQ(results[0][i], results[1][i]) << i;
}

}  // namespace
}  // namespace surface_routing_test
