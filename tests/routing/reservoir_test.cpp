// A reservoir on its own: the SP item, its rule section, the outflow of a
// step by control table and by hydraulic connection against hand-computed
// values, and its volume balance.

#include "routing/reservoir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/file_handle.h"
#include "core/run_files.h"
#include "routing/abstraction.h"
#include "routing/description_text.h"
#include "routing_step.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

using routing_test::kStep;
const std::string kTable = "3\n0 0\n1e6 5\n2e6 20\n";

class ReservoirTest : public ::testing::Test {
 protected:
  // A reservoir read from the SP item `item` and the rule section `rules`
  // (written below [abstraction_rule_reservoir_<number>]).
  std::unique_ptr<SP_class> make(int number, const std::string& item, const std::string& rules) {
    auto reservoir = std::make_unique<SP_class>();
    ReservoirSetup values;
    values.diagnostics = diagnostics.get();
    values.routingCode = number;
    values.outputDirectory = &folder;
    reservoir->setup(values);
    routing_text::DescriptionCursor cursor(item);
    reservoir->readParameters(number, cursor);
    const std::string path = dir.file("rules" + std::to_string(number) + ".ctl");
    halvo_test::writeTextFile(path, "[other]\n1\n[abstraction_rule_reservoir_" +
                                        std::to_string(number) + "]\n" + rules + "\n[end]\n");
    FileHandle file = openFile(path, "r");
    reservoir->readAbstractionRules(file.get());
    return reservoir;
  }
  std::unique_ptr<SP_class> withTable(double V0, const std::string& rules = kTable) {
    return make(1, "SP 1 (file = res1.txt V0 = " + std::to_string(V0) + " C0 = 0)", rules);
  }
  // An abstraction of mode 8 drawing on a reservoir by the rule `rules`
  // (written below [abstraction_rule_abstraction_8]).
  std::unique_ptr<AL_class> fromReservoir(const std::string& rules) {
    auto a = std::make_unique<AL_class>();
    AbstractionSetup values;
    values.diagnostics = diagnostics.get();
    values.routingCode = 1;
    values.tgArea = 1.0;
    values.timeStep = kStep;
    values.outputDirectory = &folder;
    a->setup(values);
    const std::string item = "AL 8 (mode = intern_with_rule_from_reservoir)";
    routing_text::DescriptionCursor cursor(item);
    std::int64_t number = 0;
    cursor.findKeyword("AL");
    cursor.readInteger(number);
    a->readParameters(static_cast<int>(number), cursor, ModelDate{1, 1, 1, 2003}, outsideRun);
    const std::string path = dir.file("al8.ctl");
    halvo_test::writeTextFile(path, "[abstraction_rule_abstraction_8]\n" + rules + "\n");
    FileHandle file = openFile(path, "r");
    a->readAbstractionRules(file.get());
    return a;
  }
  int makeError(int number, const std::string& item, const std::string& rules) {
    return halvo_test::thrownCode([&] { make(number, item, rules); }, 0);
  }
  // One step on 2003-01-01 01:00 (a valid date) with `inflow` [m³/s].
  static void step(SP_class& r, double inflow, double abstraction = 0.0) {
    r.balanceStep(kStep, 0.0, abstraction, nullptr, {0.0}, inflow, {}, 2003, 1, 1, 1);
  }

  halvo_test::TempDir dir;
  std::string folder = dir.path().string() + "/";
  halvo_test::CapturedDiagnostics diagnostics;
  RunFiles outsideRun;  // the record of what the abstractions read, which no run asks
};

TEST_F(ReservoirTest, ControlTableGivesTheHandComputedOutflowAndVolume) {
  // F = [0, 1e6, 2e6] m³, C = [0, 5, 20] m³/s, 60 sub-steps of 60 s.
  struct Case {
    double V0, inflow, outflow, volume;
  };
  const Case cases[] = {
      {1e6, 10.0, 5.13923, 1017498.755},
      {5e5, 2.0, 2.49620, 498213.697},
      {2.5e6, 7.0, 7.0, 2.5e6},  // above the table a reservoir passes its inflow
  };
  for (const Case& c : cases) {
    auto r = withTable(c.V0);
    step(*r, c.inflow);
    EXPECT_NEAR(r->outflow, c.outflow, 5e-6) << c.V0;
    EXPECT_NEAR(r->reservoirState[0], c.volume, 1e-3) << c.V0;
    EXPECT_NEAR(r->balance[SP_class::Qout].volume, c.outflow * 3600.0, 0.02);
    EXPECT_NEAR(r->balance[SP_class::Err].volume, 0.0, 1e-6);
  }
}

