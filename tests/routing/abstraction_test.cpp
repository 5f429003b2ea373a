// Abstractions on their own and the rule columns they share with
// reservoirs: the AL item by mode, the amount of a step, the rule table with
// its day-of-year columns, week days, hours and cap.

#include "routing/abstraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/file_handle.h"
#include "core/run_files.h"
#include "routing/description_text.h"
#include "routing_step.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using routing_test::kStep;
constexpr double kCatchmentArea = 10.0;  // [km²]
// 1 m³/s over 10 km² in 60 minutes [mm].
constexpr double kMmPerCubicMetre = 0.06 * 60.0 / 10.0;

class AbstractionTest : public ::testing::Test {
 protected:
  std::unique_ptr<AL_class> make(const std::string& item, const std::string& rules = "") {
    auto a = std::make_unique<AL_class>();
    AbstractionSetup values;
    values.diagnostics = diagnostics.get();
    values.routingCode = 3;
    values.tgArea = kCatchmentArea;
    values.timeStep = kStep;
    values.outputDirectory = &folder;
    a->setup(values);
    routing_text::DescriptionCursor cursor(item);
    std::int64_t number = 0;
    cursor.findKeyword("AL");
    cursor.readInteger(number);
    a->readParameters(static_cast<int>(number), cursor, start, outsideRun);
    const std::string path = dir.file("rules.ctl");
    halvo_test::writeTextFile(
        path, "[abstraction_rule_abstraction_" + std::to_string(number) + "]\n" + rules + "\n");
    FileHandle file = openFile(path, "r");
    a->readAbstractionRules(file.get());
    return a;
  }
  double amount(AL_class& a, double available, double already = 0.0) {
    double sum = already;
    return a.abstractionAmount(flows, sum, available, 2003, 1, 6, 10);
  }

  halvo_test::TempDir dir;
  std::string folder = dir.path().string() + "/";
  halvo_test::CapturedDiagnostics diagnostics;
  RunFiles outsideRun;  // the record of what the abstractions read, which no run asks
  ModelDate start{1, 1, 1, 2003};
  std::vector<std::vector<double>> flows = {std::vector<double>(8, 0.0)};
};

TEST_F(AbstractionTest, FractionAboveTheResidualFlowUpToTheMaximum) {
  struct Case {
    std::string item;
    double available, already, expected;  // [mm]
  };
  const double mm = kMmPerCubicMetre;
  const Case cases[] = {
      // (5 - 1) m³/s · 0.5 = 2 m³/s.
      {"AL 1 (mode = intern 1 0.5 10 m3/s)", 5 * mm, 0.0, 2 * mm},
      {"AL 1 (mode = intern 1 0.5 1.5 m^3/s)", 5 * mm, 0.0, 1.5 * mm},
      {"AL 1 (mode = intern 1 0.5 0 m3s)", 5 * mm, 0.0, 0.0},
      {"AL 1 (mode = intern 1 0.5 10 m3/s)", 0.8 * mm, 0.0, 0.0},
      // Already taken 3.5: only 0.5 is left above the residual flow.
      {"AL 1 (mode = intern 1 0.5 10 m3/s)", 5 * mm, 3.5 * mm, 0.5 * mm},
      // Flows in mm are used as they stand.
      {"AL 2 (mode = extern al2.txt 1 0.5 10 mm)", 5.0, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    auto a = make(c.item);
    EXPECT_NEAR(amount(*a, c.available, c.already), c.expected, 1e-12) << c.item;
  }
}

TEST_F(AbstractionTest, FromFileFollowsItsSeriesFromTheStartDate) {
  halvo_test::writeTextFile(
      dir.file("al3.dat"),
      "series\nYY MM DD HH q\n2002 12 31 24 9\n2003 1 1 1 2\n2003 1 1 2 30\n2003 1 1 3 -9999\n");
  auto a = make("AL 3 (mode = from_file input_file = " + dir.file("al3.dat") +
                " column = 0 output = al3.txt)");
  EXPECT_NEAR(amount(*a, 20 * kMmPerCubicMetre), 2 * kMmPerCubicMetre, 1e-12);
  // The next value is more than the flow: only the flow is taken.
  EXPECT_NEAR(amount(*a, 20 * kMmPerCubicMetre), 20 * kMmPerCubicMetre, 1e-12);
  // A missing value takes nothing and gives nothing to the river.
  double taken = 1.0;
  EXPECT_EQ(a->abstractionAmount(flows, taken, 20 * kMmPerCubicMetre, 2003, 1, 1, 3), 0.0);
  EXPECT_EQ(taken, 1.0);
  start.day = 2;
  EXPECT_EQ(halvo_test::thrownCode([&] {
              make("AL 3 (mode = from_file input_file = " + dir.file("al3.dat") +
                   " column = 0 output = al3.txt)");
            }),
            38);
}

TEST_F(AbstractionTest, UnknownModesAndMissingSectionsStop) {
  EXPECT_EQ(halvo_test::thrownCode([&] { make("AL 5 (mode = Intern 1 0.5 1 mm)"); }), 44);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(),
                                   "the modus \"Intern\" is not supported for abstraction 5"));
  // A mode word closed by the parenthesis is accepted.
  EXPECT_EQ(make("AL 6 (mode = intern_with_rule)", "1\n0 1\n")->mode, AL_class::kInternWithRule);
  auto a = std::make_unique<AL_class>();
  a->mode = AL_class::kFromReservoir;
  a->abstractionNumber = 7;
  halvo_test::writeTextFile(dir.file("none.ctl"), "[abstraction_rule_abstraction_6]\n1\n0 1\n");
  FileHandle file = openFile(dir.file("none.ctl"), "r");
  EXPECT_EQ(halvo_test::thrownCode([&] { a->readAbstractionRules(file.get()); }), 34);
  // A rule without points has no value to look up.
  EXPECT_EQ(halvo_test::thrownCode([&] { make("AL 6 (mode = intern_with_rule)", "0\n"); }), 17);
}

