// Spin-up by hydrologic response units on the small basin of the fixture:
// two units, each computed on its master cell alone; after every sub-step
// the other cells of a unit hold their master's state and step values, bit
// for bit, and the subbasin statistics and runoff count them as computed
// cells. A master computes as it would without the spin-up, and a cell whose
// unit has no entry keeps its state.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/hru_record.h"
#include "soil_model_fixture.h"

namespace soil_test {
namespace {

// Grids and stacks a cell takes from its master, where the run has them.
const char* const kCopiedNames[] = {
    "ponding_storage", "drainage_level", "irrigation_amounts", "PermafrostThawDepth",
    "Max_Pumping", "ThawDepthTMod", "frozenSoilInGroundwater", "ETR2ETP", "precipitation",
    "real_evaporation", "DirectRunoffSiltingUp", "real_transpiration0", "real_transpiration1",
    "groundwater_distance", "groundwater_level", "baseflow", "drainage_flow",
    "river_exfiltration", "river_infiltration", "directflow", "interflow",
    "macropore_infiltration", "groundwater_recharge", "Percolation", "Capillar_Uprise",
    "infiltration_excess", "total_infiltration", "Theta_in_GWLEVEL", "SB_1_grid", "SB_2_grid",
    "ROOTgrid", "number_of_substeps", "Soil_Temperature_Stack", "Soil_SE_Stack", "theta",
    "geodetic_heads", "hydraulic_heads", "q_down", "upperIndexSnow", "SnowWaterEquivalentSolid",
    "SnowWaterEquivalentLiquid", "SnowLayerThickness", "SnowDensity", "Temperature_Stack_Snow",
    "theta_Snow", "hydraulic_heads_Snow", "geodetic_height_Snow", "q_down_Snow"};

// Every copied grid's value and every level of every copied stack of one cell.
using CellValues = std::map<std::string, std::vector<double>>;

// Unit 1: row 1, master (1,1). Unit 2: row 2 but for (2,4), master (2,1).
// (2,4) names unit 7, which the list does not have.
const std::vector<double> kUnits = {1, 1, 1, 1, 2, 2, 2, 7};
const std::vector<double> kMasters = {1, N, N, N, 2, N, N, N};

struct Case {
  const char* name;
  std::string methode;
  std::string flags;  // interaction, pond, drainage, clay, k_sat clay
  std::string extraSections;
  std::vector<const char*> mustHave;  // copied names the case's run has
};

class ResponseUnits : public SoilModelTest {
 protected:
  ResponseUnits() {
    addGrid("landuse1", std::vector<double>(8, 1.0));
    addGrid("root_depth1", std::vector<double>(8, 0.45));
    addGrid("vegetation_coverage_degree1", std::vector<double>(8, 0.9));
    addGrid("pot_transpiration1", std::vector<double>(8, 0.3));
    addGrid("potential_evaporation", std::vector<double>(8, 0.05));
    addGrid("real_transpiration0", std::vector<double>(8, 0.0));
    addGrid("real_transpiration1", std::vector<double>(8, 0.0));
    addGrid("real_evaporation", std::vector<double>(8, 0.0));
    addGrid("max_ponding_storage", std::vector<double>(8, 0.0));
    addGrid("HydrologicResponseUnits", kUnits);
    addGrid("MasterHydrologicResponseUnits", kMasters);
    master1.number = 1;
    master1.row = 1;
    master1.column = 1;
    master2.number = 2;
    master2.row = 2;
    master2.column = 1;
    units = {nullptr, &master1, &master2};
    // The master of unit 1 is warmer than the rest of its unit.
    registered("temperature")[1][1] = 2.0;
  }

  CellValues valuesOf(const unsatzonmodellklasse& m, int r, int c) const {
    CellValues values;
    for (const char* name : kCopiedNames) {
      if (const SoilGrid* own = m.findOwnGrid(name)) {
        if (own->levels() != nullptr) {
          const double* levels = own->levels()[r][c];
          values[name].assign(levels, levels + own->layers + 1);
        } else {
          values[name] = {own->data()[r][c]};
        }
      } else if (const GridMatrix grid = registered(name)) {
        values[name] = {grid[r][c]};
      }
    }
    return values;
  }

