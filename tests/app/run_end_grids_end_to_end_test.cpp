// halvovzo on the example basin: the grids due at the end of the run are
// written once with the last step's values and the run's aggregates, also
// when the station data end before the control file's end date and when
// the run is cancelled with the next interval; the lake's ponding grid at
// the end shows the lake after routing's last step.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "routing/element_table_rows.h"
#include "support/child_process.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::basinTotals;
using halvo_test::meanOf;
using halvo_test::outputTail;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;
using halvo_test::validGridValues;
using halvo_test::writeTextFile;

// A copy of the example basin whose temperature grid asks for the grid at
// the end of the run, its minimum, maximum and mean over the run (353), and
// whose precipitation grid for the grid at the end and the sum over the run
// (13). The evapotranspiration model is off: over daily steps it raises the
// registry's temperature by the day part of the temperature amplitude after
// the temperature's statistics are taken, and the grids are compared with
// those statistics here. Interception, which needs the potential
// transpiration, is off with it.
class ExampleCopy {
 public:
  ExampleCopy() {
    halvo_test::copyExampleBasinWithoutSoil(folder_.path());
    std::string control = readTextFile(file("small_basin.ctl"));
    replaceOnce(control, "\n73              write code", "\n353             write code");
    replaceOnce(control, "\n33              write code", "\n13              write code");
    replaceOnce(control, "[evapotranspiration]\n1 ", "[evapotranspiration]\n0 ");
    replaceOnce(control, "[interception_model]\n1 ", "[interception_model]\n0 ");
    writeTextFile(file("small_basin.ctl"), control);
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  std::string folder() const { return folder_.path().string(); }

  // A spin-up of three repetitions of the data, with soil types and
  // elevation classes as the grids of the response units.
  void appendSpinUp() {
    std::string control = readTextFile(file("small_basin.ctl"));
    control +=
        "\n[SpinUp]\n"
        "1       spin-up run\n"
        "0       no soil-temperature pre-run\n"
        "3       the data three times\n"
        "2       grids that define the units\n"
        "soil_types       1  linear\n"
        "elevation_model  2  sqrt\n";
    writeTextFile(file("small_basin.ctl"), control);
  }

  // Keeps the heading and the records up to the given date line of every
  // station file.
  void cutStationFilesAfter(const std::string& lastRecordStart) {
    halvo_test::cutExampleInputsAfter(folder_.path(), lastRecordStart);
  }

 private:
  halvo_test::TempDir folder_;
};

TEST(RunEndGrids, WrittenOnceWithTheLastStepAndTheRunsAggregates) {
  enum class End { dataEndEarly, endDate, cancelWithNextInterval };
  struct Case {
    const char* name;
    End end;
    int exitCode;
    std::size_t steps;      // rows of a table; 0: wherever the cancel came
    std::size_t runSteps;   // the last steps, which the run's mean and sum cover; 0: all
    bool spinUp;            // three repetitions of the data
  };
  const Case cases[] = {
      {"station data end on 10 January", End::dataEndEarly, 0, 10, 0, false},
      {"station data end at the end date", End::endDate, 0, 365, 0, false},
      {"Ctrl-C answered 1", End::cancelWithNextInterval, 99, 0, 0, false},
      // Every repetition ends the run as far as the output goes, as it does
      // at the end date.
      {"spin-up, station data end on 5 January", End::dataEndEarly, 0, 15, 5, true},
  };
  constexpr double kTablePrecision = 1e-4;  // values of the tables have four decimals
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExampleCopy basin;
    if (c.spinUp) basin.appendSpinUp();
    std::string output;
    int exitCode = -1;
    if (c.end == End::cancelWithNextInterval) {
      halvo_test::ChildProcess program(HALVOVZO_PATH, {"small_basin.ctl"}, basin.folder(),
                                       halvo_test::StandardInput::terminal);
      ASSERT_TRUE(program.readUntil("snow_model 2.1.2003")) << program.output();
      program.sendSignal(SIGINT);
      ASSERT_TRUE(program.readUntil("choose one of the above options: ")) << program.output();
      program.writeInput("1\n");
      exitCode = program.wait();
      output = program.output();
    } else {
      if (c.end == End::dataEndEarly) {
        basin.cutStationFilesAfter(c.spinUp ? "2003  1  5 24" : "2003  1 10 24");
      }
      const auto run = halvo_test::runHalvovzoIn(basin.folder(), "small_basin.ctl");
      exitCode = run.exitCode;
      output = run.output;
    }
    ASSERT_EQ(exitCode, c.exitCode) << outputTail(output);

    const std::vector<double> temperature =
        basinTotals(readTextFile(basin.file("output/temperature.sta")));
    const std::vector<double> precipitation =
        basinTotals(readTextFile(basin.file("output/precipitation.sta")));
    ASSERT_FALSE(temperature.empty());
    ASSERT_EQ(precipitation.size(), temperature.size());
    if (c.steps > 0) {
      EXPECT_EQ(temperature.size(), c.steps);
    }
    const std::size_t runSteps = c.runSteps > 0 ? c.runSteps : temperature.size();
    const double steps = static_cast<double>(runSteps);

    // The grids themselves hold the last step's values.
    const std::vector<double> lastTemperature =
        validGridValues(basin.file("output/temperature.asc"));
    ASSERT_EQ(lastTemperature.size(), 3398u);  // the model cells
    EXPECT_NEAR(meanOf(lastTemperature), temperature.back(), kTablePrecision);
    const std::vector<double> lastPrecipitation =
        validGridValues(basin.file("output/precipitation.asc"));
    ASSERT_EQ(lastPrecipitation.size(), 3398u);
    EXPECT_NEAR(meanOf(lastPrecipitation), precipitation.back(), kTablePrecision);

    // Every cell counts every step: the basin mean of the run's mean (sum) is
    // the mean (sum) of the steps' basin means. A second write after the end
    // would find the aggregates started again.
    double temperatureSum = 0.0;
    double precipitationSum = 0.0;
    for (std::size_t k = temperature.size() - runSteps; k < temperature.size(); ++k) {
      temperatureSum += temperature[k];
      precipitationSum += precipitation[k];
    }
    EXPECT_NEAR(meanOf(validGridValues(basin.file("output/temperature.mit"))),
                temperatureSum / steps, kTablePrecision);
    EXPECT_NEAR(meanOf(validGridValues(basin.file("output/precipitation.sum"))), precipitationSum,
                steps * kTablePrecision);

    // A cell's minimum and maximum bound its values, so their basin means
    // bound every step's basin mean.
    const std::vector<double> minimum = validGridValues(basin.file("output/temperature.min"));
    const std::vector<double> maximum = validGridValues(basin.file("output/temperature.max"));
    ASSERT_EQ(minimum.size(), 3398u);
    ASSERT_EQ(maximum.size(), 3398u);
    EXPECT_LE(meanOf(minimum), *std::min_element(temperature.begin(), temperature.end()) +
                                 kTablePrecision);
    EXPECT_GE(meanOf(maximum), *std::max_element(temperature.begin(), temperature.end()) -
                                 kTablePrecision);
    EXPECT_LT(meanOf(minimum), meanOf(maximum));
  }
}

