// The example basin's outputs of both programs (the shared run of its year)
// against their stored reference outputs, and the comparison itself: what it
// lets pass and what it catches.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "routing/element_table_rows.h"
#include "support/example_year.h"
#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::compareOutputFolders;
using halvo_test::kExampleReferenceOutputs;
using halvo_test::kExampleTopmodelReferenceOutputs;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::TempDir;
using halvo_test::wordsMatch;
using halvo_test::writeTextFile;

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// The README's command moves each program's diagnostics file beside its
// outputs; it holds the run's folder and times, not results.
const std::set<std::string> kNotOutputs = {"Halvo_Diag.xml"};

TEST(ExampleYear, OutputsMatchTheStoredReferences) {
  const halvo_test::ExampleYearRun& year = halvo_test::exampleYear().halvovzo;
  ASSERT_TRUE(halvo_test::contains(year.output, "halvovzo ended with exit status 0"))
      << halvo_test::outputTail(year.output);
  const std::vector<std::string> differences =
      compareOutputFolders(kExampleReferenceOutputs, year.runFolder / "output", {}, kNotOutputs);
  EXPECT_TRUE(differences.empty())
      << "The example basin's outputs differ from tests/data/reference/small_basin:\n"
      << joined(differences)
      << "When a change alters the example's results on purpose, run "
         "`bash scripts/update-references.sh` and commit the new references with it, saying why.";
}

TEST(ExampleYear, TopmodelOutputsMatchTheStoredReferences) {
  const halvo_test::ExampleYearRun& year = halvo_test::exampleYear().halvovcz;
  ASSERT_TRUE(halvo_test::contains(year.output, "halvovcz ended with exit status 0"))
      << halvo_test::outputTail(year.output);
  const std::vector<std::string> differences = compareOutputFolders(
      kExampleTopmodelReferenceOutputs, year.runFolder / "output_topmodel", {}, kNotOutputs);
  EXPECT_TRUE(differences.empty())
      << "halvovcz's outputs of the example basin differ from "
         "tests/data/reference/small_basin_topmodel:\n"
      << joined(differences)
      << "When a change alters the example's results on purpose, run "
         "`bash scripts/update-references.sh` and commit the new references with it, saying why.";
}

// The lake's table of the stored reference year, which the test above keeps
// equal to the example's: each day the terms add up to the change of the
// volume (dV), and the Err column, what the terms leave unexplained, sums to
// at most 50 m³ over the year, of millions passing through the lake.
TEST(ExampleBasinReference, TheLakesTableClosesItsYear) {
  const auto rows = routing_test::elementTableRows(
      readTextFile((kExampleReferenceOutputs / "reservoir_1.txt").string()));
  ASSERT_EQ(rows.size(), 365u);
  // Columns [m³]: V 6, Qin 7, Qout 10, Irrig 13, QGW 16, ETR 19, PREC 22,
  // dV 25, Abstr 28, Err 31, Spill 34.
  double error = 0.0;
  double throughput = 0.0;
  double volume = rows.front()[6] - rows.front()[25] - rows.front()[31];
  for (const std::vector<double>& row : rows) {
    ASSERT_GE(row.size(), 37u);
    const double terms = row[7] - row[10] - row[13] + row[16] - row[19] + row[22] - row[28] -
                         row[34];
    const double printed = 1e-5 * (row[6] + row[7] + row[10]);  // six digits
    EXPECT_NEAR(row[25], terms, printed) << "day " << row[1] << "-" << row[2];
    EXPECT_NEAR(row[6] - volume, row[25] + row[31], printed) << "day " << row[1] << "-" << row[2];
    volume = row[6];
    error += row[31];
    throughput += row[7] + row[10];
  }
  EXPECT_LE(std::abs(error), 50.0) << "of " << throughput << " m³ through the lake";
  EXPECT_GT(throughput, 1e6);
}

TEST(ReferenceComparison, WordsWithinTheirTolerance) {
  struct Case {
    const char* expected;
    const char* actual;
    bool match;
  };
  const Case cases[] = {
      {"-3.4095", "-3.4095", true},
      {"-3.4095", "-3.4096", true},    // one unit in the last decimal
      {"-3.4095", "-3.4097", false},   // two units
      {"1.0000", "1.0001", true},
      {"1.0000", "1.00008", true},     // more decimals in the output, within a unit
      {"1.0000", "1.00015", false},
      {"123456.7", "123456.8", true},
      {"1234567.0", "1234568.1", true},  // 1e-6 of the value is larger than a unit
      {"1234567.0", "1234569.0", false},
      {"2.5e-3", "2.5000001e-3", true},  // exponent form: relative tolerance only
      {"2.5e-3", "2.6e-3", false},
      {"-9999", "-9998", false},       // integers (nodata, counts, dates) are exact
      {"2003", "2004", false},
      {"-9999", "-9999.0", false},
      {"temperature", "temperature", true},
      {"temperature", "Temperature", false},
      {"nan", "nan", true},
      {"1.5", "nan", false},
      {"1.5", "inf", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wordsMatch(c.expected, c.actual), c.match) << c.expected << " vs " << c.actual;
  }
}