  // The model of the case, with or without the spin-up, after three hourly
  // steps of rain that differs from cell to cell; the values of every cell
  // (row by row) before and after, and the statistics rows of the last step.
  struct Run {
    std::vector<CellValues> before, after;
    std::vector<double> soilMoisture;  // absolute soil moisture per subbasin
    std::vector<double> directFlow;    // routed direct flow per subbasin
  };
  Run run(const Case& c, bool spinUp) {
    settings.spinUpSwitch = spinUp ? 1 : 0;
    settings.hruList = spinUp ? &units : nullptr;
    resetPondingLimit();
    SoilSection section;
    section.methode = c.methode;
    section.flags = c.flags;
    section.extraSections = c.extraSections;
    section.head = "1\n60\n";  // hourly steps
    section.iniGwLevel = "1";
    Run result;
    {
      auto model = buildOk(section);
      EXPECT_TRUE(model->isActive());
      model->selectWaterInputGrid(false);
      if (model->maxSnowLayers > 0) layASnowPackOnRowOne(*model);
      for (int r = 1; r <= kRows; ++r) {
        for (int col = 1; col <= kCols; ++col) result.before.push_back(valuesOf(*model, r, col));
      }
      runRainySteps(*model, 3, [](int step, int r, int col) {
        return (step == 1 ? 60.0 : 2.0) * (1.0 + 0.5 * col) / r;
      });
      for (int r = 1; r <= kRows; ++r) {
        for (int col = 1; col <= kCols; ++col) result.after.push_back(valuesOf(*model, r, col));
      }
      model->writeStatistics();
      model->finishRun(false);
    }
    result.soilMoisture = lastRowOf("sb2.sta");
    result.directFlow = lastRowOf("qd.sta");
    return result;
  }

  // The model takes the ponding limit in metres and turns it into mm in
  // place: every build starts from metres.
  void resetPondingLimit() {
    GridMatrix limit = registered("max_ponding_storage");
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) limit[r][c] = 0.005;  // [m]
    }
  }

  // Row 1 starts with 30 mm of ice in snow layers 2 and 3, but for the
  // master's neighbour (1,2), which starts bare.
  static void layASnowPackOnRowOne(unsatzonmodellklasse& m) {
    for (const char* name : {"SnowWaterEquivalentSolid", "SnowDensity", "SnowLayerThickness",
                             "SnowWaterEquivalentLiquid"}) {
      const StackMatrix stack = m.findOwnGrid(name)->levels();
      const std::string n = name;
      for (int c = 1; c <= kCols; ++c) {
        if (c == 2) continue;
        for (int k = 2; k <= 3; ++k) {
          stack[1][c][k] = n == "SnowWaterEquivalentSolid" ? 30.0
                           : n == "SnowDensity"             ? 0.3
                           : n == "SnowLayerThickness"      ? 0.1
                                                            : 0.0;
        }
      }
    }
  }

  // The values of a statistics file's last row: one per subbasin, then the
  // basin's mean.
  std::vector<double> lastRowOf(const std::string& name) const {
    std::istringstream table(halvo_test::readTextFile(file(name)));
    std::vector<double> row;
    for (std::string line; std::getline(table, line);) {
      std::istringstream words(line);
      int year = 0, month = 0, day = 0, hour = 0;
      if (!(words >> year >> month >> day >> hour)) continue;
      row.clear();
      for (double v; words >> v;) row.push_back(v);
    }
    return row;
  }

  HruRecord master1, master2;
  std::vector<HruRecord*> units;
};

