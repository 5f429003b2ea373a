// Grids a meteorological input reads from files: the ready grids of a grid
// list (method 9) and the monthly grids of scenario methods 5 and 6.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpolator_basin.h"
#include "support/test_support.h"

namespace {

using meteo_test::InterpolatorBasin;
using meteo_test::SectionSpec;
using meteo_test::thrownCode;
using Grid = std::vector<std::vector<double>>;

using halvo_test::N;

// The header fixes 4 columns and 3 rows whatever rows holds, so callers have to pass exactly that
// shape. std::to_string writes six decimals: 1 becomes "1.000000" and -9999 becomes
// "-9999.000000", which still equals the nodata_value of the header as a number.
std::string asciiGrid(const Grid& rows) {
  std::string t =
      "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1000\nnodata_value -9999\n";
  for (const auto& row : rows) {
    for (double v : row) t += std::to_string(v) + " ";
    t += "\n";
  }
  return t;
}

// Every cell gets v, the lower-left one included, so an N expected there in a result cannot come
// from this grid.
Grid constantGrid(double v) { return Grid(3, std::vector<double>(4, v)); }

class InterpolatorGrids : public ::testing::Test {
 protected:
  std::unique_ptr<meteointerpol> build(const SectionSpec& spec, int& error) {
    basin.writeControlFile({spec});
    return basin.build(spec.name, error);
  }

  // Takes the date from the current record itself, so the date passed to interpolate() always
  // agrees with it. It does not advance: a test calls advanceRecord() between two steps.
  void step(meteointerpol& m) {
    ModelDate d;
    m.getCurrentDate(d.hour, d.day, d.month, d.year);
    m.interpolate(d.hour, d.day, d.month, d.year);
  }

  // Five heading lines come before the records. The numbers in the second to fourth come back as
  // referenceCellSize 1000, referenceX 250 and referenceY 750. A record is a date followed by a
  // grid file path or by -9999.
  std::string gridList(const std::vector<std::string>& records) {
    std::string t =
        "grids\nYY MM DD HH 1000\nYY MM DD HH 250\nYY MM DD HH 750\nYY MM DD HH name\n";
    for (const auto& r : records) t += r + "\n";
    return t;
  }

  InterpolatorBasin basin;
};

TEST_F(InterpolatorGrids, ReadyGridsFromAListAndTheLastGridForMinus9999) {
  basin.writeFile("g1.asc", asciiGrid({{1, 2, 3, 4}, {5, 6, 7, 8}, {-9999, 10, 11, 12}}));
  basin.writeFile("g2.asc", asciiGrid({{3, 3, 3, 3}, {3, 3, 3, 3}, {-9999, 3, 3, 3}}));
  basin.writeFile("grids.lst", gridList({"2000 1 1 24 " + basin.file("g1.asc"),
                                         "2000 1 2 24 -9999",
                                         "2000 1 3 24 " + basin.file("g2.asc")}));
  SectionSpec spec;
  spec.method = "9";
  spec.inputLines = {"grids.lst"};
  // The five values are stored in the order gifF1, gifX1, gifThreshold, gifF2, gifX2; a swapped
  // pair would show in the checks below.
  spec.methodLine = "1e-4 0.5 100 2e-4 0.25";
  spec.scaling = "2";
  // Starts at a value that is not success, so the check for 0 proves that the set-up has set it.
  int error = -1;
  auto m = build(spec, error);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();
  EXPECT_EQ(m->gifF1, 1e-4);
  EXPECT_EQ(m->gifX1, 0.5);
  EXPECT_EQ(m->gifThreshold, 100);
  EXPECT_EQ(m->gifF2, 2e-4);
  EXPECT_EQ(m->gifX2, 0.25);
  // The list's first column places GIF grids.
  EXPECT_EQ(m->referenceCellSize, 1000);
  EXPECT_EQ(m->referenceX, 250);
  EXPECT_EQ(m->referenceY, 750);

  // g1.asc times the scaling factor 2: 1 gives 2 and 12 gives 24. The -9999 cell is expected as N,
  // not as a scaled number.
  const Grid first = {{2, 4, 6, 8}, {10, 12, 14, 16}, {N, 20, 22, 24}};
  step(*m);
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()), first);
  // "-9999": the grid of the day before, read again and scaled once.
  m->advanceRecord();
  step(*m);
  // Scaling the finished result a second time would give 4 in the first cell instead of 2.
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()), first);
  m->advanceRecord();
  step(*m);
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()),
            (Grid{{6, 6, 6, 6}, {6, 6, 6, 6}, {N, 6, 6, 6}}));
  // The list holds three records, so the third advance meets the end of the data.
  m->advanceRecord();
  EXPECT_TRUE(m->isEndOfData());
  m->deleteModule();
}

