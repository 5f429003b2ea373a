// Both programs on the example basin (three days of its weather) with one
// number of one section of the control file pushed far past any range it
// can have (2^31, -2^31 - 1, 1e30, -1e30). Whichever number it is, the run
// either stops with a reason in the diagnostics file, or leaves results
// equal to those of the unchanged basin, or says in a WARNING what it did
// with the value: a number a run takes in silence must not change a result.
// Every section of both control files that holds a number is tried once per
// run of the suite: the batches share the sections out, and a seeded draw
// per section picks the number and the value, so every run of the suite
// tries the same ones.
//
// The same holds for the files a run reads values from cell by cell: each
// file of the stored start state (grids, stacks and the storage file) and
// each parameter grid is tried once per run of the suite with one seeded
// cell (or number of the storage file) set to one of 1e30, -1e30, 2^31,
// NaN or the nodata value.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <set>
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
using halvo_test::writeTextFile;

// Batches per program: batch b tries the sections b, b + kSweepBatches, ...
constexpr int kSweepBatches = 5;

struct NumberPlace {
  std::size_t line;
  std::size_t start;
  std::size_t length;
};

struct Section {
  std::string name;
  std::vector<NumberPlace> numbers;
};

bool isNumberStart(const std::string& line, std::size_t i) {
  const auto digit = [&](std::size_t k) {
    return k < line.size() && std::isdigit(static_cast<unsigned char>(line[k])) != 0;
  };
  return digit(i) || ((line[i] == '-' || line[i] == '.') && digit(i + 1));
}

// Every number that stands alone in a line (not inside a word or a $symbol)
// before its comment.
std::vector<std::pair<std::size_t, std::size_t>> numbersBeforeComment(const std::string& line) {
  std::vector<std::pair<std::size_t, std::size_t>> numbers;
  const std::size_t end = std::min(line.find('#'), line.size());
  std::size_t i = 0;
  while (i < end) {
    const bool alone = i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])) != 0 ||
                       line[i - 1] == '=' || line[i - 1] == '(' || line[i - 1] == ',';
    if (!alone || !isNumberStart(line, i)) {
      ++i;
      continue;
    }
    std::size_t stop = i + 1;
    while (stop < end && (std::isdigit(static_cast<unsigned char>(line[stop])) != 0 ||
                          line[stop] == '.' || line[stop] == 'e' || line[stop] == 'E' ||
                          ((line[stop] == '-' || line[stop] == '+') &&
                           (line[stop - 1] == 'e' || line[stop - 1] == 'E')))) {
      ++stop;
    }
    const bool ends = stop == end || std::isspace(static_cast<unsigned char>(line[stop])) != 0 ||
                      line[stop] == ';' || line[stop] == ',' || line[stop] == ')';
    if (ends) numbers.emplace_back(i, stop - i);
    i = stop;
  }
  return numbers;
}

using halvo_test::linesOf;

// The sections of a control file with the numbers of their lines.
std::vector<Section> sectionsOf(const std::vector<std::string>& lines) {
  std::vector<Section> sections;
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const std::string& line = lines[l];
    if (!line.empty() && line[0] == '[') {
      sections.push_back({line.substr(0, line.find(']') + 1), {}});
      continue;
    }
    if (sections.empty() || line.empty() || line[0] == '#' || line[0] == '$') continue;
    for (const auto& [start, length] : numbersBeforeComment(line)) {
      sections.back().numbers.push_back({l, start, length});
    }
  }
  std::erase_if(sections, [](const Section& s) { return s.numbers.empty(); });
  return sections;
}

std::set<std::string> warningsOf(const std::string& diagnostics) {
  std::set<std::string> warnings;
  std::istringstream in(diagnostics);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("WARNING") != std::string::npos) warnings.insert(line);
  }
  return warnings;
}

using Batch = halvo_test::ProgramBatch;

