// Special output: the section, the points, the header lines, the rows and
// the buffered writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "output/point_series_output.h"
#include "output_fixture.h"
#include "support/test_support.h"

namespace output_test {
namespace {

using halvo_test::linesOf;

// Each test writes a control file, constructs the model from it, changes grid cells, calls
// writeStep and then compares the text of points.txt with the expected lines. The grids returned
// by add are views of what the model reads, so an assignment to a cell after construction shows up
// in the next row. The expected points fit cells 100 wide, x from 1000 to 1400 and y from 2000 to
// 2300, with rows counted from the top and both indices from 1.
class SpecialOutputTest : public OutputGridTest {
 protected:
  // A section of one file "points.txt" with the given entity lines.
  std::string section(const std::string& entities, int substepInterval = 1440) {
    return "[special_output]\n1 flow\n" + std::to_string(substepInterval) +
           " interval\nnumfiles = 1;\n{ filename = points.txt; header = test;\n" + entities +
           "}\n";
  }
  std::unique_ptr<SpecialOutputClass> build(const std::string& control, int& error) {
    writeControl(control);
    // The start value is no valid result, so a constructor that leaves the code unset fails the
    // check for 0 as well as the check for a particular code.
    error = -1;
    return std::make_unique<SpecialOutputClass>(error, diagnostics.get(), &statistics, 200,
                                                "special_output", settings);
  }
  // A failed check does not end the test, because a fatal gtest assertion cannot be used in a
  // function that returns a value. The model comes back even then, with the diagnostics in the
  // failure text.
  std::unique_ptr<SpecialOutputClass> buildOk(const std::string& control) {
    int error = 0;
    auto model = build(control, error);
    EXPECT_EQ(error, 0) << diagnostics.text();
    return model;
  }
  // Reads only what has reached the disk. Buffered rows are missing until a flush, while the
  // header lines are there as soon as the model is built.
  std::string output() const { return halvo_test::readTextFile(dir.file("points.txt")); }
};

TEST_F(SpecialOutputTest, HeaderLinesLabelEveryPointByCellAndByCoordinates) {
  add("swe", 1.0);
  add("soil_moisture", 2.0);
  // x = xllcorner and y = the top edge are the grid's own edges: column 1,
  // row 1; y = yllcorner lies in the last row.
  auto model = buildOk(section(
      "entity { ID = swe; Symbol = S; Xcoords = 1000, 1250; Ycoords = 2300 2000; }\n"
      "entity { ID = soil_moisture; Symbol = M; Xcoords = 1100; Ycoords = 2150; Level = 2; }\n"));
  ASSERT_EQ(model->files.size(), 1u);
  EXPECT_EQ(model->files[0]->fileName, folder + "points.txt");
  const auto lines = linesOf(output());
  ASSERT_EQ(lines.size(), 3u) << output();
  // The first line labels points by symbol, column, row and, where given, level. For example, x =
  // 1250 lies 250 from the left edge, hence column 3, and y = 2000 lies 300 below the top, hence
  // row 3. The third line repeats the labels with the coordinates as given.
  EXPECT_EQ(lines[0], "YY\tMM\tDD\tHH\tS/1/1\tS/3/3\tM/1/2/2");
  EXPECT_EQ(lines[1], "test");
  EXPECT_EQ(lines[2], "YY\tMM\tDD\tHH\tS/1000/2300\tS/1250/2000\tM/1100/2150/2");
}

// Here x = 1100 is the border of columns 1 and 2 and goes to 1; y = 2100 is the border of rows 2
// and 3 and goes to 2.
TEST_F(SpecialOutputTest, PointOnACellBorderBelongsToTheCellLeftOfAndAboveIt) {
  add("swe", 1.0);
  auto model =
      buildOk(section("entity { ID = swe; Symbol = S; Xcoords = 1100; Ycoords = 2100; }\n"));
  const auto& entity = *model->files[0]->entities[0];
  EXPECT_EQ(entity.columns, std::vector<int>{1});
  EXPECT_EQ(entity.rows, std::vector<int>{2});
}

TEST_F(SpecialOutputTest, BadEntitiesStopWithTheirCodes) {
  add("swe", 1.0);
  struct Case {
    std::string entity;
    int code;
    std::string message;
  };
  // Code 1006 stands for unequal X and Y counts, 1007 for a level count that differs from the
  // points, 1008 for a point outside the grid and 104 for text that cannot be read as an entity.
  // The messages number points from 0, so the second x value is "point 1".
  const std::vector<Case> cases = {
      {"entity { ID = swe; Symbol = S; Xcoords = 1100, 1200; Ycoords = 2100; }", 1006,
       "count of X coordinates dos not match"},
      {"entity { ID = swe; Symbol = S; Xcoords = 1100, 1200; Ycoords = 2100, 2200; Level = 1; }",
       1007, "number of levels dos not match"},
      {"entity { ID = swe; Symbol = S; Xcoords = 999.9; Ycoords = 2100; }", 1008,
       "x-coordinate 999.9, defined as point 0"},
      {"entity { ID = swe; Symbol = S; Xcoords = 1100, 1400.1; Ycoords = 2100, 2100; }", 1008,
       "x-coordinate 1400.1, defined as point 1"},
      {"entity { ID = swe; Symbol = S; Xcoords = 1100; Ycoords = 1999; }", 1008,
       "y-coordinate 1999"},
      {"entity { ID = swe; Symbol = S; Xcoords = 1100; Ycoords = 2300.5; }", 1008,
       "y-coordinate 2300.5"},
      {"entity { ID = swe; Symbol = S; Xcoords = 1100, abc; Ycoords = 2100, 2100; }", 104,
       "value \"abc\" of Xcoords is not a number"},
      {"entity { Symbol = S; Xcoords = 1100; Ycoords = 2100; }", 104, ""},
      // Text the readers would pass over: the series it means would vanish.
      {"entiy { ID = swe; Symbol = S; Xcoords = 1100; Ycoords = 2100; }", 104,
       "section [special_output], line 6 (file block 1): the text \"entiy\" is no item of a "
       "file block"},
      {"entity { ID = swe; Symbol = S; Xcoords = 1100; Ycoords = 2100; Levels = 1; }", 104,
       "the text \"Levels = 1\" is no item of a file block"},
      {"swe at the second cell;", 104, "the text \"swe at the second cell\" is no item"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entity);
    int error = 0;
    auto model = build(section(c.entity + "\n"), error);
    EXPECT_EQ(error, c.code);
    // An empty message means that only the code is checked for this case.
    if (!c.message.empty()) {
      EXPECT_TRUE(halvo_test::contains(diagnostics.text(), c.message));
    }
  }
  // A block that runs to the end of the control file.
  int error = 0;
  auto model = build("[special_output]\n1\n1440\nnumfiles = 1;\n{ filename = a.txt;\n", error);
  EXPECT_EQ(error, 104);
  // A count of file blocks below 0 is none.
  model = build("[special_output]\n1\n1440\nnumfiles = -1;\n", error);
  // build has set the code back to -1, so this 104 comes from the second control file and is not
  // left over from the first.
  EXPECT_EQ(error, 104);
  EXPECT_TRUE(halvo_test::contains(diagnostics.text(),
                                   "section [special_output], line 4 (numfiles): the value -1 is "
                                   "out of range; accepted are finite values from 0"))
      << diagnostics.text();
}

TEST_F(SpecialOutputTest, SwitchedOffOrWithoutFilesWritesNothing) {
  // The three controls are a section switched off, a section that is absent and a file count of 0.
  // None is an error, and the step and flush calls must work with an empty file list.
  for (const std::string& control :
       {std::string("[special_output]\n0\n1440\n"), std::string("[other]\n1\n1440\n"),
        std::string("[special_output]\n1\n1440\nnumfiles = 0;\n")}) {
    SCOPED_TRACE(control);
    auto model = buildOk(control);
    model->writeStep(0, 1, 1, 2003, 0, 0);
    model->flushAll();
    EXPECT_TRUE(model->files.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("points.txt")));
}

TEST_F(SpecialOutputTest, ThreeStepsWithRoomForTwoRowsFlushTwice) {
  GridMatrix swe = add("swe", 0.0);
  auto model =
      buildOk(section("entity { ID = swe; Symbol = S; Xcoords = 1150; Ycoords = 2250; }\n"));
  SpecialOutputFile& file = *model->files[0];
  // Lowered after construction so that the buffer fills on the second step instead of after
  // thousands of rows.
  file.capacity = 2;
  for (int day = 1; day <= 3; ++day) {
    swe[1][2] = 10.5 * day;
    model->writeStep(0, day, 1, 2003, 0, 0);
    if (day == 2) {
      // Rows 1 and 2 are on file at the end of step 2.
      EXPECT_EQ(linesOf(output()).size(), 5u) << output();
      EXPECT_EQ(file.bufferedRows, 0);
    }
  }
  // The third row is only buffered: the file still has three header lines and two rows until
  // flushAll.
  EXPECT_EQ(linesOf(output()).size(), 5u);
  model->flushAll();
  const auto lines = linesOf(output());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "2003\t1\t1\t0\t10.5");
  EXPECT_EQ(lines[4], "2003\t1\t2\t0\t21");
  EXPECT_EQ(lines[5], "2003\t1\t3\t0\t31.5");
  // The message count stands for the number of writes: one when the buffer filled, one from
  // flushAll.
  EXPECT_EQ(halvo_test::countOf(diagnostics.text(), "buffer-bytes)"), 2);
  // Nothing buffered: neither a flush nor the release writes again.
  model->flushAll();
  model->deleteModule();
  EXPECT_EQ(linesOf(output()).size(), 6u);
  EXPECT_EQ(halvo_test::countOf(diagnostics.text(), "buffer-bytes)"), 2);
}

TEST_F(SpecialOutputTest, CapacityFollowsTheColumnCount) {
  add("swe", 0.0);
  auto model = buildOk(section(
      "entity { ID = swe; Symbol = S; Xcoords = 1150 1250 1350; Ycoords = 2250 2250 2250; }\n"
      "entity { ID = swe; Symbol = E; }\n"));
  const SpecialOutputFile& file = *model->files[0];
  EXPECT_EQ(file.columnCount, 3);
  // Three point columns give 8 * 4 + 32 = 64 bytes a row, so 32768 rows. The entity without points
  // adds no column.
  EXPECT_EQ(file.capacity, 2097152 / (8 * 4 + 32));
}

TEST_F(SpecialOutputTest, MissingValuesAreWrittenAsNodata) {
  GridMatrix swe = add("swe", 4.0);
  GridMatrix regions = registry[3].data;  // "MPIRegions"
  // Row 3, column 4 is the cell of the second swe point, x = 1350 and y = 2050. Its swe value is
  // 4, yet the row must show -9999 there.
  regions[3][4] = kNodata;                // a cell outside the model area
  // A grid registered after an entry without a grid is found as well.
  registry[nextIndex++] = GridRegistryEntry{};
  registry[nextIndex - 1].fileName = "stack";
  registry[nextIndex - 1].internalName = "some_stack";
  GridMatrix late = add("late_grid", 7.0);
  (void)swe;
  (void)late;
  auto model = buildOk(section(
      "entity { ID = no_such_grid; Symbol = N; Xcoords = 1150; Ycoords = 2250; }\n"
      "entity { ID = swe; Symbol = S; Xcoords = 1150, 1350; Ycoords = 2250, 2050; }\n"
      "entity { ID = late_grid; Symbol = L; Xcoords = 1150; Ycoords = 2250; }\n"));
  model->writeStep(0, 1, 1, 2003, 0, 0);
  model->flushAll();
  // Index 3 is the first row after the three header lines. An unknown grid name gives -9999 in its
  // column and does not stop the build.
  EXPECT_EQ(linesOf(output()).at(3), "2003\t1\t1\t0\t-9999\t4\t-9999\t7");
}

TEST_F(SpecialOutputTest, FluxGridsAreSummedOverTheSubsteps) {
  GridMatrix baseflow = add("baseflow", 0.0);
  GridMatrix swe = add("swe", 0.0);
  // Must be set before the model is built, since an entity's summing flag is already decided when
  // construction ends.
  settings.substepCount = 3;
  auto model = buildOk(section(
      "entity { ID = baseflow; Symbol = B; Xcoords = 1150; Ycoords = 2250; }\n"
      "entity { ID = swe; Symbol = S; Xcoords = 1150; Ycoords = 2250; }\n"));
  for (int day = 1; day <= 2; ++day) {
    for (int l = 1; l <= 3; ++l) {
      baseflow[1][2] = day * l;  // 1+2+3 = 6 on day 1, 12 on day 2
      swe[1][2] = 100.0 * l + day;
      // Calls with 1 and the sub-step number add to the sums but write no row; the call with 0, 0
      // after the loop writes the day's row.
      model->writeStep(0, day, 1, 2003, 1, l);
    }
    swe[1][2] = 50.0 + day;
    model->writeStep(0, day, 1, 2003, 0, 0);
  }
  model->flushAll();
  const auto lines = linesOf(output());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "2003\t1\t1\t0\t6\t51");
  // The 12 is 2 + 4 + 6, so the sum starts again from zero after each row. swe is not summed: it
  // shows 52, the value set just before the closing call.
  EXPECT_EQ(lines[4], "2003\t1\t2\t0\t12\t52");

