// What the sub-models take of the forcing and what a run reads while it
// goes on, on the example basin (three days of its weather): a
// meteorological value no sub-model can compute with stops the run with
// its input, value, cell, date and hour, and the replacement that made it;
// a marker on an input no sub-model takes stays; a rule window shorter than
// the daily step releases its share of the day; an output over a grid that
// a grid list names for a later step stops the run before its first step.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::writeTextFile;

using halvo_test::kControl;

// The zone grid's geometry with every cell `value`.
std::string uniformGrid(const BadInputBasin& basin, const std::string& value) {
  return halvo_test::withGridCells(readTextFile(basin.file("zone.asc")),
                                   [&](int, int, const std::string&) { return value; });
}

// "row R, column C" of the first cell of the model area.
std::string firstCellInColumnText() {
  const auto [row, col] = halvo_test::firstBasinCell();
  return "in row " + std::to_string(row) + ", column " + std::to_string(col);
}

struct Case {
  const char* what;
  std::function<void(BadInputBasin&)> edit;
  int code;
  // Fragments of one entry of the diagnostics file: the FATAL entry of a
  // stop, or a WARNING of a run that ends normally.
  std::vector<std::string> entry;
  double dailyRelease = -1.0;  // [m³] the reservoir's outflow of every day, when given
};