// A run with one input changed either stopped with a reason, or warned, or
// left every output as the unchanged run did.
void expectNoSilentChange(const BadInputRun& run, const BadInputRun& unchanged,
                          const std::set<std::string>& knownWarnings) {
  for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
  if (run.exitCode != 0) return;
  for (const std::string& warning : warningsOf(run.diagnostics)) {
    if (knownWarnings.count(warning) == 0) return;
  }
  std::string differing;
  for (const auto& [file, content] : run.outputs) {
    bool same = false;
    for (const auto& [baseFile, baseContent] : unchanged.outputs) {
      same = same || (baseFile == file && baseContent == content);
    }
    if (!same) differing += " " + file;
  }
  EXPECT_TRUE(differing.empty() && run.outputs.size() == unchanged.outputs.size())
      << "exit 0 without a WARNING, but other results in" << differing;
}

class ValueRangeSweep : public ::testing::TestWithParam<Batch> {};

TEST_P(ValueRangeSweep, ANumberTakenInSilenceChangesNoResult) {
  const Batch& b = GetParam();
  const BadInputRun unchanged = BadInputBasin().run(b.program);
  ASSERT_EQ(unchanged.exitCode, 0) << halvo_test::outputTail(unchanged.output);
  const std::set<std::string> knownWarnings = warningsOf(unchanged.diagnostics);

  BadInputBasin probe;
  const std::string name = probe.controlFile(b.program);
  const std::vector<std::string> original = linesOf(readTextFile(probe.file(name)));
  const std::vector<Section> sections = sectionsOf(original);
  for (std::size_t index = static_cast<std::size_t>(b.batch); index < sections.size();
       index += kSweepBatches) {
    const Section& section = sections[index];
    const auto seed = static_cast<std::uint32_t>(
        (b.program == Program::halvovzo ? 3000 : 4000) + index);
    std::mt19937 draw(seed);
    const NumberPlace& place = section.numbers[draw() % section.numbers.size()];
    const char* const values[] = {"2147483648", "-2147483649", "1e30", "-1e30"};
    const std::string value = values[draw() % 4];

    std::vector<std::string> lines = original;
    lines[place.line].replace(place.start, place.length, value);
    BadInputBasin basin;
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    writeTextFile(basin.file(name), text);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + section.name + " line " +
                 std::to_string(place.line + 1) + ": \"" + original[place.line] + "\" -> \"" +
                 lines[place.line] + "\"");
    expectNoSilentChange(basin.run(b.program), unchanged, knownWarnings);
  }
}

// The files read cell by cell: each program's stored start state (read
// with read flags 1 by the examples: the soil, the aquifer, the snow cover,
// the canopy, halvovcz's cell stores and both storage content files) and
// parameter grids.
enum class CellFile { grid, stack, storage };
struct CellInput {
  const char* name;
  CellFile kind;
};

std::vector<CellInput> cellInputsOf(Program program) {
  if (program == Program::halvovzo) {
    return {{"gwstand.asc", CellFile::grid},       {"gwtheta.asc", CellFile::grid},
            {"gwlevel.asc", CellFile::grid},       {"deltagw.asc", CellFile::grid},
            {"pond.asc", CellFile::grid},          {"gwhead1.asc", CellFile::grid},
            {"gwhead1_old.asc", CellFile::grid},   {"gwhead2.asc", CellFile::grid},
            {"gwhead2_old.asc", CellFile::grid},   {"theta.stack", CellFile::stack},
            {"hhyd.stack", CellFile::stack},       {"soil_storage.txt_0", CellFile::storage},
            {"gw_kolmation_1.asc", CellFile::grid},
            {"gw_fixed_head_2.asc", CellFile::grid}, {"max_ponding.asc", CellFile::grid},
            {"river_depth.asc", CellFile::grid},   {"river_width.asc", CellFile::grid},
            {"kolmation.asc", CellFile::grid},     {"dem.asc", CellFile::grid},
            {"temper.stack", CellFile::stack},     {"hgeo.stack", CellFile::stack},
            {"snow_solid.asc", CellFile::grid},
            {"snow_liquid.asc", CellFile::grid},   {"snow_storage.asc", CellFile::grid},
            {"snow_days.asc", CellFile::grid},     {"snow_age.asc", CellFile::grid},
            {"is.asc", CellFile::grid},            {"is_Layer_1.asc", CellFile::grid},
            {"scn_load.asc", CellFile::grid},      {"scn_age.asc", CellFile::grid},
            {"scn_albedo.asc", CellFile::grid}};
  }
  return {{"topo_index.asc", CellFile::grid},      {"dem.asc", CellFile::grid},
          {"sd.asc", CellFile::grid},              {"suz.asc", CellFile::grid},
          {"sif.asc", CellFile::grid},             {"sbia.asc", CellFile::grid},
          {"nfkia.asc", CellFile::grid},           {"ssp.asc", CellFile::grid},
          {"storage_content.txt", CellFile::storage},
          {"snow_solid_topmodel.asc", CellFile::grid},
          {"snow_days_topmodel.asc", CellFile::grid},
          {"is_topmodel.asc", CellFile::grid}};
}

