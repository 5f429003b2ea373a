// Both programs start with OpenMP threads that sleep while they wait, and
// with row loops that hand out a few rows at a time, unless the user chose
// otherwise; started through the dynamic loader or under valgrind they run
// all the same.

#include <gtest/gtest.h>
#include <link.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/openmp_defaults.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;
using halvo_test::TempDir;

// Runs startWithOpenMpDefaults in a child process whose OMP_WAIT_POLICY and
// GOMP_SPINCOUNT are `policy` and `spinCount` (null: unset), with a shell in
// place of the program that writes the policy it sees to `seen`. Returns the
// child's exit status: 0 when the shell ran, 3 when the call returned
// without starting anything.
int startChild(const char* policy, const char* spinCount, const std::string& seen) {
  const pid_t child = fork();
  if (child == 0) {
    for (const auto& [name, value] : {std::pair{"OMP_WAIT_POLICY", policy},
                                      std::pair{"GOMP_SPINCOUNT", spinCount}}) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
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
  EXPECT_EQ(startChild(nullptr, nullptr, seen), 0);
  EXPECT_EQ(readTextFile(seen), "PASSIVE");
}

TEST(OpenMpDefaults, AWaitingTheUserChoseIsKept) {
  // A policy of the user's own, or a spin count of the user's own: how long
  // threads spin before they sleep is the user's choice as much as a policy.
  const std::pair<const char*, const char*> choices[] = {{"active", nullptr},
                                                         {nullptr, "10000"}};
  for (const auto& [policy, spinCount] : choices) {
    SCOPED_TRACE(policy != nullptr ? policy : spinCount);
    TempDir folder;
    const std::string seen = folder.file("policy");
    EXPECT_EQ(startChild(policy, spinCount, seen), 3);
    EXPECT_FALSE(std::filesystem::exists(seen));
  }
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

// The dynamic loader named in this program's headers: the one that starts
// the programs built with it.
std::string dynamicLoader() {
  std::string loader;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* result) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_INTERP) {
            *static_cast<std::string*>(result) = reinterpret_cast<const char*>(
                info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
          }
        }
        return 1;  // the first object is the program itself
      },
      &loader);
  return loader;
}

TEST(OpenMpDefaults, TheProgramRunsWhenStartedThroughTheLoaderOrUnderValgrind) {
  // As a user starts it, without a waiting policy of the user's own. There
  // the running program is the loader or valgrind's tool, not the model: it
  // must not be started anew in the model's place.
  struct Case {
    const char* name;
    std::string launcher;  // the command put before the program
  };
  std::vector<Case> cases = {{"dynamic loader", "'" + dynamicLoader() + "'"}};
  // One thread: valgrind runs the threads of a team one at a time. (A
  // program built with AddressSanitizer cannot run under valgrind at all.)
#ifndef __SANITIZE_ADDRESS__
  if (halvo_test::haveTool("valgrind")) cases.push_back({"valgrind", "valgrind -q --tool=none"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    halvo_test::copyExampleBasin(folder.path());
    std::filesystem::create_directory(folder.path() / "output_topmodel");
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  1  2 24");
    const auto run = halvo_test::runCommand(
        "cd '" + folder.path().string() +
        "' && env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_NUM_THREADS=1 " + c.launcher + " '" +
        HALVOVCZ_PATH + "' small_basin_topmodel.ctl < /dev/null 2>&1");
    EXPECT_EQ(run.exitCode, 0) << halvo_test::outputTail(run.output);
    EXPECT_TRUE(halvo_test::contains(run.output, "exitcode 0"));
  }
}

}  // namespace
