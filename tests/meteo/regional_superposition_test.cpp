// Regional superposition: region-weighted sums of registered grids, their
// output grid and statistics, and the checks of the section's blocks.
#include "meteo/regional_superposition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpolator_basin.h"
#include "support/test_support.h"

namespace {

using meteo_test::InterpolatorBasin;
using meteo_test::thrownCode;
using Grid = std::vector<std::vector<double>>;

using halvo_test::N;

// The basin with three regression regions (codes 1, 2, 3 at positions 1, 2,
// 3): every cell has its own region and, except in column 1, a second
// region; no cell has a third.
class SuperpositionBasin {
 public:
  SuperpositionBasin() {
    basin.addGrid("regression_regions", {{1, 1, 2, 2}, {1, 1, 2, 2}, {N, 3, 3, 3}});
    basin.addGrid("regression_weights1", {{1, 0.7, 0.6, 0.9}, {1, 0.8, 0.5, 0.6}, {N, 0.75, 1, 1}});
    basin.addGrid("regression_regions2", {{0, 2, 1, 3}, {0, 3, 3, 3}, {N, 2, 0, 0}});
    basin.addGrid("regression_weights2", {{0, 0.3, 0.4, 0.1}, {0, 0.2, 0.5, 0.4}, {N, 0.25, 0, 0}});
    basin.addGrid("regression_regions3", {{0, 0, 0, 0}, {0, 0, 0, 0}, {N, 0, 0, 0}});
    basin.addGrid("regression_weights3", {{0, 0, 0, 0}, {0, 0, 0, 0}, {N, 0, 0, 0}});
    basin.addGrid("a", {{1, 2, 3, 4}, {5, 6, 7, 8}, {N, 10, 11, 12}});
    basin.addGrid("b", {{3, 2, 1, 0}, {-1, -2, -3, -4}, {N, 20, 30, 40}});
    basin.settings.regionCount = 3;
    basin.settings.regionIndexByCode = positions_.data();
    basin.settings.largestRegionCode = 3;
  }

  // Builds the module from the section body after the two head lines;
  // returns the thrown code (0 when none).
  int build(const std::string& body, int flowControl = 1) {
    halvo_test::writeTextFile(
        basin.settings.controlFilePath,
        "[RegionalSuperposition]\n" + std::to_string(flowControl) + "\n1440\n" + body);
    int error = 0;
    return thrownCode(
        [&] {
          module =
              std::make_unique<RegionalSuperposition>(error, basin.diagnostics.get(), nullptr, 200,
                                                      "RegionalSuperposition", basin.settings);
        },
        0);
  }

  Grid output(int entity = 0) const {
    return InterpolatorBasin::values(module->entities[entity]->outputGrid.get());
  }

  InterpolatorBasin basin;
  std::unique_ptr<RegionalSuperposition> module;

 private:
  std::vector<int> positions_ = {0, 1, 2, 3};
};

std::string entity(const std::string& name, const std::string& inputs) {
  return name + " {\n" + inputs + "outputgrid = " + name + ".asc; writecode = 0;\n" +
         "outputtable = " + name + ".sta; statcode = 0;\n}\n";
}

TEST(RegionalSuperposition, EqualWeightsInEveryRegionGiveTheMeanOfTheInputs) {
  SuperpositionBasin s;
  const std::string inputs =
      "entityinputgrid = a; regions = 1, 2, 3; weights = 0.5 0.5 0.5;\n"
      "entityinputgrid = b; regions = 1\t2 3; weights = 0.5,0.5,0.5;\n";
  ASSERT_EQ(s.build("NumberOfEntities = 1;\n" + entity("mean", inputs)), 0)
      << s.basin.diagnostics.text();
  s.module->runTimeStep(24, 1, 1, 2000);
  const Grid expected = {{2, 2, 2, 2}, {2, 2, 2, 2}, {N, 15, 20.5, 26}};
  const Grid out = s.output();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[r][c], expected[r][c], 1e-12) << r << c;
  }
}

