// The process exit status of every model code stays within 0..127, where a
// shell or a scheduler cannot take it for the end by a signal.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/exit_status.h"
#include "support/test_support.h"

namespace {

TEST(ExitStatus, EveryCodeLeavesTheProcessBelow128AndAFailureNeverAsSuccess) {
  // Far beyond every code the model throws (the largest is in the 1200s),
  // negative codes included.
  for (int code = -70000; code <= 70000; ++code) {
    const int status = exitStatusOf(code);
    ASSERT_GE(status, 0) << code;
    ASSERT_LE(status, 127) << code;
    ASSERT_EQ(status == 0, code == 0) << code;
    if (code >= 0 && code <= 127) {
      ASSERT_EQ(status, code);
    }
  }
}

TEST(ExitStatus, CodesAbove127LeaveWithTheStatusOfTheirRange) {
  struct Case {
    int code;
    int status;
  };
  const Case cases[] = {
      {1161, 117},  // interception method 0: was 137, read as "killed"
      {1160, 117},  // was 136, read as SIGFPE
      {404, 115},   {408, 115},  // were 148..152
      {320, 114},   // no diagnostics file
      {133, 112},   {201, 113}, {1035, 116}, {1299, 118},
      {128, 112},   {500, kOtherCodeStatus}, {32767, kOtherCodeStatus}, {-1, kOtherCodeStatus},
      {52, 52},     {98, 98},   {99, 99},    {2, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(exitStatusOf(c.code), c.status) << c.code;
}

TEST(ExitStatus, TheTableHoldsDisjointRangesAboveTheUnchangedCodes) {
  int previousLast = 127;
  for (const ExitStatusRange& range : exitStatusTable()) {
    SCOPED_TRACE(range.meaning);
    EXPECT_GT(range.firstCode, previousLast);
    EXPECT_LE(range.firstCode, range.lastCode);
    // A status of its own, which no code below 128 the model throws uses.
    EXPECT_GE(range.status, 112);
    EXPECT_LT(range.status, kOtherCodeStatus);
    previousLast = range.lastCode;
  }
}

// The user guide's table of exit statuses is the program's: its rows are the
// unchanged codes, every range of the table with its status and what fails,
// and the status of every other code, in this order and word for word.
TEST(ExitStatus, TheUserGuidesTableIsTheProgramsTable) {
  const std::string guide = halvo_test::readTextFile(HALVO_SOURCE_DIR "/docs/user-guide.md");
  const std::string heading = "| codes | exit status | what fails |\n|---|---|---|\n";
  const std::size_t start = guide.find(heading);
  ASSERT_NE(start, std::string::npos) << "the user guide has no table of exit statuses";
  std::vector<std::string> rows;
  std::istringstream lines(guide.substr(start + heading.size()));
  for (std::string line; std::getline(lines, line) && line.rfind("| ", 0) == 0;) {
    rows.push_back(line);
  }
  std::vector<std::string> expected = {"| 1–127 | the code itself | (unchanged) |"};
  for (const ExitStatusRange& range : exitStatusTable()) {
    expected.push_back("| " + std::to_string(range.firstCode) + "–" +
                       std::to_string(range.lastCode) + " | " + std::to_string(range.status) +
                       " | " + range.meaning + " |");
  }
  expected.push_back("| any other | " + std::to_string(kOtherCodeStatus) + " | |");
  EXPECT_EQ(rows, expected);
}

}  // namespace
