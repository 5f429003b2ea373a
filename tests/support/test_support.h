#pragma once
// Helpers shared by the tests: temporary folders and small text files.

#include <filesystem>
#include <string>

namespace halvo_test {

// A fresh folder under the system's temporary directory, removed with its
// content when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path` (binary, replacing the file).
void writeTextFile(const std::string& path, const std::string& content);
// Whole content of a file; empty when it cannot be read.
std::string readTextFile(const std::string& path);

}  // namespace halvo_test
