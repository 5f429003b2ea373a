#include "core/interrupt_handling.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace {

// Standard output (file descriptor 1) sent to a file for the life of the
// object, so that what the handler writes with write(2) can be read back.
class CapturedStdout {
 public:
  CapturedStdout() : path_(dir_.file("stdout.txt")) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
  }
  ~CapturedStdout() { restore(); }
  std::string text() {
    restore();
    return halvo_test::readTextFile(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  halvo_test::TempDir dir_;
  std::string path_;
  int saved_ = -1;
};

using Handler = void (*)(int);

Handler currentSigintAction() {
  struct sigaction action {};
  sigaction(SIGINT, nullptr, &action);
  return action.sa_handler;
}

// Each test starts without a current run and with the handler installed, and
// leaves SIGINT as it found it.
class InterruptHandlingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sigaction(SIGINT, nullptr, &saved_);
    currentApplication = nullptr;
    rearmSigintHandler();
  }
  void TearDown() override {
    currentApplication = nullptr;
    sigaction(SIGINT, &saved_, nullptr);
  }
  struct sigaction saved_ {};
};

TEST_F(InterruptHandlingTest, FirstCtrlCRaisesTheFlagAndSecondIsIgnored) {
  InterruptibleApplication run;
  currentApplication = &run;
  CapturedStdout out;
  std::raise(SIGINT);
  EXPECT_EQ(run.commandFlag, 1);
  EXPECT_EQ(currentSigintAction(), SIG_IGN);
  run.commandFlag = 3;  // an answer chosen meanwhile
  std::raise(SIGINT);
  EXPECT_EQ(run.commandFlag, 3);
  EXPECT_EQ(out.text(), "\nCntr-C pressed! please wait...\n\n");
}

TEST_F(InterruptHandlingTest, PendingFlagIsNotOverwrittenAfterRearming) {
  InterruptibleApplication run;
  run.commandFlag = 2;
  currentApplication = &run;
  CapturedStdout out;
  std::raise(SIGINT);
  EXPECT_EQ(run.commandFlag, 2);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(currentSigintAction(), SIG_IGN);
  rearmSigintHandler();
  EXPECT_EQ(currentSigintAction(), &sigintHandler);
  run.commandFlag = 0;
  CapturedStdout again;
  std::raise(SIGINT);
  EXPECT_EQ(run.commandFlag, 1);
  EXPECT_EQ(again.text(), "\nCntr-C pressed! please wait...\n\n");
}

TEST_F(InterruptHandlingTest, WithoutCurrentRunCtrlCChangesNothingAndDoesNotCrash) {
  InterruptibleApplication previous;
  CapturedStdout out;
  std::raise(SIGINT);
  std::raise(SIGINT);
  EXPECT_EQ(previous.commandFlag, 0);
  EXPECT_EQ(out.text(), "");
}

TEST_F(InterruptHandlingTest, IgnoredDuringProtectedOperation) {
  InterruptibleApplication run;
  currentApplication = &run;
  ignoreSigint();
  std::raise(SIGINT);
  EXPECT_EQ(run.commandFlag, 0) << "a Ctrl-C during a protected operation is lost";
  rearmSigintHandler();
  CapturedStdout out;
  std::raise(SIGINT);
  EXPECT_EQ(run.commandFlag, 1);
}

TEST_F(InterruptHandlingTest, CtrlCAfterResetToDefaultEndsTheProcess) {
  EXPECT_EXIT(
      {
        resetSigintToDefault();
        std::raise(SIGINT);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(SIGINT), "");
}

// A signal the program was started with ignored (nohup's SIGHUP, a
// background job's SIGINT) stays ignored whatever installs handlers or
// default actions later; the others get their handlers. A child process
// keeps the dispositions of the test program apart.
TEST(StartupIgnoredSignals, StayIgnoredWhileTheOthersGetTheirHandlers) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_DFL);
        keepStartupIgnoredSignals();
        installTerminationHandlers();
        rearmSigintHandler();
        resetSigintToDefault();
        std::raise(SIGHUP);
        std::raise(SIGINT);
        struct sigaction action {};
        sigaction(SIGHUP, nullptr, &action);
        const bool hupIgnored = action.sa_handler == SIG_IGN;
        sigaction(SIGINT, nullptr, &action);
        const bool intIgnored = action.sa_handler == SIG_IGN;
        sigaction(SIGTERM, nullptr, &action);
        const bool termHandled = action.sa_handler == &terminationHandler;
        sigaction(SIGPIPE, nullptr, &action);
        const bool pipeIgnored = action.sa_handler == SIG_IGN;
        std::_Exit(hupIgnored && intIgnored && termHandled && pipeIgnored &&
                           terminationSignal == 0
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
