// The layered-soil program on the example basin (three days of its weather)
// started from a stored start state made wrong in one place: each run stops
// with a FATAL entry that names the file, the cell (or the storage file's
// item), the value and what is accepted. And the state the model writes at
// the end of a run is always read back as a start state.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "core/value_checks.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::setFirstBasinCell;
using halvo_test::withGridCells;
using halvo_test::writeTextFile;

constexpr const char* kStorageFile = "soil_storage.txt_0";
// Levels a cell of the example's soil stacks (0..12).
constexpr int kLevelsPerCell = 13;
constexpr int kStackHeaderLines = 12;
constexpr int kExampleColumns = 80;

// The line (from 1) of a text stack that holds `level` of the first cell of
// the basin.
int firstBasinCellLine(int level) {
  const auto [row, col] = halvo_test::firstBasinCell();
  return kStackHeaderLines + ((row - 1) * kExampleColumns + (col - 1)) * kLevelsPerCell + level + 1;
}

// Line `number` (from 1) of a file replaced by `text` (several lines when
// it holds line feeds).
void replaceLine(BadInputBasin& basin, const std::string& name, int number,
                 const std::string& text) {
  std::string content = readTextFile(basin.file(name));
  std::size_t start = 0;
  for (int line = 1; line < number; ++line) start = content.find('\n', start) + 1;
  content.replace(start, content.find('\n', start) - start, text);
  writeTextFile(basin.file(name), content);
}

// Sets word `word` (0: the first) of the first line of the storage file
// that holds `label` after the text `after` (a section's header) to `value`:
// the cases name a stored value by its label, whatever the stored state holds.
void setStoredWord(BadInputBasin& basin, const std::string& after, const std::string& label,
                   int word, const std::string& value) {
  std::string content = readTextFile(basin.file(kStorageFile));
  const std::size_t at = content.find(label, content.find(after));
  ASSERT_NE(at, std::string::npos) << label << " after " << after;
  const std::size_t start = content.rfind('\n', at) + 1;
  std::istringstream line(content.substr(start, at - start));
  std::vector<std::string> words{std::istream_iterator<std::string>(line),
                                 std::istream_iterator<std::string>()};
  ASSERT_LT(static_cast<std::size_t>(word), words.size()) << label;
  words[static_cast<std::size_t>(word)] = value;
  std::string values;
  for (const std::string& w : words) values += w + " ";
  content.replace(start, at - start, values);
  writeTextFile(basin.file(kStorageFile), content);
}

// The sealing of the silting-up model read from its four state grids (as
// the example does), each holding 0 in the basin.
void readStoredSealing(BadInputBasin& basin) {
  for (const char* grid : {"silting_disposition.asc", "rain_pause.asc", "kinetic_energy.asc",
                           "tillage_time.asc"}) {
    halvo_test::writeGridOverZones(basin.file("zone.asc"), basin.file(grid),
                                   [](int, double) { return 0.0; });
  }
}

// Sets the line of halvovcz's storage content file that ends in `label`
// to `line` (several lines when it holds line feeds).
void setTopmodelStoredLine(BadInputBasin& basin, const std::string& label,
                           const std::function<std::string(const std::string&)>& line) {
  std::string content = readTextFile(basin.file("storage_content.txt"));
  const std::size_t at = content.find(label + "\n");
  ASSERT_NE(at, std::string::npos) << label;
  const std::size_t start = content.rfind('\n', at) + 1;
  const std::size_t end = at + label.size();
  content.replace(start, end - start, line(content.substr(start, end - start)));
  writeTextFile(basin.file("storage_content.txt"), content);
}

// The line (from 1) of the surface-routing velocity stack (levels 0..10 a
// cell) that holds `level` of the first cell of the basin.
int firstBasinVelocityLine(int level) {
  constexpr int kVelocityLevelsPerCell = 11;
  const auto [row, col] = halvo_test::firstBasinCell();
  return kStackHeaderLines + ((row - 1) * kExampleColumns + (col - 1)) * kVelocityLevelsPerCell +
         level + 1;
}

// The value of the example's first basin cell in the text grid `name`.
double firstBasinCellValue(BadInputBasin& basin, const std::string& name) {
  const auto [row, col] = halvo_test::firstBasinCell();
  double value = 0.0;
  withGridCells(readTextFile(basin.file(name)), [&](int r, int c, const std::string& v) {
    if (r == row && c == col) value = std::stod(v);
    return v;
  });
  return value;
}

