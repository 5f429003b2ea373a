// The soil model's state in the storage content file (written at the end of
// a run, read by the next), its start runoff, its control-cell tables and
// the end of its run, on the fixture basin.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "soil_model_fixture.h"

namespace soil_test {
namespace {

// Two subbasins of four cells (codes 1 and 8), hourly steps, flow times of
// one to three hours, so that after a few rainy steps the flow-time zones
// and both linear storages hold water.
class SoilStateTest : public SoilModelTest {
 protected:
  SoilStateTest() {
    rain = registered("precipitation");
    setZones({1, 1, 1, 1, 8, 8, 8, 8});
    section.head = "1\n60\n";
    section.rows = {"2 1", "3 5", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
  }
  // The set-up turns the flow times into zone numbers in place: a second
  // model of the same run gets them afresh.
  void setFlowTimes() {
    const std::vector<double> seconds = {0, 3600, 7200, 10800, 3600, 100, 7200, 3000};
    if (flowTimes == nullptr) flowTimes = addGrid("flow_times", seconds);
    for (int i = 0; i < kRows * kCols; ++i) flowTimes[1 + i / kCols][1 + i % kCols] = seconds[i];
  }
  // `steps` hourly steps of rain on every cell, beyond the soil's
  // conductivity, so that direct flow runs off.
  void run(unsatzonmodellklasse& model, int steps) {
    model.selectWaterInputGrid(false);
    for (int step = 0; step < steps; ++step) {
      for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= kCols; ++c) rain[r][c] = 60.0 + r + c;  // [mm/h]
      }
      model.beginTimeStep(step, 1, 5, 2003);
      model.runTimeStep(step, 1, 5, 2003);
      model.routeSubbasinRunoff(step, 1, 5, 2003);
    }
  }
  std::string storageFile() const { return file("storage.txt_0"); }
  // The stored file with line `line` (0-based) replaced by `text`.
  void replaceStoredLine(int line, const std::string& text) {
    std::istringstream in(halvo_test::readTextFile(storageFile()));
    std::string out, l;
    for (int i = 0; std::getline(in, l); ++i) out += (i == line ? text : l) + "\n";
    halvo_test::writeTextFile(storageFile(), out);
  }

  GridMatrix rain = nullptr;
  GridMatrix flowTimes = nullptr;
  SoilSection section;
};

TEST_F(SoilStateTest, StoredRoutingStateIsTakenOverExactly) {
  setFlowTimes();
  auto first = buildOk(section);
  run(*first, 5);
  first->writeStorageContent(false);
  const std::string text = halvo_test::readTextFile(storageFile());
  EXPECT_EQ(text.rfind("[unsatzon_model]\n2 (number of subasins)\n1\t8\t(code)\n"
                       "120 60 (kelsqd in min)\n",
                       0),
            0u)
      << text;

  setFlowTimes();
  auto second = buildOk(section);
  ASSERT_EQ(halvo_test::thrownCode([&] { second->readStorageContent(); }, 0), 0)
      << diagnostics.text();
  SubbasinRunoff& a = first->subbasinRunoff;
  SubbasinRunoff& b = second->subbasinRunoff;
  bool water = false;
  for (int s = 1; s <= 2; ++s) {
    ASSERT_EQ(a.zoneCount(s), b.zoneCount(s));
    for (int z = 1; z <= a.zoneCount(s); ++z) {
      for (auto zone : {&SubbasinRunoff::directZone, &SubbasinRunoff::interflowZone}) {
        const FlowTimeZone& x = (a.*zone)(0, s, z);
        const FlowTimeZone& y = (b.*zone)(0, s, z);
        EXPECT_EQ(x.n, y.n);
        EXPECT_EQ(x.sx, y.sx);
        EXPECT_EQ(x.zonenwert, y.zonenwert);
        EXPECT_EQ(x.rel, y.rel);
        EXPECT_EQ(x.RelCellSum, y.RelCellSum);
        water = water || x.sx > 0.0;
      }
    }
    EXPECT_GT(a.QDd[0][s], 0.0);
    EXPECT_EQ(a.QDd[0][s], b.QDd[0][s]) << "subbasin " << s;
    EXPECT_EQ(a.QIi[0][s], b.QIi[0][s]) << "subbasin " << s;
  }
  EXPECT_TRUE(water) << "the zones behind the first hold no water: the test shows nothing";
}

TEST_F(SoilStateTest, StoredFileOfAnotherConfigurationStops) {
  // Lines of the file: 0 head, 1 count, 2 codes, 3 kelsqd, ..., 7 Q0, 9 tracers.
  struct Case {
    const char* what;
    int line;
    std::string text;   // replaces the line; empty: delete the file
    int code;           // 0: read without complaint
    std::string label;  // in the FATAL entry
  };
  const std::vector<Case> cases = {
      {"kelsqd off by 1e-6", 3, "120.00012 60.00006 (kelsqd in min)", 0, ""},
      {"kelsqd off by 1e-4", 3, "120.012 60 (kelsqd in min)", 71, "reading m:"},
      {"stored 0 against a value", 7,
       "0 0.05 (max. baseflow [needed when using no groundwater model])", 71, "reading Q0:"},
      {"other subbasin count", 1, "3 (number of subasins)", 71, "number of subbasins"},
      {"other subbasin code", 2, "1\t9\t(code)", 71, "subbasin code"},
      {"other tracer count", 9, "1 (number of tracers)", 71, "number of tracers"},
      {"no section", 0, "[snow_model]", 71, "error locking for the section [unsatzon_model]"},
      {"no file", 0, "", 64, "error opening storage content file"},
  };
  auto writer = buildOk(section);
  run(*writer, 2);
  // Reading leaves the model as it was when it stops; a good file only
  // brings the same state again.
  auto reader = buildOk(section);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writer->writeStorageContent(false);
    if (c.text.empty()) {
      std::filesystem::remove(storageFile());
    } else {
      replaceStoredLine(c.line, c.text);
    }
    const int code = halvo_test::thrownCode([&] { reader->readStorageContent(); }, 0);
    EXPECT_EQ(code, c.code);
    if (c.code != 0) {
      EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.label)) << diagnostics.text();
    }
  }
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(),
                                   "reading m:\nvalue in actual control is:   120\nbut value in "
                                   "storage file is: 120.012\nHalvo throws..."))
      << diagnostics.text();
}

