// The record of the files a run reads: a file is known by what it is, not by
// the name it was opened under; an output over a file read while the run goes
// on stops the run, one over a set-up input is remembered once; and every run
// has a record of its own.

#include "core/run_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/discharge_statistic.h"
#include "core/model_object.h"
#include "core/netcdf_grid.h"
#include "core/statistics_registry.h"
#include "core/submodel_settings.h"
#include "core/time_series_file.h"
#include "core/zonal_statistic.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

// A folder holding "grid.asc", a second name for it ("link.asc") and an
// unrelated "other.asc".
struct NotedFolder {
  TempDir dir;
  NotedFolder() {
    writeTextFile(dir.file("grid.asc"), "1\n");
    writeTextFile(dir.file("other.asc"), "2\n");
    fs::create_hard_link(dir.file("grid.asc"), dir.file("link.asc"));
  }
};

TEST(RunFiles, AnOutputReplacesTheNotedFileUnderAnyOfItsNames) {
  NotedFolder folder;
  RunFiles record;
  record.note(folder.dir.file("grid.asc"), InputUse::setUp);
  record.note(folder.dir.file("absent.asc"), InputUse::whileRunning);  // not there: not noted

  struct ReplacementCase {
    std::string output;
    bool replaces;
  };
  const std::string dotted = (folder.dir.path() / "." / "grid.asc").string();
  const std::vector<ReplacementCase> cases = {
      {folder.dir.file("grid.asc"), true},
      {folder.dir.file("link.asc"), true},  // a second name of the same file
      {dotted, true},
      {folder.dir.file("other.asc"), false},   // a file the run did not read
      {folder.dir.file("absent.asc"), false},  // nothing there: replaces nothing
  };
  for (const ReplacementCase& c : cases) {
    const std::optional<NotedInput> input = record.replacedBy(c.output);
    ASSERT_EQ(input.has_value(), c.replaces) << c.output;
    if (!c.replaces) continue;
    // The input is named as its reader opened it.
    EXPECT_EQ(input->path, folder.dir.file("grid.asc")) << c.output;
    EXPECT_EQ(input->use, InputUse::setUp) << c.output;
  }
}

TEST(RunFiles, ReadWhileRunningOutweighsReadAtTheSetUpInEitherOrder) {
  NotedFolder folder;
  struct UseCase {
    InputUse first;
    InputUse second;
    InputUse expected;
  };
  const std::vector<UseCase> cases = {
      {InputUse::setUp, InputUse::setUp, InputUse::setUp},
      {InputUse::setUp, InputUse::whileRunning, InputUse::whileRunning},
      {InputUse::whileRunning, InputUse::setUp, InputUse::whileRunning},
  };
  for (const UseCase& c : cases) {
    RunFiles record;
    record.note(folder.dir.file("grid.asc"), c.first);
    record.note(folder.dir.file("link.asc"), c.second);
    const std::optional<NotedInput> input = record.replacedBy(folder.dir.file("grid.asc"));
    ASSERT_TRUE(input.has_value());
    EXPECT_EQ(input->use, c.expected);
    // The first name it was noted under stays.
    EXPECT_EQ(input->path, folder.dir.file("grid.asc"));
  }
}

TEST(RunFiles, AnOutputOverAFileReadWhileRunningStopsTheRunNamingBoth) {
  NotedFolder folder;
  std::ostringstream console;
  DiagnosticsStream diagnostics(console, folder.dir.file("diag.xml"), 4);
  RunFiles record;
  record.note(folder.dir.file("grid.asc"), InputUse::whileRunning);
  record.guardOutput(&diagnostics, folder.dir.file("other.asc"));  // not an input: passes
  int code = 0;
  try {
    record.guardOutput(&diagnostics, folder.dir.file("link.asc"));
  } catch (int thrown) {
    code = thrown;
  }
  EXPECT_EQ(code, kOutputReplacesRunningInput);
  EXPECT_EQ(code, 76);
  EXPECT_TRUE(record.inputsReplacedByOutputs().empty());
  diagnostics.close();
  const std::string text = halvo_test::readTextFile(folder.dir.file("diag.xml"));
  const std::string entry = "<line level=\"0\" description= \"the output " +
                            folder.dir.file("link.asc") + " would replace the input " +
                            folder.dir.file("grid.asc") +
                            ", which the run reads while it goes on; nothing has been "
                            "written to it";
  EXPECT_NE(text.find(entry), std::string::npos) << text;
}

TEST(RunFiles, SetUpInputsReplacedByOutputsAreListedOnceInTheOrderFound) {
  NotedFolder folder;
  writeTextFile(folder.dir.file("state.txt"), "s\n");
  RunFiles record;
  record.note(folder.dir.file("state.txt"), InputUse::setUp);
  record.note(folder.dir.file("grid.asc"), InputUse::setUp);
  record.guardOutput(nullptr, folder.dir.file("link.asc"));
  record.guardOutput(nullptr, folder.dir.file("state.txt"));
  record.guardOutput(nullptr, folder.dir.file("grid.asc"));  // the same input again
  record.guardOutput(nullptr, folder.dir.file("other.asc"));
  EXPECT_EQ(record.inputsReplacedByOutputs(),
            (std::vector<std::string>{folder.dir.file("grid.asc"), folder.dir.file("state.txt")}));
}

