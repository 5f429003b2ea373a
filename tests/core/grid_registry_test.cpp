/*
 * Drives the grid functions of a model object against a real grid registry and checks the results
 * three ways: through lookups by name, by reading the registry entries directly, and by the text
 * sent to the console. The fixture ties these together: object_ works on registry_ through a
 * pointer, so a registration made by one shows up in the other. Failures are expected as thrown
 * codes, which thrownCode turns into plain numbers, with -1 for no throw. Grid cells belong to the
 * test, while the sum, minimum, maximum and vegetation grids belong to the registry entry. Entry
 * numbers start at 1, because 0 is the answer for a name that is not found.
 */
#include "core/grid_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/model_object.h"
#include "core/run_files.h"
#include "support/test_support.h"

namespace {

using halvo_test::thrownCode;

// Records the output calls that registration makes.
class OutputCallRecorder : public modelobject {
 public:
  using modelobject::modelobject;
  // Replaces the real output, so a registration that asks for immediate writing leaves a record
  // here and the base version does not run.
  void writeGridOutput(int index, int restrictToRegion, bool suppressAggregates) override {
    outputCalls.push_back({index, restrictToRegion, suppressAggregates});
  }
  struct OutputCall {
    int index;
    int restrictToRegion;
    bool suppressAggregates;
  };
  std::vector<OutputCall> outputCalls;
};

// A 3 x 4 model grid with its registry; the console collects the entries.
class GridRegistryTest : public ::testing::Test {
 protected:
  GridRegistryTest()
      : diagnostics_(console_, dir_.file("diag.xml"), kLevelDebug),
        object_(&diagnostics_, "unused", outsideRun_) {
    // The module name is set because the error texts quote it; the expected messages below contain
    // "snow_model".
    object_.moduleName = "snow_model";
    object_.nrows = 3;
    object_.ncols = 4;
    object_.firstRow = 1;
    object_.lastRow = 3;
    // Has to be set before the first registration or lookup. The tests read the same table through
    // registry_.
    object_.gridRegistry = &registry_;
  }

  // Derives the file name from the internal name, so "runoff" is registered with the file
  // "runoff.asc". Tests that need the two to differ in length call object_.registerGrid
  // themselves.
  void registerGrid(int index, const std::string& name, GridMatrix data, int writeCode = 0) {
    object_.registerGrid(index, name + ".asc", data, nullptr, 1, name, writeCode, 1, 3);
  }

  // The handle returned does not own the cells; grids_ does, and it keeps them until the test
  // ends. A grid can therefore still be written after its registry entry has been released.
  GridMatrix newGrid() {
    grids_.emplace_back(nullptr, 3, 4);
    return grids_.back().get();
  }

  // Returns everything written so far, not just the latest message. Tests that look at one message
  // clear console_ first or remember the length before the call.
  std::string console() const { return console_.str(); }

