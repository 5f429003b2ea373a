// A run of a few weeks of the example, split into two runs at a day where
// much is going on, the second going on from the first one's output folder,
// writes what the one run writes: every row of every table, every dated
// grid, every monthly grid and every end state, to the last bit. Each run
// starts from the example's stored state (on a day other than its own
// year's start: what matters is that the one run and the first part start
// alike).
//
// The split days differ in what a step carries to the next: a wet day in
// mid-February in deep snow on frozen soil, a wet day in mid-June when the
// arable land is irrigated, a month's end during irrigation, a wet
// December day on a saturated surface between the leaf-out's reset and the
// next leaf-out, and a day in the lake's fall (from the stored start state
// on 20 May it falls some 0.2 m a day below the river cell at its upper
// edge), whose column gives its river what the lake leaves above its
// surface.
//
// A storm after a dry month (ExampleStormSplit): the example's weather with
// every gauge dry through June and July and 250 mm at every gauge on
// 31 July, split before the storm, after it and a day later. The first
// part's end state is one the model can be in (no soil layer below its
// residual water content, no water on the slopes standing above its
// neighbours), the second part reads it back without a word and goes on as
// the one run, whose valley and lake rivers take the storm's water from the
// storm's day on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/example_weathers.h"
#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;

struct DayOfYear {
  int day;
  int month;
};

struct SplitWindow {
  const char* what;
  DayOfYear start, lastOfFirst, firstOfSecond, end;  // 2003
};

const SplitWindow kSplitWindows[] = {
    {"wet mid-February day in deep snow on frozen soil", {1, 2}, {15, 2}, {16, 2}, {28, 2}},
    {"wet mid-June day of irrigation", {1, 6}, {16, 6}, {17, 6}, {30, 6}},
    {"end of July: irrigated, the surface saturated on some cells",
     {15, 7}, {31, 7}, {1, 8}, {15, 8}},
    {"wet 2 December: the surface saturated, the leaf-out reset",
     {15, 11}, {2, 12}, {3, 12}, {16, 12}},
    {"30 May: the lake falling some 0.2 m a day below the river cell at its upper edge, whose "
     "column drains as it falls",
     {20, 5}, {30, 5}, {31, 5}, {6, 6}},
};

struct SplitProgram {
  const char* control;
  const char* output;
  bool topmodel;
  // Grids that sum or take the largest value over the run: each run starts
  // them anew.
  std::set<std::string> runTotals;
};

std::string dayLines(const DayOfYear& d, const char* which) {
  char text[96];
  std::snprintf(text, sizeof text, "%-8d%s day\n%-8d%s month", d.day, which, d.month, which);
  return text;
}

// The monthly sum or mean grid of `month` (2003): "<name>_2003MM.sum|.mit".
bool isMonthlyGridOf(const std::string& name, int month) {
  char tag[16];
  std::snprintf(tag, sizeof tag, "_2003%02d.", month);
  const std::string extension = fs::path(name).extension().string();
  return (extension == ".sum" || extension == ".mit") && name.find(tag) != std::string::npos;
}

class ExampleSplitDates : public ::testing::Test {
 protected:
  // Runs the example in `folder` from `from` to `to`; false after a failure.
  bool runPart(const SplitProgram& p, const fs::path& folder, const DayOfYear& from,
               const DayOfYear& to) {
    fs::create_directories(folder / p.output);
    if (!fs::exists(folder / p.control)) {
      halvo_test::copyExampleBasin(folder);
      if (prepare) prepare(folder);
    }
    std::string control = readTextFile((folder / p.control).string());
    halvo_test::replaceOnce(control, dayLines({1, 1}, "start"), dayLines(from, "start"));
    halvo_test::replaceOnce(control, dayLines({31, 12}, "end"), dayLines(to, "end"));
    halvo_test::writeTextFile((folder / p.control).string(), control);
    if (::testing::Test::HasFatalFailure()) return false;
    const auto result =
        p.topmodel ? halvo_test::runHalvovczIn(folder, p.control, halvo_test::kTwoPassiveThreads)
                   : halvo_test::runHalvovzoIn(folder, p.control, halvo_test::kTwoPassiveThreads);
    EXPECT_EQ(result.exitCode, 0) << folder << "\n" << halvo_test::outputTail(result.output);
    return result.exitCode == 0;
  }

  void expectSplitIsTheOneRun(const SplitProgram& p, const SplitWindow& w) {
    SCOPED_TRACE(w.what);
    const fs::path base = root.path() / (std::to_string(w.start.month) + "_" + p.output);
    const fs::path one = base / "one", first = base / "first", second = base / "second";
    if (!runPart(p, one, w.start, w.end) || !runPart(p, first, w.start, w.lastOfFirst)) return;
    const std::set<std::string> carried = carryEndState(p, first, second);
    if (!runPart(p, second, w.firstOfSecond, w.end)) return;
    expectSecondPartIsTheOneRun(p, one, second, carried, w.lastOfFirst,
                                w.firstOfSecond.day == 1);
  }

