#pragma once
// The unsaturated zone on a small basin built in memory: 2 rows x 4 columns,
// one subbasin per cell (codes 1..8, or a grid the test gives), an elevation
// model, a slope grid and one soil type of five 0.2 m loam layers; the
// control file is written by the test from a section text with its parts
// replaceable.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"
#include "core/tracer_definition.h"
#include "core/zone_ranking.h"
#include "soil/unsaturated_zone_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "tables/soil_type_record.h"

namespace soil_test {

using halvo_test::N;
inline constexpr int kRows = 2;
inline constexpr int kCols = 4;

// Loam of five 0.2 m layers (van Genuchten m = 1 - 1/n).
inline const char* const kLoamEntry =
    "1 loam { method = MultipleHorizons; layers = 5; ksat = 1e-5; theta_sat = 0.43; "
    "theta_res = 0.078; alpha = 3.6; Par_n = 1.56; thickness = 0.2; }";

// [heat_transfer] with the heat transfer on (method 1) and its outputs.
inline const char* const kHeatTransferSection =
    "[heat_transfer]\n1\n1\n0\n0\n12\n-0.007\n800\n1500\n0.58\n1e-10\n0.5562\n2.33\n4187\n1940\n"
    "2090\n334000\n1000\n1.22\n0.5\n60\n1800\n1\n1\ntemper.txt\nthaw.sta 2001\ntemper.stack\n0\n"
    "thaw.asc\n0\nse.stack\n0\n";
// [LayeredSnowModel] and its properties: one snow type of three 0.1 m layers.
inline const char* const kLayeredSnowSections =
    "[LayeredSnowModel]\n1\n1\n500\n500\n-1\n0.02\n0.1\n1\n1\n"
    "swes.stack\n0\nswel.stack\n0\ntempsnow.stack\n0\nthetasnow.stack\n0\nhhydsnow.stack\n0\n"
    "hgeosnow.stack\n0\nqusnow.stack\n0\nthicksnow.stack\n0\ndenssnow.stack\n0\nupper.asc\n0\n"
    "[LayeredSnowProperties]\n1\n"
    "1 snow { method = MultipleHorizons; layers = 3; ksat = 1e-4; theta_sat = 0.9; "
    "theta_res = 0.02; alpha = 10; Par_n = 2;\n  thickness = 0.1; DryDensity = 300; }\n";

// Parts of the control file that tests replace.
struct SoilSection {
  std::string head = "1\n1440\n";
  std::string methode = "2";
  std::string flags = "0\n0\n0\n0\n1e-9\n";  // interaction, pond, drainage, clay, k_sat clay
  std::string iniGwLevel = "2";
  std::string controlCell = "0 0";
  std::string codeRow = "1 8";
  // kelsqd, kelsqi, channel density, kelsqlat, QB-Red.Faktor, SnowRunoff_fraction
  std::vector<std::string> rows = {"2 1", "40 30", "1 1", "500 400", "1 1", "0.5 0.5"};
  std::string readStates = "0";
  std::string extraSections;  // after [unsatzon_model]
  std::string text() const;
};

class SoilModelTest : public ::testing::Test {
 protected:
  SoilModelTest();

  // Builds the model from `section`; `error` gets its result code.
  std::unique_ptr<unsatzonmodellklasse> build(const SoilSection& section, int& error);
  // As build, expecting success.
  std::unique_ptr<unsatzonmodellklasse> buildOk(const SoilSection& section);
  // Replaces the zone grid (codes per cell, row by row).
  void setZones(const std::vector<double>& cells);
  // Adds a grid of the basin's size to the registry.
  GridMatrix addGrid(const std::string& internalName, const std::vector<double>& cells);
  std::vector<double> cells(GridMatrix grid) const;
  // The registry's grid of that internal name (null when there is none).
  GridMatrix registered(const std::string& internalName) const;
  // Tracer `number` named "tr<number>", its tables and grids written to the
  // test folder; other fields as a test sets them.
  TracerDefinition tracerInFolder(int number) const {
    TracerDefinition d;
    d.name = "tr" + std::to_string(number);
    d.statExt = "sta";
    d.gridExt = "asc";
    d.path = folder;
    return d;
  }
  // `steps` hourly steps of 3 May 2003 from step 0, each cell's rain [mm]
  // given by `rain(step, row, col)` before the step; the runoff is routed.
  void runRainySteps(unsatzonmodellklasse& model, int steps,
                     const std::function<double(int, int, int)>& rain);
  std::string file(const std::string& name) const { return dir.file(name); }

  halvo_test::TempDir dir;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  GridRegistry registry;
  StatisticsRegistry statistics;
  std::vector<OwnedGrid> grids;
  ZoneTables zones;
  std::vector<SoilTypeRecord> soilTable;
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
};

}  // namespace soil_test
