// The interception model on the 2 x 3 test basin of the evapotranspiration
// tests (cell (2,3) outside): its set-up, the store of one cell and layer,
// the layer cascade, glacier cells and the grid stack.

#include <gtest/gtest.h>

#include <cmath>

#include "evaporation/grid_stack.h"
#include "interception_fixture.h"

namespace {

using et_test::InterceptionSection;
using et_test::InterceptionTest;

TEST_F(InterceptionTest, SetUpStopsOnUnknownMethodsAndMissingGrids) {
  struct Case {
    std::string method;
    bool withEtGrids;
    int code;
  };
  for (const Case& c : {Case{"13", true, 1161}, Case{"0", true, 1161}, Case{"3", true, 1161},
                        Case{"11", false, 33}}) {
    SCOPED_TRACE(c.method);
    if (c.withEtGrids && indexOf("pot_transpiration0") == 0) addEtGrids(1);
    if (!c.withEtGrids) {
      for (const char* name : {"pot_transpiration0", "pot_transpiration1"}) removeGrid(name);
    }
    InterceptionSection section;
    section.method = c.method;
    int error = 0;
    auto model = build(section, error);
    EXPECT_EQ(error, c.code);
    if (c.code == 1161) {
      EXPECT_NE(diagnostics.text().find("method " + c.method +
                                        " is not supported in interception model"),
                std::string::npos) << diagnostics.text();
    }
  }
}

TEST_F(InterceptionTest, OneLayerRegistersCellAndLayerGridsWithLayerFileNames) {
  addEtGrids(1);
  auto model = build(InterceptionSection{});
  for (const char* name : {"throughfall", "interception_evaporation", "interception_storage"}) {
    for (int k = 0; k <= 1; ++k) EXPECT_GT(indexOf(name + std::to_string(k)), 0) << name << k;
  }
  EXPECT_EQ(*registry[indexOf("throughfall1")].fileName, "tf_Layer_1.grd");
  EXPECT_EQ(model->getMethod(), 11);
}

TEST_F(InterceptionTest, ZeroSwitchBuildsNothingAndANegativeOneIsRefused) {
  addEtGrids(1);
  InterceptionSection off;
  off.flowControl = 0;
  auto model = build(off);
  EXPECT_EQ(model->getMethod(), 0);
  EXPECT_EQ(indexOf("throughfall0"), 0);
  model->deleteModule();
  // A negative switch was on for the step and off for the method query.
  InterceptionSection negative;
  negative.flowControl = -1;
  int error = 0;
  auto refused = build(negative, error);
  EXPECT_EQ(error, 17);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "(flow control parameter): the value -1 is out of "
                                                "range; accepted are values from 0 to 1"))
      << diagnostics.text();
  EXPECT_EQ(indexOf("throughfall0"), 0);
  refused->deleteModule();
}

// One cell, one layer: capacity, spill and both evaporation limits, each
// closing input = throughfall + evaporation + storage change.
TEST_F(InterceptionTest, OneLayerStoreFillsSpillsAndEvaporates) {
  struct Case {
    std::string method;
    double intercepCap, lai, cover, storedBefore, water, potential, interceptionPotential;
    double throughfall, evaporated, stored, potentialAfter;
  };
  const Case cases[] = {
      // IntercepCap 0.2 mm per LAI with LAI 5: capacity 1 mm.
      {"11", 0.2, 5.0, 1.0, 0.0, 3.0, 0.4, 0.0, 2.0, 0.4, 0.6, 0.0},
      // Without IntercepCap: LAI x thickness 0.3 = 1.5 mm.
      {"11", -1.0, 5.0, 1.0, 0.0, 3.0, 0.0, 0.0, 1.5, 0.0, 1.5, 0.0},
      // Cover 0: all water passes.
      {"12", -1.0, 5.0, 0.0, 0.0, 3.0, 1.0, 1.0, 3.0, 0.0, 0.0, 1.0},
      // Ones digit 1, store 3 after the input, P 2: E 2, P 0, store 1.
      {"11", -1.0, 10.0, 1.0, 1.0, 2.0, 2.0, 0.0, 0.0, 2.0, 1.0, 0.0},
      // Ones digit 2, store 3, Q 5, P 1: E 3, P 0, store 0.
      {"12", -1.0, 10.0, 1.0, 1.0, 2.0, 1.0, 5.0, 0.0, 3.0, 0.0, 0.0},
      // Method 1 reads the snow cover's outflow.
      {"1", -1.0, 10.0, 0.5, 0.0, 4.0, 0.0, 0.0, 2.0, 0.0, 2.0, 0.0},
  };
  addEtGrids(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.storedBefore));
    landuse[1].IntercepCap = c.intercepCap;
    InterceptionSection section;
    section.method = c.method;
    auto model = build(section);
    set("leaf_area_index1", c.lai);
    set("vegetation_coverage_degree1", c.cover);
    set("interception_storage1", c.storedBefore);
    set(c.method == "1" ? "snowcover_outflow" : "precipitation", c.water);
    set("precipitation", c.method == "1" ? 99.0 : c.water);
    set("pot_transpiration1", c.potential);
    set("potential_InterceptionEvap1", c.interceptionPotential);
    model->computeCell(1, 1);
    EXPECT_DOUBLE_EQ(at("throughfall0"), c.throughfall);
    EXPECT_DOUBLE_EQ(at("interception_evaporation0"), c.evaporated);
    EXPECT_DOUBLE_EQ(at("interception_storage0"), c.stored);
    EXPECT_DOUBLE_EQ(at("pot_transpiration1"), c.potentialAfter);
    EXPECT_NEAR(c.water, at("throughfall0") + at("interception_evaporation0") +
                             at("interception_storage0") - c.storedBefore, 1e-12);
    model->deleteModule();
  }
}