// The cells of the example's model area, row by row.
std::vector<std::pair<int, int>> modelAreaCells(const std::string& zoneGrid) {
  std::vector<std::pair<int, int>> cells;
  halvo_test::withGridCells(readTextFile(zoneGrid), [&](int r, int c, const std::string& v) {
    if (v != "-9999") cells.emplace_back(r, c);
    return v;
  });
  return cells;
}

TEST_P(ValueRangeSweep, ACellTakenInSilenceChangesNoResult) {
  const Batch& b = GetParam();
  const std::vector<CellInput> inputs = cellInputsOf(b.program);
  if (static_cast<std::size_t>(b.batch) >= inputs.size()) return;
  const BadInputRun unchanged = BadInputBasin().run(b.program);
  ASSERT_EQ(unchanged.exitCode, 0) << halvo_test::outputTail(unchanged.output);
  const std::set<std::string> knownWarnings = warningsOf(unchanged.diagnostics);

  BadInputBasin probe;
  const std::vector<std::pair<int, int>> cells = modelAreaCells(probe.file("zone.asc"));
  for (std::size_t index = static_cast<std::size_t>(b.batch); index < inputs.size();
       index += kSweepBatches) {
    const CellInput& input = inputs[index];
    const auto seed = static_cast<std::uint32_t>(
        (b.program == Program::halvovzo ? 5000 : 6000) + index);
    std::mt19937 draw(seed);
    const char* const values[] = {"1e30", "-1e30", "2147483648", "nan", "-9999"};
    const std::string value = values[draw() % 5];
    const std::string original = readTextFile(probe.file(input.name));
    std::string changed;
    std::string place;
    if (input.kind == CellFile::grid) {
      const auto [row, col] = cells[draw() % cells.size()];
      place = "row " + std::to_string(row) + ", col " + std::to_string(col);
      changed = halvo_test::withGridCells(original, [&](int r, int c, const std::string& v) {
        return r == row && c == col ? value : v;
      });
    } else {
      // A stack holds one value a line after its twelve header lines; the
      // storage file any number of its lines.
      std::vector<std::string> lines = linesOf(original);
      std::size_t line = 0;
      NumberPlace number{0, 0, 0};
      if (input.kind == CellFile::stack) {
        const int levels = static_cast<int>(std::stod(lines[11].substr(lines[11].find('\t'))));
        const auto [row, col] = cells[draw() % cells.size()];
        const int level = static_cast<int>(draw() % static_cast<unsigned>(levels + 1));
        line = 12 + static_cast<std::size_t>(((row - 1) * 80 + (col - 1)) * (levels + 1) + level);
        number = {line, 0, lines[line].size()};
        place = "row " + std::to_string(row) + ", col " + std::to_string(col) + ", level " +
                std::to_string(level);
      } else {
        std::vector<NumberPlace> numbers;
        for (std::size_t l = 0; l < lines.size(); ++l) {
          for (const auto& [start, length] : numbersBeforeComment(lines[l])) numbers.push_back({l, start, length});
        }
        number = numbers[draw() % numbers.size()];
        place = "line " + std::to_string(number.line + 1) + ": \"" + lines[number.line] + "\"";
      }
      lines[number.line].replace(number.start, number.length, value);
      for (const std::string& l : lines) changed += l + "\n";
    }
    BadInputBasin basin;
    writeTextFile(basin.file(input.name), changed);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + input.name + " " + place + " -> " +
                 value);
    expectNoSilentChange(basin.run(b.program), unchanged, knownWarnings);
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ValueRangeSweep,
                         ::testing::ValuesIn(halvo_test::batchesOfBothPrograms(kSweepBatches)),
                         [](const ::testing::TestParamInfo<Batch>& info) {
                           return halvo_test::batchName(info.param);
                         });

}  // namespace
