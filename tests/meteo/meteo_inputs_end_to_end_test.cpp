// halvovzo on the example basin, seen from its meteorological inputs: every
// input is interpolated every day and writes its statistics table and grids,
// temperature follows the elevation line fitted to its stations every day,
// global radiation the splines across its mesh of stations, the results do
// not depend on the number of threads, and the run ends when the station
// data end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "meteo/example_copy.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::kExampleInputs;
using halvo_test::meanOf;
using halvo_test::outputTail;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::validGridValues;

// A number as written in an output file; "nan" and "inf" are read as what
// they are, any other word that is no number as NaN, so that a check for
// finite values sees them.
double numberOf(const std::string& word) {
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  return *end == '\0' ? v : std::numeric_limits<double>::quiet_NaN();
}

// One data row of a statistics table: its date and its values (the zones,
// then the basin total).
struct TableRow {
  std::string date;  // "d.m.yyyy"
  std::vector<double> values;
};

std::vector<TableRow> tableRows(const std::string& table) {
  std::vector<TableRow> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;  // a heading line
    TableRow row;
    row.date = std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
    for (std::string word; words >> word;) row.values.push_back(numberOf(word));
    rows.push_back(row);
  }
  return rows;
}

// Every cell of a text grid, row 1 in the north.
struct TextGrid {
  int nrows = 0;
  int ncols = 0;
  std::vector<double> cells;  // row by row
  double at(int row, int col) const {
    return cells[static_cast<std::size_t>((row - 1) * ncols + col - 1)];
  }
};

TextGrid readGrid(const std::string& path) {
  std::istringstream text(readTextFile(path));
  TextGrid grid;
  std::string key;
  double value = 0.0;
  for (int i = 0; i < 6 && text >> key >> value; ++i) {
    if (key == "ncols") grid.ncols = static_cast<int>(value);
    if (key == "nrows") grid.nrows = static_cast<int>(value);
  }
  for (std::string word; text >> word;) grid.cells.push_back(numberOf(word));
  EXPECT_EQ(grid.cells.size(), static_cast<std::size_t>(grid.nrows * grid.ncols)) << path;
  grid.cells.resize(static_cast<std::size_t>(grid.nrows * grid.ncols), -9999.0);
  return grid;
}

// A station file: the stations' names and altitudes, and the month and the
// station values of every record.
struct StationData {
  std::vector<std::string> names;
  std::vector<double> altitudes;  // [m]
  std::vector<int> months;
  std::vector<std::vector<double>> values;  // per record, per station

  double value(std::size_t record, const std::string& station) const {
    for (std::size_t s = 0; s < names.size(); ++s) {
      if (names[s] == station) return values[record][s];
    }
    ADD_FAILURE() << "no station " << station;
    return 0.0;
  }
};

StationData readStations(const std::string& path) {
  std::istringstream lines(readTextFile(path));
  std::string line;
  std::getline(lines, line);  // the title
  // Four heading lines (altitudes, x, y, names), each after "YY MM DD HH".
  std::vector<std::vector<std::string>> heading(4);
  for (auto& words : heading) {
    std::getline(lines, line);
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i < 4; ++i) in >> word;
    while (in >> word) words.push_back(word);
  }
  StationData data;
  for (const auto& word : heading[0]) data.altitudes.push_back(numberOf(word));
  data.names = heading[3];
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    int year = 0, month = 0, day = 0, hour = 0;
    if (!(in >> year >> month >> day >> hour)) continue;
    data.months.push_back(month);
    data.values.emplace_back();
    for (std::string word; in >> word;) data.values.back().push_back(numberOf(word));
  }
  return data;
}

// The least-squares line through the points (altitude, value).
struct Line {
  double intercept = 0.0;
  double gradient = 0.0;  // per metre
  double at(double altitude) const { return intercept + gradient * altitude; }
};

Line fitLine(const std::vector<double>& altitudes, const std::vector<double>& values) {
  const double n = static_cast<double>(altitudes.size());
  double sh = 0.0, shh = 0.0, sv = 0.0, shv = 0.0;
  for (std::size_t i = 0; i < altitudes.size(); ++i) {
    sh += altitudes[i];
    shh += altitudes[i] * altitudes[i];
    sv += values[i];
    shv += altitudes[i] * values[i];
  }
  Line line;
  line.gradient = (shv - sh * sv / n) / (shh - sh * sh / n);
  line.intercept = (sv - sh * line.gradient) / n;
  return line;
}

