#pragma once
// Where the control file names the input files a run opens, so that a file
// that cannot be opened is reported with the section and line that named
// it, the folder it was looked for in and the system's reason.

#include <string>

// Notes that the control-file copy at `copyPath` names the file `name` in
// `section` on the line at `position` (a position in the copy within or at
// the end of that line). A later note of the same name replaces it.
void noteFileNamedAt(const std::string& name, const std::string& copyPath,
                     const std::string& section, long position);

// Forgets every note (a test starts from none).
void forgetNamedFiles();

// The sentence a FATAL entry adds about the file `name` that could not be
// opened, `errorNumber` being errno of the failed attempt: "It is named in
// <control-file place> and was looked for in the folder <folder>: <reason>"
// ("It was looked for ..." when no note names the file).
std::string openFailureText(const std::string& name, int errorNumber);
