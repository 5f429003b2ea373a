// Building the water level-discharge table of a channel (Manning iterations
// and the flood-plain split of every row, once per channel at set-up) and
// looking up the table row of a flow (once per channel and step). Routing
// runs on the calling thread, so the thread count does not matter here.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/run_files.h"
#include "routing/routing_subbasin.h"

namespace {

struct Channel {
  AreaShares shares{{1.0, 1.0}, {1.0, 1.0}};
  std::vector<int> index{0, 1};
  RunFiles outsideRun;  // the record of what the block reads, which no run asks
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
    block = std::make_unique<routingclass>(error, nullptr, "none.ctl", outsideRun,
                                           ModelObjectOptions{}, setup);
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

// One routing step of a block with one channel (4 sub-intervals): delay
// queues of every sub-channel, both linear stores, the outlet.
void BM_RouteStep(benchmark::State& state) {
  AreaShares shares{{2.0, 0.5, 1.0}, {1.0, 1.0, 1.0}};
  std::vector<int> index{0, 1, 2};
  RoutingSubbasinSetup setup;
  setup.subbasinCount = 2;
  setup.timeInterval = 60.0;
  setup.olCount = 1;
  setup.code = 2;
  setup.tgArea = 2.0;
  setup.shares = &shares;
  setup.zoneIndexByCode = index.data();
  int error = 0;
  RunFiles outsideRun;
  routingclass block(error, nullptr, "none.ctl", outsideRun, ModelObjectOptions{}, setup);
  block.position = 2;
  block.channelShare = {0.5, 0.5};
  block.setChannelParameters(1, 1, nullptr, 4, 0,
                             {2.0, 10.0, 3.0, 30.0, 1.0, 30.0, 15.0, 0.001, 3000.0, 1.0}, 1.0,
                             10000.0, 20.0, true);
  ComponentArrays routed(1, std::vector<double>(6, 1.0));
  SubintervalArrays subintervals(1, std::vector<std::vector<double>>(5, std::vector<double>(6, 1.0)));
  std::vector<std::vector<double*>> queues(1, std::vector<double*>(6, nullptr));
  block.subintervalFlow = &subintervals;
  block.allocateFlowArrays(&routed, &queues);
  block.fillChannelStorages();
  int step = 0;
  for (auto _ : state) {
    const double flow = 1.0 + 5.0 * (step++ % 10);  // [mm per step]
    for (int i = 1; i <= 4; ++i) {
      subintervals[0][static_cast<std::size_t>(i)][1] = flow;
      subintervals[0][static_cast<std::size_t>(i)][2] = 1.0;
    }
    block.routeStep(2003, 1, 1, step % 24);
    benchmark::DoNotOptimize(routed[0][2]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RouteStep);

}  // namespace

BENCHMARK_MAIN();