  // The order of these members matters: diagnostics_ is built from console_ and dir_, and object_
  // from diagnostics_ and outsideRun_. Destruction runs in reverse, so object_ is gone before the
  // registry and the stream it points to.
  halvo_test::TempDir dir_;
  std::ostringstream console_;
  DiagnosticsStream diagnostics_;
  GridRegistry registry_;
  RunFiles outsideRun_;  // the record of what the object reads, which no run asks
  OutputCallRecorder object_;
  std::vector<OwnedGrid> grids_;
};

TEST_F(GridRegistryTest, RegisterFindReleaseAndRegisterAgain) {
  registerGrid(1, "[zone_grid]", newGrid());
  registerGrid(2, "[elevation_model]", newGrid());
  GridMatrix temperature = newGrid();
  registerGrid(3, "temperature", temperature);

  for (const auto& [name, index] : {std::pair<std::string, int>{"[zone_grid]", 1},
                                    {"[elevation_model]", 2},
                                    {"temperature", 3}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(object_.getGridIndex(name), index);
    EXPECT_EQ(object_.isGridPresent(name, false), index);
    EXPECT_EQ(object_.isGridPresent(name, true), index);
  }
  EXPECT_EQ(registry_[3].data, temperature);
  EXPECT_EQ(*registry_[3].fileName, "temperature.asc");
  EXPECT_EQ(*registry_[3].outputName, "temperature.asc");
  EXPECT_TRUE(registry_[3].ownsOutputName);
  EXPECT_EQ(registry_[3].stepCount, 0.0);

  // Release takes the entry out of both kinds of lookup: isGridPresent answers 0 quietly, while
  // getGridIndex treats the missing name as an error and throws 33.
  object_.releaseGrid(3);
  EXPECT_EQ(object_.isGridPresent("temperature", true), 0);
  EXPECT_EQ(thrownCode([&] { object_.getGridIndex("temperature"); }), 33);
  EXPECT_FALSE(registry_[3].outputName.has_value());  // created by registration
  EXPECT_EQ(registry_[3].data, nullptr);
  temperature[3][4] = 1.0;  // the owner's grid is still allocated

  registerGrid(3, "precipitation", newGrid());
  EXPECT_EQ(object_.getGridIndex("precipitation"), 3);
  EXPECT_EQ(*registry_[3].outputName, "precipitation.asc");
}

TEST_F(GridRegistryTest, GridsBehindReleasedOrEmptyEntriesAreFound) {
  registerGrid(1, "[zone_grid]", newGrid());
  registerGrid(2, "released", newGrid());
  registerGrid(3, "without_data", nullptr);
  registerGrid(4, "behind", newGrid());
  registerGrid(7, "far_behind", newGrid());  // entries 5 and 6 never used
  object_.releaseGrid(2);

  // The flag of isGridPresent says whether an entry without data counts. "without_data" is found
  // as 3 with true but gives 0 with false, and getGridIndex accepts it as well.
  EXPECT_EQ(object_.isGridPresent("behind", false), 4);
  EXPECT_EQ(object_.isGridPresent("behind", true), 4);
  EXPECT_EQ(object_.isGridPresent("far_behind", false), 7);
  EXPECT_EQ(object_.getGridIndex("far_behind"), 7);
  EXPECT_EQ(object_.findFirstGridOf3("released", "absent", "far_behind"), 7);
  EXPECT_EQ(object_.isGridPresent("without_data", true), 3);
  EXPECT_EQ(object_.isGridPresent("without_data", false), 0);
  EXPECT_EQ(object_.getGridIndex("without_data"), 3);
  EXPECT_EQ(object_.isGridPresent("released", true), 0);
  // The released entry 2 is offered again before the never used entry 5, since the lowest free
  // number wins.
  EXPECT_EQ(object_.findFreeGridIndex(), 2);
}

TEST_F(GridRegistryTest, UnknownNameStopsWithCode33AndTheBoxedMessage) {
  registerGrid(1, "[zone_grid]", newGrid());
  EXPECT_EQ(thrownCode([&] { object_.getGridIndex("throughfall"); }), 33);
  EXPECT_EQ(console(),
            "\n---------------- !!! ERROR !!!  --------------------------\n"
            "throughfall not found in memory,\nThese data are needed within snow_model \n"
            "if they are interpolated data, please specify an interpolator for\n"
            "throughfall in the control file or read it in as a standardfile,\n"
            "-----------------------------------------------------------\n\n");
}

TEST_F(GridRegistryTest, FirstPresentOfSeveralNames) {
  registerGrid(5, "c", newGrid());
  registerGrid(6, "b", newGrid());
  registerGrid(8, "d", newGrid());
  EXPECT_EQ(object_.findFirstGridOf3("x", "y", "c"), 5);
  // "c" sits in entry 5 and "b" in entry 6, yet 6 is returned: the search goes name by name, not
  // entry by entry.
  EXPECT_EQ(object_.findFirstGridOf3("x", "b", "c"), 6);  // order of the names counts
  EXPECT_EQ(object_.findFirstGridOf4("x", "y", "z", "d"), 8);
  // Names tried in vain before a hit leave no message; the console is written to only when none of
  // the names is found.
  EXPECT_EQ(console(), "");

  EXPECT_EQ(thrownCode([&] { object_.findFirstGridOf3("x", "y", "z"); }), 33);
  const std::string dashes(71, '-');
  EXPECT_EQ(console(),
            "\n---------------- !!! ERROR !!!  ------------------------------------\n"
            "Wether x, y or z \nwhere found in memory,\n"
            "One of these data sets has to be present within snow_model \n"
            "If the data are to be interpolated, please specify an interpolatior for\n"
            "x, y or z in the control file,\nor read it as a standard grid \n" +
                dashes + "\n\n");
  console_.str("");
  EXPECT_EQ(thrownCode([&] { object_.findFirstGridOf4("w", "x", "y", "z"); }), 33);
  EXPECT_NE(console().find("Wether w, x, y or z \nwhere"), std::string::npos);
  EXPECT_NE(console().find("for\nw, x, y or z in the control file"), std::string::npos);
}

TEST_F(GridRegistryTest, OnlyEntries1To999CanBeRegistered) {
  registerGrid(999, "last", newGrid());
  EXPECT_EQ(object_.getGridIndex("last"), 999);
  EXPECT_EQ(console(), "");
  for (int index : {1000, 0, -1, 1001}) {
    SCOPED_TRACE(index);
    console_.str("");
    EXPECT_EQ(thrownCode([&] { registerGrid(index, "beyond", newGrid()); }), 12);
    // The refused numbers lie on both sides of the range, and 1000 is refused although the text
    // names it as the maximum, because 999 is the last usable entry.
    EXPECT_EQ(console(), "no free grid in memory,(max. 1000)!\n");
  }
  EXPECT_FALSE(registry_[1000].inUse());
  EXPECT_EQ(object_.isGridPresent("beyond", true), 0);
}

TEST_F(GridRegistryTest, FreeEntryIsTheFirstUnusedOneOrAFullTableStopsWith12) {
  EXPECT_EQ(object_.requireFreeGridIndex("FATAL: unused ", ""), 1);
  for (int i = 1; i < MAX_GRIDS; ++i) {
    // Giving an entry an internal name is enough to mark it as taken, so the table is filled
    // without 998 registrations. Entry 500 is left as the one gap.
    if (i != 500) registry_[i].internalName = "grid" + std::to_string(i);
  }
  EXPECT_EQ(object_.findFreeGridIndex(), 500);
  // A file name alone also takes the entry, so a grid that is defined but not yet loaded does not
  // lose its place to another one.
  registry_[500].fileName = "defined.asc";  // a definition read, not yet registered
  EXPECT_EQ(object_.findFreeGridIndex(), 0);
  EXPECT_EQ(thrownCode([&] {
              object_.requireFreeGridIndex(
                  "FATAL: when trying to create HRU grid: no free grid found in memory (max "
                  "position ",
                  ")");
            }),
            12);
  // The console text lacks the "FATAL: " the caller passed in, and has the number 1000 set between
  // the two parts of the message.
  EXPECT_EQ(console(),
            "when trying to create HRU grid: no free grid found in memory (max position 1000)\n");
}

TEST_F(GridRegistryTest, WriteCodeDigitsChooseTheAggregationGrids) {
  struct Case {
    int writeCode;
    int writeMode, sumKind, minWanted, maxWanted, vegetationKind;
  };
  // The code is read digit by digit from the right: write mode, sum kind, minimum and maximum,
  // vegetation kind. In the hundreds, 1 means minimum, 2 maximum and 3 both. So 2255 gives mode 5,
  // sum kind 5, maximum only and vegetation kind 2.
  const Case cases[] = {
      {1121, 1, 2, 1, 0, 1},  // every step, sum over the year, minimum, vegetation sum
      {300, 0, 0, 1, 1, 0},   // minimum and maximum only
      {8, 8, 0, 0, 0, 0},     // written at registration as "<output name>.filled"
      {2255, 5, 5, 0, 1, 2},  // once a day, mean over the run, maximum, vegetation mean
      {420, 0, 2, 0, 0, 0},   // hundreds digit 4: no minimum, no maximum
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writeCode);
    // Without this, the call recorded for code 8 would still be there in the next case, which
    // expects none.
    object_.outputCalls.clear();
    object_.releaseGrid(3);
    registerGrid(3, "grid", newGrid(), c.writeCode);
    const GridRegistryEntry& entry = registry_[3];
    EXPECT_EQ(entry.writeMode, c.writeMode);
    EXPECT_EQ(entry.sumKind, c.sumKind);
    EXPECT_EQ(entry.minWanted, c.minWanted);
    EXPECT_EQ(entry.maxWanted, c.maxWanted);
    EXPECT_EQ(entry.vegetationKind, c.vegetationKind);
    const std::pair<const OwnedGrid*, const std::optional<std::string>*> aggregates[] = {
        {&entry.sumGrid, &entry.sumFileName},
        {&entry.minGrid, &entry.minFileName},
        {&entry.maxGrid, &entry.maxFileName},
        {&entry.vegetationGrid, &entry.vegetationFileName}};
    // Same order as the aggregates array above, since both are read with the index k.
    const bool wanted[] = {c.sumKind != 0, c.minWanted != 0, c.maxWanted != 0,
                           c.vegetationKind != 0};
    for (int k = 0; k < 4; ++k) {
      const OwnedGrid& grid = *aggregates[k].first;
      // An assertion that ends the test, because the lines below read cells through the grid and
      // would go through an empty one.
      ASSERT_EQ(static_cast<bool>(grid), wanted[k]) << "aggregate " << k;
      EXPECT_EQ(aggregates[k].second->has_value(), wanted[k]);
      if (!wanted[k]) continue;
      EXPECT_EQ(**aggregates[k].second, "grid.asc");
      EXPECT_EQ(grid.firstRow(), 1);
      EXPECT_EQ(grid.lastRow(), 3);
      EXPECT_EQ(grid.lastCol(), 4);
      for (int r = 1; r <= 3; ++r) {
        // Column 0 is part of the storage too and has to be zeroed like columns 1 to 4.
        for (int col = 0; col <= 4; ++col) EXPECT_EQ(grid[r][col], 0.0);
      }
    }
    if (c.writeMode == 8) {
      ASSERT_EQ(object_.outputCalls.size(), 1u);
      EXPECT_EQ(object_.outputCalls[0].index, 3);
      EXPECT_EQ(object_.outputCalls[0].restrictToRegion, 1);
      EXPECT_FALSE(object_.outputCalls[0].suppressAggregates);
    } else {
      EXPECT_TRUE(object_.outputCalls.empty());
    }
  }
}

TEST_F(GridRegistryTest, ReleaseFreesAggregatesOnceAndLeavesTheDataToItsOwner) {
  OwnedGrid data(nullptr, 3, 4);
  data.fill(2.5);
  // Code 1321 asks for all four aggregates: sum kind 2, minimum and maximum through the 3, and
  // vegetation kind 1. The release then has each of them to free.
  registerGrid(4, "snowcover_outflow", data.get(), 1321);
  registry_[4].sumGrid[2][2] = 9.0;

  object_.releaseGrid(4);
  const GridRegistryEntry& entry = registry_[4];
  EXPECT_FALSE(entry.sumGrid);
  EXPECT_FALSE(entry.minGrid);
  EXPECT_FALSE(entry.maxGrid);
  EXPECT_FALSE(entry.vegetationGrid);
  EXPECT_FALSE(entry.sumFileName || entry.minFileName || entry.maxFileName ||
               entry.vegetationFileName);
  EXPECT_EQ(entry.sumKind, 2);  // the kind fields keep their values
  EXPECT_EQ(entry.writeMode, 0);
  EXPECT_EQ(entry.layerCount, 0);
  EXPECT_EQ(data[3][4], 2.5);

  // Releasing again, an entry never registered, or beyond the table: nothing.
  object_.releaseGrid(4);
  object_.releaseGrid(9);
  object_.releaseGrid(1001);
  object_.releaseGrid(-1);
  EXPECT_FALSE(registry_[4].inUse());
}

TEST_F(GridRegistryTest, RegisteringAgainStartsTheAggregatesAfresh) {
  registerGrid(4, "runoff", newGrid(), 110);
  registry_[4].sumGrid[1][1] = 5.0;
  registerGrid(4, "runoff", newGrid(), 110);  // a fresh, zeroed sum
  // The 5.0 belonged to the earlier registration; had the sum grid been reused as it was, the new
  // sums would start from it.
  EXPECT_EQ(registry_[4].sumGrid[1][1], 0.0);
  registerGrid(4, "runoff", newGrid(), 1);  // no sum any more: the old one is freed
  EXPECT_FALSE(registry_[4].sumGrid);
  EXPECT_FALSE(registry_[4].sumFileName);
}

TEST_F(GridRegistryTest, OutputNameFromTheGridDefinitionsIsKept) {
  // Set before registration, as opposed to a name that registration makes up from the file name.
  // ownsOutputName records the difference, and release clears only a name that registration
  // created.
  registry_[5].outputName = "out/elevation_filled.asc";
  registerGrid(5, "elevation", newGrid());
  EXPECT_EQ(*registry_[5].outputName, "out/elevation_filled.asc");
  EXPECT_FALSE(registry_[5].ownsOutputName);
  object_.releaseGrid(5);
  EXPECT_EQ(*registry_[5].outputName, "out/elevation_filled.asc");
}

TEST_F(GridRegistryTest, OverlongNamesAreRejected) {
  // The helper turns this into a file name of 104 characters, which is accepted, so the limit of
  // 100 applies to the internal name alone.
  registerGrid(3, std::string(100, 'n'), newGrid());
  EXPECT_EQ(object_.getGridIndex(std::string(100, 'n')), 3);
  EXPECT_EQ(thrownCode([&] { registerGrid(4, std::string(101, 'n'), newGrid()); }), 17);
  // Called directly with the short name "ok", so that the code 17 can come only from the file name
  // of 2401 characters.
  EXPECT_EQ(thrownCode([&] {
              object_.registerGrid(4, std::string(2401, 'f'), newGrid(), nullptr, 1, "ok", 0, 1,
                                   3);
            }),
            17);
  EXPECT_FALSE(registry_[4].inUse());
}

}  // namespace