// A table line holds its values first; what follows them describes the
// line, whatever it holds (brackets, numbers), as on every line of the file.
TEST_F(ReservoirTest, TableLinesTakeTheirValuesAndTheRestAsDescription) {
  struct Case {
    std::string rules;
    std::vector<double> F;               // [m³]
    std::vector<std::vector<double>> C;  // per rule column [m³/s]
  };
  const Case cases[] = {
      {"3\n0 0   empty lake\n1e6 5\thalf full\n2e6 20  full lake: flood release\n",
       {0.0, 1e6, 2e6}, {{0.0, 5.0, 20.0}}},
      {"3 1 180\n0 0 0 empty [m3]\n1e6 5 4 7 8\n2e6 20 10 full\n", {0.0, 1e6, 2e6},
       {{0.0, 5.0, 20.0}, {0.0, 4.0, 10.0}}},
      // The count line takes its description as every count line does.
      {"3       points of the rule (volume [m3], outflow [m3/s])\n0 0\n1e6 5\n2e6 20\n",
       {0.0, 1e6, 2e6}, {{0.0, 5.0, 20.0}}},
      {"3 1 180 days of the year of the two rule columns\n0 0 0\n1e6 5 4\n2e6 20 10\n",
       {0.0, 1e6, 2e6}, {{0.0, 5.0, 20.0}, {0.0, 4.0, 10.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rules);
    auto r = withTable(1e6, c.rules);
    ASSERT_EQ(r->table.N, 3);
    ASSERT_EQ(r->table.K, static_cast<int>(c.C.size()));
    for (std::size_t j = 1; j <= 3; ++j) {
      EXPECT_EQ(r->table.F[j], c.F[j - 1]) << j;
      for (std::size_t k = 1; k <= c.C.size(); ++k) EXPECT_EQ(r->table.C[k][j], c.C[k - 1][j - 1]);
    }
  }
}

// A key line is read by the key standing before its "=", a whole word: a
// comment after the values of a control file read as it stands names no key,
// two items of one line are both read, and a word that is no rule key stops.
TEST_F(ReservoirTest, KeyLinesAreReadByTheKeyBeforeTheirEquals) {
  struct Case {
    std::string keys;
    int code;              // 0: read
    RuleColumn column;     // read (code 0)
    const char* message;   // the FATAL entry (code 17)
  };
  const Case cases[] = {
      {"stop_hour = 9   # earlier than the start_hour of winter\n", 0, {1, -1, -1, 9, -1.0}, ""},
      {"WeekDays = 67 # TargetCap comes later\nTargetCap = 8\n", 0, {1, 67, -1, -1, 8.0}, ""},
      {"start_hour = 6 stop_hour = 9\n", 0, {1, -1, 6, 9, -1.0}, ""},
      {"XTargetCap = 3\n", 17, {}, "unknown key \"XTargetCap\" in \"XTargetCap = 3\"; did you mean "
       "\"TargetCap\"?"},
      {"TargetCap = 3 Weekdays = 12\n", 17, {}, "unknown key \"Weekdays\""},
      {"TargetCap 3\n", 17, {}, "\"TargetCap\" needs an \"=\" before its values"},
      {"start_hour = 6 start_hour = 7\n", 17, {}, "the key start_hour is given a second time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    if (c.code != 0) {
      EXPECT_EQ(makeError(1, "SP 1 (file = res1.txt V0 = 1e6 C0 = 0)", kTable + c.keys), c.code);
      EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message)) << diagnostics.text();
      continue;
    }
    auto r = withTable(1e6, kTable + c.keys);
    const RuleColumn& read = r->table.columns[1];
    EXPECT_EQ(read.targetCap, c.column.targetCap);
    EXPECT_EQ(read.weekDays, c.column.weekDays);
    EXPECT_EQ(read.startHour, c.column.startHour);
    EXPECT_EQ(read.stopHour, c.column.stopHour);
  }
}

