/*
 * Provides temporary folders, file and text helpers, readers of grids and tables, and edits that
 * turn the example's control file into other set-ups. The control-file edits change a string in
 * memory, so the caller reads the file, edits the text and writes it back before a run, as
 * copyExampleBasinWithoutSoil does. They search for exact text, and when it is not found they
 * record a GoogleTest failure and return; the calling code carries on after that.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace halvo_test {

// The process id and a random number make up the name, which keeps test programs running side by
// side apart.
TempDir::TempDir() {
  std::random_device device;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("halvo_test_" + std::to_string(::getpid()) + "_" +
                             std::to_string(device()));
    // create_directory returns false when the folder already exists, so a folder of another owner
    // is never adopted and the next number is tried. Other errors throw.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code does not throw for file system errors, which would end the
  // program if it left a destructor.
  std::filesystem::remove_all(path_, ignored);
}

// The working directory belongs to the whole process, so objects of this type must be nested and
// no other thread should rely on relative paths meanwhile. The old folder is saved before the
// change, in the initializer list.
WorkingDirectory::WorkingDirectory(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void writeTextFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// Binary mode keeps the bytes as they are, including NUL bytes and carriage returns. A missing
// file gives an empty string, the same as an empty file, so callers that must tell them apart have
// to check first.
std::string readTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The order in which a directory is listed is unspecified; sorting lets tests compare with a
  // fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

int countOf(const std::string& text, const std::string& part) {
  int count = 0;
  // The search resumes one character further on, so overlapping occurrences count: "aa" is found
  // twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Changes the first occurrence only. If there is none, the test fails and the text stays as it
// was, but the assertion leaves just this function, so a caller's later replacements are still
// carried out.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

namespace {

// Sets the number of the control-file line "<number> <key>" to `value`,
// written in the eight columns before the key.
void setKeyedNumber(std::string& control, const std::string& key, int value) {
  // The line end in the suffix demands that the key closes its line, and the blank keeps it from
  // matching the tail of a longer word.
  const std::string suffix = " " + key + "\n";
  for (std::size_t at = control.find(suffix); at != std::string::npos;
       at = control.find(suffix, at + 1)) {
    const std::size_t start = control.rfind('\n', at) + 1;  // npos + 1 == 0
    std::string number = control.substr(start, at - start);
    while (!number.empty() && number.back() == ' ') number.pop_back();
    // A line that merely ends with the same words has something other than digits in front of
    // them; it is passed over and the search goes on.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text = std::to_string(value);
    // The value 14 becomes "14" and six blanks. A number of eight or more digits still gets one
    // blank, so it cannot run into the key.
    text.resize(std::max<std::size_t>(text.size() + 1, 8), ' ');
    // The replaced part reaches from the line's start through the blank before the key, so the new
    // padding replaces the old one whole.
    control.replace(start, at + 1 - start, text);
    return;
  }
  ADD_FAILURE() << "no line \"<number> " << key << "\" in the control file";
}

}  // namespace

void setRunEnd(std::string& control, int day, int month, int year, int hour) {
  setKeyedNumber(control, "end day", day);
  setKeyedNumber(control, "end month", month);
  // Zero stands for "leave as it is", for the year and the hour alike.
  if (year != 0) setKeyedNumber(control, "end year", year);
  if (hour != 0) setKeyedNumber(control, "end hour", hour);
}

void setRunStart(std::string& control, int day, int month, int hour) {
  setKeyedNumber(control, "start day", day);
  setKeyedNumber(control, "start month", month);
  if (hour != 0) setKeyedNumber(control, "start hour", hour);
}

std::vector<std::vector<std::string>> patternMatches(const std::string& text,
                                                     const std::string& pattern) {
  // The iterators refer to this expression, so it has to be a named object that outlives the loop.
  const std::regex expression(pattern);
  std::vector<std::vector<std::string>> matches;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
       it != std::sregex_iterator(); ++it) {
    std::vector<std::string> groups;
    // The first entry of each match is the whole matched text, followed by its groups; a group
    // that took no part gives an empty string.
    for (const auto& group : *it) groups.push_back(group.str());
    matches.push_back(groups);
  }
  return matches;
}

bool matchesPattern(const std::string& text, const std::string& pattern) {
  // regex_match demands that the pattern covers the whole text, unlike the search in
  // patternMatches.
  return std::regex_match(text, std::regex(pattern));
}

std::string outputTail(const std::string& output) {
  constexpr std::size_t kTailLength = 3000;  // [characters]
  return output.substr(output.size() > kTailLength ? output.size() - kTailLength : 0);
}

double meanOf(const std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  // An empty list gives 0 instead of a division by zero.
  return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

namespace {

// The values of a text grid after its six header lines, and the nodata
// value its header names (-9999 when it names none).
struct GridFileValues {
  std::vector<double> values;
  double nodata = -9999.0;
};

// Expects exactly six header lines of one key and one number each; with fewer, grid values would
// be taken for header entries. The values follow in file order as one flat list, without row
// breaks, and reading stops at the first word that is not a number.
GridFileValues readGridFile(const std::string& path) {
  GridFileValues grid;
  std::istringstream in(readTextFile(path));
  std::string key;
  double number = 0.0;
  for (int i = 0; i < 6; ++i) {
    in >> key >> number;
    // Lower case makes NODATA_value and nodata_value the same key. The cast to unsigned char is
    // needed because tolower is undefined for negative characters.
    for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (key == "nodata_value") grid.nodata = number;
  }
  while (in >> number) grid.values.push_back(number);
  return grid;
}

}  // namespace

std::vector<double> asciiGridValues(const std::string& path) { return readGridFile(path).values; }

std::vector<double> validGridValues(const std::string& path) {
  const GridFileValues grid = readGridFile(path);
  std::vector<double> values;
  for (double v : grid.values) {
    // Exact comparison works because both numbers were parsed from text: -9999 and -9999.0 give
    // the same double.
    if (v != grid.nodata) values.push_back(v);
  }
  return values;
}

// Reads a file of raw doubles in the machine's own byte order and skips the first twelve. A file
// of 176 bytes holds 22 doubles and gives 10 values; one too short for the header gives none.
std::vector<double> doubleGridValues(const std::string& path) {
  constexpr std::size_t kHeaderValues = 12;
  const std::string bytes = readTextFile(path);
  const std::size_t count = bytes.size() / sizeof(double);
  if (count < kHeaderValues) return {};
  std::vector<double> values(count - kHeaderValues);
  std::memcpy(values.data(), bytes.data() + kHeaderValues * sizeof(double),
              values.size() * sizeof(double));
  return values;
}

// Meant for a flat source folder and an existing target: copy_file throws when an entry is a
// subfolder or when the target already holds a file of that name.
void copyFolderFiles(const std::filesystem::path& source, const std::filesystem::path& target) {
  for (const auto& file : std::filesystem::directory_iterator(source)) {
    std::filesystem::copy_file(file.path(), target / file.path().filename());
  }
}

void copyExampleBasin(const std::filesystem::path& target) {
  copyFolderFiles(kExampleBasin, target);
  std::filesystem::create_directory(target / "output");
}

void copyGlacierExample(const std::filesystem::path& target) {
  copyFolderFiles(kGlacierExample, target);
  std::filesystem::create_directory(target / "output");
}

// Sets the first word of the line right below each section's heading to 0. That line must contain
// the words "flow control". A section that fails the check ends the function, with the sections
// before it already switched off.
void switchOffSubmodels(std::string& control, const std::vector<std::string>& sections) {
  for (const std::string& section : sections) {
    const std::string head = "[" + section + "]\n";
    const std::size_t at = control.find(head);
    ASSERT_NE(at, std::string::npos) << head;
    const std::size_t line = at + head.size();
    const std::size_t end = control.find('\n', line);
    ASSERT_NE(control.find("flow control", line), std::string::npos) << head;
    // The words must stand before the line's end; otherwise they belong to a later line and the
    // value about to be changed would be the wrong one.
    ASSERT_LT(control.find("flow control", line), end) << head;
    const std::size_t value = control.find_first_not_of(" \t", line);
    const std::size_t valueEnd = control.find_first_of(" \t", value);
    // Only the value itself is exchanged, so the blanks and the description after it stay.
    control = control.substr(0, value) + "0" + control.substr(valueEnd);
  }
}

void copyExampleBasinWithoutSoil(const std::filesystem::path& target) {
  copyExampleBasin(target);
  const std::string path = (target / "small_basin.ctl").string();
  std::string control = readTextFile(path);
  // Lakes hold their water on the soil's ponding: off with the soil.
  switchOffSubmodels(control, {"unsatzon_model", "SurfaceRoutingModel", "irrigation",
                               "groundwater_flow", "routing_model", "lake_model"});
  writeTextFile(path, control);
}

namespace {

// Both example control files read the snow cover and the canopy their year
// ends with under the same read-flag lines; this starts both empty.
void startSnowAndCanopyEmpty(std::string& control) {
  replaceOnce(control,
              "\n1               read the storage grids: the snow cover the year ends with "
              "(scripts/make-example.py --start-state)\n",
              "\n0               start without snow\n");
  replaceOnce(control,
              "\n1               read the storage grids: the canopy's water and snow at the "
              "year's end (scripts/make-example.py --start-state)\n",
              "\n0               start with an empty canopy\n");
}

// A standard grid the example reads from its stored state is made from the
// line's default value instead.
void makeStandardGrid(std::string& control, const std::string& line) {
  // The line passed in must end just before the two blanks and the readcode, and its inner blanks
  // must match the control file exactly.
  replaceOnce(control, line + "  readcode = 1", line + "  readcode = 0");
}

// Both control files store the forest's leaf-out in two standard grids.
void startWithoutLeafOut(std::string& control) {
  makeStandardGrid(control, "SumOfForcingUnits1  fillcode = 0");
  makeStandardGrid(control, "Pheno_start1        fillcode = 0");
}

}  // namespace

// Puts new grid lines at the head of the section and raises the count on its first line to match.
// Each new line must end with a line end, since those are what is counted.
void addStandardGrids(std::string& control, const std::string& grids) {
  const std::string section = "[standard_grids]\n";
  const std::size_t at = control.find(section);
  ASSERT_NE(at, std::string::npos) << "no [standard_grids]";
  const std::size_t lineStart = at + section.size();
  const std::size_t lineEnd = control.find('\n', lineStart);
  ASSERT_NE(lineEnd, std::string::npos);
  const std::string line = control.substr(lineStart, lineEnd - lineStart);
  ASSERT_NE(line.find("standard grids"), std::string::npos) << line;
  // stoi reads the number at the line's start and ignores the words after it. A count of 12 and
  // two new lines give 14.
  const int count = std::stoi(line) + static_cast<int>(std::count(grids.begin(), grids.end(), '\n'));
  std::string number = std::to_string(count);
  number.resize(std::max<std::size_t>(number.size() + 1, 9), ' ');
  // The old count line is replaced together with its line end, so the existing grids follow
  // directly after the new ones.
  control.replace(lineStart, lineEnd - lineStart + 1, number + "standard grids\n" + grids);
}

// Turns the read flags of the stored state from 1 to 0, so that a run starts from computed or
// empty storages. The searched texts begin with the line end before the flag, which ties the flag
// to the first column, and the replacements put both line ends back so that neighbouring lines can
// still be found.
void startFromComputedState(std::string& control) {
  replaceOnce(control,
              "\n1               start state: read from the files of the example "
              "(scripts/make-example.py --start-state)\n",
              "\n0               start state: computed from the groundwater layer above\n");
  replaceOnce(control,
              "\n1               initial heads read from gwhead1.asc, gwhead2.asc and their _old "
              "files\n",
              "\n0               initial heads from the groundwater table of the soil\n");
  startSnowAndCanopyEmpty(control);
  replaceOnce(control,
              "\n1               read the four state grids: the sealing the year ends with "
              "(scripts/make-example.py --start-state)\n",
              "\n0               start without sealing\n");
  replaceOnce(control,
              "\n1               read the storages: the water on its way the year ends with "
              "(scripts/make-example.py --start-state)\n",
              "\n0               storages start empty\n");
  makeStandardGrid(control, "SurfStorSiltingUp fillcode = 0");
  startWithoutLeafOut(control);
}

// The counterpart for the other control file. The two are not interchangeable: their start-state
// lines and grid names differ, and a text that is not found fails the test.
void startTopmodelFromComputedState(std::string& control) {
  replaceOnce(control,
              "\n1               start state: read the state grids and storage_content.txt "
              "(scripts/make-example.py --start-state)\n",
              "\n0               start from the parameters\n");
  makeStandardGrid(control, "soil_storage      fillcode = 0");
  makeStandardGrid(control, "root_depth1  fillcode = 0");
  makeStandardGrid(control, "available_soil_moisture  fillcode = 0");
  startSnowAndCanopyEmpty(control);
  startWithoutLeafOut(control);
}

void useExampleTracerWeek(std::string& control) {
  startFromComputedState(control);
  // The week's tracer stays in the soil, on the surface and in the rivers:
  // the soil exchanges little water with the deep aquifer and none with the
  // rivers through their beds.
  replaceOnce(control, "gw_kolmation_1.asc     gw_kolmation_1         fillcode = 0\n",
              "gw_kolmation_1         gw_kolmation_1         fillcode = 0  readcode = 0  "
              "defaultValue = 1e-7\n");
  replaceOnce(control,
              "\n1               exchange with rivers: the soil gives its groundwater to the river "
              "cells\n",
              "\n0               no exchange with rivers\n");
  // The start moves from 1 January to 14 June. The end date is not touched here, so the caller has
  // to set one that fits.
  replaceOnce(control, "1       start day\n1       start month",
              "14      start day\n6       start month");
  replaceOnce(control, "0               no tracers\n",
              "1               number of tracers\n"
              "Chloride non_radioactive non_evaporating min_conc = 0 max_conc = 1e9 mg/l "
              "soilini = 0 gwini = 0 statcode = 2001 gridcode = 3 path = ./ statext = sta "
              "gridext = asc\n");
  // The tracer switched on above gets its input concentration here, as one more standard grid with
  // the constant value 1.0.
  addStandardGrids(control,
                   "concflux_tracer_1_input  concflux_tracer_1_input  fillcode = 0  "
                   "readcode = 0  defaultValue = 1.0\n");
  // As the line reads, the applications fall on 15, 17 and 19 June, soon after the new start on 14
  // June.
  replaceOnce(control, "starting from 6 1 with 4 mm 30 times every 3 days",
              "starting from 6 15 with 4 mm 3 times every 2 days");
}

void removeExampleLake(std::string& control) {
  switchOffSubmodels(control, {"lake_model"});
  // The searched text stops before the line's end, so whatever follows on that line is kept.
  replaceOnce(control, "\n1               ponding up to max_ponding_storage",
              "\n0               ponding up to max_ponding_storage");
}

// Keeps the file up to and including the first record that begins with the given text. This is a
// prefix match: with hourly records, a start naming only the day keeps just the first record of
// that day.
void cutStationFileAfter(const std::string& path, const std::string& lastRecordStart) {
  const std::string text = readTextFile(path);
  // The line end in front ties the match to the start of a line; the file's first line can
  // therefore never match.
  const std::size_t at = text.find("\n" + lastRecordStart);
  ASSERT_NE(at, std::string::npos) << path;
  writeTextFile(path, text.substr(0, text.find('\n', at + 1) + 1));
}

void cutExampleInputsAfter(const std::filesystem::path& folder,
                           const std::string& lastRecordStart) {
  for (const auto& input : kExampleInputs) {
    cutStationFileAfter((folder / (input + ".dat")).string(), lastRecordStart);
  }
}

// Hands each record to `edit` and writes back what it returns. The returned text must bring its
// own line ends, may hold several records, and drops the record when it is empty.
void rewriteStationRecords(
    const std::string& file,
    const std::function<std::string(int, int, int, int, const std::vector<double>&)>& edit) {
  std::istringstream lines(readTextFile(file));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    int year = 0, month = 0, day = 0, hour = 0;
    // Lines that do not begin with a digit, or lack four leading integers, pass through unchanged
    // as headings; that includes indented records.
    if (line.empty() || !std::isdigit(static_cast<unsigned char>(line.front())) ||
        !(fields >> year >> month >> day >> hour)) {
      text += line + "\n";
      continue;
    }
    std::vector<double> values;
    for (double v = 0.0; fields >> v;) values.push_back(v);
    text += edit(year, month, day, hour, values);
  }
  writeTextFile(file, text);
}

void makeExampleJanuaryHourly(const std::filesystem::path& folder) {
  for (const std::string& input : kExampleInputs) {
    // The day's precipitation spread over its hours, its radiation over the
    // eight hours of a January day's light (9 to 16 h, none at night, so that
    // no hour gets more than the sun can give); the other values kept.
    const bool precipitation = input == "precipitation";
    const bool radiation = input == "global_radiation";
    rewriteStationRecords(
        (folder / (input + ".dat")).string(),
        [&](int year, int month, int day, int, const std::vector<double>& values) {
          // Records of other months are dropped, so the files end with January.
          if (month != 1) return std::string();
          std::string rows;
          // Each record is spread over 24 hours whatever its own hour is, so the input must hold
          // one record per day.
          for (int h = 1; h <= 24; ++h) {
            std::ostringstream row;
            row << year << ' ' << month << ' ' << day << ' ' << h;
            const bool sunlit = h >= 9 && h <= 16;
            for (double v : values) {
              // A daily precipitation of 24 gives 1 in each hour, and a radiation of 80 gives 10
              // in hours 9 to 16 and 0 in the others, so the day's sums are kept. The stream
              // prints six significant digits: 10 / 24 is written as 0.416667.
              row << ' ' << (precipitation ? v / 24 : !radiation ? v : sunlit ? v / 8 : 0.0);
            }
            rows += row.str() + '\n';
          }
          return rows;
        });
  }
}

// Writes a grid of the same shape as the zone grid by copying its six header lines and asking
// `value` for each cell, with the column counted from 1 and the cell's zone.
void writeGridOverZones(const std::string& zoneFile, const std::string& target,
                        const std::function<double(int, double)>& value) {
  std::istringstream in(readTextFile(zoneFile));
  std::ostringstream out;
  std::string line;
  for (int i = 0; i < 6 && std::getline(in, line); ++i) out << line << '\n';
  for (std::string row; std::getline(in, row);) {
    std::istringstream cells(row);
    double zone = 0.0;
    for (int col = 1; cells >> zone; ++col) {
      if (col > 1) out << ' ';
      // Cells of -9999 stay nodata and never reach `value`. The number is fixed here and not taken
      // from the header.
      out << (zone == -9999.0 ? -9999.0 : value(col, zone));
    }
    out << '\n';
  }
  writeTextFile(target, out.str());
}

std::vector<double> basinTotals(const std::string& table) {
  std::vector<double> totals;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;  // a heading line
    double last = 0.0;
    // The total is the row's last number: "2003 7 1 24 3.5 4.5 4.0" gives 4.0. A row with only a
    // date gives 0, so the result keeps one entry per dated row.
    for (double v; words >> v;) last = v;
    totals.push_back(last);
  }
  return totals;
}

// Returns the numbers after the date of each dated row. A row without numbers stays as an empty
// vector, so its index agrees with that of basinTotals for the same table.
std::vector<std::vector<double>> tableRows(const std::string& table) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    long year = 0, month = 0, day = 0, hour = 0;
    if (!(words >> year >> month >> day >> hour)) continue;  // a heading line
    std::vector<double>& row = rows.emplace_back();
    for (double v; words >> v;) row.push_back(v);
  }
  return rows;
}

// Only the first line is read, and an empty table gives no words.
std::vector<std::string> headingWords(const std::string& table) {
  std::istringstream lines(table);
  std::string heading;
  std::getline(lines, heading);
  std::istringstream words(heading);
  std::vector<std::string> columns;
  for (std::string word; words >> word;) columns.push_back(word);
  return columns;
}

std::vector<std::vector<double>> subbasinValues(const std::string& table) {
  std::vector<std::vector<double>> rows = tableRows(table);
  for (std::vector<double>& row : rows) {
    if (!row.empty()) row.pop_back();  // the basin total
  }
  return rows;
}

// Cuts out the text from [routing_model] up to the section that follows
// [abstraction_rule_reservoir_1]; both headings must be present, in this order.
std::string exampleRoutingSections() {
  const std::string text = readTextFile((kExampleBasin / kControl).string());
  const std::size_t begin = text.find("[routing_model]");
  // The search starts at the heading's own bracket, whose line end lies before it, so the first
  // hit is the next section.
  const std::size_t end = text.find("\n[", text.find("[abstraction_rule_reservoir_1]"));
  // The added 1 keeps the line end before the next heading, so the last line taken is complete.
  std::string sections = text.substr(begin, end - begin + 1);
  // Each pass searches from the beginning again; the loop ends because the inserted text does not
  // contain $step.
  for (std::size_t at; (at = sections.find("$step")) != std::string::npos;) {
    sections.replace(at, 5, "1440");
  }
  return sections;
}

}  // namespace halvo_test