std::string monthName(const std::string& input, int month, const std::string& extension) {
  return "output/" + input + "_2003" + (month < 10 ? "0" : "") + std::to_string(month) + extension;
}

using meteo_test::ExampleCopy;

int progressLines(const std::string& text, const std::string& input) {
  // The input's name right-aligned in 20 characters, then the date.
  const std::string padded = std::string(20 - input.size(), ' ') + input;
  return static_cast<int>(
      halvo_test::patternMatches(text, padded + " \\d+\\.\\d+\\.2003 24\\. h ").size());
}

TEST(MeteoInputsEndToEnd, EveryInputEveryDayWithItsTableAndGrids) {
  const ExampleCopy basin;
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << outputTail(run.output);

  for (const auto& input : kExampleInputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(progressLines(run.output, input), 365);
    const auto rows = tableRows(readTextFile(basin.file("output/" + input + ".sta")));
    ASSERT_EQ(rows.size(), 365u);
    EXPECT_EQ(rows.front().date, "1.1.2003");
    EXPECT_EQ(rows.back().date, "31.12.2003");
    EXPECT_EQ(rows.front().values.size(), 4u);  // three subbasins and the basin
  }

  // The last day's temperature grid and the last row of its table agree.
  const auto temperature = tableRows(readTextFile(basin.file("output/temperature.sta")));
  const std::vector<double> lastDay = validGridValues(basin.file("output/temperature.asc"));
  EXPECT_EQ(lastDay.size(), 3398u);  // the model cells
  EXPECT_NEAR(meanOf(lastDay), temperature.back().values.back(), 1e-4);

  // January's precipitation sum is the sum of January's daily basin means;
  // precipitation never falls below its lower limit 0.
  const auto precipitation = tableRows(readTextFile(basin.file("output/precipitation.sta")));
  double january = 0.0;
  for (std::size_t day = 0; day < 31; ++day) january += precipitation[day].values.back();
  const std::vector<double> januarySum =
      validGridValues(basin.file("output/precipitation_200301.sum"));
  EXPECT_NEAR(meanOf(januarySum), january, 31 * 1e-4);
  for (int month = 1; month <= 12; ++month) {
    const std::string name = "output/precipitation_2003" + std::string(month < 10 ? "0" : "") +
                             std::to_string(month) + ".sum";
    for (double v : validGridValues(basin.file(name))) ASSERT_GE(v, 0.0) << name;
  }

  // Air pressure follows the elevation from its nearest station: the
  // outlet subbasin lies lowest and has the highest pressure every day.
  for (const auto& row : tableRows(readTextFile(basin.file("output/air_pressure.sta")))) {
    EXPECT_GT(row.values[2], row.values[0]) << row.date;
    EXPECT_GT(row.values[2], row.values[1]) << row.date;
  }
}

TEST(MeteoInputsEndToEnd, TemperatureIsTheElevationLineFittedToTheStationsOfTheDay) {
  // The inversions of the [temperature] section lie above the basin and its
  // stations: the profile fitted every day is one straight line, the least
  // squares over the altitudes of the three stations, and three stations
  // are too few for a horizontal trend.
  const ExampleCopy basin;
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << outputTail(run.output);
  const StationData stations = readStations(basin.file("temperature.dat"));
  ASSERT_EQ(stations.values.size(), 365u);
  ASSERT_EQ(stations.months.back(), 12);
  const TextGrid dem = readGrid(basin.file("dem.asc"));
  const TextGrid lastDay = readGrid(basin.file("output/temperature.asc"));
  const TextGrid july = readGrid(basin.file(monthName("temperature", 7, ".mit")));

  const Line december31 = fitLine(stations.altitudes, stations.values.back());
  // The mean of the July lines is the line of their mean intercept and
  // gradient.
  Line julyMean;
  int julyDays = 0;
  for (std::size_t d = 0; d < stations.values.size(); ++d) {
    if (stations.months[d] != 7) continue;
    const Line day = fitLine(stations.altitudes, stations.values[d]);
    julyMean.intercept += day.intercept;
    julyMean.gradient += day.gradient;
    ++julyDays;
  }
  ASSERT_EQ(julyDays, 31);
  julyMean.intercept /= julyDays;
  julyMean.gradient /= julyDays;
  // Warmer down in the valley, as the stations are.
  EXPECT_LT(december31.gradient, 0.0);
  EXPECT_LT(julyMean.gradient, 0.0);

  // Every model cell, at its elevation (the grids hold six digits).
  double worstLastDay = 0.0;
  double worstJuly = 0.0;
  std::string whereLastDay;
  std::string whereJuly;
  int cells = 0;
  for (int row = 1; row <= dem.nrows; ++row) {
    for (int col = 1; col <= dem.ncols; ++col) {
      const double z = dem.at(row, col);  // [m]
      if (z == -9999.0) continue;
      ++cells;
      const std::string where =
          "row " + std::to_string(row) + ", column " + std::to_string(col) + ", z " +
          std::to_string(z);
      const double a = std::abs(lastDay.at(row, col) - december31.at(z));
      if (!(a <= worstLastDay)) {
        worstLastDay = a;
        whereLastDay = where;
      }
      const double b = std::abs(july.at(row, col) - julyMean.at(z));
      if (!(b <= worstJuly)) {
        worstJuly = b;
        whereJuly = where;
      }
    }
  }
  EXPECT_EQ(cells, 3398);
  EXPECT_LT(worstLastDay, 1e-4) << whereLastDay;
  EXPECT_LT(worstJuly, 1e-3) << whereJuly;
}

