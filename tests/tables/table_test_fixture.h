#pragma once
// A model object reading a control file written by the test, with the
// diagnostics going to a string console and a file in a temporary folder;
// the entries written can be read back with their levels.

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "core/run_files.h"
#include "support/test_support.h"

namespace table_test {

struct DiagEntry {
  int level = -1;
  std::string text;  // line feeds appear as ";" as in the diagnostics file
};

inline std::string unescapeXml(std::string text) {
  const std::pair<const char*, const char*> escapes[] = {
      {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [from, to] : escapes) {
    for (std::size_t pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + 1)) {
      text.replace(pos, std::char_traits<char>::length(from), to);
    }
  }
  return text;
}

using halvo_test::thrownCode;

// Expects the FATAL entries to hold the given texts, one each, in this order.
inline void expectFatalTexts(const std::vector<std::string>& fatal,
                             const std::vector<std::string>& expected) {
  ASSERT_EQ(fatal.size(), expected.size()) << ::testing::PrintToString(fatal);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(fatal[i].find(expected[i]), std::string::npos)
        << "entry " << i << ": " << fatal[i] << "\nexpected to hold: " << expected[i];
  }
}

class TableFileTest : public ::testing::Test {
 protected:
  TableFileTest()
      : diagnostics_(
            std::make_unique<DiagnosticsStream>(console_, dir_.file("diag.xml"), kLevelDebug)) {}

  modelobject& readerOf(const std::string& content) {
    const std::string path = dir_.file("control.txt");
    halvo_test::writeTextFile(path, content);
    reader_ = std::make_unique<modelobject>(diagnostics_.get(), path, outsideRun_);
    reader_->moduleName = "defaultini";
    reader_->openControlFile();
    return *reader_;
  }

  // Every entry written so far, in order, without the start line.
  std::vector<DiagEntry> entries() const {
    std::vector<DiagEntry> result;
    std::istringstream in(halvo_test::readTextFile(dir_.file("diag.xml")));
    const std::string levelMark = "<line level=\"";
    const std::string textMark = "description= \"";
    for (std::string line; std::getline(in, line);) {
      const std::size_t level = line.find(levelMark);
      const std::size_t text = line.find(textMark);
      if (level == std::string::npos || text == std::string::npos) continue;
      if (line.find("Halvo start at") != std::string::npos) continue;
      DiagEntry entry;
      entry.level = line[level + levelMark.size()] - '0';
      std::string description = line.substr(text + textMark.size());
      const std::size_t close = description.rfind("\"/>");
      if (close != std::string::npos) description.erase(close);
      entry.text = unescapeXml(description);
      result.push_back(entry);
    }
    return result;
  }

  std::vector<std::string> fatalTexts() const {
    std::vector<std::string> texts;
    for (const DiagEntry& entry : entries()) {
      if (entry.level == kLevelFatal) texts.push_back(entry.text);
    }
    return texts;
  }

  // Runs `action`, which must stop with `code`, and expects the FATAL
  // entries it writes to hold `expected`, one each, in this order.
  template <class Action>
  void expectFailure(Action&& action, int code, const std::vector<std::string>& expected) {
    const std::size_t before = fatalTexts().size();
    EXPECT_EQ(thrownCode(action), code);
    const auto fatal = fatalTexts();
    expectFatalTexts(std::vector<std::string>(fatal.begin() + before, fatal.end()), expected);
  }

  std::vector<std::string> textsAtLevel(int level) const {
    std::vector<std::string> texts;
    for (const DiagEntry& entry : entries()) {
      if (entry.level == level) texts.push_back(entry.text);
    }
    return texts;
  }

  halvo_test::TempDir dir_;
  std::ostringstream console_;
  std::unique_ptr<DiagnosticsStream> diagnostics_;
  RunFiles outsideRun_;  // the record of what the readers read, which no run asks
  std::unique_ptr<modelobject> reader_;
};

}  // namespace table_test