TEST(RunFiles, TwoRunsKeepRecordsOfTheirOwn) {
  NotedFolder folder;
  RunFiles first;
  RunFiles second;
  first.note(folder.dir.file("grid.asc"), InputUse::whileRunning);
  second.note(folder.dir.file("other.asc"), InputUse::setUp);

  // A file one run reads is nothing to the other.
  EXPECT_TRUE(first.replacedBy(folder.dir.file("grid.asc")).has_value());
  EXPECT_FALSE(second.replacedBy(folder.dir.file("grid.asc")).has_value());
  EXPECT_FALSE(first.replacedBy(folder.dir.file("other.asc")).has_value());
  EXPECT_TRUE(second.replacedBy(folder.dir.file("other.asc")).has_value());
  // The second run may write over what the first one still reads.
  second.guardOutput(nullptr, folder.dir.file("grid.asc"));
  EXPECT_TRUE(second.inputsReplacedByOutputs().empty());
  // What one run's outputs replace is not listed for the other.
  second.guardOutput(nullptr, folder.dir.file("other.asc"));
  EXPECT_EQ(second.inputsReplacedByOutputs(),
            std::vector<std::string>{folder.dir.file("other.asc")});
  EXPECT_TRUE(first.inputsReplacedByOutputs().empty());
}

TEST(RunFiles, ATimeSeriesReaderNotesItsFileInTheRecordItIsGiven) {
  NotedFolder folder;
  writeTextFile(folder.dir.file("flow.txt"), "header\n2000 1 1 0 1.5\n");
  RunFiles record;
  RunFiles outsideRun;
  TimeSeriesFile elsewhere(folder.dir.file("flow.txt"), 0, 1000000, outsideRun);
  EXPECT_FALSE(record.replacedBy(folder.dir.file("flow.txt")).has_value());
  TimeSeriesFile recorded(folder.dir.file("flow.txt"), 0, 1000000, record);
  const std::optional<NotedInput> input = record.replacedBy(folder.dir.file("flow.txt"));
  ASSERT_TRUE(input.has_value());
  EXPECT_EQ(input->use, InputUse::whileRunning);
}

// A file that cannot be opened is named with the place that the control file
// of its own run gives it; another run's record knows nothing of it, and a
// later note of the same name replaces the earlier one.
TEST(RunFiles, AFileThatCannotBeOpenedIsNamedWhereItsOwnRunsControlFileNamesIt) {
  NotedFolder folder;
  const std::string control = folder.dir.file("run.ctl");
  writeTextFile(control, "[elevation_model]\nmissing/dem.asc\n[zone_grid]\nmissing/dem.asc\n");
  const std::string missing = "missing/dem.asc";
  const std::string lookedFor =
      "looked for in the folder " + (fs::current_path() / "missing").string() +
      ": No such file or directory";
  RunFiles first;
  RunFiles second;
  first.noteNamedAt(missing, control, "[elevation_model]", 20);  // within line 2
  EXPECT_EQ(first.openFailureText(missing, ENOENT),
            "It is named in control file " + control +
                ", section [elevation_model], line 2 and was " + lookedFor);
  EXPECT_EQ(second.openFailureText(missing, ENOENT), "It was " + lookedFor);
  first.noteNamedAt(missing, control, "[zone_grid]", 50);  // within line 4
  EXPECT_EQ(first.openFailureText(missing, ENOENT),
            "It is named in control file " + control + ", section [zone_grid], line 4 and was " +
                lookedFor);
}

// A reader of a run's inputs is neither made nor called without a record: a
// forgotten record does not compile, where a default of none once left the
// tables of six sub-models unchecked in silence. Each check is shown to hold
// with the record given.
template <class File, class... Record>
constexpr bool timeSeriesOpensWith = requires(File& file, Record&... record) {
  file.open(std::string("flow.txt"), 0, std::uint64_t{1000}, record...);
};
template <class Table, class... Record>
constexpr bool tableHeaderWrittenWith = requires(Table& table, Record&... record) {
  table.writeHeader("q", "soil", static_cast<StatisticsRegistry*>(nullptr), record...);
};
template <class Reader, class... Record>
constexpr bool netCdfSliceReadWith = requires(Reader& reader, std::vector<double>& values,
                                              int& count, Record&... record) {
  reader.readGrid(std::string("f.nc<v>0"), values, count, count, record...);
};
static_assert(timeSeriesOpensWith<TimeSeriesFile, RunFiles>);
static_assert(!timeSeriesOpensWith<TimeSeriesFile>);
static_assert(std::is_constructible_v<TimeSeriesFile, std::string, int, std::uint64_t, RunFiles&>);
static_assert(!std::is_constructible_v<TimeSeriesFile, std::string, int, std::uint64_t>);
static_assert(tableHeaderWrittenWith<zonalstatistic, RunFiles>);
static_assert(!tableHeaderWrittenWith<zonalstatistic>);
static_assert(tableHeaderWrittenWith<routstatistic, RunFiles>);
static_assert(!tableHeaderWrittenWith<routstatistic>);
static_assert(netCdfSliceReadWith<NetCdfGridReader, RunFiles>);
static_assert(!netCdfSliceReadWith<NetCdfGridReader>);
// Every model object reads for a run, and so does every module made from
// the settings of one.
static_assert(std::is_constructible_v<modelobject, DiagnosticsStream*, std::string, RunFiles&>);
static_assert(!std::is_constructible_v<modelobject, DiagnosticsStream*, std::string>);
static_assert(!std::is_constructible_v<modelobject, DiagnosticsStream*, std::string,
                                       ModelObjectOptions>);
static_assert(std::is_constructible_v<SubmodelSettings, RunFiles&>);
static_assert(!std::is_default_constructible_v<SubmodelSettings>);

}  // namespace
