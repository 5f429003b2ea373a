// halvovzo on the example basin: a whole run, two runs in one call, a
// missing sub-model section, Ctrl-C during a run answered on standard input,
// and the README's command.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/child_process.h"
#include "support/example_year.h"
#include "support/run_command.h"
#include "support/test_support.h"

namespace {

using halvo_test::ChildProcess;
using halvo_test::contains;
using halvo_test::countOf;
using halvo_test::readTextFile;
using halvo_test::TempDir;
using halvo_test::writeTextFile;
using halvo_test::xmllintAccepts;


// The control file without the section `name` (its header line up to the
// next section header or comment block).
std::string withoutSection(const std::string& text, const std::string& name) {
  const std::size_t start = text.find("\n" + name + "\n");
  if (start == std::string::npos) return text;
  std::size_t end = text.find("\n[", start + 1);
  const std::size_t comment = text.find("\n#", start + 1);
  if (comment < end) end = comment;
  return text.substr(0, start) + (end == std::string::npos ? "\n" : text.substr(end));
}

// The last date of the progress lines of one module ("d.m.y").
std::string lastProgressDate(const std::string& text, const std::string& module) {
  const auto lines = halvo_test::patternMatches(
      text, module + " (\\d+\\.\\d+\\.\\d+) \\d+\\. h \\(time of meteo data\\)");
  return lines.empty() ? std::string() : lines.back()[1];
}

int progressLineCount(const std::string& text, const std::string& module) {
  return static_cast<int>(
      halvo_test::patternMatches(text,
                                 module + " \\d+\\.\\d+\\.\\d+ \\d+\\. h \\(time of meteo data\\)")
          .size());
}

// The date "d.m.y" of the last data row of a statistics table ("" when it
// has none).
std::string lastRowDate(const std::string& table) {
  const auto rows = halvo_test::patternMatches(table, "\n(\\d{4})\t *(\\d+)\t *(\\d+)\t");
  if (rows.empty()) return "";
  return rows.back()[3] + "." + rows.back()[2] + "." + rows.back()[1];
}

// Whether a copy of the example keeps its soil model and what needs it
// switched on: the driver's behaviour does not depend on them, and most
// tests here need not pay for the soil column.
enum class Soil { kOff, kOn };

// A copy of the example basin in a fresh folder, run there.
class ExampleBasin {
 public:
  explicit ExampleBasin(Soil soil = Soil::kOff) {
    if (soil == Soil::kOn) {
      halvo_test::copyExampleBasin(folder_.path());
    } else {
      halvo_test::copyExampleBasinWithoutSoil(folder_.path());
    }
  }
  std::string file(const std::string& name) const { return folder_.file(name); }
  const std::filesystem::path& path() const { return folder_.path(); }

  halvo_test::CommandResult run(const std::string& arguments) const {
    return halvo_test::runHalvovzoIn(folder_.path(), arguments);
  }
  std::string diagnostics() const { return readTextFile(file("Halvo_Diag.xml")); }

