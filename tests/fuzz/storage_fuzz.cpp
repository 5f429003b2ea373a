// Fuzz target of the storage content file readers of the sub-models that
// restart from it. The first byte chooses the section's reader, the rest is
// the file: 0 the snow model's glacier storages (static glaciers on the snow
// tests' basin of two subbasins), 1 the surface routing's flow-time zones and
// storages (3 x 3 basin of two subbasins), 2 the TOPMODEL soil model's
// subbasin state (its tests' basin of four subbasins), 3 the routing model's
// channels and reservoirs (its tests' basin: a routing subbasin with two
// reservoirs, one tracer, and one with two tributaries and an inflow), 4 the
// unsaturated zone's subbasin parameters and runoff routing (its tests'
// basin of two subbasins), 5 the routing model as 3 with the subbasins'
// river-flow records linked (as while groundwater flow runs: each tributary
// position's record follows its channel lines). Each model is built once per process and reads
// every input as at the start of a run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/river_flow_record.h"
#include "fuzz/fuzz_input.h"
#include "lateral/surface_routing_fixture.h"
#include "routing/routing_fixture.h"
#include "snow/snow_model_fixture.h"
#include "soil/soil_model_fixture.h"
#include "support/captured_diagnostics.h"
#include "topmodel/topmodel_fixture.h"

namespace {

// The snow tests' basin with static glaciers on two cells of subbasin 1.
class GlacierBasin : public snow_test::SnowModelTest {
 public:
  GlacierBasin() {
    addGrid("ice_firn", {1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, snow_test::N});
    halvo_test::writeTextFile(
        settings.controlFilePath,
        snow_test::SnowSection(1).text() +
            "[ice_firn]\n1 method\n6 DDFice\n5 DDFfirn\n4 DDFsnow\n2 MF\n0.1 Aice_min\n"
            "0.2 Aice_max\n0.05 Asnow_min\n0.1 Asnow_max\n10 kice_els\n20 kfirn_els\n"
            "5 ksnow_els\n1.5 initial Qice\n0.5 initial Qfirn\n0.25 initial Qsnow\n"
            "firnmelt.asc\n0\nqfirn.sta 0\nicemelt.asc\n0\nqice.sta 0\nqglac.txt 0\n1000 0.25\n");
    int error = -1;
    model = std::make_unique<schneemodellklasse>(error, diagnostics.get(), &statistics, 200,
                                                 "snow_model", settings);
    if (error != 0 || !model->hasGlacierGrid()) std::abort();
  }
  void TestBody() override {}
  std::string storageFile() const { return dir.file("storage"); }

  std::unique_ptr<schneemodellklasse> model;
};

struct SurfaceBasin {
  SurfaceBasin() {
    basin.zoneCells = {1, 1, 1, 1, 2, 2, 2, 2, 2};
    basin.extraGrids.push_back({"flow_times", {1, 1, 1, 1, 1, 2, 2, 3, 3}});
    model = basin.build(surface_routing_test::SurfaceSection{});
    if (model == nullptr) std::abort();
  }
  surface_routing_test::SurfaceBasin basin{3, 3};
  std::unique_ptr<surfaceroutingclass> model;
};

struct TopmodelSoil {
  TopmodelSoil() {
    basin.addGrid("flow_times", {3600, 1, 3601, 10800, 3600, 7200, 3600, topmodel_test::N, 3600,
                                 7200, 3600, 3600});
    model = basin.build(topmodel_test::SoilSection{});
    if (model == nullptr) std::abort();
  }
  topmodel_test::TopmodelBasin basin;
  std::unique_ptr<bodenmodellklasse> model;
};

// The routing tests' basin: routing subbasin 1 holds two reservoirs (one
// keeps a running average), subbasin 3 two tributaries and an inflow; water
// and one tracer.
class RoutingBasin : public routing_test::RoutingModelTest {
 public:
  explicit RoutingBasin(bool withRiverFlowRecords) {
    tracerTable[1].name = "tracer";
    tracerTable[1].statExt = "sta";
    const std::string values =
        " (kh=2, kv=10, Bm=1, Bv=20, Tm=0.05, Mm=30, Mv=10, I=0.01, L=300, AE=0.04)";
    routing_test::RoutingSection section;
    section.descriptions = {
        "TG 1 (AE=0.04, AF=1.0)",
        "SP 1 (file = sp1.txt V0 = 5000 C0 = 0 dTmin = 600 UseRunningAvg = 3)",
        "SP 2 (file = sp2.txt V0 = 8000 C0 = 0 dTmin = 600 UseRunningAvg = 0)",
        "TG 3 (AE=0.11, AF=1.0)",
        "OL 1" + values,
        "OL 2" + values,
        "ZL 1 (mode = constant 0.02, kh=3, kv=4, Bm=2, Bv=10, Tm=0.1, Mm=25, Mv=10, "
        "I=0.002, L=900, AE=0.05)"};
    section.after =
        "\n[abstraction_rule_reservoir_1]\n3\n0 0\n5000 0.01\n20000 0.05\n\n"
        "[abstraction_rule_reservoir_2]\n2\n0 0\n20000 0.04\n\n[end]\n";
    int error = -1;
    model = build(section, error, 1);
    if (error != 0) std::abort();
    // As at the start of a run: the channels' queues exist before the
    // state is read into them.
    model->linkDischargeInput(components);
    model->connectAbstractionsAndInitialize();
    if (withRiverFlowRecords) model->linkRiverFlowRecords(riverFlowRecords.data());
  }
  void TestBody() override {}
  std::string storageFile() const { return dir.file("state.txt"); }