TEST(TakenInputsEndToEnd, EachStopsWithItsReasonOrRunsWithItsShare) {
  const std::string firstCell = firstCellInColumnText();
  const Case cases[] = {
      // Cells that no station reaches get the replacement -9999, which the
      // interception model would take as rain.
      {"a marker replacement of the precipitation that the sub-models take",
       [](BadInputBasin& b) {
         b.replace(kControl, "0               lower limit [mm]\n0               replacement",
                   "0               lower limit [mm]\n-9999           replacement");
         // Gauges that read alike on the first day would give every cell
         // their value without a search.
         b.replace("precipitation.dat", "2003  1  1 24 0.0 0.0 0.0", "2003  1  1 24 0.0 0.1 0.0");
         b.replace(kControl,
                   "999             values beyond +-999 are missing\n2               "
                   "inverse-distance weight\n0.5             share of inverse distance (method 3 "
                   "only)\n50000           search radius [m]\n0               slope of the "
                   "anisotropy axis [deg]\n1               anisotropy b/a (1: none)\n0       "
                   "        lower limit [mm]",
                   "999             values beyond +-999 are missing\n2               "
                   "inverse-distance weight\n0.5             share of inverse distance (method 3 "
                   "only)\n1               search radius [m]\n0               slope of the "
                   "anisotropy axis [deg]\n1               anisotropy b/a (1: none)\n0       "
                   "        lower limit [mm]");
       },
       75,
       {"the meteorological input precipitation holds -9999 " + firstCell +
            " on 1.1.2003 24 h, where ",
        "as the precipitation: accepted are finite values from 0 mm per step",
        "the value is the replacement below the lower limit, control file small_basin.ctl, "
        "section [precipitation], line 208 (replacement below the lower limit)"}},
      // The canopy snow of interception method 21 takes the humidity: a
      // series in percent stops before the section's limits could hide it.
      {"air humidity in percent under the example's canopy snow",
       [](BadInputBasin& b) {
         b.replace("air_humidity.dat", "2003  1  1 24 0.77 0.69 0.77", "2003  1  1 24 77 69 77");
         b.replace("air_humidity.dat", "2003  1  2 24 0.77 0.75 0.75", "2003  1  2 24 77 75 75");
         b.replace("air_humidity.dat", "2003  1  3 24 0.74 0.71 0.75", "2003  1  3 24 74 71 75");
       },
       75,
       {"air_humidity.dat, station 1 (Valley): 3 of the 3 values of the run from 1.1.2003 24 h "
        "to 3.1.2003 24 h lie beyond what the relative air humidity as a fraction can be "
        "(accepted are values from 0 to 1), from 74 to 77: the series looks like percent; give "
        "it as a fraction (0.77 for 77 %) ([air_humidity]: control file small_basin.ctl, "
        "section [air_humidity], line 234"}},
      // No sensor reads 145 %: the day's values are missing, and the basin
      // takes the replacement of a step without stations.
      {"air humidity of 1.45 at every station on one day",
       [](BadInputBasin& b) {
         b.replace("air_humidity.dat", "2003  1  1 24 0.77 0.69 0.77",
                   "2003  1  1 24 1.45 1.45 1.45");
       },
       0,
       {"[air_humidity]: on 1 step, the first on 1.1.2003 24 h, no station of air_humidity.dat "
        "had a value, and every cell of the basin took 0, the replacement below the lower limit"}},
      // A dew point that no sub-model takes may mark every cell.
      {"a marker replacement on an input no sub-model takes",
       [](BadInputBasin& b) {
         b.replace(kControl, "[meteo_data_count]\n8\n", "[meteo_data_count]\n9\n");
         b.replace(kControl, "air_pressure\n\n[model_time]",
                   "air_pressure\ndew_point\n\n[model_time]");
         b.replace(kControl, "[substance_transport]",
                   "[dew_point]\n4\ntemperature.dat\nnone\ndew_point.asc\n0\n1.0\n"
                   "dew_point.sta 2001\n999\n2\n0.5\n50000\n0\n1\n"
                   "100             lower limit: above every value\n"
                   "-9999           the marker\n200\n200\n0\n\n[substance_transport]");
       },
       0, {}},
      // 0.5 m³/s at any volume of the lake's table, from 5 to 8 h.
      {"a rule window shorter than the daily step",
       [](BadInputBasin& b) {
         b.replace(kControl, "4\n0        0\n100000   0.05\n300000   0.5\n600000   3.0\n",
                   "3\n0 0\n1 0.5\n1e7 0.5\nstart_hour = 6\nstop_hour = 8\n");
       },
       0,
       {"[abstraction_rule_reservoir_1]: rule column 1 (start_hour 6, stop_hour 8) "
        "applies from 5 to 8 h, a window that does not cover whole steps of 1440 min",
        "(3/24 of each day)"},
       0.5 * 86400.0 * 3.0 / 24.0},
      // The precipitation read from ready grids; the grid of the second day
      // is where the run writes its precipitation grid.
      {"an output over a grid a grid list names for a later step",
       [](BadInputBasin& b) {
         b.replace(kControl,
                   "1               interpolation method: inverse distance\nprecipitation.dat "
                   "station file\nnone            regression file (not used by inverse "
                   "distance)\n",
                   "9               ready grids\nprecipitation_grids.txt\n"
                   "8.916787e-5 0.0767528404 127 6.00e-006 0.098\n");
         writeTextFile(b.file("precipitation_grids.txt"),
                       "ready grids of precipitation [mm]\nYY MM DD HH 100\n"
                       "YY MM DD HH 3500000\nYY MM DD HH 5600000\nYY MM DD HH grids\n"
                       "2003 1 1 24 p1.asc\n2003 1 2 24 output/precipitation.asc\n"
                       "2003 1 3 24 p1.asc\n");
         writeTextFile(b.file("p1.asc"), uniformGrid(b, "2"));
         writeTextFile(b.file("output/precipitation.asc"), uniformGrid(b, "3"));
       },
       76,
       {"the output output/precipitation.asc would replace the input "
        "output/precipitation.asc, which the run reads while it goes on; nothing has been "
        "written to it"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.edit(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, c.code);
    const std::vector<std::string> reasons =
        c.code != 0 ? halvo_test::fatalReasons(run.diagnostics) : std::vector<std::string>{};
    const std::string said = c.code != 0 ? (reasons.empty() ? "" : reasons.front())
                                         : run.diagnostics;
    for (const std::string& fragment : c.entry) {
      EXPECT_TRUE(contains(said, fragment)) << fragment << "\n" << said;
    }
    if (c.dailyRelease >= 0.0) {
      const std::vector<double> released = halvo_test::reservoirColumn(run, "Qout[m3]");
      EXPECT_EQ(released.size(), 3U);
      for (double volume : released) EXPECT_NEAR(volume, c.dailyRelease, 1e-6 * c.dailyRelease);
    }
    // The grid the list names is as it was.
    if (c.code == 76) {
      EXPECT_TRUE(readTextFile(basin.file("output/precipitation.asc")) == uniformGrid(basin, "3"))
          << "the grid the list names was replaced";
    }
  }
}

}  // namespace