 private:
  TempDir folder_;
};

// The shared run of the example's year (halvovzo's diagnostics file is in its
// output folder).
TEST(ExampleYear, HalvovzoRunsEveryStepAndEndsWithStatus0) {
  const halvo_test::ExampleYearRun& year = halvo_test::exampleYear().halvovzo;
  ASSERT_TRUE(contains(year.output, "halvovzo ended with exit status 0")) << year.output;
  const std::string diagnostics = (year.runFolder / "output" / "Halvo_Diag.xml").string();
  const std::string xml = readTextFile(diagnostics);
  EXPECT_TRUE(xmllintAccepts(diagnostics));
  EXPECT_TRUE(contains(xml, "description= \"end of initialization reached...\""));
  EXPECT_TRUE(contains(xml, "description= \"exitcode 0\""));
  EXPECT_TRUE(contains(xml, "description= \"o.k.;;the end.\""));
  // One progress line a day for every sub-model that is on; the snow model
  // writes it at the start and again at the end of its step.
  // The evapotranspiration model names its potential step.
  for (const char* module : {"radiation_correction", "pot. evaptranspir.", "snow_model",
                             "interception_model", "SiltingUpModel", "unsatzon_model",
                             "SurfaceRoutingModel", "irrigation", "groundwater_flow",
                             "routing_model", "special_output", "data_assimilation"}) {
    SCOPED_TRACE(module);
    EXPECT_EQ(progressLineCount(xml, module), std::string(module) == "snow_model" ? 730 : 365);
    EXPECT_TRUE(contains(xml, std::string(module) + " 1.1.2003 24. h (time of meteo data)"));
    EXPECT_EQ(lastProgressDate(xml, module), "31.12.2003");
  }
}

// The examples' control files and inputs are as a user should write them:
// their years run without a WARNING (no misspelt, repeated or unread
// section, no doubtful input).
TEST(ExampleYear, BothProgramsRunTheirYearWithoutAWarning) {
  const halvo_test::ExampleYear& year = halvo_test::exampleYear();
  for (const auto& [run, output] : {std::pair{&year.halvovzo, "output"},
                                    std::pair{&year.halvovcz, "output_topmodel"}}) {
    SCOPED_TRACE(output);
    const std::string xml = readTextFile((run->runFolder / output / "Halvo_Diag.xml").string());
    EXPECT_TRUE(contains(xml, "exitcode 0"));
    EXPECT_EQ(countOf(xml, "<line level=\"2\""), 0) << xml.substr(0, 4000);
  }
}

TEST(ExampleBasinRun, TwoControlFilesRunOneAfterTheOther) {
  const ExampleBasin basin;
  std::string shortRun = readTextFile(basin.file("small_basin.ctl"));
  halvo_test::setRunEnd(shortRun, 10, 1);
  writeTextFile(basin.file("ten_days.ctl"), shortRun);

  const auto run = basin.run("ten_days.ctl small_basin.ctl");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(countOf(run.output, "end of initialization reached..."), 2);
  EXPECT_EQ(countOf(run.output, "reached end of simulation sucessfully"), 2);
  EXPECT_EQ(countOf(run.output, "exitcode "), 1);
  const std::size_t secondRun = run.output.find("compiling symbols in control file small_basin.ctl");
  ASSERT_NE(secondRun, std::string::npos);
  EXPECT_EQ(lastProgressDate(run.output.substr(0, secondRun), "snow_model"), "10.1.2003");
  EXPECT_EQ(lastProgressDate(run.output.substr(secondRun), "snow_model"), "31.12.2003");
}

TEST(ExampleBasinRun, MissingSubmodelSectionStopsTheSetUpWith17) {
  for (const char* section :
       {"[snow_model]", "[unsatzon_model]", "[routing_model]", "[groundwater_flow]",
        "[RegionalSuperposition]", "[precipitation_correction]", "[precipitation]"}) {
    SCOPED_TRACE(section);
    const ExampleBasin basin;
    writeTextFile(basin.file("small_basin.ctl"),
                  withoutSection(readTextFile(basin.file("small_basin.ctl")), section));
    const auto run = basin.run("small_basin.ctl");
    EXPECT_EQ(run.exitCode, 17) << run.output;
    EXPECT_TRUE(contains(run.output, std::string(section) + "; (EOF)not found!")) << run.output;
    EXPECT_TRUE(contains(run.output, "exceptions in ModellApplication::init() caught!"));
    EXPECT_TRUE(contains(run.output, "Exception 17 caught at top level!"));
    EXPECT_FALSE(contains(run.output, "exitcode"));
    EXPECT_TRUE(xmllintAccepts(basin.file("Halvo_Diag.xml")));
  }
}

TEST(ExampleBasinRun, OptionalSubmodelSectionsMayBeLeftOut) {
  const ExampleBasin basin;
  std::string text = readTextFile(basin.file("small_basin.ctl"));
  text = withoutSection(withoutSection(text, "[special_output]"), "[data_assimilation]");
  writeTextFile(basin.file("small_basin.ctl"), text);
  const auto run = basin.run("small_basin.ctl");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(lastProgressDate(run.output, "special_output"), "");
  // No error: no FATAL line on standard error, no FATAL entry (level 0) in
  // the diagnostics file; one WARNING for each section that names the file.
  EXPECT_FALSE(contains(run.output, "FATAL")) << run.output;
  const std::string diagnostics = readTextFile(basin.file("Halvo_Diag.xml"));
  EXPECT_FALSE(contains(diagnostics, "<line level=\"0\"")) << diagnostics;
  for (const std::string module : {"special_output", "data_assimilation"}) {
    EXPECT_EQ(halvo_test::warningsWithEvery(
                  diagnostics, {"the control file small_basin.ctl has no section [" + module +
                                "]: " + module + " is off in this run"}),
              1u)
        << module;
  }
}

TEST(ExampleBasinRun, CtrlCDuringTheRunIsAnsweredOnStandardInput) {
  struct Case {
    const char* name;
    const char* answer;  // null: standard input is closed
    int exitCode;
    bool reachesTheEnd;  // the run goes on to the last day
  };
  const Case cases[] = {
      {"1: cancel with the next interval", "1\n", 99, false},
      {"2: cancel now", "2\n", 98, false},
      {"3: flush and go on", "3\n", 0, true},
      {"closed input: go on", nullptr, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExampleBasin basin;
    ChildProcess program(HALVOVZO_PATH, {"small_basin.ctl"}, basin.path().string(),
                         halvo_test::StandardInput::terminal);
    // The program blocks on its full output pipe while the test does not
    // read, so the Ctrl-C arrives in the middle of the year.
    ASSERT_TRUE(program.readUntil("snow_model 2.1.2003")) << program.output();
    program.sendSignal(SIGINT);
    program.sendSignal(SIGINT);  // ignored: the first one is pending
    ASSERT_TRUE(program.readUntil("choose one of the above options: ")) << program.output();
    if (c.answer != nullptr) {
      program.writeInput(c.answer);
    } else {
      program.closeInput();
    }
    EXPECT_EQ(program.wait(), c.exitCode) << program.output();
    const std::string out = program.output();
    EXPECT_EQ(countOf(out, "Cntr-C pressed! please wait..."), 1);
    EXPECT_EQ(countOf(out, "choose one of the above options: "), 1);
    const std::string last = lastProgressDate(out, "snow_model");
    EXPECT_EQ(last == "31.12.2003", c.reachesTheEnd) << last;
    // The statistics rows reach the file at the end of the run: up to the
    // last step after a cancel with the next interval, none after a cancel
    // at once.
    const std::string rows = readTextFile(basin.file("output/temperature.sta"));
    EXPECT_EQ(lastRowDate(rows), c.exitCode == 98 ? "" : last) << rows.substr(0, 400);
    EXPECT_TRUE(xmllintAccepts(basin.file("Halvo_Diag.xml")));
    const std::string xml = basin.diagnostics();
    if (c.exitCode == 98) {
      EXPECT_TRUE(contains(out, "program manually killed by pressing Ctrl-C and selecting 2!"));
      EXPECT_FALSE(contains(out, "reached end of simulation sucessfully"));
      EXPECT_FALSE(contains(out, "exitcode"));
    } else {
      // The end of the run writes every output, also after a cancel.
      EXPECT_TRUE(contains(out, "reached end of simulation sucessfully"));
      EXPECT_TRUE(contains(xml, "description= \"exitcode " + std::to_string(c.exitCode) + "\""));
      EXPECT_TRUE(contains(xml, "description= \"o.k.;;the end.\""));
    }
  }
}

TEST(ExampleBasinRun, AfterACancelledRunTheNextControlFileRunsAndSetsTheStatus) {
  const ExampleBasin basin;
  std::filesystem::copy_file(basin.file("small_basin.ctl"), basin.file("second.ctl"));
  ChildProcess program(HALVOVZO_PATH, {"small_basin.ctl", "second.ctl"}, basin.path().string(),
                       halvo_test::StandardInput::terminal);
  ASSERT_TRUE(program.readUntil("snow_model 2.1.2003")) << program.output();
  program.sendSignal(SIGINT);
  ASSERT_TRUE(program.readUntil("choose one of the above options: ")) << program.output();
  program.writeInput("1\n");
  EXPECT_EQ(program.wait(), 0) << program.output();
  const std::string out = program.output();
  EXPECT_EQ(countOf(out, "reached end of simulation sucessfully"), 2);
  EXPECT_EQ(lastProgressDate(out, "snow_model"), "31.12.2003");
  EXPECT_TRUE(contains(basin.diagnostics(), "description= \"exitcode 0\""));
}

TEST(ExampleBasinRun, CoupledRunTakesTurnsWithTheExternalModel) {
  struct Case {
    const char* name;
    const char* firstCommand;  // in the external model's first semaphore file
    int exitCode;
    int turns;  // semaphore files the external model writes
  };
  const Case cases[] = {
      {"two monthly periods", "Command=Continue", 0, 2},
      {"the external model finishes at once", "Command=Finish", 99, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExampleBasin basin;
    std::string text = readTextFile(basin.file("small_basin.ctl"));
    halvo_test::setRunEnd(text, 28, 2);
    text += "\n[ExternalCoupling]\n1\npartner.sem\n5\nM\n1440\n0\n0\n0\ninform.sem\nready\n";
    writeTextFile(basin.file("small_basin.ctl"), text);
    writeTextFile(basin.file("partner.sem"), c.firstCommand);

    ChildProcess program(HALVOVZO_PATH, {"small_basin.ctl"}, basin.path().string());
    for (int turn = 2; turn <= c.turns; ++turn) {
      // The run hands the turn back at the end of January.
      for (int i = 0; i < 6000 && !std::filesystem::exists(basin.file("inform.sem")); ++i) {
        program.drainOutput(10);
      }
      ASSERT_EQ(readTextFile(basin.file("inform.sem")), "ready") << program.output();
      std::filesystem::remove(basin.file("inform.sem"));
      writeTextFile(basin.file("partner.sem"), "Command=Continue");
    }
    EXPECT_EQ(program.wait(), c.exitCode) << program.output();
    EXPECT_EQ(countOf(program.output(), "waiting for external synchronisation file partner.sem"),
              c.turns);
    EXPECT_FALSE(std::filesystem::exists(basin.file("partner.sem")));
    EXPECT_EQ(readTextFile(basin.file("inform.sem")), "Command=Finish;");
    EXPECT_EQ(readTextFile(basin.file("inform.sem_Done")), "Command=Finish;");
    EXPECT_EQ(lastProgressDate(program.output(), "snow_model"),
              c.exitCode == 99 ? "1.1.2003" : "28.2.2003");
  }
}

// The shared runs of the example's year are the README's command: with the
// build under test (the script would otherwise build it), each program
// running the example into its own output folder (the two programs' runs side
// by side, each with the other left out). The glacier example has its own
// end-to-end test.
TEST(ExampleYear, ReadmeCommandRunsTheExample) {
  const std::string readme = readTextFile(std::string(HALVO_SOURCE_DIR) + "/README.md");
  EXPECT_TRUE(contains(readme, "bash scripts/run-example.sh"));
  struct ProgramOfTheYear {
    const halvo_test::ExampleYearRun& run;
    std::string program, skipped, output;
  };
  const halvo_test::ExampleYear& year = halvo_test::exampleYear();
  for (const ProgramOfTheYear& each :
       {ProgramOfTheYear{year.halvovzo, "halvovzo", "halvovcz", "output"},
        ProgramOfTheYear{year.halvovcz, "halvovcz", "halvovzo", "output_topmodel"}}) {
    SCOPED_TRACE(each.program);
    const std::string runFolder = each.run.runFolder.string();
    EXPECT_EQ(each.run.exitCode, 0) << each.run.output;
    EXPECT_TRUE(contains(each.run.output, each.program + " ended with exit status 0")) << each.run.output;
    EXPECT_TRUE(contains(each.run.output, each.skipped + " ended with exit status skipped"))
        << each.run.output;
    EXPECT_TRUE(contains(each.run.output, "outputs:           " + runFolder + "/" + each.output + "/"))
        << each.run.output;
    EXPECT_TRUE(contains(readTextFile(runFolder + "/" + each.output + "/Halvo_Diag.xml"), "exitcode 0"));
  }
  EXPECT_TRUE(contains(readTextFile(year.halvovcz.runFolder.string() + "/output_topmodel/routed_discharge.sta"),
                       "\n2003\t12\t31\t24\t"));
}

}  // namespace