TEST_F(AbstractionTest, ReservoirRuleAppliesOnItsDaysWithinItsHours) {
  // 2003-01-06 is a Monday; 2003-01-11 a Saturday.
  EXPECT_EQ(ruleWeekDay(2003, 1, 6, 1), 1);
  EXPECT_EQ(ruleWeekDay(2003, 1, 6, 0), 7);  // hour 0 belongs to the day before
  EXPECT_EQ(ruleWeekDay(2003, 1, 11, 12), 6);
  EXPECT_EQ(ruleDayOfYear(3, 1), 60);  // February has 28 days in every year

  // Without week days a column applies on every day, without hours at
  // every hour; what is given applies, a missing start or stop hour leaves
  // the window open at the start or end of the day.
  const std::string table = "2\n0 0\n1000 4\n";
  const std::string office = "WeekDays = 12345\nstart_hour = 6\nstop_hour = 18\n";
  struct Case {
    std::string keys;
    int day, hour;
    double expected;  // [m³/s] at 500 m³
  };
  const Case cases[] = {
      {"", 6, 10, 2.0},  // neither
      {"", 11, 3, 2.0},
      {"start_hour = 8\nstop_hour = 9\n", 6, 8, 2.0},  // hours only, on any day
      {"start_hour = 8\nstop_hour = 9\n", 11, 9, 2.0},
      {"start_hour = 8\nstop_hour = 9\n", 6, 20, 0.0},
      {"WeekDays = 67\n", 11, 10, 2.0},  // days only, at any hour
      {"WeekDays = 67\n", 11, 24, 2.0},
      {"WeekDays = 67\n", 11, 0, 0.0},  // still Friday
      {"WeekDays = 67\n", 6, 10, 0.0},
      {office, 6, 10, 2.0},  // both
      {office, 6, 18, 2.0},
      {office, 6, 20, 0.0},
      {office, 11, 10, 0.0},
      {"start_hour = 18\n", 6, 20, 2.0},  // from 18 h to the end of the day
      {"start_hour = 18\n", 6, 10, 0.0},
      {"stop_hour = 6\n", 6, 3, 2.0},  // from the start of the day to 6 h
      {"stop_hour = 6\n", 6, 10, 0.0},
  };
  for (const Case& c : cases) {
    auto a = make("AL 8 (mode = intern_with_rule_from_reservoir)", table + c.keys);
    EXPECT_NEAR(a->evaluateRule(500.0, nullptr, 2003, 1, c.day, c.hour), c.expected, 1e-12)
        << c.keys << c.day << " " << c.hour;
  }
  auto a = make("AL 8 (mode = intern_with_rule_from_reservoir)", table);
  EXPECT_EQ(a->evaluateRule(500.0, nullptr, 0, 0, 0, 0), 0.0);       // no date
  EXPECT_EQ(a->evaluateRule(5000.0, nullptr, 2003, 1, 6, 10), 4.0);  // above: the last value

  // A window runs within one day: one across midnight is refused where it
  // is read, naming the column and its hours.
  EXPECT_EQ(halvo_test::thrownCode([&] {
              make("AL 8 (mode = intern_with_rule_from_reservoir)",
                   "2 1 100\n0 0 0\n1000 4 4\nstart_hour = 6 22\nstop_hour = 18 2\n");
            }),
            17);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(),
                                   "[abstraction_rule_abstraction_8]: rule column 2 starts at "
                                   "hour 22 and stops at hour 2"))
      << diagnostics.text();
}

