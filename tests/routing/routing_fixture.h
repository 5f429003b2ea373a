#pragma once
// The routing model on a basin of 3 rows and 4 columns of 100 m cells:
// subbasin 1 fills row 1, subbasin 2 row 2, subbasin 3 row 3 but its last
// cell (areas 0.04, 0.04 and 0.03 km²). The control file holds
// [output_interval] and [routing_model] with the lines a test gives; the
// run's working directory is a temporary folder, where the tables of the
// channels are written.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/grid_registry.h"
#include "core/statistics_registry.h"
#include "core/tracer_definition.h"
#include "routing/routing_model.h"
#include "support/test_support.h"

namespace routing_test {

constexpr double N = kNodata;
constexpr int kRows = 3;
constexpr int kCols = 4;

// One OL item with ten channel values (catchment area `area` km²).
inline std::string olItem(int code, double area = 0.04, const std::string& slope = "0.001") {
  return "OL " + std::to_string(code) +
         " (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=" + slope +
         ", L=3000.0, AE=" + std::to_string(area) + ")";
}

// [routing_model] after its section head: table settings, table file,
// observed file, no column pairs, the offset, then `descriptions` and the
// line that ends them.
struct RoutingSection {
  int flowControl = 1;
  double interval = 60.0;
  std::string tableLine = "1.0 10000.0 20 4";
  std::vector<std::string> descriptions = {"TG 3 (AE=0.11, AF=1.0)", olItem(1), olItem(2)};
  std::string after = "\n[after_routing]\n1\n";

  std::string text() const {
    std::string t = "[output_interval]\n24\n0\n1 unit\n0\n[routing_model]\n" +
                    std::to_string(flowControl) + " flow control\n" + std::to_string(interval) +
                    " time interval\n" + tableLine + "\nrouted.sta 0\nobserved.dat\n0\n0\n";
    for (const std::string& line : descriptions) t += line + "\n";
    return t + after;
  }
};

class RoutingModelTest : public ::testing::Test {
 protected:
  RoutingModelTest() : cwd(dir.path()) {
    folder = dir.path().string() + "/";
    zoneGrid = halvo_test::gridOfCells(kRows, kCols,
                                       {1, 1, 1, 1,  //
                                        2, 2, 2, 2,  //
                                        3, 3, 3, N});
    zones = halvo_test::rankedZones(zoneGrid.get(), kRows, kCols, 100.0);
    registry[1].fileName = "zones.asc";
    registry[1].internalName = "[zone_grid]";
    registry[1].data = zoneGrid.get();

    settings.controlFilePath = dir.file("run.ctl");
    settings.gridRegistry = &registry;
    zones.attachTo(settings);
    settings.ncols = kCols;
    settings.nrows = kRows;
    settings.firstRow = 1;
    settings.lastRow = kRows;
    settings.cellsize = 100.0;
    settings.initialStateDirectory = &folder;
    settings.defaultOutputDirectory = &folder;
    // The routing model receives the run's start in place of the end date.
    settings.endDate.year = 2003;
    settings.endDate.month = 1;
    settings.endDate.day = 1;
    settings.endDate.hour = 1;
  }

  std::unique_ptr<abflussmodellklasse> build(const RoutingSection& section, int& error,
                                             int tracers = 0) {
    halvo_test::writeTextFile(settings.controlFilePath, section.text());
    error = -1;
    return std::make_unique<abflussmodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                 "routing_model", settings, tracers,
                                                 tracerTable.data(), 0);
  }
  std::unique_ptr<abflussmodellklasse> build(const RoutingSection& section) {
    int error = -1;
    auto model = build(section, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }
  int buildError(const RoutingSection& section) {
    int error = -1;
    auto model = build(section, error);
    return error;
  }
  std::string file(const std::string& name) const {
    return halvo_test::readTextFile(dir.file(name));
  }

  halvo_test::TempDir dir;
  halvo_test::WorkingDirectory cwd;
  std::string folder;
  halvo_test::CapturedDiagnostics diagnostics;
  OwnedGrid zoneGrid;
  ZoneTables zones;
  GridRegistry registry;
  StatisticsRegistry statistics{200};
  SubmodelSettings settings;
  std::vector<TracerDefinition> tracerTable = std::vector<TracerDefinition>(3);
};

}  // namespace routing_test
