// Blocks of the free-text sections (see section_blocks.h).

#include "output/section_blocks.h"

#include <stdexcept>

#include "core/model_object.h"

// A brace in the text is not enough by itself: after "{", "a {" and "}" the depth is still 1, so
// the block needs one more "}" line.
bool blockComplete(const std::string& text, int depth) {
  return text.find('}') != std::string::npos && depth <= 0;
}

std::string readSectionBlock(modelobject& object, const std::string& what) {
  std::string block;
  // Braces on this line leave the depth at 1, so even "{ x }" needs a later closing line.
  object.readRestOfLine(block, what);
  if (block.empty()) throw std::runtime_error("end of the control file inside " + what);
  int depth = 1;
  while (!blockComplete(block, depth)) {
    std::string line;
    object.readRestOfLine(line, what);
    // Line ends are kept, so a blank line still holds a character and only the end of the file
    // gives an empty text.
    if (line.empty()) throw std::runtime_error("end of the control file inside " + what);
    const bool opens = line.find('{') != std::string::npos;
    const bool closes = line.find('}') != std::string::npos;
    if (opens && !closes) ++depth;
    if (closes && !opens) --depth;
    block += line;
  }
  return block;
}