  // With one sub-step (the TOPMODEL build) nothing is summed.
  settings.substepCount = 1;
  auto single = buildOk(section("entity { ID = baseflow; Symbol = B; }\n"));
  EXPECT_FALSE(single->files[0]->entities[0]->summing);
}

TEST_F(SpecialOutputTest, StackPointsTakeTheirLevel) {
  OwnedStack stack(diagnostics.get(), kRows, kCols, 3);
  // The indices are row, column and level, all from 1: x = 1250 is column 3 and y = 2150 is row 2.
  // The second point asks for level 4 of a stack with 3 layers and gets -9999.
  stack.get()[2][3][2] = 42.0;
  GridRegistryEntry& entry = registry[nextIndex++];
  entry.fileName = "theta";
  entry.internalName = "theta";
  entry.stack = stack.get();
  entry.layerCount = 3;
  auto model = buildOk(section(
      "entity { ID = theta; Symbol = T; Xcoords = 1250, 1250; Ycoords = 2150, 2150; "
      "Level = 2, 4; }\n"));
  model->writeStep(0, 1, 1, 2003, 0, 0);
  model->flushAll();
  EXPECT_EQ(linesOf(output()).at(3), "2003\t1\t1\t0\t42\t-9999");
}

TEST_F(SpecialOutputTest, AFileThatCannotBeAppendedToStopsWithCode65AndKeepsItsRows) {
  add("swe", 3.0);
  auto model =
      buildOk(section("entity { ID = swe; Symbol = S; Xcoords = 1150; Ycoords = 2250; }\n"));
  model->writeStep(0, 1, 1, 2003, 0, 0);
  std::filesystem::remove(dir.file("points.txt"));
  // A directory of the same name makes opening the file for appending fail. The file has to be
  // removed first, as the name must be free.
  std::filesystem::create_directory(dir.file("points.txt"));
  EXPECT_EQ(halvo_test::thrownCode([&] { model->flushAll(); }), 65);
  EXPECT_EQ(model->files[0]->bufferedRows, 1);
  std::filesystem::remove(dir.file("points.txt"));
  model->flushAll();
  // The retained row is written by the second flush. It stands alone because the header went into
  // the removed file at construction and is not written again.
  EXPECT_EQ(linesOf(output()), std::vector<std::string>{"2003\t1\t1\t0\t3"});
}

}  // namespace
}  // namespace output_test