TEST_F(AbstractionTest, RuleColumnsFollowTheDayOfTheYear) {
  // Column 1 from day 1, column 2 from day 182.
  auto a = make("AL 6 (mode = intern_with_rule)", "2 1 182\n0 0 0\n10 2 6\n");
  const ControlTable& t = a->table;
  struct Case {
    int day;
    int k;
    double w, value;  // value at x = 5
  };
  const Case cases[] = {{1, 1, 1.0, 1.0},
                        {92, 2, 91.0 / 181.0, 1.0 + 2.0 * 91.0 / 181.0},
                        {182, 2, 1.0, 3.0},
                        {365, 2, 364.0 / 181.0, 1.0 + 2.0 * 364.0 / 181.0}};
  for (const Case& c : cases) {
    const ControlTable::Selection s = t.select(c.day);
    EXPECT_EQ(s.k, c.k) << c.day;
    EXPECT_NEAR(s.w, c.w, 1e-12) << c.day;
    EXPECT_NEAR(t.lookup(s, 5.0), c.value, 1e-12) << c.day;
  }
  // TableIndex = Flow: the first column is the flow, the columns volumes.
  auto flow = make("AL 6 (mode = intern_with_rule)", "2\n0 0\n4 1000\nTableIndex = Flow\n");
  EXPECT_TRUE(flow->table.flowIndex);
  EXPECT_NEAR(flow->table.lookup(ControlTable::Selection{}, 500.0), 2.0, 1e-12);
}

// Two equal neighbouring keys make a step: their segment has the slope 0,
// so the value jumps there, in the first column and (TableIndex = Flow) in
// a rule column alike.
TEST_F(AbstractionTest, EqualNeighbouringKeysMakeAStep) {
  auto a = make("AL 6 (mode = intern_with_rule)", "4\n0 0\n10 2\n10 6\n20 8\n");
  const ControlTable& t = a->table;
  const ControlTable::Selection s;
  struct Case {
    double x, value;
  };
  for (const Case& c : {Case{5.0, 1.0}, Case{10.0, 2.0}, Case{10.5, 6.1}, Case{15.0, 7.0}}) {
    EXPECT_NEAR(t.lookup(s, c.x), c.value, 1e-12) << c.x;
  }
  auto flow = make("AL 6 (mode = intern_with_rule)",
                   "3\n0 0\n4 1000\n8 1000\nTableIndex = Flow\n");
  EXPECT_NEAR(flow->table.lookup(s, 500.0), 2.0, 1e-12);
  EXPECT_NEAR(flow->table.lookup(s, 1000.0), 4.0, 1e-12);
}

TEST_F(AbstractionTest, CapOfTheReceivingRiverAppliesOnlyWhereGiven) {
  // The receiving river carries 2 m³/s at position 5 (10 km², 60 min).
  flows[0][5] = 2.0 * kMmPerCubicMetre;
  struct Case {
    std::string keys;
    double expected;  // [m³/s] at x = 10 m³/s
  };
  const Case cases[] = {{"", 4.0}, {"TargetCap = 5\n", 3.0}, {"TargetCap = 1\n", 0.0}};
  for (const Case& c : cases) {
    auto a = make("AL 6 (mode = intern_with_rule)", "2\n0 0\n10 4\n" + c.keys);
    a->setRuleState(2, 5, kCatchmentArea, 1.0, kCatchmentArea);
    const double mm = a->abstractionFromTable(10.0, flows, 2003, 1, 6, 10);
    EXPECT_NEAR(mm / kMmPerCubicMetre, c.expected, 1e-7) << c.keys;  // rounded 16.6666667
  }
}

}  // namespace
