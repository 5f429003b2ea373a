// The groundwater cell balance and the tracers: storage change against the
// flows of every cell, tracer mass kept by the transport, decay.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/tracer_definition.h"
#include "groundwater_fixture.h"

namespace groundwater_test {
namespace {

// Two layers on 6 x 7 cells: layer 1 unconfined, layer 2 partly confined and
// partly unconfined with its own storage coefficient, leakage between them,
// boundary inflow at some cells and a fixed head at one.
class TwoLayerTest : public GroundwaterTest {
 protected:
  std::unique_ptr<gwflowclass> makeModel(const GroundwaterSection& base) {
    makeAquifer(6, 7, 2, 5.0);
    fill("[elevation_model]", 100.0);  // layer 1 from 100 to 95, layer 2 from 95 to 75
    fill("aquifer_thickness_2", 20.0);
    fill("gw_storage_coeff_1", 0.05);
    fill("gw_storage_coeff_2", 0.2);
    fill("gw_kolmation_1", 2e-6);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        set("groundwater_distance", r, c, -1.0 - 0.25 * ((r * 5 + c * 3) % 7));
        set("gw_k_x_1", r, c, 1e-4 * (1 + (r + 2 * c) % 3));
        set("gw_k_y_2", r, c, 5e-5 * (1 + (2 * r + c) % 4));
        if ((r * c) % 5 == 1) set("gw_boundary_fix_q_1", r, c, 3e-8);
        if ((r + c) % 6 == 0) set("gw_boundary_fix_q_2", r, c, -1e-8);
      }
    }
    set("gw_boundary_fix_h_2", 3, 7, 94.0);
    GroundwaterSection section = base;
    section.layers = 2;
    auto model = buildOk(section);
    // Layer 2 below its top (95 m) in the western half, above it elsewhere.
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) model->layers[2].head[r][c] = c <= 3 ? 92.0 + 0.2 * r : 96.0;
    }
    return model;
  }
};

TEST_F(TwoLayerTest, StorageChangeEqualsFlowsLeakageAndBoundaryInflow) {
  GroundwaterSection section;
  section.maxError = 1e-12;
  auto model = makeModel(section);
  for (int s = 0; s < 3; ++s) {
    step(*model);
    for (int k = 1; k <= 2; ++k) {
      const GroundwaterLayer& L = model->layers[k];
      for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
          if (L.fixedHead[r][c] != N) continue;  // the boundary supplies what it must
          const double area = 100.0 * 100.0;
          const double volume = area * L.storageCoefficient[r][c] * L.aquiferThickness[r][c];
          const double error = L.balance[r][c] / 1000.0 * area;  // [m3]
          EXPECT_LE(std::fabs(error), 1e-9 * volume)
              << "step " << s << " layer " << k << " cell " << r << "," << c;
        }
      }
    }
  }
}