TEST(RegionalSuperposition, WeightsFollowTheRegionsOfTheCell) {
  // Input a counts with 1 in region 1, 2 in region 2 and 0 in region 3; an
  // entity without inputs gives 0; entities are computed in block order.
  SuperpositionBasin s;
  const std::string body =
      "NumberOfEntities = 2;\n" +
      entity("regional", "entityinputgrid = a; regions = 1 2 3; weights = 1 2 0;\n") +
      entity("empty", "");
  ASSERT_EQ(s.build(body), 0) << s.basin.diagnostics.text();
  ASSERT_EQ(s.module->entities.size(), 2u);
  s.module->runTimeStep(24, 1, 1, 2000);
  // cell (1,2): region 1 weight 0.7, region 2 weight 0.3: 2 * (0.7 * 1 + 0.3 * 2)
  // cell (1,3): region 2 weight 0.6, region 1 weight 0.4: 3 * (0.6 * 2 + 0.4 * 1)
  // cell (2,4): region 2 weight 0.6, region 3 weight 0.4: 8 * (0.6 * 2)
  // cell (3,2): region 3 weight 0.75, region 2 weight 0.25: 10 * (0.25 * 2)
  const Grid expected = {
      {1, 2.6, 4.8, 4 * (0.9 * 2)}, {5, 6 * 0.8, 7 * 1.0, 8 * 1.2}, {N, 5, 0, 0}};
  const Grid out = s.output(0);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[r][c], expected[r][c], 1e-12) << r << c;
  }
  EXPECT_EQ(s.output(1), (Grid{{0, 0, 0, 0}, {0, 0, 0, 0}, {N, 0, 0, 0}}));
  // The output grids are registered under the entity names.
  EXPECT_GT(s.module->isGridPresent("regional", false), 0);
  EXPECT_GT(s.module->isGridPresent("empty", false), 0);
  s.module->deleteModule();
  EXPECT_EQ(s.module->isGridPresent("regional", false), 0);
}

// The output keys are looked for from the end of the inputs on: of a key
// given twice the first counts, and a WARNING names both lines.
TEST(RegionalSuperposition, AnOutputKeyGivenTwiceTakesTheFirstWithAWarning) {
  SuperpositionBasin s;
  std::string block = entity("e", "entityinputgrid = a; regions = 1 2 3; weights = 1 1 1;\n");
  block.insert(block.rfind('}'), "writecode = 5;\n");
  ASSERT_EQ(s.build("NumberOfEntities = 1;\n" + block), 0) << s.basin.diagnostics.text();
  EXPECT_EQ(s.module->entities[0]->writecode, 0);
  EXPECT_TRUE(s.basin.diagnostics.hasEntry(
      kLevelWarning, "section [RegionalSuperposition], line 9, entity e (writecode): the key "
                     "writecode is given a second time (first in control file "))
      << s.basin.diagnostics.text();
  EXPECT_TRUE(s.basin.diagnostics.hasEntry(
      kLevelWarning, ", line 7); the run takes the value of line 7, &quot;0&quot;, and passes "
                     "over that of line 9"))
      << s.basin.diagnostics.text();
}

TEST(RegionalSuperposition, SwitchedOffOrWithoutEntitiesNothingIsFormed) {
  SuperpositionBasin s;
  ASSERT_EQ(s.build("", 0), 0);
  EXPECT_TRUE(s.module->entities.empty());
  s.module->runTimeStep(24, 1, 1, 2000);
  s.module->writeOutputs();
  ASSERT_EQ(s.build("NumberOfEntities = 0;\n"), 0);
  EXPECT_TRUE(s.module->entities.empty());
}

