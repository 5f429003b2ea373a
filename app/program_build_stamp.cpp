#include "app/program_build_time.h"
#include "core/build_stamp.h"

// The stamp of halvovzo and halvovcz: the time app/write_build_time.cmake
// wrote program_build_time.h, after the last change of anything the programs
// are built from.
const char* buildDate() { return kProgramBuildDate; }
const char* buildTime() { return kProgramBuildTime; }
