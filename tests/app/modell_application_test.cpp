// A model run in this process: set-up, the time loop with its Ctrl-C menu,
// spin-up repetitions, the end of the run and the SIGFPE handler.
#include "app/modell_application.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/dump_options.h"
#include "app/program_entry.h"
#include "control_file_fixture.h"
#include "core/interrupt_handling.h"
#include "grid_fixture.h"
#include "meteo/meteo_interpolator.h"
#include "routing/routing_model.h"
#include "snow/snow_model.h"
#include "soil/unsaturated_zone_model.h"
#include "support/captured_diagnostics.h"
#include "support/test_support.h"
#include "support/test_support.h"

namespace {

using halvo_test::CapturedDiagnostics;
using halvo_test::contains;
using halvo_test::ControlFileFixture;
using halvo_test::countOf;
using halvo_test::TempDir;
using halvo_test::thrownCode;
using halvo_test::writeTextFile;

// The action SIGINT has now.
void (*sigintAction())(int) {
  // With a null new action, sigaction just reports the current one. Asking through std::signal
  // would have to install another handler first.
  struct sigaction current {};
  sigaction(SIGINT, nullptr, &current);
  return current.sa_handler;
}

// A run of the set-up tests' control file, whose inputs (daily records of
// 2000 at hour 0) lie in a temporary folder.
class ApplicationRun : public ::testing::Test {
 protected:
  // workingDirectory_ takes its path from folder_, so folder_ has to be declared before it:
  // members are built in the order of their declaration, not of this list.
  ApplicationRun() : workingDirectory_(folder_.path()) {
    ControlFileFixture::writeInputFiles(folder_.path().string());
    halvo_test::writeBasinGrids(folder_.path());
  }
  // Both settings belong to the process and would outlast the test. The body of a destructor runs
  // before the members are destroyed, so the pointer the signal handlers follow is cleared while
  // the run it may point to still exists.
  ~ApplicationRun() override {
    currentApplication.store(nullptr);
    std::signal(SIGINT, SIG_DFL);
  }

  // Builds the run; returns the thrown code of a failed set-up (0: built).
  int build(std::vector<std::string> extraArguments = {}) {
    // The control file is written anew on each call, so changes made to fixture_ between two
    // builds take effect in the second.
    writeTextFile(folder_.file("run.ctl"), fixture_.text());
    arguments_ = {"halvovzo", folder_.file("run.ctl")};
    for (auto& a : extraArguments) arguments_.push_back(std::move(a));
    // The pointers lead into the strings of arguments_, so they are collected after the last
    // push_back on that vector; growing it later could move the strings and leave the pointers
    // dangling. The closing null follows the argv convention and is not counted in the size passed
    // to init().
    pointers_.clear();
    for (auto& a : arguments_) pointers_.push_back(a.data());
    pointers_.push_back(nullptr);
    // The new run is constructed before the assignment destroys the previous one, which is gone by
    // the time init() starts. References taken from stepDate() before this point are invalid
    // afterwards.
    application_ = std::make_unique<ModellApplication>();
    // The Ctrl-C menu reads its answers from this stream in place of standard input, so a test can
    // answer it without a terminal.
    application_->menuInput = &answers_;
    const int code = thrownCode([&] {
      application_->init(diagnostics_.get(), static_cast<int>(arguments_.size()),
                         pointers_.data(), 1);
    });
    // thrownCode gives -1 when nothing was thrown. That becomes 0 here, so callers can compare a
    // successful set-up with 0 and a failed one with its code.
    return code == -1 ? 0 : code;
  }

  std::string console() const { return diagnostics_.text(); }
  const ModelDate& stepDate() const { return application_->stepDate; }