TEST_F(InterceptionTest, LayersCascadeAndANodataLayerPassesItsInputOn) {
  useLayers(2);
  addEtGrids(2);
  landuse[1].IntercepCap = -1.0;
  auto model = build(InterceptionSection{});  // thickness 0.3, LAI 3: 0.9 mm each
  set("precipitation", 5.0);
  set("pot_transpiration1", 0.5);
  set("pot_transpiration2", 0.2);
  set("pot_transpiration0", 1.0);
  model->computeCell(1, 1);
  EXPECT_DOUBLE_EQ(at("throughfall1"), 4.1);
  EXPECT_DOUBLE_EQ(at("throughfall2"), 3.2);
  EXPECT_DOUBLE_EQ(at("throughfall0"), 3.2);
  EXPECT_DOUBLE_EQ(at("interception_evaporation0"), 0.7);
  EXPECT_DOUBLE_EQ(at("interception_storage0"), 0.4 + 0.7);
  EXPECT_DOUBLE_EQ(at("pot_transpiration0"), 0.3);
  // No vegetation in the top layer: the lower layer gets all the water.
  set("landuse1", et_test::N);
  set("interception_storage1", 0.0);
  set("interception_storage2", 0.0);
  model->computeCell(1, 1);
  EXPECT_DOUBLE_EQ(at("throughfall1"), 5.0);
  EXPECT_NEAR(at("throughfall0") + at("interception_evaporation0") +
                  at("interception_storage0"), 5.0, 1e-12);
}

TEST_F(InterceptionTest, GlacierAndOutsideCells) {
  addEtGrids(1);
  GridMatrix glacier = addGrid("GlacierizedCells", 0.0);
  struct Case {
    std::string method;
    double throughfall;  // of the wholly glacier cell
  };
  // After the snow model the glacier part takes the snow cover's outflow;
  // before it, the snow model reads "throughfall0": precipitation and the
  // emptied store go on to it.
  for (const Case& c : {Case{"1", 0.0}, Case{"11", 3.5}}) {
    SCOPED_TRACE(c.method);
    InterceptionSection section;
    section.method = c.method;
    auto model = build(section);
    glacier[1][1] = 1.5;  // cut to 1: wholly glacier
    set("interception_storage1", 0.5);
    set("precipitation", 3.0);
    set("snowcover_outflow", 3.0);
    model->computeCell(1, 1);
    EXPECT_EQ(at("throughfall0"), c.throughfall);
    EXPECT_EQ(at("interception_storage1"), 0.0);
    EXPECT_EQ(at("interception_evaporation0"), 0.0);
    model->computeCell(2, 3);  // outside the basin
    EXPECT_EQ(grid("throughfall0")[2][3], et_test::N);
    EXPECT_EQ(grid("interception_evaporation1")[2][3], et_test::N);
    model->deleteModule();
  }
}

TEST(GridStack, KeepsTheNewestGridsAndAveragesThem) {
  struct Case {
    int depth, pushes;
    double mean;  // the k-th push holds the value k
  };
  for (const Case& c : {Case{1, 3, 3.0}, Case{24, 25, 13.5}, Case{24, 4, 2.5}}) {
    GridStack stack(c.depth, 1, 2, 2, 3);
    for (int k = 1; k <= c.pushes; ++k) {
      OwnedGrid grid(nullptr, 1, 2, 3, 2);
      grid.fill(k);
      stack.push(std::move(grid));
    }
    EXPECT_EQ(stack.count, std::min(c.depth, c.pushes));
    EXPECT_DOUBLE_EQ(stack.meanAt(2, 3), c.mean);
  }
  GridStack empty(0, 1, 2, 2, 3);
  EXPECT_EQ(empty.meanAt(1, 1), 0.0);
  EXPECT_FALSE(std::isnan(empty.meanAt(1, 1)));
}

}  // namespace
