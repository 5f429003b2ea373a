// Both programs start with OpenMP threads that sleep while they wait, unless
// the user chose a waiting policy.

#include <gtest/gtest.h>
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

}  // namespace
