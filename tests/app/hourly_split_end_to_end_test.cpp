// A run of the example in hourly (or 3-hourly) steps, split into two runs at
// any hour, the second going on from the first one's end state, writes what
// the one run writes: every row of every table and every grid to the last
// bit, the second part without a WARNING, and the one run and each part
// close their water balance over every store (as scripts/compare-weathers.py
// takes it) to 0.002 mm.
//
// The window: the end of March and the first days of April, the forest
// summing the forcing of its leaf-out day by day, 80 mm falling in the six
// hours 12 to 18 h of 1 April. A run from the computed start over 27 and
// 28 March leaves the state all runs start from (the one run 29 March to
// 2 April, each first part up to its split); the splits: at a day's start
// (after 30 March), a month's end (after 31 March) and in the storm (after
// 1 April 15 h).
//
// On the code before, the second part's vegetation was a day ahead of the
// one run's in the hours before its first day's end (and unclamped as the
// daily update leaves it), its nights took a relative sunshine of 0.5
// instead of the day's, its forest crowns' snow a mean day temperature of
// its own steps only, its evapotranspiration the vegetation's albedo
// instead of the one the snow model left, its forest a forcing without the
// day's first hours, and halvovcz's root zone the fill of the state's end
// instead of that after the last step's input: for the split in the storm
// 75 of 121 files and 875 of 2,277 table rows differed (halvovcz 33 of 79
// files, 381 of 1,389 rows; in 3-hour steps 70 of 121 files). And halvovzo's
// groundwater lost the water its point iteration left unbalanced when it
// stopped, some 1e-4 mm over the basin in every step: the one run's
// residual was -0.0112 mm in hourly steps, -0.0041 mm in 3-hour steps.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/example_weathers.h"
#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;

struct HourlySplitProgram {
  const char* name;  // of the balance script
  const char* control;
  const char* output;
  bool topmodel;
  // Grids that sum or take the largest value over the run: each run starts
  // them anew.
  std::set<std::string> runTotals;
};

const HourlySplitProgram kHourlyLayered{
    "halvovzo", "small_basin.ctl", "output", false, {"gwbal2.sum"}};
const HourlySplitProgram kHourlyTopmodel{"halvovcz",
                             "small_basin_topmodel.ctl",
                             "output_topmodel",
                             true,
                             {"qd.sum", "qi.sum", "infex.sum", "peakflow.asc"}};

// A step by the hour at its end (2003).
struct StepEnd {
  int day, month, hour;
};

const halvo_test::HourlyWeather kHourlySpringStorm{27, 3, 2, 4, 60, 1, 4, 80.0};
constexpr StepEnd kHourlyWarmStart{27, 3, 0};  // hour: the first step's
constexpr StepEnd kHourlyWarmEnd{28, 3, 24};
constexpr StepEnd kHourlyStart{29, 3, 0};
constexpr StepEnd kHourlyEnd{2, 4, 24};
constexpr double kHourlyBalanceTolerance = 0.002;  // [mm over the basin]

