// Program entry of halvovzo.
#include <iostream>

#include "app/program_entry.h"

int main(int argc, char** argv) { return runHalvovzo(argc, argv, std::cout); }
