// The README and the documents under docs/ as a reader meets them: every
// relative link and every link to a heading leads somewhere, and the README
// stays a landing page a newcomer reads in minutes (tests/app/docs_links.py,
// with the system's Python and its standard library only).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::runCommand;

TEST(Documents, EveryLinkLeadsSomewhereAndTheReadmeStaysShort) {
  std::vector<std::string> markdownFiles;
  for (const auto& entry : fs::directory_iterator(HALVO_SOURCE_DIR "/docs")) {
    if (entry.path().extension() == ".md") markdownFiles.push_back(entry.path().string());
  }
  std::sort(markdownFiles.begin(), markdownFiles.end());
  ASSERT_FALSE(markdownFiles.empty()) << "docs/ holds no document";
  std::string command = "/usr/bin/python3 -B '" HALVO_SOURCE_DIR "/tests/app/docs_links.py' '"
                        HALVO_SOURCE_DIR "/README.md'";
  for (const std::string& document : markdownFiles) command += " '" + document + "'";
  const auto result = runCommand(command + " 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "failed: 0")) << result.output;
}

}  // namespace
