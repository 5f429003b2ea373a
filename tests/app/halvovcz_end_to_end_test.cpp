// Runs the built halvovcz program: its command line, the example basin's
// TOPMODEL control file end to end (the first ten days of its weather, the
// first of them dry), the Ctrl-C menu and the refusal of infiltration without the soil model.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::ChildProcess;
using halvo_test::CommandResult;
using halvo_test::contains;
using halvo_test::countOf;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

using halvo_test::kTopmodelControl;
constexpr const char* kOutput = "output_topmodel";

// The example basin in a temporary folder with its weather cut after ten
// days.
class TopmodelBasin {
 public:
  TopmodelBasin() {
    halvo_test::copyExampleBasin(folder_.path());
    std::filesystem::create_directory(folder_.path() / kOutput);
    halvo_test::cutExampleInputsAfter(folder_.path(), "2003  1 10 24");
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  std::string output(const std::string& name) const {
    return readTextFile(file(std::string(kOutput) + "/" + name));
  }
  // Replaces the first `from` after the section head `section`.
  void edit(const std::string& section, const std::string& from, const std::string& to) {
    std::string text = readTextFile(file(kTopmodelControl));
    const std::size_t at = text.find(from, text.find(section));
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeTextFile(file(kTopmodelControl), text);
  }
  CommandResult run(int threads) const {
    return halvo_test::runHalvovczIn(folder_.path(), kTopmodelControl,
                                     "OMP_NUM_THREADS=" + std::to_string(threads));
  }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempDir folder_;
};

// One run with one thread and one with four, shared by the tests below.
class HalvovczExample : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    oneThread_ = std::make_unique<TopmodelBasin>();
    fourThreads_ = std::make_unique<TopmodelBasin>();
    oneThreadRun_ = oneThread_->run(1);
    fourThreadsRun_ = fourThreads_->run(4);
  }
  static void TearDownTestSuite() {
    oneThread_.reset();
    fourThreads_.reset();
  }
  static std::unique_ptr<TopmodelBasin> oneThread_;
  static std::unique_ptr<TopmodelBasin> fourThreads_;
  static CommandResult oneThreadRun_;
  static CommandResult fourThreadsRun_;
};
std::unique_ptr<TopmodelBasin> HalvovczExample::oneThread_;
std::unique_ptr<TopmodelBasin> HalvovczExample::fourThreads_;
CommandResult HalvovczExample::oneThreadRun_;
CommandResult HalvovczExample::fourThreadsRun_;

TEST_F(HalvovczExample, RunsToTheEndWithItsSoilRoutingAndEndStates) {
  ASSERT_EQ(oneThreadRun_.exitCode, 0) << oneThreadRun_.output;
  const std::string& out = oneThreadRun_.output;
  EXPECT_TRUE(contains(out, "Version: Topmodel "));
  EXPECT_TRUE(contains(out, "end of initialization reached..."));
  EXPECT_TRUE(contains(out, "infiltration_model 10.1.2003"));
  EXPECT_TRUE(contains(out, "end of simulation reached successfully!"));
  EXPECT_TRUE(contains(out, "exitcode 0"));
  EXPECT_FALSE(contains(out, "FATAL"));
  // Subbasin runoff reaches routing every day.
  const std::string routed = oneThread_->output("routed_discharge.sta");
  EXPECT_TRUE(contains(routed, "\n2003\t 1\t10\t24\t")) << routed.substr(0, 400);
  const std::string runoff = oneThread_->output("qg.sta");
  EXPECT_TRUE(contains(runoff, "\n2003\t 1\t10\t24\t")) << runoff.substr(0, 400);
  EXPECT_TRUE(contains(oneThread_->output("infex.sta"), "\n2003\t 1\t10\t24\t"));
  // End states: routing's section first, then the soil model's, then snow's.
  const std::string storage = oneThread_->output("storage_content.txt");
  const std::size_t soil = storage.find("[soil_model]\n");
  ASSERT_NE(soil, std::string::npos) << storage.substr(0, 400);
  EXPECT_LT(soil, storage.find("[snow_model]\n"));
  const std::size_t routing = storage.find("[routing_model]");
  if (routing != std::string::npos) {
    EXPECT_LT(routing, soil);
  }
}

TEST_F(HalvovczExample, OutputsAreTheSameWithOneAndFourThreads) {
  ASSERT_EQ(oneThreadRun_.exitCode, 0) << oneThreadRun_.output;
  ASSERT_EQ(fourThreadsRun_.exitCode, 0) << fourThreadsRun_.output;
  int compared = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(oneThread_->path() / kOutput)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(oneThread_->output(name), fourThreads_->output(name)) << name;
    ++compared;
  }
  EXPECT_GT(compared, 20);
}