TEST(RegionalSuperposition, BlocksThatDoNotFitTheRegionsStopTheSetUp) {
  struct Case {
    const char* name;
    std::string body;
    int code;
    std::string message;
  };
  const std::string a = "entityinputgrid = a; ";
  const Case cases[] = {
      {"no NumberOfEntities", "Entities = 1;\n", 133,
       "could not read &quot;NumberOfEntities&quot; keyword in section [RegionalSuperposition]"},
      {"regions out of order",
       "NumberOfEntities = 1;\n" + entity("e", a + "regions = 3, 1, 2; weights = 1 1 1;\n"), 134,
       "region on position 1 in the region list should have value 1;but was read as 3"},
      {"a code without region",
       "NumberOfEntities = 1;\n" + entity("e", a + "regions = 1, 7, 3; weights = 1 1 1;\n"), 134,
       "region on position 2 was read as 7;There is now region with this code"},
      // The place of a value: the section's line 4 holds the count; a block
      // begins on line 5, "e {".
      {"a negative number of entities", "NumberOfEntities = -1;\n", 133,
       "section [RegionalSuperposition], line 4 (NumberOfEntities): the value -1 is out of range; "
       "accepted are whole numbers from 0 to 2147483647"},
      {"a number of entities beyond an int", "NumberOfEntities = 4294967297;\n", 133,
       "line 4 (NumberOfEntities): the value 4294967297 is out of range"},
      {"a code without region on a line of its own",
       "NumberOfEntities = 1;\n" + entity("e", a + "\nregions = 1, 7, 3;\nweights = 1 1 1;\n"),
       134,
       "section [RegionalSuperposition], line 7 (regions of e, inputgrid a): the value 7 is out of "
       "range; accepted at position 2 is the region code 2;"},
      {"a negative weight",
       "NumberOfEntities = 1;\n" + entity("e", a + "regions = 1, 2, 3;\nweights = 1 -1 1;\n"),
       135,
       "section [RegionalSuperposition], line 7 (weights of e, inputgrid a, region 2): the value -1 "
       "is out of range; accepted are values from 0 to 1e+06"},
      {"too few regions",
       "NumberOfEntities = 1;\n" + entity("e", a + "regions = 1, 2; weights = 1 1 1;\n"), 134,
       ";error reading regions in RegionalSuperposition entity: e, inputgrid a;The number "
       "of regions here (2)"},
      {"too few weights",
       "NumberOfEntities = 1;\n" + entity("e", a + "regions = 1, 2, 3; weights = 1 1;\n"), 135,
       "The number of regions (3) does not equal the number of weights (2)"},
      {"an input grid that does not exist",
       "NumberOfEntities = 1;\n" +
           entity("e", "entityinputgrid = c; regions = 1, 2, 3; weights = 1 1 1;\n"),
       33, "c not found in memory"},
      {"no outputtable",
       "NumberOfEntities = 1;\ne {\noutputgrid = e.asc; writecode = 0; statcode = 0;\n}\n", 17,
       "outputtable of e"},
      {"a section that ends before the blocks", "NumberOfEntities = 2;\n" + entity("e", ""), 17,
       "entity block 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SuperpositionBasin s;
    EXPECT_EQ(s.build(c.body), c.code);
    EXPECT_TRUE(s.basin.diagnostics.hasEntry(kLevelFatal, c.message)) << s.basin.diagnostics.text();
  }
}

TEST(RegionalSuperposition, ARegionGridTheRegionCountNeedsMustExist) {
  // Three regions but no second region grid: a FATAL entry and 33, not a
  // read through a missing grid.
  SuperpositionBasin s;
  s.basin.removeGrid("regression_regions2");
  EXPECT_EQ(s.build("NumberOfEntities = 1;\n" +
                    entity("e", "entityinputgrid = a; regions = 1 2 3; weights = 1 1 1;\n")),
            33);
  EXPECT_TRUE(s.basin.diagnostics.hasEntry(kLevelFatal, "regression_regions2 not found"));
}

}  // namespace
