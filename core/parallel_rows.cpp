#include "core/parallel_rows.h"

namespace {

// Two milliseconds: a team's start and end cost tens of microseconds on an
// idle machine, but waking sleeping threads on a machine whose cores are busy
// with other work can take about a millisecond.
std::atomic<double> minimumSeconds{2e-3};

}  // namespace

double minimumParallelSeconds() { return minimumSeconds.load(std::memory_order_relaxed); }

void setMinimumParallelSeconds(double seconds) { minimumSeconds.store(seconds, std::memory_order_relaxed); }
