// A lake's level-volume table (built once per lake at set-up: every level
// over every lake cell) and spreading a new level over the lake cells (twice
// per lake and step). Lakes run on the calling thread, so the thread count
// does not matter here.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "routing/lake_table.h"

namespace {

// A square lake of n × n cells of 50 m, its bottom falling towards the
// centre, 20 m deep (1021 table levels), in one subbasin.
struct Lake {
  OwnedGrid codes, maxPonding, ponding, zones, elevation;
  std::vector<int> index{0, 1};
  LakeGrids grids;
  std::string folder = std::filesystem::temp_directory_path().string() + "/";

  explicit Lake(int n)
      : codes(nullptr, n, n),
        maxPonding(nullptr, n, n),
        ponding(nullptr, n, n),
        zones(nullptr, n, n),
        elevation(nullptr, n, n) {
    for (int r = 1; r <= n; ++r) {
      for (int c = 1; c <= n; ++c) {
        const double dr = r - (n + 1) / 2.0;
        const double dc = c - (n + 1) / 2.0;
        const double depth = 20.0 * (1.0 - (dr * dr + dc * dc) / (n * n / 2.0));  // [m]
        codes.get()[r][c] = 1.0;
        zones.get()[r][c] = 1.0;
        elevation.get()[r][c] = 500.0 - depth;
        maxPonding.get()[r][c] = depth * 1000.0;
      }
    }
    grids = LakeGrids{codes.get(), maxPonding.get(), ponding.get(), zones.get(), elevation.get(),
                      {nullptr}, nullptr, n, n, 50.0, -9999.0, index.data(), 1,
                      "lake_codes.asc", "max_ponding.asc"};
  }
};

void BM_BuildLakeTable(benchmark::State& state) {
  Lake lake(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    LakeSurface surface(nullptr, lake.grids, 1, 1, 0, true);
    surface.buildLakeTable(lake.folder);
    benchmark::DoNotOptimize(surface.table().volumes.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_BuildLakeTable)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_DistributeLevelToCells(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Lake lake(n);
  LakeSurface surface(nullptr, lake.grids, 1, 1, 0, true);
  surface.buildLakeTable(lake.folder);
  const double full = surface.table().volumes[0];
  double volume = 0.0;  // [m³]
  for (auto _ : state) {
    volume = volume > full ? 0.0 : volume + 0.013 * full;
    benchmark::DoNotOptimize(surface.distributeLevelToCells(volume, {volume}));
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_DistributeLevelToCells)->Arg(20)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