TEST_F(HalvovczExample, TheDryFirstDayRunsOffOnlyWhatTheYearsEndLeftDraining) {
  // 1 January brings neither rain nor melt. The example starts from the
  // state its year ends with, so every subbasin's runoff is what its stores
  // carry over: the baseflow (fast and slow) and the little direct flow and
  // interflow still draining from the last days of December, a fraction of
  // a millimetre like the gauge's 0.17 m3/s, and the outlet passes about
  // that, not a flood drained from the start state.
  ASSERT_EQ(oneThreadRun_.exitCode, 0) << oneThreadRun_.output;
  const auto firstDay = [&](const char* table) {
    const std::vector<std::vector<double>> rows =
        halvo_test::subbasinValues(oneThread_->output(table));
    return rows.empty() ? std::vector<double>{} : rows.front();
  };
  const std::vector<double> rain = firstDay("p_rain.sta");
  const std::vector<double> total = firstDay("qg.sta");
  const std::vector<double> baseflow = firstDay("qb.sta");  // fast and slow baseflow
  const std::vector<double> direct = firstDay("qd.sta");
  ASSERT_EQ(total.size(), 3u);
  ASSERT_EQ(baseflow.size(), 3u);
  ASSERT_EQ(direct.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(rain[i], 0.0) << i;
    EXPECT_GE(direct[i], 0.0) << i;
    EXPECT_LT(direct[i], 0.5) << "subbasin " << i + 1;  // [mm] what December left in transit
    EXPECT_GE(total[i], baseflow[i]) << "subbasin " << i + 1;
    EXPECT_GT(baseflow[i], 0.0) << i;
    EXPECT_LT(total[i], 2.0) << "subbasin " << i + 1;  // [mm]
  }
  // The routed-discharge table's last column is the outlet (subbasin 3).
  const std::vector<double> outlet =
      halvo_test::basinTotals(oneThread_->output("routed_discharge.sta"));  // [m3/s]
  ASSERT_FALSE(outlet.empty());
  EXPECT_LT(outlet.front(), 1.0) << "m3/s at the outlet";
}

TEST(HalvovczCommandLine, WithoutAControlFileItShowsItsUsageAndEnds2) {
  struct Case {
    const char* arguments;
  };
  // Options alone, also repeated, name no control file.
  const Case cases[] = {{""},
                        {"-diaglevel:INFO"},
                        {"-diagfile:a.xml -diagfile:b.xml -diaglevel:info -diaglevel:ERROR"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempDir dir;
    const CommandResult result = halvo_test::runHalvovczIn(dir.path(), c.arguments);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_TRUE(contains(result.output, "Version: Topmodel 1.0"));
    EXPECT_TRUE(contains(result.output,
                         "usage: halvovc[o]<32|64> <1st cntrl-file> [<2nd cntrl-file> ... "
                         "[n-th cntrl-file]] [-diagfile:<diagnostics_file> "
                         "[-diaglevel:<FATAL|ERROR|WARNING|INFO|DEBUG>]]"));
    EXPECT_FALSE(contains(result.output, "-dumpmode"));
    EXPECT_TRUE(contains(result.output, "Program aborted with exit code 2"));
  }
}

TEST(HalvovczCommandLine, InfiltrationWithoutTheSoilModelStopsWith47) {
  TopmodelBasin basin;
  basin.edit("[soil_model]", "1               flow control", "0               flow control");
  const CommandResult result = basin.run(2);
  EXPECT_EQ(result.exitCode, 47) << result.output;
  EXPECT_TRUE(contains(result.output, "the infiltration model runs only with the soil model, and the soil model is switched off"));
  EXPECT_TRUE(contains(result.output, "exceptions in ModellApplication::init() caught!"));
  EXPECT_FALSE(std::filesystem::exists(basin.file("output_topmodel/storage_content.txt")));
}

TEST(HalvovczCtrlC, TheMenuAnswerDecidesHowTheRunEnds) {
  struct Case {
    const char* name;
    const char* answer;
    int exitCode;
    bool reachesTheEnd;
  };
  const Case cases[] = {
      {"1: cancel with the next interval", "1\n", 99, false},
      {"2: cancel now", "2\n", 98, false},
      {"3: flush and go on", "3\n", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TopmodelBasin basin;
    ChildProcess program(HALVOVCZ_PATH, {kTopmodelControl}, basin.path().string(),
                         halvo_test::StandardInput::terminal);
    // The program blocks on its full output pipe while the test does not
    // read, so the Ctrl-C arrives during the run.
    ASSERT_TRUE(program.readUntil("snow_model 2.1.2003")) << program.output();
    program.sendSignal(SIGINT);
    program.sendSignal(SIGINT);  // ignored: the first one is pending
    ASSERT_TRUE(program.readUntil("choose one of the above options: ")) << program.output();
    program.writeInput(c.answer);
    EXPECT_EQ(program.wait(), c.exitCode) << program.output();
    const std::string out = program.output();
    EXPECT_EQ(countOf(out, "Cntr-C pressed! please wait..."), 1);
    EXPECT_TRUE(contains(out, "3 = flush buffers and go on with simulation"));
    EXPECT_EQ(contains(out, "infiltration_model 10.1.2003"), c.reachesTheEnd);
    const bool saved =
        std::filesystem::exists(basin.file("output_topmodel/storage_content.txt"));
    if (c.exitCode == 98) {
      EXPECT_TRUE(contains(out, "program manually killed by pressing Ctrl-C and selecting 2!"));
      EXPECT_FALSE(saved);
    } else {
      EXPECT_TRUE(contains(out, "exitcode " + std::to_string(c.exitCode)));
      EXPECT_TRUE(saved);
    }
  }
}

}  // namespace
