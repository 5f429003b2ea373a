// Program entry of halvovzo. Placeholder until the program entry lands.
#include "core/diagnostics_stream.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 2;
}