// A reservoir's rule column applies on its week days (every day without
// them) within its hours (all hours without them).
TEST_F(ReservoirTest, RuleColumnReleasesOnItsDaysWithinItsHours) {
  struct Case {
    std::string keys;
    int day, hour;  // 2003-01-06 is a Monday, 2003-01-11 a Saturday
    bool releases;
  };
  const Case cases[] = {
      {"WeekDays = 67\n", 11, 10, true},
      {"WeekDays = 67\n", 6, 10, false},
      {"start_hour = 8\nstop_hour = 9\n", 6, 20, false},
      {"start_hour = 8\nstop_hour = 9\n", 11, 9, true},
  };
  for (const Case& c : cases) {
    auto r = withTable(1e6, kTable + c.keys);
    r->balanceStep(kStep, 0.0, 0.0, nullptr, {0.0}, 0.0, {}, 2003, 1, c.day, c.hour);
    if (c.releases) {
      EXPECT_GT(r->outflow, 4.9) << c.keys << c.day << " " << c.hour;  // about 5 m³/s at 1e6 m³
    } else {
      EXPECT_EQ(r->outflow, 0.0) << c.keys << c.day << " " << c.hour;
    }
  }
}

// A step applies a window for the share of its span the window covers. The
// window covers the hours stamped start_hour to stop_hour (6 and 8: from 5
// to 8 h), as hourly steps apply it; a daily step releases the same water,
// 3/24 of its day at the release rate. With a release of 5 m³/s at any
// volume the step's outflow is 5 m³/s times the share.
TEST_F(ReservoirTest, AStepAppliesAWindowForTheShareOfItsSpanTheWindowCovers) {
  const std::string flat = "2\n0 5\n2e6 5\n";
  const std::string sixToEight = "start_hour = 6\nstop_hour = 8\n";
  const std::string dayTime = "start_hour = 6\nstop_hour = 18\n";
  struct Case {
    std::string keys;
    double stepMinutes;
    int day, hour;  // of January 2003; the 6th is a Monday
    double share;
  };
  const Case cases[] = {
      {"", 1440.0, 6, 24, 1.0},
      {sixToEight, 1440.0, 6, 24, 3.0 / 24.0},
      {"WeekDays = 1\n" + dayTime, 1440.0, 6, 24, 13.0 / 24.0},
      {"WeekDays = 2\n" + dayTime, 1440.0, 6, 24, 0.0},
      {sixToEight, 60.0, 6, 6, 1.0},  // the hour stamped 6 h
      {sixToEight, 60.0, 6, 8, 1.0},
      {sixToEight, 60.0, 6, 9, 0.0},
      {dayTime, 60.0, 6, 19, 0.0},  // the hour from 18 h to 19 h lies outside
      {"start_hour = 7\nstop_hour = 8\n", 180.0, 6, 9, 2.0 / 3.0},
      {"start_hour = 7\nstop_hour = 8\n", 180.0, 6, 12, 0.0},
      {"start_hour = 7\nstop_hour = 8\n", 180.0, 6, 6, 0.0},
      // A step ending at 1 h began on the day before, in its window 22 to 24 h.
      {"start_hour = 23\nstop_hour = 24\n", 180.0, 6, 1, 2.0 / 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::to_string(c.stepMinutes) + " min ending " + std::to_string(c.hour));
    auto r = withTable(1e6, flat + c.keys);
    r->balanceStep(c.stepMinutes, 0.0, 0.0, nullptr, {0.0}, 0.0, {}, 2003, 1, c.day, c.hour);
    EXPECT_NEAR(r->outflow, 5.0 * c.share, 1e-12);
  }
}

// The set-up says which windows no step applies at all, and which a step
// applies for a part of its span only, naming section, column and hours.
TEST_F(ReservoirTest, WindowsNoStepOrOnlyPartOfAStepAppliesAreSaidAtTheSetUp) {
  struct Case {
    std::string keys;
    double stepMinutes;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"start_hour = 0\nstop_hour = 0\n", 60.0,
       "[abstraction_rule_reservoir_1]: rule column 1 (start_hour 0, stop_hour 0) never applies"},
      {"start_hour = 0\nstop_hour = 0\n", 1440.0, "never applies"},
      {"start_hour = 6\nstop_hour = 8\n", 1440.0,
       "[abstraction_rule_reservoir_1]: rule column 1 (start_hour 6, stop_hour 8) applies from 5 "
       "to 8 h, a window that does not cover whole steps of 1440 min: a step applies the column "
       "for the share of its time that the window covers (3/24 of each day)"},
      {"start_hour = 6\nstop_hour = 8\n", 180.0, "applies from 5 to 8 h"},
      {"start_hour = 6\nstop_hour = 8\n", 60.0, ""},
      {"start_hour = 1\nstop_hour = 24\n", 1440.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys + std::to_string(c.stepMinutes));
    halvo_test::CapturedDiagnostics said;
    auto r = withTable(1e6, kTable + c.keys);
    r->diagnostics = said.get();
    r->initializeOutflow(c.stepMinutes);
    if (std::string(c.warning).empty()) {
      EXPECT_EQ(said.text().find("WARNING"), std::string::npos) << said.text();
    } else {
      EXPECT_TRUE(said.hasEntry(kLevelWarning, c.warning)) << said.text();
    }
  }
}

