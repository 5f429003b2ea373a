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

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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
    if (!fs::exists(folder / p.control)) halvo_test::copyExampleBasin(folder);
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
    // The first part's end state: every file of its output folder that the
    // example holds as a start state.
    fs::create_directories(second);
    halvo_test::copyExampleBasin(second);
    std::set<std::string> carried;
    for (const auto& entry : fs::directory_iterator(first / p.output)) {
      const fs::path name = entry.path().filename();
      if (!fs::exists(halvo_test::kExampleBasin / name)) continue;
      fs::copy_file(entry.path(), second / name, fs::copy_options::overwrite_existing);
      carried.insert(name.string());
    }
    EXPECT_GT(carried.size(), 15u);
    if (!runPart(p, second, w.firstOfSecond, w.end)) return;

    const bool splitAtMonthEnd = w.firstOfSecond.day == 1;
    int tables = 0, grids = 0;
    for (const auto& entry : fs::directory_iterator(second / p.output)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      const fs::path expected = one / p.output / name;
      if (p.runTotals.count(name) > 0) continue;
      // Monthly grids of the month the split falls in are another matter:
      // each part sums its own days of it.
      if (!splitAtMonthEnd && isMonthlyGridOf(name, w.lastOfFirst.month)) continue;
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

}  // namespace
