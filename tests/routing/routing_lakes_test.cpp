// Lakes in the routing model: the switch of [lake_model], the grids the
// lakes read, the count of lake cells, and the water input of the lake
// cells in "PrecOnLakes" every step.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "routing_fixture.h"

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

  OwnedGrid lakes, ponding, transpiration, throughfall, snowOutflow;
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