// The point iteration stopped short of convergence (a few sweeps, a coarse
// limit) or weighting the old heads in time: every free cell's head is
// still its start head plus what the sub-step's flows bring, so that the
// layers, and the soil taking layer 1's head change, neither make nor lose
// water. Before, a cell kept the water its unconverged equation left (in
// hourly steps of the example some 1e-4 mm over the basin in every step),
// and with a time weight below 1 the balance took the flows of the new
// heads only, not those the solve moved the water with.
TEST_F(TwoLayerTest, EveryFreeCellClosesWhereTheSweepsStopShortOrWeightTheOldHeads) {
  struct Case {
    const char* name;
    int maxIterations;
    double maxError;  // [m]
    double alpha;     // [-]
    double interval;  // [min]
    double sor;       // [-] relaxation factor
  };
  const Case cases[] = {{"three sweeps, hourly", 3, 1e-3, 1.0, 60.0, 1.6},
                        {"one sweep, daily", 1, 1e-3, 1.0, 1440.0, 1.0},
                        {"coarse limit, 3-hourly", 100, 1e-4, 1.0, 180.0, 1.6},
                        {"converged, half weight", 2000, 1e-11, 0.5, 60.0, 1.0},
                        {"three sweeps, half weight", 3, 1e-3, 0.5, 1440.0, 1.6}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    GroundwaterSection section;
    section.maxIterations = t.maxIterations;
    section.maxError = t.maxError;
    section.alpha = t.alpha;
    section.interval = t.interval;
    section.sor = t.sor;
    auto model = makeModel(section);
    double largest = 0.0;  // [m3] the largest cell error of the steps
    for (int s = 0; s < 3; ++s) {
      step(*model);
      for (int k = 1; k <= 2; ++k) {
        const GroundwaterLayer& L = model->layers[k];
        for (int r = 1; r <= nrows; ++r) {
          for (int c = 1; c <= ncols; ++c) {
            if (L.fixedHead[r][c] != N) continue;
            const double area = 100.0 * 100.0;
            const double volume = area * L.storageCoefficient[r][c] * L.aquiferThickness[r][c];
            const double error = L.balance[r][c] / 1000.0 * area;  // [m3]
            largest = std::max(largest, std::fabs(error));
            EXPECT_LE(std::fabs(error), 1e-9 * volume)
                << "step " << s << " layer " << k << " cell " << r << "," << c;
          }
        }
      }
    }
    EXPECT_LE(largest, 1e-6) << "m3";
  }
}

TEST_F(GroundwaterTest, BothSolversKeepTheLeakageInTheBalanceOfARow) {
  // On a single row the row solver is as implicit as the point iteration,
  // so its heads close the balance too, leakage included.
  for (const int method : {1, 2}) {
    SCOPED_TRACE(method);
    makeAquifer(1, 7, 2, 5.0);
    fill("[elevation_model]", 100.0);
    fill("aquifer_thickness_2", 20.0);
    fill("gw_storage_coeff_2", 0.2);
    fill("gw_kolmation_1", 1e-6);
    for (int c = 1; c <= ncols; ++c) set("groundwater_distance", 1, c, -1.0 - 0.4 * (c % 3));
    set("gw_boundary_fix_q_2", 1, 3, 5e-8);
    GroundwaterSection section;
    section.method = method;
    section.layers = 2;
    section.maxError = 1e-13;
    auto model = buildOk(section);
    for (int c = 1; c <= ncols; ++c) model->layers[2].head[1][c] = 96.0 + 0.3 * c;
    for (int s = 0; s < 2; ++s) {
      step(*model);
      for (int k = 1; k <= 2; ++k) {
        const GroundwaterLayer& L = model->layers[k];
        for (int c = 1; c <= ncols; ++c) {
          const double volume = 1e4 * L.storageCoefficient[1][c] * L.aquiferThickness[1][c];
          EXPECT_LE(std::fabs(L.balance[1][c] / 1000.0 * 1e4), 1e-9 * volume)
              << "step " << s << " layer " << k << " column " << c;
          if (k == 1) {
            EXPECT_NE(L.leakage[1][c], 0.0);
          }
        }
      }
    }
    model->deleteModule();
  }
}

TEST_F(TwoLayerTest, BaseflowIsTheStorageLossOfLayerOne) {
  GroundwaterSection section;
  auto model = makeModel(section);
  step(*model);
  const GroundwaterLayer& L = model->layers[1];
  GridMatrix baseflow = grid("baseflow");
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      EXPECT_DOUBLE_EQ(baseflow[r][c], (L.headOld[r][c] - L.head[r][c]) * 0.05 / 86400.0);
    }
  }
}

