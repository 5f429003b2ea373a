#include "core/parallel_rows.h"

#include <ctime>

namespace {

// Two milliseconds: a team's start and end cost tens of microseconds on an
// idle machine, but waking sleeping threads on a machine whose cores are busy
// with other work can take about a millisecond.
std::atomic<double> minimumSeconds{2e-3};

}  // namespace

double minimumParallelSeconds() { return minimumSeconds.load(std::memory_order_relaxed); }

void setMinimumParallelSeconds(double seconds) { minimumSeconds.store(seconds, std::memory_order_relaxed); }

double row_loop_detail::threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}
