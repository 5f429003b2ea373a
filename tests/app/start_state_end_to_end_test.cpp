// The layered-soil program on the example basin (three days of its weather)
// started from a stored start state made wrong in one place: each run stops
// with a FATAL entry that names the file, the cell (or the storage file's
// item), the value and what is accepted. And the state the model writes at
// the end of a run is always read back as a start state.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::contains;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::setFirstBasinCell;
using halvo_test::withGridCells;
using halvo_test::writeTextFile;

constexpr const char* kStorageFile = "soil_storage.txt_0";
// Levels a cell of the example's soil stacks (0..12).
constexpr int kLevelsPerCell = 13;
constexpr int kStackHeaderLines = 12;
constexpr int kExampleColumns = 80;

// The line (from 1) of a text stack that holds `level` of the first cell of
// the basin.
int firstBasinCellLine(int level) {
  const auto [row, col] = halvo_test::firstBasinCell();
  return kStackHeaderLines + ((row - 1) * kExampleColumns + (col - 1)) * kLevelsPerCell + level + 1;
}

// Line `number` (from 1) of a file replaced by `text` (several lines when
// it holds line feeds).
void replaceLine(BadInputBasin& basin, const std::string& name, int number,
                 const std::string& text) {
  std::string content = readTextFile(basin.file(name));
  std::size_t start = 0;
  for (int line = 1; line < number; ++line) start = content.find('\n', start) + 1;
  content.replace(start, content.find('\n', start) - start, text);
  writeTextFile(basin.file(name), content);
}

// Sets word `word` (0: the first) of the first line of the storage file
// that holds `label` after the text `after` (a section's header) to `value`:
// the cases name a stored value by its label, whatever the stored state holds.
void setStoredWord(BadInputBasin& basin, const std::string& after, const std::string& label,
                   int word, const std::string& value) {
  std::string content = readTextFile(basin.file(kStorageFile));
  const std::size_t at = content.find(label, content.find(after));
  ASSERT_NE(at, std::string::npos) << label << " after " << after;
  const std::size_t start = content.rfind('\n', at) + 1;
  std::istringstream line(content.substr(start, at - start));
  std::vector<std::string> words{std::istream_iterator<std::string>(line),
                                 std::istream_iterator<std::string>()};
  ASSERT_LT(static_cast<std::size_t>(word), words.size()) << label;
  words[static_cast<std::size_t>(word)] = value;
  std::string values;
  for (const std::string& w : words) values += w + " ";
  content.replace(start, at - start, values);
  writeTextFile(basin.file(kStorageFile), content);
}

struct StartStateCase {
  const char* what;
  std::function<void(BadInputBasin&)> makeWrong;
  int code;
  std::vector<std::string> message;  // fragments of one FATAL entry
};

