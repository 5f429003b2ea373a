/*
 * Runs shell commands through popen and collects their standard output and exit code. The tool
 * checks and both program runners build a command line and pass it to runCommand. Paths and tool
 * names are put between single quotes, so they may hold blanks but no single quote.
 */
#include "support/run_command.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace halvo_test {

CommandResult runCommand(const std::string& command) {
  CommandResult result;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  std::array<char, 4096> chunk{};
  std::size_t got = 0;
  // The pipe is read to its end before pclose waits for the shell, so a long output cannot block
  // the command.
  while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
    result.output.append(chunk.data(), got);
  }
  const int status = ::pclose(pipe);
  // A shell ended by a signal has no exit status and gives -1, like a failed popen.
  result.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return result;
}

bool haveTool(const std::string& tool) {
  return runCommand("command -v '" + tool + "' >/dev/null 2>&1").exitCode == 0;
}

bool xmllintAccepts(const std::string& path) {
  return runCommand("xmllint --noout '" + path + "' 2>/dev/null").exitCode == 0;
}

namespace {

CommandResult runProgramIn(const char* program, const std::filesystem::path& folder,
                           const std::string& arguments, const std::string& environment) {
  // The && keeps the program from starting in the wrong folder when cd fails.
  return runCommand("cd '" + folder.string() + "' && " +
                    (environment.empty() ? std::string() : environment + " ") + "'" + program +
                    "' " + arguments + " < /dev/null 2>&1");
}

}  // namespace

CommandResult runHalvovzoIn(const std::filesystem::path& folder, const std::string& arguments,
                            const std::string& environment) {
  return runProgramIn(HALVOVZO_PATH, folder, arguments, environment);
}

CommandResult runHalvovczIn(const std::filesystem::path& folder, const std::string& arguments,
                            const std::string& environment) {
  return runProgramIn(HALVOVCZ_PATH, folder, arguments, environment);
}

}  // namespace halvo_test
