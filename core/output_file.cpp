/*
 * Chooses a work name on construction, leaves the writing to the caller, and ends with a rename or
 * a removal; the destructor removes the work file unless commit() or discard() ran before.
 */
#include "core/output_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> workFileCounter{0};

// Follows a symbolic link to the path it names (also when that path does
// not exist yet); any other name is returned as it is.
std::string resolveLink(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  const auto resolved = std::filesystem::weakly_canonical(path, error);
  if (error) return path;
  return resolved.string();
}

}  // namespace

ReplacingOutput::ReplacingOutput(const std::string& target) : target_(target) {
  finalPath_ = resolveLink(target);
  struct stat info {};
  // A failing stat, as for a name that does not exist yet, also leads to a work file.
  if (::stat(finalPath_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    inPlace_ = true;
    workPath_ = finalPath_;
    return;
  }
  // The first output of process 812, out.txt, is written as out.txt.part812-0; the counter
  // separates outputs within one process.
  workPath_ = finalPath_ + ".part" + std::to_string(::getpid()) + "-" +
              std::to_string(workFileCounter.fetch_add(1));
}

ReplacingOutput::~ReplacingOutput() {
  if (!finished_) discard();
}

bool ReplacingOutput::commit() {
  finished_ = true;
  if (inPlace_) return true;
  if (std::rename(workPath_.c_str(), finalPath_.c_str()) == 0) return true;
  // remove() may change errno, which must still tell why the rename failed.
  const int saved = errno;
  std::remove(workPath_.c_str());
  errno = saved;
  return false;
}

void ReplacingOutput::discard() noexcept {
  finished_ = true;
  // In place, workPath_ is the target itself, so removing it would delete the device or pipe.
  if (!inPlace_) {
    const int saved = errno;
    std::remove(workPath_.c_str());
    errno = saved;
  }
}
