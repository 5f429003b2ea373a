#pragma once
// Where the lines of a preprocessed control-file copy come from. Every reader
// of a run reads the copy ("<control file>.intern"), whose lines are those of
// the user's control file less its comment and "$set" lines; a message about
// a value names the user's own file and line, which this record gives back.

#include <string>
#include <vector>

// Records that line i (from 1) of the copy at `copyPath` is line
// userLines[i - 1] of `userPath`; a later record of the same copy replaces it.
void recordControlFileOrigin(const std::string& copyPath, const std::string& userPath,
                             std::vector<int> userLines);

struct ControlFileLine {
  std::string file;  // the user's control file
  int line = 0;      // its line number
};

// The user's file and line of line `copyLine` of the copy; a file without a
// record (a control file read as it is) is its own origin.
ControlFileLine userLineOf(const std::string& copyPath, int copyLine);

// Where a value of the copy at `copyPath` stands, for messages: "control
// file <the user's file>, section <section>, line <its line in the user's
// file> (<item>)"; the section is left out when empty, the line when
// `position` (a position in the copy within or at the end of the value's
// line) is negative. The item loses a last word that only leads to a module
// name ("scaling factor for " gives "scaling factor").
std::string controlFilePlace(const std::string& copyPath, const std::string& section,
                             long position, const std::string& item);

// The line of the copy at `copyPath` (from 1) on which `position` stands;
// 0 when the position is negative or the copy cannot be read.
int copyLineAt(const std::string& copyPath, long position);

// As controlFilePlace, for a value on line `copyLine` of the copy (0: the
// line is left out).
std::string controlFilePlaceOfLine(const std::string& copyPath, const std::string& section,
                                   int copyLine, const std::string& item);
