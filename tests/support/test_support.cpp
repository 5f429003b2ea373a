#include "support/test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace halvo_test {

TempDir::TempDir() {
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("halvo_test_" + std::to_string(::getpid()) + "_" +
                             std::to_string(device()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool CapturedDiagnostics::hasEntry(int level, const std::string& fragment) const {
  std::istringstream lines(readTextFile(folder_.file("diag.xml")));
  const std::string head = "<line level=\"" + std::to_string(level) + "\"";
  for (std::string line; std::getline(lines, line);) {
    if (line.find(head) != std::string::npos && line.find(fragment) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace halvo_test
