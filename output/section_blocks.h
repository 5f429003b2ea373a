#pragma once
// Blocks of the free-text sections [special_output] and [data_assimilation].
//
// A block starts with the next line of the control file, which is taken to
// open it whatever it holds (brace depth 1). Further lines are appended,
// line ends kept, while the collected text holds no "}" or the depth is
// above 0: a line with "{" and no "}" adds 1, a line with "}" and no "{"
// subtracts 1 (several braces on one line count once).

#include <string>

class modelobject;

// Reads one block from `object`'s open control file. A block that reaches
// the end of the file throws std::runtime_error naming `what`.
std::string readSectionBlock(modelobject& object, const std::string& what);

// Whether a collected text is a complete block at brace depth `depth`.
bool blockComplete(const std::string& text, int depth);
