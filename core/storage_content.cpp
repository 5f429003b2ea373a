#include "core/storage_content.h"

#include <cmath>

namespace storage_content {

bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = std::fgetc(file);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::fgetc(file)) line.push_back(static_cast<char>(c));
  return true;
}

void skipRestOfLine(std::FILE* file) {
  for (int c = std::fgetc(file); c != EOF && c != '\n'; c = std::fgetc(file)) {
  }
}

bool findSection(std::FILE* file, const std::string& name) {
  std::string line;
  while (readLine(file, line)) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

bool disagrees(double stored, double held) {
  if (stored == 0.0) return held != 0.0;
  return std::fabs((stored - held) / stored) > kStoredValueTolerance;
}

}  // namespace storage_content
