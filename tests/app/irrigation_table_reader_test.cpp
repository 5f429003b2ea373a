/*
 * Checks the irrigation table reader at two levels. Rule texts go straight to
 * parseIrrigationRules, which fills one entry with dated amounts. Whole table bodies go through
 * readTable, which writes them to a temporary file and hands the open stream to
 * readIrrigationTableEntries. The tests then look at the returned values, or at the thrown code
 * together with the text gathered in CapturedDiagnostics. A new CapturedDiagnostics is made for
 * each case in the loops, so a message left by one case cannot satisfy the next. Entries and their
 * rows are counted from 1.
 */
#include "app/irrigation_table_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::thrownCode;

// One irrigation date with its amount. The expected lists use it and rowsOfEntry converts to it,
// so both sides can be compared index by index from 0.
struct Row {
  std::int64_t month;
  std::int64_t day;
  double amount;  // [mm/day]
};

// Turns the parallel month, day and amount arrays of an entry into a list that starts at 0. It
// suits entries that hold rows: their arrays have tabcnt + 1 slots, with slot 0 unused.
std::vector<Row> rowsOfEntry(const IrrigationTableEntry& entry) {
  std::vector<Row> rows;
  // A fatal ASSERT_EQ cannot be used in a function that returns a value, so a size mismatch is
  // recorded here and the function goes on.
  EXPECT_EQ(entry.month.size(), static_cast<std::size_t>(entry.tabcnt) + 1);
  for (int j = 1; j <= entry.tabcnt; ++j) {
    rows.push_back({entry.month[j], entry.day[j], entry.amount[j]});
  }
  return rows;
}

