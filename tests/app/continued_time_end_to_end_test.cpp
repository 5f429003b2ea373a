// A run that goes on from a state at another time than the one the state
// ends with, as modellers make them: a daily spin-up continued in hourly
// steps (and an hourly event continued daily), a state continued days after
// it ends or before, a leaf-out day the state cannot have seen. Each either
// runs, starting what the state cannot give from its computed start with a
// WARNING that says so, or stops naming the state's file, what does not fit
// and what to do. The example basin, January, its end state of 4 January.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/reference_outputs.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::readTextFile;

// One program's example: its control file, output folder, storage content
// file and the line of its soil's read flag.
struct TimeProgram {
  const char* control;
  const char* output;
  const char* storageFile;
  const char* readFlagLine;
  bool topmodel;
};

const TimeProgram kLayered{"small_basin.ctl", "output", "soil_storage.txt_0",
                           "               start state: read from the files of the example",
                           false};
const TimeProgram kTopmodel{"small_basin_topmodel.ctl", "output_topmodel", "storage_content.txt",
                            "               start state: read the state grids and "
                            "storage_content.txt",
                            true};

// How a run of January is made.
struct JanuaryRun {
  int startDay = 1;
  int endDay = 4;
  bool hourly = false;
  int readFlag = 1;             // of the soil's start state
  const fs::path* stateOf = nullptr;  // the run whose end state it starts from
};

class ContinuedTime : public ::testing::Test {
 protected:
  // A copy of the example in root/`name` that runs `r` with program `p`.
  fs::path prepare(const TimeProgram& p, const std::string& name, const JanuaryRun& r) {
    const fs::path folder = root.path() / name;
    fs::create_directories(folder);
    halvo_test::copyExampleBasin(folder);
    fs::create_directories(folder / p.output);
    if (r.stateOf != nullptr) {
      for (const auto& entry : fs::directory_iterator(*r.stateOf / p.output)) {
        const fs::path file = entry.path().filename();
        if (fs::exists(halvo_test::kExampleBasin / file)) {
          fs::copy_file(entry.path(), folder / file, fs::copy_options::overwrite_existing);
        }
      }
    }
    std::string control = readTextFile((folder / p.control).string());
    halvo_test::setRunStart(control, r.startDay, 1);
    halvo_test::setRunEnd(control, r.endDay, 1);
    halvo_test::replaceOnce(control, std::string("1") + p.readFlagLine,
                            std::to_string(r.readFlag) + p.readFlagLine);
    if (r.hourly) {
      halvo_test::makeExampleJanuaryHourly(folder);
      halvo_test::replaceOnce(control, "$set $step = 1440", "$set $step = 60");
      halvo_test::replaceOnce(control, "24      start hour", "1       start hour");
    }
    halvo_test::writeTextFile((folder / p.control).string(), control);
    return folder;
  }

  // Runs `p` in `folder`: its exit status, and its diagnostics file.
  struct Ran {
    int exitCode;
    std::string output;
    std::string diagnostics;
  };
  Ran run(const TimeProgram& p, const fs::path& folder) {
    const halvo_test::CommandResult result =
        p.topmodel ? halvo_test::runHalvovczIn(folder, p.control, halvo_test::kTwoPassiveThreads)
                   : halvo_test::runHalvovzoIn(folder, p.control, halvo_test::kTwoPassiveThreads);
    return {result.exitCode, result.output, readTextFile((folder / "Halvo_Diag.xml").string())};
  }

  // Prepares and runs; the test fails unless the run ends with `code` and,
  // for a failure, one FATAL entry holds every one of `fragments`.
  Ran expectRun(const TimeProgram& p, const std::string& name, const JanuaryRun& r, int code,
                const std::vector<std::string>& fragments = {}) {
    const Ran ran = run(p, prepare(p, name, r));
    EXPECT_EQ(ran.exitCode, code) << halvo_test::outputTail(ran.output);
    if (code != 0) {
      int holding = 0;
      for (const std::string& reason : halvo_test::fatalReasons(ran.diagnostics)) {
        bool all = true;
        for (const std::string& part : fragments) all = all && contains(reason, part);
        holding += all ? 1 : 0;
      }
      EXPECT_EQ(holding, 1) << halvo_test::outputTail(ran.diagnostics);
    }
    return ran;
  }

  halvo_test::TempDir root;
};

// A value of the model log of `folder`: the number after `label`.
double logValue(const fs::path& folder, const std::string& label) {
  const std::string log = readTextFile((folder / "modell_0.log").string());
  const std::size_t at = log.find(label);
  if (at == std::string::npos) {
    ADD_FAILURE() << "modell_0.log gives no \"" << label << "\"";
    return 0.0;
  }
  return std::stod(log.substr(at + label.size()));
}

