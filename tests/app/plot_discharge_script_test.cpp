// The hydrograph script (scripts/plot-discharge.py) on a stored routed-discharge
// table: with observations and goodness of fit, without them, and with a
// subbasin code the table does not have.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_command.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using halvo_test::contains;
using halvo_test::readTextFile;
using halvo_test::runCommand;
using halvo_test::TempDir;
using halvo_test::writeTextFile;

// A year of the example basin: the routed-discharge table and the gauge's file.
const std::string kStoredTable = std::string(HALVO_TEST_DATA_DIR) + "/plot_discharge/routed_discharge.sta";
const std::string kObservedFile = std::string(HALVO_TEST_DATA_DIR) + "/plot_discharge/observed_discharge.dat";

halvo_test::CommandResult plot(const fs::path& folder, const std::string& code) {
  return runCommand("python3 '" HALVO_SOURCE_DIR "/scripts/plot-discharge.py' '" + folder.string() +
                    "' " + code + " 2>&1");
}

// Width and height from a PNG's header, {0, 0} when the file is no PNG.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string& path) {
  const std::string bytes = readTextFile(path);
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  auto word = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

TEST(PlotDischargeScript, DrawsTheStoredTableWithAndWithoutObservations) {
  struct Case {
    std::string name;
    std::string code;
    bool observedFile;  // the run folder holds the observed discharge file
    bool fitLines;      // the table ends with its goodness-of-fit lines
    std::string printed;
  };
  const Case cases[] = {
      // The legend names the observed series by its file's title line, the
      // unit in brackets left to the axis: the example's gauge is synthetic.
      {"gauge with observations and fit", "3", true, true,
       "365 observed as \"synthetic observed discharge at the outlet of subbasin 3\""},
      // Subbasin 1 has no gauge: the table's fit is -9999 for it.
      {"subbasin without a gauge", "1", true, true, "no observations"},
      // A run without an observed file writes no fit lines at all.
      {"run without an observed file", "3", false, false, "no observations"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir folder;
    fs::create_directories(folder.path() / "output");
    std::string table = readTextFile(kStoredTable);
    ASSERT_TRUE(contains(table, "LIN. R-SQUARE"));
    if (!c.fitLines) table.erase(table.find("----------------------"));
    writeTextFile(folder.file("output/routed_discharge.sta"), table);
    if (c.observedFile) fs::copy_file(kObservedFile, folder.path() / "observed_discharge.dat");

    const auto result = plot(folder.path(), c.code);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(contains(result.output, c.printed)) << result.output;
    const std::string picture = folder.file("output/discharge_" + c.code + ".png");
    const auto [width, height] = pngSize(picture);
    EXPECT_EQ(width, 1000u) << result.output;
    EXPECT_EQ(height, 420u);
    // The same day's fit is printed only where the table has it.
    EXPECT_EQ(contains(result.output, "LIN. R-SQUARE\t0.7767"), c.code == "3" && c.fitLines)
        << result.output;
  }
}

TEST(PlotDischargeScript, ASubbasinTheTableDoesNotHaveStopsWithItsCode) {
  TempDir folder;
  fs::create_directories(folder.path() / "output");
  fs::copy_file(kStoredTable, folder.path() / "output/routed_discharge.sta");
  const auto result = plot(folder.path(), "7");
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(contains(result.output, "subbasin 7 is not a column")) << result.output;
  EXPECT_TRUE(contains(result.output, "1, 2, 3")) << result.output;
  EXPECT_FALSE(fs::exists(folder.path() / "output/discharge_7.png"));
}


// The example's year peaks in February, at the left where the legend sits:
// the discharge axis must reach above every peak so that neither the legend
// nor the box of the fit hides one. (The system's Python: the check imports
// the script, which needs its matplotlib.)
TEST(PlotDischargeScript, TheLegendAndTheFitCoverNoDischarge) {
  const auto result =
      runCommand("/usr/bin/python3 -B '" HALVO_SOURCE_DIR "/tests/app/plot_legend_check.py' '" HALVO_SOURCE_DIR
                 "/scripts/plot-discharge.py' '" + kStoredTable + "' '" + kObservedFile + "' 3 2>&1");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(contains(result.output, "boxes 2, covered points 0")) << result.output;
}

}  // namespace
