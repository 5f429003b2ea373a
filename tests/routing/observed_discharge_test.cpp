// Routed discharge against observed discharge on the three-subbasin fixture
// network: the observed file is positioned at the run's start, its window
// moves with the steps, the goodness-of-fit sums per time shift reach the
// discharge table at the end, and a missing or unreadable file is handled.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/model_date.h"
#include "routing/routing_constants.h"
#include "routing_fixture.h"

namespace routing_test {
namespace {

constexpr int kSteps = 60;

// Date of step t of the fixture's hourly run, which starts on 1 January 2003
// at hour 1; the steps before it (t < 0) are the hours of 31 December 2002
// and before, as a file dates them.
struct StepDate {
  int year = 2003;
  int month = 1;
  int day = 1;
  int hour = 1;
};
StepDate dateOfStep(int t) {
  const ModelDate d = shiftedDate(ModelDate{0, 1, 1, 2003}, 1 + t);
  return StepDate{static_cast<int>(d.year), static_cast<int>(d.month), static_cast<int>(d.day),
                  static_cast<int>(d.hour)};
}

std::string observedRow(int t, double value) {
  const StepDate d = dateOfStep(t);
  char line[96];
  std::snprintf(line, sizeof line, "%d %d %d %d %.17g\n", d.year, d.month, d.day, d.hour, value);
  return line;
}

class ObservedDischargeTest : public RoutedNetworkTest {
 protected:
  // The network with subbasin 3 (the outlet) in column 1 of the observed
  // file; the table holds every subbasin in mm per step.
  RoutingSection observedSection(int fitStartOffset = 0) const {
    RoutingSection section;
    section.descriptions = network(false);
    section.dischargeUnit = 0;
    section.tableCode = "2001";
    section.observedColumns = {{3, 1}};
    section.fitStartOffset = fitStartOffset;
    return section;
  }

  std::unique_ptr<abflussmodellklasse> start(const RoutingSection& section) {
    int error = -1;
    auto model = build(section, error, 1);
    EXPECT_EQ(error, 0) << diagnostics.text();
    if (error != 0) return nullptr;
    runoff.forStep(0);
    model->linkDischargeInput(runoff.link());
    model->connectAbstractionsAndInitialize();
    model->setInitialised(1);
    return model;
  }

  void step(abflussmodellklasse& model, int t) {
    runoff.forStep(t);
    const StepDate d = dateOfStep(t);
    model.runTimeStep(d.hour, d.day, d.month, d.year);
  }

  // The outlet's routed flow [mm per step] of every step of a run without
  // observed discharge.
  std::vector<double> simulatedOutlet(int steps) {
    auto model = start(observedSection());
    std::vector<double> out;
    for (int t = 0; t < steps; ++t) {
      step(*model, t);
      out.push_back(model->routedFlow[0][3]);
    }
    model->deleteModule();
    return out;
  }

  bool logged(const std::string& fragment) const {
    // The console shows an entry without its level prefix.
    return diagnostics.text().find(fragment) != std::string::npos;
  }