  // The first part's end state, every file of its output folder that the
  // example holds as a start state, copied into a fresh copy of the example
  // in `second`; returns their names.
  std::set<std::string> carryEndState(const SplitProgram& p, const fs::path& first,
                                      const fs::path& second) {
    fs::create_directories(second);
    halvo_test::copyExampleBasin(second);
    if (prepare) prepare(second);
    std::set<std::string> carried;
    for (const auto& entry : fs::directory_iterator(first / p.output)) {
      const fs::path name = entry.path().filename();
      if (!fs::exists(halvo_test::kExampleBasin / name)) continue;
      fs::copy_file(entry.path(), second / name, fs::copy_options::overwrite_existing);
      carried.insert(name.string());
    }
    EXPECT_GT(carried.size(), 15u);
    return carried;
  }

  // Every output of the second part is the one run's: each row of its
  // tables the one run's row of its date, every other file the same to the
  // last bit.
  void expectSecondPartIsTheOneRun(const SplitProgram& p, const fs::path& one,
                                   const fs::path& second, const std::set<std::string>& carried,
                                   const DayOfYear& lastOfFirst, bool splitAtMonthEnd) {
    int tables = 0, grids = 0;
    for (const auto& entry : fs::directory_iterator(second / p.output)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      const fs::path expected = one / p.output / name;
      if (p.runTotals.count(name) > 0) continue;
      // Monthly grids of the month the split falls in are another matter:
      // each part sums its own days of it.
      if (!splitAtMonthEnd && isMonthlyGridOf(name, lastOfFirst.month)) continue;
      if (!fs::exists(expected)) {
        ADD_FAILURE() << name << " is not written by the one run";
        continue;
      }
      const std::string text = readTextFile(entry.path().string());
      if ((extension == ".sta" || extension == ".txt") && carried.count(name) == 0) {
        // A table: each row of the second part is the one run's row of its date.
        const auto rows = halvo_test::tableRowsByDate(text);
        if (rows.size() <= 1) continue;
        ++tables;
        const auto all = halvo_test::tableRowsByDate(readTextFile(expected.string()));
        for (const auto& [date, row] : rows) {
          if (date.empty()) continue;
          const auto found = all.find(date);
          if (found == all.end() || found->second != row) {
            ADD_FAILURE() << name << " on " << date << "\none run:\n"
                          << (found == all.end() ? "(no row)\n" : found->second) << "split:\n"
                          << row;
            break;
          }
        }
        continue;
      }
      ++grids;
      if (text != readTextFile(expected.string())) {
        const auto differences = halvo_test::compareOutputFile(
            expected, entry.path(), halvo_test::ReferenceTolerance{0.0});
        ADD_FAILURE() << name << " differs from the one run's: "
                      << (differences.empty() ? std::string("(in its text)") : differences.front());
      }
    }
    EXPECT_GT(tables, 15);
    EXPECT_GT(grids, 15);
  }

  // Changes a fresh copy of the example before its run (its weather).
  std::function<void(const fs::path&)> prepare;
  halvo_test::TempDir root;
};

TEST_F(ExampleSplitDates, HalvovzoSplitAtBusyDaysIsTheOneRun) {
  const SplitProgram p{"small_basin.ctl", "output", false, {}};
  for (const SplitWindow& w : kSplitWindows) expectSplitIsTheOneRun(p, w);
}

TEST_F(ExampleSplitDates, HalvovczSplitAtBusyDaysIsTheOneRun) {
  const SplitProgram p{"small_basin_topmodel.ctl", "output_topmodel", true,
                       {"qd.sum", "qi.sum", "infex.sum", "peakflow.asc"}};
  for (const SplitWindow& w : kSplitWindows) expectSplitIsTheOneRun(p, w);
}

// ---- a storm after a dry month --------------------------------------------

constexpr DayOfYear kStormDay{31, 7};
constexpr double kStormRain = 250.0;  // [mm] at every gauge

// The example's precipitation with every gauge dry from 1 June to 30 July
// and kStormRain at each on 31 July.
void dryJuneAndJulyThenAStorm(const fs::path& folder) {
  const fs::path file = folder / "precipitation.dat";
  std::istringstream lines(readTextFile(file.string()));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    int year = 0, month = 0, day = 0, hour = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "%d %d %d %d %c", &year, &month, &day, &hour, &rest) == 5 &&
        (month == 6 || month == 7)) {
      std::istringstream words(line);
      std::string word, changed;
      for (int i = 0; words >> word; ++i) {
        if (i >= 4) word = month == kStormDay.month && day == kStormDay.day ? "250.0" : "0.0";
        changed += (i > 0 ? " " : "") + word;
      }
      line = changed;
    }
    text += line + "\n";
  }
  halvo_test::writeTextFile(file.string(), text);
}

