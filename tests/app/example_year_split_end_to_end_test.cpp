// The example's year run as two runs, the second going on from the first
// one's output folder, is the one-year run: every row the two runs write to
// their tables, every end state and every grid of the second half (its
// months' sums and means included) are those of the stored reference
// outputs, which hold the one-year run (ExampleBasinReference compares it
// with a fresh run). The first run ends on 30 June: the forest has leafed
// out, the arable land is irrigated every third day from the lake (1 July
// is such a day), water runs over the slopes and the lake holds water.
//
// The second run changes nothing but its start day: the example reads its
// start state from its own folder and writes every state it reads at its
// end, so the first run's end state is every file of its output folder
// that the example folder holds as a start state.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::readTextFile;
using halvo_test::replaceOnce;

using halvo_test::kTwoPassiveThreads;

constexpr std::size_t kFirstHalfDays = 181;   // 1 January to 30 June 2003
constexpr std::size_t kSecondHalfDays = 184;  // 1 July to 31 December

struct SplitYear {
  const char* control;      // control file of the example folder
  const char* output;       // its output folder
  fs::path reference;       // the stored outputs of its one-year run
  bool topmodel;            // halvovcz
  // Grids that sum or take the largest value over the run: each run starts
  // them anew.
  std::set<std::string> runTotals;
};

class ExampleYearSplit : public ::testing::Test {
 protected:
  halvo_test::CommandResult run(const SplitYear& s, const fs::path& folder) const {
    return s.topmodel ? halvo_test::runHalvovczIn(folder, s.control, kTwoPassiveThreads)
                      : halvo_test::runHalvovzoIn(folder, s.control, kTwoPassiveThreads);
  }

  // Runs the two halves; false after a failure.
  bool runHalves(const SplitYear& s) {
    for (const fs::path& folder : {first, second}) {
      fs::create_directories(folder);
      halvo_test::copyExampleBasin(folder);
      fs::create_directories(folder / s.output);
    }
    std::string control = readTextFile((first / s.control).string());
    replaceOnce(control, "31      end day\n12      end month", "30      end day\n6       end month");
    halvo_test::writeTextFile((first / s.control).string(), control);
    control = readTextFile((second / s.control).string());
    replaceOnce(control, "1       start day\n1       start month",
                "1       start day\n7       start month");
    halvo_test::writeTextFile((second / s.control).string(), control);
    if (::testing::Test::HasFatalFailure()) return false;

    const auto firstRun = run(s, first);
    EXPECT_EQ(firstRun.exitCode, 0) << halvo_test::outputTail(firstRun.output);
    if (firstRun.exitCode != 0) return false;
    for (const auto& entry : fs::directory_iterator(first / s.output)) {
      const fs::path name = entry.path().filename();
      if (fs::exists(halvo_test::kExampleBasin / name)) {
        fs::copy_file(entry.path(), second / name, fs::copy_options::overwrite_existing);
        carried.insert(name.string());
      }
    }
    const auto secondRun = run(s, second);
    EXPECT_EQ(secondRun.exitCode, 0) << halvo_test::outputTail(secondRun.output);
    return secondRun.exitCode == 0;
  }

