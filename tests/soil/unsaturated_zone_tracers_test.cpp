// Tracers of the unsaturated zone on the fixture's small basin: the start
// masses and concentrations of the tracer stacks, a day of showers that
// moves them gives the same stacks with one and with four threads, and the
// runoff handed to routing carries the soil water's concentration.

#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/tracer_definition.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

class UnsaturatedZoneTracers : public SoilModelTest {
 protected:
  UnsaturatedZoneTracers() {
    for (int i = 1; i <= 2; ++i) {
      TracerDefinition& d = definitions[i];
      d = tracerInFolder(i);
      d.maxConc = 1000.0;
      d.soilIni = 1.5;
      d.gwIni = 4.0;
    }
    definitions[1].radioactive = 1;
    definitions[1].halfTime = 2.0;
    definitions[2].evaporating = 1;
    // The rain's concentrations.
    addGrid("concflux_tracer_1_input", std::vector<double>(kRows * kCols, 2.0));
    addGrid("concflux_tracer_2_input", std::vector<double>(kRows * kCols, 3.0));
  }

  // Builds the model with the two tracers; rain of 0..12 mm/h on the
  // cells in the hours `rainyHours`; the stacks of both tracers after 24
  // hourly steps, all cells and levels in a row, then the tracers'
  // concentrations in the total runoff.
  std::vector<double> runDay(std::unique_ptr<unsatzonmodellklasse>& model) {
    SoilSection section;
    section.head = "1\n60\n";
    section.rows = {"2 1", "40 30", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
    model = buildOk(section);
    int error = -1;
    model->createTracerGrids(error, 2, definitions, &statistics, 200);
    EXPECT_EQ(error, 0) << diagnostics.text();
    startTop = model->findOwnGrid("concstor_tracer_1_unsatzon_model")->levels()[1][1][1];
    model->selectWaterInputGrid(false);
    runRainySteps(*model, 24, [](int step, int r, int c) {
      return step < 6 ? 0.5 * ((step + r * c) % 25) : 0.0;
    });
    std::vector<double> values;
    for (const char* name : {"concstor_tracer_1_unsatzon_model", "concstor_tracer_2_unsatzon_model"}) {
      const StackMatrix stack = model->findOwnGrid(name)->levels();
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          for (int k = 0; k <= model->maxSoilLayers; ++k) values.push_back(stack[r][c][k]);
        }
      }
    }
    // The tracers in the runoff handed to routing.
    double** qg = model->getTotalRunoffArray();
    for (int t = 1; t <= 2; ++t) {
      for (int s = 1; s <= model->zoneCount; ++s) values.push_back(qg[t][s]);
    }
    return values;
  }

  TracerDefinition definitions[3];
  double startTop = 0.0;  // tracer 1 in layer 1 of cell (1, 1) at the start
};

// Above the groundwater layer the soil's start concentration, from it down
// the groundwater's; a non-evaporating tracer's stack holds masses.
TEST_F(UnsaturatedZoneTracers, StacksStartWithTheSoilAndGroundwaterConcentrations) {
  auto model = buildOk(SoilSection{});
  int error = -1;
  model->createTracerGrids(error, 2, definitions, &statistics, 200);
  ASSERT_EQ(error, 0) << diagnostics.text();
  const StackMatrix theta = model->findOwnGrid("theta")->levels();
  const GridMatrix level = model->findOwnGrid("groundwater_level")->data();
  const StackMatrix masses = model->findOwnGrid("concstor_tracer_1_unsatzon_model")->levels();
  const StackMatrix concentrations =
      model->findOwnGrid("concstor_tracer_2_unsatzon_model")->levels();
  ASSERT_NE(model->findOwnGrid("_CONC_QI_1_"), nullptr);
  const int g = static_cast<int>(level[1][1]);
  ASSERT_GT(g, 1);
  for (int k = 1; k <= model->maxSoilLayers; ++k) {
    SCOPED_TRACE(k);
    const double c = k < g ? 1.5 : 4.0;
    EXPECT_DOUBLE_EQ(concentrations[1][1][k], c);
    EXPECT_NEAR(masses[1][1][k], c * theta[1][1][k] * 1000.0 * 0.2, 1e-9);
  }
  model->finishRun(false);
}

