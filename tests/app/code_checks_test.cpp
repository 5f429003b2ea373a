// Land-use, soil and irrigation code grids are checked against their tables
// and rewritten to hold table positions; multilayer land use resolves into
// one land-use grid per layer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/defaultini.h"
#include "control_file_fixture.h"
#include "grid_fixture.h"
#include "setup_run.h"
#include "support/test_support.h"
#include "table_fixture.h"

namespace {

using halvo_test::asciiGrid;
using halvo_test::ControlFileFixture;
using halvo_test::kTestNodata;
using halvo_test::landuseTable;
using halvo_test::multilayerTable;
using halvo_test::SetupRun;
using halvo_test::soilTable;

using halvo_test::N;

// A code's position is its place in the table counted from 1, whatever the code's size: with the
// table 2, 1 the code 2 becomes 1. Each case writes its own grid and runs the whole setup, then
// compares the cells and the log, so both the result and the report of it are held fixed.
TEST(SoilCodes, BecomeTablePositions) {
  struct Case {
    const char* name;
    std::vector<int> table;
    std::vector<double> grid;
    std::vector<double> expected;
    std::vector<std::string> replacements;  // log entries "<code> replaced by <position> ..."
  };
  // Grids are given row by row as 3 rows of 4 cells. The swapped case fails if the codes are
  // replaced one after the other over the whole grid: 2 would become 1, then every 1, old and new,
  // would become 2.
  const Case cases[] = {
      {"codes 10, 20, 30",
       {10, 20, 30},
       {N, 10, 20, N, 30, 30, 20, 10, N, 10, 10, N},
       {N, 1, 2, N, 3, 3, 2, 1, N, 1, 1, N},
       {"10 replaced by 1 ...", "20 replaced by 2 ...", "30 replaced by 3 ..."}},
      {"codes already positions",
       {1, 2},
       {N, 1, 2, N, 2, 2, 1, 1, N, 1, 1, N},
       {N, 1, 2, N, 2, 2, 1, 1, N, 1, 1, N},
       {}},
      // Every cell changes once: code 2 becomes 1 and code 1 becomes 2.
      {"codes swapped", {2, 1}, {N, 1, 2, N, 2, 2, 1, 1, N, 1, 1, N},
       {N, 2, 1, N, 1, 1, 2, 2, N, 2, 2, N},
       {"2 replaced by 1 ...", "1 replaced by 2 ..."}},
      // Cells outside the basin are not checked, but renumbered when they
      // hold a code of the table.
      {"codes outside the basin", {5, 9}, {9, 5, 5, 77, 9, 9, 5, 5, 3.5, 5, 9, N},
       {2, 1, 1, 77, 2, 2, 1, 1, 3.5, 1, 2, N}, {"5 replaced by 1 ...", "9 replaced by 2 ..."}},
  };
  for (const Case& c : cases) {
    SetupRun run(ControlFileFixture()
                     .set("[soil_table]", soilTable(c.table))
                     .set("[standard_grids]", "1\nsoil.asc soil_types 0\n"));
    run.writeFile("soil.asc", asciiGrid(c.grid));
    ASSERT_EQ(run.runAll(), 0) << c.name << run.messages();
    EXPECT_EQ(run.basinCells("soil_types"), c.expected) << c.name;
    const std::string log = run.messages();
    EXPECT_NE(log.find("1.: checking soil type codes"), std::string::npos) << c.name;
    EXPECT_NE(log.find("2.:replacing soil type codes soil.asc"), std::string::npos) << c.name;
    for (const std::string& entry : c.replacements) {
      EXPECT_NE(log.find(entry), std::string::npos) << c.name << ": " << entry;
    }
    // A code that already equals its position needs no change, and the log must not claim one.
    // Without this check an entry such as "1 replaced by 1" would pass unnoticed, as the loop
    // above looks only for entries that are expected.
    if (c.replacements.empty()) {
      EXPECT_EQ(log.find("replaced by"), std::string::npos) << c.name;
    }
  }
}

// Each kind of unknown code ends the setup with its own exit code: 32 for soil, 31 for land use,
// 311 for a grid code that the multilayer table lacks and 312 for a fault among that table's layer
// codes.
TEST(CodeChecks, UnknownCodesStopTheRun) {
  const std::string rule(71, '-');
  struct Case {
    const char* name;
    ControlFileFixture fixture;
    std::vector<double> grid;
    int code;
    std::string message;
  };
  const auto soil = [](const std::vector<int>& codes) {
    return ControlFileFixture()
        .set("[soil_table]", soilTable(codes))
        .set("[standard_grids]", "1\ncodes.asc soil_types 0\n");
  };
  const auto landuse = [](const std::vector<int>& codes) {
    return ControlFileFixture()
        .set("[landuse_table]", landuseTable(codes))
        .set("[standard_grids]", "1\ncodes.asc landuse 0\n");
  };
  // The first grid holds two unknown codes, 30 and 40, and the message must name 30, the first one
  // met row by row. With a multilayer table, the land-use grid is checked against that table
  // alone: code 5 is refused there although the land-use table has it.
  const Case cases[] = {
      {"unknown soil code", soil({10, 20}), {N, 10, 20, N, 10, 30, 40, 10, N, 10, 10, N}, 32,
       "\n" + rule + "\nsoil type 30 in grid codes.asc (soil_types)\nis not present in the "
       "control file \n" + rule},
      {"empty soil table", soil({}), {N, 10, 20, N, 10, 30, 40, 10, N, 10, 10, N}, 32,
       "soil type 10 in grid codes.asc"},
      {"unknown land use", landuse({5}), {N, 5, 5, N, 5, 6, 5, 5, N, 5, 5, N}, 31,
       "land use 6 in grid codes.asc (landuse)\nis not present in the land use table in the "
       "control file \n"},
      // A code is a whole number: 5.7 is no code 5.
      {"fraction of a land-use code", landuse({5, 9}), {N, 5, 5, N, 5.7, 9, 5, 5, N, 5, 5, N},
       31, "land use 5.7 in grid codes.asc (landuse)"},
      {"fraction of a soil code", soil({10, 20}), {N, 10, 10, N, 10, 10, 20.25, 10, N, 10, 10, N},
       32, "soil type 20.25 in grid codes.asc (soil_types)"},
      {"land use of the multilayer table",
       landuse({5, 9}).set("[multilayer_landuse]", multilayerTable({{100, {5}}})),
       {N, 100, 100, N, 100, 5, 100, 100, N, 100, 100, N}, 311,
       "land use 5 in grid codes.asc (landuse)\nis not present in the "
       "multilayer-landuse-table in the control file"},
      {"multilayer layer code not in the land-use table",
       landuse({5, 9}).set("[multilayer_landuse]", multilayerTable({{100, {5, 7}}})),
       {N, 100, 100, N, 100, 100, 100, 100, N, 100, 100, N}, 312,
       "Error: not all layer codes from landuse 100 from MultiLayer_Landuse-Table\nare present "
       "in the landuse-table in the control file: Here, code 7 is missing."},
      {"multilayer entry without a first layer",
       landuse({5, 9}).set("[multilayer_landuse]",
                           multilayerTable({{100, {5, 9}}, {200, {-9999, 9}}})),
       {N, 100, 100, N, 100, 100, 100, 100, N, 100, 100, N}, 312,
       "must be a valid entry (not 9999 or larger):\nHere, line 2 contains -9999 as first layer "
       "code."},
  };
  for (const Case& c : cases) {
    SetupRun run(c.fixture);
    run.writeFile("codes.asc", asciiGrid(c.grid));
    EXPECT_EQ(run.runAll(), c.code) << c.name << run.messages();
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << c.name << run.messages();
    // Nothing is renumbered before the whole grid has passed (the layer
    // codes are checked after the grid).
    if (c.code != 312) {
      EXPECT_EQ(run.messages().find("replaced by"), std::string::npos) << c.name;
    }
  }
}

// With a single layer, the grid read as landuse is registered as landuse1 and no grid of the old
// name remains, so isGridPresent gives 0 for it. The table order 9, 5 turns code 9 into 1 and code
// 5 into 2.
TEST(LanduseCodes, OneLayerIsTheLanduseGridItself) {
  SetupRun run(ControlFileFixture()
                   .set("[landuse_table]", landuseTable({9, 5}))
                   .set("[standard_grids]", "2\nlu.asc landuse 0\nalb.asc albedo 0 readcode = 0 defaultValue = 0.2\n"));
  run.writeFile("lu.asc", asciiGrid({N, 5, 5, N, 9, 9, 5, 5, N, 9, 9, N}));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  const defaultini& s = run.setup();
  EXPECT_EQ(s.isGridPresent("landuse", false), 0);
  EXPECT_EQ(run.basinCells("landuse1"), (std::vector<double>{N, 2, 2, N, 1, 1, 2, 2, N, 1, 1, N}));
  EXPECT_EQ(s.landuseLayerCount, 1);
  // Layers count from 1, so one layer needs two entries. Entry 0 repeats the grid of layer 1, and
  // both are the registry's own grid. Without a land-use grid the list stays empty, so there is
  // not even an entry 0 to use.
  ASSERT_EQ(s.landuseLayerGrids.size(), 2u);
  EXPECT_EQ(s.landuseLayerGrids[0], s.landuseLayerGrids[1]);
  EXPECT_EQ(s.landuseLayerGrids[1], run.registry()[s.isGridPresent("landuse1", false)].data);

  SetupRun without{ControlFileFixture()};
  ASSERT_EQ(without.runAll(), 0) << without.messages();
  EXPECT_TRUE(without.setup().landuseLayerGrids.empty());
  EXPECT_EQ(without.setup().landuseLayerCount, 0);
}

TEST(LanduseCodes, MultilayerLandUseGivesOneGridPerLayer) {
  // Land uses 7 and 3; stands 100 (7 over 3), 200 (3, second layer empty).
  SetupRun run(ControlFileFixture()
                   .set("[landuse_table]", landuseTable({7, 3}))
                   .set("[multilayer_landuse]",
                        multilayerTable({{200, {3, -9999}}, {100, {7, 3}}}))
                   .set("[standard_grids]", "2\nlu.asc landuse 0\nalb.asc albedo 0 readcode = 0 defaultValue = 0.2\n"));
  // The positions come from two tables. Stand 200 is entry 1 and stand 100 entry 2 of the
  // multilayer table; land use 7 is 1 and 3 is 2. A cell of 100 thus holds 2 in landuse, 1 in
  // landuse1 and 2 in landuse2, while a cell of 200 holds 1, 2 and nodata. The corner cells keep a
  // stand's position in landuse but are nodata in the layer grids.
  run.writeFile("lu.asc", asciiGrid({200, 100, 200, N, 100, 100, 200, 200, N, 100, 100, 100}));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  const defaultini& s = run.setup();
  // The land-use cells hold multilayer positions, the layer grids land-use
  // positions on the model cells.
  EXPECT_EQ(run.basinCells("landuse"),
            (std::vector<double>{1, 2, 1, N, 2, 2, 1, 1, N, 2, 2, 2}));
  EXPECT_EQ(run.basinCells("landuse1"),
            (std::vector<double>{N, 1, 2, N, 1, 1, 2, 2, N, 1, 1, N}));
  EXPECT_EQ(run.basinCells("landuse2"),
            (std::vector<double>{N, 2, N, N, 2, 2, N, N, N, 2, 2, N}));
  EXPECT_EQ(s.landuseLayerCount, 2);
  ASSERT_EQ(s.landuseLayerGrids.size(), 3u);
  // Records and layers both count from 1; element 0 comes before the layer codes and is not
  // renumbered. The empty layer keeps its -9999, and layerCodesAsRead preserves 7 and 3 after
  // Landuse_Layers has changed to positions 1 and 2.
  EXPECT_EQ(s.multilayerLanduseRecords[1].Landuse_Layers, (std::vector<int>{2, 2, -9999}));
  EXPECT_EQ(s.multilayerLanduseRecords[2].Landuse_Layers, (std::vector<int>{2, 1, 2}));
  EXPECT_EQ(s.multilayerLanduseRecords[2].layerCodesAsRead, (std::vector<int>{2, 7, 3}));
  EXPECT_NE(run.messages().find(
                "Code replacement in MultiLayer-Landuse 2: changed Layer-Code #1 from 7 to 1"),
            std::string::npos)
      << run.messages();
}

// Codes 0 and -3 are missing from the table, yet they neither stop the run nor change, while 7 and
// 9 become 1 and 2. The second run puts 8 in place of -3, and this positive unknown code ends it
// with 31. The third run has the same grid with irrigation off and must pass, as the table is not
// applied.
TEST(IrrigationCodes, CellsWithoutIrrigationAreNotChecked) {
  const std::string table =
      "2\n"
      "7 wheat 4 2 0.6\n"
      "9 rice 4 2 0.6\n";
  const auto fixture = ControlFileFixture()
                           .set("[irrigation]", "1\n")
                           .set("[irrigation_table]", table)
                           .set("[standard_grids]", "1\nirr.asc irrigation_codes 0\n");
  SetupRun run(fixture);
  run.writeFile("irr.asc", asciiGrid({N, 9, 0, N, -3, 7, 7, 9, N, 9, 0, N}));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  EXPECT_EQ(run.basinCells("irrigation_codes"),
            (std::vector<double>{N, 2, 0, N, -3, 1, 1, 2, N, 2, 0, N}));

  SetupRun unknown(fixture);
  unknown.writeFile("irr.asc", asciiGrid({N, 9, 0, N, 8, 7, 7, 9, N, 9, 0, N}));
  EXPECT_EQ(unknown.runAll(), 31);
  EXPECT_NE(unknown.messages().find("irrigation type 8 in grid irr.asc (irrigation_codes)\nis not "
                                    "present in the irrigation table in the control file"),
            std::string::npos)
      << unknown.messages();

  // Irrigation switched off: the grid keeps its codes.
  SetupRun off(ControlFileFixture(fixture).set("[irrigation]", "0\n"));
  off.writeFile("irr.asc", asciiGrid({N, 9, 0, N, 8, 7, 7, 9, N, 9, 0, N}));
  ASSERT_EQ(off.runAll(), 0) << off.messages();
  EXPECT_EQ(off.cell("irrigation_codes", 1, 2), 9.0);
}

TEST(CodeChecks, AReReadCodeGridIsRenumberedAgain) {
  SetupRun run(ControlFileFixture()
                   .set("[soil_table]", soilTable({10, 20}))
                   .set("[landuse_table]", landuseTable({9, 5}))
                   .set("[standard_grids]", "3\nsoil.asc soil_types 0\nlu.asc landuse 0\n"
                                           "alb.asc albedo 0 readcode = 0 defaultValue = 0.2\n"));
  run.writeFile("soil.asc", asciiGrid({N, 10, 20, N, 10, 10, 20, 20, N, 10, 10, N}));
  run.writeFile("lu.asc", asciiGrid({N, 5, 5, N, 9, 9, 5, 5, N, 9, 9, N}));
  ASSERT_EQ(run.runAll(), 0) << run.messages();
  defaultini& s = run.setup();

  // A re-read puts the codes of the file back into the grids.
  struct Case {
    const char* name;
    std::vector<double> codes;
    std::vector<double> positions;
  };
  // The grids hold positions after the setup, so the test writes file codes into them again, in
  // another pattern than at the start. The tables still give 10 as 1 and 20 as 2 for soil, 9 as 1
  // and 5 as 2 for land use.
  const Case cases[] = {
      {"soil_types", {N, 20, 20, N, 10, 20, 10, 20, N, 10, 20, N},
       {N, 2, 2, N, 1, 2, 1, 2, N, 1, 2, N}},
      {"landuse1", {N, 9, 9, N, 5, 9, 5, 9, N, 5, 9, N}, {N, 1, 1, N, 2, 1, 2, 1, N, 2, 1, N}},
  };
  for (const Case& c : cases) {
    const int index = s.isGridPresent(c.name, false);
    ASSERT_GT(index, 0) << c.name;
    // The matrix shares its cells with the registry: what is written through `grid` must reach the
    // registered grid, because renumberCodeGrid is given only the index and basinCells only the
    // name.
    GridMatrix grid = run.registry()[index].data;
    for (int r = 1; r <= 3; ++r) {
      // Rows and columns of the grid start at 1, the flat list at 0. Row 2, column 3 is therefore
      // element (2 - 1) * 4 + 3 - 1 = 6.
      for (int col = 1; col <= 4; ++col) grid[r][col] = c.codes[static_cast<std::size_t>((r - 1) * 4 + col - 1)];
    }
    const auto kind = s.codeGridAt(index);
    ASSERT_TRUE(kind.has_value()) << c.name;
    s.renumberCodeGrid(*kind, index);
    EXPECT_EQ(run.basinCells(c.name), c.positions) << c.name;
  }
  // A grid that holds no codes has no kind, and a caller must check for that before it renumbers,
  // as the loop above does.
  EXPECT_FALSE(s.codeGridAt(1).has_value());
}

}  // namespace