  // Every row of every table of `folder`'s outputs, a row a day, is the
  // reference's row of that date. Returns the number of tables with rows.
  int expectRowsOfTheOneRun(const SplitYear& s, const fs::path& folder, std::size_t days) {
    int tables = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      if (extension != ".sta" && extension != ".txt") continue;
      if (carried.count(name) > 0 || !fs::exists(s.reference / name)) continue;
      SCOPED_TRACE(folder.parent_path().filename().string() + "/" + name);
      const auto expected = halvo_test::tableRowsByDate(readTextFile((s.reference / name).string()));
      const std::string text = readTextFile(entry.path().string());
      const auto rows = halvo_test::tableRowsByDate(text);
      if (rows.size() <= 1) continue;  // a table without rows (off in the example)
      ++tables;
      EXPECT_EQ(rows.size(), days + 1);  // the heading and a row a day
      // Day by day: the first row that departs is the one shown.
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("----------", 0) == 0) break;
        if (line.rfind("20", 0) != 0) continue;
        const std::string date = halvo_test::tableRowsByDate(line).rbegin()->first;
        const auto found = expected.find(date);
        if (found == expected.end() || !halvo_test::textsMatch(found->second, line)) {
          ADD_FAILURE() << date << "\none run:\n"
                        << (found == expected.end() ? "(no row)\n" : found->second)
                        << "split:\n" << line;
          break;
        }
      }
    }
    return tables;
  }

  void expectSplitYearIsTheOneRun(const SplitYear& s) {
    EXPECT_GT(expectRowsOfTheOneRun(s, first / s.output, kFirstHalfDays), 20);
    EXPECT_GT(expectRowsOfTheOneRun(s, second / s.output, kSecondHalfDays), 20);

    // Every other file of the second run: the end states (the storage
    // content file and every state grid, the ones the first run handed on
    // among them), the last day's grids and the grids of its months.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(second / s.output)) {
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      const bool table = (extension == ".sta" || extension == ".txt") && carried.count(name) == 0;
      if (table || s.runTotals.count(name) > 0) continue;
      ++files;
      if (!fs::exists(s.reference / name)) {
        ADD_FAILURE() << name << " is not in " << s.reference;
        continue;
      }
      const std::vector<std::string> differences =
          halvo_test::compareOutputFile(s.reference / name, entry.path());
      EXPECT_TRUE(differences.empty()) << differences.front();
    }
    EXPECT_GT(files, 40);
    EXPECT_GT(carried.size(), 15u);
  }

  // The largest cell of a text grid the first run wrote.
  double largestOfFirstRun(const SplitYear& s, const std::string& name) const {
    double largest = -1e300;
    for (double v : halvo_test::asciiGridValues((first / s.output / name).string())) {
      largest = std::max(largest, v);
    }
    return largest;
  }

  halvo_test::TempDir root;
  fs::path first = root.path() / "first";
  fs::path second = root.path() / "second";
  std::set<std::string> carried;  // the end state the first run handed on
};

TEST_F(ExampleYearSplit, HalvovzoGoesOnFromItsOwnOutputFolderAsTheOneYearRun) {
  const SplitYear s{"small_basin.ctl", "output", halvo_test::kExampleReferenceOutputs, false, {}};
  if (!runHalves(s)) return;
  // The states that matter were there to be carried: the forest leafed out
  // (its day of the year), water runs over the slopes, and the lake offers
  // the water that irrigates subbasin 1 on the first day of the second half.
  EXPECT_GT(largestOfFirstRun(s, "Pheno_start1.asc"), 60.0);
  EXPECT_GT(largestOfFirstRun(s, "surfstor.asc"), 0.0);
  EXPECT_TRUE(halvo_test::contains(readTextFile((first / "output" / "soil_storage.txt_0").string()),
                                   "(irrigation water offered by the reservoirs [component 0])"));
  const auto irrigated = halvo_test::tableRowsByDate(
      readTextFile((second / "output" / "irrigation_from_rivers.sta").string()));
  ASSERT_EQ(irrigated.count("2003 7 1 24 "), 1u);
  std::istringstream firstDay(irrigated.at("2003 7 1 24 "));
  std::string date[4];
  double subbasin1 = 0.0;  // [mm]
  firstDay >> date[0] >> date[1] >> date[2] >> date[3] >> subbasin1;
  EXPECT_GT(subbasin1, 0.0);
  expectSplitYearIsTheOneRun(s);
}

TEST_F(ExampleYearSplit, HalvovczGoesOnFromItsOwnOutputFolderAsTheOneYearRun) {
  const SplitYear s{"small_basin_topmodel.ctl", "output_topmodel",
                    halvo_test::kExampleTopmodelReferenceOutputs, true,
                    {"qd.sum", "qi.sum", "infex.sum", "peakflow.asc"}};
  if (!runHalves(s)) return;
  EXPECT_GT(largestOfFirstRun(s, "Pheno_start1_topmodel.asc"), 60.0);
  expectSplitYearIsTheOneRun(s);
}

}  // namespace
