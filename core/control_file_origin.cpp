/*
 * Turns a position in a control-file copy into the text that names the user's file and line.
 * recordControlFileOrigin stores the line table of a copy under its path, and this must happen
 * before messages about that copy are built. controlFilePlace then counts the copy's lines up to
 * the position, and controlFilePlaceOfLine looks the result up through userLineOf and assembles
 * the text. The table is shared by the whole process and guarded by one mutex.
 */
#include "core/control_file_origin.h"

#include <algorithm>

#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "core/file_handle.h"

namespace {

struct Origin {
  std::string userPath;
  std::vector<int> userLines;
};

std::mutex originMutex;

// Created on first use; callers must hold originMutex for as long as they use the reference.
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

int copyLineAt(const std::string& copyPath, long position) {
  // The line feeds of the copy before the position.
  if (position < 0) return 0;
  FileHandle copy = openFile(copyPath, "r");
  if (!copy) return 0;
  int copyLine = 1;
  for (long at = 0; at < position; ++at) {
    const int c = std::fgetc(copy.get());
    if (c == EOF) break;
    if (c == '\n') ++copyLine;
  }
  closeFile(copy);
  return copyLine;
}

std::string controlFilePlace(const std::string& copyPath, const std::string& section,
                             long position, const std::string& item) {
  return controlFilePlaceOfLine(copyPath, section, copyLineAt(copyPath, position), item);
}

std::string controlFilePlaceOfLine(const std::string& copyPath, const std::string& section,
                                   int copyLine, const std::string& item) {
  const ControlFileLine origin = userLineOf(copyPath, copyLine);
  std::string place = "control file " + origin.file;
  if (!section.empty()) place += ", section " + section;
  if (copyLine > 0) place += ", line " + std::to_string(origin.line);
  // A reader's description ends with a word that leads to the module's name
  // ("scaling factor for "); the section names the module already.
  std::string name = item.substr(0, item.find_last_not_of(' ') + 1);
  name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
  // The leading blank in each ending and the size test keep an item that consists of "for" alone.
  for (const char* tail : {" fuer", " for", " in", " of"}) {
    const std::string ending = tail;
    if (name.size() > ending.size() && name.ends_with(ending)) {
      name.erase(name.size() - ending.size());
      break;
    }
  }
  if (!name.empty()) place += " (" + name + ")";
  return place;
}