TEST_F(InterpolatorGrids, AListThatBeginsWithMinus9999StopsWith1050) {
  basin.writeFile("grids.lst", gridList({"2000 1 1 24 -9999"}));
  SectionSpec spec;
  spec.method = "9";
  spec.inputLines = {"grids.lst"};
  spec.methodLine = "8.916787e-5 0.0767528404 127 8.916787e-5 0.0767528404";
  int error = -1;
  auto m = build(spec, error);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();
  // The set-up accepts such a list; the failure comes with the first step, when the marker asks
  // for an earlier grid and there is none.
  EXPECT_EQ(thrownCode([&] { step(*m); }), 1050);
  EXPECT_TRUE(basin.diagnostics.hasEntry(kLevelFatal, "no last valid grid name present"));
  m->deleteModule();
}

TEST_F(InterpolatorGrids, MonthlyScenarioGridFollowsTheRecordsMonth) {
  // Both records carry the same station values, so a difference between the two steps comes from
  // the scenario grid alone.
  basin.writeFile("stations.dat", meteo_test::kTwoStationHeading +
                                      "2000 1 31 24 10 20\n2000 2 1 24 10 20\n");
  basin.settings.startDate = meteo_test::dayEnd(2000, 1, 31);
  basin.settings.endDate = meteo_test::dayEnd(2000, 2, 1);
  SectionSpec spec;
  spec.scenario = "1\n6";  // changes added
  // All twelve names are needed, since a section with eleven is refused. Each grid holds the
  // number of its month, so the amount added tells which one was used.
  for (int month = 1; month <= 12; ++month) {
    const std::string name = "scenario" + std::to_string(month) + ".asc";
    basin.writeFile(name, asciiGrid(constantGrid(month)));
    spec.scenario.append("\n").append(basin.file(name)).append(" month ").append(std::to_string(month));
  }

  // The entry after the result grid is taken already: the scenario grid
  // goes to a free one and leaves that grid alone.
  const int taken = basin.addGrid("other", constantGrid(0));
  ASSERT_EQ(taken, 20);
  int error = -1;
  basin.writeControlFile({spec});
  // 19 is the registry entry for the result grid, which puts it directly before the taken entry
  // 20.
  auto m = basin.build("temperature", error, 19);
  ASSERT_EQ(error, 0) << basin.diagnostics.text();
  EXPECT_EQ(basin.registry[20].internalName, "other");
  const int scenario = m->isGridPresent("scenariogrid_temperature", false);
  ASSERT_GT(scenario, 0);
  EXPECT_NE(scenario, 20);
  // The January grid is registered by the set-up already, before the first step. Rows and columns
  // count from 1 here.
  EXPECT_EQ(basin.registry[scenario].data[1][1], 1.0);

  step(*m);  // January: + 1
  // Cells nearest to the first station get 10 + 1 = 11, the others 20 + 1 = 21. The lower-left
  // cell stays N although the scenario grid has a value there.
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()),
            (Grid{{11, 11, 11, 21}, {11, 11, 21, 21}, {N, 21, 21, 21}}));
  EXPECT_NE(basin.diagnostics.text().find("31.1.2000 24. h using scenarios!"),
            std::string::npos);
  m->advanceRecord();
  step(*m);  // February: + 2, from the grid now registered at the same entry
  EXPECT_EQ(InterpolatorBasin::values(m->resultGrid()),
            (Grid{{12, 12, 12, 22}, {12, 12, 22, 22}, {N, 22, 22, 22}}));
  EXPECT_EQ(m->isGridPresent("scenariogrid_temperature", false), scenario);
  EXPECT_EQ(basin.registry[scenario].data[1][1], 2.0);

  // Frees the result grid and the scenario grid, but not entry 20, which the test added itself.
  m->deleteModule();
  EXPECT_FALSE(basin.registry[scenario].inUse());
  EXPECT_FALSE(basin.registry[19].inUse());
  EXPECT_TRUE(basin.registry[20].inUse());
}

}  // namespace
