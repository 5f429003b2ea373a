// halvovzo on the example basin over its first three days: the point
// tables hold the snow water equivalent and the temperature at three
// cells every day, and the snow survey, dated here on the second day,
// replaces the snow of every cell. The same with one and four threads.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;

// Snow water equivalent of the survey in the test [mm].
constexpr double kSurveyedSnow = 500.0;

class ExampleRun {
 public:
  explicit ExampleRun(int threads) {
    halvo_test::copyExampleBasin(folder.path());
    halvo_test::cutExampleInputsAfter(folder.path(), "2003  1  3 24");
    // The survey on the second day, with one depth everywhere.
    std::string grid = readTextFile(folder.file("observed_swe_20030201.asc"));
    std::istringstream in(grid);
    std::string out;
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) {
      if (i >= 6) {
        std::istringstream cells(line);
        std::string cell;
        std::string row;
        while (cells >> cell) {
          if (!row.empty()) row += ' ';
          row += cell == "-9999" ? cell : std::to_string(kSurveyedSnow);
        }
        line = row;
      }
      out += line + "\n";
    }
    halvo_test::writeTextFile(folder.file("observed_swe_20030201.asc"), out);
    std::string list = readTextFile(folder.file("swe_survey.txt"));
    halvo_test::replaceOnce(list, "2003  2  1 24", "2003  1  2 24");
    halvo_test::writeTextFile(folder.file("swe_survey.txt"), list);
    result = halvo_test::runHalvovzoIn(folder.path(), "small_basin.ctl",
                                       "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  std::string file(const std::string& name) const { return readTextFile(folder.file(name)); }

  halvo_test::TempDir folder;
  halvo_test::CommandResult result;
};

std::vector<std::vector<std::string>> rowsOf(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string field; std::getline(cells, field, '\t');) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

using PointSeriesEndToEnd = halvo_test::OneAndFourThreadRuns<ExampleRun>;

TEST_F(PointSeriesEndToEnd, PointsFileHasOneRowADayForThreeCells) {
  ASSERT_EQ(oneThread->result.exitCode, 0) << halvo_test::outputTail(oneThread->result.output);
  const auto rows = rowsOf(oneThread->file("output/points.txt"));
  ASSERT_EQ(rows.size(), 6u) << oneThread->file("output/points.txt");
  EXPECT_EQ(rows[0], (std::vector<std::string>{"YY", "MM", "DD", "HH", "SWE/20/20", "SWE/60/20",
                                               "SWE/40/50", "T/20/20", "T/60/20", "T/40/50"}));
  EXPECT_EQ(rows[1], std::vector<std::string>{"snow_and_temperature_at_three_cells"});
  EXPECT_EQ(rows[2].at(4), "SWE/3.50195e+06/5.60405e+06");
  for (int day = 1; day <= 3; ++day) {
    const auto& row = rows[static_cast<std::size_t>(2 + day)];
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 4),
              (std::vector<std::string>{"2003", "1", std::to_string(day), "24"}));
    for (std::size_t k = 4; k < 10; ++k) EXPECT_NE(row[k], "-9999") << day << " " << k;
  }
}

TEST_F(PointSeriesEndToEnd, SurveyReplacesTheSnowOnItsDayOnly) {
  ASSERT_EQ(oneThread->result.exitCode, 0);
  const auto rows = rowsOf(oneThread->file("output/points.txt"));
  ASSERT_EQ(rows.size(), 6u);
  for (std::size_t k = 4; k < 7; ++k) {
    const double before = std::stod(rows[3][k]);
    const double surveyDay = std::stod(rows[4][k]);
    // Before the survey the snow is far below it; on the survey's day the
    // snow step starts from the surveyed depth, changed only by that day's
    // snowfall and melt.
    EXPECT_LT(before, kSurveyedSnow - 100.0) << k;
    EXPECT_NEAR(surveyDay, kSurveyedSnow, 30.0) << k;
  }
}

TEST_F(PointSeriesEndToEnd, OneAndFourThreadsWriteTheSamePoints) {
  ASSERT_EQ(fourThreads->result.exitCode, 0);
  EXPECT_EQ(oneThread->file("output/points.txt"), fourThreads->file("output/points.txt"));
}

}  // namespace