TEST(MeteoInputsEndToEnd, GlobalRadiationIsSplinedAcrossTheStationMesh) {
  // The radiation stations form a regular mesh: columns A to D from west to
  // east, rows 1 to 3 from south to north, 3 km (30 cells) apart, each at a
  // cell's position (its lower left corner). RadB2 stands at row 30, column
  // 31, RadC2 at row 30, column 61. Halfway between two stations the value
  // is that of a natural cubic spline through the mesh row or column
  // (second derivatives 0 at its ends): through four equally spaced values
  // y0..y3, in the middle between y1 and y2, (y1 + y2)/2 - 3(y0 - y1 - y2 +
  // y3)/40; through three, y0..y2, in the middle between y1 and y2,
  // (y1 + y2)/2 - 3(y0 - 2 y1 + y2)/32.
  const ExampleCopy basin;
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << outputTail(run.output);
  const StationData stations = readStations(basin.file("global_radiation.dat"));
  ASSERT_EQ(stations.values.size(), 365u);
  const std::size_t last = stations.values.size() - 1;
  auto v = [&](const char* station) { return stations.value(last, station); };

  struct Case {
    const char* where;
    int row;
    int col;
    double expected;  // [Wh/m2]
  };
  const Case cases[] = {
      {"at RadB2", 30, 31, v("RadB2")},
      {"at RadC2", 30, 61, v("RadC2")},
      {"halfway from RadB2 east to RadC2", 30, 46,
       (v("RadB2") + v("RadC2")) / 2.0 -
           3.0 * (v("RadA2") - v("RadB2") - v("RadC2") + v("RadD2")) / 40.0},
      {"halfway from RadB2 north to RadB3", 15, 31,
       (v("RadB2") + v("RadB3")) / 2.0 - 3.0 * (v("RadB1") - 2.0 * v("RadB2") + v("RadB3")) / 32.0},
  };
  const TextGrid lastDay = readGrid(basin.file("output/global_radiation.asc"));
  for (const auto& c : cases) {
    EXPECT_NEAR(lastDay.at(c.row, c.col), c.expected, 0.01) << c.where;
  }

  // Every day of the year the cells of the stations take the stations'
  // values: the monthly means there are the stations' monthly means.
  struct StationCell {
    const char* station;
    int row;
    int col;
  };
  const StationCell stationCells[] = {{"RadB2", 30, 31}, {"RadC2", 30, 61}};
  for (int month = 1; month <= 12; ++month) {
    SCOPED_TRACE(month);
    const TextGrid means = readGrid(basin.file(monthName("global_radiation", month, ".mit")));
    for (const auto& at : stationCells) {
      double sum = 0.0;
      int days = 0;
      for (std::size_t d = 0; d <= last; ++d) {
        if (stations.months[d] != month) continue;
        sum += stations.value(d, at.station);
        ++days;
      }
      EXPECT_NEAR(means.at(at.row, at.col), sum / days, 0.01) << at.station;
    }
  }
}

