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

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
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

// Batches per program: batch b tries the sections b, b + kBatches, ...
constexpr int kBatches = 5;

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
std::vector<std::pair<std::size_t, std::size_t>> numbersOf(const std::string& line) {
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

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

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
    for (const auto& [start, length] : numbersOf(line)) {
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
       index += kBatches) {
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
    const BadInputRun run = basin.run(b.program);
    for (const std::string& fault : halvo_test::faultsOf(run)) ADD_FAILURE() << fault;
    if (run.exitCode != 0) continue;
    bool warned = false;
    for (const std::string& warning : warningsOf(run.diagnostics)) {
      warned = warned || knownWarnings.count(warning) == 0;
    }
    if (warned) continue;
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
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, ValueRangeSweep,
                         ::testing::ValuesIn(halvo_test::batchesOfBothPrograms(kBatches)),
                         [](const ::testing::TestParamInfo<Batch>& info) {
                           return halvo_test::batchName(info.param);
                         });

}  // namespace
