/*
 * Runs a program as a child process and talks to it over two descriptors, one for its input and
 * one for its merged output. Every read goes through one polling step that appends to a growing
 * buffer, so searching, draining and reading to the end share the same accumulated text.
 * Collecting the exit status reads the remaining output first, because a child blocked on a full
 * pipe would not exit. A child whose status was not collected is killed and reaped on destruction.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <stdexcept>

namespace halvo_test {

constexpr int kMillisecondsPerSecond = 1000;

namespace {

// A pseudo-terminal: {the program's end, the test's end}. The terminal does
// not echo, so nothing the test writes comes back to it.
void openTerminal(int (&ends)[2]) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test itself.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const char* name = ::ptsname(master);
  const int slave = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY) : -1;
  if (slave < 0) throw std::runtime_error("no pseudo-terminal");
  termios settings{};
  if (::tcgetattr(slave, &settings) == 0) {
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(slave, TCSANOW, &settings);
  }
  ends[0] = slave;
  ends[1] = master;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& workingDirectory, StandardInput standardInput) {
  int input[2];
  int output[2];
  if (standardInput == StandardInput::terminal) {
    openTerminal(input);
  } else if (::pipe(input) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (::pipe(output) != 0) throw std::runtime_error("pipe failed");
  // The test must not die when it writes to a program that has ended.
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    ::close(input[0]);
    ::close(input[1]);
    ::close(output[0]);
    ::close(output[1]);
    // An ignored signal stays ignored across execv, so without this the program would inherit the
    // SIG_IGN set for SIGPIPE above.
    for (const int signalNumber : {SIGINT, SIGHUP, SIGTERM, SIGPIPE}) {
      ::signal(signalNumber, SIG_DFL);
    }
    // _exit skips the exit handlers and buffered output copied from the test by fork; 126 marks a
    // failed chdir, 127 a failed execv.
    if (::chdir(workingDirectory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  // The child's ends are closed here by now; a writing end left open in the test would keep read
  // from ever reporting the end of the output.
  inputFd_ = input[1];
  outputFd_ = output[0];
}

ChildProcess::~ChildProcess() {
  // Once wait() has stored a status the pid may belong to another process, so it must not be
  // signalled again.
  if (status_ == -2 && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (inputFd_ >= 0) ::close(inputFd_);
  if (outputFd_ >= 0) ::close(outputFd_);
}

// False means either that nothing came within the limit or that the output ended; only the second
// sets outputClosed_, after which calls return at once.
bool ChildProcess::readSome(int limitMilliseconds) {
  if (outputClosed_) return false;
  pollfd fd{outputFd_, POLLIN, 0};
  if (::poll(&fd, 1, limitMilliseconds) <= 0) return false;
  std::array<char, 4096> chunk{};
  const ssize_t got = ::read(outputFd_, chunk.data(), chunk.size());
  if (got <= 0) {
    outputClosed_ = true;
    return false;
  }
  output_.append(chunk.data(), static_cast<std::size_t>(got));
  return true;
}

bool ChildProcess::readUntil(const std::string& text, int limitSeconds) {
  std::size_t searchFrom = 0;
  while (true) {
    if (output_.find(text, searchFrom) != std::string::npos) return true;
    // Steps back by the length of the text, so a match split over two chunks is found: with 100
    // characters read and a text of 5, the next search starts at 95.
    searchFrom = output_.size() > text.size() ? output_.size() - text.size() : 0;
    if (!readSome(limitSeconds * kMillisecondsPerSecond)) {
      return output_.find(text) != std::string::npos;
    }
  }
}

bool waitForFile(ChildProcess& program, const std::string& path) {
  for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) program.drainOutput(10);
  return std::filesystem::exists(path);
}

void ChildProcess::drainOutput(int milliseconds) {
  while (readSome(milliseconds)) {
  }
}

void ChildProcess::readToEnd(int limitSeconds) {
  while (readSome(limitSeconds * kMillisecondsPerSecond)) {
  }
}

void ChildProcess::sendSignal(int signalNumber) { ::kill(pid_, signalNumber); }

void ChildProcess::writeInput(const std::string& text) {
  if (inputFd_ < 0) return;
  const char* data = text.data();
  std::size_t left = text.size();
  // A write may take only part of the data, so the rest is offered again until none is left or a
  // write fails.
  while (left > 0) {
    const ssize_t written = ::write(inputFd_, data, left);
    if (written <= 0) return;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void ChildProcess::closeInput() {
  if (inputFd_ >= 0) ::close(inputFd_);
  // The -1 turns later writes into no-ops and keeps the destructor from closing the descriptor
  // twice.
  inputFd_ = -1;
}

void ChildProcess::closeOutput() {
  if (outputFd_ >= 0) ::close(outputFd_);
  outputFd_ = -1;
  // Stops readSome before it polls the closed descriptor.
  outputClosed_ = true;
}

int ChildProcess::wait() {
  // A child can be reaped only once, so later calls return the stored status.
  if (status_ != -2) return status_;
  readToEnd();
  int raw = 0;
  if (::waitpid(pid_, &raw, 0) < 0) return status_ = -1;
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return status_;
}

}  // namespace halvo_test
