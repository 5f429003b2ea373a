// A number of the control file is its whole word: the spellings stored files
// use are read, a word that only begins as a number ("1,05" with a decimal
// comma) is no number, and a word that is no number at all stays in the file
// for the caller's message.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/control_file_scan.h"
#include "core/file_handle.h"
#include "core/text_helpers.h"

namespace {

using control_file::ScanStatus;

using TempFile = FileHandle;

// A file holding `text`, read from its start.
TempFile fileWith(const std::string& text) {
  TempFile file(std::tmpfile());
  std::fputs(text.c_str(), file.get());
  std::rewind(file.get());
  return file;
}

std::string restOfFile(std::FILE* file) {
  std::string rest;
  control_file::readRestOfLine(file, rest, std::string::npos);
  return rest;
}

TEST(ControlFileScan, ARealNumberIsItsWholeWord) {
  struct Case {
    const char* text;
    ScanStatus status;
    double value;      // when ok
    const char* rest;  // what the file holds after the read
  };
  const Case cases[] = {
      {"1.05   factor\n", ScanStatus::ok, 1.05, "   factor\n"},
      {"  \n 1.  next\n", ScanStatus::ok, 1.0, "  next\n"},
      {"+1\n", ScanStatus::ok, 1.0, "\n"},
      {".5\n", ScanStatus::ok, 0.5, "\n"},
      {"1E5\n", ScanStatus::ok, 1e5, "\n"},
      {"-1e-3\n", ScanStatus::ok, -1e-3, "\n"},
      {"1,05   factor\n", ScanStatus::partNumber, 0.0, "   factor\n"},
      {"2.5mm\n", ScanStatus::partNumber, 0.0, "\n"},
      {"1e5x\n", ScanStatus::partNumber, 0.0, "\n"},
      {"0x10\n", ScanStatus::partNumber, 0.0, "\n"},
      {"nan\n", ScanStatus::notFinite, 0.0, "\n"},
      {"1e400\n", ScanStatus::notFinite, 0.0, "\n"},
      {"abc 1\n", ScanStatus::noMatch, 0.0, "abc 1\n"},
      {"  \n", ScanStatus::endOfFile, 0.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TempFile file = fileWith(c.text);
    double value = 0.0;
    std::string word;
    EXPECT_EQ(control_file::readReal(file.get(), value, word), c.status);
    if (c.status == ScanStatus::ok) {
      EXPECT_DOUBLE_EQ(value, c.value);
    }
    if (c.status == ScanStatus::partNumber) {
      EXPECT_NE(word.find_first_of(",mx"), std::string::npos);
    }
    EXPECT_EQ(restOfFile(file.get()), c.rest);
  }
}

TEST(ControlFileScan, AnIntegerIsItsWholeWord) {
  struct Case {
    const char* word;
    ScanStatus status;
    std::int64_t value;  // when ok
  };
  const Case cases[] = {
      {"3", ScanStatus::ok, 3},        {"+3", ScanStatus::ok, 3},
      {"1E3", ScanStatus::ok, 1000},   {"5.0", ScanStatus::ok, 5},
      {"1,05", ScanStatus::outOfRange, 0}, {"12x", ScanStatus::outOfRange, 0},
      {"1e-300", ScanStatus::outOfRange, 0}, {"nan", ScanStatus::outOfRange, 0},
      {"abc", ScanStatus::noMatch, 0},  {"fillcode", ScanStatus::noMatch, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    std::int64_t value = -7;
    EXPECT_EQ(control_file::integerOfWord(c.word, INT32_MIN, INT32_MAX, value), c.status);
    if (c.status == ScanStatus::ok) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// Keys of the special output and data assimilation: "numfiles = nan" was
// read as 0, "numfiles = 2,5" as 2.
TEST(ControlFileScan, AKeysNumberIsTheWholeFirstWordOfItsValue) {
  struct Case {
    const char* text;
    bool read;
    int value;  // the target afterwards, from 9
  };
  const Case cases[] = {
      {"numfiles = 2", true, 2},       {"numfiles = 2 ; other = 1", true, 2},
      {"numfiles = 1e1", true, 10},    {"numfiles =   ", true, 9},
      {"numfiles = nan", false, 9},    {"numfiles = abc", false, 9},
      {"numfiles = 2,5", false, 9},    {"numfiles = 2.5", false, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int value = 9;
    EXPECT_EQ(extractKeyValueInt(c.text, "numfiles", value), c.read);
    EXPECT_EQ(value, c.value);
  }
  double level = 9.0;
  EXPECT_TRUE(extractKeyValueDouble("AverageWaterTable = 1.5e2", "AverageWaterTable", level));
  EXPECT_DOUBLE_EQ(level, 150.0);
  EXPECT_FALSE(extractKeyValueDouble("AverageWaterTable = 1,5", "AverageWaterTable", level));
  EXPECT_DOUBLE_EQ(level, 150.0);
}

}  // namespace
