// Both programs on the example basin (three days of its weather) after a
// fixed, seeded set of mutations of its inputs, the kind a typing slip or a
// broken export makes: a number of the control file or its tables that no
// arithmetic can use, a grid cell without a value or with a NaN, a grid
// header that does not fit its values, station records out of order or
// missing, two control-file lines exchanged. Whatever the mutation, a run
// ends through the program's own end: no signal, no sanitizer report, no
// exit 0 with NaN or an infinity in an output, and a failed run has its
// reason in the diagnostics file. The seeds are fixed, so every run of the
// suite tries the same mutations.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/bad_input_basin.h"
#include "support/test_support.h"

namespace {

using halvo_test::BadInputBasin;
using halvo_test::BadInputRun;
using halvo_test::Program;
using halvo_test::readTextFile;
using halvo_test::withGridCells;
using halvo_test::writeTextFile;

// Mutations per test and tests per program: the runs of one program spread
// over several tests, so that the suite runs them side by side.
constexpr int kMutationsPerBatch = 4;
constexpr int kBatches = 4;

// Portable draws: the engine's numbers are fixed by the standard, the
// distributions of the library are not.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : engine_(seed) {}
  std::size_t below(std::size_t n) { return n == 0 ? 0 : engine_() % n; }
  template <class T>
  const T& of(const std::vector<T>& values) {
    return values[below(values.size())];
  }

 private:
  std::mt19937 engine_;
};

using halvo_test::linesOf;

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool isComment(const std::string& line) {
  const std::size_t start = line.find_first_not_of(" \t");
  return start == std::string::npos || line[start] == '#';
}

// Start and length of every number of a line (a run of digits with its sign,
// point and exponent that stands alone, not inside a word or a $symbol).
std::vector<std::pair<std::size_t, std::size_t>> numbersOf(const std::string& line) {
  std::vector<std::pair<std::size_t, std::size_t>> numbers;
  std::size_t i = 0;
  while (i < line.size()) {
    const bool startsNumber = std::isdigit(static_cast<unsigned char>(line[i])) != 0 ||
                              ((line[i] == '-' || line[i] == '.') && i + 1 < line.size() &&
                               std::isdigit(static_cast<unsigned char>(line[i + 1])) != 0);
    const bool alone = i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])) != 0 ||
                       line[i - 1] == '=' || line[i - 1] == '(' || line[i - 1] == ',';
    if (!startsNumber || !alone) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) != 0 ||
                                 line[end] == '.' || line[end] == 'e' || line[end] == 'E' ||
                                 ((line[end] == '-' || line[end] == '+') &&
                                  (line[end - 1] == 'e' || line[end - 1] == 'E')))) {
      ++end;
    }
    numbers.emplace_back(i, end - i);
    i = end;
  }
  return numbers;
}

// A number of a non-comment line of the control file replaced.
std::string mutateControlNumber(BadInputBasin& basin, Program program, Draw& draw) {
  const std::string name = basin.controlFile(program);
  std::vector<std::string> lines = linesOf(readTextFile(basin.file(name)));
  std::vector<std::pair<std::size_t, std::pair<std::size_t, std::size_t>>> places;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    if (isComment(lines[l])) continue;
    for (const auto& number : numbersOf(lines[l])) places.emplace_back(l, number);
  }
  const auto& [l, number] = draw.of(places);
  const std::string value = draw.of<std::string>({"nan", "inf", "-inf", "1e400", "777777777"});
  const std::string before = lines[l];
  lines[l].replace(number.first, number.second, value);
  writeTextFile(basin.file(name), joinLines(lines));
  return name + " line " + std::to_string(l + 1) + ": \"" + before + "\" -> \"" + lines[l] + "\"";
}

// Two neighbouring non-comment lines of the control file exchanged.
std::string swapControlLines(BadInputBasin& basin, Program program, Draw& draw) {
  const std::string name = basin.controlFile(program);
  std::vector<std::string> lines = linesOf(readTextFile(basin.file(name)));
  std::vector<std::size_t> places;
  for (std::size_t l = 0; l + 1 < lines.size(); ++l) {
    if (!isComment(lines[l]) && !isComment(lines[l + 1])) places.push_back(l);
  }
  const std::size_t l = draw.of(places);
  std::swap(lines[l], lines[l + 1]);
  writeTextFile(basin.file(name), joinLines(lines));
  return name + " lines " + std::to_string(l + 1) + " and " + std::to_string(l + 2) + " exchanged";
}

std::vector<std::string> gridsOf(Program program) {
  if (program == Program::halvovcz) {
    return {"zone.asc", "dem.asc", "landuse.asc", "soil.asc", "topo_index.asc"};
  }
  return {"zone.asc",    "dem.asc",          "landuse.asc",        "soil.asc",
          "irrigation.asc", "max_ponding.asc", "lake_codes.asc",   "river_links.asc",
          "river_depth.asc", "river_width.asc", "gw_fixed_head_2.asc"};
}

