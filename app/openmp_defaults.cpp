#include "app/openmp_defaults.h"

#include <unistd.h>

#include <cstdlib>

void startWithOpenMpDefaults(char** argv, const char* program) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
  if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
  execv(program, argv);
}
