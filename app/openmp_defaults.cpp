#include "app/openmp_defaults.h"

#include <omp.h>
#include <unistd.h>

#include <cstdlib>

void startWithOpenMpDefaults(char** argv, const char* program) {
  if (std::getenv("OMP_SCHEDULE") == nullptr) omp_set_schedule(omp_sched_dynamic, kDefaultRowsPerChunk);
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
  if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
  execv(program, argv);
}