// Runs valid rule texts and compares every resulting date and amount. In the "to" form the amount
// runs linearly from the first to the last date: 5 1 to 5 31 every 10 days gives four dates and
// three steps, so the second amount is 10 + 10/3. In the "times" form the amount stays constant.
TEST(IrrigationRules, ScheduleArithmetic) {
  struct Case {
    const char* rules;
    std::vector<Row> expected;
    const char* warning = nullptr;  // for a date limited to the calendar
  };
  // The dates follow a year with 28 days in February: 30 days after 1 31 is 3 2, and 29 days after
  // it is 3 1. The latter is already past an end in February, so only the start date remains and
  // it takes the last amount, 7. Rules separated by a semicolon are interpolated independently and
  // their rows are appended in order.
  const Case cases[] = {
      {"starting from 5 1 with 10 mm to 5 31 with 20 mm every 10 day",
       {{5, 1, 10}, {5, 11, 10 + 10.0 / 3}, {5, 21, 10 + 20.0 / 3}, {5, 31, 20}}},
      {"starting from 6 25 with 15 mm 3 times every 7 days",
       {{6, 25, 15}, {7, 2, 15}, {7, 9, 15}}},
      // across the end of the year; February 18 lies after the end and is dropped
      {"starting from 11 20 with 5 mm to 2 10 with 5 mm every 30 day",
       {{11, 20, 5}, {12, 20, 5}, {1, 19, 5}}},
      {"starting from 5 1 with 10 mm to 5 11 with 20 mm every 10 day; "
       "starting from 7 1 with 4 mm to 7 3 with 6 mm every 1 day",
       {{5, 1, 10}, {5, 11, 20}, {7, 1, 4}, {7, 2, 5}, {7, 3, 6}}},
      // a rule with a single date gets the last amount
      {"starting from 5 20 with 10 mm to 5 25 with 30 mm every 10 day", {{5, 20, 30}}},
      // a start after the end within one month: the start date alone
      {"starting from 5 20 with 10 mm to 5 10 with 30 mm every 1 day", {{5, 20, 30}}},
      // start dates limited to the calendar, each with a word
      {"starting from 4 31 with 5 mm 1 times every 1 days", {{4, 30, 5}},
       "place: irrigation entry 1: the date 4 31 (month, day) of a rule lies outside the "
       "calendar and is taken as 4 30"},
      {"starting from 0 5 with 5 mm 1 times every 1 days", {{1, 5, 5}},
       "the date 0 5 (month, day) of a rule lies outside the calendar and is taken as 1 5"},
      {"starting from 14 40 with 5 mm 2 times every 1 days", {{12, 31, 5}, {1, 1, 5}},
       "the date 14 40 (month, day) of a rule lies outside the calendar and is taken as 12 31"},
      {"starting from 5 1 with 10 mm to 5 32 with 10 mm every 30 day", {{5, 1, 10}, {5, 31, 10}},
       "the date 5 32 (month, day) of a rule lies outside the calendar and is taken as 5 31"},
      // steps longer than the month: every date is a real calendar date
      {"starting from 1 31 with 5 mm 3 times every 30 days", {{1, 31, 5}, {3, 2, 5}, {4, 1, 5}}},
      // a step that jumps over the whole end month ends the rule
      {"starting from 1 31 with 5 mm to 2 10 with 7 mm every 29 day", {{1, 31, 7}}},
      // each rule is read within its own text, so forms may be mixed
      {"starting from 6 1 with 5 mm 2 times every 7 days; "
       "starting from 8 1 with 1 mm to 8 2 with 2 mm every 1 day",
       {{6, 1, 5}, {6, 8, 5}, {8, 1, 1}, {8, 2, 2}}},
  };
  for (const auto& c : cases) {
    // Created inside the loop because the check for an absent warning below searches the whole
    // collected text.
    CapturedDiagnostics diagnostics;
    IrrigationTableEntry entry;
    // Position 1 and the text "place" reappear in the warning, as the first limited date (4 31)
    // shows with its full prefix.
    parseIrrigationRules(diagnostics.get(), c.rules, 1, entry, "place");
    if (c.warning != nullptr) {
      EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, c.warning)) << diagnostics.text();
    } else {
      // Cases without an expected warning must also stay silent about the calendar, so a date that
      // was limited by mistake is noticed even if its rows happen to match.
      EXPECT_EQ(diagnostics.text().find("outside the calendar"), std::string::npos) << c.rules;
    }
    const std::vector<Row> rows = rowsOfEntry(entry);
    // Fatal on purpose: the loop below indexes c.expected with the size of rows, so differing
    // lengths must end the test before that.
    ASSERT_EQ(rows.size(), c.expected.size()) << c.rules;
    for (std::size_t j = 0; j < rows.size(); ++j) {
      EXPECT_EQ(rows[j].month, c.expected[j].month) << c.rules << " row " << j + 1;
      EXPECT_EQ(rows[j].day, c.expected[j].day) << c.rules << " row " << j + 1;
      // Interpolated amounts such as 10 + 10/3 have no exact binary form, so they are compared
      // with a tolerance; the dates are whole numbers and must match exactly.
      EXPECT_NEAR(rows[j].amount, c.expected[j].amount, 1e-9) << c.rules << " row " << j + 1;
    }
  }
}

// Each text breaks the rule grammar in one place or carries a step or count that cannot be used,
// such as 0 times or a count too large for 32 bits. All of them must end with code 29 and the same
// description of the permitted forms.
TEST(IrrigationRules, UnreadableRulesAreReportedWithTheEntryPosition) {
  const char* rules[] = {
      "every 5 days",
      "starting from 5 1 with 10 mm every 5 days",
      "starting from 5 with 10 mm 3 times every 5 days",
      "starting from 5 1 10 mm 3 times every 5 days",
      "starting from 5 1 with mm 3 times every 5 days",
      "starting from 5 1 with 10 mm to 5 31 with mm every 5 day",
      "starting from 5 1 with 10 mm to 5 31 with 20 mm each 5 day",
      "starting from 5 1 with 10 mm 3 times every days",
      // a step below one day never reaches the end of the rule
      "starting from 5 1 with 10 mm to 5 31 with 20 mm every 0 day",
      "starting from 5 1 with 10 mm to 5 31 with 20 mm every -3 day",
      "starting from 5 1 with 10 mm 3 times every 0 days",
      "starting from 5 1 with 10 mm 0 times every 5 days",
      "starting from 5 1 with 10 mm 99999999999 times every 5 days",
  };
  for (const char* text : rules) {
    CapturedDiagnostics diagnostics;
    IrrigationTableEntry entry;
    // The entry position is 3 here, not 1, so the message checked below proves that the number
    // comes from the argument. The place argument is left out and takes its default.
    EXPECT_EQ(thrownCode([&] { parseIrrigationRules(diagnostics.get(), text, 3, entry); }), 29)
        << text;
    EXPECT_NE(diagnostics.text().find("irrigation description for irrigation type 3 is wrong "
                                      "there are 4 possible ways"),
              std::string::npos)
        << text;
  }
}

