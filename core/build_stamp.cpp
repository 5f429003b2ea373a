#include "core/build_stamp.h"

// The compiler's date and time of this file: the stamp of the test and
// benchmark programs. The two model programs link a stamp of their own
// (app/program_build_stamp.cpp), made anew whenever a library they are built
// from changed, which takes the place of these weak definitions.
__attribute__((weak)) const char* buildDate() { return __DATE__; }
__attribute__((weak)) const char* buildTime() { return __TIME__; }
