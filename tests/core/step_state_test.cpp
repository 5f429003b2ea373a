// What the modules carry from step to step within a day, written behind the
// sections of the storage content file and read back into the very doubles:
// counts, grids (cells outside the area untouched) and lists of grids, each
// by its name; a value the state lacks starts afresh after a WARNING, one
// the run does not carry is read past, and a value out of its range or of
// another size stops the run with code 71 naming the line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_handling.h"
#include "core/step_state.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"

namespace {

constexpr ModelDate kCarriedLastStep{15, 1, 4, 2003};

// Two cells of a 2 x 3 grid lie outside the area: (1, 3) and (2, 1).
bool inCarriedArea(std::int64_t r, std::int64_t c) {
  return !((r == 1 && c == 3) || (r == 2 && c == 1));
}

// The values of one side of a run: a count, a grid and a list of grids.
struct CarriedValues {
  CarriedValues() : grid(nullptr, 2, 3) { grid.fill(-9999.0); }
  int steps = 0;
  OwnedGrid grid;
  std::vector<OwnedGrid> list;

  step_state::Carried carried(bool withList = true) {
    step_state::Carried c;
    c.count("daylightSteps", steps, 0, 24);
    c.grid("SSDTemp", grid.get(), 1, 2, 3, -9999.0, inCarriedArea, range::between(0.0, 24.0));
    if (withList) {
      c.gridList(
          "dayTemperatures", 3,
          [this] {
            std::vector<GridMatrix> held;
            for (const OwnedGrid& g : list) held.push_back(g.get());
            return held;
          },
          [this] {
            list.emplace_back(nullptr, 2, 3);
            list.back().fill(0.0);
            return list.back().get();
          },
          1, 2, 3, 0.0, inCarriedArea, range::finite());
    }
    return c;
  }
};

class StepState : public ::testing::Test {
 protected:
  // Writes `text` behind a module's section and restores `into` from it;
  // the code thrown, 0 when none.
  int restore(const std::string& text, CarriedValues& into, bool withList = true) {
    halvo_test::writeTextFile(path, "[snow_model]\n1 (number of subasins)\n\n" + text);
    return halvo_test::thrownCode(
        [&] { into.carried(withList).restore(diagnostics.get(), path, kCarriedLastStep); }, 0);
  }

  halvo_test::TempDir dir;
  std::string path = dir.file("soil_storage.txt_0");
  halvo_test::CapturedDiagnostics diagnostics;
};

TEST_F(StepState, EveryValueReadsBackAsTheDoubleThatWasWritten) {
  CarriedValues written;
  written.steps = 9;
  written.grid[1][1] = 0.1 + 0.2;
  written.grid[1][2] = 1.0 / 3.0;
  written.grid[1][3] = 7.0;  // outside the area: written as nodata
  written.grid[2][2] = 2.5e-17;
  written.grid[2][3] = 0.0;
  for (double t : {-3.25, 1.0 / 7.0}) {
    written.list.emplace_back(nullptr, 2, 3);
    written.list.back().fill(t);
  }
  const std::string text = written.carried().sectionText(kCarriedLastStep);
  EXPECT_TRUE(halvo_test::contains(text, "2003 4 1 15 (last step carried"));
  EXPECT_TRUE(halvo_test::contains(text, "9 (count daylightSteps)"));
  EXPECT_TRUE(halvo_test::contains(text, "2 (grids of list dayTemperatures)"));

  CarriedValues read;
  read.grid[1][3] = 5.0;
  ASSERT_EQ(restore(text, read), 0) << diagnostics.text();
  EXPECT_EQ(read.steps, 9);
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 3; ++c) {
      if (!inCarriedArea(r, c)) continue;
      EXPECT_EQ(read.grid[r][c], written.grid[r][c]) << r << " " << c;
    }
  }
  EXPECT_EQ(read.grid[1][3], 5.0);  // outside the area: left as it was
  ASSERT_EQ(read.list.size(), 2u);
  EXPECT_EQ(read.list[1][2][3], 1.0 / 7.0);
  EXPECT_FALSE(diagnostics.hasEntry(kLevelWarning, "step_state"));

  // A state without a list this run carries: the others are read, the list
  // starts empty after a WARNING naming it. A run without the list reads
  // past the stored one.
  CarriedValues withoutList;
  withoutList.steps = 4;
  withoutList.grid.fill(0.0);
  CarriedValues fresh;
  ASSERT_EQ(restore(withoutList.carried(false).sectionText(kCarriedLastStep), fresh), 0);
  EXPECT_EQ(fresh.steps, 4);
  EXPECT_TRUE(fresh.list.empty());
  EXPECT_TRUE(diagnostics.hasEntry(kLevelWarning, "the state holds no dayTemperatures"));
  CarriedValues past;
  ASSERT_EQ(restore(text, past, false), 0) << diagnostics.text();
  EXPECT_EQ(past.steps, 9);
  EXPECT_TRUE(past.list.empty());

  // A file without the section leaves every value as it is.
  CarriedValues untouched;
  untouched.steps = 3;
  untouched.grid.fill(0.0);
  ASSERT_EQ(restore("", untouched), 0);
  EXPECT_EQ(untouched.steps, 3);
}

TEST_F(StepState, AValueThatDoesNotFitStopsTheRunNamingItsLine) {
  CarriedValues written;
  written.steps = 2;
  written.grid.fill(1.0);
  written.grid[1][1] = 0.5;
  const std::string good = written.carried(false).sectionText(kCarriedLastStep);
  struct BadStepState {
    const char* what;
    std::string from, to;
    const char* reason;
  };
  const BadStepState cases[] = {
      {"another last step", "2003 4 1 15 (last", "2003 4 1 14 (last",
       "expected is the last step of the state, 1.4.2003 15 h"},
      {"a count beyond its range", "2 (count daylightSteps)", "25 (count daylightSteps)",
       "accepted are whole numbers from 0 to 24"},
      {"a cell beyond its range", "0.5 ", "-0.5 ", "SSDTemp of column 1"},
      {"another grid size", "1 2 3 (first", "1 2 4 (first",
       "expected are the rows 1 to 2 and 3 columns of this run"},
      {"a value given twice", "2 (values carried)\n2 (count daylightSteps)\n",
       "3 (values carried)\n2 (count daylightSteps)\n2 (count daylightSteps)\n",
       "the value daylightSteps is given a second time"},
  };
  for (const BadStepState& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = good;
    halvo_test::replaceOnce(text, c.from, c.to);
    CarriedValues read;
    EXPECT_EQ(restore(text, read, false), 71);
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, c.reason)) << diagnostics.text();
    EXPECT_TRUE(diagnostics.hasEntry(kLevelFatal, "section [step_state], line"))
        << diagnostics.text();
  }
}

}  // namespace
