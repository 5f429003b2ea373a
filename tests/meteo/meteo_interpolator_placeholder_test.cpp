// The placeholder meteorological input: it steps through the dates of its
// station file so that the time loop can run. These tests go with the
// placeholder they check.
#include "meteo/meteo_interpolator.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Title, station elevations, x and y coordinates, and names. Each column after the four date
// columns is one station, so a record needs two values.
constexpr const char* kHeading =
    "daily temperature\n"
    "YY MM DD HH 500 600\n"
    "YY MM DD HH 10 20\n"
    "YY MM DD HH 30 40\n"
    "YY MM DD HH a b\n";

// The constructor writes a control file that names temp.dat, and build() writes that file later
// with the records of the test. Changes to settings_ or to the control file therefore have to come
// before build().
class PlaceholderInterpolator : public ::testing::Test {
 protected:
  PlaceholderInterpolator()
      : diagnostics_(std::make_unique<DiagnosticsStream>(console_, dir_.file("diag.xml"),
                                                         kLevelDebug)) {
    settings_.controlFilePath = dir_.file("run.ctl");
    // The order is hour, day, month, year: {24, 3, 1, 2000} is the end of 3 January 2000.
    settings_.startDate = ModelDate{24, 1, 1, 2000};
    settings_.endDate = ModelDate{24, 3, 1, 2000};
    halvo_test::writeTextFile(settings_.controlFilePath,
                              "[temperature]\n1 method\n" + dir_.file("temp.dat") +
                                  " AdditionalColumns=0\n");
  }

  // Replaces temp.dat on each call, heading included. The interpolator gets a plain pointer to the
  // diagnostics, which the fixture owns and has to keep alive while the interpolator is in use.
  std::unique_ptr<meteointerpol> build(const std::string& records, int& error) {
    halvo_test::writeTextFile(dir_.file("temp.dat"), kHeading + records);
    return std::make_unique<meteointerpol>(error, diagnostics_.get(), nullptr, 200, "temperature",
                                           settings_, 7);
  }

  static std::string date(const meteointerpol& m) {
    std::int64_t h = 0, d = 0, mo = 0, y = 0;
    m.getCurrentDate(h, d, mo, y);
    return std::to_string(y) + "-" + std::to_string(mo) + "-" + std::to_string(d) + " " +
           std::to_string(h);
  }

  // Dates of the steps a time loop makes: one per record until the end.
  static std::vector<std::string> steps(meteointerpol& m) {
    std::vector<std::string> seen;
    // The date is noted before the advance, so the current record always counts as a step. The
    // bound turns an end that is never reported into a failed comparison instead of an endless
    // loop.
    for (int guard = 0; guard < 100; ++guard) {
      seen.push_back(date(m));
      m.advanceRecord();
      if (m.isEndOfData()) break;
    }
    return seen;
  }

  // dir_ and console_ have to stay ahead of diagnostics_: members are built in the order of
  // declaration, and the constructor uses both to create the stream.
  halvo_test::TempDir dir_;
  std::ostringstream console_;
  std::unique_ptr<DiagnosticsStream> diagnostics_;
  SubmodelSettings settings_;
};

// One record lies before the start date and one after the end date, so a run has to skip the first
// and stop ahead of the last.
const std::string kFiveDays =
    "1999 12 31 24 1 2\n2000 1 1 24 1 2\n2000 1 2 24 1 2\n2000 1 3 24 1 2\n2000 1 4 24 1 2\n";

TEST_F(PlaceholderInterpolator, StepsFromTheStartRecordToTheEndDate) {
  int error = -1;
  auto m = build(kFiveDays, error);
  ASSERT_EQ(error, 0) << console_.str();
  EXPECT_EQ(m->interpolationMethod, 1);
  EXPECT_EQ(m->resultGridIndex, 7);
  EXPECT_EQ(steps(*m), (std::vector<std::string>{"2000-1-1 24", "2000-1-2 24", "2000-1-3 24"}));

  // Rewinding starts the same range again.
  m->rewindInput();
  EXPECT_FALSE(m->isEndOfData());
  // After a rewind the input stands before the start record, so one advance is needed to reach it.
  // A newly built input stands on it already.
  m->advanceRecord();
  EXPECT_EQ(steps(*m), (std::vector<std::string>{"2000-1-1 24", "2000-1-2 24", "2000-1-3 24"}));
}

TEST_F(PlaceholderInterpolator, StopAtCurrentDateEndsAfterTheCurrentRecord) {
  int error = -1;
  auto m = build(kFiveDays, error);
  ASSERT_EQ(error, 0);
  m->advanceRecord();
  // The advance has moved to 2 January, so that day becomes the last step although the end date is
  // 3 January.
  m->stopAtCurrentDate();
  EXPECT_EQ(steps(*m), (std::vector<std::string>{"2000-1-2 24"}));
}

TEST_F(PlaceholderInterpolator, DataEndingBeforeTheEndDateEndAtTheLastRecord) {
  int error = -1;
  auto m = build("2000 1 1 24 1 2\n2000 1 2 24 1 2\n", error);
  ASSERT_EQ(error, 0) << console_.str();
  EXPECT_EQ(steps(*m), (std::vector<std::string>{"2000-1-1 24", "2000-1-2 24"}));
}

TEST_F(PlaceholderInterpolator, TwoDigitYearsLieInThe1900s) {
  // "99" has to read as 1999 to match this start date. "00" reads as 1900, which lies before the
  // end date, so the run ends because the records do.
  settings_.startDate = ModelDate{24, 31, 12, 1999};
  int error = -1;
  auto m = build("99 12 31 24 1 2\n00 1 1 24 1 2\n", error);
  ASSERT_EQ(error, 0) << console_.str();
  EXPECT_EQ(steps(*m), (std::vector<std::string>{"1999-12-31 24", "1900-1-1 24"}));
}

TEST_F(PlaceholderInterpolator, InputFailures) {
  struct Case {
    const char* name;
    std::string controlFile;  // empty: the fixture's
    std::string records;
    int error;
  };
  const std::vector<Case> cases = {
      {"no record at the start date", "", "2000 1 2 24 1 2\n", 51},
      {"missing station file", "[temperature]\n1\nabsent.dat\n", kFiveDays, 49},
      {"missing section", "[precipitation]\n1\nx.dat\n", kFiveDays, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty text does not bring the fixture's control file back. A case that relies on that
    // file has to stand before those that write their own.
    if (!c.controlFile.empty()) halvo_test::writeTextFile(settings_.controlFilePath, c.controlFile);
    int error = -1;
    build(c.records, error);
    EXPECT_EQ(error, c.error) << console_.str();
  }
}

}  // namespace