namespace {

// Every cell of a grid of the fixture set to `value`.
void fill(GridMatrix grid, double value) {
  for (int r = 1; r <= 3; ++r) {
    for (int c = 0; c <= 4; ++c) grid[r][c] = value;
  }
}

}  // namespace

// A sub-model checks its grids by its own list of ranges: a grid the list
// names takes its range (a layer number may follow a layered name, a width
// at most the cell size); a grid it does not name, such as one renamed in
// the code but not in the list, stops the run instead of passing unchecked.
TEST_F(GridRegistryTest, ParameterGridsTakeTheRangeTheirSubModelGivesThem) {
  object_.cellsize = 50.0;
  const ParameterGridRange ranges[] = {
      {"gw_k_x_", true, range::between(0.0, 1.0).in("m/s")},
      {"river_width", false, range::between(0.0, 1e5).in("m"), true, true},
  };
  GridMatrix zones = newGrid();
  // With zone 1 everywhere, all 3 x 4 cells belong to the model area, which is why the warning for
  // the width of 60 counts 12 cells. Column 0 is filled but not counted.
  fill(zones, 1.0);
  registerGrid(1, "[zone_grid]", zones);
  struct Case {
    const char* name;
    double cells;
    const char* message;  // empty: accepted
    double after;         // the cells after the check (a width capped to the cell size)
  };
  // The last two names show how layered names match: "gw_k_x_2" is the listed "gw_k_x_" plus a
  // number, "gw_k_x" lacks the ending, and "gw_k_z_2" is not in the list at all.
  const Case cases[] = {
      {"gw_k_x_2", 0.5, "", 0.5},
      {"gw_k_x_2", 2.0, "(gw_k_x_2) holds 2 in row 1, col 1, a cell of the model area", 2.0},
      {"river_width", -9999.0, "", -9999.0},  // no river there
      {"river_width", 50.0, "", 50.0},
      // Wider than its cell: capped, with a WARNING naming the cells.
      {"river_width", 60.0,
       "(river_width) is wider than the cell size of 50 m in 12 cells "
       "of the model area: row 1 column 1 (60), row 1 column 2 (60)",
       50.0},
      // Beyond any river: a unit error.
      {"river_width", 2e5, "accepted are values from 0 to 50 m (not wider than the cell size)",
       2e5},
      {"gw_k_z_2", 0.5, "snow_model checks the grid gw_k_z_2 without a range of its values", 0.5},
      {"gw_k_x", 0.5, "snow_model checks the grid gw_k_x without a range of its values", 0.5},
  };
  // Entry 1 holds the zone grid.
  int index = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + c.message);
    GridMatrix grid = newGrid();
    fill(grid, c.cells);
    registerGrid(index, c.name, grid);
    const std::size_t before = console().size();
    const int code = halvo_test::thrownCode([&] { object_.requireGridInRange(c.name, ranges); });
    if (std::string(c.message).empty()) {
      EXPECT_EQ(code, -1) << console().substr(before);
      EXPECT_EQ(console().size(), before) << console().substr(before);
    } else {
      // Unchanged cells together with a message mean a refusal with code 22, as for 2e5. Changed
      // cells mean a warning without a throw, as for 60, which becomes 50.
      EXPECT_EQ(code, c.after == c.cells ? 22 : -1);
      EXPECT_NE(console().find(c.message, before), std::string::npos) << console().substr(before);
    }
    EXPECT_EQ(grid[1][1], c.after);
    EXPECT_EQ(grid[3][4], c.after);
    // Released before the next case, because several cases use the same name and a lookup could
    // otherwise find the grid of an earlier one.
    object_.releaseGrid(index++);
  }
}