// A copy of the stored references in which one value of a monthly grid and
// of a statistics table is changed: only a change beyond the tolerance shows,
// naming the file, the word and its line.
TEST(ReferenceComparison, APerturbedOutputValueIsCaught) {
  ASSERT_TRUE(fs::is_directory(kExampleReferenceOutputs));
  TempDir copy;
  halvo_test::copyFolderFiles(kExampleReferenceOutputs, copy.path());
  ASSERT_TRUE(compareOutputFolders(kExampleReferenceOutputs, copy.path()).empty());

  // The first subbasin's value on the first day of the temperature table
  // (line 4, word 5), written with four decimals.
  const std::string table = copy.file("temperature.sta");
  const std::string original = readTextFile(table);
  std::size_t line4 = 0;
  for (int line = 1; line < 4; ++line) line4 = original.find('\n', line4) + 1;
  std::size_t at = line4;
  for (int word = 1; word < 5; ++word) at = original.find('\t', at) + 1;
  const std::size_t end = original.find('\t', at);
  const std::string value = original.substr(at, end - at);
  ASSERT_EQ(value.size() - value.find('.'), 5u) << value;
  const auto shifted = [&](int units) {
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", std::stod(value) + units * 1.0e-4);
    std::string edited = original;
    edited.replace(at, end - at, text);
    return std::make_pair(edited, std::string(text));
  };

  writeTextFile(table, shifted(1).first);
  EXPECT_TRUE(compareOutputFolders(kExampleReferenceOutputs, copy.path()).empty())
      << "a change of one unit in the last decimal is within the tolerance";

  const auto [beyond, beyondText] = shifted(10);
  writeTextFile(table, beyond);
  std::vector<std::string> differences =
      compareOutputFolders(kExampleReferenceOutputs, copy.path());
  ASSERT_EQ(differences.size(), 1u) << joined(differences);
  EXPECT_NE(differences[0].find("temperature.sta"), std::string::npos);
  EXPECT_NE(differences[0].find("(line 4): expected " + value + ", got " + beyondText),
            std::string::npos)
      << differences[0];
  writeTextFile(table, original);

  // The first data cell of a monthly grid turned into nodata.
  const std::string gridFile = copy.file("temperature_200307.mit");
  std::string grid = readTextFile(gridFile);
  std::size_t cell = grid.find('\n', grid.find("nodata_value")) + 1;
  while (grid.compare(cell, 5, "-9999") == 0) cell = grid.find_first_not_of("\t\n", cell + 5);
  grid.replace(cell, grid.find_first_of("\t\n", cell) - cell, "-9999");
  writeTextFile(gridFile, grid);
  differences = compareOutputFolders(kExampleReferenceOutputs, copy.path());
  ASSERT_EQ(differences.size(), 1u) << joined(differences);
  EXPECT_NE(differences[0].find("temperature_200307.mit word"), std::string::npos);
  EXPECT_NE(differences[0].find(", got -9999"), std::string::npos) << differences[0];

  // A missing and an unexpected file.
  fs::remove(copy.path() / "temperature_200307.mit");
  writeTextFile(copy.file("extra.asc"), "1\n");
  differences = compareOutputFolders(kExampleReferenceOutputs, copy.path());
  ASSERT_EQ(differences.size(), 2u) << joined(differences);
  EXPECT_EQ(differences[0], "temperature_200307.mit: missing from the output");
  EXPECT_EQ(differences[1], "extra.asc: not in the reference outputs");
}

TEST(ReferenceComparison, AShortenedFileIsCaught) {
  TempDir copy;
  halvo_test::copyFolderFiles(kExampleReferenceOutputs, copy.path());
  const std::string table = copy.file("precipitation.sta");
  std::string text = readTextFile(table);
  text.erase(text.rfind('\n', text.size() - 2) + 1);  // the last row
  writeTextFile(table, text);
  const std::vector<std::string> differences =
      compareOutputFolders(kExampleReferenceOutputs, copy.path());
  ASSERT_EQ(differences.size(), 1u) << joined(differences);
  EXPECT_NE(differences[0].find("precipitation.sta: "), std::string::npos);
  EXPECT_NE(differences[0].find("words, the reference has"), std::string::npos);
}

}  // namespace