// One tracer over the two layers.
class TracerTest : public TwoLayerTest {
 protected:
  void addTracer(gwflowclass& model, int radioactive, double halfLife) {
    definitions.assign(2, TracerDefinition{});
    TracerDefinition& d = definitions[1];
    d.name = "tri";
    d.radioactive = radioactive;
    d.halfTime = halfLife;
    d.gwIni = 1.0;
    d.statExt = "sta";
    d.gridExt = "asc";
    int error = 0;
    model.createTracerGrids(error, 1, definitions.data(), &statistics, 200);
    ASSERT_EQ(error, 0) << diagnostics.text();
  }
  // Σ volume × concentration over both layers [m3 × concentration].
  double tracerMass(const gwflowclass& model) const {
    double mass = 0.0;
    for (int k = 1; k <= 2; ++k) {
      const GroundwaterLayer& L = model.layers[k];
      for (int r = 1; r <= nrows; ++r) {
        for (int c = 1; c <= ncols; ++c) {
          const double top = L.aquiferTop[r][c];
          const double b = std::max(0.0, L.head[r][c] >= top
                                             ? L.aquiferThickness[r][c]
                                             : L.head[r][c] - top + L.aquiferThickness[r][c]);
          mass += 1e4 * L.storageCoefficient[r][c] * b *
                  model.tracers[1].concentration[k][r][c];
        }
      }
    }
    return mass;
  }
  std::vector<TracerDefinition> definitions;
};

TEST_F(TracerTest, TransportBetweenCellsAndLayersKeepsTheMass) {
  GroundwaterSection section;
  section.maxError = 1e-12;
  auto model = makeModel(section);
  // No water enters or leaves the aquifer; gentle leakage that leaves
  // layer 1 wet.
  fill("gw_kolmation_1", 2e-8);
  fill("gw_boundary_fix_q_1", N);
  fill("gw_boundary_fix_q_2", N);
  fill("gw_boundary_fix_h_2", N);
  addTracer(*model, 0, kNoHalfLife);
  // Both layers below their tops: the storage change of a cell is the
  // change of its water volume.
  for (int r = 1; r <= nrows; ++r) {
    for (int c = 1; c <= ncols; ++c) model->layers[2].head[r][c] = 92.0 + 0.2 * r + 0.1 * c;
  }
  // A plume in the north-west corner of layer 1.
  for (int k = 1; k <= 2; ++k) {
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        model->tracers[1].concentration[k][r][c] = k == 1 && r <= 2 && c <= 2 ? 50.0 : 1.0;
      }
    }
  }
  for (int s = 0; s < 3; ++s) {
    const double before = tracerMass(*model);
    step(*model);
    EXPECT_NEAR(tracerMass(*model), before, 1e-9 * before) << "step " << s;
  }
  // The plume has spread: a neighbour of the corner gained.
  EXPECT_GT(model->tracers[1].concentration[1][3][3], 0.0);
}

TEST_F(TracerTest, ATracerHalvesInASubStepAsLongAsItsHalfLife) {
  for (const int substeps : {1, 4}) {
    GroundwaterSection section;
    auto model = makeModel(section);
    model->setSubstepCount(substeps);
    // Still water: equal heads everywhere, no leakage, no inflow.
    fill("groundwater_distance", -2.0);
    fill("gw_kolmation_1", 0.0);
    fill("gw_boundary_fix_q_1", N);
    fill("gw_boundary_fix_q_2", N);
    fill("gw_boundary_fix_h_2", N);
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) model->layers[2].head[r][c] = 98.0;
    }
    addTracer(*model, 1, 1.0 / substeps);  // [d] the length of one sub-step
    const double before = model->tracers[1].concentration[2][2][2];
    model->runTimeStep(0, 1, 1, 2003);
    EXPECT_NEAR(model->tracers[1].concentration[2][2][2], 0.5 * before, 1e-9 * before)
        << substeps << " sub-steps";
    EXPECT_NEAR(model->tracers[1].concentration[1][4][5] / definitions[1].gwIni,
                0.5 * 5.0 * 0.05 * 1000.0, 1e-6);
    model->releaseTracerGrids();
    model->deleteModule();
  }
}

}  // namespace
}  // namespace groundwater_test