// The residual water content of the example's soils [m3/m3] by soil code
// (1 loam, 2 sandy loam) and layer 1..12 of the stack (horizons of 2, 4 and
// 6 layers).
double exampleResidualWaterContent(int soil, int layer) {
  const double loam[] = {0.06, 0.05, 0.05};
  const double sandyLoam[] = {0.04, 0.04, 0.03};
  const int horizon = layer <= 2 ? 0 : layer <= 6 ? 1 : 2;
  return soil == 1 ? loam[horizon] : sandyLoam[horizon];
}

// Layers of the soil columns' end state (theta.stack of `output`) whose
// water content lies below their residual one, as "(row, col) layer l".
std::string layersBelowTheirResidualWaterContent(const fs::path& output, const fs::path& run) {
  constexpr int kLevels = 13;       // 0..12 a cell
  constexpr int kHeaderLines = 12;  // of a text stack
  const std::vector<double> soils = halvo_test::asciiGridValues((run / "soil.asc").string());
  std::istringstream lines(readTextFile((output / "theta.stack").string()));
  std::string line, found;
  for (int i = 0; i < kHeaderLines; ++i) std::getline(lines, line);
  for (std::size_t cell = 0; cell < soils.size(); ++cell) {
    for (int level = 0; level < kLevels; ++level) {
      double theta = 0.0;
      lines >> theta;
      if (level == 0 || !(soils[cell] > 0.0)) continue;
      if (theta < exampleResidualWaterContent(static_cast<int>(soils[cell]), level)) {
        found += " (" + std::to_string(cell / 80) + ", " + std::to_string(cell % 80) +
                 ") layer " + std::to_string(level);
      }
    }
  }
  return found;
}

// Cells whose water on the surface (surfstor.asc of `output`) stands more
// than a metre above the ground of every neighbour of the basin.
std::string waterStandingAboveItsNeighbours(const fs::path& output, const fs::path& run) {
  constexpr int kColumns = 80;
  const std::vector<double> water = halvo_test::asciiGridValues((output / "surfstor.asc").string());
  const std::vector<double> ground = halvo_test::asciiGridValues((run / "dem.asc").string());
  const std::vector<double> zones = halvo_test::asciiGridValues((run / "zone.asc").string());
  const int rows = static_cast<int>(zones.size()) / kColumns;
  std::string found;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const std::size_t at = static_cast<std::size_t>(r * kColumns + c);
      if (!(zones[at] > 0.0) || !(water[at] > 1000.0)) continue;
      double highest = -1e9;  // [m] the highest neighbour's ground
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          const int rr = r + dr, cc = c + dc;
          if ((dr == 0 && dc == 0) || rr < 0 || rr >= rows || cc < 0 || cc >= kColumns) continue;
          const std::size_t n = static_cast<std::size_t>(rr * kColumns + cc);
          if (zones[n] > 0.0) highest = std::max(highest, ground[n]);
        }
      }
      const double surface = ground[at] + water[at] / 1000.0;  // [m]
      if (surface > highest + 1.0) {
        found += " (" + std::to_string(r) + ", " + std::to_string(c) + ") " +
                 std::to_string(water[at]) + " mm";
      }
    }
  }
  return found;
}

// Days on which a river cell of the point table `table` (its columns
// "EX/<col>/<row>", a row a day) gives more than 50 mm after a day under
// 1 mm, other than the storm's day, its row `stormRow` (from 0); as
// " <column> on row <r>".
std::string riverLumpsAfterTheStorm(const std::string& table, std::size_t stormRow) {
  const std::vector<std::string> columns = halvo_test::headingWords(table);
  const std::vector<std::vector<double>> days = halvo_test::tableRows(table);
  std::string found;
  for (std::size_t i = 4; i < columns.size(); ++i) {
    if (columns[i].rfind("EX/", 0) != 0) continue;
    for (std::size_t d = 1; d < days.size(); ++d) {
      const double before = days[d - 1][i - 4], after = days[d][i - 4];  // [mm]
      if (d != stormRow && before < 1.0 && after > 50.0) {
        found += " " + columns[i] + " on row " + std::to_string(d) + " (" +
                 std::to_string(before) + ", " + std::to_string(after) + " mm)";
      }
    }
  }
  return found;
}

class ExampleStormSplit : public ExampleSplitDates {};