// Beyond the last day-of-year column the blend of the two last columns
// goes on linearly: columns 100 -> 10 m³/s and 200 -> 5 m³/s give
// 2.65 · 5 - 1.65 · 10 = -3.25 m³/s on 31 December. Such a release or
// abstraction takes nothing, as a column of zeros would: the reservoir
// gains no water, no abstraction hands a negative flow on, and none draws
// on water a negative release seemed to bring.
TEST_F(ReservoirTest, ExtrapolatedRuleColumnsGiveNoNegativeAmounts) {
  const std::string negative = "3 100 200\n0 10 5\n1e6 10 5\n2e6 10 5\n";
  const std::string zero = "2\n0 0\n2e6 0\n";
  const std::string constant = "2\n0 5\n2e6 5\n";  // 5 m³/s at any volume
  struct Case {
    const char* what;
    std::string release, abstraction;
  };
  const Case cases[] = {
      {"a release", negative, ""},
      {"an abstraction from the reservoir", zero, negative},
      {"an abstraction after a release", negative, constant},
  };
  // One step on 31 December from 1000 m³ without inflow.
  const auto run = [&](const std::string& release, const std::string& abstraction) {
    struct Result {
      double outflow, volume, abstracted;
    };
    auto r = withTable(1000.0, release);
    std::unique_ptr<AL_class> a;
    std::vector<AL_class*> rules;
    if (!abstraction.empty()) {
      a = fromReservoir(abstraction);
      rules.push_back(a.get());
    }
    r->balanceStep(kStep, 0.0, 0.0, nullptr, {0.0}, 0.0, rules, 2003, 12, 31, 12);
    return Result{r->outflow, r->reservoirState[0], r->balance[SP_class::Abstr].volume};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = run(c.release, c.abstraction);
    const auto expected = run(c.release == negative ? zero : c.release,
                              c.abstraction == negative ? zero : c.abstraction);
    EXPECT_EQ(got.outflow, expected.outflow);
    EXPECT_EQ(got.volume, expected.volume);
    EXPECT_EQ(got.abstracted, expected.abstracted);
    EXPECT_LE(got.volume, 1000.0);
    EXPECT_GE(got.abstracted, 0.0);
  }
  // Between the columns the blend is an ordinary mean: 7.5 m³/s on day 150.
  auto r = withTable(1.5e6, negative);
  r->balanceStep(kStep, 0.0, 0.0, nullptr, {0.0}, 0.0, {}, 2003, 5, 30, 12);
  EXPECT_NEAR(r->outflow, 7.5, 1e-9);
}

TEST_F(ReservoirTest, WithoutAValidDateNoRuleReleasesWater) {
  auto r = withTable(1e6);
  r->balanceStep(kStep, 0.0, 0.0, nullptr, {0.0}, 10.0, {}, 0, 0, 0, 0);
  EXPECT_EQ(r->outflow, 0.0);
  EXPECT_EQ(r->reservoirState[0], 1e6);  // no inflow added, no outflow taken
}

TEST_F(ReservoirTest, SubStepsLongerThanTheStepReleaseNothing) {
  auto r = make(1, "SP 1 (file = res1.txt V0 = 1e6 C0 = 0 dTmin = 4000)", kTable);
  step(*r, 10.0);
  EXPECT_EQ(r->outflow, 0.0);
  EXPECT_DOUBLE_EQ(r->reservoirState[0], 1e6 + 36000.0);
}

