/*
 * Keeps the run's record of input files and answers from it whether an output would overwrite one.
 * Readers add entries through note; guardOutput then looks up each output by device and inode and
 * either stops the run or remembers the input. An input noted after that check is not compared
 * with the output. A separate map by name supplies the place for open-failure texts. One mutex
 * guards all three containers.
 */
#include "core/run_files.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/control_file_origin.h"
#include "core/diagnostics_stream.h"

namespace {

// stat follows symbolic links, so a link yields its target's identity. On failure both numbers
// stay untouched.
bool identify(const std::string& path, unsigned long long& device, unsigned long long& inode) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  device = static_cast<unsigned long long>(status.st_dev);
  inode = static_cast<unsigned long long>(status.st_ino);
  return true;
}

// The folder in which `name` was looked for: its own folder made absolute
// from the working folder.
std::string folderOf(const std::string& name) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(name, error);
  if (error) return std::filesystem::path(name).parent_path().string();
  return absolute.parent_path().string();
}

}  // namespace

void RunFiles::note(const std::string& path, InputUse use) {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  if (!identify(path, device, inode)) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  // One entry per file: a second path to it adds nothing, and the first path stays the one
  // reported. whileRunning is never lowered to setUp.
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
  // replacedBy takes and releases the mutex itself; locking before this call would deadlock, as
  // std::mutex is not recursive.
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
  // Comparing paths is enough here, since note keeps a single path per file: two outputs leading
  // to one input add it once.
  for (const std::string& path : replaced_) {
    if (path == input->path) return;
  }
  replaced_.push_back(input->path);
}

std::vector<std::string> RunFiles::inputsReplacedByOutputs() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return replaced_;
}

void RunFiles::noteNamedAt(const std::string& name, const std::string& copyPath,
                           const std::string& section, long position) {
  const std::lock_guard<std::mutex> lock(mutex_);
  named_[name] = NamingPlace{copyPath, section, position};
}

std::string RunFiles::openFailureText(const std::string& name, int errorNumber) const {
  // The reason first, before anything below can change errno's text.
  const std::string reason = errorNumber != 0 ? std::strerror(errorNumber) : "reason unknown";
  // The place is copied out so that the lock is released before the text is built and the folder
  // looked up.
  std::optional<NamingPlace> place;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto found = named_.find(name);
    if (found != named_.end()) place = found->second;
  }
  if (!place) return "It was looked for in the folder " + folderOf(name) + ": " + reason;
  return "It is named in " +
         controlFilePlace(place->copyPath, place->section, place->position, "") +
         " and was looked for in the folder " + folderOf(name) + ": " + reason;
}
