#pragma once
// RAII ownership of C stdio files.

#include <cstdio>
#include <memory>
#include <string>

struct FileCloser {
  void operator()(std::FILE* file) const noexcept {
    if (file != nullptr) std::fclose(file);
  }
};

using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

inline FileHandle openFile(const std::string& path, const char* mode) {
  return FileHandle(std::fopen(path.c_str(), mode));
}

// Closes the file and reports whether everything written reached it
// (a failed flush or close, e.g. on a full disk, returns false).
inline bool closeFile(FileHandle& file) {
  if (!file) return true;
  std::FILE* raw = file.release();
  const bool flushed = std::fflush(raw) == 0 && !std::ferror(raw);
  const bool closed = std::fclose(raw) == 0;
  return flushed && closed;
}
