// Gather and scatter of the river cells computed in the pseudo-row, once
// per soil sub-step: 2000 river cells in a 400 x 400 area with 120 grids
// and six stacks of 11 levels travelling with them (about the soil model
// with heat transfer and two land-use layers). Runs on the main thread.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/memory_handling.h"
#include "soil/reinfiltration_cells.h"

namespace {

constexpr int kSize = 400;
constexpr int kGrids = 120;
constexpr int kStacks = 6;
constexpr int kLevels = 11;
constexpr int kRiverCells = 2000;

void BM_PseudoRowGatherScatter(benchmark::State& state) {
  std::vector<OwnedGrid> grids;
  for (int i = 0; i < kGrids; ++i) grids.emplace_back(nullptr, kSize, kSize);
  std::vector<OwnedStack> stacks;
  for (int i = 0; i < kStacks; ++i) stacks.emplace_back(nullptr, kSize, kSize, kLevels - 1);
  // Twenty links of 100 cells winding down the area.
  std::vector<RiverLink> links;
  std::vector<std::vector<RiverLinkCell>> send(1);
  for (int l = 0; l < kRiverCells / 100; ++l) {
    links.emplace_back(l + 1);
    for (int i = 0; i < 100; ++i) {
      RiverLinkCell cell;
      cell.row = 1 + (i * 9 + l * 47) % kSize;
      cell.col = 1 + (l * 50 + i) % kSize;
      cell.linkId = l + 1;
      links.back().appendCell(cell);
      send[0].push_back(cell);
    }
  }
  const std::vector<std::vector<RiverLinkCell>> receive = send;
  PseudoRowCells cells;
  cells.setCells(RiverLinkLists{&receive, &send, &links}, 0, 0, kSize, kSize);
  for (const OwnedGrid& g : grids) cells.addGrid(g.get());
  for (const OwnedStack& s : stacks) cells.addStack(s.get(), kLevels);
  for (auto _ : state) {
    cells.gather();
    cells.scatter();
    benchmark::ClobberMemory();
  }
  state.counters["values_per_cell"] = cells.valuesPerCell();
}

BENCHMARK(BM_PseudoRowGatherScatter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
