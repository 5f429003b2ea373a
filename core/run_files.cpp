#include "core/run_files.h"

#include <sys/stat.h>

#include <mutex>

#include "core/diagnostics_stream.h"

namespace {

std::mutex notedMutex;
std::vector<NotedInput> noted;
// Set-up inputs that outputs will replace.
std::vector<std::string> replaced;

bool identify(const std::string& path, unsigned long long& device, unsigned long long& inode) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  device = static_cast<unsigned long long>(status.st_dev);
  inode = static_cast<unsigned long long>(status.st_ino);
  return true;
}

}  // namespace

void noteInputFile(const std::string& path, InputUse use) {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (!identify(path, device, inode)) return;
  const std::lock_guard<std::mutex> lock(notedMutex);
  for (NotedInput& input : noted) {
    if (input.device == device && input.inode == inode) {
      // Read again while running outweighs read at set-up.
      if (use == InputUse::whileRunning) input.use = use;
      return;
    }
  }
  noted.push_back(NotedInput{path, use, device, inode});
}

void forgetInputFiles() {
  const std::lock_guard<std::mutex> lock(notedMutex);
  noted.clear();
  replaced.clear();
}

std::optional<NotedInput> inputReplacedBy(const std::string& path) {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (!identify(path, device, inode)) return std::nullopt;
  const std::lock_guard<std::mutex> lock(notedMutex);
  for (const NotedInput& input : noted) {
    if (input.device == device && input.inode == inode) return input;
  }
  return std::nullopt;
}

void guardOutputFile(DiagnosticsStream* diagnostics, const std::string& outputPath) {
  const std::optional<NotedInput> input = inputReplacedBy(outputPath);
  if (!input) return;
  if (input->use == InputUse::whileRunning) {
    throwFatal(diagnostics, kOutputReplacesRunningInput, "FATAL: the output ", outputPath,
               " would replace the input ", input->path,
               ", which the run reads while it goes on; nothing has been written to it. Give "
               "the output another name, or the outputs another folder (DefaultOutputDirectory "
               "in [output_interval])");
  }
  const std::lock_guard<std::mutex> lock(notedMutex);
  for (const std::string& path : replaced) {
    if (path == input->path) return;
  }
  replaced.push_back(input->path);
}

std::vector<std::string> inputsReplacedByOutputs() {
  const std::lock_guard<std::mutex> lock(notedMutex);
  return replaced;
}