TEST_F(ReservoirTest, VolumeNeverFallsBelowZeroWithinTheSubSteps) {
  // A table that would release 100 m³/s per m³ stored: every sub-step
  // releases exactly what it holds, so the reservoir passes its inflow.
  auto r = withTable(5.0, "2\n0 0\n1e4 1e6\n");
  step(*r, 1.0);
  EXPECT_NEAR(r->outflow, (65.0 / 60.0 + 59.0) / 60.0, 1e-12);
  EXPECT_GE(r->reservoirState[0], 0.0);
  EXPECT_NEAR(r->reservoirState[0], 5.0 + 3600.0 - r->outflow * 3600.0, 1e-9);
}

// A reservoir that runs dry within a step closes its balance: inflow −
// outflow − irrigation − abstractions − change of volume is 0, with no
// balance error. Irrigation and abstractions handed in beyond the volume get
// what it holds, irrigation first. The irrigated cells received their water
// before the step: what the volume cannot give of it comes out of the step's
// inflow, and what even that cannot give is owed; Irrig counts what the
// reservoir gave. The abstractions' receivers get what was given. An
// abstraction drawing on the reservoir by its rule shares the water of the
// step with the outflow, the step's inflow included.
TEST_F(ReservoirTest, AReservoirRunningDryClosesItsBalance) {
  struct Case {
    const char* what;
    double V0, inflow, irrigation, abstraction;  // [m³], [m³/s], [m³], [m³]
    bool ruleAbstraction;
    double given, debt;  // expected abstraction given and irrigation owed [m³]
  };
  const Case cases[] = {
      {"handed-in withdrawals beyond the volume", 1000.0, 0.0, 600.0, 900.0, false, 400.0, 0.0},
      {"irrigation alone beyond the volume", 1000.0, 0.0, 1500.0, 0.0, false, 0.0, 500.0},
      {"irrigation beyond the volume, the inflow gives the rest", 1000.0, 0.5, 1500.0, 0.0,
       false, 0.0, 0.0},
      {"irrigation beyond the volume and the inflow", 1000.0, 0.1, 1500.0, 0.0, false, 0.0,
       140.0},
      {"a rule abstraction fed by the inflow", 0.0, 1.0, 0.0, 0.0, true, 0.0, 0.0},
      {"both", 300.0, 0.5, 200.0, 200.0, true, 100.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No release below 1e6 m³: the abstractions alone empty the reservoir.
    auto r = withTable(c.V0, "2\n0 0\n1e6 0\n");
    std::vector<std::unique_ptr<AL_class>> owned;
    std::vector<AL_class*> rules;
    if (c.ruleAbstraction) {
      owned.push_back(fromReservoir("2\n0 5\n1e6 5\n"));  // 5 m³/s at any volume
      rules.push_back(owned.back().get());
    }
    r->balanceStep(kStep, c.irrigation, c.abstraction, nullptr, {0.0}, c.inflow, rules, 2003, 1,
                   1, 1);
    const BalanceTerm* b = r->balance;
    const double V = r->reservoirState[0];
    EXPECT_GE(V, 0.0);
    EXPECT_GE(r->outflow, 0.0);
    const double tolerance = 1e-9 * (1.0 + c.V0 + b[SP_class::Qin].volume);
    EXPECT_NEAR(b[SP_class::Irrig].volume, c.irrigation - c.debt, tolerance);
    EXPECT_NEAR(r->irrigationDebt, c.debt, tolerance);
    EXPECT_DOUBLE_EQ(r->abstractionsGiven, c.given);
    const double byRule = c.ruleAbstraction ? rules[0]->abstractionFlow[0] * 3600.0 : 0.0;
    if (c.ruleAbstraction) {
      EXPECT_GT(byRule, 0.0);  // the rule took water the inflow brought
    }
    EXPECT_NEAR(b[SP_class::Abstr].volume, c.given + byRule, tolerance);
    EXPECT_NEAR(b[SP_class::Err].volume, 0.0, tolerance);
    EXPECT_NEAR(b[SP_class::Qin].volume - b[SP_class::Qout].volume - b[SP_class::Irrig].volume -
                    b[SP_class::Abstr].volume - (V - c.V0),
                0.0, tolerance);
  }
}

// Irrigation water owed is the first water the reservoir gives in the next
// step, before the step's own irrigation, and until it is given irrigation
// is offered only the volume beyond it.
TEST_F(ReservoirTest, OwedIrrigationWaterIsGivenFirstInTheNextStep) {
  auto r = withTable(1000.0, "2\n0 0\n1e6 0\n");
  r->balanceStep(kStep, 1500.0, 0.0, nullptr, {0.0}, 0.1, {}, 2003, 1, 1, 1);
  ASSERT_NEAR(r->irrigationDebt, 140.0, 1e-9);  // 1000 held and 360 of inflow given
  EXPECT_EQ(r->reservoirState[0], 0.0);
  EXPECT_EQ(r->volumeFreeForIrrigation(), 0.0);
  // Next step: 0.2 m³/s bring 720 m³; 140 go to the debt and 100 to this
  // step's irrigation.
  r->balanceStep(kStep, 100.0, 0.0, nullptr, {0.0}, 0.2, {}, 2003, 1, 1, 2);
  const BalanceTerm* b = r->balance;
  EXPECT_NEAR(b[SP_class::Irrig].volume, 240.0, 1e-9);
  EXPECT_EQ(r->irrigationDebt, 0.0);
  EXPECT_NEAR(b[SP_class::Err].volume, 0.0, 1e-9);
  EXPECT_NEAR(r->reservoirState[0], 720.0 - 240.0, 1e-9);
  EXPECT_NEAR(r->volumeFreeForIrrigation(), r->reservoirState[0], 1e-12);
}

TEST_F(ReservoirTest, TargetCapLimitsTheOutflow) {
  auto r = withTable(1e6, kTable + "TargetCap = 3\n");
  step(*r, 10.0);
  EXPECT_NEAR(r->outflow, 3.0, 1e-12);
}

// An SP item's keys are its own, each a whole word before "=": a key of a
// later item in the block, or one inside a longer word, is no value of it.
TEST_F(ReservoirTest, AnItemReadsItsOwnKeysByWholeWord) {
  auto r = make(1,
                "SP 1 (input_file = in.txt file = res1.txt V0 = 1e6 C0 = 0)"
                "SP 2 (file = res2.txt V0 = 1 C0 = 0 dTmin = 120 UseRunningAvg = 5)",
                kTable);
  EXPECT_EQ(r->dTmin, 60.0);
  EXPECT_EQ(r->UseRunningAvg, 0);
  EXPECT_TRUE(halvo_test::contains(r->outputFileName, "res1.txt")) << r->outputFileName;
  // A key standing only in another item is missing from this one.
  EXPECT_EQ(makeError(1, "SP 1 (file = res1.txt C0 = 0)SP 2 (file = res2.txt V0 = 1 C0 = 0)",
                      kTable),
            35);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "for reservoir 1: no \"V0 =\" found!"));
}

