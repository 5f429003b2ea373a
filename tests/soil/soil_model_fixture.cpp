/*
 * Turns a section text and a set of in-memory grids into a running soil model for the tests. The
 * constructor fills the soil table, the grid registry and the settings. A test may then replace
 * zones or add grids before build writes the control file and constructs the model from it. Rain
 * goes into the registered matrix, and results come back through the same registry as plain
 * vectors.
 */
#include "soil_model_fixture.h"

#include "core/model_object.h"
#include "core/run_files.h"
#include "support/zone_grids.h"

namespace soil_test {

std::string SoilSection::text() const {
  // head and flags bring their own final newline, while methode and iniGwLevel get theirs here; a
  // replacement must keep to that or the following lines shift.
  std::string t = "[unsatzon_model]\n" + head + methode + "\n" + flags + iniGwLevel + "\n";
  for (const char* name : {"qdrain", "gwstand", "gwn", "sb1", "sb2", "root", "infex", "pond",
                           "qd", "qi", "qb", "qg", "gwin", "gwex", "macro", "infilt"}) {
    t += std::string(name) + ".sta 2001\n";
  }
  for (int i = 1; i <= 24; ++i) t += "grid" + std::to_string(i) + ".asc\n0\n";
  t += controlCell + "\n";
  for (const char* name : {"qbottom", "theta", "hhyd", "other", "etr", "interflow"}) {
    t += std::string(name) + ".txt\n";
  }
  t += codeRow + "\n";
  for (const std::string& row : rows) t += row + "\n";
  t += readStates + "\nstorage.txt\n";
  // Method 3 alone has these extra lines, which must follow the storage file name directly.
  if (methode == "3") t += "10\nsubsteps.sta 2001\nsubsteps.asc\n0\n";
  return t + "\n" + extraSections;
}

SoilModelTest::SoilModelTest() {
  folder = dir.path().string() + "/";
  RunFiles outsideRun;
  modelobject reader(diagnostics.get(), dir.file("none.txt"), outsideRun);
  // A filler record takes index 0, so the loam lands at index 1, matching the code 1 in the
  // soil_types grid.
  soilTable.emplace_back(1);
  soilTable.emplace_back(1).readMultipleHorizonsEntry(reader, kLoamEntry);

  registry[2].internalName = "[elevation_model]";
  registry[2].fileName = "dem.asc";
  grids.emplace_back(halvo_test::gridOfCells(kRows, kCols, std::vector<double>(8, 1000.0)));
  registry[2].data = grids.back().get();
  addGrid("slope_angle", std::vector<double>(8, 45.0));
  addGrid("soil_types", std::vector<double>(8, 1.0));
  addGrid("precipitation", std::vector<double>(8, 0.0));
  addGrid("temperature", std::vector<double>(8, 0.0));
  setZones({1, 2, 3, 4, 5, 6, 7, 8});

  settings.controlFilePath = dir.file("run.ctl");
  settings.gridRegistry = &registry;
  settings.ncols = kCols;
  settings.nrows = kRows;
  settings.firstRow = 1;
  settings.lastRow = kRows;
  settings.cellsize = 1000.0;
  settings.progressInterval = 24;
  settings.writeAsciiGrids = true;
  settings.initialStateDirectory = &folder;
  settings.defaultOutputDirectory = &folder;
  // The raw pointer holds only while soilTable does not grow, so it is taken after both records
  // are in.
  settings.soilTable = soilTable.data();
}

void SoilModelTest::setZones(const std::vector<double>& cells) {
  grids.emplace_back(halvo_test::gridOfCells(kRows, kCols, cells));
  registry[1].internalName = "[zone_grid]";
  registry[1].fileName = "zones.asc";
  registry[1].data = grids.back().get();
  // Slots 1 and 3 share one matrix; slot 2 keeps the elevation model, and addGrid searches from 4.
  const int index = 3;
  registry[index].internalName = "zonegrid_soilmodel";
  registry[index].fileName = "zones.asc";
  registry[index].data = grids.back().get();
  zones = halvo_test::rankedZones(grids.back().get(), kRows, kCols, 1000.0);
  zones.attachTo(settings);
}

GridMatrix SoilModelTest::addGrid(const std::string& internalName,
                                  const std::vector<double>& cells) {
  int index = 4;
  while (registry[index].inUse()) ++index;
  grids.emplace_back(halvo_test::gridOfCells(kRows, kCols, cells));
  registry[index].internalName = internalName;
  registry[index].fileName = internalName;
  registry[index].data = grids.back().get();
  return grids.back().get();
}

// The registry's matrices count from 1, the vector from 0: row 2, column 1 becomes element 4.
std::vector<double> SoilModelTest::cells(GridMatrix grid) const {
  std::vector<double> values;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) values.push_back(grid[r][c]);
  }
  return values;
}

GridMatrix SoilModelTest::registered(const std::string& internalName) const {
  for (int i = 1; i < MAX_GRIDS; ++i) {
    if (registry[i].internalName == internalName) return registry[i].data;
  }
  return nullptr;
}

// Each step's rain overwrites the registered matrix in place before beginTimeStep. The date stays
// the same however many steps run; only the step number advances.
void SoilModelTest::runRainySteps(unsatzonmodellklasse& model, int steps,
                                  const std::function<double(int, int, int)>& rain) {
  const GridMatrix precipitation = registered("precipitation");
  for (int step = 0; step < steps; ++step) {
    for (int r = 1; r <= kRows; ++r) {
      for (int c = 1; c <= kCols; ++c) precipitation[r][c] = rain(step, r, c);
    }
    model.beginTimeStep(step, 3, 5, 2003);
    model.runTimeStep(step, 3, 5, 2003);
    model.routeSubbasinRunoff(step, 3, 5, 2003);
  }
}

std::unique_ptr<unsatzonmodellklasse> SoilModelTest::build(const SoilSection& section,
                                                          int& error) {
  halvo_test::writeTextFile(settings.controlFilePath, section.text());
  halvo_test::WorkingDirectory here(dir.path());
  // Preset to a failure value, so a constructor that leaves it untouched does not pass for
  // success.
  error = -1;
  return std::make_unique<unsatzonmodellklasse>(error, diagnostics.get(), &statistics,
                                                statistics.size(), "unsatzon_model", settings,
                                                nullptr);
}

std::unique_ptr<unsatzonmodellklasse> SoilModelTest::buildOk(const SoilSection& section) {
  int error = -1;
  auto model = build(section, error);
  // A failed expectation prints the captured diagnostics but does not stop the test, and the model
  // is still returned.
  EXPECT_EQ(error, 0) << diagnostics.text();
  return model;
}

}  // namespace soil_test