TEST_F(ContinuedTime, ADailyStateGoesOnHourlyWithThePartsKeptInStepsStartedAfresh) {
  const TimeProgram& p = kLayered;
  const fs::path daily = root.path() / "daily";
  expectRun(p, "daily", {1, 4}, 0);

  // Read as a whole, the state's queues and zones would be read in steps
  // they were not written in.
  const std::vector<std::string> whole = {
      "soil_storage.txt_0, section [state_time], line",
      "was written with a time step of 1440 min", "this run&apos;s time step is 60 min",
      "[routing_model]", "[unsatzon_model]", "[SurfaceRoutingModel]", "[snow_model]",
      "set to 3 (now 1)", "or run with a time step of 1440 min"};
  expectRun(p, "hourly_whole", {5, 6, true, 1, &daily}, 71, whole);

  // Read flag 3: the soil from its stacks and grids, the rest as the
  // read switches of snow, groundwater and vegetation say; the parts kept in
  // steps from their computed start.
  const Ran hourly = expectRun(p, "hourly", {5, 6, true, 3, &daily}, 0);
  EXPECT_EQ(halvo_test::warningsWithEvery(
                hourly.diagnostics,
                {"was written with a time step of 1440 min", "this run&apos;s time step is 60 min",
                 "start from their computed start", "not carried into this run"}),
            1U);
  EXPECT_EQ(halvo_test::warningsWithEvery(hourly.diagnostics, {"not the step after it"}), 0U);
  // The soil's water goes on as the daily run left it, 48 hourly steps.
  const fs::path hourlyFolder = root.path() / "hourly";
  const std::pair<const char*, const char*> startAndEnd[] = {
      {"mean soil water content for all cells at model-start: ",
       "mean soil water content for all cells at model-end: "},
      {"soil water content (for control point r=30 c=40) at model-start: ",
       "soil water content (control point r=30 c=40) at model-end: "}};
  for (const auto& [start, end] : startAndEnd) {
    SCOPED_TRACE(start);
    EXPECT_EQ(logValue(hourlyFolder, start), logValue(daily, end));
  }
  const std::string gwstand =
      readTextFile((hourlyFolder / "output" / "soil_gwstand.sta").string());
  EXPECT_EQ(halvo_test::countOf(gwstand, "\n2003\t 1\t"), 48) << gwstand;

  // The other direction: the hourly state continued daily.
  const fs::path hourlyState = hourlyFolder;
  expectRun(p, "daily_again", {7, 8, false, 1, &hourlyState}, 71,
            {"soil_storage.txt_0, section [state_time]", "was written with a time step of 60 min",
             "this run&apos;s time step is 1440 min", "or run with a time step of 60 min"});
}

TEST_F(ContinuedTime, HalvovczRefusesAStateOfAnotherTimeStepWithEveryReadControl) {
  const TimeProgram& p = kTopmodel;
  const fs::path daily = root.path() / "daily";
  expectRun(p, "daily", {1, 4}, 0);
  for (int flag : {1, 2}) {
    SCOPED_TRACE(flag);
    expectRun(p, "hourly" + std::to_string(flag), {5, 6, true, flag, &daily}, 71,
              {"storage_content.txt, section [state_time], line",
               "was written with a time step of 1440 min", "this run&apos;s time step is 60 min",
               "[soil_model]", "(now " + std::to_string(flag) + ")",
               "run with a time step of 1440 min to go on from this state"});
  }
}