  // Subbasin runoff of water and tracer (none: nothing is routed here).
  std::vector<double> water = std::vector<double>(4, 0.0);
  std::vector<double> tracer = std::vector<double>(4, 0.0);
  double* components[2] = {water.data(), tracer.data()};
  std::vector<RiverFlowRecord> riverFlowRecords = std::vector<RiverFlowRecord>(4);
  std::unique_ptr<abflussmodellklasse> model;
};

// The soil tests' basin as two subbasins of four cells (codes 1 and 8) with
// flow times of one to three hours and hourly steps.
class UnsaturatedZoneBasin : public soil_test::SoilModelTest {
 public:
  UnsaturatedZoneBasin() {
    setZones({1, 1, 1, 1, 8, 8, 8, 8});
    addGrid("flow_times", {0, 3600, 7200, 10800, 3600, 100, 7200, 3000});
    soil_test::SoilSection section;
    section.head = "1\n60\n";
    section.rows = {"2 1", "3 5", "0.02 0.02", "2 2", "0.05 0.05", "0.5 0.5"};
    int error = -1;
    model = build(section, error);
    if (error != 0) std::abort();
  }
  void TestBody() override {}
  std::string storageFile() const { return file("storage.txt_0"); }

  std::unique_ptr<unsatzonmodellklasse> model;
};

// The routing model writes its channel tables into the working folder while
// it is built: build it in its basin's folder, then return to the folder
// the fuzzer started in, whose relative paths it keeps using.
RoutingBasin& routingBasin(bool withRiverFlowRecords) {
  const std::filesystem::path started = std::filesystem::current_path();
  if (withRiverFlowRecords) {
    static RoutingBasin linked(true);
    std::filesystem::current_path(started);
    return linked;
  }
  static RoutingBasin basin(false);
  std::filesystem::current_path(started);
  return basin;
}

// Points the model's diagnostics at `diagnostics` while it reads, so that
// the entries of one input do not pile up over the whole run.
template <class Model, class Read>
void readWith(Model& model, DiagnosticsStream* diagnostics, Read&& read) {
  DiagnosticsStream* const kept = model.diagnostics;
  model.diagnostics = diagnostics;
  halvo_fuzz::runReader(read);
  model.diagnostics = kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string content = halvo_fuzz::bytesOf(data + 1, size - 1);
  halvo_test::CapturedDiagnostics diagnostics;
  switch (data[0] % 6) {
    case 0: {
      static GlacierBasin glacier;
      halvo_test::writeTextFile(glacier.storageFile(), content);
      readWith(*glacier.model, diagnostics.get(),
               [&] { glacier.model->readStorageContent("storage", 1); });
      break;
    }
    case 1: {
      static SurfaceBasin surface;
      halvo_test::writeTextFile(surface.basin.dir.file("state.txt"), content);
      readWith(*surface.model, diagnostics.get(),
               [&] { surface.model->readStorageContent("state.txt", 1); });
      break;
    }
    case 2: {
      static TopmodelSoil soil;
      halvo_test::writeTextFile(soil.basin.dir.file("storage.txt"), content);
      readWith(*soil.model, diagnostics.get(), [&] { soil.model->readStorageContent(); });
      break;
    }
    case 3:
    case 5: {
      RoutingBasin& routing = routingBasin(data[0] % 6 == 5);
      halvo_test::writeTextFile(routing.storageFile(), content);
      // Each routing subbasin reads its own part and reports through its
      // own stream.
      std::vector<DiagnosticsStream*> kept;
      for (std::size_t b = 1; b < routing.model->routingBlocks.size(); ++b) {
        kept.push_back(routing.model->routingBlocks[b]->diagnostics);
        routing.model->routingBlocks[b]->diagnostics = diagnostics.get();
      }
      readWith(*routing.model, diagnostics.get(),
               [&] { routing.model->readStorageContent("state.txt", 1); });
      for (std::size_t b = 1; b < routing.model->routingBlocks.size(); ++b) {
        routing.model->routingBlocks[b]->diagnostics = kept[b - 1];
      }
      break;
    }
    default: {  // 4
      static UnsaturatedZoneBasin unsaturated;
      halvo_test::writeTextFile(unsaturated.storageFile(), content);
      readWith(*unsaturated.model, diagnostics.get(),
               [&] { unsaturated.model->readStorageContent(); });
      break;
    }
  }
  return 0;
}
