// Lakes in the routing model: the switch of [lake_model], the grids the
// lakes read, the count of lake cells, and the water input of the lake
// cells in "PrecOnLakes" every step.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "element_table_rows.h"
#include "routing_fixture.h"
#include "support/zone_grids.h"

namespace routing_test {
namespace {

using halvo_test::contains;
using halvo_test::gridOfCells;
using halvo_test::thrownCode;

class RoutingLakesTest : public RoutingModelTest {
 protected:
  // Lakes 5 on two cells of row 1 and one of row 3; the cell without a zone
  // (row 3, column 4) holds a lake code too but lies outside the model area.
  void registerGrid(int index, const std::string& name, OwnedGrid& grid,
                    const std::vector<double>& cells) {
    grid = gridOfCells(kRows, kCols, cells);
    registry[index].fileName = name;
    registry[index].internalName = name;
    registry[index].data = grid.get();
  }
  void addLakeGrids() {
    registerGrid(10, "lake_codes", lakes, {5, 5, N, N, N, N, N, N, 5, N, N, 5});
    registerGrid(11, "ponding_storage", ponding, std::vector<double>(12, 0.0));
    registerGrid(12, "real_transpiration0", transpiration, std::vector<double>(12, 0.0));
    registerGrid(13, "throughfall0", throughfall, std::vector<double>(12, 2.0));
    registerGrid(14, "snowcover_outflow", snowOutflow, std::vector<double>(12, 3.0));
  }
  std::unique_ptr<abflussmodellklasse> buildWith(const std::string& lakeSection, int readStorage,
                                                 int& error) {
    RoutingSection section;
    section.after = "\n" + lakeSection;
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    error = -1;
    return std::make_unique<abflussmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                 "routing_model", settings, 0, tracerTable.data(),
                                                 readStorage);
  }
  std::unique_ptr<abflussmodellklasse> buildWith(const std::string& lakeSection,
                                                 int readStorage = 0) {
    int error = -1;
    auto model = buildWith(lakeSection, readStorage, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }

  // Ground of a lake on the first two cells of subbasin 1: 100 and 101 m,
  // ponding up to one surface at 103 m; the soil's zones.
  void addLakeGround() {
    registerGrid(2, "[elevation_model]", ground,
                 {100, 101, 105, 105, 105, 105, 105, 105, 105, 105, 105, N});
    registerGrid(15, "max_ponding_storage", maxPonding,
                 {3000, 2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    registerGrid(16, "zonegrid_soilmodel", soilZones, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, N});
  }

  OwnedGrid lakes, ponding, transpiration, throughfall, snowOutflow, pondEvaporation;
  OwnedGrid ground, maxPonding, soilZones;
  const std::string lakesOn = "[lake_model]\n1 flow control\n1 et\n2 snow\n3 soil\n1 readgrids\n";
};

TEST_F(RoutingLakesTest, SwitchFollowsTheLakeGridTheSectionAndSpinUp) {
  struct Case {
    const char* what;
    bool lakeGrid;
    int spinUp;
    std::string section;
    int readStorage;
    int expectedSwitch;
    int expectedReadGrids;
  };
  const Case cases[] = {
      {"no lake grid: the creator's read switch stays", false, 0, lakesOn, 3, 0, 3},
      {"lakes on: readgrids from the section", true, 0, lakesOn, 3, 1, 1},
      {"lakes off in the section", true, 0, "[lake_model]\n0 flow control\n", 3, 0, 0},
      {"spin-up run keeps lakes off", true, 1, lakesOn, 3, 0, 0},
  };
  for (const Case& c : cases) {
    registry[10] = GridRegistryEntry{};
    if (c.lakeGrid) addLakeGrids();
    settings.spinUpSwitch = c.spinUp;
    const char* info = "no LAKE-grid was found in routing_model\n";
    const int before = halvo_test::countOf(diagnostics.text(), info);
    auto model = buildWith(c.section, c.readStorage);
    EXPECT_EQ(model->lakeModelSwitch, c.expectedSwitch) << c.what;
    EXPECT_EQ(model->readLakeGrids, c.expectedReadGrids) << c.what;
    EXPECT_EQ(halvo_test::countOf(diagnostics.text(), info) - before, c.lakeGrid ? 0 : 1)
        << c.what;
  }
}

TEST_F(RoutingLakesTest, LakeGridWithoutItsSectionStops) {
  addLakeGrids();
  int error = -1;
  auto model = buildWith("", 0, error);
  EXPECT_EQ(error, 17);
}

TEST_F(RoutingLakesTest, LakeCellsReceiveTheirWaterInputEveryStep) {
  struct Case {
    bool interceptionFirst;
    double expected;  // [mm]
  };
  for (const Case c : {Case{false, 2.0}, Case{true, 3.0}}) {
    addLakeGrids();
    auto model = buildWith(lakesOn);
    std::vector<double> water(4, 1.0);
    double* runoff[1] = {water.data()};
    model->linkDischargeInput(runoff);
    model->initializeLakeModel(c.interceptionFirst);
    EXPECT_EQ(model->lakeCellsPerMPIRank[0], 3);
    EXPECT_TRUE(contains(diagnostics.text(), "lakeCellsPerMPIRank[0] 3")) << diagnostics.text();
    model->connectAbstractionsAndInitialize();
    // Lakes that start from their stored grids skip the initialisation routing.
    EXPECT_FALSE(contains(diagnostics.text(), "routing the initialization discharges"));
    model->runTimeStep(1, 1, 1, 2003);
    const GridMatrix prec = model->precOnLakes.get();
    EXPECT_EQ(prec[1][1], c.expected);
    EXPECT_EQ(prec[3][1], c.expected);
    EXPECT_EQ(prec[1][3], 0.0);
    EXPECT_EQ(prec[3][4], 0.0);  // outside the model area
  }
}

TEST_F(RoutingLakesTest, ReservoirWhoseNumberIsALakeCodeBecomesThatLake) {
  // Lake 5 on the first two cells of subbasin 1 (ground 100 and 101 m, one
  // surface at 103 m); block 1 holds SP 5, the lake, and SP 7, a reservoir
  // without lake cells. Full cells of 100 m x 100 m: a volume V [m³] stands
  // at 100 + V / 10⁴ m up to 101 m and at 100.5 + V / (2·10⁴) m above.
  addLakeGround();
  const std::string sp = " C0 = 0 0 0 0 0 0 0 0 0)";
  const std::string rules =
      "[abstraction_rule_reservoir_5]\n2\n0 0\n100000 1\n\n"
      "[abstraction_rule_reservoir_7]\n2\n0 0\n100000 1\n\n";
  struct Case {
    const char* what;
    std::string lakeSection;
    double storedPonding;  // [mm] on the deeper cell before the set-up
    bool lake;
    double volume;    // [m³] of SP 5 after the set-up
    double ponding1;  // [mm] on the two lake cells after the set-up
    double ponding2;
  };
  const Case cases[] = {
      {"lakes on: V0 spread over the cells", "[lake_model]\n1 flow control\n1 et\n2 snow\n3 soil\n0 readgrids\n",
       400.0, true, 25000.0, 1750.0, 750.0},
      {"lakes on from stored grids: the cells' water", lakesOn, 500.0, true, 5000.0, 500.0, 0.0},
      {"lakes off: a plain reservoir", "[lake_model]\n0 flow control\n", 400.0, false, 25000.0,
       400.0, 0.0},
  };
  for (const Case& c : cases) {
    addLakeGrids();
    registerGrid(10, "lake_codes", lakes, {5, 5, N, N, N, N, N, N, N, N, N, N});
    ponding[1][1] = c.storedPonding;
    RoutingSection section;
    section.descriptions = {"TG 1 (AE=0.04, AF=1.0)", "SP 5 (file = res5.txt V0 = 25000" + sp,
                            "SP 7 (file = res7.txt V0 = 100" + sp, "TG 3 (AE=0.11, AF=1.0)",
                            olItem(1), olItem(2)};
    section.after = "\n" + rules + c.lakeSection;
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    int error = -1;
    auto model = std::make_unique<abflussmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                       "routing_model", settings, 0,
                                                       tracerTable.data(), 0);
    ASSERT_EQ(error, 0) << c.what << "\n" << diagnostics.text();
    std::vector<SP_class*> reservoirs;
    model->collectReservoirs(reservoirs);
    ASSERT_EQ(reservoirs.size(), 2u) << c.what;
    const SP_class& lake = *reservoirs[0];
    EXPECT_EQ(lake.reservoirNumber, 5);
    EXPECT_EQ(lake.isLake(), c.lake) << c.what;
    EXPECT_FALSE(reservoirs[1]->isLake()) << c.what;
    EXPECT_NEAR(lake.reservoirState[0], c.volume, 1e-6) << c.what;
    EXPECT_NEAR(ponding[1][1], c.ponding1, 1e-6) << c.what;
    EXPECT_NEAR(ponding[1][2], c.ponding2, 1e-6) << c.what;
    if (c.lake) {
      EXPECT_NEAR(lake.waterLevel, 100.0 + c.ponding1 / 1000.0, 1e-9) << c.what;
      EXPECT_TRUE(std::filesystem::exists(dir.file("W_V_Table_05.dat"))) << c.what;
      EXPECT_FALSE(std::filesystem::exists(dir.file("W_V_Table_07.dat"))) << c.what;
    }
    model->deleteModule();
  }
}

// A run of lake 5 split in two: the continued run starts with the lake's
// stored water on its cells, whatever the set-up put there (the start
// volume of the control file, or the water of an earlier grid), and goes on
// as the run in one piece.
TEST_F(RoutingLakesTest, StoredLakeReturnsToItsCellsAndTheSplitRunGoesOn) {
  addLakeGround();
  std::vector<double> water(4, 0.0);
  double* runoff[1] = {water.data()};
  auto forStep = [&](int step) { water = {0.0, step < 8 ? 40.0 : 2.0, 0.5, 0.2}; };
  for (const int readGrids : {0, 1}) {
    SCOPED_TRACE("readgrids " + std::to_string(readGrids));
    addLakeGrids();
    registerGrid(10, "lake_codes", lakes, {5, 5, N, N, N, N, N, N, N, N, N, N});
    RoutingSection section;
    section.descriptions = {"TG 1 (AE=0.04, AF=1.0)",
                            "SP 5 (file = res5.txt V0 = 25000 C0 = 0 0 0 0 0 0 0 0 0)",
                            "TG 3 (AE=0.11, AF=1.0)", olItem(1), olItem(2)};
    section.after = "\n[abstraction_rule_reservoir_5]\n2\n0 0\n100000 1\n\n[lake_model]\n1 "
                    "flow control\n1 et\n2 snow\n3 soil\n" +
                    std::to_string(readGrids) + " readgrids\n";
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    // Both pieces start from the same water on the cells (read by the
    // lake with readgrids 1).
    auto start = [&](int firstStep) {
      ponding[1][1] = 1750.0;
      ponding[1][2] = 750.0;
      int error = -1;
      auto model = std::make_unique<abflussmodellklasse>(
          error, diagnostics.get(), &statistics, 200, "routing_model", settings, 0,
          tracerTable.data(), 0);
      EXPECT_EQ(error, 0) << diagnostics.text();
      forStep(firstStep);
      model->linkDischargeInput(runoff);
      model->initializeLakeModel(false);
      model->connectAbstractionsAndInitialize();
      model->setInitialised(1);
      return model;
    };
    auto lakeOf = [](abflussmodellklasse& model) -> SP_class& {
      return *model.routingBlocks[1]->reservoirs[1];
    };
    auto run = [&](abflussmodellklasse& model, int first, int last) {
      std::vector<double> out;
      for (int step = first; step < last; ++step) {
        forStep(step);
        model.runTimeStep(step % 24, 1 + step / 24, 1, 2000);
        out.insert(out.end(), {model.routedFlow[0][3], lakeOf(model).reservoirState[0],
                               lakeOf(model).waterLevel, ponding[1][1], ponding[1][2]});
      }
      return out;
    };
    std::vector<double> continuous;
    {
      auto whole = start(0);
      continuous = run(*whole, 0, 30);
    }
    auto first = start(0);
    run(*first, 0, 15);
    first->readStorageContent("state.txt", 0);
    first->writeStorageContent();
    const std::vector<double> cells = {ponding[1][1], ponding[1][2]};
    const double level = lakeOf(*first).waterLevel;
    first.reset();

    // The set-up of the continued run puts other water on the cells.
    auto second = start(15);
    ASSERT_NE(ponding[1][1], cells[0]);
    second->readStorageContent("state.txt", 1);
    EXPECT_EQ(ponding[1][1], cells[0]);
    EXPECT_EQ(ponding[1][2], cells[1]);
    EXPECT_EQ(lakeOf(*second).waterLevel, level);
    const std::vector<double> restarted = run(*second, 15, 30);
    ASSERT_EQ(restarted.size(), 75u);
    for (std::size_t i = 0; i < restarted.size(); ++i) {
      ASSERT_EQ(restarted[i], continuous[75 + i]) << "value " << i % 5 << " of step " << 15 + i / 5;
    }
  }
}

// An abstraction handed the whole volume the lake had at the end of the
// step before: 10 mm evaporated from its two cells in between (200 m³), so
// the lake gives 200 m³ less, and the abstraction's receiver gets what the
// lake gave, not what the abstraction asked for.
TEST_F(RoutingLakesTest, AbstractionFromALakeGetsWhatTheLakeGives) {
  addLakeGround();
  addLakeGrids();
  registerGrid(10, "lake_codes", lakes, {5, 5, N, N, N, N, N, N, N, N, N, N});
  // The soil's step: the ponds of both cells gave 10 mm to the atmosphere.
  registerGrid(17, "pond_evaporation", pondEvaporation, {10, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  registerGrid(13, "throughfall0", throughfall, std::vector<double>(12, 0.0));
  registerGrid(14, "snowcover_outflow", snowOutflow, std::vector<double>(12, 0.0));
  RoutingSection section;
  section.descriptions = {"TG 1 (AE=0.04, AF=1.0)", "AL 2 (mode = extern al2.txt 0 1 1e6 mm)",
                          "SP 5 (file = res5.txt V0 = 25000 C0 = 0 0 0 0 0 0 0 0 0)",
                          "TG 3 (AE=0.11, AF=1.0)", olItem(1), olItem(2)};
  section.after = "\n[abstraction_rule_reservoir_5]\n2\n0 0\n100000 1\n\n" + lakesOn;
  halvo_test::writeTextFile(settings.controlFilePath, section.text());
  ponding[1][1] = 1750.0;
  ponding[1][2] = 750.0;
  int error = -1;
  auto model = std::make_unique<abflussmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                     "routing_model", settings, 0,
                                                     tracerTable.data(), 0);
  ASSERT_EQ(error, 0) << diagnostics.text();
  std::vector<double> water(4, 0.0);
  double* runoff[1] = {water.data()};
  model->linkDischargeInput(runoff);
  model->initializeLakeModel(false);
  model->connectAbstractionsAndInitialize();
  model->setInitialised(1);
  routingclass& block = *model->routingBlocks[1];
  const SP_class& lake = *block.reservoirs[1];
  const double before = lake.reservoirState[0];  // [m³] what the abstraction asks for
  ASSERT_NEAR(before, 25000.0, 1e-6);
  ponding[1][1] -= 10.0;  // the step's evaporation from the cells
  ponding[1][2] -= 10.0;
  model->runTimeStep(1, 1, 1, 2003);

  const BalanceTerm* b = lake.balance;
  EXPECT_NEAR(b[SP_class::ETR].volume, 200.0, 1e-6);
  EXPECT_NEAR(b[SP_class::Abstr].volume, before - 200.0, 1e-6);
  EXPECT_NEAR(lake.reservoirState[0], 0.0, 1e-6);
  EXPECT_NEAR(b[SP_class::Err].volume, 0.0, 1e-6);
  const double sum = block.millimetresToCubicMetres(block.getAbstractionSum(),
                                                    block.setup.tgArea, 60.0) * 3600.0;  // [m³]
  EXPECT_NEAR(sum, before - 200.0, 1e-8 * before);  // 16.6666667 rounded
  model->flushOutputs();
  const auto rows = elementTableRows(file("al2.txt"));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_NEAR(rows[0][4] * 3600.0, before - 200.0, 0.1);  // six significant digits
  model->deleteModule();
}

TEST_F(RoutingLakesTest, MissingLakeGridStopsWith33) {
  addLakeGrids();
  registry[11] = GridRegistryEntry{};  // no ponding storage
  auto model = buildWith(lakesOn);
  std::vector<double> water(4, 1.0);
  double* runoff[1] = {water.data()};
  model->linkDischargeInput(runoff);
  EXPECT_EQ(thrownCode([&] { model->initializeLakeModel(false); }), 33);
}

}  // namespace
}  // namespace routing_test