TEST_F(ReservoirTest, RunningAverageLooksTheTableUpWithTheMeanStartVolume) {
  auto r = make(1, "SP 1 (file = res1.txt V0 = 1e6 C0 = 0 UseRunningAvg = 2)", kTable);
  r->volumeHistory = {1.2e6};
  step(*r, 0.0);
  // Mean of 1.2e6 and 1e6: 1.1e6 gives 6.5 m³/s in every sub-step.
  EXPECT_NEAR(r->outflow, 6.5, 1e-12);
  EXPECT_EQ(r->volumeHistory.size(), 2u);
}

// Two lakes joined by a channel: 10 m wide, bottom 99 m, 1000 m long,
// Strickler 30; lake area 0, so both levels stay as they are.
class HydraulicConnectionTest : public ReservoirTest {
 protected:
  void SetUp() override {
    source = make(2, "SP 2 (file = res2.txt V0 = 1e9 C0 = 0)",
                  "0\nHydraulicConnection { TargetReservoir = 1; ChannelWidth = 10;\n"
                  "  ChannelBottom = 99; ChannelLength = 1000; RoughnessCoeff = 30 }");
    target = withTable(1e6);
    source->registerByLakeCode(registry);
    target->registerByLakeCode(registry);
  }
  ReservoirRegistry registry;
  std::unique_ptr<SP_class> source;
  std::unique_ptr<SP_class> target;
};

