#pragma once
// Helpers shared by the tests: temporary folders and small text files.

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "core/diagnostics_stream.h"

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

// Code thrown by `action` as an int; `whenNothingThrown` when it returns
// normally, -2 when it throws anything else.
template <class Action>
int thrownCode(Action&& action, int whenNothingThrown = -1) {
  try {
    action();
  } catch (int code) {
    return code;
  } catch (...) {
    return -2;
  }
  return whenNothingThrown;
}

// A diagnostics stream writing its console text into a string and its XML
// file into a temporary folder.
class CapturedDiagnostics {
 public:
  CapturedDiagnostics()
      : stream_(std::make_unique<DiagnosticsStream>(console_, folder_.file("diag.xml"),
                                                    kLevelDebug)) {}
  DiagnosticsStream* get() { return stream_.get(); }
  // Everything written to the console so far.
  std::string text() const { return console_.str(); }
  // Whether the XML file holds an entry of `level` whose text contains
  // `fragment` (as the file writes it: line feeds become ";").
  bool hasEntry(int level, const std::string& fragment) const;

 private:
  TempDir folder_;
  std::ostringstream console_;
  std::unique_ptr<DiagnosticsStream> stream_;
};

}  // namespace halvo_test