TEST(MeteoInputsEndToEnd, MeshAndRegressionInputsStayFiniteAndPlausibleAllYear) {
  // The daily subbasin means of every day, the monthly mean grids and the
  // last day's grid: finite in every model cell and within what the climate
  // of a mid-latitude hill country allows. No day brings more radiation than
  // the top of the atmosphere receives at 48.5 deg N at midsummer, about
  // 11.6 kWh/m2.
  struct Case {
    std::string input;
    double low;
    double high;
  };
  const Case cases[] = {{"temperature", -40.0, 45.0}, {"global_radiation", 0.0, 11600.0}};
  const ExampleCopy basin;
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << outputTail(run.output);
  const TextGrid zones = readGrid(basin.file("zone.asc"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto rows = tableRows(readTextFile(basin.file("output/" + c.input + ".sta")));
    ASSERT_EQ(rows.size(), 365u);
    for (const auto& row : rows) {
      ASSERT_EQ(row.values.size(), 4u) << row.date;
      for (double v : row.values) {
        ASSERT_TRUE(std::isfinite(v) && v >= c.low && v <= c.high) << row.date << ": " << v;
      }
    }
    std::vector<std::string> grids = {"output/" + c.input + ".asc"};
    for (int month = 1; month <= 12; ++month) grids.push_back(monthName(c.input, month, ".mit"));
    for (const auto& name : grids) {
      const TextGrid grid = readGrid(basin.file(name));
      for (std::size_t i = 0; i < grid.cells.size(); ++i) {
        const double v = grid.cells[i];
        if (zones.cells[i] == -9999.0) {
          ASSERT_EQ(v, -9999.0) << name << ", cell " << i;
        } else {
          ASSERT_TRUE(std::isfinite(v) && v >= c.low && v <= c.high)
              << name << ", cell " << i << ": " << v;
        }
      }
    }
  }
}

TEST(MeteoInputsEndToEnd, TablesAndGridsAreTheSameWithOneAndFourThreads) {
  const ExampleCopy one;
  const ExampleCopy four;
  ASSERT_EQ(one.run(1).exitCode, 0);
  ASSERT_EQ(four.run(4).exitCode, 0);
  std::vector<std::string> names;
  for (const auto& input : kExampleInputs) names.push_back(input + ".sta");
  names.push_back("temperature.asc");
  names.push_back("precipitation.asc");
  names.push_back("global_radiation.asc");
  names.push_back("temperature_200307.mit");
  names.push_back("precipitation_200307.sum");
  names.push_back("global_radiation_200307.mit");
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string a = readTextFile(one.file("output/" + name));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, readTextFile(four.file("output/" + name)));
  }
}

TEST(MeteoInputsEndToEnd, TheRunEndsWhenTheStationDataEnd) {
  // Every station file ends on 10 January, long before the end date: the
  // run ends normally after that day.
  ExampleCopy basin;
  for (const auto& input : kExampleInputs) basin.cutStationFileAfter(input + ".dat", "2003  1 10 24");
  const auto run = basin.run(1);
  ASSERT_EQ(run.exitCode, 0) << outputTail(run.output);
  EXPECT_NE(run.output.find("exitcode 0"), std::string::npos);
  for (const auto& input : kExampleInputs) {
    SCOPED_TRACE(input);
    EXPECT_EQ(progressLines(run.output, input), 10);
    const auto rows = tableRows(readTextFile(basin.file("output/" + input + ".sta")));
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows.back().date, "10.1.2003");
  }
}

TEST(MeteoInputsEndToEnd, OneInputEndingBeforeTheOthersStopsTheRunWith52) {
  // The other inputs go on to 11 January, where the wind has no data: the
  // run stops after 10 January, and the message tells that the wind's data
  // end, not that its dates are out of order.
  ExampleCopy basin;
  basin.cutStationFileAfter("wind_speed.dat", "2003  1 10 24");
  const auto run = basin.run(1);
  EXPECT_EQ(run.exitCode, 52);
  EXPECT_NE(run.output.find("the data of wind_speed end before the run does: its file "
                            "wind_speed.dat holds data up to 10.1.2003 24 h"),
            std::string::npos)
      << outputTail(run.output);
  EXPECT_EQ(run.output.find("error in date columns"), std::string::npos);
}

}  // namespace
