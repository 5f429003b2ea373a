#pragma once
// The routing model on a basin of 3 rows and 4 columns of 100 m cells:
// subbasin 1 fills row 1, subbasin 2 row 2, subbasin 3 row 3 but its last
// cell (areas 0.04, 0.04 and 0.03 km²). The control file holds
// [output_interval] and [routing_model] with the lines a test gives; the
// run's working directory is a temporary folder, where the tables of the
// channels are written.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/grid_registry.h"
#include "core/run_files.h"
#include "core/statistics_registry.h"
#include "core/tracer_definition.h"
#include "routing/routing_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/zone_grids.h"

namespace routing_test {

using halvo_test::N;
constexpr int kRows = 3;
constexpr int kCols = 4;

// One OL item with ten channel values (catchment area `area` km²).
inline std::string olItem(int code, double area = 0.04, const std::string& slope = "0.001") {
  return "OL " + std::to_string(code) +
         " (kh=2.0, kv=10.0, Bm=3.0, Bv=30.0, Tm=1.0, Mm=30.0, Mv=15.0, I=" + slope +
         ", L=3000.0, AE=" + std::to_string(area) + ")";
}

// [output_interval] with the unit of the routed discharge, then
// [routing_model] after its section head: table settings, table file and its
// statistics code, observed file, the column pairs (subbasin code, column),
// the offset, then `descriptions` and the line that ends them.
struct RoutingSection {
  int flowControl = 1;
  double interval = 60.0;
  int dischargeUnit = 1;  // 1 m³/s, 0 mm per step
  std::string tableLine = "1.0 10000.0 20 4";
  std::string tableCode = "0";
  std::vector<std::pair<int, int>> observedColumns;
  int fitStartOffset = 0;
  std::vector<std::string> descriptions = {"TG 3 (AE=0.11, AF=1.0)", olItem(1), olItem(2)};
  std::string after = "\n[after_routing]\n1\n";

  std::string text() const {
    std::string t = "[output_interval]\n24\n0\n" + std::to_string(dischargeUnit) +
                    " unit\n0\n[routing_model]\n" + std::to_string(flowControl) +
                    " flow control\n" + std::to_string(interval) + " time interval\n" +
                    tableLine + "\nrouted.sta " + tableCode + "\nobserved.dat\n" +
                    std::to_string(observedColumns.size()) + "\n";
    for (const auto& [code, column] : observedColumns) {
      t += std::to_string(code) + " " + std::to_string(column) + "\n";
    }
    t += std::to_string(fitStartOffset) + "\n";
    for (const std::string& line : descriptions) t += line + "\n";
    return t + after;
  }
};

// Runoff [mm per step] of the three subbasins handed to a routing model
// without tracers.
struct WaterRunoff {
  std::vector<double> water = std::vector<double>(4, 0.0);
  double* components[1] = {water.data()};
  double** link() { return components; }
};

// Runoff [mm per step] of the three subbasins, water and one tracer.
struct Runoff {
  std::vector<double> water = std::vector<double>(4, 0.0);
  std::vector<double> tracer = std::vector<double>(4, 0.0);
  double* components[2] = {water.data(), tracer.data()};
  double** link() { return components; }
  void forStep(int step) {
    const double pulse = 30.0 * std::fabs(std::sin(step * 0.3)) + 0.01;
    water = {0.0, pulse, 0.5 * pulse, 0.2};
    tracer = {0.0, 1.0 + std::sin(step * 0.1), 2.0, 0.5};
  }
};

// Channels with delays and flood plains that change with the flow: two
// tributaries (one a SUMTRIB of 1 and 2 in the second network) and an
// inflow whose channel differs from the first channel.
inline std::vector<std::string> network(bool joined) {
  const std::string values =
      " (kh=2, kv=10, Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, I=0.01, L=3000, AE=0.04)";
  std::vector<std::string> lines = {"TG 3 (AE=0.11, AF=1.0)"};
  if (joined) {
    lines.push_back("SUMTRIB 1&2" + values);
  } else {
    lines.push_back("OL 1" + values);
    lines.push_back("OL 2 (kh=5, kv=10, Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, I=0.01, L=6000, "
                    "AE=0.04)");
  }
  lines.push_back(
      "ZL 1 (mode = constant 0.02, kh=3, kv=4, Bm=2, Bv=10, Tm=0.1, Mm=25, Mv=10, I=0.002, "
      "L=9000, AE=0.05)");
  return lines;
}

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
  RunFiles outsideRun;  // the record of what the modules read, which no run asks
  SubmodelSettings settings{outsideRun};
  std::vector<TracerDefinition> tracerTable = std::vector<TracerDefinition>(3);
};

// A model with one tracer routing `Runoff` through `network` descriptions.
class RoutedNetworkTest : public RoutingModelTest {
 protected:
  RoutedNetworkTest() {
    tracerTable[1].name = "tracer";
    tracerTable[1].statExt = "sta";
  }
  // A model of steps of `interval` [min].
  std::unique_ptr<abflussmodellklasse> started(const std::vector<std::string>& descriptions,
                                               int firstStep, double interval = 60.0) {
    RoutingSection section;
    section.descriptions = descriptions;
    section.interval = interval;
    int error = -1;
    auto model = build(section, error, 1);
    EXPECT_EQ(error, 0) << diagnostics.text();
    runoff.forStep(firstStep);
    model->linkDischargeInput(runoff.link());
    model->connectAbstractionsAndInitialize();
    model->setInitialised(1);
    return model;
  }
  // Routed water and tracer at the outlet, per step.
  std::vector<double> run(abflussmodellklasse& model, int first, int last) {
    std::vector<double> out;
    for (int step = first; step < last; ++step) {
      runoff.forStep(step);
      model.runTimeStep(step % 24, 1 + step / 24, 1, 2000);
      out.push_back(model.routedFlow[0][3]);
      out.push_back(model.routedFlow[1][3]);
    }
    return out;
  }

  Runoff runoff;
};

}  // namespace routing_test
