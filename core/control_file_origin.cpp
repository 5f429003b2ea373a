#include "core/control_file_origin.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Origin {
  std::string userPath;
  std::vector<int> userLines;
};

std::mutex originMutex;

std::map<std::string, Origin>& origins() {
  static std::map<std::string, Origin> table;
  return table;
}

}  // namespace

void recordControlFileOrigin(const std::string& copyPath, const std::string& userPath,
                             std::vector<int> userLines) {
  const std::lock_guard<std::mutex> lock(originMutex);
  origins()[copyPath] = Origin{userPath, std::move(userLines)};
}

ControlFileLine userLineOf(const std::string& copyPath, int copyLine) {
  const std::lock_guard<std::mutex> lock(originMutex);
  const auto found = origins().find(copyPath);
  if (found == origins().end()) return {copyPath, copyLine};
  const std::vector<int>& lines = found->second.userLines;
  if (copyLine < 1 || static_cast<std::size_t>(copyLine) > lines.size()) {
    return {found->second.userPath, copyLine};
  }
  return {found->second.userPath, lines[static_cast<std::size_t>(copyLine) - 1]};
}