TEST_F(UnsaturatedZoneTracers, OneAndFourThreadsGiveTheSameStacks) {
  std::unique_ptr<unsatzonmodellklasse> model;
  omp_set_num_threads(1);
  const std::vector<double> one = runDay(model);
  model->finishRun(false);
  model.reset();
  omp_set_num_threads(4);
  const std::vector<double> four = runDay(model);
  model->finishRun(false);
  omp_set_num_threads(2);
  ASSERT_EQ(one.size(), four.size());
  EXPECT_EQ(std::memcmp(one.data(), four.data(), one.size() * sizeof(double)), 0);
  // The tracers moved and decayed: the run changed the stacks.
  EXPECT_NE(one[1], startTop);
}

// A floating-point-error flag raised before a sub-step is seen by the
// tracer transport of the first cell, first layer and first tracer: one
// INFO entry names that place with its five transport terms, and the flag
// is lowered again; a flag that is not raised writes nothing. The same with
// one and four threads.
TEST_F(UnsaturatedZoneTracers, RaisedFloatingPointFlagIsReportedFromTheTransportOnce) {
  int reports = 0;  // entries of the runs before
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    SoilSection section;
    section.head = "1\n60\n";
    auto model = buildOk(section);
    int error = -1;
    model->createTracerGrids(error, 2, definitions, &statistics, 200);
    ASSERT_EQ(error, 0) << diagnostics.text();
    model->selectWaterInputGrid(false);
    model->beginTimeStep(0, 3, 5, 2003);
    model->runTimeStep(0, 3, 5, 2003);
    EXPECT_EQ(halvo_test::countOf(diagnostics.text(), "fpe in"), reports);
    model->floatingPointError = 1;
    model->beginTimeStep(1, 3, 5, 2003);
    model->runTimeStep(1, 3, 5, 2003);
    EXPECT_EQ(halvo_test::countOf(diagnostics.text(), "fpe in"), ++reports);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelInfo, "fpe in i1: 1, i2: 1, i3: 1, i4: 1;a1: "))
        << diagnostics.text();
    EXPECT_EQ(model->floatingPointError, 0);
    model->finishRun(false);
  }
  omp_set_num_threads(2);
}

// Soil and groundwater hold one concentration everywhere, and nothing
// changes it (no rain, no evaporation, no decay): whatever leaves the soil
// carries that concentration, for a tracer held as masses and for one held
// as concentrations, with two sub-steps per step, at the start and in
// every step, in the runoff arrays, the statistics table and the control
// cell's table.
TEST_F(UnsaturatedZoneTracers, RunoffCarriesTheSoilWatersConcentration) {
  const double c = 2.5;
  for (int i = 1; i <= 2; ++i) {
    definitions[i].soilIni = definitions[i].gwIni = c;
    definitions[i].radioactive = 0;
    definitions[i].statCode = 2001;
  }
  SoilSection section;
  section.head = "1\n60\n";
  section.controlCell = "1 2";
  // The table in layer 2 below a more conductive top layer: the top layer
  // gives interflow.
  section.iniGwLevel = "4";
  ASSERT_GE(soilTable[1].ksat.size(), 3u);
  soilTable[1].ksat[1] = 1e-4;
  section.rows = {"2 1", "40 30", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
  auto model = buildOk(section);
  model->setSubstepCount(2);
  int error = -1;
  model->createTracerGrids(error, 2, definitions, &statistics, 200);
  ASSERT_EQ(error, 0) << diagnostics.text();
  model->selectWaterInputGrid(false);
  double** qg = model->getTotalRunoffArray();
  double** qbb = model->getBaseflowArray();
  const SubbasinRunoff& runoff = model->subbasinRunoff;
  const int steps = 12;
  for (int step = -1; step < steps; ++step) {
    SCOPED_TRACE(step);
    if (step >= 0) {
      model->beginTimeStep(step, 3, 5, 2003);
      model->runTimeStep(step, 3, 5, 2003);
      model->runTimeStep(step, 3, 5, 2003);
      model->routeSubbasinRunoff(step, 3, 5, 2003);
    }
    for (int s = 1; s <= model->zoneCount; ++s) {
      ASSERT_GT(qg[0][s], 0.0);
      for (int t = 1; t <= 2; ++t) {
        // The start is exact; later the column's own transport moves the
        // soil water's concentration a little (water rising through the
        // column bottom brings none).
        const double tolerance = step < 0 ? 1e-9 : 0.01;
        EXPECT_NEAR(qg[t][s], c, tolerance) << "tracer " << t << ", subbasin " << s;
        if (step < 0) continue;
        EXPECT_NEAR(qbb[t][s], c, tolerance);
        if (runoff.QIi[0][s] > 0.0) {
          EXPECT_NEAR(runoff.QIi[t][s], c, tolerance);
        }
      }
    }
  }
  bool interflow = false;
  for (int s = 1; s <= model->zoneCount; ++s) interflow = interflow || runoff.QIi[0][s] > 0.0;
  EXPECT_TRUE(interflow) << "the basin should give interflow";
  model->writeStatistics();
  model->finishRun(false);

  for (const char* name : {"tr1unsat.sta", "tr2unsat.sta"}) {
    SCOPED_TRACE(name);
    const auto rows = halvo_test::tableRows(halvo_test::readTextFile(file(name)));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(steps));
    for (const auto& row : rows) {
      ASSERT_FALSE(row.empty());
      for (double v : row) EXPECT_NEAR(v, c, 0.01);
    }
  }
  for (const char* name : {"tr1point.sta", "tr2point.sta"}) {
    SCOPED_TRACE(name);
    const auto rows = halvo_test::tableRows(halvo_test::readTextFile(file(name)));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(2 * steps));  // a row per sub-step
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 5u);  // five soil layers
      for (double v : row) EXPECT_NEAR(v, c, 0.01);
    }
  }
}