  // The value of subbasin 3 (the table's third column) in the fit line that
  // begins with `label` and `shift`.
  double fitValue(const std::string& table, const std::string& label, int shift) const {
    const std::string head = label + "\t" + std::to_string(shift) + "\t";
    const std::size_t at = table.find("\n" + head);
    if (at == std::string::npos) return NAN;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    if (std::sscanf(table.c_str() + at + 1 + head.size(), "%lf %lf %lf", &a, &b, &c) != 3) {
      return NAN;
    }
    return c;
  }
};

TEST_F(ObservedDischargeTest, TheShiftOfTheObservationsIsTheShiftWhoseFitIsPerfect) {
  // Observed = simulated `lag` steps later (lag 0: observed = simulated).
  // The step's own observation is published in the table's observed values,
  // and exactly the matching shift gives 1 on all four measures.
  const std::vector<double> simulated = simulatedOutlet(kSteps);
  for (int lag : {0, 2, -3}) {
    SCOPED_TRACE("lag " + std::to_string(lag));
    std::string text = "observed discharge\nYY MM DD HH outlet\n2002 12 31 23 1.0\n";
    std::vector<double> observed(kSteps + 12, kNoObservedValue);
    for (int t = -1; t < kSteps + 12; ++t) {
      const int from = t - lag;
      const double value =
          from >= 0 && from < kSteps ? simulated[static_cast<std::size_t>(from)] : -9999.0;
      if (t >= 0) observed[static_cast<std::size_t>(t)] = value;
      text += observedRow(t, value);
    }
    halvo_test::writeTextFile(dir.file("observed.dat"), text);
    auto model = start(observedSection());
    ASSERT_TRUE(model);
    for (int t = 0; t < kSteps; ++t) {
      step(*model, t);
      ASSERT_EQ(model->routedFlow[0][3], simulated[static_cast<std::size_t>(t)]);
      EXPECT_EQ(model->dischargeTable->observedValues()[3], observed[static_cast<std::size_t>(t)])
          << "step " << t;
    }
    model->deleteModule();
    const std::string table = file("routed.sta");
    // Subbasins 1 and 2 have no observations: no measure.
    EXPECT_NE(table.find("\t-9999.0000\t-9999.0000\t"), std::string::npos);
    for (std::string label : {"lin. R-square", "log. R-square", "coeff.var.lin", "coeff.var.log"}) {
      std::string capitals = label;
      for (char& ch : capitals) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      }
      EXPECT_EQ(fitValue(table, lag == 0 ? capitals : label, lag), 1.0) << label;
      if (lag != 0) {
        EXPECT_LT(fitValue(table, capitals, 0), 0.999) << label;
      }
    }
  }
}

TEST_F(ObservedDischargeTest, OnlyPositiveObservationsAfterTheOffsetAreCompared) {
  // Observations of 0 and -9999 at steps 20 and 21 count as missing.
  struct Case {
    int offset;
    double pairs;  // at shift 0
  };
  for (const Case& c : {Case{0, kSteps - 2.0}, Case{5, kSteps - 7.0}}) {
    std::string text = "YY MM DD HH q\n";
    for (int t = 0; t < kSteps + 11; ++t) {
      text += observedRow(t, t == 20 ? 0.0 : t == 21 ? -9999.0 : 1.0 + 0.1 * (t % 7));
    }
    halvo_test::writeTextFile(dir.file("observed.dat"), text);
    auto model = start(observedSection(c.offset));
    ASSERT_TRUE(model);
    for (int t = 0; t < kSteps; ++t) step(*model, t);
    EXPECT_EQ(model->fitStepCount, kSteps);
    EXPECT_EQ(model->fitSumsLinear.at(0, 3).differenceCount, c.pairs) << "offset " << c.offset;
    EXPECT_EQ(model->fitSumsLog.at(0, 3).differenceCount, c.pairs) << "offset " << c.offset;
    EXPECT_EQ(model->fitSumsLinear.at(0, 1).differenceCount, 0.0);
    model->deleteModule();
  }
}

TEST_F(ObservedDischargeTest, ComparisonEndsWithTheLastObservation) {
  // Rows for steps 0..14: every step up to 14 is compared; rows past the end
  // of the file are no observations, so no step is compared with a later
  // step that the file does not hold.
  std::string text = "YY MM DD HH q\n";
  for (int t = 0; t <= 14; ++t) text += observedRow(t, 2.0);
  halvo_test::writeTextFile(dir.file("observed.dat"), text);
  auto model = start(observedSection());
  ASSERT_TRUE(model);
  for (int t = 0; t < 20; ++t) step(*model, t);
  EXPECT_EQ(model->fitStepCount, 15);
  EXPECT_TRUE(logged("end of discharge file reached!"));
  // Step 15 (hour 16) is the first one past the file.
  EXPECT_FALSE(logged("observed runoff: actual date 1.1.2003 15h"));
  EXPECT_TRUE(logged("observed runoff: actual date 1.1.2003 16h"));
  // Step 12 is compared with step 14 at shift 2, no step with a later one.
  EXPECT_EQ(model->fitSumsLinear.at(0, 3).differenceCount, 15.0);
  EXPECT_EQ(model->fitSumsLinear.at(2, 3).differenceCount, 13.0);
  EXPECT_EQ(model->fitSumsLinear.at(3, 3).differenceCount, 12.0);
  model->deleteModule();
}

TEST_F(ObservedDischargeTest, FileEndingBeforeTheStartComparesNothing) {
  std::string text = "YY MM DD HH q\n";
  for (int t = -30; t < -5; ++t) text += observedRow(t, 2.0);
  halvo_test::writeTextFile(dir.file("observed.dat"), text);
  auto model = start(observedSection());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->observedEndCount, 12);
  step(*model, 0);
  EXPECT_EQ(model->fitStepCount, 0);
  EXPECT_TRUE(logged("observed runoff: actual date 1.1.2003 1h"));
  model->deleteModule();
}

