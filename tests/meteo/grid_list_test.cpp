/*
 * Drives MeteoInput over a small list that names one grid file per hour, written to a fresh
 * temporary folder by each test. setUp reads the heading and already stands on the record of the
 * start date, so the first advanceRecord moves to the second hour. The end of data shows only on
 * the advance after the last usable record, whether the list or the end date stops it.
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

// The first column's heading values are the GIF cell size and reference point.
const std::string kGridList =
    "grids of interpolated temperature\n"
    "YY MM DD HH 100\n"
    "YY MM DD HH 3500000\n"
    "YY MM DD HH 5500000\n"
    "YY MM DD HH grid\n"
    "1999 12 31 23 old.asc\n"
    "2000 1 1 0 a.asc\n"
    "2000 1 1 1 -9999\n"
    "2000 1 1 2 c.asc\n";

TEST(GridList, StartRecordReferencePointAndNextRecords) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("list.txt"), kGridList);
  MeteoInput input(nullptr, "temperature", 9, 9999.0, date(2000, 1, 1, 0), date(2000, 2, 1, 0),
                   outsideRun);
  // The 1999 record lies before the start date and is passed over, so a.asc is current without an
  // advance.
  input.setUp({{dir.file("list.txt"), 0}}, {});
  EXPECT_EQ(input.gridList.referenceCellSize, 100);
  EXPECT_EQ(input.gridList.referenceX, 3500000);
  EXPECT_EQ(input.gridList.referenceY, 5500000);
  EXPECT_EQ(input.gridList.gridFileName, "a.asc");
  EXPECT_EQ(input.currentDate().hour, 0);

  input.advanceRecord();
  // The entry -9999 is kept as text and takes its hour like a file name; it is not skipped.
  EXPECT_EQ(input.gridList.gridFileName, "-9999");
  EXPECT_EQ(input.currentDate().hour, 1);
  input.advanceRecord();
  EXPECT_EQ(input.gridList.gridFileName, "c.asc");
  EXPECT_FALSE(input.isEndOfData());
  // The list ends before the end date: the data end (the date does not stand still).
  input.advanceRecord();
  EXPECT_TRUE(input.isEndOfData());
}

TEST(GridList, EndDateAndRewindWhileTheListIsOpen) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("list.txt"), kGridList);
  MeteoInput input(nullptr, "temperature", 9, 9999.0, date(2000, 1, 1, 0), date(2000, 1, 1, 1),
                   outsideRun);
  input.setUp({{dir.file("list.txt"), 0}}, {});
  input.advanceRecord();  // opens the list and takes 1 h
  // Unlike after setUp, no record is current after the rewind: the next advance gives hour 0, not
  // hour 1.
  input.rewindInput();
  input.advanceRecord();
  EXPECT_EQ(input.gridList.gridFileName, "a.asc");
  EXPECT_EQ(input.currentDate().hour, 0);
  input.advanceRecord();
  EXPECT_EQ(input.currentDate().hour, 1);
  EXPECT_FALSE(input.isEndOfData());
  // c.asc at hour 2 is still in the list, but lies past the end date of hour 1.
  input.advanceRecord();
  EXPECT_TRUE(input.isEndOfData());
}

TEST(GridList, StartDateMissingIsFatal) {
  RunFiles outsideRun;
  halvo_test::TempDir dir;
  halvo_test::writeTextFile(dir.file("list.txt"), kGridList);
  Diagnostics diagnostics;
  MeteoInput input(diagnostics.get(), "temperature", 9, 9999.0, date(2000, 1, 1, 5),
                   date(2000, 2, 1, 0), outsideRun);
  // The list stops at hour 2, so the search for hour 5 reaches its end and setUp itself throws.
  EXPECT_EQ(thrownCode([&] { input.setUp({{dir.file("list.txt"), 0}}, {}); }), 51);
  EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "dosnt contain date 1.1.2000, hour 5(feof)!"));
}

}  // namespace