TEST(StartStateEndToEnd, AStartStateOutsideWhatTheModelCanStartFromStopsTheRun) {
  const auto [row, col] = halvo_test::firstBasinCell();
  const std::string cell = "row " + std::to_string(row) + ", col " + std::to_string(col);
  const StartStateCase cases[] = {
      {"one cell of the groundwater table at 1e30",
       [](BadInputBasin& b) { setFirstBasinCell(b, "gwstand.asc", "1e30"); }, 22,
       {"gwstand.asc (groundwater_distance) holds 1e+30 in " + cell,
        "m (from the bottom of the soil column to the surface)"}},
      {"the heads of the lower aquifer all no-data",
       [](BadInputBasin& b) {
         writeTextFile(b.file("gwhead2.asc"),
                       withGridCells(readTextFile(b.file("gwhead2.asc")),
                                     [](int, int, const std::string&) { return "-9999"; }));
       },
       22, {"gwhead2.asc (gw_head_2) holds no value (-9999)", "a start state needs a value"}},
      {"a start-state grid with another cell size",
       [](BadInputBasin& b) { b.replace("gwtheta.asc", "cellsize\t100.000000", "cellsize\t50"); },
       24, {"gwtheta.asc", "never resampled", "cellsize 50", "cellsize 100"}},
      {"a reservoir volume of -1e30 in the storage file",
       [](BadInputBasin& b) {
         setStoredWord(b, "[routing_model]", "(reservoir 1)", 0, "-1e30");
       },
       71, {"reservoir volume in file", kStorageFile, "-1e+30 is out of range",
            "accepted are values from 0 to 1e+14 m3"}},
      {"NaN in a stack",
       [](BadInputBasin& b) { replaceLine(b, "theta.stack", firstBasinCellLine(3), "nan"); }, 22,
       {"theta.stack", "line " + std::to_string(firstBasinCellLine(3)), "not a finite number"}},
      {"NaN in the storage file's soil section",
       [](BadInputBasin& b) { setStoredWord(b, "[unsatzon_model]", "(QDd[0][1])", 0, "nan"); }, 71,
       {kStorageFile, "QDd"}},
      {"NaN in the water in transit of the storage file's surface-routing section",
       [](BadInputBasin& b) {
         setStoredWord(b, "[SurfaceRoutingModel]", "(zoneFZT_QD.n/", 1, "nan");
       },
       71, {kStorageFile, "[SurfaceRoutingModel]", "zoneFZT_QD[0][1][1].sx"}},
      {"one extra line in a stack",
       [](BadInputBasin& b) {
         replaceLine(b, "hhyd.stack", firstBasinCellLine(2), "500\n500");
       },
       22, {"hhyd.stack", "holds a value after the last of the 80 columns x 60 rows x 13 values"}},
      {"one cell of the aquifer exchange at -0.001 m/s",
       [](BadInputBasin& b) { setFirstBasinCell(b, "deltagw.asc", "-0.001"); }, 22,
       {"deltagw.asc (baseflow) holds -0.001 in " + cell,
        "m/s (the pore volume of the column in one step, either way)"}},
      {"a river flow of 2^31 in the storage file",
       [](BadInputBasin& b) {
         setStoredWord(b, "[routing_model]", "(riverflow_table[1].flow_mm[1])", 0, "2147483648");
       },
       71, {"river flow in file", kStorageFile, "2147483648 is out of range",
            "accepted are values from 0 to 1e+05 mm per step"}},
  };
  for (const StartStateCase& c : cases) {
    SCOPED_TRACE(c.what);
    BadInputBasin basin;
    c.makeWrong(basin);
    halvo_test::expectStopWithFatalEntry(basin, Program::halvovzo, c.code, c.message);
  }
}

// What a run leaves as its end state starts the next run: a table at the
// column's bottom, a saturated layer, an empty pond are all read back.
TEST(StartStateEndToEnd, TheEndStateOfARunStartsTheNext) {
  BadInputBasin basin;
  const BadInputRun first = basin.run(Program::halvovzo);
  ASSERT_EQ(first.exitCode, 0) << halvo_test::outputTail(first.output);
  const std::filesystem::path folder = std::filesystem::path(basin.file("")).parent_path();
  int copied = 0;
  for (const char* name : {"theta.stack", "hhyd.stack", "gwstand.asc", "gwtheta.asc",
                           "gwlevel.asc", "deltagw.asc", "pond.asc", "gwhead1.asc",
                           "gwhead1_old.asc", "gwhead2.asc", "gwhead2_old.asc", kStorageFile}) {
    const std::filesystem::path written = folder / "output" / name;
    ASSERT_TRUE(std::filesystem::exists(written)) << name;
    std::filesystem::copy_file(written, folder / name,
                               std::filesystem::copy_options::overwrite_existing);
    ++copied;
  }
  ASSERT_EQ(copied, 12);
  const BadInputRun next = basin.run(Program::halvovzo);
  for (const std::string& fault : halvo_test::faultsOf(next)) ADD_FAILURE() << fault;
  EXPECT_EQ(next.exitCode, 0) << halvo_test::outputTail(next.output);
}

}  // namespace
