// Set-up of groundwater flow: the section and its checks, the tuning
// section, the registry entries and the initial heads, the lake check and
// the control-point file.

#include <set>
#include <string>

#include "groundwater_fixture.h"

namespace groundwater_test {
namespace {

// Each test starts from a fresh aquifer but no model, so it can still change grids, add registry
// entries or write its own section before building.
class GroundwaterSetupTest : public GroundwaterTest {
 protected:
  // 3 rows, 4 columns, grids for two layers and a soil 4 m deep. A test may build with one layer,
  // the section's default; the second layer's grids then just stay registered.
  GroundwaterSetupTest() { makeAquifer(3, 4, 2, 4.0); }
};

TEST_F(GroundwaterSetupTest, BadItemsStopWithTheirCodes) {
  struct Case {
    const char* what;
    std::string controlCell;
    int layers;
    int code;
    const char* message;
    // The defaults are accepted values, so a case names only the item it spoils; the alpha case
    // has to repeat sor 1.0 to reach its own field.
    double sor = 1.0;
    double alpha = 1.0;
  } cases[] = {
      {"row beyond the grid", "4 1", 1, 8, "row index (4) for output-cell must be between 1 and 3"},
      {"negative row", "-1 1", 1, 8, "row index (-1)"},
      {"column beyond the grid", "1 5", 1, 9, "column index (5) for output-cell must be between"},
      {"no layer", "0 0", 0, 17, "number of layers in [groundwater_flow] must be 1 or more"},
      // Checked before any layer is set up: the registry holds 999 grids, 11 a layer.
      {"more layers than the grid registry holds", "0 0", 91, 12,
       "number of layers in [groundwater_flow] is 91; its 11 grids per layer need more than the "
       "999 entries of the grid registry"},
      {"over-relaxation that cannot converge", "0 0", 1, 17,
       "(sor-parameter): the value 2.5 is out of range; accepted are values from 0 to 2", 2.5},
      // 0 asks for dynamic relaxation; a negative factor is none.
      {"negative relaxation", "0 0", 1, 17,
       "(sor-parameter): the value -1 is out of range; accepted are values from 0 to 2", -1.0},
      {"a time weighting above 1", "0 0", 1, 17,
       "(alpha): the value 1.5 is out of range; accepted are values from 0 to 1", 1.0, 1.5},
  };
  // Four cases end with code 17, so only the message tells which check stopped them. For the
  // registry case, 91 layers of 11 grids need 1001 entries, while 90 layers would need 990.
  for (const Case& c : cases) {
    GroundwaterSection section;
    section.controlCell = c.controlCell;
    section.layers = c.layers;
    section.sor = c.sor;
    section.alpha = c.alpha;
    int error = 0;
    auto model = build(section, error);
    EXPECT_EQ(error, c.code) << c.what;
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message)) << c.what << "\n"
                                                               << diagnostics.text();
  }
}

TEST_F(GroundwaterSetupTest, OwnedGridsTakeFreeEntriesUnderDistinctNames) {
  // An entry held by another module amid the free ones.
  const int held = nextIndex + 4;
  registry[held].internalName = "someone_elses_grid";
  registry[held].fileName = "other.asc";
  GroundwaterSection section;
  section.layers = 2;
  auto model = buildOk(section);
  EXPECT_EQ(*registry[held].internalName, "someone_elses_grid");
  std::set<std::string> names;
  int owned = 0;
  for (int k = 1; k <= 2; ++k) {
    for (int index : model->layers[k].registryIndex) {
      // Must be an ASSERT, because the name is dereferenced just below.
      ASSERT_TRUE(registry[index].internalName.has_value());
      EXPECT_NE(index, held);
      names.insert(*registry[index].internalName);
      ++owned;
    }
  }
  // The set drops duplicates, so it is as large as the count only if no two entries share a name.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(owned)) << "a name is registered twice";
  EXPECT_TRUE(names.count("gw_head_old_old_2"));
  EXPECT_TRUE(names.count("gw_head_prev_iter_2"));
  model->deleteModule();
  EXPECT_EQ(*registry[held].internalName, "someone_elses_grid");
  for (int i = 1; i < MAX_GRIDS; ++i) {
    if (registry[i].internalName) {
      // rfind from position 0 matches only at the start of the name, so npos means that no head
      // grid is left registered after deleteModule.
      EXPECT_EQ(registry[i].internalName->rfind("gw_head", 0), std::string::npos);
    }
  }
}

TEST_F(GroundwaterSetupTest, InitialHeadsAndLayerTops) {
  fill("[elevation_model]", 50.0);
  fill("groundwater_distance", -1.5);
  fill("aquifer_thickness_1", 10.0);  // replaced by the soil's depth, 4 m
  set("soil_types", 2, 2, N);
  GroundwaterSection section;
  section.layers = 2;
  auto model = buildOk(section);
  // Elevation plus distance, 50 - 1.5 = 48.5 m, is the start head of both layers. The value is
  // exact in binary, so EXPECT_EQ is fair.
  for (int k = 1; k <= 2; ++k) EXPECT_EQ(model->layers[k].head[1][1], 48.5);
  EXPECT_EQ(grid("aquifer_thickness_1")[1][1], 4.0);
  // A cell without a soil type gets no thickness either, instead of keeping the 10 m filled in
  // above.
  EXPECT_EQ(grid("aquifer_thickness_1")[2][2], N);
  EXPECT_EQ(model->layers[1].aquiferTop[1][1], 50.0);
  // The second layer begins where the soil ends: 50 - 4 = 46 m.
  EXPECT_EQ(model->layers[2].aquiferTop[1][1], 46.0);
}

