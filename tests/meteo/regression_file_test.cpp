/*
 * Checks how MeteoInput reads regression files, as text and as binary records, from the start date
 * on. Helpers build the file contents, and a test writes them to a temporary directory and calls
 * setUp, which already makes the record of the start date current. advanceRecord then moves on
 * record by record until isEndOfData or a thrown code. The number after the variable name selects
 * the method: 2 runs on the regression file alone, 3 keeps it in step with the dates of a station
 * file.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/run_files.h"
#include "meteo/station_input.h"
#include "meteo_test_support.h"

namespace {

using meteo_test::date;
using meteo_test::Diagnostics;
using meteo_test::thrownCode;

// A text regression file: heading, then one record per line with the date
// and intercept1 = 10 * day + hour; the other parameters count on from it.
std::string textRecord(std::int64_t y, std::int64_t m, std::int64_t d, std::int64_t h) {
  std::ostringstream line;
  line << y << ' ' << m << ' ' << d << ' ' << h;
  // Day 1, hour 3 gives 13, so the line carries 13 to 23; with hours below 10 an expected
  // intercept1 names one record within the month.
  const double first = 10.0 * static_cast<double>(d) + static_cast<double>(h);
  for (int p = 0; p < 11; ++p) line << ' ' << first + p;
  line << '\n';
  return line.str();
}

// Four date columns, then the eleven parameters in file order. Text content has to begin with this
// line, because the heading decides whether the file is read as text.
const std::string kTextHeading = "jr mo tg hh a1 g1 hu a2 g2 ho a3 g3 tc tx ty\n";

// A binary record: four little-endian 64-bit integers and eleven doubles.
void appendBinaryRecord(std::string& bytes, const std::array<std::int64_t, 4>& dateFields,
                        double firstParameter) {
  // Shifting puts the lowest byte first whatever the byte order of the host: 99 becomes 0x63 and
  // seven zero bytes. With fifteen fields a record takes 120 bytes.
  auto appendField = [&](std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  for (auto field : dateFields) appendField(static_cast<std::uint64_t>(field));
  for (int p = 0; p < 11; ++p) {
    const double value = firstParameter + p;
    std::uint64_t raw = 0;
    // Copies the bit pattern of the double; a cast would convert the number instead and turn 1.5
    // into 1.
    std::memcpy(&raw, &value, sizeof raw);
    appendField(raw);
  }
}

// A copy of what a test compares later, since currentRegression changes with the next advance.
struct Taken {
  ModelDate date;
  double intercept1;
};

// Collects the records after the current one, so the start record taken by setUp is not in the
// result.
std::vector<Taken> regressionsToEnd(MeteoInput& input) {
  std::vector<Taken> taken;
  // The bound ends the loop even if the end of data never comes; the size checks of the callers
  // then fail instead of the test hanging.
  for (int guard = 0; guard < 50; ++guard) {
    input.advanceRecord();
    // The end shows only after the advance that finds no further record, so it is tested before
    // anything is stored.
    if (input.isEndOfData()) break;
    taken.push_back({input.currentDate(), input.currentRegression.intercept1});
  }
  return taken;
}

TEST(RegressionFile, TextRecordsInParameterOrder) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("r.txt"), kTextHeading + textRecord(2000, 1, 1, 0) +
                                                   textRecord(2000, 1, 2, 0) +
                                                   textRecord(2000, 1, 3, 0));
  // The start date lies on the second record, so setUp has to pass over the one of day 1.
  MeteoInput input(nullptr, "temperature", 2, 9999.0, date(2000, 1, 2, 0), date(2000, 2, 1, 0),
                   outsideRun);
  input.setUp({}, {dir.file("r.txt")});
  ASSERT_TRUE(input.regressionFiles[0].text);
  // A reference to the current record: the parameters are copied from it before regressionsToEnd
  // moves on.
  const RegressionRecord& r = input.currentRegression;
  EXPECT_EQ(input.currentDate().day, 2);
  const std::vector<double> parameters = {
      r.intercept1, r.gradient1, r.lowerElevation, r.intercept2, r.gradient2,  r.upperElevation,
      r.intercept3, r.gradient3, r.trendConstant,  r.trendX,     r.trendY};
  // 10 * 2 + 0 = 20 for intercept1, counting up to 30 for trendY, which shows that no column is
  // swapped.
  EXPECT_EQ(parameters, (std::vector<double>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
  const auto taken = regressionsToEnd(input);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].intercept1, 30);
}

TEST(RegressionFile, BinaryRecordsAndYearsSince1900) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  std::string bytes;
  appendBinaryRecord(bytes, {99, 12, 31, 0}, 1.5);
  appendBinaryRecord(bytes, {100, 1, 1, 0}, 2.5);
  appendBinaryRecord(bytes, {2000, 1, 2, 0}, 3.5);
  bytes += "xyz";  // an incomplete record at the end is no record
  halvo_test::writeTextFile(dir.file("r.bin"), bytes);
  // The start date in 1999 matches the first record only if its year 99 is counted from 1900.
  MeteoInput input(nullptr, "temperature", 2, 9999.0, date(1999, 12, 31, 0), date(2001, 1, 1, 0),
                   outsideRun);
  input.setUp({}, {dir.file("r.bin")});
  ASSERT_FALSE(input.regressionFiles[0].text);
  // The last of the eleven parameters: 1.5 + 10.
  EXPECT_EQ(input.currentRegression.trendY, 11.5);
  const auto taken = regressionsToEnd(input);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].date.year, 2000);  // 100 years after 1900
  EXPECT_EQ(taken[0].intercept1, 2.5);
  EXPECT_EQ(taken[1].date.day, 2);
  EXPECT_TRUE(input.isEndOfData());
}

TEST(RegressionFile, MethodTwoEndsAtTheEndDateAndRewinds) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  std::string content = kTextHeading;
  for (int h = 0; h < 6; ++h) content += textRecord(2000, 1, 1, h);
  halvo_test::writeTextFile(dir.file("r.txt"), content);
  MeteoInput input(nullptr, "temperature", 2, 9999.0, date(2000, 1, 1, 1), date(2000, 1, 1, 3),
                   outsideRun);
  input.setUp({}, {dir.file("r.txt")});
  // Hours 1 to 3 are three records, more than this capacity. It is set after setUp, when the start
  // record is already current.
  input.regressionFiles[0].blockCapacity = 2;
  const auto first = regressionsToEnd(input);
  // Hours 2 and 3 remain after the start record; the end date itself still belongs to the run.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].intercept1, 13);
  input.rewindInput();
  // After a rewind the start record is not current yet: this advance takes it, unlike after setUp.
  input.advanceRecord();
  EXPECT_EQ(input.currentDate().hour, 1);
  EXPECT_EQ(input.currentRegression.intercept1, 11);
  EXPECT_EQ(regressionsToEnd(input).size(), 2u);
}

TEST(RegressionFile, MethodThreeFollowsTheStationDates) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  // Five heading lines, then the hours 0, 1 and 2 with one station value each.
  halvo_test::writeTextFile(dir.file("st.txt"),
                            "text\nYY MM DD HH 500\nYY MM DD HH 0\nYY MM DD HH 0\nYY MM DD HH A\n"
                            "2000 1 1 0 1\n2000 1 1 1 2\n2000 1 1 2 3\n");
  // Hour 2 is left out here, so the two files agree for hours 0 and 1 and part at the third
  // record.
  halvo_test::writeTextFile(dir.file("r.txt"), kTextHeading + textRecord(2000, 1, 1, 0) +
                                                   textRecord(2000, 1, 1, 1) +
                                                   textRecord(2000, 1, 1, 3));
  Diagnostics diagnostics;
  MeteoInput input(diagnostics.get(), "temperature", 3, 9999.0, date(2000, 1, 1, 0),
                   date(2000, 2, 1, 0), outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {dir.file("r.txt")});
  input.advanceRecord();
  EXPECT_EQ(input.currentRegression.intercept1, 11);
  EXPECT_EQ(input.stationTables[0].value[1], 2);
  // The stations are at hour 2 and the regression file at hour 3; a gap is an error, whereas a
  // regression file that simply ends is not.
  EXPECT_EQ(thrownCode([&] { input.advanceRecord(); }), 52);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "error in date column of temperature for IDW*Regress"));
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "st.txt:;1.1.2000 2 h;;but date from regres file"));
}

TEST(RegressionFile, RegressionEndingBeforeTheStationsEndsTheData) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("st.txt"),
                            "text\nYY MM DD HH 500\nYY MM DD HH 0\nYY MM DD HH 0\nYY MM DD HH A\n"
                            "2000 1 1 0 1\n2000 1 1 1 2\n2000 1 1 2 3\n");
  halvo_test::writeTextFile(dir.file("r.txt"),
                            kTextHeading + textRecord(2000, 1, 1, 0) + textRecord(2000, 1, 1, 1));
  MeteoInput input(nullptr, "temperature", 3, 9999.0, date(2000, 1, 1, 0), date(2000, 2, 1, 0),
                   outsideRun);
  input.setUp({{dir.file("st.txt"), 0}}, {dir.file("r.txt")});
  // Hour 1 is the last date both files have; the station record of hour 2 is not delivered and
  // nothing is thrown.
  EXPECT_EQ(regressionsToEnd(input).size(), 1u);
  EXPECT_TRUE(input.isEndOfData());
}

TEST(RegressionFileErrors, BadFilesStopWithTheirCodes) {
  RunFiles outsideRun;
  struct Case {
    const char* name;
    std::string content;
    int code;
    std::string fatalText;
  };
  // The codes 51 and 49 each occur twice, so the text of the entry tells the cases apart.
  const std::vector<Case> cases = {
      {"start date missing", kTextHeading + textRecord(2000, 1, 2, 0), 51,
       "EOF reached: "},
      // "jr mx": not the text heading, so the file is read as binary records.
      {"heading not recognised", "jr mx\n" + textRecord(2000, 1, 1, 0), 51, ". h not found!"},
      {"start record incomplete", kTextHeading + "2000 1 1 0 1 2 3\n", 49,
       "error reading the regression parameters of 1.1.2000 0 h"},
      {"missing file", "", 49, "error opening file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    halvo_test::TempDir dir;
    // Empty content means that no file is written, which makes the opening fail.
    if (!c.content.empty()) halvo_test::writeTextFile(dir.file("r.txt"), c.content);
    Diagnostics diagnostics;
    MeteoInput input(diagnostics.get(), "temperature", 2, 9999.0, date(2000, 1, 1, 0),
                     date(2000, 2, 1, 0), outsideRun);
    // The start record is looked for and read in setUp, so these errors come before any advance.
    EXPECT_EQ(thrownCode([&] { input.setUp({}, {dir.file("r.txt")}); }), c.code);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.fatalText)) << diagnostics.text();
  }
}

TEST(RegressionFileErrors, IncompleteRecordInABlockStops) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("r.txt"),
                            kTextHeading + textRecord(2000, 1, 1, 0) + "2000 1 1 1 5 6\n");
  Diagnostics diagnostics;
  MeteoInput input(diagnostics.get(), "temperature", 2, 9999.0, date(2000, 1, 1, 0),
                   date(2000, 2, 1, 0), outsideRun);
  // The start record is complete, so setUp passes; the second record, with two of eleven
  // parameters, stops the advance.
  input.setUp({}, {dir.file("r.txt")});
  EXPECT_EQ(thrownCode([&] { input.advanceRecord(); }), 49);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "error reading a record of the regression file"));
}

// A year far beyond any calendar made the ordering key of the date overflow
// (undefined behaviour) once the record was taken; such a record is no date.
TEST(RegressionFileErrors, RecordWhoseDateIsNoDateStops) {
  RunFiles outsideRun;
  // 2 to the power 62 still fits a signed 64-bit integer, so both file formats can carry this
  // year.
  const std::int64_t huge = std::int64_t{1} << 62;
  std::string binary;
  appendBinaryRecord(binary, {2000, 1, 1, 0}, 1.5);
  appendBinaryRecord(binary, {huge, 1, 1, 0}, 2.5);
  const std::string text = kTextHeading + textRecord(2000, 1, 1, 0) +
                           textRecord(huge, 1, 1, 1);
  // Both contents go under the same file name without an extension, as the format follows from the
  // content.
  for (const std::string& content : {binary, text}) {
    halvo_test::TempDir dir;
    halvo_test::writeTextFile(dir.file("r"), content);
    Diagnostics diagnostics;
    MeteoInput input(diagnostics.get(), "temperature", 2, 9999.0, date(2000, 1, 1, 0),
                     date(2000, 2, 1, 0), outsideRun);
    input.setUp({}, {dir.file("r")});
    EXPECT_EQ(thrownCode([&] { input.advanceRecord(); }), 49);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "error reading a record of the regression file"))
        << diagnostics.text();
  }
}

}  // namespace
