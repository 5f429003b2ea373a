#pragma once
// A program started by a test with its standard input and output on pipes,
// so the test can talk to it while it runs: read what it prints, send it a
// signal, answer on its standard input, then collect its exit status.

#include <string>
#include <vector>

namespace halvo_test {

// What the program's standard input is: a pipe, or a pseudo-terminal (a
// program started from an interactive shell, which can answer its
// questions); the test writes to either with writeInput.
enum class StandardInput { pipe, terminal };

class ChildProcess {
 public:
  // Starts `program` with `arguments` in `workingDirectory`; standard error
  // goes to the same pipe as standard output. The program starts with the
  // default action of SIGINT, SIGHUP, SIGTERM and SIGPIPE, as from an
  // interactive shell, whatever the test program was started with.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& workingDirectory, StandardInput input = StandardInput::pipe);
  // Kills the program if it still runs.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads the output until it holds `text` (true) or the program closed its
  // output first (false). A safety limit of `limitSeconds` without any new
  // output ends the wait (false) so a hanging program fails the test.
  bool readUntil(const std::string& text, int limitSeconds = 60);
  // Reads what the program prints within `milliseconds` (or less when it
  // closes its output); keeps a program that waits for a file from
  // blocking on a full output pipe.
  void drainOutput(int milliseconds);
  // Reads the rest of the output up to its end.
  void readToEnd(int limitSeconds = 120);
  void sendSignal(int signalNumber);
  void writeInput(const std::string& text);
  void closeInput();
  // Closes the test's end of the output pipe, as a reader that goes away
  // (`| head -1`, a closed terminal under `| tee`) would: the program's
  // later writes to it fail. What was read so far stays in output().
  void closeOutput();
  // Waits for the end and returns the exit status (-1 when the program did
  // not exit normally, e.g. it was ended by a signal).
  int wait();

  const std::string& output() const { return output_; }

 private:
  bool readSome(int limitMilliseconds);

  int pid_ = -1;
  int inputFd_ = -1;
  int outputFd_ = -1;
  std::string output_;
  bool outputClosed_ = false;
  int status_ = -2;  // -2: not collected yet
};

// Reads the program's output while waiting for the file `path` (written by
// the program or by the test); false after about a minute without it.
bool waitForFile(ChildProcess& program, const std::string& path);

}  // namespace halvo_test
