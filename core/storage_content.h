#pragma once
// Helpers for the storage content file, the text restart file in which every
// sub-model with state keeps its own section: finding a section, skipping
// the description behind the values of a line, and the check of a stored
// parameter against the value of the current run.

#include <cstdio>
#include <string>

namespace storage_content {

// Relative difference above which a stored parameter disagrees with the
// value of the current run.
inline constexpr double kStoredValueTolerance = 1e-5;

// Reads one line without its line feed; false at the end of the file.
bool readLine(std::FILE* file, std::string& line);

// Skips the rest of the current line (the description behind its values).
void skipRestOfLine(std::FILE* file);

// Reads lines up to and including the first one that contains `name`
// anywhere; false when the file ends first.
bool findSection(std::FILE* file, const std::string& name);

// A stored value disagrees with the run's value when it differs by more than
// the tolerance relative to the stored value; a stored 0 agrees only with 0.
bool disagrees(double stored, double held);

}  // namespace storage_content
