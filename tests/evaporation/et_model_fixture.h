/*
 * Sets up what a test needs to construct the evapotranspiration model without a full run. EtBasin
 * fills the registry and the settings in its constructor; a test then alters grids, layers or an
 * EtSection, and build writes the section to the control file and constructs the model from it.
 * The settings and the registry point into the EtBasin object, so it has to stay in place and
 * outlive the model.
 */
#pragma once
// The evapotranspiration model on a basin of 2 rows and 3 columns: cell
// (2,3) lies outside (zone nodata), zone 1 fills row 1, zone 2 the rest. The
// registry holds the zone grid, the elevation model (500 m) and the inputs
// of a Penman-Monteith run with one vegetation layer, every cell alike; a
// test changes cells or leaves grids out. The control file holds
// [evapotranspiration] as written by `EtSection`.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "evaporation/evapotranspiration_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"
#include "tables/multilayer_landuse_record.h"

namespace et_test {

using halvo_test::N;
constexpr int kRows = 2;
constexpr int kCols = 3;

// Lines of [evapotranspiration] after the section head.
struct EtSection {
  int flowControl = 1;
  double interval = 1440.0;
  std::string method = "1";
  std::string pec = "1 1 1 1 1 1 1 1 1 1 1 1";
  std::string fh = "0.33 0.33 0.33 0.33 0.33 0.33 0.33 0.33 0.33 0.33 0.33 0.33";
  std::string fk = "1.0";
  std::string etpName = "etp.grd";
  std::string radiation = "0.2 0.5 0.3 0.0";
  std::string sunshine = "0.072 -0.808 1.749 -0.239";
  std::string amplitudes = "0 0 0 0 0 0 0 0 0 0 0 0";
  std::string split = "0.5 0.0";
  std::string evarStatistics = "evar.sta 0";
  std::string eipStatistics = "eip.sta 0";
  std::string optionalLines;  // after the amplitude split: cloudiness, Hamon's open water

