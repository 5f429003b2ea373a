// halvovzo on the example basin: the grids due at the end of the run are
// written once with the last step's values and the run's aggregates, also
// when the station data end before the control file's end date and when
// the run is cancelled with the next interval.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::readTextFile;
using halvo_test::writeTextFile;

const std::string kExample = std::string(HALVO_SOURCE_DIR) + "/examples/small_basin";
const std::vector<std::string> kInputs = {"temperature",      "precipitation",
                                          "wind_speed",       "air_humidity",
                                          "vapor_pressure",   "global_radiation",
                                          "sunshine_duration", "air_pressure"};

// Basin totals (last column) of a statistics table, one per data row.
std::vector<double> basinTotals(const std::string& table) {
  std::vector<double> totals;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;  // a heading line
    double last = 0.0;
    for (double v; words >> v;) last = v;
    totals.push_back(last);
  }
  return totals;
}

// The values of a text grid that are not nodata; empty when the file is missing.
std::vector<double> gridValues(const std::string& path) {
  if (!std::filesystem::exists(path)) return {};
  std::istringstream text(readTextFile(path));
  std::string word;
  double header = 0.0;
  for (int i = 0; i < 6; ++i) text >> word >> header;
  std::vector<double> values;
  for (double v; text >> v;) {
    if (v != -9999.0) values.push_back(v);
  }
  return values;
}

double mean(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

std::string tail(const std::string& output) {
  return output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
}

// A copy of the example basin whose temperature grid asks for the grid at
// the end of the run, its minimum, maximum and mean over the run (353), and
// whose precipitation grid for the grid at the end and the sum over the run
// (13).
class ExampleCopy {
 public:
  ExampleCopy() {
    for (const auto& file : std::filesystem::directory_iterator(kExample)) {
      std::filesystem::copy_file(file.path(), folder_.path() / file.path().filename());
    }
    std::filesystem::create_directory(folder_.path() / "output");
    std::string control = readTextFile(file("small_basin.ctl"));
    replaceOnce(control, "\n73              write code", "\n353             write code");
    replaceOnce(control, "\n33              write code", "\n13              write code");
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
    for (const auto& input : kInputs) {
      const std::string name = file(input + ".dat");
      const std::string text = readTextFile(name);
      const std::size_t at = text.find("\n" + lastRecordStart);
      ASSERT_NE(at, std::string::npos) << name;
      writeTextFile(name, text.substr(0, text.find('\n', at + 1) + 1));
    }
  }

 private:
  static void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }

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
      halvo_test::ChildProcess program(HALVOVZO_PATH, {"small_basin.ctl"}, basin.folder());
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
      const auto run = halvo_test::runCommand("cd '" + basin.folder() + "' && '" +
                                              HALVOVZO_PATH + "' small_basin.ctl < /dev/null 2>&1");
      exitCode = run.exitCode;
      output = run.output;
    }
    ASSERT_EQ(exitCode, c.exitCode) << tail(output);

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
    const std::vector<double> lastTemperature = gridValues(basin.file("output/temperature.asc"));
    ASSERT_EQ(lastTemperature.size(), 3398u);  // the model cells
    EXPECT_NEAR(mean(lastTemperature), temperature.back(), kTablePrecision);
    const std::vector<double> lastPrecipitation =
        gridValues(basin.file("output/precipitation.asc"));
    ASSERT_EQ(lastPrecipitation.size(), 3398u);
    EXPECT_NEAR(mean(lastPrecipitation), precipitation.back(), kTablePrecision);

    // Every cell counts every step: the basin mean of the run's mean (sum) is
    // the mean (sum) of the steps' basin means. A second write after the end
    // would find the aggregates started again.
    double temperatureSum = 0.0;
    double precipitationSum = 0.0;
    for (std::size_t k = temperature.size() - runSteps; k < temperature.size(); ++k) {
      temperatureSum += temperature[k];
      precipitationSum += precipitation[k];
    }
    EXPECT_NEAR(mean(gridValues(basin.file("output/temperature.mit"))), temperatureSum / steps,
                kTablePrecision);
    EXPECT_NEAR(mean(gridValues(basin.file("output/precipitation.sum"))), precipitationSum,
                steps * kTablePrecision);

    // A cell's minimum and maximum bound its values, so their basin means
    // bound every step's basin mean.
    const std::vector<double> minimum = gridValues(basin.file("output/temperature.min"));
    const std::vector<double> maximum = gridValues(basin.file("output/temperature.max"));
    ASSERT_EQ(minimum.size(), 3398u);
    ASSERT_EQ(maximum.size(), 3398u);
    EXPECT_LE(mean(minimum), *std::min_element(temperature.begin(), temperature.end()) +
                                 kTablePrecision);
    EXPECT_GE(mean(maximum), *std::max_element(temperature.begin(), temperature.end()) -
                                 kTablePrecision);
    EXPECT_LT(mean(minimum), mean(maximum));
  }
}

}  // namespace