TEST_F(GroundwaterSetupTest, TuningSectionIsReadWithEitherLineEnd) {
  struct Case {
    const char* lineEnd;
    double expected;
  } cases[] = {{"\n", 0.25}, {"\r\n", 0.25}};
  for (const Case& c : cases) {
    GroundwaterSection section;
    const std::string e = c.lineEnd;
    // Indented keys must be found, and the empty line ends the section: the 9 after it must not
    // replace 0.25.
    section.extra = "[groundwater_tuning]" + e + "  other = 3" + e + "\tfrozenDepthScaling = 0.25" +
                    e + e + "frozenDepthScaling = 9" + e;
    auto model = buildOk(section);
    EXPECT_EQ(model->frozenDepthScaling, c.expected) << (e.size() == 1 ? "LF" : "CR LF");
  }
  GroundwaterSection without;
  EXPECT_EQ(buildOk(without)->frozenDepthScaling, 1.0);
  // The key is a whole word before "=": a longer key holding it is none.
  GroundwaterSection longer;
  longer.extra =
      "[groundwater_tuning]\nold_frozenDepthScaling = 3\nfrozenDepthScaling = 0.5\n\n";
  // A search for the key anywhere in a line would stop at the longer key and give 3.
  EXPECT_EQ(buildOk(longer)->frozenDepthScaling, 0.5);
}

TEST_F(GroundwaterSetupTest, PondFlagLine) {
  struct Case {
    const char* line;
    int flag;
  } cases[] = {{"1 use ponds", 1}, {"0 no ponds", 0}, {"", 0}};
  for (const Case& c : cases) {
    GroundwaterSection section;
    section.pondFlag = c.line;
    auto model = buildOk(section);
    EXPECT_EQ(model->usePondFlag, c.flag) << c.line;
    // With an empty flag the section has no such line, and the next one is already the first head
    // grid's name. The reader must leave it for the layer, not consume it as the flag.
    EXPECT_EQ(model->layers[1].headGridName, "head1.asc") << c.line;
  }
}

TEST_F(GroundwaterSetupTest, LakesNeedThePondFlag) {
  // Stays registered for all cases; only the ponding grid comes and goes.
  add("lake_codes", 0.0);
  struct Case {
    const char* pondFlag;
    bool ponds;
    const char* lakeSection;
    int code;
  } cases[] = {
      {"0", true, "[lake_model]\n1\n1\n", 214},
      {"1", false, "[lake_model]\n1\n1\n", 28},
      {"1", true, "[lake_model]\n1\n3\n", 214},
      {"1", true, "[lake_model]\n1\n2\n", 0},
      {"0", true, "[lake_model]\n0\n", 0},
  };
  for (const Case& c : cases) {
    if (c.ponds) add("ponding_storage", 0.0);
    GroundwaterSection section;
    section.pondFlag = c.pondFlag;
    section.extra = c.lakeSection;
    int error = 0;
    auto model = build(section, error);
    EXPECT_EQ(error, c.code) << c.pondFlag << " " << c.lakeSection;
    if (model) model->deleteModule();
    // Removes the ponding grid just added, at nextIndex - 1, or the second case would still find
    // it and not end with code 28. The index is not wound back, so the next grid goes one entry
    // further on.
    if (c.ponds) registry[nextIndex - 1] = GridRegistryEntry{};
  }
}

TEST_F(GroundwaterSetupTest, ControlPointRowsCarryTheNeighbourHeads) {
  GroundwaterSection section;
  section.controlCell = "1 4";  // north-east corner
  auto model = buildOk(section);
  model->setInitialised(1);
  // The arguments are hour, day, month and year, while the file's rows run from year to hour:
  // 2003, 3, 2, 6.
  model->beginStep(6, 2, 3, 2003);
  model->runTimeStep(6, 2, 3, 2003);
  model->runTimeStep(6, 2, 3, 2003);
  // Rows are buffered until this call, so the file is read only afterwards.
  model->flushOutputs();
  const std::string text = halvo_test::readTextFile(dir.file("control_point.txt"));
  const std::string header = text.substr(0, text.find('\n'));
  EXPECT_EQ(header,
            "YY\tMM\tDD\tHH\tcontrol_point_fluxes[1][4][lr: 1, 1]\t[lr: 1, 2]\t[lr: 1, 3]\t"
            "[lr: 1, 4]\t[lr: 1, up]\t[lr: 1, down]\t");
  // The leading line break ties the match to the start of a row; the two sub-steps give one row
  // each.
  EXPECT_EQ(halvo_test::countOf(text, "\n2003\t3\t2\t6\t"), 2);
  EXPECT_EQ(halvo_test::countOf(text, "\t-8888\t"), 4);  // north and east, two rows
  model->flushOutputs();  // an empty buffer leaves the file alone
  EXPECT_EQ(halvo_test::readTextFile(dir.file("control_point.txt")), text);
}

}  // namespace
}  // namespace groundwater_test