TEST(RunEndGrids, TheLakesPondAtTheEndHoldsTheReservoirsLastVolume) {
  // The example's lake is the water ponding on its cells; routing spreads
  // the reservoir's volume over them after the soil model's step. The
  // ponding grid written at the end of the run shows the lake after that
  // spread: its water is the reservoir's volume in the last row of its
  // table (3 days, ponding grid "pond.asc" at the end of the run).
  halvo_test::TempDir folder;
  halvo_test::copyExampleBasin(folder.path());
  std::string control = readTextFile(folder.file("small_basin.ctl"));
  halvo_test::setRunEnd(control, 3, 1);
  writeTextFile(folder.file("small_basin.ctl"), control);
  const halvo_test::CommandResult result =
      halvo_test::runHalvovzoIn(folder.path(), "small_basin.ctl");
  ASSERT_EQ(result.exitCode, 0) << outputTail(result.output);
  const std::vector<double> pond = validGridValues(folder.file("output/pond.asc"));  // [mm]
  ASSERT_FALSE(pond.empty());
  double ponded = 0.0;  // [m3] on cells of 100 m
  for (double p : pond) ponded += p * 100.0 * 100.0 / 1000.0;
  const auto rows =
      routing_test::elementTableRows(readTextFile(folder.file("output/reservoir_1.txt")));
  ASSERT_EQ(rows.size(), 3u);
  const double volume = rows.back()[6];  // V [m3]
  EXPECT_GT(volume, 1000.0);
  EXPECT_NEAR(ponded, volume, 1e-5 * volume);
}

}  // namespace
