// Building the water level-discharge table of a channel (Manning iterations
// and the flood-plain split of every row, once per channel at set-up) and
// looking up the table row of a flow (once per channel and step). Routing
// runs on the calling thread, so the thread count does not matter here.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "routing/routing_subbasin.h"

namespace {

struct Channel {
  AreaShares shares{{1.0, 1.0}, {1.0, 1.0}};
  std::vector<int> index{0, 1};
  std::unique_ptr<routingclass> block;
  ChannelParameters parameters{2.0, 10.0, 3.0, 30.0, 1.0, 30.0, 15.0, 0.001, 3000.0, 40.0};

  explicit Channel(int olCount) {
    RoutingSubbasinSetup setup;
    setup.subbasinCount = 1;
    setup.timeInterval = 60.0;
    setup.olCount = olCount;
    setup.code = 1;
    setup.shares = &shares;
    setup.zoneIndexByCode = index.data();
    int error = 0;
    block = std::make_unique<routingclass>(error, nullptr, "none.ctl", ModelObjectOptions{}, setup);
  }
};

void BM_BuildChannelTable(benchmark::State& state) {
  Channel channel(1);
  const double intervals = static_cast<double>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(channel.block->setChannelParameters(
        1, 0, nullptr, 4, 0, channel.parameters, 1.0, 10000.0, intervals, true));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildChannelTable)->Arg(20)->Arg(200);

void BM_TableRowLookup(benchmark::State& state) {
  Channel channel(1);
  channel.block->setChannelParameters(1, 0, nullptr, 4, 0, channel.parameters, 1.0, 10000.0, 20.0,
                                      true);
  double flow = 0.0;  // [mm per step]
  for (auto _ : state) {
    flow = flow > 30.0 ? 0.0 : flow + 0.37;
    benchmark::DoNotOptimize(channel.block->wqTableIndex(1, flow));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TableRowLookup);

}  // namespace

BENCHMARK_MAIN();