  // The order of the members matters at the end too: application_ is declared last and so
  // destroyed first, while the streams and argument strings it was given pointers to still exist,
  // and the folder goes last.
  TempDir folder_;
  halvo_test::WorkingDirectory workingDirectory_;
  ControlFileFixture fixture_;
  CapturedDiagnostics diagnostics_;
  std::istringstream answers_;
  std::vector<std::string> arguments_;
  std::vector<char*> pointers_;
  std::unique_ptr<ModellApplication> application_;
};

TEST_F(ApplicationRun, RunsEveryDayAndEndsWithTheData) {
  ASSERT_EQ(build(), 0) << console();
  EXPECT_EQ(application_->initialised, 1);
  EXPECT_TRUE(contains(console(), "end of initialization reached..."));
  // One entry exists even without any meteorological input, as the run without such data shows
  // with its size of 1. Two inputs therefore give 3 entries, and the second input has index 2.
  ASSERT_EQ(application_->interpolators.size(), 3u);
  EXPECT_EQ(application_->interpolators[2]->moduleName, "precipitation");

  EXPECT_EQ(application_->run(), 0);
  // The last step is the last record of the data.
  EXPECT_EQ(stepDate().day, 31);
  EXPECT_EQ(stepDate().month, 12);
  EXPECT_EQ(stepDate().year, 2000);
  // Every step's date was the date of every input's data.
  EXPECT_FALSE(contains(console(), "differs from the model date")) << console();

  application_->ClearMemory();
  const std::string text = console();
  const std::size_t end = text.find("reached end of simulation sucessfully");
  const std::size_t ok = text.find("o.k.\n\ndeleting modules...");
  // Both positions must be checked before they are compared: npos is the largest value of its
  // type, so a missing second text would pass as coming after the first.
  ASSERT_NE(end, std::string::npos);
  ASSERT_NE(ok, std::string::npos) << text;
  EXPECT_LT(end, ok);
  // The inputs go first, from the last to the first; the set-up object last.
  EXPECT_LT(text.find("deleting interpolator for precipitation"),
            text.find("deleting interpolator for temperature"));
  EXPECT_LT(text.find("deleting module routing_model"), text.find("deleting module defaults"));
  EXPECT_EQ(application_->interpolators.size(), 0u);
  EXPECT_EQ(application_->setupObject, nullptr);
  EXPECT_EQ(application_->gridRegistry, nullptr);
}

TEST_F(ApplicationRun, EndOfRunWritesEveryOtherOutputWhenOneCannotBeWritten) {
  // The temperature statistics come first in the end-of-run flushes, the
  // per-grid statistics of the set-up object last.
  std::string temperature = ControlFileFixture::meteoSection("temperature");
  // The searched text has 17 characters: 15 for the file name, one blank and the old code 0. If
  // the section did not contain it, replace() would throw std::out_of_range instead of leaving the
  // section unchanged unnoticed.
  temperature.replace(temperature.find("temperature.sta 0"), 17, "temperature.sta 2001");
  fixture_.set("[temperature]", temperature)
      .set("[output_list]", "2\n1\n2\n")
      .set("[standard_grids]",
           "1\nzone.asc  zonegrid_soilmodel  fillcode = 0  statfile = zones.sta  statcode = 2001\n");
  ASSERT_EQ(build(), 0) << console();
  EXPECT_EQ(application_->run(), 0);
  // This copy is taken after run() but before ClearMemory(), so that the rows written by the
  // end-of-run flush can be told from what the file held already.
  const std::string header = halvo_test::readTextFile(folder_.file("zones.sta"));
  // The temperature table cannot be written any more.
  std::filesystem::remove(folder_.file("temperature.sta"));
  // A directory in place of the file makes opening it for writing fail whatever the user's rights
  // are, whereas a write-protected file would still open for root.
  std::filesystem::create_directory(folder_.file("temperature.sta"));

  // The failure has to reach the caller as code 15, and yet the rows counted below must be there:
  // the error may not cut short the outputs that follow it.
  EXPECT_EQ(thrownCode([&] { application_->ClearMemory(); }), 15);
  EXPECT_TRUE(contains(console(), "Exception in Modellapplication::ClearMemory() caught!"));
  const std::string zones = halvo_test::readTextFile(folder_.file("zones.sta"));
  // Subtracting the earlier count leaves the rows added by the flush. There is one for each day,
  // and 2000 is a leap year, hence 366.
  EXPECT_EQ(countOf(zones, "\n2000\t") - countOf(header, "\n2000\t"), 366) << zones;
  // Deleting the run afterwards writes nothing and throws nothing.
  const std::size_t before = console().size();
  application_.reset();
  EXPECT_EQ(console().size(), before);
}

TEST_F(ApplicationRun, WithoutMeteorologicalInputOneStepRunsWithoutDate) {
  fixture_.set("[meteo_data_count]", "0\n").set("[meteo_names]", "");
  ASSERT_EQ(build(), 0) << console();
  EXPECT_EQ(application_->interpolators.size(), 1u);
  EXPECT_EQ(application_->run(), 0);
  // Without input data no record supplies a date, so the fields hold -9999, and the run still
  // counts as successful.
  EXPECT_EQ(stepDate().hour, -9999);
  EXPECT_EQ(stepDate().year, -9999);
}

TEST_F(ApplicationRun, CtrlCMenuAnswers) {
  struct Case {
    const char* name;
    std::string answers;  // standard input of the menu
    int result;           // of run(); -1: the run stops the process with 98
    bool runsToTheEnd;
    // Tells whether SIGINT leads to sigintHandler again after the run; otherwise the SIG_IGN set
    // below remains. Answers 0 and 4 both go on to the end of the data and differ just in this: 4
    // installs the handler again, 0 does not.
    bool handlerInstalledAgain;
  };
  const std::vector<Case> cases = {
      {"0: continue", "0\n", 0, true, false},
      {"1: cancel with the next interval", "1\n", kCommandCancelled, false, true},
      {"2: cancel now", "2\n", -1, false, false},
      {"3: flush and go on", "3\n", 0, true, true},
      {"4: continue", "4\n", 0, true, true},
      {"a letter: continue", "x\n", 0, true, false},
      {"blanks before the answer", "  \n\t1\n", kCommandCancelled, false, true},
      {"closed input: continue", "", 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(build(), 0) << console();
    // str() replaces the text but keeps the stream's state. Without clear(), an end-of-file or
    // failure left by the previous case would make the next answer unreadable, and the menu would
    // take it for a closed input.
    answers_.clear();
    answers_.str(c.answers);
    std::signal(SIGINT, SIG_IGN);  // as the handler leaves it after a Ctrl-C
    // The raised flag is what brings up the menu, so no signal has to be sent.
    application_->commandFlag = 1;
    // diagnostics_ lives as long as the fixture and collects the text of all cases, so each case
    // looks just at what was added after this position.
    const std::size_t before = console().size();
    // Answer 2 leaves run() by a ProcessStop exception that carries the exit status, so the test
    // process survives and can check it.
    if (c.result == -1) {
      try {
        application_->run();
        ADD_FAILURE() << "the run did not stop";
      } catch (const ProcessStop& stop) {
        EXPECT_EQ(stop.exitStatus, kCancelledAtOnceStatus);
      }
      EXPECT_TRUE(contains(console().substr(before),
                           "program manually killed by pressing Ctrl-C and selecting 2!"));
    } else {
      EXPECT_EQ(application_->run(), c.result);
    }
    const std::string text = console().substr(before);
    // One prompt per Ctrl-C, even for a letter or a closed input: an unusable answer means
    // continue and does not repeat the question, which at end of input would never end.
    EXPECT_EQ(countOf(text, "choose one of the above options: "), 1);
    // The menu comes before the first step's work; a cancel with the next
    // interval completes that first step and stops.
    if (c.result != -1) {
      EXPECT_EQ(stepDate().day, c.runsToTheEnd ? 31 : 1);
      EXPECT_EQ(stepDate().month, c.runsToTheEnd ? 12 : 1);
      // A cancelled run says the step it stopped after, the one a run that
      // goes on from its end states follows.
      EXPECT_EQ(contains(text, "the run was cancelled after its step of 1.1.2000 "),
                c.result == kCommandCancelled)
          << text;
    }
    EXPECT_EQ(sigintAction() == sigintHandler, c.handlerInstalledAgain);
  }
}

TEST_F(ApplicationRun, CancelWithTheNextIntervalSetsTheEndDateOfEveryModule) {
  ASSERT_EQ(build(), 0);
  answers_.str("1\n");
  application_->commandFlag = 1;
  EXPECT_EQ(application_->run(), kCommandCancelled);
  const ModelDate first{0, 1, 1, 2000};
  // The casts give both pointers the common base type, which the braced list needs to have a
  // single element type.
  for (const modelobject* module :
       {static_cast<const modelobject*>(application_->unsaturatedZone.get()),
        static_cast<const modelobject*>(application_->setupObject.get())}) {
    // The cancel moves the end date to the step just completed, so the modules take 1.1.2000 for
    // the end of the run instead of 31.12.2000.
    EXPECT_EQ(module->endDateKey, dateKey(first)) << module->moduleName;
  }
  EXPECT_EQ(application_->interpolators[1]->endDateKey, dateKey(first));
}

TEST_F(ApplicationRun, SpinUpRunsTheTimeRangeAgain) {
  struct Case {
    int repeatCount;
    // The entry is written between two repetitions and not after the last one: 3 repetitions give
    // 2 entries, 1 gives none, and 0 gives none because no step runs.
    int infoEntries;
    bool anyStep;
  };
  for (const Case& c : {Case{3, 2, true}, Case{1, 0, true}, Case{0, 0, false}}) {
    SCOPED_TRACE(c.repeatCount);
    ASSERT_EQ(build(), 0);
    application_->spinUpSwitch = 1;
    application_->spinUpRepeatCount = c.repeatCount;
    // Clearing the date makes a run without steps visible: with 0 repetitions the year is still 0
    // at the end, while a single step would set it to 2000.
    application_->stepDate = ModelDate{};
    const std::size_t before = console().size();
    EXPECT_EQ(application_->run(), 0);
    const std::string text = console().substr(before);
    EXPECT_EQ(countOf(text, "SpinUp reached end of defined time range for run #"), c.infoEntries);
    if (c.infoEntries == 2) {
      EXPECT_TRUE(contains(text, "for run #2, resetting inputs and starting again now "
                                 "(repetition 3 of 3)"));
    }
    EXPECT_EQ(stepDate().year, c.anyStep ? 2000 : 0);
  }
}

TEST_F(ApplicationRun, PreSpinUpNeedsTemperatureAsTheFirstInput) {
  // The hour of the data marks the start of the step: every record ends a day.
  fixture_.set("[output_interval]", "24\n0\n1\n1440\n\n");
  ASSERT_EQ(build(), 0) << console();
  application_->spinUpSwitch = 1;
  application_->preSpinUp = 1;
  application_->spinUpRepeatCount = 1;
  const std::size_t before = console().size();
  // The soil temperatures of the pre-run need the soil model's heat
  // transfer, which this control file leaves off: the first step stops it.
  EXPECT_EQ(thrownCode([&] { application_->run(); }), 1040);
  const std::string text = console().substr(before);
  // The message shows that the pre-run had begun, so the 1040 comes from its first step and not
  // from the check of the inputs, which gives 1035 below.
  EXPECT_EQ(countOf(text, "temperature pre-SpinUp "), 1);
  EXPECT_TRUE(contains(text, "heat transfer model not active in unsatzon_model. This is "
                             "required for pre-SpinUp!"));

  // Temperature is still among the inputs but now second. That alone must be refused, since the
  // pre-run looks for it in first place.
  fixture_.set("[meteo_names]", "precipitation\ntemperature\n");
  ASSERT_EQ(build(), 0);
  application_->spinUpSwitch = 1;
  application_->preSpinUp = 1;
  EXPECT_EQ(thrownCode([&] { application_->run(); }), 1035);
  EXPECT_TRUE(contains(console(), "temperature interpolation not found. This is required for "
                                  "pre-SpinUp!"));
  EXPECT_TRUE(contains(console(), "Exception in Modellapplication::run() caught!"));
}

TEST_F(ApplicationRun, MissingSectionsStopTheSetUp) {
  for (const char* section : {"[precipitation_correction]", "[substance_transport]",
                              "[temperature]"}) {
    SCOPED_TRACE(section);
    // Starting from a fresh fixture puts back the section removed in the previous pass, so exactly
    // one is missing each time.
    fixture_ = ControlFileFixture();
    fixture_.remove(section);
    const std::size_t before = console().size();
    EXPECT_EQ(build(), 17);
    const std::string text = console().substr(before);
    EXPECT_TRUE(contains(text, std::string(section) + "; (EOF)not found!")) << text;
    EXPECT_TRUE(contains(text, "exceptions in ModellApplication::init() caught!"));
    EXPECT_EQ(application_->initialised, 0);
  }
}

TEST_F(ApplicationRun, FloatingPointErrorIsFlaggedOnceWhileTheSoilFlagStands) {
  ASSERT_EQ(build(), 0);
  unsatzonmodellklasse& soil = *application_->unsaturatedZone;
  // A signal handler receives no run as an argument; it finds the modules to flag through this
  // pointer.
  currentApplication.store(application_.get());
  testing::internal::CaptureStdout();
  sigfpeHandler(SIGFPE);
  sigfpeHandler(SIGFPE);
  // Two calls give one line: the second finds the soil model's flag still set and stays silent.
  // The text goes to standard output and not to the captured diagnostics, hence the separate
  // capture.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "floating point error\n");
  EXPECT_EQ(soil.floatingPointError, 1);
  EXPECT_EQ(application_->snowModel->floatingPointError, 1);
  EXPECT_EQ(application_->routingModel->floatingPointError, 1);

  // Once the soil model has reported it and re-armed its flag, a new
  // exception is flagged again.
  soil.reportFloatingPointError(1, 2, 0, 0, 0, 0, 0, 0, 0);
  soil.reportFloatingPointError(0, 0, 0, 0, 0, 0, 0, 0, 0);
  testing::internal::CaptureStdout();
  sigfpeHandler(SIGFPE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "floating point error\n");

  // At the end of the run the handler leaves the modules alone.
  application_->run();
  application_->ClearMemory();
  testing::internal::CaptureStdout();
  sigfpeHandler(SIGFPE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The fixture's destructor resets SIGINT but not SIGFPE, so this test does it itself.
  std::signal(SIGFPE, SIG_DFL);
}

TEST_F(ApplicationRun, AFailedRunLeavesNoCurrentRunForTheSignalHandlers) {
  writeTextFile(folder_.file("run.ctl"), fixture_.text());
  std::vector<std::string> arguments = {"halvovzo", folder_.file("run.ctl"),
                                        folder_.file("missing.ctl")};
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The list {1, 2} gives the positions of the control files in argv. The first file gets through
  // its set-up, the second does not exist and ends the call with 28.
  EXPECT_EQ(thrownCode([&] { runControlFiles(*diagnostics_.get(), 3, argv.data(), {1, 2}); }),
            28);
  EXPECT_TRUE(contains(console(), "end of initialization reached..."));
  // The pointer must be cleared when the runs end by an exception too, or a later signal would
  // follow it to a destroyed run.
  EXPECT_EQ(currentApplication.load(), nullptr);
  // The first run installed the Ctrl-C handler; a Ctrl-C now changes nothing.
  EXPECT_EQ(sigintAction(), sigintHandler);
  std::raise(SIGINT);
  // Finding SIG_IGN proves that the handler ran, because it leaves the signal ignored; the default
  // action would have ended the test process.
  EXPECT_EQ(sigintAction(), SIG_IGN);
}

TEST(DumpOptions, ReadFromEveryArgument) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    DumpOptions expected;
    int code;  // 0: read
  };
  // An option is found anywhere within an argument, as in x-repairAfterDump. The number after the
  // colon may have leading blanks and a tail, so " 12abc" gives 12, but without any digits or
  // beyond the range it stops with 1061.
  const std::vector<Case> cases = {
      {"none", {"a.ctl"}, {}, 0},
      {"dump mode alone", {"a.ctl", "-dumpmode"}, {true, false, false, 0}, 0},
      {"maximum number", {"-dumpmode:7", "a.ctl"}, {true, false, false, 7}, 0},
      {"blanks and a tail", {"-dumpmode: 12abc"}, {true, false, false, 12}, 0},
      {"close and repair", {"-closeAfterDump", "x-repairAfterDump"}, {false, true, true, 0}, 0},
      {"dump mode wins within one argument", {"-dumpmode-closeAfterDump"}, {true, false, false, 0},
       0},
      {"letters after the colon", {"-dumpmode:many"}, {}, 1061},
      {"nothing after the colon", {"-dumpmode:"}, {}, 1061},
      {"out of range", {"-dumpmode:99999999999999999999"}, {}, 1061},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedDiagnostics diagnostics;
    std::vector<std::string> arguments = {"halvovzo"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    DumpOptions read;
    const int code = thrownCode(
        [&] { read = readDumpOptions(diagnostics.get(), static_cast<int>(argv.size()), argv.data()); });
    EXPECT_EQ(code == -1 ? 0 : code, c.code) << diagnostics.text();
    if (c.code != 0) {
      EXPECT_TRUE(contains(diagnostics.text(),
                           "Error in argument list: invalid number of max dumpfiles given in "
                           "argument " +
                               c.arguments.front()));
      // A failed call assigns nothing to read, so there are no options to compare.
      continue;
    }
    EXPECT_EQ(read.dumpMode, c.expected.dumpMode);
    EXPECT_EQ(read.closeAfterDump, c.expected.closeAfterDump);
    EXPECT_EQ(read.repairAfterDump, c.expected.repairAfterDump);
    EXPECT_EQ(read.maxDumpFiles, c.expected.maxDumpFiles);
    // The number read is echoed just when one was given, as with 7 and 12; a maximum of 0 stands
    // for no number.
    EXPECT_EQ(contains(diagnostics.text(), " read as "), c.expected.maxDumpFiles != 0);
  }
}

}  // namespace
