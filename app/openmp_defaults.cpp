#include "app/openmp_defaults.h"

#include <omp.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Whether two paths name one file (device and inode); false when either
// cannot be examined.
bool sameFile(const char* first, const char* second) {
  struct stat a {};
  struct stat b {};
  return first != nullptr && second != nullptr && ::stat(first, &a) == 0 &&
         ::stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the running executable (/proc/self/exe) is the program itself.
// AT_EXECFN names the program also when the dynamic loader or valgrind runs
// it (both record the program's path there), while /proc/self/exe is then
// the loader or valgrind's tool.
bool runsAsItsOwnExecutable() {
  const auto* program = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  return sameFile("/proc/self/exe", program);
}

}  // namespace

void startWithOpenMpDefaults(char** argv, const char* program) {
  if (std::getenv("OMP_SCHEDULE") == nullptr) omp_set_schedule(omp_sched_dynamic, kDefaultRowsPerChunk);
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (!runsAsItsOwnExecutable()) return;
  if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
  execv(program, argv);
}
