#pragma once
// The control file as a model object holds it while reading. Besides owning
// the open file it notes, for the whole run, how far the readers got in each
// section they found, so that once the set-up is done the lines no reader
// took can be named: the lines of a section whose header was deleted end up
// behind the section before, where nobody reads them.

#include <cstddef>
#include <cstdio>
#include <set>
#include <string>

#include "core/file_handle.h"

class DiagnosticsStream;

class ControlFileHandle {
 public:
  ControlFileHandle() = default;
  ControlFileHandle(const ControlFileHandle&) = delete;
  ControlFileHandle& operator=(const ControlFileHandle&) = delete;
  ~ControlFileHandle() { noteReadEnd(); }

  // Takes a newly opened file; the section of the file held before ends.
  ControlFileHandle& operator=(FileHandle file);

  std::FILE* get() const { return file_.get(); }
  explicit operator bool() const { return static_cast<bool>(file_); }
  bool operator==(std::nullptr_t) const { return !file_; }
  bool operator!=(std::nullptr_t) const { return static_cast<bool>(file_); }

  // Closes the file (reset) or hands it over (release); what was read of
  // the current section is noted first.
  void reset();
  std::FILE* release();

  // Notes how far the current section is read, then leaves it: a search for
  // the next section moves the file without reading the section held.
  void endSection();
  // The section's lines begin at `sectionStart` of the copy at `path` (its
  // header `token`); call endSection before the search that found it.
  void enterSection(const std::string& path, const std::string& token, long sectionStart);
  // Notes how far the current section is read: the file's position.
  void noteReadEnd();
  // The reader leaves the rest of the current section unread on purpose (a
  // sub-model switched off keeps the lines of its settings).
  void leaveSectionUnread();

 private:
  FileHandle file_;
  std::string path_;
  long sectionStart_ = -1;
};

// As closeFile of file_handle.h, after noting what was read.
bool closeFile(ControlFileHandle& file);

// Notes that a reader looked for the section `token` in the copy at `path`
// (found or not): a header of that name is known to this run.
void noteSectionSearched(const std::string& path, const std::string& token);

// Forgets what was read of the copy at `path` (a new copy is written there).
void forgetControlFileReading(const std::string& path);

// Every section header a reader of this run looked for in the copy at
// `path` (found or not).
std::set<std::string> sectionsSearched(const std::string& path);

// After the set-up: the lines of a section that a reader found and read
// from, from the line after the last one any reader took up to the next
// section's header, are meant to be empty. Lines a method, a switch or a
// count leaves unused are valid, but a deleted section header leaves its
// lines there too: the first line that is not empty gets one WARNING per
// section naming the user's control file, the section and the line; the run
// goes on. Sections of which nothing or only the first line (a switch) was
// read are passed over, as are those left unread on purpose.
void warnAboutLinesLeftUnread(DiagnosticsStream* diagnostics, const std::string& path);

// After the set-up: the section headers of the copy at `path` that no
// reader takes. A header that neither program knows (and no reader of the
// run looked for) gets a WARNING naming its line and, where a known header
// differs by a few letters, "did you mean <header>?"; a known section that
// a switched-off sub-model leaves unread gets none. A header given a second
// time (an edited copy of a section pasted further down) gets a WARNING
// naming its line and the line of the first: every reader takes the first.
void warnAboutSectionHeaders(DiagnosticsStream* diagnostics, const std::string& path);
