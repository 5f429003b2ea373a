// Tracers in the interception store of one vegetation layer: an evaporating
// tracer kept as a concentration and a tracer kept as mass, mixed with the
// water reaching the canopy and released with the water spilling over.

#include <gtest/gtest.h>

#include "core/tracer_definition.h"
#include "interception_fixture.h"

namespace {

using et_test::InterceptionSection;
using et_test::InterceptionTest;

class InterceptionTracerTest : public InterceptionTest {
 protected:
  InterceptionTracerTest() {
    addEtGrids(1);
    landuse[1].IntercepCap = -1.0;  // capacity LAI 3 x 0.3 = 0.9 mm
    tracers.resize(3);
    tracers[1].name = "cl_";
    tracers[1].evaporating = 1;
    tracers[2].name = "n__";
    tracers[2].maxConc = 1000.0;
    for (TracerDefinition& t : tracers) t.path = folder;
  }
  // Concentration of the water reaching the canopy.
  void addInputs() {
    addGrid("concflux_tracer_1_input", 20.0);
    addGrid("concflux_tracer_2_input", 2.0);
  }
  std::vector<TracerDefinition> tracers;
};

TEST_F(InterceptionTracerTest, StoreMixesAndSpillsWithTheWater) {
  struct Case {
    double maxConc;        // of the mass tracer
    double massReleased;   // by the 1.6 mm spilling from the 2.5 mm store
  };
  // Store 0.5 mm, 4 mm reaching a cover of 0.5: 2 mm fall through, the
  // store fills to 2.5 mm and spills 1.6 mm, 0.4 mm evaporate.
  addInputs();
  for (const Case& c : {Case{1000.0, 7.0 * 1.6 / 2.5}, Case{1.0, 1.6}}) {
    SCOPED_TRACE(c.maxConc);
    tracers[2].maxConc = c.maxConc;
    auto model = build(InterceptionSection{});
    int error = -1;
    model->createTracerGrids(error, 2, tracers.data(), &statistics, 200);
    ASSERT_EQ(error, 0) << diagnostics.text();
    set("vegetation_coverage_degree1", 0.5);
    set("interception_storage1", 0.5);
    set("precipitation", 4.0);
    set("pot_transpiration1", 0.4);
    GridMatrix store1 = grid("concstor_tracer_1_interception_model");
    GridMatrix store2 = grid("concstor_tracer_2_interception_model");
    store1[1][1] = 10.0;  // concentration
    store2[1][1] = 3.0;   // mass
    model->computeCell(1, 1);
    ASSERT_DOUBLE_EQ(at("throughfall0"), 3.6);
    // Evaporating: the store mixes 0.5 mm at 10 with 2 mm at 20, the
    // throughfall 1.6 mm of the store with 2 mm at 20.
    EXPECT_DOUBLE_EQ(store1[1][1], 18.0);
    EXPECT_DOUBLE_EQ(at("concflux_tracer_1_interception_model"), (1.6 * 18.0 + 2.0 * 20.0) / 3.6);
    // Mass: 3 + 2 x 2 mm in the store, 2 x 2 mm falling through.
    EXPECT_NEAR(store2[1][1], 7.0 - c.massReleased, 1e-12);
    const double outflow = at("concflux_tracer_2_interception_model") * 3.6;
    EXPECT_NEAR(outflow, 4.0 + c.massReleased, 1e-12);
    EXPECT_NEAR(3.0 + 2.0 * 4.0, store2[1][1] + outflow, 1e-12);  // no mass lost
    model->releaseTracerGrids();
    model->deleteModule();
  }
}

TEST_F(InterceptionTracerTest, InputConcentrationMustBeThere) {
  auto model = build(InterceptionSection{});
  int error = -1;
  model->createTracerGrids(error, 2, tracers.data(), &statistics, 200);
  EXPECT_EQ(error, 33);
  model->releaseTracerGrids();
  model->deleteModule();
}

}  // namespace
