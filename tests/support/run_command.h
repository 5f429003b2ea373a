#pragma once
// Running an outside tool from a test (an image encoder, ncdump).

#include <string>

namespace halvo_test {

struct CommandResult {
  int exitCode = -1;   // exit status of the shell, -1 when it could not run
  std::string output;  // what the command printed on standard output
};

// Runs `command` through /bin/sh and collects its standard output.
CommandResult runCommand(const std::string& command);
// True when `tool` is found on the PATH.
bool haveTool(const std::string& tool);

}  // namespace halvo_test