// The ground of the example's first basin cell [m].
double firstBasinCellGround(BadInputBasin& basin) { return firstBasinCellValue(basin, "dem.asc"); }

struct StartStateCase {
  const char* what;
  std::function<void(BadInputBasin&)> makeWrong;
  int code;
  std::vector<std::string> message;  // fragments of one FATAL entry
  Program program = Program::halvovzo;
};

TEST(StartStateEndToEnd, AStartStateOutsideWhatTheModelCanStartFromStopsTheRun) {
  const auto [row, col] = halvo_test::firstBasinCell();
  const std::string cell = "row " + std::to_string(row) + ", col " + std::to_string(col);
  const StartStateCase cases[] = {
      {"one cell of the groundwater table at 1e30",
       [](BadInputBasin& b) { setFirstBasinCell(b, "gwstand.asc", "1e30"); }, 22,
       {"gwstand.asc (groundwater_distance) holds 1e+30 in " + cell,
        "m (from the bottom of the soil column to the surface)"}},
      {"the heads of the lower aquifer all no-data",
       [](BadInputBasin& b) {
         writeTextFile(b.file("gwhead2.asc"),
                       withGridCells(readTextFile(b.file("gwhead2.asc")),
                                     [](int, int, const std::string&) { return "-9999"; }));
       },
       22, {"gwhead2.asc (gw_head_2) holds no value (-9999)", "a start state needs a value"}},
      {"a start-state grid with another cell size",
       [](BadInputBasin& b) { b.replace("gwtheta.asc", "cellsize\t100.000000", "cellsize\t50"); },
       24, {"gwtheta.asc", "never resampled", "cellsize 50", "cellsize 100"}},
      {"a reservoir volume of -1e30 in the storage file",
       [](BadInputBasin& b) {
         setStoredWord(b, "[routing_model]", "(reservoir 1)", 0, "-1e30");
       },
       71, {"reservoir volume in file", kStorageFile, "-1e+30 is out of range",
            "accepted are values from 0 to 1e+14 m3"}},
      {"NaN in a stack",
       [](BadInputBasin& b) { replaceLine(b, "theta.stack", firstBasinCellLine(3), "nan"); }, 22,
       {"theta.stack", "line " + std::to_string(firstBasinCellLine(3)), "not a finite number"}},
      {"NaN in the storage file's soil section",
       [](BadInputBasin& b) { setStoredWord(b, "[unsatzon_model]", "(QDd[0][1])", 0, "nan"); }, 71,
       {kStorageFile, "QDd"}},
      {"NaN in the water in transit of the storage file's surface-routing section",
       [](BadInputBasin& b) {
         setStoredWord(b, "[SurfaceRoutingModel]", "(zoneFZT_QD.n/", 1, "nan");
       },
       71, {kStorageFile, "section [SurfaceRoutingModel], line", "it does not begin with 5 numbers",
            "(zoneFZT_QD.n/.sx/.zonenwert/.rel/.RelCellSum)"}},
      {"one extra line in a stack",
       [](BadInputBasin& b) {
         replaceLine(b, "hhyd.stack", firstBasinCellLine(2), "500\n500");
       },
       22, {"hhyd.stack", "holds a value after the last of the 80 columns x 60 rows x 13 values"}},
      {"one cell of the aquifer exchange at -0.001 m/s",
       [](BadInputBasin& b) { setFirstBasinCell(b, "deltagw.asc", "-0.001"); }, 22,
       {"deltagw.asc (baseflow) holds -0.001 in " + cell,
        "m/s (with groundwater flow: the pore volume of the column in one step, either way)"}},
      {"a river flow of 2^31 in the storage file",
       [](BadInputBasin& b) {
         setStoredWord(b, "[routing_model]", "(riverflow_table[1].flow_mm[1])", 0, "2147483648");
       },
       71, {"river flow in file", kStorageFile, "2147483648 is out of range",
            "accepted are values from 0 to 1e+05 mm per step"}},
      // The start grids of the other sub-models: read as they are stored,
      // never resampled, every cell of the basin with a value.
      {"the snow cover on cells of half the size",
       [](BadInputBasin& b) {
         b.replace("snow_solid.asc", "cellsize\t100.000000", "cellsize\t50");
       },
       24, {"snow_solid.asc", "never resampled", "cellsize 50", "cellsize 100"}},
      {"a cell of the snow cover without snow water equivalent",
       [](BadInputBasin& b) { setFirstBasinCell(b, "snow_solid.asc", "-9999"); }, 22,
       {"snow_solid.asc (snowstorage_solid) holds no value (-9999) in " + cell,
        "accepted are values from 0 to 1e+07 mm (snow water equivalent)"}},
      // The example's snow holds 185 mm of solid water in the first cell:
      // no snow holds more liquid water than its own water equivalent,
      // whatever its CWH.
      {"more liquid water than the snow of its cell",
       [](BadInputBasin& b) { setFirstBasinCell(b, "snow_liquid.asc", "200"); }, 22,
       {"snow_liquid.asc (snowstorage_liquid) holds 200 in " + cell,
        "accepted are values from 0 to 185.3",
        "at most the cell&apos;s solid water equivalent of 185.3"}},
      {"more liquid water than the snow of its cell in halvovcz",
       [](BadInputBasin& b) { setFirstBasinCell(b, "snow_liquid_topmodel.asc", "1e4"); }, 22,
       {"snow_liquid_topmodel.asc (snowstorage_liquid) holds 10000 in " + cell},
       Program::halvovcz},
      {"a negative snow age",
       [](BadInputBasin& b) { setFirstBasinCell(b, "snow_age.asc", "-3"); }, 22,
       {"snow_age.asc (snow_age) holds -3 in " + cell, "d (days since the last snowfall)"}},
      {"the canopy's water on cells of half the size",
       [](BadInputBasin& b) { b.replace("is.asc", "cellsize\t100.000000", "cellsize\t50"); }, 24,
       {"is.asc", "never resampled", "cellsize 50"}},
      {"a cell of the canopy's snow load without a value",
       [](BadInputBasin& b) { setFirstBasinCell(b, "scn_load.asc", "-9999"); }, 22,
       {"scn_load.asc (Snow_canopy_load) holds no value (-9999) in " + cell,
        "mm (snow held by the crowns"}},
      {"a canopy snow albedo of 2",
       [](BadInputBasin& b) { setFirstBasinCell(b, "scn_albedo.asc", "2"); }, 22,
       {"scn_albedo.asc (Snow_canopy_albedo) holds 2 in " + cell, "accepted are values from 0 to 1"}},
      {"the sealing's rain pause on cells of half the size",
       [](BadInputBasin& b) {
         readStoredSealing(b);
         b.replace("rain_pause.asc", "cellsize 100.0", "cellsize 50");
       },
       24, {"rain_pause.asc", "never resampled", "cellsize 50"}},
      {"a cell of the sealing's rain energy without a value",
       [](BadInputBasin& b) {
         readStoredSealing(b);
         setFirstBasinCell(b, "kinetic_energy.asc", "-9999");
       },
       22, {"kinetic_energy.asc (KineticEnergy) holds no value (-9999) in " + cell,
            "J/m2 (rain energy of the event)"}},
      {"a negative time since the last tillage",
       [](BadInputBasin& b) {
         readStoredSealing(b);
         setFirstBasinCell(b, "tillage_time.asc", "-1");
       },
       22, {"tillage_time.asc (TimeSinceLastSoilTillage) holds -1 in " + cell}},
      {"soil temperatures of -300 deg C",
       [](BadInputBasin& b) { replaceLine(b, "temper.stack", firstBasinCellLine(2), "-300"); }, 22,
       {"temper.stack (Soil_Temperature_Stack) holds -300 in " + cell + ", level 2",
        "accepted are values from -100 to 100 deg C"}},
      // The aquifer's heads: from its base less its thickness (25 m and
      // 4.6 m of soil: 49.2 m below the ground) to 100 m above the highest
      // ground of the basin.
      {"a head of the deep aquifer far below its base",
       [](BadInputBasin& b) { setFirstBasinCell(b, "gwhead2.asc", "-4000"); }, 22,
       {"gwhead2.asc (gw_head_2) holds -4000 in " + cell,
        "m (from the aquifers&apos; base less their thickness"}},
      {"a head 5000 m above the ground",
       [](BadInputBasin& b) {
         const auto [row, col] = halvo_test::firstBasinCell();
         double ground = 0.0;
         withGridCells(readTextFile(b.file("dem.asc")), [&](int r, int c, const std::string& v) {
           if (r == row && c == col) ground = std::stod(v);
           return v;
         });
         setFirstBasinCell(b, "gwhead1_old.asc", numberText(ground + 5000.0));
       },
       22, {"gwhead1_old.asc (gw_head_old_1) holds", "to 100 m above the cell&apos;s ground"}},
      // Judged by the cell's own ground, not by the highest of the basin
      // (over 150 m above the first cell's).
      {"a head 150 m above its cell's ground",
       [](BadInputBasin& b) {
         setFirstBasinCell(b, "gwhead2.asc", numberText(firstBasinCellGround(b) + 150.0));
       },
       22, {"gwhead2.asc (gw_head_2) holds", "in " + cell,
            "to 100 m above the cell&apos;s ground or fixed head)"}},
      // Standard grids read as the state a run starts from (read code 1):
      // read exactly, every cell of the basin with a value in its range.
      {"a leaf-out day of 2.5",
       [](BadInputBasin& b) { setFirstBasinCell(b, "Pheno_start1.asc", "2.5"); }, 22,
       {"Pheno_start1.asc (Pheno_start1) holds 2.5 in " + cell,
        "accepted are whole numbers from 1 to 366 (day of the year of the leaf-out), or -1 (not "
        "given)"}},
      {"a leaf-out day of 500 in halvovcz",
       [](BadInputBasin& b) { setFirstBasinCell(b, "Pheno_start1_topmodel.asc", "500"); }, 22,
       {"Pheno_start1_topmodel.asc (Pheno_start1) holds 500 in " + cell},
       Program::halvovcz},
      {"a leaf-out day of -1e30",
       [](BadInputBasin& b) { setFirstBasinCell(b, "Pheno_start1.asc", "-1e30"); }, 22,
       {"Pheno_start1.asc (Pheno_start1) holds -1e+30 in " + cell}},
      {"a forcing sum of -1e4",
       [](BadInputBasin& b) { setFirstBasinCell(b, "SumOfForcingUnits1.asc", "-1e4"); }, 22,
       {"SumOfForcingUnits1.asc (SumOfForcingUnits1) holds -10000 in " + cell,
        "accepted are values from 0 to 1e+06 forcing units (summed since the reset), or -1"}},
      {"the forcing sums on cells of half the size",
       [](BadInputBasin& b) {
         b.replace("SumOfForcingUnits1.asc", "cellsize\t100.000000", "cellsize\t50");
       },
       24, {"SumOfForcingUnits1.asc", "never resampled", "cellsize 50"}},
      {"a cell of the water on the surface without a value",
       [](BadInputBasin& b) { setFirstBasinCell(b, "surfstor.asc", "-9999"); }, 22,
       {"surfstor.asc (SurfStorSiltingUp) holds no value (-9999) in " + cell,
        "mm (water on the surface)"}},
      {"water on the surface of two kilometres",
       [](BadInputBasin& b) { setFirstBasinCell(b, "surfstor.asc", "2e6"); }, 22,
       {"surfstor.asc (SurfStorSiltingUp) holds 2e+06 in " + cell,
        "accepted are values from 0 to 1e+06 mm (water on the surface)"}},
      {"the water on the surface on cells of half the size",
       [](BadInputBasin& b) { b.replace("surfstor.asc", "cellsize\t100.000000", "cellsize\t50"); },
       24, {"surfstor.asc", "never resampled", "cellsize 50"}},
      {"a surface velocity of -3 m/s",
       [](BadInputBasin& b) {
         replaceLine(b, "surf_velocity.stack", firstBasinVelocityLine(3), "-3");
       },
       22, {"surf_velocity.stack (SurfaceRoutingVelocity) holds -3 in " + cell + ", level 3",
            "accepted are values from 0 to 100 m/s"}},
      {"a surface velocity of 1e30 m/s",
       [](BadInputBasin& b) {
         replaceLine(b, "surf_velocity.stack", firstBasinVelocityLine(8), "1e30");
       },
       22, {"surf_velocity.stack (SurfaceRoutingVelocity) holds 1e+30 in " + cell + ", level 8"}},
      // halvovcz's root zone.
      {"a root depth of 0",
       [](BadInputBasin& b) { setFirstBasinCell(b, "root_depth1.asc", "0"); }, 22,
       {"root_depth1.asc (root_depth1) holds 0 in " + cell, "accepted are values from 0.01 to 100 m"},
       Program::halvovcz},
      {"a cell of the root depth without a value",
       [](BadInputBasin& b) { setFirstBasinCell(b, "root_depth1.asc", "-9999"); }, 22,
       {"root_depth1.asc (root_depth1) holds no value (-9999) in " + cell}, Program::halvovcz},
      {"an available soil moisture of 2^31",
       [](BadInputBasin& b) {
         setFirstBasinCell(b, "available_soil_moisture.asc", "2147483648");
       },
       22, {"available_soil_moisture.asc (available_soil_moisture) holds 2147483648 in " + cell,
            "accepted are values from 0 to 1e+05 mm"},
       Program::halvovcz},
      {"a relative soil storage of 5",
       [](BadInputBasin& b) { setFirstBasinCell(b, "soil_storage.asc", "5"); }, 22,
       {"soil_storage.asc (soil_storage) holds 5 in " + cell, "accepted are values from 0 to 1"},
       Program::halvovcz},
      {"the available soil moisture on cells of half the size",
       [](BadInputBasin& b) {
         b.replace("available_soil_moisture.asc", "cellsize\t100.000000", "cellsize\t50");
       },
       24, {"available_soil_moisture.asc", "never resampled", "cellsize 50"}, Program::halvovcz},
      // The storage content file: each line matched by its label.
      {"a line of the soil's section given twice",
       [](BadInputBasin& b) {
         std::string content = readTextFile(b.file(kStorageFile));
         const std::size_t at = content.find("(QDd[0][2])\n");
         const std::size_t start = content.rfind('\n', at) + 1;
         content.insert(start, content.substr(start, at + 12 - start));
         writeTextFile(b.file(kStorageFile), content);
       },
       71, {kStorageFile, "section [unsatzon_model]", "(QDd[0][2])",
            "repeats the line before it", "&quot;(QIi[0][2])&quot;"}},
      // halvovcz's inactive store below the roots holds the root zone's
      // capacity the roots gave up as they deepened: on 1 January they are
      // as shallow as their vegetation makes them, and the store is empty.
      {"halvovcz's inactive store holding the root zone's capacity",
       [](BadInputBasin& b) {
         setFirstBasinCell(b, "nfkia.asc",
                           numberText(firstBasinCellValue(b, "available_soil_moisture.asc")));
       },
       22, {"nfkia.asc (inaktive_field_capacity) holds ", "in " + cell + ", a cell of the model area",
            "mm (the root zone&apos;s capacity given up as the roots deepened from their "
            "shallowest depth of the year, "},
       Program::halvovcz},
      {"halvovcz's inactive store holding 1e6 mm",
       [](BadInputBasin& b) { setFirstBasinCell(b, "nfkia.asc", "1e6"); }, 22,
       {"nfkia.asc (inaktive_field_capacity) holds 1e+06 in " + cell}, Program::halvovcz},
      {"halvovcz's inactive store holding -1 mm",
       [](BadInputBasin& b) { setFirstBasinCell(b, "nfkia.asc", "-1"); }, 22,
       {"nfkia.asc (inaktive_field_capacity) holds -1 in " + cell}, Program::halvovcz},
      // halvovcz: its stored cell stores and its storage content file.
      {"halvovcz's interflow store on cells of half the size",
       [](BadInputBasin& b) { b.replace("sif.asc", "cellsize\t100.000000", "cellsize\t50"); }, 24,
       {"sif.asc", "never resampled", "cellsize 50"}, Program::halvovcz},
      {"a cell of halvovcz's interflow store without a value",
       [](BadInputBasin& b) { setFirstBasinCell(b, "sif.asc", "-9999"); }, 22,
       {"sif.asc (interflow_storage) holds no value (-9999) in " + cell,
        "mm (up to the subbasin&apos;s SD_QI_lim)"},
       Program::halvovcz},
      {"NaN in halvovcz's slow baseflow store",
       [](BadInputBasin& b) {
         setTopmodelStoredLine(b, "(QBB[2])", [](const std::string&) { return "nan (QBB[2])"; });
       },
       71, {"storage_content.txt, section [soil_model], line", "nan (QBB[2])",
            "does not begin with a number"},
       Program::halvovcz},
      {"a negative mean deficit that saturates the whole subbasin",
       [](BadInputBasin& b) {
         setTopmodelStoredLine(b, "(SDmean[1])",
                               [](const std::string&) { return "-77 (SDmean[1])"; });
       },
       71, {"storage_content.txt, section [soil_model], line", "SDmean[1]", "-77 is out of range",
            "mm (from the mean of the subbasin&apos;s cell deficits in the grid sd.asc, each "
            "taken up to SD_QI_lim)"},
       Program::halvovcz},
      // The cells of subbasin 1 stored in sd.asc lie mostly above its
      // SD_QI_lim of 20 mm: no step leaves its mean near 0, let alone below.
      {"a mean deficit of -1 mm, which no step leaves beside the stored cells",
       [](BadInputBasin& b) {
         setTopmodelStoredLine(b, "(SDmean[1])",
                               [](const std::string&) { return "-1 (SDmean[1])"; });
       },
       71, {"storage_content.txt, section [soil_model], line 35, SDmean[1]: the value -1 is out "
            "of range; accepted are values from 19.57", "the grid sd.asc"},
       Program::halvovcz},
      {"a mean deficit of the subbasin's outlet below its stored cells' deficits",
       [](BadInputBasin& b) {
         setTopmodelStoredLine(b, "(SDmean[3])",
                               [](const std::string&) { return "5 (SDmean[3])"; });
       },
       71, {"line 45, SDmean[3]: the value 5 is out of range"},
       Program::halvovcz},
      // Cells from the parameters: near a mean of 0 the example's baseflow
      // alone drains more than 10 mm a day from every subbasin.
      {"a mean deficit of -1 mm read without the cells' deficits",
       [](BadInputBasin& b) {
         b.replace("small_basin_topmodel.ctl", "1               start state: read the state grids",
                   "2               start state: read the state grids");
         setTopmodelStoredLine(b, "(SDmean[1])",
                               [](const std::string&) { return "-1 (SDmean[1])"; });
       },
       71, {"line 35, SDmean[1]: the value -1 is out of range; accepted are values from -1e-09 "
            "to 1e+06 mm (from the lowest mean a step leaves with the subbasin&apos;s baseflow, "
            "its cells&apos; deficits spread by their topographic index)"},
       Program::halvovcz},
      {"a line of halvovcz's section given twice",
       [](BadInputBasin& b) {
         setTopmodelStoredLine(b, "(QD[1])",
                               [](const std::string& line) { return line + "\n" + line; });
       },
       71, {"storage_content.txt, section [soil_model]", "repeats the line before it",
            "&quot;(zone 2 and maxzeit)&quot;"},
       Program::halvovcz},
      {"a stored parameter of another configuration",
       [](BadInputBasin& b) {
         setTopmodelStoredLine(b, "(k_ELS_QD:\trecession constant surface flow)",
                               [](const std::string& line) {
                                 std::string changed = line;
                                 changed.replace(0, 3, "360");
                                 return changed;
                               });
       },
       71, {"reading k_ELS_QD of subbasin 1: this run&apos;s value is 720, the file&apos;s 360, "
            "both min (the control file&apos;s hours times 60)",
            "storage_content.txt, section [soil_model], line 23"},
       Program::halvovcz},
  };
  for (const StartStateCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.makeWrong(basin);
    halvo_test::expectStopWithFatalEntry(basin, c.program, c.code, c.message);
  }
}

