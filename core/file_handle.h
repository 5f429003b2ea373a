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

// Places a file opened for reading at its first byte after a UTF-8
// byte-order mark, as some editors write one before the first line of a
// text file, or at its start when there is none; returns that position.
inline long skipByteOrderMark(std::FILE* file) {
  unsigned char mark[3] = {};
  std::rewind(file);
  const bool hasMark = std::fread(mark, 1, 3, file) == 3 && mark[0] == 0xEF && mark[1] == 0xBB &&
                       mark[2] == 0xBF;
  if (!hasMark) std::rewind(file);
  return hasMark ? 3L : 0L;
}