// The soil's tracer budget, step by step: what the showers bring stays in
// the columns or leaves with the runoff handed to routing (direct flow and
// interflow reach the outlets in the step without a flow-time grid). The
// showers fall unevenly and carry the tracer down into the groundwater of
// some cells sooner than of others, so the cells' baseflows drain water of
// different concentrations in different amounts.
TEST_F(UnsaturatedZoneTracers, RunoffCarriesWhatTheSoilLoses) {
  definitions[1].radioactive = 0;
  SoilSection section;
  section.head = "1\n60\n";
  section.iniGwLevel = "4";
  ASSERT_GE(soilTable[1].ksat.size(), 3u);
  soilTable[1].ksat[1] = 1e-4;
  section.rows = {"2 1", "40 30", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
  auto model = buildOk(section);
  int error = -1;
  model->createTracerGrids(error, 2, definitions, &statistics, 200);
  ASSERT_EQ(error, 0) << diagnostics.text();
  model->selectWaterInputGrid(false);
  const StackMatrix stack = model->findOwnGrid("concstor_tracer_1_unsatzon_model")->levels();
  const GridMatrix precipitation = registered("precipitation");
  const SubbasinRunoff& runoff = model->subbasinRunoff;
  auto soilMass = [&] {  // [concentration x mm over a cell]
    double mass = 0.0;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        if (stack[r][c][1] == -9999.0) continue;
        for (int k = 0; k <= model->maxSoilLayers; ++k) mass += stack[r][c][k];
      }
    }
    return mass;
  };
  double baseflowMass = 0.0;
  for (int step = 0; step < 48; ++step) {
    SCOPED_TRACE(step);
    double in = 0.0;
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) {
        precipitation[r][c] = step < 12 ? 0.5 * ((step + r * c) % 25) : 0.0;  // [mm]
        if (stack[r][c][1] != -9999.0) in += 2.0 * precipitation[r][c];
      }
    }
    const double before = soilMass();
    model->beginTimeStep(step, 3, 5, 2003);
    model->runTimeStep(step, 3, 5, 2003);
    model->routeSubbasinRunoff(step, 3, 5, 2003);
    double out = 0.0;
    for (int s = 1; s <= model->zoneCount; ++s) {
      const double cells = runoff.cellWeight(s);
      out += (runoff.QD[0][s] * runoff.QD[1][s] + runoff.QI[0][s] * runoff.QI[1][s]) * cells;
      const double baseflow = runoff.QBb[0][s] * runoff.QBb[1][s] * cells;
      out += baseflow;
      baseflowMass += baseflow;
    }
    EXPECT_NEAR(before + in, soilMass() + out, 1e-9 * before);
  }
  EXPECT_GT(baseflowMass, 0.0);
  model->finishRun(false);
}

}  // namespace
}  // namespace soil_test
