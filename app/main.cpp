// Program entry of halvovzo.
#include <iostream>

#include "app/openmp_defaults.h"
#include "app/program_entry.h"
#include "core/interrupt_handling.h"

// Sets OpenMP defaults and signal handling before the run, whose result becomes the exit status.
int main(int argc, char** argv) {
  startWithOpenMpDefaults(argv);
  keepStartupIgnoredSignals();
  return runHalvovzo(argc, argv, std::cout);
}