// The storm's water fills valley columns above their river bottom, piles up
// in the slopes' flow lines and lifts the lake above its rim. On the code
// before: the dry months took the top layers of 34 cells below their
// residual water content and the run continued from 30 July took its own
// state for a recalibration; the end state of the storm's day held water
// standing 29 m above a cell's neighbours (35,647 mm; 13,776 mm refused as
// a start state); and 34 valley cells gave their river under 1 mm on the
// storm's day and 84 to 132 mm the next.
TEST_F(ExampleStormSplit, AStormAfterADryMonthSplitAroundItIsTheOneRun) {
  const SplitProgram p{"small_basin.ctl", "output", false, {}};
  prepare = dryJuneAndJulyThenAStorm;
  const DayOfYear start{1, 6}, end{5, 8};
  const fs::path one = root.path() / "one";
  if (!runPart(p, one, start, end)) return;
  EXPECT_NE(readTextFile((one / "precipitation.dat").string()).find("2003 7 31 24 250.0"),
            std::string::npos);
  for (const char* table : {"valley_exfiltration.txt", "lake_exfiltration.txt"}) {
    SCOPED_TRACE(table);
    // The rows from 1 June: the storm's is that of 31 July.
    EXPECT_EQ(riverLumpsAfterTheStorm(readTextFile((one / "output" / table).string()), 60), "");
  }
  const DayOfYear splits[][2] = {{{30, 7}, {31, 7}}, {{31, 7}, {1, 8}}, {{1, 8}, {2, 8}}};
  for (const auto& split : splits) {
    const DayOfYear& last = split[0];
    SCOPED_TRACE("split after " + std::to_string(last.day) + "." + std::to_string(last.month));
    const fs::path base = root.path() / std::to_string(last.day);
    const fs::path first = base / "first", second = base / "second";
    if (!runPart(p, first, start, last)) continue;
    EXPECT_EQ(layersBelowTheirResidualWaterContent(first / p.output, first), "");
    EXPECT_EQ(waterStandingAboveItsNeighbours(first / p.output, first), "");
    const std::set<std::string> carried = carryEndState(p, first, second);
    if (!runPart(p, second, split[1], end)) continue;
    // The model's own state is read back as it stands: no WARNING.
    const std::string diagnostics = readTextFile((second / "Halvo_Diag.xml").string());
    EXPECT_EQ(halvo_test::countOf(diagnostics, "<line level=\"2\""), 0) << diagnostics.substr(0, 3000);
    expectSecondPartIsTheOneRun(p, one, second, carried, last, split[1].day == 1);
  }
}

// Three weeks of hard frost, then 80 mm of rain and a thaw (hardFrostThenAThaw),
// split in the frost, on the eve of the rain, on its day and as the banks
// thaw: the soil's ice and heat are carried with its water, so each second
// part reads the first's end state back without a word and goes on as the
// one run, and no part gives its rivers a day's lump of water from frozen
// banks. While the river counted ice as water, the one run's valley cells
// gave their river 89 to 90 mm on 7 and 8 February after a day under 0.5 mm.
TEST_F(ExampleStormSplit, AFrostAndAThawSplitInTheFrostAndAsItThawsIsTheOneRun) {
  const SplitProgram p{"small_basin.ctl", "output", false, {}};
  prepare = halvo_test::hardFrostThenAThaw;
  const DayOfYear start{1, 1}, end{15, 2};
  const fs::path one = root.path() / "one";
  if (!runPart(p, one, start, end)) return;
  for (const char* table : {"valley_exfiltration.txt", "lake_exfiltration.txt"}) {
    SCOPED_TRACE(table);
    // The rows from 1 January: the rain's is that of 2 February.
    EXPECT_EQ(riverLumpsAfterTheStorm(readTextFile((one / "output" / table).string()), 32), "");
  }
  const DayOfYear splits[][2] = {
      {{25, 1}, {26, 1}}, {{1, 2}, {2, 2}}, {{2, 2}, {3, 2}}, {{6, 2}, {7, 2}}};
  for (const auto& split : splits) {
    const DayOfYear& last = split[0];
    SCOPED_TRACE("split after " + std::to_string(last.day) + "." + std::to_string(last.month));
    const fs::path base =
        root.path() / (std::to_string(last.day) + "_" + std::to_string(last.month));
    const fs::path first = base / "first", second = base / "second";
    if (!runPart(p, first, start, last)) continue;
    const std::set<std::string> carried = carryEndState(p, first, second);
    if (!runPart(p, second, split[1], end)) continue;
    const std::string diagnostics = readTextFile((second / "Halvo_Diag.xml").string());
    EXPECT_EQ(halvo_test::countOf(diagnostics, "<line level=\"2\""), 0)
        << diagnostics.substr(0, 3000);
    expectSecondPartIsTheOneRun(p, one, second, carried, last, split[1].day == 1);
  }
}

}  // namespace