TEST_F(HydraulicConnectionTest, LevelDifferenceDrivesTheManningStricklerFlow) {
  EXPECT_NEAR(rectangularChannelFlow(30.0, 10.0, 2.0, 0.5 / 1000.0), 17.0178, 5e-5);
  struct Case {
    double level, targetLevel, flow;
  };
  const Case cases[] = {
      {101.0, 100.5, 17.0178}, {100.5, 101.0, -17.0178}, {101.0, 101.0, 0.0}, {98.0, 98.5, 0.0}};
  for (const Case& c : cases) {
    source->waterLevel = c.level;
    target->waterLevel = c.targetLevel;
    EXPECT_NEAR(source->computeOutflow(nullptr, {}, 2003, 1, 1, 1, 0.0, kStep), c.flow, 5e-5)
        << c.level << " -> " << c.targetLevel;
  }
  source->waterLevel = 101.0;
  target->waterLevel = 100.5;
  step(*source, 0.0);
  EXPECT_NEAR(source->outflow, 17.0178, 5e-5);
  EXPECT_NEAR(source->reservoirState[0], 1e9 - 3600.0 * source->outflow, 1e-3);
}

TEST_F(HydraulicConnectionTest, AnUnknownTargetStops) {
  ReservoirRegistry withoutTarget;
  source->registerByLakeCode(withoutTarget);
  EXPECT_EQ(halvo_test::thrownCode([&] { source->initializeOutflow(kStep); }), 29);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(), "the TargetReservoir 1 of its"));
}

// Each key of a connection is looked up from the start of its block: of a
// key given twice the first counts, and a WARNING names both lines.
TEST_F(ReservoirTest, AConnectionKeyGivenTwiceTakesTheFirstWithAWarning) {
  auto r = std::make_unique<SP_class>();
  ReservoirSetup values;
  values.diagnostics = diagnostics.get();
  values.routingCode = 2;
  values.outputDirectory = &folder;
  r->setup(values);
  const std::string item = "SP 2 (file = res2.txt V0 = 1e9 C0 = 0)";
  routing_text::DescriptionCursor cursor(item);
  r->readParameters(2, cursor);
  r->controlFilePath = dir.file("connection.ctl");
  halvo_test::writeTextFile(r->controlFilePath,
                            "[abstraction_rule_reservoir_2]\n0\n"
                            "HydraulicConnection { TargetReservoir = 1; ChannelWidth = 10;\n"
                            "  ChannelBottom = 99; ChannelLength = 1000; RoughnessCoeff = 30;\n"
                            "  ChannelWidth = 20; }\n");
  FileHandle file = openFile(r->controlFilePath, "r");
  r->readAbstractionRules(file.get());
  EXPECT_EQ(r->channelWidth, 10.0);
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning,
      "control file " + r->controlFilePath +
          ", section [abstraction_rule_reservoir_2], line 5, HydraulicConnection (ChannelWidth): "
          "the key ChannelWidth is given a second time (first in control file " +
          r->controlFilePath +
          ", line 3); the run takes the value of line 3, &quot;10&quot;, and passes over that "
          "of line 5"))
      << diagnostics.text();
}

