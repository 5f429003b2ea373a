/*
 * Runs setUpSpinUp of a defaultini object on basins of a few cells and checks the hydrologic units
 * it builds from the [SpinUp] section. SpinUpSetup writes a control file, constructs the set-up
 * object from it and enters the zone grid as registry entry 1. A test then adds its grids with
 * addGrid and calls run() last, since the units are formed from what is registered by then. The
 * results are read from three places: the unit list and the two new registry entries in memory,
 * the text grids in the output folder, and the captured diagnostics. Failing sections are
 * recognised by the thrown code together with a part of the message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/defaultini.h"
#include "core/hru_record.h"
#include "core/run_files.h"
#include "core/zone_ranking.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::thrownCode;
using halvo_test::writeTextFile;

using halvo_test::N;
using Cells = std::vector<double>;  // row by row

// A set-up object on a small basin whose control file holds `spinUp` (the
// body of [SpinUp]; no section when it is empty). Input grids are read from
// folder in/, output goes to out/.
class SpinUpSetup {
 public:
  // Sets by hand the geometry and folders that setUpSpinUp needs, so no zone grid file has to be
  // read. `zoneCodes` must hold nrows * ncols values, row by row.
  SpinUpSetup(int nrows, int ncols, const Cells& zoneCodes, const std::string& spinUp)
      : nrows_(nrows), ncols_(ncols) {
    std::filesystem::create_directories(folder.file("in"));
    std::filesystem::create_directories(folder.file("out"));
    input = folder.file("in") + "/";
    output = folder.file("out") + "/";
    const std::string path = folder.file("t.ctl");
    // `spinUp` has to end with a line break, because "[next]" is appended directly behind it and
    // would otherwise join its last line.
    writeTextFile(path, "[model_time]\n0\n" +
                            (spinUp.empty() ? std::string() : "[SpinUp]\n" + spinUp) +
                            "[next]\n1\n");
    // Starts at -1 so that the 0 expected below can only come from the constructor.
    int error = -1;
    setup = std::make_unique<defaultini>(error, diagnostics.get(), path, nullptr, 200,
                                         kLayeredSoilModel, &registry, outsideRun);
    EXPECT_EQ(error, 0);
    setup->nrows = nrows;
    setup->ncols = ncols;
    setup->firstRow = 1;
    setup->lastRow = nrows;
    setup->cellsize = 1000.0;
    setup->writeAsciiGrids = true;
    // The set-up gets the addresses of the two strings, not their text. A test can therefore
    // redirect a folder by assigning to `input` or `output` before run(), and the strings must
    // outlive the set-up.
    setup->initialStateDirectory = &input;
    setup->defaultOutputDirectory = &output;

    // The same matrix serves the zone ranking and registry entry 1, so both see the same cells as
    // lying inside the basin.
    GridMatrix zoneGrid = grid(zoneCodes);
    zones = halvo_test::rankedZones(zoneGrid, nrows, ncols, 1000.0);
    zones.attachTo(*setup);
    setup->registerGrid(1, "zones.asc", zoneGrid, nullptr, 1, "[zone_grid]", 0, 1, nrows);
  }
  // The body of a destructor runs before any member is destroyed, so deleteModule still finds the
  // registry, the zone tables and the matrices in grids_. Left to the member destructors, grids_
  // would go before `setup`, as it is declared later.
  ~SpinUpSetup() { setup->deleteModule(); }

  // Registers a standard grid of the set-up after the ones registered so far.
  GridMatrix addGrid(const std::string& internalName, const Cells& cells,
                     const std::string& fileName = "grid.asc") {
    GridMatrix data = grid(cells);
    // Entry 1 is the zone grid, so the first grid added gets entry 2, the next one entry 3.
    const int index = setup->findFreeGridIndex();
    setup->registerGrid(index, fileName, data, nullptr, 1, internalName, 0, 1, nrows_);
    // gridCount leaves out the first two entries: a grid at entry 2 gives 0, one at entry 3 gives
    // 1.
    setup->gridCount = index - 2;
    return data;
  }

  // Runs setUpSpinUp; returns the thrown code or 0.
  int run() {
    // thrownCode yields -1 when nothing is thrown; it is turned into 0 so that tests can compare
    // with 0 for success.
    const int code = thrownCode([&] {
      setup->setUpSpinUp(spinUpSwitch, preSpinUp, repeatCount, hrus);
    });
    return code == -1 ? 0 : code;
  }

  // Matrices are indexed from 1 in both directions. The result has the order of the constructor's
  // cell lists, so both can be compared directly.
  Cells cellsOf(GridMatrix data) const {
    Cells cells;
    for (int r = 1; r <= nrows_; ++r) {
      for (int c = 1; c <= ncols_; ++c) cells.push_back(data[r][c]);
    }
    return cells;
  }
  // A name that is not registered fails the expectation and gives an empty list, so the registry
  // is not read at an invalid index.
  Cells cellsOfEntry(const std::string& internalName) const {
    const int index = setup->isGridPresent(internalName, false);
    EXPECT_GT(index, 0) << internalName;
    return index > 0 ? cellsOf(registry[index].data) : Cells{};
  }
  // The value lines of a written text grid.
  std::string valuesOfFile(const std::string& path) const {
    // Skips the six header lines by stepping behind six line breaks. A text with fewer of them
    // gives an empty string, which then fails the comparison.
    const std::string text = readTextFile(path);
    std::size_t at = 0;
    for (int line = 0; line < 6 && at != std::string::npos; ++line) {
      at = text.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    return at == std::string::npos ? std::string() : text.substr(at);
  }

  // Members are destroyed in reverse order: `setup` goes before the diagnostics, registry and
  // strings it was given, and the folder goes last. Keep this order when adding members.
  TempDir folder;
  std::string input;
  std::string output;
  CapturedDiagnostics diagnostics;
  GridRegistry registry;
  RunFiles outsideRun;  // the record of what the set-up reads, which no run asks
  std::unique_ptr<defaultini> setup;
  ZoneTables zones;
  // The three results start at -1, a value no test expects, so a result that setUpSpinUp leaves
  // unset shows up.
  int spinUpSwitch = -1;
  int preSpinUp = -1;
  int repeatCount = -1;
  HruList hrus;

 private:
  // Builds a matrix and keeps its owner in grids_; callers and the registry get only the bare
  // matrix, valid as long as this object lives.
  GridMatrix grid(const Cells& cells) {
    grids_.push_back(halvo_test::gridOfCells(nrows_, ncols_, cells));
    return grids_.back().get();
  }

  int nrows_;
  int ncols_;
  std::vector<OwnedGrid> grids_;
};

// The second section has the switch at 0 but valid values 1 and 3 behind it; pre-run and
// repetitions must come out as 0 all the same. Record 0 of the unit list exists even without a
// spin-up, and entry 2 staying free shows that no unit grid was registered.
TEST(SpinUp, WithoutSectionOrSwitchOffNothingIsBuilt) {
  for (const char* section : {"", "0   spin-up switch\n1\n3\n2\n"}) {
    SpinUpSetup run(1, 2, {1, 1}, section);
    EXPECT_EQ(run.run(), 0) << section << run.diagnostics.text();
    EXPECT_EQ(run.spinUpSwitch, 0) << section;
    EXPECT_EQ(run.preSpinUp, 0) << section;
    EXPECT_EQ(run.repeatCount, 0) << section;
    ASSERT_EQ(run.hrus.size(), 1u) << section;
    EXPECT_EQ(run.hrus.pointers[0]->number, 0u);
    EXPECT_EQ(run.setup->findFreeGridIndex(), 2) << section;
    EXPECT_TRUE(std::filesystem::is_empty(run.output)) << section;
  }
}

TEST(SpinUp, UnitsByClassesOfSoilAndElevation) {
  // Zone grid: (2,2) lies outside the basin.
  SpinUpSetup run(2, 3, {1, 1, 1, 1, N, 1},
                  "1   spin-up switch\n1   pre-run\n3   repetitions\n2   grids\n"
                  "soil_types  1  linear\n"
                  "elevation_model 10 sqrt   square root of the elevation\n");
  run.addGrid("soil_types", {3, 3, N, 3, 2, 3});
  run.addGrid("[elevation_model]", {1600, 1600, 100, 1650, 1600, N});
  // Taken after both addGrid calls, so the difference checked below is the unit grid and the
  // master grid alone.
  const int gridCountBefore = run.setup->gridCount;
  ASSERT_EQ(run.run(), 0) << run.diagnostics.text();
  EXPECT_EQ(run.spinUpSwitch, 1);
  EXPECT_EQ(run.preSpinUp, 1);
  EXPECT_EQ(run.repeatCount, 3);

  // (1,1), (1,2), (2,1): soil 3 and sqrt(1600..1650) / 10 = 4; (2,3) has no
  // elevation and forms a unit of its own; (1,3) has no soil type.
  ASSERT_EQ(run.hrus.size(), 3u);
  // Units start at index 1, since index 0 holds the record that is there without any unit.
  const HruRecord& first = *run.hrus.pointers[1];
  EXPECT_EQ(first.number, 1u);
  // Each classified grid adds four digits and an apostrophe, in the order of the section: soil 3
  // gives 0003', and floor(sqrt(1600) / 10) = 4 gives 0004'.
  EXPECT_EQ(first.key, "0003'0004'");
  EXPECT_EQ(first.row, 1);
  EXPECT_EQ(first.column, 1);
  EXPECT_FALSE(first.flag);
  const HruRecord& second = *run.hrus.pointers[2];
  EXPECT_EQ(second.number, 2u);
  // The missing elevation adds nothing to the key, so only the soil part is left.
  EXPECT_EQ(second.key, "0003'");
  EXPECT_EQ(second.row, 2);
  EXPECT_EQ(second.column, 3);

  EXPECT_EQ(run.cellsOfEntry("HydrologicResponseUnits"), (Cells{1, 1, N, 1, N, 2}));
  // The master grid carries a unit's number only at the row and column of its record, here (1,1)
  // and (2,3); the unit's other cells are nodata.
  EXPECT_EQ(run.cellsOfEntry("MasterHydrologicResponseUnits"), (Cells{1, N, N, N, N, 2}));
  EXPECT_EQ(run.setup->gridCount, gridCountBefore + 2);
  EXPECT_EQ(run.valuesOfFile(run.output + "All_HydrologicResponseUnits"),
            "1\t1\t-9999\n1\t-9999\t2\n");
  EXPECT_EQ(run.valuesOfFile(run.output + "Master_HydrologicResponseUnits"),
            "1\t-9999\t-9999\n-9999\t-9999\t2\n");
  EXPECT_NE(run.diagnostics.text().find("Creating HRUs"), std::string::npos);
}

TEST(SpinUp, ClassKeysOfOneGrid) {
  struct Case {
    double value;
    const char* definition;  // class width and spacing
    const char* key;
  };
  // The key is the floor of the value divided by the class width. 99999 / 10 = 9999.9 gives 9999,
  // the highest class that four digits hold, whereas a base-2 logarithm would have led to class 1.
  // In a negative class the sign takes one of the four places.
  const std::vector<Case> cases = {
      {1600, "10 sqrt", "0004'"},
      {-1600, "10 sqrt", "0004'"},     // square root of the absolute value
      {-25, "10 linear", "-003'"},     // floor(-2.5); negative classes pass
      {99999, "10 lg2", "9999'"},      // only sqrt changes the value
      {0, "5 linear", "0000'"},
  };
  for (const Case& c : cases) {
    SpinUpSetup run(1, 1, {1},
                    std::string("1\n0\n1\n1\nvalues ") + c.definition + "\n");
    run.addGrid("values", {c.value});
    ASSERT_EQ(run.run(), 0) << c.value << " " << c.definition << run.diagnostics.text();
    ASSERT_EQ(run.hrus.size(), 2u);
    EXPECT_EQ(run.hrus.pointers[1]->key, c.key) << c.value << " " << c.definition;
  }
}

// With 0 grids in the section, the registered unit grid is used. Its codes are numbered in the
// order they are met row by row: 7 becomes 1, 3 becomes 2 and nodata becomes 3, while the key
// keeps the old code as text.
TEST(SpinUp, GivenHruGridIsRenumberedAndWrittenToTheOutputFolder) {
  SpinUpSetup run(2, 2, {1, 1, 1, 1}, "1\n0\n2\n0   units from the given grid\n");
  // This text is no grid at all: the cell values come from the matrix registered below, and the
  // file serves only to show whether it is overwritten.
  const std::string original = "given grid file, never to be replaced\n";
  writeTextFile(run.input + "hru.asc", original);
  run.addGrid("HydrologicResponseUnits", {7, 7, 3, N}, "hru.asc");
  ASSERT_EQ(run.run(), 0) << run.diagnostics.text();

  ASSERT_EQ(run.hrus.size(), 4u);
  EXPECT_EQ(run.hrus.pointers[1]->key, "7");
  EXPECT_EQ(run.hrus.pointers[2]->key, "3");
  EXPECT_EQ(run.hrus.pointers[3]->key, "-9999");  // nodata cells form a unit of their own
  EXPECT_EQ(run.cellsOfEntry("HydrologicResponseUnits"), (Cells{1, 1, 2, 3}));
  EXPECT_EQ(run.cellsOfEntry("MasterHydrologicResponseUnits"), (Cells{1, N, 2, 3}));

  EXPECT_EQ(readTextFile(run.input + "hru.asc"), original);
  // The renumbered grid keeps its file name but goes to the output folder, so the file in the
  // input folder stays as it was.
  EXPECT_EQ(run.valuesOfFile(run.output + "hru.asc"), "1\t1\n2\t3\n");
  EXPECT_EQ(run.valuesOfFile(run.output + "MasterHydrologicResponseUnits"), "1\t-9999\n2\t3\n");
}

TEST(SpinUp, GivenHruGridInTheOutputFolderIsNotReplaced) {
  // Input and output in the same folder: the renumbered grid gets the name
  // of the classified HRU grid.
  SpinUpSetup run(1, 2, {1, 1}, "1\n0\n2\n0\n");
  // Works after construction because the set-up holds the address of `input`. Both folders are now
  // the same, and writing hru.asc would hit the given file.
  run.input = run.output;
  const std::string original = "given grid file, never to be replaced\n";
  writeTextFile(run.output + "hru.asc", original);
  run.addGrid("HydrologicResponseUnits", {5, 6}, "hru.asc");
  ASSERT_EQ(run.run(), 0) << run.diagnostics.text();
  EXPECT_EQ(readTextFile(run.output + "hru.asc"), original);
  EXPECT_EQ(run.valuesOfFile(run.output + "All_HydrologicResponseUnits"), "1\t2\n");
}

TEST(SpinUp, Failures) {
  struct Case {
    const char* what;
    std::string section;
    int code;
    const char* message;
  };
  // Code 17 stands for a section that cannot be read or holds a value out of range, 33 for a named
  // grid that is unknown or has no values, 1031 for a class above 9999 and 1030 for a missing unit
  // grid.
  const std::vector<Case> cases = {
      {"switch", "on\n", 17, "SpinUp-switch not found"},
      {"pre-run", "1\nyes\n", 17, "doTemperaturePreSpinUp not found"},
      {"repetitions", "1\n0\n", 17, "repeatCnt not found"},
      {"number of grids", "1\n0\n2\nsoil\n", 17, "numGrids not found"},
      {"definition without class width", "1\n0\n2\n1\nsoil_types\n", 17,
       "error reading HRU defintions"},
      {"class width 0", "1\n0\n2\n1\nsoil_types 0 linear\n", 17,
       "(class width of HRU grid soil_types): the value 0 is out of range; accepted are finite "
       "values above 0"},
      {"negative class width", "1\n0\n2\n1\nsoil_types -1 linear\n", 17,
       "(class width of HRU grid soil_types): the value -1 is out of range"},
      // The switches are 0 or 1, the counts 0 or more; "-1e30" is no -1.
      {"switch 2", "2\n0\n2\n1\n", 17,
       "(SpinUp switch): the value 2 is out of range; accepted are values from 0 to 1"},
      {"switch -1e30", "-1e30\n0\n2\n1\n", 17,
       "(SpinUp switch): the value -1e30 is out of range; accepted are whole numbers from 0 to "
       "1"},
      {"pre-run 1e30", "1\n1e30\n2\n1\n", 17, "(doTemperaturePreSpinUp): the value 1e30"},
      {"negative repetitions", "1\n0\n-2\n1\n", 17,
       "(repeatCnt): the value -2 is out of range; accepted are values from 0 to 2147483647"},
      // A negative count made empty unit grids of a spin-up without units.
      {"negative number of grids", "1\n0\n2\n-1\n", 17,
       "(numGrids): the value -1 is out of range"},
      {"unknown grid", "1\n0\n2\n1\nland_use 1 linear\n", 33, "land_use"},
      {"grid without values", "1\n0\n2\n1\nlayers 1 linear\n", 33,
       "the grid layers of the HRU definitions holds no grid values"},
      {"class 10000", "1\n0\n2\n1\nsoil_types 0.001 linear\n", 1031,
       "re-classify result of 10000 for grid soil_types at row=1 and col=2."},
      {"no given grid", "1\n0\n2\n0\n", 1030,
       "standard grid with identifier HydrologicResponseUnits not found"},
  };
  for (const Case& c : cases) {
    SpinUpSetup run(1, 2, {1, 1}, c.section);
    // With class width 0.001 the first cell stays at about class 9999 and passes, while 10 / 0.001
    // = 10000 needs a fifth digit; hence the message names column 2.
    run.addGrid("soil_types", {9.999, 10});
    // A stack's entry without grid values.
    run.setup->registerGrid(3, "layers.stk", nullptr, nullptr, 2, "layers", 0, 1, 1);
    EXPECT_EQ(run.run(), c.code) << c.what << "\n" << run.diagnostics.text();
    EXPECT_NE(run.diagnostics.text().find(c.message), std::string::npos)
        << c.what << "\n" << run.diagnostics.text();
  }
}

TEST(SpinUp, HruGridsTakeFreeRegistryEntriesOnly) {
  SpinUpSetup run(1, 1, {1}, "1\n0\n1\n1\nsoil_types 1 linear\n");
  run.addGrid("soil_types", {2});  // entry 2
  // Entries 3 and 5 are free; entry 4 belongs to another grid.
  GridMatrix other = run.addGrid("other", {42});
  // The grid was added at entry 3 and moves to entry 4, which leaves a gap in front of it. Its
  // matrix belongs to the fixture, so it can be registered a second time.
  run.setup->releaseGrid(3);
  run.setup->registerGrid(4, "other.asc", other, nullptr, 1, "other", 0, 1, 1);
  ASSERT_EQ(run.run(), 0) << run.diagnostics.text();
  // The unit grid fills the gap at 3, and the master grid has to pass over 4 to reach 5.
  EXPECT_EQ(*run.registry[3].internalName, "HydrologicResponseUnits");
  EXPECT_EQ(*run.registry[4].internalName, "other");
  EXPECT_EQ(run.registry[4].data[1][1], 42.0);
  EXPECT_EQ(*run.registry[5].internalName, "MasterHydrologicResponseUnits");
}

TEST(SpinUp, FullRegistryStopsWithCode12) {
  // One free entry: the HRU grid takes it and the master grid finds none.
  for (int freeEntries : {0, 1}) {
    SpinUpSetup run(1, 1, {1}, "1\n0\n1\n1\nsoil_types 1 linear\n");
    run.addGrid("soil_types", {2});
    // An internal name alone makes an entry count as taken, so the registry can be filled without
    // any matrices.
    for (int i = 3 + freeEntries; i < MAX_GRIDS; ++i) run.registry[i].internalName = "taken";
    EXPECT_EQ(run.run(), 12) << freeEntries;
    const char* message = freeEntries == 0 ? "when trying to create HRU grid: no free grid"
                                           : "when trying to create HRUMaster grid: no free grid";
    EXPECT_NE(run.diagnostics.text().find(message), std::string::npos) << run.diagnostics.text();
    EXPECT_NE(run.diagnostics.text().find("(max position 1000)"), std::string::npos);
    // Takes the made-up names back before the destructor calls deleteModule, which would otherwise
    // meet named entries without a grid.
    for (int i = 3 + freeEntries; i < MAX_GRIDS; ++i) run.registry[i].internalName.reset();
  }
}

}  // namespace