// What a run leaves as its end state starts the next run: a table at the
// column's bottom, a saturated layer, an empty pond are all read back.
TEST(StartStateEndToEnd, TheEndStateOfARunStartsTheNext) {
  BadInputBasin basin;
  const BadInputRun first = basin.run(Program::halvovzo);
  ASSERT_EQ(first.exitCode, 0) << halvo_test::outputTail(first.output);
  const std::filesystem::path folder = std::filesystem::path(basin.file("")).parent_path();
  int copied = 0;
  for (const char* name : {"theta.stack", "hhyd.stack", "gwstand.asc", "gwtheta.asc",
                           "gwlevel.asc", "deltagw.asc", "pond.asc", "gwhead1.asc",
                           "gwhead1_old.asc", "gwhead2.asc", "gwhead2_old.asc", kStorageFile}) {
    const std::filesystem::path written = folder / "output" / name;
    ASSERT_TRUE(std::filesystem::exists(written)) << name;
    std::filesystem::copy_file(written, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
    ++copied;
  }
  ASSERT_EQ(copied, 12);
  const BadInputRun next = basin.run(Program::halvovzo);
  for (const std::string& fault : halvo_test::faultsOf(next)) ADD_FAILURE() << fault;
  EXPECT_EQ(next.exitCode, 0) << halvo_test::outputTail(next.output);
}


// A table without the goodness of fit that closes the routed discharges
// (from its first line of dashes on): over three days its sums of squares
// take the last bit of the channels' sum, whose order follows the order of
// the tributary lines (so with a computed start as well).
std::string withoutGoodnessOfFit(const std::string& table) {
  return table.substr(0, table.find("\n----------"));
}

// A storage content file edited on Windows (carriage returns) or with
// blanks at the ends of its lines reads as the file the model wrote, and
// the tributary lines of [routing_model] may stand in another order than
// in the run that wrote the state: each run's results are those of the
// plain form, byte for byte (the storage file it writes at the end keeps
// the channels in its own order).
TEST(StartStateEndToEnd, StoredStatesInAnotherValidFormRunToTheSameResults) {
  struct Variant {
    const char* what;
    Program program;
    std::function<void(BadInputBasin&)> edit;
  };
  const auto everyLine = [](BadInputBasin& b, const std::string& name, const std::string& end) {
    std::string content = readTextFile(b.file(name));
    std::string edited;
    for (char ch : content) edited += ch == '\n' ? end + "\n" : std::string(1, ch);
    writeTextFile(b.file(name), edited);
  };
  const Variant variants[] = {
      {"halvovcz's file with Windows line ends", Program::halvovcz,
       [&](BadInputBasin& b) { everyLine(b, "storage_content.txt", "\r"); }},
      {"halvovcz's file with trailing blanks", Program::halvovcz,
       [&](BadInputBasin& b) { everyLine(b, "storage_content.txt", " \t "); }},
      {"halvovzo's file with Windows line ends", Program::halvovzo,
       [&](BadInputBasin& b) { everyLine(b, kStorageFile, "\r"); }},
      {"the tributaries in another order", Program::halvovzo,
       [](BadInputBasin& b) {
         std::string control = readTextFile(b.file("small_basin.ctl"));
         const std::size_t first = control.find("OL 1 (");
         const std::size_t second = control.find("OL 2 (");
         ASSERT_LT(first, second);
         const std::size_t secondEnd = control.find('\n', second) + 1;
         const std::string lineOne = control.substr(first, second - first);
         const std::string lineTwo = control.substr(second, secondEnd - second);
         control.replace(first, secondEnd - first, lineTwo + lineOne);
         writeTextFile(b.file("small_basin.ctl"), control);
       }},
  };
  // Each variant on its own: a failed one leaves the others to be tried.
  const auto compare = [](const Variant& v, const BadInputRun& plain) {
    BadInputBasin basin;
    v.edit(basin);
    const BadInputRun run = basin.run(v.program);
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    ASSERT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    const std::map<std::string, std::string> expected(plain.outputs.begin(),
                                                      plain.outputs.end());
    const std::map<std::string, std::string> outputs(run.outputs.begin(), run.outputs.end());
    ASSERT_EQ(outputs.size(), expected.size());
    for (const auto& [name, content] : outputs) {
      if (name == kStorageFile) continue;
      const auto found = expected.find(name);
      ASSERT_NE(found, expected.end()) << name;
      EXPECT_TRUE(withoutGoodnessOfFit(content) == withoutGoodnessOfFit(found->second)) << name;
    }
  };
  for (const Program program : {Program::halvovzo, Program::halvovcz}) {
    const BadInputRun plain = BadInputBasin().run(program);
    ASSERT_EQ(plain.exitCode, 0) << halvo_test::outputTail(plain.output);
    for (const Variant& v : variants) {
      if (v.program != program) continue;
      SCOPED_TRACE(v.what);
      compare(v, plain);
    }
  }
}

// The glacier example (soil off) over three days of October 2000 writes its
// glaciers' state at the end; a run of the next three days reads it back
// (read grid parameter 1 of [ice_firn]). The state as written starts the
// run, and so does a mass balance one of whose two grids holds no value
// where the other holds one; a grid of another cell size, or a cell of the
// glaciers' subbasins without snow or without any balance, stops it.
TEST(StartStateEndToEnd, AGlacierStateOutsideWhatTheModelCanStartFromStopsTheRun) {
  namespace fs = std::filesystem;
  const char* const kGlacierGrids[] = {"mass_balance.asc", "old_mass_balance.asc",
                                       "snow_solid_on_glacier.asc", "snow_liquid_on_glacier.asc",
                                       "snow_on_glacier.asc", "firn.stk"};
  const auto prepare = [&](const fs::path& folder, bool first) {
    halvo_test::copyGlacierExample(folder);
    std::string control = readTextFile((folder / "glacier_basin.ctl").string());
    halvo_test::switchOffSubmodels(control, {"unsatzon_model"});
    halvo_test::replaceOnce(control, "31      end day\n12      end month\n2003    end year",
                            first ? "3       end day\n10      end month\n2000    end year"
                                  : "6       end day\n10      end month\n2000    end year");
    for (const char* grid : kGlacierGrids) {
      const std::string line = std::string(grid) + " ";
      const std::size_t at = control.find(line);
      ASSERT_NE(at, std::string::npos) << grid;
      const std::size_t code = control.find('\n', at) + 1;
      control.replace(code, 1, "3");
    }
    if (!first) {
      halvo_test::replaceOnce(control, "1       start day\n10      start month",
                              "4       start day\n10      start month");
      halvo_test::replaceOnce(control,
                              "0               read grid parameter for glacier model: start the "
                              "firn and the balance afresh",
                              "1               read grid parameter for glacier model: the stored "
                              "glaciers");
    }
    writeTextFile((folder / "glacier_basin.ctl").string(), control);
  };
  halvo_test::TempDir root;
  const fs::path first = root.path() / "first";
  fs::create_directories(first);
  prepare(first, true);
  const halvo_test::CommandResult firstRun =
      halvo_test::runHalvovzoIn(first, "glacier_basin.ctl", "OMP_NUM_THREADS=1");
  ASSERT_EQ(firstRun.exitCode, 0) << halvo_test::outputTail(firstRun.output);

  // The first cell of the glaciers' subbasins, row by row.
  std::pair<int, int> cell{0, 0};
  withGridCells(readTextFile((first / "zone.asc").string()),
                [&](int r, int c, const std::string& value) {
                  if (cell.first == 0 && value != "-9999") cell = {r, c};
                  return value;
                });
  const std::string place =
      "row " + std::to_string(cell.first) + ", col " + std::to_string(cell.second);
  const auto setCell = [&](const fs::path& file, const std::string& value) {
    writeTextFile(file.string(), withGridCells(readTextFile(file.string()),
                                               [&](int r, int c, const std::string& old) {
                                                 return r == cell.first && c == cell.second
                                                            ? value
                                                            : old;
                                               }));
  };
  struct GlacierCase {
    const char* what;
    std::function<void(const fs::path&)> makeWrong;
    int code;
    std::vector<std::string> message;  // empty: the run ends with 0
  };
  const GlacierCase cases[] = {
      {"the state as written", [](const fs::path&) {}, 0, {}},
      {"one of the two balances without a value",
       [&](const fs::path& f) { setCell(f / "old_mass_balance.asc", "-9999"); }, 0, {}},
      {"the snow on the glaciers on cells of half the size",
       [](const fs::path& f) {
         std::string text = readTextFile((f / "snow_solid_on_glacier.asc").string());
         halvo_test::replaceOnce(text, "cellsize\t100.000000", "cellsize\t50");
         writeTextFile((f / "snow_solid_on_glacier.asc").string(), text);
       },
       24, {"snow_solid_on_glacier.asc", "never resampled", "cellsize 50"}},
      {"a cell of the glaciers' subbasins without snow on the glacier",
       [&](const fs::path& f) { setCell(f / "snow_liquid_on_glacier.asc", "-9999"); }, 22,
       {"snow_liquid_on_glacier.asc (LiquidSnowStorage_onGlacier) holds no value (-9999) in " +
        place}},
      {"a cell without any mass balance",
       [&](const fs::path& f) {
         setCell(f / "mass_balance.asc", "-9999");
         setCell(f / "old_mass_balance.asc", "-9999");
       },
       22, {"mass_balance.asc (or, where it holds none, old_mass_balance.asc) (GlacierMassBalance) "
            "holds no value (-9999) in " + place}},
  };
  for (const GlacierCase& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir secondRoot;
    const fs::path second = secondRoot.path();
    prepare(second, false);
    for (const char* grid : kGlacierGrids) {
      fs::copy_file(first / "output" / grid, second / grid, fs::copy_options::overwrite_existing);
    }
    c.makeWrong(second);
    const halvo_test::CommandResult run = halvo_test::runHalvovzoIn(
        second, "glacier_basin.ctl -diagfile:diag.xml", "OMP_NUM_THREADS=1");
    EXPECT_EQ(run.exitCode, c.code) << halvo_test::outputTail(run.output);
    const std::string diagnostics = readTextFile((second / "diag.xml").string());
    for (const std::string& fragment : c.message) {
      bool found = false;
      for (const std::string& reason : halvo_test::fatalReasons(diagnostics)) {
        found = found || contains(reason, fragment);
      }
      EXPECT_TRUE(found) << fragment << "\n" << diagnostics.substr(0, 3000);
    }
  }
}

}  // namespace