TEST_F(ReservoirTest, BadItemsAndSectionsStopWithTheirCodes) {
  const std::string item = "SP 4 (file = res4.txt V0 = 10 C0 = 0)";
  struct Case {
    std::string item, rules;
    int code;
    std::string message;
  };
  const Case cases[] = {
      {"SP 4 (file = res4.txt C0 = 0)", kTable, 35, "for reservoir 4: no \"V0 =\" found!"},
      {"SP 4 (V0 = 10 C0 = 0)", kTable, 35, "no \"file =\" found!"},
      {"SP 4 (file = res4.txt V0 = 10)", kTable, 35, "no \"C0 =\" found!"},
      {item, "0\n\n", 17, "needs a control table"},
      {item, "0\nHydraulicConnection { TargetReservoir = 1; ChannelWidth = 10 }", 29,
       "some values could not be read"},
      // A key of the connection is a whole word: one inside another key is
      // none, and a key that is none of the connection's stops, naming it.
      {item,
       "0\nHydraulicConnection { TargetReservoir = 1; OldChannelWidth = 3; ChannelWidth = 5;\n"
       "  ChannelBottom = 99; ChannelLength = 1000; RoughnessCoeff = 30 }",
       29,
       "HydraulicConnection: unknown key \"OldChannelWidth\" in \"OldChannelWidth = 3\"; did you "
       "mean \"ChannelWidth\"?"},
      {item,
       "0\nHydraulicConnection { TargetReservoir = 1; ChannelWidth = 5;\n"
       "  ChannelBottom = 99; ChannelLength = 1000; roughnesscoeff = 30 }",
       29, "unknown key \"roughnesscoeff\" in \"roughnesscoeff = 30\"; did you mean \"RoughnessCoeff\"?"},
      // A word after the count is its description; a number there is the
      // day of a rule column: a whole number from 0 to 366.
      {item, "2 400\n0 0\n1 1\n", 17, "days of the year"},
      {item, "2 1.5\n0 0\n1 1\n", 17, "days of the year"},
      {item, "2 12x\n0 0\n1 1\n", 17, "days of the year"},
      {item, "2\n0 0\n", 17, "ends before table point 2"},
      {item, "2\n0 zero\n1 1\n", 17, "no number"},
      // A missing value used to be read as 0.
      {item, "2\n0 0\n1\n", 17,
       "(table point 2): the line \"1\" holds 1 values; a table line holds the first column and "
       "one value per rule column, 2 values"},
      {item, "2 1 180\n0 0 0\n1 1\n", 17, "the line \"1 1\" holds 2 values"},
      {item, "3\n0 0\n2 1\n1 2\n", 17,
       "(table point 3, first column): the value 1 is below 2 of table point 2"},
      // Nothing says which of two lines of a key would count.
      {item, kTable + "TargetCap = 3\nTargetCap = 4\n", 17,
       "section [abstraction_rule_reservoir_4] (TargetCap): the key TargetCap is given a second "
       "time (first on an earlier line); a key stands once in a section"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(makeError(4, c.item, c.rules), c.code) << c.item << " / " << c.rules;
    EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message)) << c.message;
  }
  // No section of the reservoir's number at all.
  auto r = std::make_unique<SP_class>();
  ReservoirSetup values;
  values.diagnostics = diagnostics.get();
  r->setup(values);
  r->reservoirNumber = 9;
  const std::string path = dir.file("empty.ctl");
  halvo_test::writeTextFile(path, "[abstraction_rule_reservoir_1]\n1\n0 0\n");
  FileHandle file = openFile(path, "r");
  EXPECT_EQ(halvo_test::thrownCode([&] { r->readAbstractionRules(file.get()); }), 34);
  EXPECT_TRUE(
      halvo_test::contains(diagnostics.text(), "section [abstraction_rule_reservoir_9] not found"));
}

TEST_F(ReservoirTest, OutputTableHoldsHeaderAndOneRowPerStep) {
  auto r = withTable(1e6);
  r->openOutputFile();
  step(*r, 10.0);
  r->appendOutputRow(2003, 1, 1, 1);
  r->flushOutput(1);
  r->flushOutput(1);  // nothing buffered: nothing written twice
  const std::string table = halvo_test::readTextFile(dir.file("res1.txt"));
  const std::string head =
      "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]\tQin[m3]\tQin[mm]\tQin[m3s]\tQout[m3]\tQout[mm]\tQout["
      "m3s]\tIrrig[m3]\tIrrig[mm]\tIrrig[m3s]\tQGW[m3]\tQGW[mm]\tQGW[m3s]\tETR[m3]\tETR[mm]\tETR["
      "m3s]\tPREC[m3]\tPREC[mm]\tPREC[m3s]\tdV[m3]\tdV[mm]\tdV[m3s]\tAbstr[m3]\tAbstr[mm]\tAbstr["
      "m3s]\tErr[m3]\tErr[mm]\tErr[m3s]\tSpill[m3]\tSpill[mm]\tSpill[m3s]";
  EXPECT_EQ(table.substr(0, table.find("2003")), head + "\nreservoir_1\n" + head + "\n");
  EXPECT_TRUE(halvo_test::contains(table, "2003\t 1\t 1\t 1\t0\t0\t1.0175e+06\t36000\t0\t10\t"));
  EXPECT_EQ(halvo_test::countOf(table, "\n2003"), 1);
  EXPECT_EQ(r->output.rowsPerBuffer(), 6898);  // 2097152 / (8 · 38) without tracers
}

TEST(ReservoirMixing, WeightedMeanOfTwoZeroWeightsIsZero) {
  SP_class r;
  EXPECT_EQ(r.weightedMean(3.0, 5.0, 0.0, 0.0), 0.0);
  EXPECT_DOUBLE_EQ(r.weightedMean(3.0, 5.0, -1.0, 3.0), 4.5);
}

}  // namespace
