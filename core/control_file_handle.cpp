#include "core/control_file_handle.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "core/control_file_origin.h"
#include "core/control_file_sections.h"
#include "core/diagnostics_stream.h"
#include "core/text_helpers.h"

namespace {

struct SectionRead {
  std::string token;
  long furthest = -1;  // the furthest position a reader of the section reached
  bool leftUnread = false;
};

std::mutex readingMutex;

// Per copy of a control file, its sections by the position of their first line.
std::map<std::string, std::map<long, SectionRead>>& readings() {
  static std::map<std::string, std::map<long, SectionRead>> table;
  return table;
}

// Per copy of a control file, every header a reader looked for in it.
std::map<std::string, std::set<std::string>>& searchedHeaders() {
  static std::map<std::string, std::set<std::string>> table;
  return table;
}

}  // namespace

ControlFileHandle& ControlFileHandle::operator=(FileHandle file) {
  noteReadEnd();
  sectionStart_ = -1;
  file_ = std::move(file);
  return *this;
}

void ControlFileHandle::reset() {
  noteReadEnd();
  sectionStart_ = -1;
  file_.reset();
}

std::FILE* ControlFileHandle::release() {
  noteReadEnd();
  sectionStart_ = -1;
  return file_.release();
}

void ControlFileHandle::endSection() {
  noteReadEnd();
  sectionStart_ = -1;
}

void ControlFileHandle::enterSection(const std::string& path, const std::string& token,
                                     long sectionStart) {
  path_ = path;
  sectionStart_ = sectionStart;
  const std::lock_guard<std::mutex> lock(readingMutex);
  SectionRead& section = readings()[path_][sectionStart_];
  section.token = token;
}

void ControlFileHandle::noteReadEnd() {
  if (!file_ || sectionStart_ < 0) return;
  const long position = std::ftell(file_.get());
  if (position < 0) return;
  const std::lock_guard<std::mutex> lock(readingMutex);
  SectionRead& section = readings()[path_][sectionStart_];
  section.furthest = std::max(section.furthest, position);
}

void ControlFileHandle::leaveSectionUnread() {
  if (sectionStart_ < 0) return;
  const std::lock_guard<std::mutex> lock(readingMutex);
  readings()[path_][sectionStart_].leftUnread = true;
}

bool closeFile(ControlFileHandle& file) {
  if (!file) return true;
  std::FILE* raw = file.release();
  const bool flushed = std::fflush(raw) == 0 && !std::ferror(raw);
  const bool closed = std::fclose(raw) == 0;
  return flushed && closed;
}

void noteSectionSearched(const std::string& path, const std::string& token) {
  const std::lock_guard<std::mutex> lock(readingMutex);
  searchedHeaders()[path].insert(token);
}

std::set<std::string> sectionsSearched(const std::string& path) {
  const std::lock_guard<std::mutex> lock(readingMutex);
  const auto found = searchedHeaders().find(path);
  return found != searchedHeaders().end() ? found->second : std::set<std::string>();
}

void forgetControlFileReading(const std::string& path) {
  const std::lock_guard<std::mutex> lock(readingMutex);
  readings().erase(path);
  searchedHeaders().erase(path);
}

namespace {

// The known header nearest to `header` when it differs by so few letters
// that a misspelling is likely (a third of its length, at least two; a
// letter in another case counts as none); empty otherwise.
std::string likelyMeantHeader(const std::string& header, const std::set<std::string>& searched) {
  std::vector<std::string> known(searched.begin(), searched.end());
  for (const char* name : knownSectionHeaders()) known.emplace_back(name);
  const std::string nearest = nearestWord(header, known);
  if (nearest.empty()) return nearest;
  const std::size_t distance = editDistanceIgnoringCase(header, nearest);
  return distance <= 2 || 3 * distance <= header.size() ? nearest : std::string();
}

// The whole copy at `path` (empty when it cannot be read).
std::string copyText(const std::string& path) {
  FileHandle copy = openFile(path, "rb");
  if (!copy) return std::string();
  std::string text;
  char buffer[4096];
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, copy.get())) > 0;) {
    text.append(buffer, n);
  }
  closeFile(copy);
  return text;
}

