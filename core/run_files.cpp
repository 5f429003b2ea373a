#include "core/run_files.h"

#include <sys/stat.h>

#include "core/diagnostics_stream.h"

namespace {

bool identify(const std::string& path, unsigned long long& device, unsigned long long& inode) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  device = static_cast<unsigned long long>(status.st_dev);
  inode = static_cast<unsigned long long>(status.st_ino);
  return true;
}

}  // namespace

void RunFiles::note(const std::string& path, InputUse use) {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (!identify(path, device, inode)) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (NotedInput& input : noted_) {
    if (input.device == device && input.inode == inode) {
      // Read again while running outweighs read at set-up.
      if (use == InputUse::whileRunning) input.use = use;
      return;
    }
  }
  noted_.push_back(NotedInput{path, use, device, inode});
}

std::optional<NotedInput> RunFiles::replacedBy(const std::string& path) const {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (!identify(path, device, inode)) return std::nullopt;
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const NotedInput& input : noted_) {
    if (input.device == device && input.inode == inode) return input;
  }
  return std::nullopt;
}

void RunFiles::guardOutput(DiagnosticsStream* diagnostics, const std::string& outputPath) {
  const std::optional<NotedInput> input = replacedBy(outputPath);
  if (!input) return;
  if (input->use == InputUse::whileRunning) {
    throwFatal(diagnostics, kOutputReplacesRunningInput, "FATAL: the output ", outputPath,
               " would replace the input ", input->path,
               ", which the run reads while it goes on; nothing has been written to it. Give "
               "the output another name, or the outputs another folder (DefaultOutputDirectory "
               "in [output_interval])");
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& path : replaced_) {
    if (path == input->path) return;
  }
  replaced_.push_back(input->path);
}

std::vector<std::string> RunFiles::inputsReplacedByOutputs() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return replaced_;
}
