/*
 * Writes small station files into a temporary directory, reads them through MeteoInput and checks
 * the resulting tables, dates, error codes and diagnostics entries. The constructor fixes the
 * method, the no-data limit and the period; setUp then reads the headings and loads the record of
 * the start date, so the tables hold values before the first step. From there advanceRecord moves
 * on by one record, and isEndOfData tells after each move whether there was one left. rewindInput
 * goes back to before the start record, so the next advance delivers that record again. Failures
 * arrive as exceptions, which thrownCode turns into a number, with -1 when nothing was thrown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/run_files.h"
#include "meteo/station_input.h"
#include "meteo_test_support.h"

namespace {

using meteo_test::date;
using meteo_test::Diagnostics;
using meteo_test::thrownCode;

// Heading lines of a three-station file.
const std::string kHeading =
    "temperature stations of the test basin\n"
    "YY\tMM\tDD\tHH\t500\t600\t700\n"
    "YY\tMM\tDD\tHH\t1000\t2000\t3000\n"
    "YY\tMM\tDD\tHH\t5000\t6000\t7000\n"
    "YY\tMM\tDD\tHH\tA\tB\tC\n";

// Hourly records 2000-01-01 0h..6h; station A holds the hour, B ten times
// the hour, C is missing at 3h.
const std::string kHourly = kHeading +
                            "2000 1 1 0 0 0 5\n"
                            "2000 1 1 1 1 10 5\n"
                            "2000 1 1 2 2 20 5\n"
                            "2000 1 1 3 3 30 -9999\n"
                            "2000 1 1 4 4 40 5\n"
                            "2000 1 1 5 5 50 5\n"
                            "2000 1 1 6 6 60 5\n";

// One record as stepToEnd met it, copied out because the station table is overwritten by the next
// advance.
struct Step {
  ModelDate date;
  // Value of station 1 of the first file; the station arrays count from 1.
  double a;
};

// Steps through every record after the start record until the end of the
// data; with blockRecords > 0 the station buffer holds that many records.
std::vector<Step> stepToEnd(MeteoInput& input, std::int64_t blockRecords = 0) {
  // Zero keeps the capacity the table already has. The input must be set up before this call,
  // because stationTables[0] has to exist. Just the first file's table is changed, so with two
  // files the second keeps its own block size.
  if (blockRecords > 0) {
    auto& table = input.stationTables[0];
    table.blockCapacity = blockRecords;
  }
  std::vector<Step> steps;
  // The guard bounds the loop: an input that never reports its end yields 100 steps and fails the
  // caller's comparison instead of hanging the test run.
  for (int guard = 0; guard < 100; ++guard) {
    input.advanceRecord();
    // The end shows only after an advance, and that advance adds no step. Four records left
    // therefore take five advances and give four steps.
    if (input.isEndOfData()) break;
    steps.push_back({input.currentDate(), input.stationTables[0].value[1]});
  }
  return steps;
}

// Reduces the steps to their hours so that a whole sequence compares as one vector. This
// identifies the records because the files it is used on stay within one day.
std::vector<std::int64_t> hours(const std::vector<Step>& steps) {
  std::vector<std::int64_t> h;
  for (const auto& s : steps) h.push_back(s.date.hour);
  return h;
}

TEST(StationFileHeader, EveryHeadingRowHoldsOneEntryAStation) {
  RunFiles outsideRun;
  // The stations are the numbers of the altitude row after the date
  // columns; the x, y and names rows hold one entry for each of them. A row
  // of another length used to shift or drop stations without a word.
  struct Case {
    const char* name;
    std::string heading;  // lines 2 to 5
    std::string message;  // of the FATAL entry (code 49), % the file; empty: the file reads
  };
  const Case cases[] = {
      {"one entry a station", "YY MM DD HH 500 600\nYY MM DD HH 1000.5 2000\n"
                              "YY MM DD HH 5000 6000\nYY MM DD HH A B\n", ""},
      {"a word after the altitudes", "YY MM DD HH 500 600 x 700\nYY MM DD HH 1 2\n"
                                     "YY MM DD HH 3 4\nYY MM DD HH A B\n",
       "altitude row (line 2) of %: &quot;x&quot; after 2 station altitudes is no altitude"},
      {"an altitude missing", "YY MM DD HH 500 600\nYY MM DD HH 1 2 3\n"
                              "YY MM DD HH 3 4 5\nYY MM DD HH A B C\n",
       "the x row (line 3) of % holds 3 station entries, but its altitude row 2"},
      {"a y coordinate that is no number", "YY MM DD HH 500 600\nYY MM DD HH 1 2\n"
                                           "YY MM DD HH 5000 north\nYY MM DD HH A B\n",
       "the y row (line 4) of %: &quot;north&quot; of station 2 is no number"},
      {"a name missing", "YY MM DD HH 500 600\nYY MM DD HH 1 2\nYY MM DD HH 3 4\n"
                         "YY MM DD HH A\n",
       "the names row (line 5) of % holds 1 station entries, but its altitude row 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::TempDir dir;
    Diagnostics diagnostics;
    halvo_test::writeTextFile(dir.file("st.txt"), "free text\n" + c.heading + "2000 1 1 0 1 2\n");
    // The period starts at the date of the single record, so a heading that reads well also lets
    // setUp find its start record and return.
    MeteoInput input(diagnostics.get(), "temperature", 1, 9999.0, date(2000, 1, 1, 0),
                     date(2000, 12, 31, 0), outsideRun);
    const int code = thrownCode([&] { input.setUp({{dir.file("st.txt"), 0}}, {}); });
    if (!c.message.empty()) {
      std::string message = c.message;
      // Each non-empty message holds one percent sign, which gives way to the path of this case's
      // temporary file. A new message without the sign would make replace throw, since find then
      // returns npos.
      message.replace(message.find('%'), 1, dir.file("st.txt"));
      EXPECT_EQ(code, 49);
      EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, message)) << diagnostics.text();
      continue;
    }
    // -1 means that setUp threw nothing. The assertion leaves the test here otherwise, as the
    // table below would not be filled.
    ASSERT_EQ(code, -1) << diagnostics.text();
    const StationTable& table = input.stationTables[0];
    ASSERT_EQ(table.count, 2);
    // Slot 0 belongs to no station and holds 0, or an empty name; two stations therefore give
    // vectors of three elements.
    EXPECT_EQ(table.altitude, (std::vector<double>{0, 500, 600}));
    EXPECT_EQ(table.x, (std::vector<double>{0, 1000.5, 2000}));
    EXPECT_EQ(table.y, (std::vector<double>{0, 5000, 6000}));
    EXPECT_EQ(table.names, (std::vector<std::string>{"", "A", "B"}));
    EXPECT_TRUE(diagnostics.hasEntry(kLevelDebug, "(2) Stationen"));
  }
}

TEST(StationFileHeader, AdditionalColumnsAreSkippedInHeadingsAndRecords) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"),
                            "free text\n"
                            "YY MM DD HH code flag 500 600\n"
                            "YY MM DD HH code flag 10 20\n"
                            "YY MM DD HH code flag 30 40\n"
                            "YY MM DD HH code flag A B\n"
                            "2000 1 1 0 17 ok 1.5 2.5\n");
  // Without a diagnostics object the reader works as well; tests that look at no entries pass
  // null.
  MeteoInput input(nullptr, "temperature", 1, 9999.0, date(2000, 1, 1, 0), date(2000, 1, 2, 0),
                   outsideRun);
  // The 2 is the number of additional columns between the date and the stations. It applies to the
  // four heading rows and to the records alike: after 2000 1 1 0 the fields 17 and ok are passed
  // over, and 1.5 is the first station value. The word ok would be no number if it were read as a
  // value.
  input.setUp({{dir.file("st.txt"), 2}}, {});
  const StationTable& table = input.stationTables[0];
  ASSERT_EQ(table.count, 2);
  EXPECT_EQ(table.x, (std::vector<double>{0, 10, 20}));
  // Slot 0 of the values holds the missing value marker, here -10000 for a limit of 9999; with the
  // limit 998 in the next test it is -999.
  EXPECT_EQ(table.value, (std::vector<double>{-10000, 1.5, 2.5}));
}

TEST(StationFileRecords, MissingValuesYearsAndAllEqual) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  // nodataValue 998: 9999 and -999 are outside, so missing (-999); values
  // that are not finite ("nan", 1e400) are missing as well.
  halvo_test::writeTextFile(dir.file("st.txt"), kHeading +
                                                    "99 12 31 0 1 2 3\n"
                                                    "00 1 1 0 9999 -999 5\n"
                                                    "100 1 1 0 4 4 1e400\n"
                                                    "2000 1 1 0 nan 7 99999\n");
  // The start is 1999 because two-digit years get 1900 added, so the record of year 99 is the
  // start record. The far end date keeps the period from ending the run before the last record.
  MeteoInput input(nullptr, "precipitation", 1, 998.0, date(1999, 12, 31, 0),
                   date(3000, 1, 1, 0), outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  // The reference is bound once and stays good for the loop below, where each advance changes the
  // same table in place.
  const StationTable& table = input.stationTables[0];
  // The start record is already loaded after setUp, without an advance.
  EXPECT_EQ(table.value, (std::vector<double>{-999, 1, 2, 3}));

  struct Expected {
    std::int64_t year;
    std::vector<double> values;
    bool allEqual;
  };
  // The years run backwards from 1999 to 1900 and 100, so this also shows that records after the
  // start are taken in file order. Missing values do not count for allEqual: 4, 4 and a missing
  // third value are equal, and so is a single valid 5 or 7. The text 1e400 is missing because it
  // exceeds the range of a double.
  const std::vector<Expected> expected = {
      {1900, {-999, -999, -999, 5}, true},  // "00" is 1900; one valid value
      {100, {-999, 4, 4, -999}, true},      // three-digit years stay
      {2000, {-999, -999, 7, -999}, true},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.year);
    input.advanceRecord();
    // An early end must stop the test here, since the comparisons below would then look at a
    // record that was not advanced to.
    ASSERT_FALSE(input.isEndOfData());
    EXPECT_EQ(input.currentDate().year, e.year);
    EXPECT_EQ(table.value, e.values);
    EXPECT_EQ(table.allEqual, e.allEqual);
  }
}

TEST(StationFileRecords, AllEqualOnlyWhenTheValidValuesAgree) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), kHeading +
                                                    "2000 1 1 0 1 2 3\n"
                                                    "2000 1 1 1 0 0 0\n"
                                                    "2000 1 1 2 -9999 -9999 -9999\n"
                                                    "2000 1 1 3 0 0.5 0\n");
  MeteoInput input(nullptr, "precipitation", 1, 9999.0, date(2000, 1, 1, 0), date(2000, 2, 1, 0),
                   outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  // The start record 1 2 3 is not checked; the three flags belong to hours 1 to 3. Hour 1 has
  // equal zeros, hour 2 has no valid value at all and still counts as equal, and hour 3 differs by
  // its 0.5.
  for (bool expected : {true, true, false}) {
    input.advanceRecord();
    EXPECT_EQ(input.stationTables[0].allEqual, expected) << input.currentDate().hour;
  }
}

TEST(StationFileRecords, SequenceAcrossBlocksUntilTheDataEnd) {
  RunFiles outsideRun;
  // The data end before the end date, in the first block or in a later one,
  // and at a block boundary: the last record is followed by the end.
  for (std::int64_t block : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(block);
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("st.txt"), kHourly);
    // A start at 2 h leaves the four records 3 h to 6 h. Block sizes 1, 2 and 4 divide them evenly
    // while 3 does not, and 0 runs with the default capacity.
    MeteoInput input(nullptr, "temperature", 1, 9999.0, date(2000, 1, 1, 2), date(2000, 2, 1, 0),
                     outsideRun);
    input.setUp({{dir.file("st.txt"), 0}}, {});
    // setUp has passed the records of 0 h and 1 h and stands on 2 h, where station B holds 20.
    EXPECT_EQ(input.currentDate().hour, 2);
    EXPECT_EQ(input.stationTables[0].value[2], 20);
    const auto steps = stepToEnd(input, block);
    EXPECT_EQ(hours(steps), (std::vector<std::int64_t>{3, 4, 5, 6}));
    // Guards the access to steps[3] below.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[3].a, 6);
    EXPECT_TRUE(input.isEndOfData());
  }
}

TEST(StationFileRecords, EndDateOfARecordIsTakenThenTheDataEnd) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), kHourly);
  // The end date 4 h lies inside the data, which go on to 6 h. It is inclusive: the record of 4 h
  // is still taken, and those of 5 h and 6 h are not.
  MeteoInput input(nullptr, "temperature", 1, 9999.0, date(2000, 1, 1, 1), date(2000, 1, 1, 4),
                   outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  EXPECT_EQ(hours(stepToEnd(input, 2)), (std::vector<std::int64_t>{2, 3, 4}));
}

TEST(StationFileRecords, LastLineWithoutLineFeedAndBlankLinesAreRecords) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), kHeading +
                                                    "2000 1 1 0 0 0 0\r\n"
                                                    "\r\n"
                                                    "2000 1 1 1 1 1 1\r\n"
                                                    "2000 1 1 2 2 2 2");
  MeteoInput input(nullptr, "temperature", 1, 9999.0, date(2000, 1, 1, 0), date(2000, 2, 1, 0),
                   outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  const auto steps = stepToEnd(input);
  // The blank line between the records yields no step and does not end the data, and the carriage
  // returns do not disturb the last value of a line.
  EXPECT_EQ(hours(steps), (std::vector<std::int64_t>{1, 2}));
  // The 2 comes from the line that ends with the file instead of a line feed.
  EXPECT_EQ(steps.back().a, 2);
}

TEST(StationFileRecords, StopAtCurrentDateEndsWithTheNextAdvance) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), kHourly);
  MeteoInput input(nullptr, "temperature", 1, 9999.0, date(2000, 1, 1, 0), date(2000, 2, 1, 0),
                   outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  input.advanceRecord();
  // The call does not end the data by itself: the current record at 1 h stays in use, and the end
  // is reported by the advance that follows, although records up to 6 h remain in the file.
  input.stopAtCurrentDate();
  EXPECT_FALSE(input.isEndOfData());
  input.advanceRecord();
  EXPECT_TRUE(input.isEndOfData());
  // The advance that meets the end leaves the date at the last record taken.
  EXPECT_EQ(input.currentDate().hour, 1);
}

TEST(StationFileRewind, AfterTheEndTheStartRecordComesBack) {
  RunFiles outsideRun;
  for (std::int64_t block : {0, 2}) {
    SCOPED_TRACE(block);
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("st.txt"), kHourly);
    MeteoInput input(nullptr, "temperature", 1, 9999.0, date(2000, 1, 1, 2), date(2000, 1, 1, 5),
                     outsideRun);
    input.setUp({{dir.file("st.txt"), 0}}, {});
    const auto first = stepToEnd(input, block);
    // Called with the end already reached, so it has to clear the end state as well as return to
    // the start.
    input.rewindInput();
    EXPECT_FALSE(input.isEndOfData());
    // After a rewind the start record needs an advance of its own, unlike after setUp, where it is
    // current at once.
    input.advanceRecord();
    EXPECT_EQ(input.currentDate().hour, 2);
    EXPECT_EQ(input.stationTables[0].value[2], 20);
    // The start record was taken by hand above, so the rest must match the first pass, 3 h to 5 h.
    // Called without a block size, stepToEnd keeps the capacity set in the first pass.
    EXPECT_EQ(hours(stepToEnd(input)), hours(first));
  }
}

TEST(StationFileRewind, InTheMiddleOfTheDataStartsAgain) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), kHourly);
  MeteoInput input(nullptr, "temperature", 1, 9999.0, date(2000, 1, 1, 1), date(2000, 2, 1, 0),
                   outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  // A small capacity makes the three advances below need more than one block, so the rewind also
  // has to discard a later block than the first.
  input.stationTables[0].blockCapacity = 2;
  input.advanceRecord();
  input.advanceRecord();
  input.advanceRecord();
  EXPECT_EQ(input.currentDate().hour, 4);
  input.rewindInput();
  // The list begins with the start hour 1 because the first advance after the rewind delivers the
  // start record again.
  EXPECT_EQ(hours(stepToEnd(input)), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
}

TEST(StationFileRecords, TwoFilesStepTogetherAndMustAgreeOnTheDate) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("a.txt"), kHourly);
  halvo_test::writeTextFile(dir.file("b.txt"), kHeading +
                                                   "2000 1 1 0 0 0 0\n"
                                                   "2000 1 1 1 1 1 1\n"
                                                   "2000 1 1 3 3 3 3\n");
  Diagnostics diagnostics;
  // Method 6 works with two station files, which are read side by side, one table for each.
  MeteoInput input(diagnostics.get(), "temperature", 6, 9999.0, date(2000, 1, 1, 0),
                   date(2000, 2, 1, 0), outsideRun);
  input.setUp({{dir.file("a.txt"), 0}, {dir.file("b.txt"), 0}}, {});
  input.advanceRecord();
  EXPECT_EQ(input.stationTables[1].value[1], 1);
  // The second file has no record for 2 h: this advance takes 2 h from a.txt and 3 h from b.txt,
  // and the differing dates stop the run with code 73.
  EXPECT_EQ(thrownCode([&] { input.advanceRecord(); }), 73);
  // A semicolon stands for a line feed in the diagnostics. The entry is checked in two pieces,
  // because the temporary directory's path stands between them.
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "error reading date from stationfiles:;file "));
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "b.txt: YYYY=2000, MM=1, DD=1, HH=3 (line 8)"));
}

TEST(StationFileRecords, TwoFilesReachTheEndOfTheDataTogether) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("a.txt"), kHourly);
  halvo_test::writeTextFile(dir.file("b.txt"), kHourly);
  MeteoInput input(nullptr, "temperature", 8, 9999.0, date(2000, 1, 1, 0), date(2000, 2, 1, 0),
                   outsideRun);
  input.setUp({{dir.file("a.txt"), 0}, {dir.file("b.txt"), 0}}, {});
  std::vector<Step> steps;
  // Block size 4 applies to a.txt alone, so the two files may refill their buffers at different
  // steps. They must still agree on each date and on the end; -1 shows that no mismatch was
  // thrown.
  EXPECT_EQ(thrownCode([&] { steps = stepToEnd(input, 4); }), -1);
  // Hours 1 to 6; the start record at 0 h is not counted.
  EXPECT_EQ(steps.size(), 6u);
  EXPECT_TRUE(input.isEndOfData());
}

TEST(StationFileRecords, RecordsHoldOneValueAStation) {
  RunFiles outsideRun;
  // A record of another length, or with a word that is no number, used to
  // be read with the missing values taken as missing data, and the extra
  // ones dropped. The start record is checked as it is found, the later
  // ones as their block is read.
  struct Case {
    const char* name;
    std::string records;
    // The texts begin with the bare file name, which matches the tail of the path in the entry.
    std::string message;  // of the FATAL entry, code 49
  };
  const Case cases[] = {
      {"start record a value short", "2000 1 1 0 0 0\n",
       "st.txt, line 6: the record holds 2 values, but the heading rows of the file give 3"},
      {"a later record a value short", "2000 1 1 0 0 0 0\n\n2000 1 1 1 1 1\n",
       "st.txt, line 8: the record holds 2 values, but the heading rows of the file give 3"},
      {"a later record a value more", "2000 1 1 0 0 0 0\n2000 1 1 1 1 1 1 1\n",
       "st.txt, line 7: the record holds more values than the 3 station columns"},
      {"a value that is no number", "2000 1 1 0 0 0 0\n2000 1 1 1 1 - 1\n",
       "st.txt, line 7: the value &quot;-&quot; of station 2 is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("st.txt"), kHeading + c.records);
    Diagnostics diagnostics;
    MeteoInput input(diagnostics.get(), "temperature", 1, 9999.0, date(2000, 1, 1, 0),
                     date(2000, 2, 1, 0), outsideRun);
    // Both calls share one lambda, because a bad start record is met by setUp and a later one may
    // not be met before the first advance. Either way the code is 49.
    EXPECT_EQ(thrownCode([&] {
                input.setUp({{dir.file("st.txt"), 0}}, {});
                input.advanceRecord();
              }),
              49);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.message)) << diagnostics.text();
  }
}

TEST(StationFileRecords, MissingValuesAreReportedOnceAStation) {
  RunFiles outsideRun;
  // Station C is missing at 3 h and 5 h, station B (not finite) at 4 h;
  // station A never. A spin-up repetition reads the records again without
  // counting them again.
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), kHeading +
                                                    "2000 1 1 0 0 0 5\n"
                                                    "2000 1 1 1 1 10 5\n"
                                                    "2000 1 1 2 2 20 5\n"
                                                    "2000 1 1 3 3 30 -99999\n"
                                                    "2000 1 1 4 4 inf 5\n"
                                                    "2000 1 1 5 5 50 99999\n"
                                                    "2000 1 1 6 6 60 5\n");
  Diagnostics diagnostics;
  MeteoInput input(diagnostics.get(), "temperature", 1, 9999.0, date(2000, 1, 1, 0),
                   date(2000, 2, 1, 0), outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {});
  stepToEnd(input, 2);
  // The second pass meets the same three missing values again. Counting them twice would turn the
  // 2 of station 3 into 4 and the 1 of station 2 into 2 in the report below.
  input.rewindInput();
  stepToEnd(input, 2);
  input.reportMissingValues();
  const std::string text = diagnostics.text();
  const auto count = [&](const std::string& fragment) {
    std::size_t n = 0;
    // Counts the occurrences of the fragment; the search goes on one character after each hit
    // until find returns npos.
    for (std::size_t at = text.find(fragment); at != std::string::npos;
         at = text.find(fragment, at + 1)) {
      ++n;
    }
    return n;
  };
  // One entry for each station with missing values, B and C, not one for each of the three values;
  // station A gets none.
  EXPECT_EQ(count("values of station"), 2U) << text;
  // Each names its first value as the file writes it, and its date.
  EXPECT_TRUE(diagnostics.hasEntry(
      kLevelWarning, "st.txt: 2 values of station 3 (C) are missing (beyond plus or minus 9999 "
                     "or not a finite number) and taken as missing for temperature, the first "
                     "-99999 on 1.1.2000 3 h"))
      << text;
  // The inf of station B is not quoted as a number; the entry says no finite number in its place.
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning,
                                   "st.txt: 1 values of station 2 (B) are missing (beyond plus or "
                                   "minus 9999 or not a finite number) and taken as missing for "
                                   "temperature, the first no finite number on 1.1.2000 4 h"))
      << text;
}

// A record dated by no day of the calendar stops the run where it is read,
// naming the file, the line and the date, whether the start search passes
// it or the run takes it; a leap day of a leap year is a day like any other.
TEST(StationFileRecords, ARecordDatedByNoDayOfTheCalendarStops) {
  RunFiles outsideRun;
  struct Case {
    const char* what;
    std::string records;
    ModelDate start;
    const char* fatal;  // with the file's name before it; empty: every record is taken
    int steps;          // records taken after the start record when none stops
  };
  const Case cases[] = {
      {"a spreadsheet's fill-down in a common year",
       "2003 2 27 24 1 1 1\n2003 2 28 24 2 2 2\n2003 2 29 24 2 2 2\n2003 3 1 24 3 3 3\n",
       date(2003, 2, 27, 24),
       ", line 8: 29.2.2003 24 h is no date of the calendar (February 2003 has 28 days)", 0},
      {"before the start record",
       "2003 2 28 24 2 2 2\n2003 2 29 24 2 2 2\n2003 3 1 24 3 3 3\n2003 3 2 24 4 4 4\n",
       date(2003, 3, 1, 24),
       ", line 7: 29.2.2003 24 h is no date of the calendar (February 2003 has 28 days)", 0},
      {"a 31 April in a two-digit year",
       "03 4 29 24 1 1 1\n03 4 30 24 2 2 2\n03 4 31 24 3 3 3\n",
       date(1903, 4, 29, 24),
       ", line 8: 31.4.1903 24 h is no date of the calendar (April 1903 has 30 days)", 0},
      {"an hour 25", "2003 5 1 24 1 1 1\n2003 5 1 25 2 2 2\n", date(2003, 5, 1, 24),
       ", line 7: 1.5.2003 25 h is no date of the calendar (the hour 25 lies outside 0 to 24)", 0},
      {"a leap day of 2004",
       "2004 2 28 24 1 1 1\n2004 2 29 24 2 2 2\n2004 3 1 24 3 3 3\n", date(2004, 2, 28, 24),
       "", 2},
      {"a leap day of 2000 stamped at its start",
       "2000 2 29 0 1 1 1\n2000 3 1 0 2 2 2\n", date(2000, 2, 29, 0), "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("st.txt"), kHeading + c.records);
    Diagnostics diagnostics;
    // The end date lies after the records of all the cases, so none of them stops early because
    // its period is over.
    MeteoInput input(diagnostics.get(), "temperature", 1, 9999.0, c.start,
                     date(2004, 12, 31, 24), outsideRun);
    if (std::string(c.fatal).empty()) {
      input.setUp({{dir.file("st.txt"), 0}}, {});
      // The start record is taken by setUp and not counted: three records of 2004 give 2 steps,
      // two records of 2000 give 1.
      EXPECT_EQ(stepToEnd(input).size(), static_cast<std::size_t>(c.steps));
      continue;
    }
    // The read-ahead of the set-up, or the first step, meets the record.
    const int code = thrownCode([&] {
      input.setUp({{dir.file("st.txt"), 0}}, {});
      stepToEnd(input);
    });
    EXPECT_EQ(code, 49);
    // The path and the text of the case are joined into one fragment, so the line number must
    // follow the file name directly.
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "error reading the date of a record in " +
                                                      dir.file("st.txt") + c.fatal))
        << diagnostics.text();
  }
}

TEST(StationFileRecords, UnreadableRecordDateStops) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"), kHeading +
                                                    "2000 1 1 0 0 0 0\n"
                                                    "2000 1 1 1 1 1 1\n"
                                                    "end of data written by hand\n");
  Diagnostics diagnostics;
  MeteoInput input(diagnostics.get(), "temperature", 1, 9999.0, date(2000, 1, 1, 0),
                   date(2000, 2, 1, 0), outsideRun);
  // Called outside thrownCode because the start record is good and setUp must return normally.
  input.setUp({{dir.file("st.txt"), 0}}, {});
  EXPECT_EQ(thrownCode([&] { input.advanceRecord(); }), 49);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "error reading the date of a record in " +
                                                    dir.file("st.txt") + ", line 8"));
}

// Files that cannot be used: the code and a piece of the FATAL entry.
TEST(StationFileErrors, BadFilesStopWithTheirCodes) {
  RunFiles outsideRun;
  struct Case {
    const char* name;
    int method;
    // The number of contents decides how many files the case passes to setUp; an empty list stands
    // for a file that does not exist.
    std::vector<std::string> contents;  // station files a.txt, b.txt
    int code;
    std::string fatalText;
  };
  const std::string twoStations =
      "text\nYY MM DD HH 500 600\nYY MM DD HH 1 2\nYY MM DD HH 3 4\nYY MM DD HH A B\n"
      "2000 1 1 0 1 2\n";
  // A start date that is not in the file has its own code 51, damage within one file gives 49, and
  // two files that do not fit each other give 73. In the last case the files differ in one number,
  // the y coordinate of station 2, which is 4 in the first and 5 in the second.
  const std::vector<Case> cases = {
      {"start date missing", 1, {kHeading + "2000 1 1 1 1 1 1\n"}, 51,
       "dosnt contain date 1.1.2000, hour 0(feof)!"},
      {"file ends in the heading", 1, {"text\nYY MM DD HH 500\n"}, 49,
       "the x row (line 3) of"},
      {"altitude row without stations", 1, {"text\nYY MM DD HH none\nx\ny\nn\n2000 1 1 0 1\n"},
       49, "no station found in the altitude row"},
      {"y row shorter than the altitude row", 1,
       {"text\nYY MM DD HH 500 600\nYY MM DD HH 1 2\nYY MM DD HH 3\nYY MM DD HH A B\n"}, 49,
       "the y row (line 4) of"},
      {"missing file", 1, {}, 49, "error opening"},
      {"second file with other stations", 6, {kHeading + "2000 1 1 0 1 1 1\n", twoStations}, 73,
       "contain a different number of stations"},
      {"second file with other coordinates", 6,
       {twoStations, "text\nYY MM DD HH 500 600\nYY MM DD HH 1 2\nYY MM DD HH 3 5\n"
                     "YY MM DD HH A B\n2000 1 1 0 1 2\n"},
       73, "Altitude and/or coordinates of station 2 are different"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::TempDir dir;
    std::vector<StationFileName> files;
    for (std::size_t i = 0; i < c.contents.size(); ++i) {
      // There are names for two files; a third entry in a case would overwrite b.txt.
      const std::string path = dir.file(i == 0 ? "a.txt" : "b.txt");
      halvo_test::writeTextFile(path, c.contents[i]);
      files.push_back({path, 0});
    }
    // This path is never written, so opening it fails. The list must not stay empty, or no file
    // would be opened at all.
    if (files.empty()) files.push_back({dir.file("absent.txt"), 0});
    Diagnostics diagnostics;
    MeteoInput input(diagnostics.get(), "temperature", c.method, 9999.0, date(2000, 1, 1, 0),
                     date(2000, 2, 1, 0), outsideRun);
    // setUp alone has to find these errors; no record is advanced to.
    EXPECT_EQ(thrownCode([&] { input.setUp(files, {}); }), c.code);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.fatalText)) << diagnostics.text();
  }
}

}  // namespace
