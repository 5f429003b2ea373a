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
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::Program;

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

// The layered snow on, its stacks written at the end of the run.
void switchLayeredSnowOn(BadInputBasin& basin) {
  basin.replace(
      "small_basin.ctl",
      "[LayeredSnowModel]\n0               layered snow off: the snow model keeps its own snow "
      "cover\n",
      "[LayeredSnowModel]\n"
      "1               layered snow on\n"
      "1               method\n"
      "500             largest density [kg/m3]\n"
      "500             largest density [kg/m3]\n"
      "-1              temperature of fresh snow below the air [K]\n"
      "0.5             drainage density of the snow layers [1/m]\n"
      "0.5             water holding capacity of the snow [-]\n"
      "1               effect of ice on the snow layers' water functions\n"
      "1               effect of ice on the soil layers' water functions\n"
      "swes.stack\n3\nswel.stack\n3\ntempsnow.stack\n3\nthetasnow.stack\n3\n"
      "hhydsnow.stack\n3\nhgeosnow.stack\n3\nqusnow.stack\n0\nthicksnow.stack\n3\n"
      "denssnow.stack\n3\nuppersnow.asc\n3\n"
      "[LayeredSnowProperties]\n"
      "1\n"
      "1 snow { method = MultipleHorizons; layers = 3; ksat = 1e-2; theta_sat = 0.9; "
      "theta_res = 0.02; alpha = 10; Par_n = 2;\n  thickness = 0.1; DryDensity = 300; }\n");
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
      "this run starts its layered snow from the computed start (no snow)", "thetasnow.stack"};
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
         for (const char* stack : {"swes.stack", "swel.stack", "tempsnow.stack", "thetasnow.stack",
                                   "hhydsnow.stack", "hgeosnow.stack", "thicksnow.stack",
                                   "denssnow.stack", "uppersnow.asc"}) {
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

}  // namespace