class HourlySplit : public ::testing::Test {
 protected:
  // Runs `p` in root/`name` from `first` (hour 0: the day's first step) to
  // `last`: from the computed start, or from the end state of the run in
  // `stateOf`; false after a failure.
  bool runPart(const HourlySplitProgram& p, const std::string& name, StepEnd first, StepEnd last,
               const fs::path* stateOf) {
    const fs::path folder = root.path() / name;
    fs::create_directories(folder);
    halvo_test::copyExampleBasin(folder);
    fs::create_directories(folder / p.output);
    halvo_test::makeExampleWeatherHourly(folder, weather);
    if (stateOf != nullptr) {
      int carried = 0;
      for (const auto& entry : fs::directory_iterator(*stateOf / p.output)) {
        const fs::path file = entry.path().filename();
        if (!fs::exists(halvo_test::kExampleBasin / file)) continue;
        fs::copy_file(entry.path(), folder / file, fs::copy_options::overwrite_existing);
        ++carried;
      }
      EXPECT_GT(carried, 10) << *stateOf;
    }
    std::string control = readTextFile((folder / p.control).string());
    if (stateOf == nullptr) {
      if (p.topmodel) {
        halvo_test::startTopmodelFromComputedState(control);
      } else {
        halvo_test::startFromComputedState(control);
      }
    }
    const int hours = weather.stepMinutes / 60;
    halvo_test::replaceOnce(control, "$set $step = 1440",
                            "$set $step = " + std::to_string(weather.stepMinutes));
    halvo_test::setRunStart(control, first.day, first.month, first.hour == 0 ? hours : first.hour);
    halvo_test::setRunEnd(control, last.day, last.month, 0, last.hour);
    // The tables the balance takes.
    halvo_test::replaceOnce(control, "etr.sta 0", "etr.sta 2001");
    if (!p.topmodel) {
      halvo_test::replaceOnce(control, "gwbal2.asc      balance of layer 2 [mm]\n3",
                              "gwbal2.asc      balance of layer 2 [mm]\n13");
    }
    halvo_test::writeTextFile((folder / p.control).string(), control);
    if (::testing::Test::HasFatalFailure()) return false;
    const auto result =
        p.topmodel ? halvo_test::runHalvovczIn(folder, p.control, halvo_test::kTwoPassiveThreads)
                   : halvo_test::runHalvovzoIn(folder, p.control, halvo_test::kTwoPassiveThreads);
    EXPECT_EQ(result.exitCode, 0) << folder << "\n" << halvo_test::outputTail(result.output);
    return result.exitCode == 0;
  }

