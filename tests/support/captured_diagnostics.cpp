/*
 * Rereads the whole XML file at each call and scans it line by line, so the level and the fragment
 * must meet on one line.
 */
#include "support/captured_diagnostics.h"

namespace halvo_test {

bool CapturedDiagnostics::hasEntry(int level, const std::string& fragment) const {
  std::istringstream lines(readTextFile(folder_.file("diag.xml")));
  // The closing quote keeps level 1 from matching level 10.
  const std::string head = "<line level=\"" + std::to_string(level) + "\"";
  for (std::string line; std::getline(lines, line);) {
    if (line.find(head) != std::string::npos && line.find(fragment) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace halvo_test