// The header that line `at` of `text` (ending at `end`) begins with: its
// first word when that begins with "["; empty otherwise.
std::string headerOfLine(const std::string& text, std::size_t at, std::size_t end) {
  const std::size_t first = firstNonBlank(text, at);
  if (first >= end || text[first] != '[') return std::string();
  const std::size_t wordEnd = std::min(text.find_first_of(kBlankCharacters, first), end);
  return text.substr(first, wordEnd - first);
}

}  // namespace

void warnAboutSectionHeaders(DiagnosticsStream* diagnostics, const std::string& path) {
  const std::set<std::string> searched = sectionsSearched(path);
  if (searched.empty()) return;  // no reader of this run read the file
  const std::string text = copyText(path);
  std::map<std::string, long> firstLine;  // each header and the line it stands on first
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string header = headerOfLine(text, at, end);
    const auto place = [&] { return controlFilePlace(path, "", static_cast<long>(at), ""); };
    if (header.empty()) {
      // not a header line
    } else if (searched.count(header) == 0 && !isKnownSectionHeader(header)) {
      const std::string meant = likelyMeantHeader(header, searched);
      writeEntry(diagnostics, "WARNING: ", place(), ": the section header ", header,
                 " is known to neither program, so no reader takes its lines",
                 meant.empty() ? std::string() : "; did you mean " + meant + "?");
    } else if (const auto [first, added] = firstLine.emplace(header, static_cast<long>(at));
               !added) {
      writeEntry(diagnostics, "WARNING: ", place(), ": the section ", header,
                 " is given a second time; every reader takes the first (",
                 controlFilePlace(path, "", first->second, ""),
                 "), so no reader takes the lines of this one");
    }
    at = end + 1;
  }
}

void warnAboutLinesLeftUnread(DiagnosticsStream* diagnostics, const std::string& path) {
  std::map<long, SectionRead> sections;
  {
    const std::lock_guard<std::mutex> lock(readingMutex);
    const auto found = readings().find(path);
    if (found == readings().end()) return;
    sections = found->second;
  }
  const std::string text = copyText(path);
  const auto size = static_cast<long>(text.size());
  const auto lineEnd = [&](long at) {
    const std::size_t end = text.find('\n', static_cast<std::size_t>(at));
    return end == std::string::npos ? size : static_cast<long>(end);
  };
  for (const auto& [start, section] : sections) {
    if (section.leftUnread || section.furthest <= start || start >= size) continue;
    // The section ends at the next line whose first word is a section header.
    long end = start;
    for (; end < size; end = lineEnd(end) + 1) {
      const auto at = static_cast<std::size_t>(end);
      if (!headerOfLine(text, at, static_cast<std::size_t>(lineEnd(end))).empty()) break;
    }
    if (section.furthest >= end) continue;  // read up to the next section
    // A section of which only the first line was read holds a switch that
    // turned the rest off (a lake model that is off, heat transfer off):
    // its other lines are settings kept for another run.
    long firstLine = start;
    while (firstLine < end && text.find_first_not_of(kBlankCharacters, static_cast<std::size_t>(firstLine)) >
                                  static_cast<std::size_t>(lineEnd(firstLine))) {
      firstLine = lineEnd(firstLine) + 1;
    }
    if (section.furthest <= lineEnd(firstLine) + 1) continue;
    // The first line after the last one a reader took: a position at the
    // start of a line means the line before was read to its end.
    long at = std::min(section.furthest, size);
    if (!(at > 0 && text[static_cast<std::size_t>(at - 1)] == '\n')) at = lineEnd(at) + 1;
    for (; at < end; at = lineEnd(at) + 1) {
      const std::string line = trimBlanks(text.substr(static_cast<std::size_t>(at),
                                                      static_cast<std::size_t>(lineEnd(at) - at)));
      if (line.empty()) continue;
      if (line.front() == '[') break;  // the next section
      writeEntry(diagnostics, "WARNING: ", controlFilePlace(path, section.token, at, ""),
                 ": the line \"", line, "\" and those after it up "
                 "to the next section are read by no reader of ", section.token,
                 ", whose lines end before it (a method, switch or count may leave them unused); "
                 "is a section header missing above this line?");
      break;  // one word per section
    }
  }
}