  // The balance residual of the run in root/`name`, which started from a
  // stored state [mm over the basin].
  double balanceResidual(const HourlySplitProgram& p, const std::string& name) {
    const fs::path folder = root.path() / name;
    const auto result = halvo_test::runCommand(
        std::string("/usr/bin/python3 -B '" HALVO_SOURCE_DIR "/tests/app/piece_balance.py' ") +
        p.name + " '" + folder.string() + "' '" + (folder / p.output).string() + "' 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::size_t at = result.output.find("residual ");
    if (result.exitCode != 0 || at == std::string::npos) {
      ADD_FAILURE() << name << ": no residual in " << result.output;
      return 1.0e9;
    }
    return std::stod(result.output.substr(at + 9));
  }

  // The warm-up run and the one run, then each split.
  void expectSplitsAreTheOneRun(const HourlySplitProgram& p,
                                const std::vector<StepEnd>& lastOfFirst) {
    const fs::path warm = root.path() / "warm";
    const fs::path one = root.path() / "one";
    if (!runPart(p, "warm", kHourlyWarmStart, kHourlyWarmEnd, nullptr)) return;
    if (!runPart(p, "one", kHourlyStart, kHourlyEnd, &warm)) return;
    const double oneRun = balanceResidual(p, "one");
    EXPECT_NEAR(oneRun, 0.0, kHourlyBalanceTolerance);
    for (const StepEnd& last : lastOfFirst) {
      const std::string tag =
          std::to_string(last.day) + "_" + std::to_string(last.month) + "_" +
          std::to_string(last.hour);
      SCOPED_TRACE("split after " + std::to_string(last.day) + "." + std::to_string(last.month) +
                   " " + std::to_string(last.hour) + " h");
      const fs::path first = root.path() / ("first_" + tag);
      if (!runPart(p, "first_" + tag, kHourlyStart, last, &warm)) continue;
      StepEnd next = last;
      if (last.hour == 24) {
        next = last.month == 3 && last.day == 31 ? StepEnd{1, 4, 0}
                                                 : StepEnd{last.day + 1, last.month, 0};
      } else {
        next.hour += weather.stepMinutes / 60;
      }
      if (!runPart(p, "second_" + tag, next, kHourlyEnd, &first)) continue;
      const fs::path second = root.path() / ("second_" + tag);
      const std::string diagnostics = readTextFile((second / "Halvo_Diag.xml").string());
      EXPECT_EQ(halvo_test::countOf(diagnostics, "<line level=\"2\""), 0)
          << diagnostics.substr(0, 3000);
      expectSecondPartIsTheOneRun(p, one, second);
      // The split neither makes nor loses water: each part closes, and the
      // parts' residuals add up to the one run's.
      const double parts[] = {balanceResidual(p, "first_" + tag),
                              balanceResidual(p, "second_" + tag)};
      EXPECT_NEAR(parts[0] + parts[1], oneRun, kHourlyBalanceTolerance);
      for (double residual : parts) EXPECT_NEAR(residual, 0.0, kHourlyBalanceTolerance);
    }
  }

  // Every output of the second part is the one run's: each row of its
  // tables the one run's row of its date, every other file the same to the
  // last bit. The failure names the first difference of each file and the
  // count of files and rows that differ.
  void expectSecondPartIsTheOneRun(const HourlySplitProgram& p, const fs::path& one,
                                   const fs::path& second) {
    int files = 0, filesDiffering = 0, rows = 0, rowsDiffering = 0;
    std::string first;
    for (const auto& entry : fs::directory_iterator(second / p.output)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      if (p.runTotals.count(name) > 0) continue;
      const fs::path expected = one / p.output / name;
      ++files;
      if (!fs::exists(expected)) {
        ++filesDiffering;
        first += "\n" + name + " is not written by the one run";
        continue;
      }
      const std::string text = readTextFile(entry.path().string());
      const auto own = halvo_test::tableRowsByDate(text);
      if ((extension == ".sta" || extension == ".txt") && own.size() > 1) {
        const auto all = halvo_test::tableRowsByDate(readTextFile(expected.string()));
        int differing = 0;
        for (const auto& [date, row] : own) {
          if (date.empty()) continue;
          ++rows;
          const auto found = all.find(date);
          if (found != all.end() && found->second == row) continue;
          if (differing++ == 0) {
            first += "\n" + name + " on " + date + "\none run: " +
                     (found == all.end() ? "(no row)" : found->second) + "\nsplit:   " + row;
          }
        }
        rowsDiffering += differing;
        filesDiffering += differing > 0 ? 1 : 0;
        continue;
      }
      if (text != readTextFile(expected.string())) {
        ++filesDiffering;
        const auto differences = halvo_test::compareOutputFile(
            expected, entry.path(), halvo_test::ReferenceTolerance{0.0});
        first += "\n" + name + ": " +
                 (differences.empty() ? std::string("(in its text)") : differences.front());
      }
    }
    EXPECT_GT(files, 40);
    EXPECT_GT(rows, 300);
    EXPECT_EQ(filesDiffering, 0) << filesDiffering << " of " << files << " files and "
                                 << rowsDiffering << " of " << rows << " table rows differ:"
                                 << first;
  }

  halvo_test::HourlyWeather weather = kHourlySpringStorm;
  halvo_test::TempDir root;
};

TEST_F(HourlySplit, HalvovzoSplitInTheStormIsTheOneRunAndItsPartsAddUpToItsBalance) {
  expectSplitsAreTheOneRun(kHourlyLayered, {{1, 4, 15}});
}

TEST_F(HourlySplit, HalvovzoSplitAtADaysStartAndAMonthsEndIsTheOneRun) {
  expectSplitsAreTheOneRun(kHourlyLayered, {{30, 3, 24}, {31, 3, 24}});
}

TEST_F(HourlySplit, HalvovzoIn3HourStepsSplitInTheStormAndAtAMonthsEndIsTheOneRun) {
  weather.stepMinutes = 180;
  expectSplitsAreTheOneRun(kHourlyLayered, {{1, 4, 15}, {31, 3, 24}});
}

TEST_F(HourlySplit, HalvovczSplitInTheStormAndAtAMonthsEndIsTheOneRun) {
  expectSplitsAreTheOneRun(kHourlyTopmodel, {{1, 4, 15}, {31, 3, 24}});
}

}  // namespace
