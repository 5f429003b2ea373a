// One call of each soil hydraulic look-up (water content for a suction,
// suction for a water content, relative conductivity for a water content) on
// a soil type of 12 layers in three horizons, with arguments spread over the
// whole curve and beyond its ends; with one thread and with four threads
// calling at once (the look-ups only read the record).
// Run: build/bench/soil_hydraulic_lookup_bench
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tables/soil_type_record.h"

namespace {

constexpr int kLayers = 12;
constexpr std::size_t kArguments = 4096;  // a power of 2

struct Soil {
  Soil() : record(1) {
    record.layerCount = kLayers;
    const std::size_t size = kLayers + 1;
    record.theta_sat.assign(size, 0.0);
    record.theta_res.assign(size, 0.0);
    record.alpha.assign(size, 0.0);
    record.Par_n.assign(size, 0.0);
    record.Par_m.assign(size, 0.0);
    record.Par_tau.assign(size, 0.5);
    // Horizons of 2, 4 and 6 layers (loam of the example basin).
    constexpr std::array<double, 3> thetaSat = {0.45, 0.42, 0.4};
    constexpr std::array<double, 3> thetaRes = {0.06, 0.05, 0.05};
    constexpr std::array<double, 3> alpha = {1.2, 1.0, 0.9};     // [1/m]
    constexpr std::array<double, 3> n = {1.4, 1.35, 1.3};
    for (int i = 0; i <= kLayers; ++i) {
      const std::size_t horizon = i <= 2 ? 0 : (i <= 6 ? 1 : 2);
      record.theta_sat[i] = thetaSat[horizon];
      record.theta_res[i] = thetaRes[horizon];
      record.alpha[i] = alpha[horizon];
      record.Par_n[i] = n[horizon];
      record.Par_m[i] = 1.0 - 1.0 / n[horizon];
    }
    record.buildLayerTables();

    std::mt19937 random(19);
    std::uniform_real_distribution<double> theta(0.03, 0.47);        // [m3/m3]
    std::uniform_real_distribution<double> logSuction(-4.0, 2.5);    // [log10 m]
    std::uniform_int_distribution<int> layer(1, kLayers);
    for (std::size_t i = 0; i < kArguments; ++i) {
      thetas.push_back(theta(random));
      suctions.push_back(std::pow(10.0, logSuction(random)));
      layers.push_back(layer(random));
    }
  }
  SoilTypeRecord record;
  std::vector<double> thetas;    // [m3/m3]
  std::vector<double> suctions;  // [m]
  std::vector<int> layers;
};

const Soil& soil() {
  static const Soil s;
  return s;
}

template <class LookUp>
void runLookUp(benchmark::State& state, LookUp lookUp) {
  const Soil& s = soil();
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 97;
  for (auto _ : state) {
    const std::size_t k = i++ & (kArguments - 1);
    benchmark::DoNotOptimize(lookUp(s, k));
  }
  state.SetItemsProcessed(state.iterations());
}

void ThetaForSuction(benchmark::State& state) {
  runLookUp(state, [](const Soil& s, std::size_t k) {
    return s.record.getThetaForSuction(s.layers[k], s.suctions[k]);
  });
}
void SuctionForTheta(benchmark::State& state) {
  runLookUp(state, [](const Soil& s, std::size_t k) {
    return s.record.getSuctionForTheta(s.layers[k], s.thetas[k]);
  });
}
void RelativeConductivityForTheta(benchmark::State& state) {
  runLookUp(state, [](const Soil& s, std::size_t k) {
    return s.record.getRelativeConductivityForTheta(s.layers[k], s.thetas[k], 0.4);
  });
}

BENCHMARK(ThetaForSuction)->Threads(1)->Threads(4);
BENCHMARK(SuctionForTheta)->Threads(1)->Threads(4);
BENCHMARK(RelativeConductivityForTheta)->Threads(1)->Threads(4);

}  // namespace

BENCHMARK_MAIN();
