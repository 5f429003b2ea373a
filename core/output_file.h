#pragma once
// Output files that appear under their name only once they are complete.
//
// A new file, or one that replaces a regular file, is written under a
// temporary name in the same folder and renamed onto its name after it was
// closed successfully; a failed or abandoned write removes the temporary file
// and leaves an older file of that name as it was. A name that refers to
// something else than a regular file (a device such as /dev/null, a pipe) is
// written in place, since renaming onto it would replace the device itself.
// A symbolic link is followed, so the file it points to is replaced.

#include <string>

class ReplacingOutput {
 public:
  explicit ReplacingOutput(const std::string& target);
  ~ReplacingOutput();
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;

  // The name the caller asked for.
  const std::string& target() const { return target_; }
  // The name to create and write.
  const std::string& workPath() const { return workPath_; }
  // True when the target is written in place.
  bool inPlace() const { return inPlace_; }

  // Moves the closed work file onto its final name. False (errno set) when
  // the rename fails; the work file is then removed.
  bool commit();
  // Removes the work file (nothing for a file written in place).
  void discard() noexcept;

 private:
  std::string target_;
  std::string finalPath_;
  std::string workPath_;
  bool inPlace_ = false;
  bool finished_ = false;
};