TEST_F(ObservedDischargeTest, ObservationsAreComparedByTheirDates) {
  // The file holds the simulated discharge itself, dated for its step, but
  // with rows missing or repeated: each observation still meets the step of
  // its date, so shift 0 fits perfectly, a missing row is a missing
  // observation, and the file and the gap are named in a warning.
  const std::vector<double> simulated = simulatedOutlet(kSteps);
  struct Case {
    const char* what;
    std::function<bool(int)> hasRow;  // step t has a row
    int repeatedStep;                 // its row written twice; -1 none
    double pairs;                     // comparisons at shift 0
    std::string warning;
  };
  const Case cases[] = {
      {"three rows missing", [](int t) { return t < 20 || t > 22; }, -1, kSteps - 3.0,
       "observed discharge file observed.dat holds no row for 3 steps after its row of "
       "1.1.2003 20 h up to its row of 2.1.2003 0 h"},
      {"the file begins after the run's start", [](int t) { return t >= 5; }, -1, kSteps - 5.0,
       "observed discharge file observed.dat holds no row for 5 steps from the start of the run, "
       "1.1.2003 1 h, up to its row of 1.1.2003 6 h"},
      {"a row repeated", [](int) { return true; }, 30, kSteps,
       "observed discharge file observed.dat: its row of 2.1.2003 7 h is dated between two "
       "steps of the run or not after the row before it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "YY MM DD HH q\n";
    for (int t = 0; t < kSteps + 11; ++t) {
      if (!c.hasRow(t)) continue;
      const double value = t < kSteps ? simulated[static_cast<std::size_t>(t)] : 1.0;
      text += observedRow(t, value);
      if (t == c.repeatedStep) text += observedRow(t, 2.0 * value);
    }
    halvo_test::writeTextFile(dir.file("observed.dat"), text);
    auto model = start(observedSection());
    ASSERT_TRUE(model);
    for (int t = 0; t < kSteps; ++t) step(*model, t);
    EXPECT_EQ(model->fitSumsLinear.at(0, 3).differenceCount, c.pairs);
    EXPECT_EQ(model->fitSumsLinear.at(0, 3).differenceSquareSum, 0.0);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, c.warning)) << diagnostics.text();
    model->deleteModule();
  }
}

TEST_F(ObservedDischargeTest, MissingFileRoutesWithoutComparisonAndUnreadableFileStops) {
  // No file: an INFO entry, the run goes on and the table gets no fit lines.
  auto model = start(observedSection());
  ASSERT_TRUE(model);
  EXPECT_TRUE(logged("error opening observed.dat"));
  for (int t = 0; t < 5; ++t) step(*model, t);
  EXPECT_EQ(model->fitStepCount, 0);
  model->deleteModule();
  EXPECT_EQ(file("routed.sta").find("R-SQUARE"), std::string::npos);

  halvo_test::writeTextFile(dir.file("observed.dat"), "header only\nno data rows\n");
  int error = -1;
  auto broken = build(observedSection(), error, 1);
  EXPECT_EQ(error, 203);
  EXPECT_TRUE(logged("error analysing or reading observed.dat"));
}

TEST_F(ObservedDischargeTest, FlowControlTwoRoutesTheObservedDischargeOfAGaugedTributary) {
  // Subbasin 1 gives 10 mm an hour but its gauge says 3: with flow control 2
  // its channel carries the 3 mm, as if the subbasin had given them.
  std::string text = "YY MM DD HH q\n";
  for (int t = 0; t < 320; ++t) text += observedRow(t, 3.0);
  halvo_test::writeTextFile(dir.file("observed.dat"), text);
  std::vector<double> outlet[2];
  for (int gauged : {1, 0}) {
    RoutingSection section;
    section.flowControl = gauged != 0 ? 2 : 1;
    section.dischargeUnit = 0;
    if (gauged != 0) section.observedColumns = {{1, 1}};
    std::vector<double> water = {0.0, gauged != 0 ? 10.0 : 3.0, 0.5, 0.2};
    double* components[1] = {water.data()};
    auto model = build(section);
    model->linkDischargeInput(components);
    model->connectAbstractionsAndInitialize();
    for (int t = 0; t < 300; ++t) {
      const StepDate d = dateOfStep(t);
      model->runTimeStep(d.hour, d.day, d.month, d.year);
      outlet[gauged].push_back(model->routedFlow[0][3]);
    }
    model->deleteModule();
  }
  // The channel's stores start from the runoff of the first step and forget it.
  EXPECT_NEAR(outlet[1].back(), outlet[0].back(), 1e-9 * outlet[0].back());
}

}  // namespace
}  // namespace routing_test