// The body of [irrigation_table] in a temporary file, read from its start.
IrrigationTable readTable(DiagnosticsStream* diagnostics, const std::string& body) {
  // Declared before the closer, so it is destroyed after it: the stream is closed before the
  // folder object goes away.
  halvo_test::TempDir folder;
  halvo_test::writeTextFile(folder.file("table.txt"), body);
  std::FILE* file = std::fopen(folder.file("table.txt").c_str(), "r");
  EXPECT_NE(file, nullptr);
  // Closes the stream on every way out. The reader throws in many of these tests, and a plain
  // fclose after the call would then be skipped.
  struct Closer {
    std::FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  // The path is passed next to the stream because range messages name the file, as the check for
  // "table.txt, section [irrigation_table]" shows.
  return readIrrigationTableEntries(diagnostics, file, folder.file("table.txt"));
}

// Reads one entry of each method from a single body, so a method that consumed too much or too
// little would disturb the entries after it. Method 1 is followed by a row count and its rows,
// method 2 carries its rules on the same line, method 3 has only the two psi values, and method 4
// has a ratio instead of them. The maize line ends with a carriage return, which must not spoil
// the rule or the potato entry after it.
TEST(IrrigationTable, EntriesOfEveryMethod) {
  CapturedDiagnostics diagnostics;
  const IrrigationTable table = readTable(diagnostics.get(),
                                          "4\n"
                                          "11 wheat 1 1 4.2 2.5\n"
                                          "2\n"
                                          "5 1 10\n"
                                          "6 15 20.5\n"
                                          "12 maize 2 2 4.3 2.6 starting from 6 25 with 15 mm "
                                          "3 times every 7 days\r\n"
                                          "13 potato 3 1 4.4 2.7\n"
                                          "14 rice 4 2 0.7\n");
  // The entries are reached by index below, so a wrong count has to stop the test first.
  ASSERT_EQ(table.count(), 4);
  const IrrigationTableEntry& wheat = table[1];
  EXPECT_EQ(wheat.code, 11);
  EXPECT_EQ(wheat.name, "wheat");
  EXPECT_EQ(wheat.origin, 1);
  EXPECT_DOUBLE_EQ(wheat.psi_dry, 4.2);
  EXPECT_DOUBLE_EQ(wheat.psi_wet, 2.5);
  ASSERT_EQ(wheat.tabcnt, 2);
  EXPECT_EQ(wheat.month[2], 6);
  EXPECT_EQ(wheat.day[2], 15);
  EXPECT_DOUBLE_EQ(wheat.amount[2], 20.5);

  const IrrigationTableEntry& maize = table[2];
  EXPECT_EQ(maize.code, 12);
  EXPECT_EQ(maize.origin, 2);
  EXPECT_DOUBLE_EQ(maize.psi_wet, 2.6);
  // The rule is expanded into rows while reading: 6 25 plus two steps of 7 days gives 7 9 as the
  // third date.
  ASSERT_EQ(maize.tabcnt, 3);
  EXPECT_EQ(maize.month[3], 7);
  EXPECT_EQ(maize.day[3], 9);

  const IrrigationTableEntry& potato = table[3];
  EXPECT_EQ(potato.method, 3);
  EXPECT_DOUBLE_EQ(potato.psi_dry, 4.4);
  EXPECT_EQ(potato.tabcnt, 0);
  // Without a schedule the arrays are not even given their unused slot 0, unlike a method 1 entry
  // with a row count of 0, whose month array has size 1.
  EXPECT_TRUE(potato.month.empty());

  const IrrigationTableEntry& rice = table[4];
  EXPECT_EQ(rice.method, 4);
  EXPECT_DOUBLE_EQ(rice.minEtrEtp, 0.7);
  // The rice line holds no psi values, so 20.0 and 3.45 are set by the reader itself.
  EXPECT_DOUBLE_EQ(rice.psi_dry, 20.0);
  EXPECT_DOUBLE_EQ(rice.psi_wet, 3.45);
}

// Zero is a valid count both for entries and for the rows of an entry. What remains is the unused
// slot 0, hence a size of 1 in both checks.
TEST(IrrigationTable, CountOfZeroGivesAnEmptyTable) {
  {
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(readTable(diagnostics.get(), "0\n").entries.size(), 1u);
  }
  CapturedDiagnostics diagnostics;
  EXPECT_EQ(readTable(diagnostics.get(), "1\n5 none 1 1 4 2\n0\n")[1].month.size(), 1u);
}

// Covers text that cannot be parsed, which ends with code 29, and text that is too long, which
// ends with code 17. The number in "irrigation code 1" is the position of the entry, not the code
// in its first column, which is 5 in these bodies.
TEST(IrrigationTable, UnreadableEntries) {
  struct Case {
    const char* body;
    int code;
    const char* message;
  };
  // One character over the limit, the smallest length that must be refused. These strings are
  // named variables because the cases keep only their c_str() pointers, which must stay valid
  // through the loop.
  const std::string longName(kMaxIrrigationNameLength + 1, 'n');
  const std::string nameLine = "1\n5 " + longName + " 1 1 4 2\n0\n";
  // The rule itself is well formed; the trailing blanks alone push the line over the limit, so
  // they count towards its length.
  const std::string ruleLine =
      "1\n5 x 2 1 4 2 starting from 5 1 with 1 mm 1 times every 1 days" +
      std::string(kMaxIrrigationRuleLineLength, ' ') + "\n";
  const Case cases[] = {
      {"several\n", 29, "number of entries in [irrigation_table] could not be read"},
      {"2\n5 wheat 1 1 4 2\n0\nsix maize 1 1 4 2\n", 29,
       "for irrigation code 2: code, name, method, or origin could not be read correctly"},
      {"1\n5 wheat 1 1 dry 4\n", 29, "for irrigation code 1: psi_dry or psi_wet could not be read"},
      {"1\n5 rice 4 1\n", 29, "for irrigation code 1: min(ETR/ETP) could not be read"},
      {"1\n5 wheat 1 1 4 2\nmany\n", 29, "for irrigation code 1: tabcnt could not be read"},
      {"1\n5 wheat 1 1 4 2\n2\n5 1 10\n6 x 3\n", 29,
       "for irrigation code 1 month[2] or day[2] or amount[2] could not be read"},
      {"1\n5 maize 2 1 4 2 from 5 1 with 10 mm 3 times every 5 days\n", 29,
       "irrigation description for irrigation type 1 is wrong"},
      {nameLine.c_str(), 17, "name of irrigation entry 1 in [irrigation_table] is longer than 50"},
      {ruleLine.c_str(), 17, "the rules of irrigation entry 1 in [irrigation_table] are longer"},
  };
  for (const auto& c : cases) {
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(thrownCode([&] { readTable(diagnostics.get(), c.body); }), c.code)
        << c.body;
    EXPECT_NE(diagnostics.text().find(c.message), std::string::npos) << diagnostics.text();
  }
}

TEST(IrrigationTable, ValuesOutsideTheirRangesNameTheirEntryAndLine) {
  struct Case {
    const char* body;
    const char* place;  // after "section [irrigation_table], "
    const char* value;
    const char* accepted;
  };
  // Some limits depend on other values: psi_wet may go up to the psi_dry of its entry, and the
  // last day depends on the month, 30 for April and 29 for February. Amounts derived from a rule
  // are checked too: from 10 to -20 in three steps gives 10, 0, -10, -20, so row 3 is the first
  // one refused. The value 2000000 is printed as 2e+06.
  const Case cases[] = {
      {"-3\n", "line 1 (number of entries)", "-3", "whole numbers from 0 to 1048576"},
      {"1\n5 wheat 5 1 4 2\n", "line 2 (entry 1 wheat, method)", "5", "whole numbers from 1 to 4"},
      {"1\n5 wheat 3 0 4 2\n", "line 2 (entry 1 wheat, origin)", "0", "whole numbers from 1 to 2"},
      {"1\n5 wheat 3 1 -4 2\n", "line 2 (entry 1 wheat, psi_dry)", "-4",
       "values from 0 to 1500 m (ten times the soil's largest suction, 150 m"},
      // far beyond the soil's largest suction: the wilting point in cm
      {"1\n5 wheat 3 1 15000 345\n", "line 2 (entry 1 wheat, psi_dry)", "15000",
       "values from 0 to 1500 m"},
      {"1\n5 wheat 3 1 1500.5 2\n", "line 2 (entry 1 wheat, psi_dry)", "1500.5",
       "values from 0 to 1500 m"},
      // irrigation would end at a drier soil than the one at which it starts
      {"1\n5 wheat 3 1 2 4\n", "line 2 (entry 1 wheat, psi_wet, not above psi_dry)", "4",
       "values from 0 to 2 m"},
      {"1\n5 rice 4 2 1.5\n", "line 2 (entry 1 rice, min(ETR/ETP))", "1.5",
       "values from 0 to 1"},
      {"2\n5 x 3 1 4 2\n6 wheat 1 1 4 2\n2000000\n", "line 4 (entry 2 wheat, tabcnt)", "2e+06",
       "whole numbers from 0 to 1048576"},
      {"1\n5 wheat 1 1 4 2\n2\n5 1 10\n13 15 20\n", "line 5 (entry 1 wheat, month of row 2)",
       "13", "whole numbers from 1 to 12"},
      {"1\n5 wheat 1 1 4 2\n1\n4 31 10\n", "line 4 (entry 1 wheat, day of row 1)", "31",
       "whole numbers from 1 to 30"},
      {"1\n5 wheat 1 1 4 2\n1\n2 30 10\n", "line 4 (entry 1 wheat, day of row 1)", "30",
       "whole numbers from 1 to 29"},
      {"1\n5 wheat 1 1 4 2\n1\n5 1 -10\n", "line 4 (entry 1 wheat, amount of row 1)", "-10",
       "finite values from 0 mm/d"},
      {"1\n5 maize 2 1 4 2 starting from 5 1 with 10 mm to 5 31 with -20 mm every 10 day\n",
       "line 2 (entry 1 maize, amount of row 3)", "-10", "finite values from 0 mm/d"},
  };
  for (const auto& c : cases) {
    CapturedDiagnostics diagnostics;
    EXPECT_EQ(thrownCode([&] { readTable(diagnostics.get(), c.body); }), 29) << c.body;
    const std::string text = diagnostics.text();
    // The accepted text is matched only as far as the case spells it out, so a case may give just
    // the beginning of a longer range description.
    EXPECT_NE(text.find("table.txt, section [irrigation_table], " + std::string(c.place) +
                        ": the value " + c.value + " is out of range; accepted are " + c.accepted),
              std::string::npos)
        << c.body << "\n" << text;
  }
  // The limits themselves are accepted, and the wilting point of pF 4.2
  // (158 m) beyond the soil's largest suction; a February row may fall on the
  // leap day.
  CapturedDiagnostics diagnostics;
  // Each entry sits on a limit or just inside it: an amount of 0, psi_wet equal to psi_dry, a
  // ratio of 1 and a psi_dry of 1500. Any refusal would throw and fail the test.
  const IrrigationTable table = readTable(
      diagnostics.get(),
      "4\n5 wheat 1 2 3 3\n1\n2 29 0\n6 rice 4 1 1\n7 maize 3 1 1500 1500\n8 oats 3 1 158 150\n");
  EXPECT_EQ(table[1].day[1], 29);
  EXPECT_DOUBLE_EQ(table[2].minEtrEtp, 1.0);
  EXPECT_DOUBLE_EQ(table[3].psi_dry, 1500.0);
  EXPECT_DOUBLE_EQ(table[3].psi_wet, 1500.0);
  EXPECT_DOUBLE_EQ(table[4].psi_dry, 158.0);
}

}  // namespace