TEST_F(SoilStateTest, StorageFileThatCannotBeWrittenStopsTheRun) {
  auto model = buildOk(section);
  run(*model, 1);
  model->setInitialised(1);
  // The output folder is a file: nothing can be created in it.
  std::string blocked = file("blocked");
  halvo_test::writeTextFile(blocked, "");
  blocked += "/";
  model->defaultOutputDirectory = &blocked;
  EXPECT_EQ(halvo_test::thrownCode([&] { model->finishRun(false); }), 26);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "error opening storage content file"))
      << diagnostics.text();
  // Everything was released all the same.
  EXPECT_EQ(model->findOwnGrid("theta"), nullptr);
}

TEST_F(SoilStateTest, InitialRunoffFollowsTheGroundwaterTable) {
  // Q0 0.5, kelsqlat 4 h, the groundwater table 2 m below the surface.
  section.rows = {"2 1", "3 5", "0.02 0.02", "4 4", "0.5 0.5", "0.5 0.5"};
  auto model = buildOk(section);
  GridMatrix distance = model->findOwnGrid("groundwater_distance")->data();
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) distance[r][c] = -2.0;
  }
  int error = -1;
  model->createTracerGrids(error, 0, nullptr, &statistics, statistics.size());
  ASSERT_EQ(error, 0) << diagnostics.text();
  double** qg = model->getTotalRunoffArray();
  for (int s = 1; s <= 2; ++s) EXPECT_NEAR(qg[0][s], 0.30327, 5e-6) << "subbasin " << s;
  EXPECT_NEAR(model->findOwnGrid("baseflow")->data()[1][1], 0.5 * std::exp(-0.5), 1e-15);

  // With groundwater flow the cells keep their baseflow.
  auto coupled = buildOk(section);
  GridMatrix baseflow = coupled->findOwnGrid("baseflow")->data();
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) baseflow[r][c] = c <= 2 ? 0.1 : 0.3;
  }
  coupled->groundwaterFlowActive = 1;
  coupled->createTracerGrids(error, 0, nullptr, &statistics, statistics.size());
  ASSERT_EQ(error, 0) << diagnostics.text();
  EXPECT_NEAR(coupled->getTotalRunoffArray()[0][1], 0.2, 1e-15);
}

// The soil's exchange with rivers (its grids and the subbasins' river
// records) exists only while groundwater flow runs.
TEST_F(SoilStateTest, RiverExchangeOutputsExistOnlyWithGroundwaterFlow) {
  for (int groundwaterFlow : {0, 1}) {
    SCOPED_TRACE(groundwaterFlow);
    auto model = buildOk(section);
    model->groundwaterFlowActive = groundwaterFlow;
    int error = -1;
    model->createTracerGrids(error, 0, nullptr, &statistics, statistics.size());
    ASSERT_EQ(error, 0) << diagnostics.text();
    for (const char* name : {"river_infiltration", "river_exfiltration"}) {
      const SoilGrid* grid = model->findOwnGrid(name);
      EXPECT_EQ(grid != nullptr, groundwaterFlow == 1) << name;
      if (grid != nullptr) {
        EXPECT_EQ(grid->data()[1][1], 0.0) << name;
      }
    }
    EXPECT_EQ(model->getSubbasinExchange() != nullptr, groundwaterFlow == 1);
    model->finishRun(false);
  }
}