  std::string text() const {
    std::string t = "[evapotranspiration]\n" + std::to_string(flowControl) + " flow control\n" +
                    std::to_string(interval) + " time interval\n";
    // A loop over a braced list needs elements of one type, which is why the bare literals are
    // wrapped in std::string.
    for (const std::string& line :
         {method + " method", pec + " Hamon", fh + " Haude", fk + " fk", etpName,
          std::string("0"), std::string("etp.sta 2001"), std::string("etr.grd"), std::string("0"),
          std::string("etr.sta 0"), std::string("evap.grd"), std::string("0"),
          std::string("evap.sta 0"), std::string("evar.grd"), std::string("0"),
          evarStatistics, std::string("evrs.grd"), std::string("0"),
          std::string("evrs.sta 0"), std::string("eip.grd"), std::string("0"),
          eipStatistics, std::string("rgex.sta 0"), radiation + " r0..r3",
          sunshine + " CS", std::string("0.7 0.05 transmissivity"),
          std::string("3000 scale height"), amplitudes + " amplitudes", split + " split"}) {
      t += line + "\n";
    }
    // The line break before [after] also ends an optional line that lacks its own. The extra
    // section means that the tested one does not end with the file.
    return t + optionalLines + "\n[after]\n1\n";
  }
};

struct EtBasin {
  EtBasin() {
    folder = dir.path().string() + "/";
    // The cells are listed row by row: 1 1 1, then 2 2 and nodata.
    zoneGrid = halvo_test::gridOfCells(kRows, kCols, {1, 1, 1, 2, 2, N});
    zones = halvo_test::rankedZones(zoneGrid.get(), kRows, kCols, 100.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();
    // A given slot leaves nextIndex alone. The eight grids after this one take slots 3 to 10, and
    // the seven of layer 1 take slots 11 to 17.
    addGrid("[elevation_model]", 500.0, 2);
    addGrid("temperature", 15.0);
    addGrid("temperature_night", 15.0);
    addGrid("vapor_pressure", 10.0);
    addGrid("wind_speed", 2.0);
    addGrid("global_radiation", 3000.0);
    addGrid("sunshine_duration", 0.5);
    addGrid("albedo", 0.0);
    addGrid("SurfaceEvaporationResistance", 200.0);
    addLayer(1);

    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    settings.writeAsciiGrids = true;
    settings.defaultOutputDirectory = &folder;
  }

  // The vegetation grids of layer k: LAI 3, cover 1, rsc 60, rsi 20, z0 0.1 m.
  void addLayer(int k) {
    const std::string n = std::to_string(k);
    addGrid("landuse" + n, 1.0);
    addGrid("leaf_area_index" + n, 3.0);
    addGrid("root_depth" + n, 1.0);
    addGrid("vegetation_coverage_degree" + n, 1.0);
    addGrid("SurfaceCanopyResistance" + n, 60.0);
    addGrid("SurfaceIntercepResistance" + n, 20.0);
    addGrid("RoughnessLength" + n, 0.1);
  }
  // A multilayer land-use table whose one entry has `layers` layers.
  void useLayers(int layers) {
    multilayer.assign(2, MultilayerLanduseRecord{});
    multilayer[0].code = 1;
    multilayer[1].code = 1;
    multilayer[1].layerCount = layers;
    settings.multilayerLanduseTable = multilayer.data();
    addGrid("landuse", 1.0);
    for (int k = 2; k <= layers; ++k) addLayer(k);
  }

  // An index of 0 takes the next free slot. The returned matrix is the one the registry refers to,
  // so writing to its cells changes the model's input. The entry keeps a raw pointer, so the
  // matrix must keep its address when the vector grids grows.
  GridMatrix addGrid(const std::string& name, double value, int index = 0) {
    grids.push_back(
        halvo_test::gridOfCells(kRows, kCols, std::vector<double>(kRows * kCols, value)));
    GridRegistryEntry& entry = registry[index > 0 ? index : nextIndex++];
    entry.fileName = name + ".asc";
    entry.internalName = name;
    entry.data = grids.back().get();
    return entry.data;
  }
  // Empties the slot but keeps the matrix in grids, so pointers obtained earlier stay valid. The
  // slot is not handed out again, as nextIndex does not go back. ASSERT_GT returns from the
  // function on an unknown name, before slot 0 could be touched.
  void removeGrid(const std::string& name) {
    const int i = indexOf(name);
    ASSERT_GT(i, 0) << name;
    registry[i].fileName.reset();
    registry[i].internalName.reset();
    registry[i].data = nullptr;
  }
  // The search starts at slot 1, which leaves 0 free to mean not found. With equal names the
  // lowest slot wins.
  int indexOf(const std::string& name) const {
    for (int i = 1; i < MAX_GRIDS; ++i) {
      if (registry[i].internalName && *registry[i].internalName == name) return i;
    }
    return 0;
  }
  GridMatrix grid(const std::string& name) const {
    const int i = indexOf(name);
    return i > 0 ? registry[i].data : nullptr;
  }

  // For tests that expect a particular error. The preset -1 exposes a constructor that never sets
  // the value, and the control file is overwritten on each call, before the model is constructed.
  std::unique_ptr<verdunstungsmodellklasse> build(const EtSection& section, int& error) {
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    error = -1;
    return std::make_unique<verdunstungsmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                      "evapotranspiration", settings);
  }
  // For tests that need a working model. A nonzero error is recorded with the captured
  // diagnostics, but the model is still returned.
  std::unique_ptr<verdunstungsmodellklasse> build(const EtSection& section) {
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }

  // Members are destroyed from the bottom up, so settings and registry go before the grids they
  // point to, and the directory goes last. Likewise, outsideRun must come before settings, which
  // is initialized from it.
  halvo_test::TempDir dir;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  std::vector<OwnedGrid> grids;
  std::vector<MultilayerLanduseRecord> multilayer;
  GridRegistry registry;
  // Slots 1 and 2 belong to the zone grid and the elevation model.
  int nextIndex = 3;
  // The same 200 is passed to the model in build; change both together.
  StatisticsRegistry statistics{200};
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
};

// GoogleTest creates a new object for each test, so changed grids and settings do not carry over
// to the next one.
class EtModelTest : public ::testing::Test, public EtBasin {};

}  // namespace et_test
