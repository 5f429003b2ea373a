// Program entry of halvovcz.
#include <iostream>

#include "app/program_entry.h"

int main(int argc, char** argv) { return runHalvovcz(argc, argv, std::cout); }
