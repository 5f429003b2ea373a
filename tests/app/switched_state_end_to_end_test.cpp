// The layered-soil program on the example basin (three days of its weather)
// continuing from a state that another configuration wrote: groundwater flow
// or the layered snow switched between the runs (a sensitivity run). Each
// either runs, starting what the state cannot give from its computed start
// with a WARNING that says so, or stops naming the configuration the state
// belongs to and the flag that starts it afresh.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "app/layered_snow_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::switchLayeredSnowOn;
using halvo_test::writeTextFile;

constexpr const char* kSwitchedStorageFile = "soil_storage.txt_0";

// The soil's state files and the storage content file that a run writes
// at its end and the next reads back.
const char* const kSoilStateFiles[] = {"theta.stack", "hhyd.stack",  "hgeo.stack",
                                       "temper.stack", "gwstand.asc", "gwtheta.asc",
                                       "gwlevel.asc", "deltagw.asc", "pond.asc",
                                       kSwitchedStorageFile};

void switchGroundwaterFlow(BadInputBasin& basin, bool on) {
  basin.replace("small_basin.ctl", on ? "[groundwater_flow]\n0" : "[groundwater_flow]\n1",
                on ? "[groundwater_flow]\n1" : "[groundwater_flow]\n0");
}

// Runs the basin as it stands, then makes its end state the start state of
// the next run: a state file the run did not write is not there.
void runAndKeepEndState(BadInputBasin& basin) {
  const BadInputRun first = basin.run(Program::halvovzo);
  ASSERT_EQ(first.exitCode, 0) << halvo_test::outputTail(first.output);
  const std::filesystem::path folder = std::filesystem::path(basin.file("")).parent_path();
  for (const char* name : kSoilStateFiles) {
    const std::filesystem::path written = folder / "output" / name;
    if (!std::filesystem::exists(written)) {
      std::filesystem::remove(folder / name);
      continue;
    }
    std::filesystem::copy_file(written, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// Runs the basin as it stands, then makes every file of its end state that
// the example holds as a start state, and the stacks of its layered snow,
// the start state of the next run.
void runAndKeepWholeEndState(BadInputBasin& basin) {
  const BadInputRun first = basin.run(Program::halvovzo);
  ASSERT_EQ(first.exitCode, 0) << halvo_test::outputTail(first.output);
  const std::filesystem::path folder = std::filesystem::path(basin.file("")).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder / "output")) {
    const std::filesystem::path name = entry.path().filename();
    const bool snowStack =
        std::find(std::begin(halvo_test::kLayeredSnowStateFiles),
                  std::end(halvo_test::kLayeredSnowStateFiles),
                  name.string()) != std::end(halvo_test::kLayeredSnowStateFiles);
    if (!std::filesystem::exists(halvo_test::kExampleBasin / name) && !snowStack) {
      continue;
    }
    std::filesystem::copy_file(entry.path(), folder / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The layered snow off again, as the example has it.
void switchLayeredSnowOff(BadInputBasin& basin) {
  std::string control = readTextFile(basin.file("small_basin.ctl"));
  const std::size_t from = control.find("[LayeredSnowModel]\n");
  const std::size_t to = control.find("}\n", control.find("[LayeredSnowProperties]")) + 2;
  ASSERT_NE(from, std::string::npos);
  control.replace(from, to - from,
                  "[LayeredSnowModel]\n0               layered snow off: the snow model keeps its "
                  "own snow cover\n");
  writeTextFile(basin.file("small_basin.ctl"), control);
}

// The first line of [heat_transfer], its switch.
void switchHeatTransfer(BadInputBasin& basin, bool on) {
  const char* const line = "heat transfer in the soil (freezing and thawing) on";
  basin.replace("small_basin.ctl", std::string(on ? "0" : "1") + "               " + line,
                std::string(on ? "1" : "0") + "               " + line);
}

// The storage content file as a run before these lines were written left
// it: without the lines that say which sub-models its run had.
void dropStoredSwitches(BadInputBasin& basin) {
  for (const char* line : {"1 (groundwater flow)\n", "0 (layered snow)\n", "1 (heat transfer)\n"}) {
    basin.replace(kSwitchedStorageFile, line, "");
  }
}

struct SwitchedStateCase {
  const char* what;
  std::function<void(BadInputBasin&)> prepare;
  // Fragments of each WARNING the run must write exactly once.
  std::vector<std::vector<std::string>> warnings;
};

TEST(SwitchedStateEndToEnd, ASubModelSwitchedBetweenRunsStartsFromItsComputedStartWithAWarning) {
  const std::vector<std::string> riverFlowUnused = {
      kSwitchedStorageFile, "holds the river flow of 2 subbasins for the groundwater flow",
      "off in this run ([groundwater_flow]): it is not used"};
  const std::vector<std::string> riverFlowMissing = {
      kSwitchedStorageFile, "was written without groundwater flow ([groundwater_flow])",
      "the river flow of 2 subbasins starts from its computed start"};
  const std::vector<std::string> baseflowRestarted = {
      "deltagw.asc (baseflow) was written without groundwater flow", "this run has it on",
      "the exchange with the aquifer starts from 0"};
  const std::vector<std::string> baseflowFromTable = {
      "deltagw.asc (baseflow) was written with groundwater flow", "this run has it off",
      "the baseflow starts from the groundwater table"};
  const std::vector<std::string> snowRestarted = {
      kSwitchedStorageFile, "was written by a run without [LayeredSnowModel]",
      "this run starts its layered snow from the computed start (no pack of its own: the snow "
      "cover the snow model starts from becomes its pack)",
      "thetasnow.stack"};
  const std::vector<std::string> heatRestarted = {
      kSwitchedStorageFile, "was written by a run without [heat_transfer]",
      "this run starts its soil temperatures from the computed start (linear from the air to "
      "the lower boundary)",
      "temper.stack"};
  const SwitchedStateCase cases[] = {
      {"groundwater flow off from the example's stored state",
       [](BadInputBasin& b) { switchGroundwaterFlow(b, false); },
       {riverFlowUnused, baseflowFromTable}},
      {"groundwater flow off from a state of an older layout",
       [](BadInputBasin& b) {
         dropStoredSwitches(b);
         switchGroundwaterFlow(b, false);
       },
       {riverFlowUnused}},
      {"groundwater flow on again from a state written without it",
       [](BadInputBasin& b) {
         switchGroundwaterFlow(b, false);
         runAndKeepEndState(b);
         switchGroundwaterFlow(b, true);
         b.replace("small_basin.ctl",
                   "1               initial heads read from gwhead1.asc",
                   "0               initial heads read from gwhead1.asc");
       },
       {riverFlowMissing, baseflowRestarted}},
      {"layered snow on from the example's stored state",
       [](BadInputBasin& b) { switchLayeredSnowOn(b); }, {snowRestarted}},
      {"heat transfer on again from a state written without it",
       [](BadInputBasin& b) {
         switchHeatTransfer(b, false);
         runAndKeepEndState(b);
         switchHeatTransfer(b, true);
       },
       {heatRestarted}},
      {"heat transfer off from the example's stored state",
       [](BadInputBasin& b) { switchHeatTransfer(b, false); }, {}},
      // The valid side: a state of the same configuration reads back whole.
      {"the example's stored state as it is", [](BadInputBasin&) {}, {}},
      {"layered snow on from a state written with it",
       [](BadInputBasin& b) {
         switchLayeredSnowOn(b);
         runAndKeepEndState(b);
         for (const char* stack : halvo_test::kLayeredSnowStateFiles) {
           const std::filesystem::path folder =
               std::filesystem::path(b.file("")).parent_path();
           std::filesystem::copy_file(folder / "output" / stack, folder / stack,
                                      std::filesystem::copy_options::overwrite_existing);
         }
       },
       {}},
  };
  const std::vector<std::vector<std::string>> anySwitch = {
      riverFlowUnused,   riverFlowMissing, baseflowRestarted,
      baseflowFromTable, snowRestarted,    heatRestarted};
  for (const SwitchedStateCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.prepare(basin);
    if (::testing::Test::HasFatalFailure()) return;
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    for (const std::vector<std::string>& warning : anySwitch) {
      const bool expected = std::find(c.warnings.begin(), c.warnings.end(), warning) !=
                            c.warnings.end();
      EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, warning), expected ? 1U : 0U)
          << warning.front() << " " << warning[1];
    }
  }
}

// A stored soil state without the stacks of the layered snow or of the soil
// temperatures, from a file that does not say whether its run had them,
// cannot start them: the run stops naming the missing stack and the flag
// that starts the soil and the sub-model afresh.
TEST(SwitchedStateEndToEnd, AnOlderStateWithoutTheStacksOfASwitchedSubModelNamesTheReadFlag) {
  struct OlderStateCase {
    const char* what;
    std::function<void(BadInputBasin&)> prepare;
    std::vector<std::string> message;
  };
  const OlderStateCase cases[] = {
      {"layered snow switched on", switchLayeredSnowOn,
       {"error opening thetasnow.stack", "holds no layered snow",
        "a state written without [LayeredSnowModel] belongs to another configuration",
        "read flag 0 of [unsatzon_model] starts the soil and its layered snow afresh"}},
      {"heat transfer on, the state without soil temperatures",
       [](BadInputBasin& b) {
         std::filesystem::remove(b.file("temper.stack"));
       },
       {"error opening temper.stack", "holds no soil temperatures",
        "a state written without [heat_transfer] belongs to another configuration",
        "read flag 0 of [unsatzon_model] starts the soil and its soil temperatures afresh"}},
  };
  for (const OlderStateCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    dropStoredSwitches(basin);
    c.prepare(basin);
    halvo_test::expectStopWithFatalEntry(basin, Program::halvovzo, 21, c.message);
  }
}

// The snow of a state stays in the model when the layered snow is switched
// between the runs. Switched on from the example's stored state (121.8 mm of
// snow over the basin, no layers): the stored snow cover becomes the layered
// snow's first pack, and the first day keeps the snow of the run without the
// switch (the cover was gone on the first day, 93 mm infiltrating). Switched
// off again from a state the layered snow wrote: the pack's water goes on in
// the snow cover that state holds, the first day's snow balance closes over
// it, and a WARNING says so.
TEST(SwitchedStateEndToEnd, TheSnowOfAStateStaysWhenTheLayeredSnowIsSwitched) {
  const std::vector<std::string> handedOver = {
      "the layered snow ([LayeredSnowModel]) starts without a pack of its own",
      "the snow cover the snow model starts from (snow_solid.asc, snow_liquid.asc) becomes its "
      "pack",
      " mm of liquid water over the basin"};
  {
    SCOPED_TRACE("layered snow switched on");
    BadInputBasin plain;
    const BadInputRun plainRun = halvo_test::runExpectingStatus(plain, Program::halvovzo, 0);
    BadInputBasin basin;
    switchLayeredSnowOn(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, handedOver), 1U);
    EXPECT_EQ(halvo_test::warningsWithEvery(plainRun.diagnostics, {handedOver[0]}), 0U);
    // The pack holds the whole stored cover [mm over the basin].
    const double stored = halvo_test::meanOf(halvo_test::validGridValues(basin.file("snow_solid.asc")));
    EXPECT_GT(stored, 100.0);
    EXPECT_NEAR(halvo_test::numberInWarning(run.diagnostics, "cells with "), stored, 1e-6 * stored);
    const double plainSnow = halvo_test::firstDayTotal(plainRun, "snow_storage.sta");
    EXPECT_GT(halvo_test::firstDayTotal(run, "snow_storage.sta"), 0.95 * plainSnow);
    EXPECT_LT(halvo_test::firstDayTotal(run, "soil_infilt.sta"), halvo_test::firstDayTotal(plainRun, "soil_infilt.sta") + 0.5);
  }
  {
    SCOPED_TRACE("layered snow switched off again");
    BadInputBasin basin;
    switchLayeredSnowOn(basin);
    std::string control = readTextFile(basin.file("small_basin.ctl"));
    halvo_test::setRunEnd(control, 2, 1);
    // The snow's evaporation, for the balance of the snow cover.
    halvo_test::replaceOnce(control, "evrs.sta 0 ", "evrs.sta 2001 ");
    writeTextFile(basin.file("small_basin.ctl"), control);
    runAndKeepWholeEndState(basin);
    if (::testing::Test::HasFatalFailure()) return;
    control = readTextFile(basin.file("small_basin.ctl"));
    halvo_test::setRunStart(control, 3, 1);
    halvo_test::setRunEnd(control, 3, 1);
    writeTextFile(basin.file("small_basin.ctl"), control);
    switchLayeredSnowOff(basin);
    const BadInputRun run = halvo_test::runExpectingStatus(basin, Program::halvovzo, 0);
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  run.diagnostics,
                  {std::string(kSwitchedStorageFile) + " was written by a run with [LayeredSnowModel]",
                   "the water of its layered snow goes on in the snow cover the snow model starts "
                   "from (snow_solid.asc, snow_liquid.asc"}),
              1U);
    EXPECT_EQ(halvo_test::warningsWithEvery(run.diagnostics, {handedOver[0]}), 0U);
    // The day's snow cover: what the state held, with the day's snow and
    // rain, less its evaporation and outflow [mm over the basin].
    const double held =
        halvo_test::meanOf(halvo_test::validGridValues(basin.file("snow_solid.asc"))) +
        halvo_test::meanOf(halvo_test::validGridValues(basin.file("snow_liquid.asc")));
    EXPECT_GT(held, 100.0);
    const double input = halvo_test::firstDayTotal(run, "p_snow.sta") + halvo_test::firstDayTotal(run, "p_rain.sta");
    const double output = halvo_test::firstDayTotal(run, "evrs.sta") + halvo_test::firstDayTotal(run, "snow_outflow.sta");
    EXPECT_NEAR(halvo_test::firstDayTotal(run, "snow_storage.sta"), held + input - output, 0.02);
  }
}

}  // namespace
