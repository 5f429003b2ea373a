// The process exit status of every model code stays within 0..127, where a
// shell or a scheduler cannot take it for the end by a signal.

#include <gtest/gtest.h>

#include "app/exit_status.h"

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

}  // namespace
