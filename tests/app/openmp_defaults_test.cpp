// Both programs start with OpenMP threads that sleep while they wait, and
// with row loops that hand out a few rows at a time, unless the user chose
// otherwise.

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/openmp_defaults.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;
using halvo_test::TempDir;

// Runs startWithOpenMpDefaults in a child process whose OMP_WAIT_POLICY is
// `policy` (null: unset), with a shell in place of the program that writes
// the policy it sees to `seen`. Returns the child's exit status: 0 when the
// shell ran, 3 when the call returned without starting anything.
int startChild(const char* policy, const std::string& seen) {
  const pid_t child = fork();
  if (child == 0) {
    if (policy != nullptr) {
      setenv("OMP_WAIT_POLICY", policy, 1);
    } else {
      unsetenv("OMP_WAIT_POLICY");
    }
    const std::string script = "printf %s \"$OMP_WAIT_POLICY\" > '" + seen + "'";
    char* args[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                    nullptr};
    startWithOpenMpDefaults(args, "/bin/sh");
    std::_Exit(3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenMpDefaults, WithoutAPolicyTheProgramStartsAgainWithSleepingThreads) {
  TempDir folder;
  const std::string seen = folder.file("policy");
  EXPECT_EQ(startChild(nullptr, seen), 0);
  EXPECT_EQ(readTextFile(seen), "PASSIVE");
}

TEST(OpenMpDefaults, APolicyTheUserChoseIsKept) {
  TempDir folder;
  const std::string seen = folder.file("policy");
  EXPECT_EQ(startChild("active", seen), 3);
  EXPECT_FALSE(std::filesystem::exists(seen));
}

// The schedule row loops run with after the call, in a child process whose
// OMP_SCHEDULE is `schedule` (null: unset) and whose policy is already set
// (so that the call returns): 4 for dynamic chunks of kDefaultRowsPerChunk
// rows, 5 for the schedule the child had before the call, 6 for another.
int scheduleOfChild(const char* schedule) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("OMP_WAIT_POLICY", "passive", 1);
    if (schedule != nullptr) {
      setenv("OMP_SCHEDULE", schedule, 1);
    } else {
      unsetenv("OMP_SCHEDULE");
    }
    omp_sched_t before = omp_sched_auto;
    int beforeChunk = 0;
    omp_get_schedule(&before, &beforeChunk);
    char* args[] = {const_cast<char*>("true"), nullptr};
    startWithOpenMpDefaults(args, "/bin/true");
    omp_sched_t kind = omp_sched_auto;
    int chunk = 0;
    omp_get_schedule(&kind, &chunk);
    if (kind == omp_sched_dynamic && chunk == kDefaultRowsPerChunk) std::_Exit(4);
    std::_Exit(kind == before && chunk == beforeChunk ? 5 : 6);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenMpDefaults, RowLoopsTakeAFewRowsAtATimeUnlessTheUserSetsASchedule) {
  EXPECT_EQ(scheduleOfChild(nullptr), 4);
  EXPECT_EQ(scheduleOfChild("static"), 5);
}

}  // namespace
