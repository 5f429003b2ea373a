/*
 * Checks the fit measures between simulated and observed discharge and the text tables that report
 * them. Pairs are added up in GoodnessOfFitSums, from which the two measures are computed; the
 * fixture builds table objects over shared zone records, fills these step by step and reads the
 * written file back. A table needs its header first, then for each step startStep(), new sums in
 * the zones and the row, and at the end the fit lines. The last test follows the records that a
 * header enters in the statistics registry.
 */
#include "core/discharge_statistic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_files.h"
#include "support/test_support.h"

namespace {

// The length of `observed` sets the number of pairs, so `simulated` must be at least as long.
GoodnessOfFitSums sumsOf(const std::vector<double>& simulated,
                         const std::vector<double>& observed) {
  GoodnessOfFitSums sums;
  for (std::size_t t = 0; t < observed.size(); ++t) sums.addPair(simulated[t], observed[t]);
  return sums;
}

TEST(GoodnessOfFit, MeasuresMatchHandComputations) {
  struct Case {
    const char* name;
    std::vector<double> simulated;
    std::vector<double> observed;
    // 1 minus the sum of squared errors over the squared deviations of the observations from their
    // mean. A simulation that stays at that mean scores 0.
    double rSquare;
    // As above, but with the mean error taken out, so a constant offset costs nothing: five errors
    // of 1 give 5 - 5 * 5 / 5 = 0 and thus a value of 1.
    double coefficientOfVariation;
  };
  // Observations that do not vary would put 0 in the denominator, and two pairs are too few even
  // when they match exactly; both give kFitNotAvailable.
  const Case cases[] = {
      // Squared errors 0.25 + 0 + 0.25 + 0 + 1 = 1.5 against 10 around the
      // observed mean: 1 - 1.5/10. Errors sum to 1: 1 - (1.5 - 1/5)/10.
      {"small series", {1.5, 2, 2.5, 4, 6}, {1, 2, 3, 4, 5}, 0.85, 0.87},
      // The simulation runs one step behind the observation: errors -1 (4x)
      // and +1 (3x), observed squares 52/7 around the mean: 1 - 7 / (52/7)
      // and 1 - (7 - 1/7) / (52/7).
      {"series one step late", {1, 2, 3, 4, 5, 4, 3}, {2, 3, 4, 5, 4, 3, 2}, 3.0 / 52, 4.0 / 52},
      {"same series compared at its delay", {2, 3, 4, 5, 4, 3, 2}, {2, 3, 4, 5, 4, 3, 2}, 1, 1},
      {"constant simulation at the observed mean", {3, 3, 3, 3, 3}, {1, 2, 3, 4, 5}, 0, 0},
      // Squared errors 5 against 10: 1 - 5/10; the offset does not vary.
      {"constant offset", {2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}, 0.5, 1},
      {"observations that do not vary", {1, 2, 3, 2}, {2, 2, 2, 2}, kFitNotAvailable,
       kFitNotAvailable},
      {"two pairs only", {1, 3}, {1, 3}, kFitNotAvailable, kFitNotAvailable},
      {"no pairs", {}, {}, kFitNotAvailable, kFitNotAvailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GoodnessOfFitSums sums = sumsOf(c.simulated, c.observed);
    EXPECT_NEAR(rSquare(sums), c.rSquare, 1e-12);
    EXPECT_NEAR(coefficientOfVariation(sums), c.coefficientOfVariation, 1e-12);
  }
}

TEST(GoodnessOfFit, DischargePairsNeedAnObservationAndLogarithmsAPositiveSimulation) {
  struct Case {
    double simulated, observed;
    // Expected state after one pair: how many pairs each of the two sums took, and the logarithm
    // of the simulated value minus that of the observed one.
    double linCount, logCount, logDifference;
  };
  // An observation of 0 or below counts nowhere. A simulated 0 is a valid value for the linear
  // sums but has no logarithm. The pair 2 and 4 enters both, with ln 2 - ln 4 = ln 0.5.
  const Case cases[] = {
      {2, 0, 0, 0, 0},
      {2, -1, 0, 0, 0},
      {0, 2, 1, 0, 0},
      {2, 4, 1, 1, std::log(0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.simulated) + " " + std::to_string(c.observed));
    GoodnessOfFitSums lin, log;
    addDischargePair(lin, log, c.simulated, c.observed);
    EXPECT_EQ(lin.differenceCount, c.linCount);
    EXPECT_EQ(lin.observedCount, c.linCount);
    EXPECT_EQ(log.differenceCount, c.logCount);
    EXPECT_DOUBLE_EQ(log.differenceSum, c.logDifference);
  }
}

// Subbasins with codes 3 and 7; the owner's area fractions 0.4 and 0.6.
class DischargeStatisticTest : public ::testing::Test {
 protected:
  // The tables work on the fixture's own zone and fraction arrays, which outlive them. Element 0
  // of `list` stands before the codes, so the default {0} lists no subbasin and the count passed
  // is size - 1.
  std::unique_ptr<routstatistic> make(int code, const std::string& file,
                                      std::vector<int> list = {0}) {
    // Starts at a value other than 0, so the check below shows that the constructor set it.
    int error = -1;
    auto table = std::make_unique<routstatistic>(
        error, &diagnostics, nullptr, 1, 1, zones.data(), fractions.data(), 2, code, 3, file,
        &directory, static_cast<int>(list.size()) - 1, list.data());
    EXPECT_EQ(error, 0);
    return table;
  }
  // Plays the part of the model for one hour: startStep() must come before the sums are added, and
  // the row is written from them afterwards. Subbasins are counted from 1; `q[0]` is filler.
  void step(routstatistic& table, double q1, double q2, std::int64_t hour) {
    table.startStep();
    const double q[] = {0, q1, q2};
    for (int i = 1; i <= 2; ++i) {
      zones[i].cellCount += q[i];
      zones[i].weight += 1;
      zones[i].areaWeight += 1;
    }
    table.writeDischargeStep(2001, 6, 30, hour);
  }

  halvo_test::TempDir dir;
  // Built from `dir`, as is the diagnostics file below, so `dir` must stay declared before both.
  std::string directory = dir.path().string() + "/";
  std::ostringstream console;
  DiagnosticsStream diagnostics{console, dir.file("diag.xml"), 4};
  // The third value is the subbasin code shown in the column heads. Record 0 belongs to no
  // subbasin, just as element 0 of the fractions does not appear among the weights.
  std::vector<ZoneRecord> zones = {{0, 0, 0, 0, 0}, {0, 0, 3, 0, 0}, {0, 0, 7, 0, 0}};
  std::vector<double> fractions = {12.5, 0.4, 0.6};
  StatisticsRegistry registry;
};

TEST_F(DischargeStatisticTest, RowsHoldOneValuePerSubbasinAndNoTotal) {
  RunFiles outsideRun;
  struct Case {
    int code;
    std::string rows;
  };
  // The last digits of the code give the hours per row, the first digit the kind of value. For 2.5
  // and 1.25, code 2002 writes the mean 1.875 and 4002 the sum 3.75, both at hour 2 only; 1001
  // writes dates without values.
  const Case cases[] = {
      {2001, "2001\t 6\t30\t 1\t2.500\t4.000\n2001\t 6\t30\t 2\t1.250\t0.000\n"},
      {2002, "2001\t 6\t30\t 2\t1.875\t2.000\n"},
      {4002, "2001\t 6\t30\t 2\t3.750\t4.000\n"},
      {1001, "2001\t 6\t30\t 1\n2001\t 6\t30\t 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string file = std::string("q") + std::to_string(c.code) + ".txt";
    auto table = make(c.code, file);
    table->writeHeader("discharge", "routing", nullptr, outsideRun);
    step(*table, 2.5, 4.0, 1);
    step(*table, 1.25, 0.0, 2);
    // The rows are buffered; without this call the file could be read before they are in it.
    table->flushBuffer();
    // Codes of the 2000 and 4000 kind get one column for each subbasin, and the line ends after
    // the last of them, as there is no total.
    const std::string codes = c.code / 1000 == 2 || c.code / 1000 == 4 ? "\t\"3\"\t\"7\"" : "";
    const std::string weights = codes.empty() ? "" : "\t0.4000000\t0.6000000";
    EXPECT_EQ(halvo_test::readTextFile(dir.file(file)),
              "YY\tMM\tDD\tHH" + codes + "\ndischarge_submodel:routing\n--\t--\t--\t--" +
                  weights + "\n" + c.rows);
  }
}

TEST_F(DischargeStatisticTest, FitTablesFollowTheRowsForEveryShift) {
  RunFiles outsideRun;
  auto table = make(2001, "fit.txt");
  table->writeHeader("discharge", "routing", nullptr, outsideRun);
  step(*table, 2.5, 4.0, 1);

  // Each holds sums for every shift from -10 to 10 and both subbasins, addressed as at(shift,
  // subbasin). Entries without pairs must print as -9999.
  GoodnessOfFitTables lin(2), log(2);
  const std::vector<double> observed = {1, 2, 3, 4, 5};
  const std::vector<double> simulated = {1.5, 2, 2.5, 4, 6};
  for (std::size_t t = 0; t < observed.size(); ++t) {
    lin.at(0, 1).addPair(simulated[t], observed[t]);  // 0.85 and 0.87
    lin.at(1, 1).addPair(observed[t], observed[t]);   // 1 and 1
    lin.at(0, 2).addPair(3, observed[t]);             // 0 and 0
    log.at(-10, 2).addPair(std::log(observed[t]), std::log(observed[t]));  // 1 and 1
  }
  table->writeGoodnessOfFit(lin, log);

  // Precision 3 prints the fit values with 2 decimals.
  auto block = [](const std::string& label, const std::string& capital,
                  const std::vector<std::pair<int, std::string>>& lines) {
    // Builds the 21 lines of one measure. Only the shifts named in `lines` differ from the -9999
    // default, and shift 0 carries the label in capitals.
    std::string text;
    for (int shift = -10; shift <= 10; ++shift) {
      std::string values = "\t-9999.00\t-9999.00";
      for (const auto& [s, v] : lines) {
        if (s == shift) values = v;
      }
      text += (shift == 0 ? capital : label) + "\t" + std::to_string(shift) + values + "\n";
    }
    return text;
  };
  const std::string frame = "----------------------\n";
  const std::string expected =
      "YY\tMM\tDD\tHH\t\"3\"\t\"7\"\ndischarge_submodel:routing\n"
      "--\t--\t--\t--\t0.4000000\t0.6000000\n"
      "2001\t 6\t30\t 1\t2.500\t4.000\n" +
      frame + block("lin. R-square", "LIN. R-SQUARE", {{0, "\t0.85\t0.00"}, {1, "\t1.00\t-9999.00"}}) +
      frame + block("log. R-square", "LOG. R-SQUARE", {{-10, "\t-9999.00\t1.00"}}) +
      frame + block("coeff.var.lin", "COEFF.VAR.LIN", {{0, "\t0.87\t0.00"}, {1, "\t1.00\t-9999.00"}}) +
      frame + block("coeff.var.log", "COEFF.VAR.LOG", {{-10, "\t-9999.00\t1.00"}}) + frame;
  // No flushBuffer() comes before this read: the row and the fit lines must be in the file once
  // writeGoodnessOfFit() returns.
  EXPECT_EQ(halvo_test::readTextFile(dir.file("fit.txt")), expected);

  // The shift-0 coeff.var.lin of every subbasin is kept in its zone record.
  EXPECT_NEAR(zones[1].cellCount, 0.87, 1e-12);
  // With a weight of 1 the stored value is also its own mean.
  EXPECT_EQ(zones[1].weight, 1.0);
  EXPECT_NEAR(zones[2].cellCount, 0.0, 1e-12);
}

TEST_F(DischargeStatisticTest, ListedSubbasinsGetTheirColumnsInRowsAndFitLines) {
  RunFiles outsideRun;
  zones = {{}, {0, 0, 1, 0, 0}, {0, 0, 3, 0, 0}, {0, 0, 5, 0, 0}, {0, 0, 7, 0, 0}};
  fractions = {12.5, 0.1, 0.2, 0.3, 0.4};
  // The number of listed codes, then the codes 3 and 7. These are subbasins 2 and 4, so the
  // columns must show fractions 0.2 and 0.4 and discharges 20 and 40, not those of the first two
  // records.
  const std::vector<int> list = {2, 3, 7};
  int error = -1;
  routstatistic table(error, &diagnostics, nullptr, 1, 1, zones.data(), fractions.data(), 4,
                      6001, 2, "listed.txt", &directory, 2, list.data());
  ASSERT_EQ(error, 0);
  table.writeHeader("discharge", "routing", nullptr, outsideRun);
  table.startStep();
  for (int i = 1; i <= 4; ++i) {
    zones[i].cellCount = 10.0 * i;
    zones[i].weight = zones[i].areaWeight = 1;
  }
  table.writeDischargeStep(2001, 6, 30, 1);
  GoodnessOfFitTables lin(4), log(4);
  table.writeGoodnessOfFit(lin, log);

  std::istringstream lines(halvo_test::readTextFile(dir.file("listed.txt")));
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "YY\tMM\tDD\tHH\t\"3\"\t\"7\"");
  // The first read passes over the submodel line, the second fetches the weights.
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line, "--\t--\t--\t--\t0.2000000\t0.4000000");
  std::getline(lines, line);
  EXPECT_EQ(line, "2001\t 6\t30\t 1\t20.00\t40.00");
  int fitLines = 0;
  while (std::getline(lines, line)) {
    // Skips the dashed frames between the blocks; the fit lines begin with their label.
    if (line.starts_with("-")) continue;
    ++fitLines;
    EXPECT_TRUE(line.ends_with("\t-9999.0\t-9999.0")) << line;
    // Label, shift and two values need three tabs. Four subbasins without selection would give
    // five.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
  }
  EXPECT_EQ(fitLines, 4 * kTimeShiftCount);
}

TEST_F(DischargeStatisticTest, ObservedRecordIsPublishedOnlyWhenItWasRegistered) {
  RunFiles outsideRun;
  {
    auto table = make(2001, "registered.txt");
    // The table's own record goes to index 0 and the observed one to index 1. The result tells
    // that the second was registered; -1 stands for no observed record.
    EXPECT_EQ(table->writeHeader("discharge", "routing", &registry, outsideRun), 1);
    EXPECT_STREQ(registry[0].internalName, "discharge_submodel:routing");
    EXPECT_EQ(registry[0].columnCount, 2);
    EXPECT_STREQ(registry[1].internalName, "observed Runoff");
    EXPECT_EQ(registry[1].columnCount, 2);
    EXPECT_EQ(registry[1].codes[2], 7);
    EXPECT_EQ(registry[1].weights[1], 0.4);
    // The record points into the table's own array, so it is valid only while the table lives. The
    // checks therefore stay inside this block.
    EXPECT_EQ(registry[1].values, table->observedValues());
  }
  // The record after the table's own one is taken: nothing to publish through.
  StatisticsRegistry taken;
  // Occupies record 1 before the header is written. The table must still register itself in record
  // 0 and leave this one untouched.
  double otherValues[3] = {0, 5, 6};
  taken[1].values = otherValues;
  taken[1].internalName = "other";
  auto table = make(2001, "taken.txt");
  EXPECT_EQ(table->writeHeader("discharge", "routing", &taken, outsideRun), -1);
  EXPECT_STREQ(taken[0].internalName, "discharge_submodel:routing");
  EXPECT_EQ(taken[1].values, otherValues);
  EXPECT_STREQ(taken[1].internalName, "other");

  auto off = make(1000, "off.txt");
  EXPECT_EQ(off->writeHeader("discharge", "routing", &taken, outsideRun), -1);
}

}  // namespace
