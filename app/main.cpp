// Program entry of halvovzo.
#include <iostream>

#include "app/openmp_defaults.h"
#include "app/program_entry.h"

int main(int argc, char** argv) {
  startWithOpenMpDefaults(argv);
  return runHalvovzo(argc, argv, std::cout);
}
