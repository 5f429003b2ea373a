// Tracers of the unsaturated zone on the fixture's small basin: the start
// masses and concentrations of the tracer stacks, and a day of showers that
// moves them gives the same stacks with one and with four threads.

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
      d.name = "tr" + std::to_string(i);
      d.statExt = "sta";
      d.gridExt = "asc";
      d.path = folder;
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
  // cells in the hours `rainyHours` and the stacks of both tracers after
  // 24 hourly steps, all cells and levels in a row.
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
    GridMatrix rain = nullptr;
    for (int i = 1; registry[i].inUse(); ++i) {
      if (registry[i].internalName == "precipitation") rain = registry[i].data;
    }
    for (int step = 0; step < 24; ++step) {
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) rain[r][c] = step < 6 ? 0.5 * ((step + r * c) % 25) : 0.0;
      }
      model->beginTimeStep(step, 3, 5, 2003);
      model->runTimeStep(step, 3, 5, 2003);
    }
    std::vector<double> values;
    for (const char* name : {"concstor_tracer_1_unsatzon_model", "concstor_tracer_2_unsatzon_model"}) {
      const StackMatrix stack = model->findOwnGrid(name)->levels();
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) {
          for (int k = 0; k <= model->maxSoilLayers; ++k) values.push_back(stack[r][c][k]);
        }
      }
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

}  // namespace
}  // namespace soil_test
