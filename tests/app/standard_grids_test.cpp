// The grids the control file names: definitions of standard grids in both
// line forms, the model geometry from the zone grid's header, the loading of
// standard and variable grids and the layout of the grid registry.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/defaultini.h"
#include "control_file_fixture.h"
#include "grid_fixture.h"
#include "setup_run.h"

namespace {

using halvo_test::asciiGrid;
using halvo_test::ControlFileFixture;
using halvo_test::kBasinZones;
using halvo_test::kTestNodata;
using halvo_test::SetupRun;

// runStages takes a number of stages, not the index of the last one. A stage inserted before one
// of these points shifts the counts, and a test would then stop too early.
constexpr int kStagesUntilDefinitionsAreRead = 2;  // stages 0 and 1
constexpr int kStagesUntilGeometryIsRead = 7;      // stages 0 to 6
constexpr int kStagesUntilGridsAreLoaded = 9;      // stages 0 to 8

// `body` starts with the number of grids, followed by one definition per line. The other sections
// keep the fixture's text.
ControlFileFixture withStandardGrids(const std::string& body) {
  return ControlFileFixture().set("[standard_grids]", body);
}

// In the old form the third word is a number, the fill code; in the new form each setting is given
// by a key. A number in third place may still be followed by keys.
TEST(StandardGridDefinitions, BothLineFormsAndTheirKeys) {
  // One definition line and what its registry entry must hold afterwards. Empty texts stand for
  // optional fields that are not set.
  struct Case {
    const char* line;
    std::string fileName;
    std::string internalName;
    int fillCode;
    int readCode;
    double defaultValue;
    int writeCode;
    std::string outputName;
    std::string statFile;  // empty: none
    int statCode;
    int periodCount;
    std::string periodUnit;  // empty: none
    int periodStep;
    bool persistent;
    int keepSteps;
  };
  // The first line shows the defaults: read code 1, default value 0, write code 0, the file name
  // as output name, no statistics file, -1 for an absent period, and persistent. In "1 M 2" the
  // words are the period's count, unit and step; in "persistent = 0 12" the second number goes to
  // keepSteps. Spaces around the equals sign make no difference.
  const Case cases[] = {
      {"lu.asc landuse 2", "lu.asc", "landuse", 2, 1, 0.0, 0, "lu.asc", "", 0, -1, "", -1, true, 0},
      // Old form with keys: the key replaces the fill code of the line.
      {"lu.asc landuse 2 readcode = 0 defaultValue=5 fillcode=1", "lu.asc", "landuse", 1, 0, 5.0,
       0, "lu.asc", "", 0, -1, "", -1, true, 0},
      {"s.asc soil_types fillcode = 1 writecode = 1121 outname = out/soil statfile=s.stat "
       "statcode = 2001",
       "s.asc", "soil_types", 1, 1, 0.0, 1121, "out/soil", "s.stat", 2001, -1, "", -1, true, 0},
      {"x.asc lai fillcode=0 periodicity = 1 M 2 persistent = 0 12", "x.asc", "lai", 0, 1, 0.0, 0,
       "x.asc", "", 0, 1, "M", 2, false, 12},
      // persistent is only looked for with a periodicity
      {"x.asc lai fillcode=0 persistent = 0 12", "x.asc", "lai", 0, 1, 0.0, 0, "x.asc", "", 0, -1,
       "", -1, true, 0},
      // a third word that is no number makes the line new style
      {"x.asc lai two fillcode = 2", "x.asc", "lai", 2, 1, 0.0, 0, "x.asc", "", 0, -1, "", -1,
       true, 0},
  };
  for (const Case& c : cases) {
    SetupRun run(withStandardGrids(std::string("1\n") + c.line + "\n"));
    ASSERT_EQ(run.runStages(kStagesUntilDefinitionsAreRead), 0) << c.line << run.messages();
    // The zone grid and the elevation model take entries 1 and 2, so the only standard grid is
    // entry 3.
    const GridRegistryEntry& e = run.registry()[3];
    // The "-" stands in for an unset name and differs from all expected ones, so a missing name
    // fails instead of throwing.
    EXPECT_EQ(e.fileName.value_or("-"), c.fileName) << c.line;
    EXPECT_EQ(e.internalName.value_or("-"), c.internalName) << c.line;
    EXPECT_EQ(e.fillCode, c.fillCode) << c.line;
    EXPECT_EQ(e.readCode, c.readCode) << c.line;
    EXPECT_DOUBLE_EQ(e.defaultValue, c.defaultValue) << c.line;
    EXPECT_EQ(e.writeMode, c.writeCode) << c.line;
    EXPECT_EQ(e.outputName.value_or("-"), c.outputName) << c.line;
    EXPECT_EQ(e.statFileName.value_or(""), c.statFile) << c.line;
    EXPECT_EQ(e.statCode, c.statCode) << c.line;
    EXPECT_EQ(e.periodCount, c.periodCount) << c.line;
    EXPECT_EQ(e.periodUnit.value_or(""), c.periodUnit) << c.line;
    EXPECT_EQ(e.periodStep, c.periodStep) << c.line;
    EXPECT_EQ(e.persistent, c.persistent) << c.line;
    EXPECT_EQ(e.keepSteps, c.keepSteps) << c.line;
    // These two do not depend on the line: they are the starting state of the period bookkeeping
    // before any model step.
    EXPECT_EQ(e.periodsPassed, 0) << c.line;
    EXPECT_EQ(e.lastDateComponent, 9999) << c.line;
    // Counts the standard grid only; entries 1 and 2 are left out.
    EXPECT_EQ(run.setup().gridCount, 1);
  }
}

// All these errors stop the set-up with code 17, so the message alone tells them apart.
TEST(StandardGridDefinitions, DefinitionErrorsNameTheGrid) {
  // Holds a whole control file rather than a line, because some cases remove a section or move it
  // to the end.
  struct Case {
    ControlFileFixture fixture;
    const char* message;
  };
  const Case cases[] = {
      {withStandardGrids("2\na.asc alpha 1\nb.asc beta readcode = 0\n"),
       "error reading the fillcode for standard grid 2 (found neither in old nor in new style"},
      // the last section of the file: the second definition is missing
      {ControlFileFixture().remove("[standard_grids]").set("[standard_grids]", "2\na.asc alpha 1\n"),
       "error reading a grid name or identifier 2 in"},
      // ... named where it was looked for
      {ControlFileFixture().remove("[standard_grids]").set("[standard_grids]", "2\na.asc alpha 1\n"),
       ", section [standard_grids], line 126 (error reading a grid name or identifier 2): the "
       "file ends before it"},
      {withStandardGrids("1\na.asc alpha fillcode 1\n"),
       "error reading the value of a key for standard grid 1 in\nfillcode"},
      {withStandardGrids("1\na.asc alpha 1 periodicity = 1 M\n"),
       "error reading the value of a key for standard grid 1 in\nperiodicity"},
      // A key that is none of the line's: misspelt or in capitals, its value
      // would be passed over and the grid no longer written.
      {withStandardGrids("1\na.asc alpha 1 wirtecode = 73\n"),
       ", section [standard_grids], line 38, grid alpha: unknown key \"wirtecode\" in "
       "\"wirtecode = 73\"; did you mean \"writecode\"? Known keys (letter case counts): "
       "fillcode, readcode, defaultValue, writecode"},
      {withStandardGrids("1\na.asc alpha fillcode = 0  WRITECODE = 73\n"),
       "grid alpha: unknown key \"WRITECODE\" in \"WRITECODE = 73\"; did you mean \"writecode\"?"},
      {withStandardGrids("1\na.asc alpha fillcode = 0 readcode 0\n"),
       "(readcode of grid alpha): the key stands without an \"=\" before its value(s)"},
      {withStandardGrids("1\na.asc " + std::string(101, 'n') + " 1\n"),
       "error reading a grid name or identifier 1 in"},
      {withStandardGrids("many\n"), "counter/number of grids"},
      // Write codes, fill codes, persistence and the step of a period.
      {withStandardGrids("1\na.asc alpha 1 writecode = -3\n"),
       "(writecode of grid alpha): the value -3 is out of range; "
       "accepted are whole numbers from 0"},
      {withStandardGrids("1\na.asc alpha fillcode = 3\n"),
       "(fillcode of grid alpha): the value 3 is out of range; accepted are whole numbers from 0 "
       "to 2"},
      {withStandardGrids("1\na.asc alpha 7\n"), "(fillcode of grid alpha): the value 7"},
      {withStandardGrids("1\na.asc alpha 1 periodicity = 1 D 0\n"),
       "(periodicity of grid alpha): the value 0 is out of range; accepted are whole numbers "
       "from 1"},
      {withStandardGrids("1\na.asc alpha 1 periodicity = 1 D 1 persistent = 2 5\n"),
       "(persistent of grid alpha): the value 2 is out of range; accepted are whole numbers from "
       "0 to 1"},
      {withStandardGrids("1\na.asc alpha 1 periodicity = 1 D 1 persistent = 0 -5\n"),
       "(persistent of grid alpha): the value -5"},
      {ControlFileFixture().remove("[zone_grid]"), "[zone_grid]; (EOF)not found!"},
      {ControlFileFixture().remove("[elevation_model]"), "[elevation_model]; (EOF)not found!"},
      {ControlFileFixture().remove("[standard_grids]"), "[standard_grids]; (EOF)not found!"},
  };
  for (const Case& c : cases) {
    // A fresh run for each case keeps the messages of one case from satisfying the search of the
    // next.
    SetupRun run(c.fixture);
    EXPECT_EQ(run.runStages(kStagesUntilDefinitionsAreRead), 17) << c.message;
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << run.messages();
  }
}

// A binary grid header of 12 values of type T (the grid values follow).
template <class T>
std::string binaryHeader(const std::vector<double>& values) {
  // Joins the values without gaps in the byte order of the machine: twelve values make 96 bytes as
  // double and 48 as float.
  std::string bytes;
  for (double v : values) {
    // The test's coordinates 3000.5 and 5000.25 are exact in float too, so both binary forms can
    // be compared with the same numbers.
    const T value = static_cast<T>(v);
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  return bytes;
}

TEST(GridGeometry, IsReadFromTheZoneGridHeaderInEveryForm) {
  // Order of the header: columns, rows, x and y of the lower left corner, cell size, nodata value.
  // The other six values are zero and only fill the header up to twelve.
  const std::vector<double> header = {7, 5, 3000.5, 5000.25, 25, -9999, 0, 0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    std::string content;
    int code;
    const char* message;
  };
  // All successful cases describe the same geometry. For the one placed by the centre, half a cell
  // is taken off: 3013 - 12.5 = 3000.5 and 5012.75 - 12.5 = 5000.25; without a nodata line, -9999
  // is expected. The cut double header keeps 80 bytes, ten values of twelve. The cut float header
  // keeps 30 bytes, seven values and half of the eighth, hence "#8". Each message must end just
  // before the file name, which the check appends.
  const Case cases[] = {
      {"text", "ncols 7\nnrows 5\nxllcorner 3000.5\nyllcorner 5000.25\ncellsize 25\n"
               "NODATA_value -9999\n",
       0, ""},
      {"float64", binaryHeader<double>(header), 0, ""},
      {"float32", binaryHeader<float>(header), 0, ""},
      {"text header cut short", "ncols 7\nnrows 5\nxllcorner 3000.5\n", 22, "error reading "},
      // The text grid's own forms: keys in upper case, the lower-left cell's
      // centre, no nodata_value line.
      {"capital keywords, placed by the centre, without nodata_value",
       "NCOLS 7\nNROWS 5\nXLLCENTER 3013\nYLLCENTER 5012.75\nCELLSIZE 25\n1 2 3 4 5 6 7\n", 0, ""},
      {"unknown first keyword", "columns 7\nNROWS 5\nxllcorner 0\nyllcorner 0\ncellsize 25\n"
                                "nodata_value -9999\n",
       22, "could not recognise file format (ascii, float or double) for "},
      {"float64 header cut short", binaryHeader<double>(header).substr(0, 80), 22,
       "error reading double value from the header of "},
      {"float32 header cut short", binaryHeader<float>(header).substr(0, 30), 22,
       "error reading double value #8 from the header of "},
      {"no grid", "ncols 0\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 25\nnodata_value -9999\n",
       22, "invalid grid size or cell size in the header of "},
      {"no cell size",
       "ncols 7\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 0\nnodata_value -9999\n", 22,
       "invalid grid size or cell size in the header of "},
  };
  for (const Case& c : cases) {
    SetupRun run(ControlFileFixture().set("[zone_grid]", "header.grd\n"));
    run.writeFile("header.grd", c.content);
    // Reading the definitions does not look into header.grd, so this succeeds for the broken
    // headers as well, and the error can only come from the direct call below.
    ASSERT_EQ(run.runStages(kStagesUntilDefinitionsAreRead), 0) << c.name;
    defaultini& s = run.setup();
    // Start values that differ from the expected ones, so a value that readGridGeometry leaves
    // unset is noticed.
    int columns = 0;
    int rows = 0;
    double xll = 0.0;
    double yll = 0.0;
    double cellSize = 0.0;
    double nodataValue = 0.0;
    // Called directly instead of through the stages, so the outcome is a thrown code; thrownCode
    // gives -1 when nothing was thrown.
    const int code = halvo_test::thrownCode(
        [&] { s.readGridGeometry(columns, rows, xll, yll, cellSize, nodataValue); });
    if (c.code != 0) {
      EXPECT_EQ(code, c.code) << c.name;
      EXPECT_NE(run.messages().find(std::string(c.message) + "header.grd"), std::string::npos)
          << c.name << run.messages();
      continue;
    }
    EXPECT_EQ(code, -1) << c.name << run.messages();
    EXPECT_EQ(columns, 7) << c.name;
    EXPECT_EQ(rows, 5) << c.name;
    EXPECT_DOUBLE_EQ(xll, 3000.5) << c.name;
    EXPECT_DOUBLE_EQ(yll, 5000.25) << c.name;
    EXPECT_DOUBLE_EQ(cellSize, 25.0) << c.name;
    EXPECT_DOUBLE_EQ(nodataValue, -9999.0) << c.name;
  }

  // A file that cannot be opened has a code of its own, 21, as against 22 for a header that cannot
  // be used. This case goes through the stages, so the code is their return value.
  SetupRun missing(ControlFileFixture().set("[zone_grid]", "absent.asc\n"));
  EXPECT_EQ(missing.runStages(kStagesUntilGeometryIsRead), 21);
  EXPECT_NE(missing.messages().find("error opening absent.asc"), std::string::npos)
      << missing.messages();
}

// The file name in the control file has no folder, so the grid must be looked for in the directory
// given in [output_interval].
TEST(GridGeometry, ZoneGridIsFoundInTheInitialStateDirectory) {
  SetupRun run(ControlFileFixture().set("[output_interval]",
                                        "24\n0\n1\n0\nInitialStateDirectory = grids/\n\n"));
  std::filesystem::create_directory(run.file("grids"));
  run.writeFile("grids/zone.asc", asciiGrid(kBasinZones));
  run.writeFile("grids/dem.asc", asciiGrid(halvo_test::kBasinElevation));
  // Without this the zone grid could still be found in the run's own folder, and the test would
  // pass without the directory being used.
  std::filesystem::remove(run.file("zone.asc"));
  ASSERT_EQ(run.runStages(kStagesUntilGeometryIsRead), 0) << run.messages();
  EXPECT_EQ(run.setup().ncols, 4);
  EXPECT_EQ(run.setup().nrows, 3);
}

// Follows five standard and two variable grids from the control file into the registry, checking
// their positions, their values and the fields derived from them.
TEST(StandardGrids, RegistryLayoutAndLoadedValues) {
  // Three rows of four cells; the cell in row r and column c is element (r - 1) * 4 + c - 1.
  const std::vector<double> soil = {kTestNodata, 3, 3, 7, 3, 3, 7, 7, 5, 7, 7, 5};
  // The test writes neither unused.asc nor store.asc, because both grids are made from their
  // default values. The code for this differs between the sections: readcode 0 for a standard
  // grid, 2 for a variable grid. A variable grid takes three lines: the definition with fill code
  // and default value, the write code and the read code.
  SetupRun run(
      withStandardGrids("5\n"
                        "soil.asc soil_types 0\n"
                        "unused.asc albedo fillcode = 0 readcode = 0 defaultValue = 0.25 "
                        "writecode = 1 outname = albedo_out\n"
                        "zsoil.asc zonegrid_soilmodel 0 periodicity = 1 D 1 persistent = 0 2\n"
                        "lat.asc latitude 0 readcode=0 defaultValue=51\n"
                        "lon.asc longitude 0 readcode=0 defaultValue=13\n")
          .set("[variable_grids]",
               "2\n"
               "store.asc soil_storage 0 -1  further words\n"
               "0   writecode\n"
               "2   readcode: made from the default value\n"
               "wet.asc wetness 0 0.5\n"
               "0\n"
               "1\n"));
  run.writeFile("soil.asc", asciiGrid(soil));
  run.writeFile("zsoil.asc", asciiGrid(kBasinZones));
  // 0.75 differs from the default 0.5 in the control file, so the check below can tell that the
  // file was read.
  run.writeFile("wet.asc", asciiGrid(std::vector<double>(12, 0.75)));
  ASSERT_EQ(run.runStages(kStagesUntilGridsAreLoaded), 0) << run.messages();
  defaultini& s = run.setup();
  GridRegistry& registry = run.registry();

  // Entries 1 and 2, the standard grids in their order, the region grids of
  // stage 6, then the variable grids.
  const std::vector<std::string> names = {"",          "[zone_grid]", "[elevation_model]",
                                          "soil_types", "albedo",      "zonegrid_soilmodel",
                                          "latitude",  "longitude",   "MPIRegions",
                                          "MPIHelper", "MPIHalo",     "soil_storage",
                                          "wetness"};
  // Starts at 1 because registry entries count from 1; the empty first name only keeps the list in
  // step with them.
  for (int i = 1; i < static_cast<int>(names.size()); ++i) {
    EXPECT_EQ(registry[i].internalName.value_or("-"), names[static_cast<std::size_t>(i)]) << i;
    EXPECT_NE(registry[i].data, nullptr) << i;
  }
  EXPECT_FALSE(registry[static_cast<int>(names.size())].inUse());
  // The list has 13 names. Without the empty one and entries 1 and 2, ten grids remain, entries 3
  // to 12.
  EXPECT_EQ(s.gridCount, static_cast<int>(names.size()) - 3);
  EXPECT_EQ(s.isGridPresent("zonegrid_soilmodel", false), 5);
  // Two fixed entries, five standard grids and three region grids come first, so the variable
  // grids start at 11.
  EXPECT_EQ(s.firstVariableGrid, 11);
  // Also counted from 1: element 0 is unused, soil_storage has 2 and wetness 1.
  EXPECT_EQ(s.variableReadCodes, (std::vector<int>{0, 2, 1}));
  EXPECT_TRUE(registry[1].hasLatitudeGrid);
  // The index is the registry entry, 6, whereas the message counts without the first two entries
  // and therefore says position 4.
  EXPECT_EQ(registry[1].latitudeGridIndex, 6);
  EXPECT_EQ(registry[1].longitudeGridIndex, 7);
  EXPECT_NE(run.messages().find("found latitude grid on position: 4"), std::string::npos);

  // Read grids keep their values; a grid made from its default value has it
  // on the model cells only and is registered under its internal name.
  EXPECT_DOUBLE_EQ(registry[3].data[2][4], 7.0);
  EXPECT_EQ(registry[3].data[1][1], kTestNodata);
  // As no file is read, the internal name replaces unused.asc as file name; the output name from
  // the line is kept.
  EXPECT_EQ(registry[4].fileName.value_or("-"), "albedo");
  EXPECT_EQ(registry[4].outputName.value_or("-"), "albedo_out");
  EXPECT_EQ(registry[4].writeMode, 1);
  for (int r = 1; r <= 3; ++r) {
    for (int c = 1; c <= 4; ++c) {
      const bool model = kBasinZones[static_cast<std::size_t>((r - 1) * 4 + c - 1)] != kTestNodata;
      EXPECT_EQ(registry[4].data[r][c], model ? 0.25 : kTestNodata) << r << "," << c;
      EXPECT_EQ(registry[11].data[r][c], model ? -1.0 : kTestNodata) << r << "," << c;
      // Grids that are read are not cut to the basin: wetness has 0.75 outside the model cells
      // too.
      EXPECT_EQ(registry[12].data[r][c], 0.75) << r << "," << c;
    }
  }
  // Compares the matrices themselves, not their values: the set-up's member must refer to the
  // registered grid, so that a change through one is seen through the other.
  EXPECT_EQ(s.soilStorageGrid, registry[11].data);
  // A grid that is restored after a re-read keeps its loaded values.
  ASSERT_TRUE(registry[5].loadedCopy);
  // The copy holds the value loaded from the zone codes, 2 at row 2 and column 3.
  EXPECT_EQ(registry[5].loadedCopy[2][3], 2.0);
  // soil_types has neither a period nor persistent = 0 on its line, so no second matrix is kept
  // for it.
  EXPECT_FALSE(registry[3].loadedCopy);
}

TEST(VariableGrids, DefinitionErrors) {
  struct Case {
    std::string body;
    int code;
    const char* message;
  };
  // The bodies fail one after the other along a definition: default value, write code, read code,
  // then the file itself, which gives 21 instead of 17. The last case shows that the accepted
  // range depends on the identifier: 1.5 is refused for albedo, while the cases for soil_storage
  // with 1.5 fail for other reasons.
  const Case cases[] = {
      {"1\nstore.asc soil_storage 0 wet\n0\n2\n", 17,
       "file for vargrid 1 or the identifier or the fillcode or the defaultvalue"},
      {"1\nstore.asc soil_storage 0 1.5\nnone\n2\n", 17, "Writegrid for a variable grid"},
      {"1\nstore.asc soil_storage 0 1.5\n0\n", 17, "Readgrid for a variable grid"},
      {"1\nabsent.asc soil_storage 0 1.5\n0\n1\n", 21, "absent.asc"},
      {"1\nstore.asc soil_storage 0 1.5\n-1\n2\n", 17,
       "(Writegrid for a variable grid): the value -1 is out of "
       "range; accepted are whole numbers from 0"},
      {"1\nstore.asc albedo 0 1.5\n0\n2\n", 17,
       "(defaultValue of grid albedo): the value 1.5 is out of range; accepted are values from 0 "
       "to 1"},
  };
  for (const Case& c : cases) {
    SetupRun run(ControlFileFixture().set("[variable_grids]", c.body));
    // The stages run up to the loading of the grids, since a missing file is noticed only when it
    // is opened.
    EXPECT_EQ(run.runStages(kStagesUntilGridsAreLoaded), c.code) << c.body;
    EXPECT_NE(run.messages().find(c.message), std::string::npos) << run.messages();
  }
  // The section itself is required: a control file without it stops with 17, so a model without
  // variable grids cannot simply leave it out.
  SetupRun missing(ControlFileFixture().remove("[variable_grids]"));
  EXPECT_EQ(missing.runStages(kStagesUntilGridsAreLoaded), 17);
  EXPECT_NE(missing.messages().find("[variable_grids]; (EOF)not found!"), std::string::npos);
}

}  // namespace