TEST_F(SoilStateTest, WithoutFlowTimeGridTheLogSaysSo) {
  auto model = buildOk(section);
  EXPECT_TRUE(halvo_test::contains(halvo_test::readTextFile(file("modell_0.log")),
                                   "flow time distribution will not be calculated since no flow "
                                   "time grid was provided\n"));
}

// The control cell gets its rows of other data, evapotranspiration and
// interflow in every step also where its column is not computed: the
// column's values are 0 on a glacierized cell (no water moves there) and
// no-data on a cell outside the basin; the grids' values stand as they are.
TEST_F(SoilStateTest, ControlCellRowsAlsoWhereItsColumnIsNotComputed) {
  struct Case {
    const char* what;
    bool glacier;
    double column;  // the values taken from the column
  };
  const Case cases[] = {{"outside the basin", false, N}, {"glacierized", true, 0.0}};
  section.controlCell = "1 2";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (k.glacier) {
      setZones({1, 1, 1, 1, 8, 8, 8, 8});
      addGrid("ice_firn", {0, 1, 0, 0, 0, 0, 0, 0});
    } else {
      setZones({1, N, 1, 1, 8, 8, 8, 8});
    }
    auto model = buildOk(section);
    run(*model, 3);
    model->setInitialised(1);
    {
      halvo_test::WorkingDirectory here(dir.path());
      model->writeStatistics();
    }
    // Date columns, then the values of a row.
    auto rowsOf = [&](const char* name) {
      std::istringstream in(halvo_test::readTextFile(file(name)));
      std::vector<std::vector<double>> rows;
      std::string line;
      std::getline(in, line);  // header
      while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::vector<double> values;
        for (double v = 0.0; fields >> v;) values.push_back(v);
        rows.emplace_back(values.begin() + 4, values.end());
      }
      return rows;
    };
    // Layers 0..5 of the evapotranspiration, 1..5 of the interflow.
    for (const auto& [name, values] : {std::pair{"etr.txt", 6u}, {"interflow.txt", 5u}}) {
      SCOPED_TRACE(name);
      const auto rows = rowsOf(name);
      ASSERT_EQ(rows.size(), 3u);
      for (const auto& row : rows) {
        ASSERT_EQ(row.size(), values);
        for (double v : row) EXPECT_EQ(v, k.column);
      }
    }
    // Other data from index 1: direct flow, interflow, baseflow, the
    // infiltration through the soil surface, ...
    const auto other = rowsOf("other.txt");
    ASSERT_EQ(other.size(), 3u);
    for (const auto& row : other) {
      ASSERT_EQ(row.size(), 6u + 18u);
      EXPECT_EQ(row[3], k.column);
      if (k.glacier) {
        EXPECT_EQ(row[0], 0.0);
      }
    }
    model->finishRun(false);
  }
}

TEST_F(SoilStateTest, ControlCellTablesAndEndOfRun) {
  section.controlCell = "1 2";
  auto model = buildOk(section);
  run(*model, 3);
  model->setInitialised(1);
  halvo_test::WorkingDirectory here(dir.path());
  model->writeStatistics();
  model->writeStatistics();  // nothing buffered: nothing appended
  // Rows of the header and three steps; layers 1..5, the evapotranspiration
  // from layer 0.
  struct Table {
    const char* name;
    int values;
  };
  for (const Table& t : {Table{"theta.txt", 5}, Table{"etr.txt", 6}, Table{"qbottom.txt", 5},
                         Table{"other.txt", 6 + 18}}) {
    SCOPED_TRACE(t.name);
    std::istringstream in(halvo_test::readTextFile(file(t.name)));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].rfind("2003\t5\t1\t0\t", 0), 0u) << lines[1];
    EXPECT_EQ(std::count(lines[3].begin(), lines[3].end(), '\t'), 3 + t.values) << lines[3];
  }
  // The routed runoff tables have a row per step.
  for (const char* table : {"qd.sta", "qi.sta", "qg.sta"}) {
    const std::string text = halvo_test::readTextFile(file(table));
    EXPECT_TRUE(halvo_test::contains(text, "\n2003\t 5\t 1\t 2\t")) << table << "\n" << text;
  }
  model->finishRun(false);
  const std::string log = halvo_test::readTextFile(file("modell_0.log"));
  EXPECT_TRUE(halvo_test::contains(
      log, "(mpi_rank 0) soil water content (control point r=1 c=2) at model-end: "));
  EXPECT_TRUE(halvo_test::contains(log, "mean soil water content for all cells at model-end: "));
  EXPECT_TRUE(std::filesystem::exists(storageFile()));
}

}  // namespace
}  // namespace soil_test