TEST_F(ResponseUnits, CellsTakeTheirMastersStateAndAreCountedLikeComputedCells) {
  const std::vector<Case> cases = {
      {"dynamic steps with ponding", "3", "0\n1\n0\n0\n1e-9\n", "",
       {"ponding_storage", "number_of_substeps", "theta", "q_down", "directflow",
        "real_transpiration1"}},
      {"heat transfer and layered snow", "2", "0\n0\n0\n0\n1e-9\n",
       std::string(kHeatTransferSection) + kLayeredSnowSections,
       {"Soil_Temperature_Stack", "Soil_SE_Stack", "ThawDepthTMod", "upperIndexSnow",
        "SnowWaterEquivalentSolid", "Temperature_Stack_Snow", "theta"}},
  };
  // Cells by position row by row: the masters, their copies, the cell of a
  // unit without an entry.
  const std::size_t masterOf[] = {0, 0, 0, 0, 4, 4, 4};
  const std::size_t unlisted = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Run plain = run(c, false);
    const Run spun = run(c, true);
    ASSERT_EQ(spun.after.size(), 8u);
    for (const char* name : c.mustHave) {
      EXPECT_EQ(spun.after[1].count(name), 1u) << name;
    }

    for (std::size_t i = 0; i < 7; ++i) {
      SCOPED_TRACE("cell " + std::to_string(i));
      const std::size_t m = masterOf[i];
      if (i == m) {
        // A master computes as without the spin-up.
        EXPECT_EQ(spun.after[i], plain.after[i]);
        continue;
      }
      for (const auto& [name, values] : spun.after[i]) {
        EXPECT_EQ(values, spun.after[m].at(name)) << name;
      }
      // Without the spin-up the cell's own rain gives other values.
      EXPECT_NE(plain.after[i], plain.after[m]);
    }
    // A cell of a unit the list does not have is neither computed nor copied.
    EXPECT_EQ(spun.after[unlisted].at("theta"), spun.before[unlisted].at("theta"));
    EXPECT_EQ(spun.after[unlisted].at("directflow"), std::vector<double>{0.0});
    EXPECT_NE(plain.after[unlisted], plain.before[unlisted]);

    // One cell per subbasin: the copies' subbasins show their master's
    // soil moisture and routed direct flow.
    ASSERT_EQ(spun.soilMoisture.size(), 9u);
    ASSERT_EQ(spun.directFlow.size(), 9u);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(spun.soilMoisture[i], spun.soilMoisture[masterOf[i]]) << i;
      EXPECT_EQ(spun.directFlow[i], spun.directFlow[masterOf[i]]) << i;
    }
    EXPECT_NE(plain.directFlow[1], plain.directFlow[0]);
    EXPECT_GT(spun.directFlow[0], 0.0);
  }
}

// The control cell's rows of the column (other data, per-layer
// evapotranspiration and interflow) come from a computed column: a spin-up
// by response units gives none, also on a master cell; the sub-step's rows
// of the state stacks still come.
TEST_F(ResponseUnits, ControlCellKeepsOnlyTheStackRowsInASpinUp) {
  for (const bool spinUp : {false, true}) {
    SCOPED_TRACE(spinUp ? "spin-up" : "no spin-up");
    settings.spinUpSwitch = spinUp ? 1 : 0;
    settings.hruList = spinUp ? &units : nullptr;
    resetPondingLimit();
    SoilSection section;
    section.head = "1\n60\n";
    section.controlCell = "1 1";
    {
      auto model = buildOk(section);
      model->selectWaterInputGrid(false);
      runRainySteps(*model, 2, [](int, int, int) { return 1.0; });
      halvo_test::WorkingDirectory here(dir.path());
      model->writeStatistics();
      model->finishRun(false);
    }
    const std::size_t columnRows = spinUp ? 0 : 2;
    for (const auto& [name, rows] : std::vector<std::pair<const char*, std::size_t>>{
             {"qbottom.txt", 2}, {"theta.txt", 2}, {"hhyd.txt", 2}, {"other.txt", columnRows},
             {"etr.txt", columnRows}, {"interflow.txt", columnRows}}) {
      std::istringstream in(halvo_test::readTextFile(file(name)));
      std::size_t lines = 0;
      for (std::string l; std::getline(in, l);) ++lines;
      EXPECT_EQ(lines, 1 + rows) << name;  // the header and a row per step
    }
  }
}

}  // namespace
}  // namespace soil_test
