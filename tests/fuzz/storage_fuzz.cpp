// Fuzz target of the storage content file readers of the sub-models that
// restart from it. The first byte chooses the section's reader, the rest is
// the file: 0 the snow model's glacier storages (static glaciers on the snow
// tests' basin of two subbasins), 1 the surface routing's flow-time zones and
// storages (3 x 3 basin of two subbasins), 2 the TOPMODEL soil model's
// subbasin state (its tests' basin of four subbasins). Each model is built
// once per process and reads every input as at the start of a run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "lateral/surface_routing_fixture.h"
#include "snow/snow_model_fixture.h"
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
  switch (data[0] % 3) {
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
    default: {
      static TopmodelSoil soil;
      halvo_test::writeTextFile(soil.basin.dir.file("storage.txt"), content);
      readWith(*soil.model, diagnostics.get(), [&] { soil.model->readStorageContent(); });
      break;
    }
  }
  return 0;
}