// A state of 4 January continued on the 5th goes on as one run; on the 10th
// or the 3rd the run says so, naming both dates, and the January sums start
// with its own first step.
TEST_F(ContinuedTime, AStateContinuedOnAnotherDayThanTheNextSaysSoAndCarriesNoSums) {
  for (const TimeProgram* p : {&kLayered, &kTopmodel}) {
    SCOPED_TRACE(p->control);
    const std::string stem = p->topmodel ? "cz_" : "zo_";
    const fs::path daily = root.path() / (stem + "daily");
    expectRun(*p, stem + "daily", {1, 4}, 0);
    struct DayCase {
      int startDay;
      const char* warned;  // "" none
    };
    const DayCase days[] = {{5, ""},
                            {10, "this run&apos;s first step is 10.1.2003 24 h"},
                            {3, "this run&apos;s first step is 3.1.2003 24 h"}};
    for (const DayCase& c : days) {
      SCOPED_TRACE(c.startDay);
      const Ran ran = expectRun(*p, stem + std::to_string(c.startDay),
                                {c.startDay, c.startDay + 1, false, 1, &daily}, 0);
      const std::vector<std::string> warning = {
          std::string(p->storageFile) + " ends with its step of 4.1.2003 24 h",
          "not the step after it", "the sums and means of 1.2003 of"};
      EXPECT_EQ(halvo_test::warningsWithEvery(ran.diagnostics, {"not the step after it"}),
                *c.warned == '\0' ? 0U : 1U);
      if (*c.warned != '\0') {
        std::vector<std::string> named = warning;
        named.push_back(c.warned);
        EXPECT_EQ(halvo_test::warningsWithEvery(ran.diagnostics, named), 1U);
        EXPECT_EQ(halvo_test::warningsWithEvery(ran.diagnostics, {"holds no sums"}), 0U);
      }
    }
  }
  // The month of a run from the 10th holds its own days only: the gauges'
  // January is that of a run from the 10th without stored sums.
  const fs::path daily = root.path() / "zo_daily";
  expectRun(kLayered, "gap", {10, 31, false, 1, &daily}, 0);
  expectRun(kLayered, "own", {10, 31, false, 1, nullptr}, 0);
  for (const char* grid : {"precipitation_200301.sum", "temperature_200301.mit"}) {
    SCOPED_TRACE(grid);
    const std::vector<std::string> differences = halvo_test::compareOutputFile(
        root.path() / "own" / "output" / grid, root.path() / "gap" / "output" / grid);
    EXPECT_TRUE(differences.empty()) << differences.front();
  }
}

// A leaf-out day after the state's last day has not happened yet: the
// state of 4 January holds none later than day 4. The example's stored
// state stands at the end of a year, after the forest's reset on day 330:
// a leaf-out of day 100 there is one the reset cleared, and the run starts
// that cell as the reset leaves it (its end state holds -1), with a
// WARNING, where it used to take day 100 as this year's leaf-out.
TEST_F(ContinuedTime, ALeafOutDayAfterTheStatesLastDayStopsTheRun) {
  const auto [row, col] = halvo_test::firstBasinCell();
  const auto setLeafOut = [&](const fs::path& file, const std::string& day) {
    halvo_test::writeTextFile(
        file.string(), halvo_test::withGridCells(readTextFile(file.string()),
                                                 [&](int r, int c, const std::string& old) {
                                                   return r == row && c == col ? day : old;
                                                 }));
  };
  const std::string place = "row " + std::to_string(row) + ", col " + std::to_string(col);
  for (const TimeProgram* p : {&kLayered, &kTopmodel}) {
    SCOPED_TRACE(p->control);
    const std::string grid = p->topmodel ? "Pheno_start1_topmodel.asc" : "Pheno_start1.asc";
    const fs::path daily = prepare(*p, "daily", {1, 4});
    ASSERT_EQ(run(*p, daily).exitCode, 0);
    struct LeafCase {
      const char* day;
      bool fromStoredExample;
      int code;
    };
    for (const LeafCase c : {LeafCase{"100", false, 22}, LeafCase{"5", false, 22},
                             LeafCase{"4", false, 0}, LeafCase{"100", true, 0}}) {
      SCOPED_TRACE(std::string(c.day) + (c.fromStoredExample ? " in the example's state" : ""));
      const fs::path folder = prepare(*p, "leaf", {c.fromStoredExample ? 1 : 5, 5, false, 1,
                                                   c.fromStoredExample ? nullptr : &daily});
      setLeafOut(folder / grid, c.day);
      const Ran ran = run(*p, folder);
      EXPECT_EQ(ran.exitCode, c.code) << halvo_test::outputTail(ran.output);
      EXPECT_EQ(halvo_test::warningsWithEvery(
                    ran.diagnostics,
                    {grid + " (Pheno_start1): the leaf-out day of 1 cell of the model area",
                     "(first: day 100 in " + place + ", land use 1 forest, reset on day 330)"}),
                c.fromStoredExample ? 1U : 0U)
          << halvo_test::outputTail(ran.diagnostics);
      if (c.fromStoredExample) {
        std::string ended;
        halvo_test::withGridCells(readTextFile((folder / p->output / grid).string()),
                                  [&](int r, int col2, const std::string& value) {
                                    if (r == row && col2 == col) ended = value;
                                    return value;
                                  });
        EXPECT_EQ(ended, "-1");
      }
      if (c.code != 0) {
        EXPECT_TRUE(contains(ran.diagnostics, grid + " (Pheno_start1) holds " + c.day + " in " +
                                                   place))
            << halvo_test::outputTail(ran.diagnostics);
        EXPECT_TRUE(contains(ran.diagnostics, "from 1 to 4 (day of the year of the leaf-out; the "
                                              "state&apos;s last step is 4.1.2003 24 h"));
      }
      fs::remove_all(folder);
    }
    fs::remove_all(daily);
  }
}

}  // namespace
