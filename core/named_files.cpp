/*
 * Remembers which spot of a control file named an input file, so that a failed open can be
 * explained with that spot, the searched folder and the system's reason. Notes go into one
 * process-wide table keyed by the exact name string, so a lookup finds a note only under the same
 * spelling. A single mutex guards the table in the functions that write, clear and search it.
 */
#include "core/named_files.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "core/control_file_origin.h"

namespace {

struct NamingPlace {
  std::string copyPath;
  std::string section;
  long position = -1;
};

std::mutex namedMutex;

// Hands out the table without locking: a caller must hold namedMutex for as long as it uses the
// reference.
std::map<std::string, NamingPlace>& namedFiles() {
  static std::map<std::string, NamingPlace> table;
  return table;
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

void noteFileNamedAt(const std::string& name, const std::string& copyPath,
                     const std::string& section, long position) {
  const std::lock_guard<std::mutex> lock(namedMutex);
  namedFiles()[name] = NamingPlace{copyPath, section, position};
}

void forgetNamedFiles() {
  const std::lock_guard<std::mutex> lock(namedMutex);
  namedFiles().clear();
}

std::string openFailureText(const std::string& name, int errorNumber) {
  // The reason first, before anything below can change errno's text.
  const std::string reason = errorNumber != 0 ? std::strerror(errorNumber) : "reason unknown";
  NamingPlace place;
  bool named = false;
  {
    // The note is copied out under the lock, so the text below is built after the mutex is
    // released.
    const std::lock_guard<std::mutex> lock(namedMutex);
    const auto found = namedFiles().find(name);
    if (found != namedFiles().end()) {
      place = found->second;
      named = true;
    }
  }
  if (!named) return "It was looked for in the folder " + folderOf(name) + ": " + reason;
  return "It is named in " + controlFilePlace(place.copyPath, place.section, place.position, "") +
         " and was looked for in the folder " + folderOf(name) + ": " + reason;
}
