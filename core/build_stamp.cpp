#include "core/build_stamp.h"

// The only source that reads the compiler's date and time: it is compiled
// anew in every clean build, and no other object depends on when it was made.
const char* buildDate() { return __DATE__; }
const char* buildTime() { return __TIME__; }