// One cell of a grid that holds a value: without one, NaN, an infinity, a
// number beyond a double or a word.
std::string mutateGridCell(BadInputBasin& basin, Program program, Draw& draw) {
  const std::string name = draw.of(gridsOf(program));
  const std::string text = readTextFile(basin.file(name));
  std::vector<std::pair<int, int>> cells;
  withGridCells(text, [&](int row, int col, const std::string& value) {
    if (value != "-9999") cells.emplace_back(row, col);
    return value;
  });
  const auto [row, col] = draw.of(cells);
  const std::string value = draw.of<std::string>({"-9999", "nan", "inf", "1e400", "x"});
  writeTextFile(basin.file(name), withGridCells(text, [&](int r, int c, const std::string& old) {
                  return r == row && c == col ? value : old;
                }));
  return name + " row " + std::to_string(row) + ", col " + std::to_string(col) + " -> " + value;
}

// One value of a grid header: a size one off or beyond the file, or a NaN.
std::string mutateGridHeader(BadInputBasin& basin, Program program, Draw& draw) {
  const std::string name = draw.of(gridsOf(program));
  std::vector<std::string> lines = linesOf(readTextFile(basin.file(name)));
  const std::size_t item = draw.below(6);
  std::istringstream words(lines[item]);
  std::string key;
  double value = 0.0;
  words >> key >> value;
  const std::vector<std::string> values =
      item < 2 ? std::vector<std::string>{std::to_string(static_cast<long>(value) - 1),
                                          std::to_string(static_cast<long>(value) + 1), "1e9",
                                          "nan"}
               : std::vector<std::string>{"nan", "inf"};
  lines[item] = key + " " + draw.of(values);
  writeTextFile(basin.file(name), joinLines(lines));
  return name + " header line " + std::to_string(item + 1) + " -> " + lines[item];
}

// A station file's records: a value NaN or infinite, two records exchanged,
// or one record (not the first) missing.
std::string mutateStationFile(BadInputBasin& basin, Draw& draw) {
  const std::string name = draw.of(halvo_test::kExampleInputs) + ".dat";
  std::vector<std::string> lines = linesOf(readTextFile(basin.file(name)));
  std::vector<std::size_t> records;
  for (std::size_t l = 5; l < lines.size(); ++l) {
    if (!lines[l].empty() && std::isdigit(static_cast<unsigned char>(lines[l][0])) != 0) {
      records.push_back(l);
    }
  }
  std::string what;
  switch (draw.below(3)) {
    case 0: {
      const std::size_t l = draw.of(records);
      std::vector<std::pair<std::size_t, std::size_t>> numbers = numbersOf(lines[l]);
      numbers.erase(numbers.begin(), numbers.begin() + 4);  // the date
      const auto number = draw.of(numbers);
      const std::string value = draw.of<std::string>({"nan", "inf", "-inf"});
      lines[l].replace(number.first, number.second, value);
      what = "record " + lines[l].substr(0, 13) + ": a value -> " + value;
      break;
    }
    case 1: {
      const std::size_t r = draw.below(records.size() - 1);
      std::swap(lines[records[r]], lines[records[r + 1]]);
      what = "records " + std::to_string(r + 1) + " and " + std::to_string(r + 2) + " exchanged";
      break;
    }
    default: {
      const std::size_t r = 1 + draw.below(records.size() - 1);
      what = "record " + lines[records[r]].substr(0, 13) + " removed";
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(records[r]));
      break;
    }
  }
  writeTextFile(basin.file(name), joinLines(lines));
  return name + " " + what;
}

std::string mutate(BadInputBasin& basin, Program program, Draw& draw) {
  switch (draw.below(5)) {
    case 0:
      return mutateControlNumber(basin, program, draw);
    case 1:
      return swapControlLines(basin, program, draw);
    case 2:
      return mutateGridCell(basin, program, draw);
    case 3:
      return mutateGridHeader(basin, program, draw);
    default:
      return mutateStationFile(basin, draw);
  }
}

using Batch = halvo_test::ProgramBatch;

class InputMutation : public ::testing::TestWithParam<Batch> {};

TEST_P(InputMutation, EndsThroughTheProgramsOwnEndWithItsReason) {
  const Batch& b = GetParam();
  for (int i = 0; i < kMutationsPerBatch; ++i) {
    const auto seed = static_cast<std::uint32_t>(
        (b.program == Program::halvovzo ? 1000 : 2000) + b.batch * kMutationsPerBatch + i);
    Draw draw(seed);
    BadInputBasin basin;
    const std::string what = mutate(basin, b.program, draw);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + what);
    const BadInputRun run = basin.run(b.program);
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, InputMutation,
                         ::testing::ValuesIn(halvo_test::batchesOfBothPrograms(kBatches)),
                         [](const ::testing::TestParamInfo<Batch>& info) {
                           return halvo_test::batchName(info.param);
                         });

}  // namespace
