// Reading the control-file section of a meteorological input.
//
// The section "[<name>]" holds one item per line in a fixed order: the
// method, the input file line(s), a method-dependent line, the result grid,
// its write code, the scaling factor, the statistics file and code, the
// missing-value bound, the inverse-distance settings, the anisotropy, the
// limits and the climate scenario.

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "core/control_file_scan.h"
#include "core/run_files.h"
#include "core/text_helpers.h"
#include "meteo/input_text.h"
#include "meteo/meteo_interpolator.h"

namespace {

constexpr const char* kMethodDescription =
    "1 [idw], 2 [regress], [3] [idw+regr], 4 [thiessen] 5 [bilinear] 6 [BIGRES] 7 [bicubic "
    "spline] 8 [SPLINERES] 9 [ReadGrid] 10 [EDR from station data] 11 [IDW + EDR from station "
    "data] 12 [Thiessen combines with elevation gradient] for ";
constexpr const char* kAdditionalColumnsKey = "AdditionalColumns=";
constexpr int kScenarioMonths = 12;
constexpr int kScenarioTableColumns = 14;  // x, y and January..December
constexpr int kAddedScenarioMethod = 1;    // table values are added
constexpr int kPercentScenarioMethod = 3;  // table values are percent changes

bool readsRegressionFileLine(int method) { return method < 9 || method > 12; }
bool isMonthlyGridScenario(int method) { return method == 5 || method == 6; }

// The numbers at the start of a line, as a formatted read takes them: word
// by word, at most isInteger.size() of them, until the first word that does
// not begin with a number; position i is read as an integer when
// isInteger[i] is set. The words after the numbers go into restWords.
std::vector<double> leadingNumbers(const std::string& line, const std::vector<bool>& isInteger,
                                   std::vector<std::string>* restWords) {
  std::vector<double> numbers;
  meteo_text::WordCursor words(line);
  std::string_view word;
  while (numbers.size() < isInteger.size() && words.next(word)) {
    if (isInteger[numbers.size()]) {
      std::int64_t value = 0;
      if (!meteo_text::leadingInteger(word, value)) return numbers;
      numbers.push_back(static_cast<double>(value));
    } else {
      double value = 0.0;
      if (!meteo_text::leadingReal(word, value)) return numbers;
      numbers.push_back(value);
    }
  }
  if (restWords != nullptr) {
    while (words.next(word)) restWords->emplace_back(word);
  }
  return numbers;
}

}  // namespace

void meteointerpol::readControlSection() {
  openControlFile();
  findSection("[" + moduleName + "]", true);
  InterpolatorSection& s = section;

  readValue(s.method, kMethodDescription);
  interpolationMethod = s.method;
  meteoRecord_.sectionPlace = controlFilePlace("interpolation method");

  const bool twoStationFiles = s.method == kMethodBigres || s.method == kMethodSplineResiduals;
  readStationFileLines(twoStationFiles ? 2 : 1);
  if (readsRegressionFileLine(s.method)) {
    std::string regressionFile;
    readValue(regressionFile, "name of the regression file in ");
    s.regressionFiles.assign(1, regressionFile);
  }
  readMethodLine();

  // Ranges of the values: the bound of missing values is a magnitude that
  // also fits an integer; weight and distance keep the distance weighting
  // finite; the limits of the results are in order.
  const ValueRange scaling = range::between(0.0, 1e6);
  const ValueRange missingBound = range::between(0.0, 2147483647.0);
  const ValueRange idwPower = range::between(0.0, 20.0);
  const ValueRange searchRadius = range::between(0.0, 1e9).in("m");
  readValue(s.resultGridName, "name of the result grid in ");
  readValue(s.resultWriteCode, "grid write code for result grid in ", range::writeCode());
  readValue(s.adjustment.scalingFactor, "scaling factor for ", scaling);
  scalingPlace_ = controlFilePlace("scaling factor");
  readTwoValues(s.statisticFileName, s.statisticCode, "name of the statistic result file in ");
  readValue(s.nodataValue, "nodata value in ", missingBound);
  nodataPlace_ = controlFilePlace("values beyond plus or minus it are missing");
  s.nodataInt = static_cast<int>(std::trunc(s.nodataValue));
  readValue(s.idw.power, "idw-weight in ", idwPower);
  readValue(s.idwFraction, "fraction of idw on weighted interpolation (method 3)",
            range::fraction());
  readValue(s.idw.maxDistance, "maximum distance in ", searchRadius);
  // The anisotropy is checked with the station geometry (code 54).
  readValue(s.anisotropySlope, "slope of the main axis of the anisotropy ellipse in ");
  readValue(s.anisotropyRatio, "anisotropy b/a in ");
  // The limits of the results are in order. A replacement is any finite
  // number: "below 0.1 mm is 0" replaces by a value below the lower limit,
  // and a replacement such as -9999 marks the cells that no station reaches
  // on an input no sub-model takes (the sub-models check what they take).
  readValue(s.adjustment.lowerLimit, "lower limit of results in ");
  lowerLimitPlace_ = controlFilePlace("lower limit of results");
  readValue(s.adjustment.lowerReplacement, "lower replacement for limit-exceeding results in ",
            range::finite());
  meteoRecord_.below = {s.adjustment.lowerReplacement,
                        controlFilePlace("replacement below the lower limit")};
  readValue(s.adjustment.upperLimit, "upper limit of results in ",
            range::atLeast(s.adjustment.lowerLimit));
  upperLimitPlace_ = controlFilePlace("upper limit of results");
  readValue(s.adjustment.upperReplacement, "upper replacement for limit-exceeding results in ",
            range::finite());
  upperReplacementPlace_ = controlFilePlace("replacement above the upper limit");
  meteoRecord_.above = {s.adjustment.upperReplacement, upperReplacementPlace_};
  // Lapse rates are given in the variable's unit per m, the stations' values
  // in the file's: the methods carry the rates over by the factor.
  s.lapseRate.scalingFactor = s.adjustment.scalingFactor;
  s.stationRegression.scalingFactor = s.adjustment.scalingFactor;
  readScenarioSection();

  if (!closeFile(controlFile)) throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
}

// Input file lines: the file name is the first word; "AdditionalColumns="
// anywhere in the line gives the number of extra columns after the date.
void meteointerpol::readStationFileLines(int count) {
  for (int j = 0; j < count; ++j) {
    std::string line;
    readRestOfLine(line, "name of the station data file for ");
    line = withoutLineEnd(line);
    meteo_text::WordCursor words(line);
    std::string_view first;
    if (!words.next(first)) {
      throwFatal(diagnostics, 49, "FATAL: error reading station data file name nr. ", j,
                 " for interpolation of ", moduleName);
    }
    StationFileName file;
    file.fileName = std::string(first);
    // The line just read names the file (its line end stands before the
    // file's position).
    markValueRead(std::ftell(controlFile.get()) - 1);
    noteFileNamed(file.fileName);
    const std::size_t key = line.find(kAdditionalColumnsKey);
    if (key != std::string::npos) {
      std::int64_t columns = 0;
      const std::string_view after =
          std::string_view(line).substr(key + std::string_view(kAdditionalColumnsKey).size());
      if (meteo_text::leadingInteger(after, columns)) file.additionalColumns = static_cast<int>(columns);
    }
    section.stationFiles.push_back(file);
    section.stationFileLines.push_back(line);
  }
}

// The line that only some methods have: the GIF class mapping of method 9,
// the regression settings of methods 10 and 11, the lapse rates of method 12.
void meteointerpol::readMethodLine() {
  InterpolatorSection& s = section;
  if (s.method != kMethodReadGrid && s.method != kMethodStationRegression &&
      s.method != kMethodIdwStationRegression && s.method != kMethodThiessenLapseRate) {
    return;
  }
  std::string line;
  markValueRead();  // the line's place for messages about its values
  readRestOfLine(line, "parameter line of the interpolation method in ");
  line = withoutLineEnd(line);

  if (s.method == kMethodReadGrid) {
    const auto v = leadingNumbers(line, {false, false, true, false, false}, nullptr);
    if (v.size() < 5) {
      throwFatal(diagnostics, 49,
                 "FATAL: error reading the required 5 GIF-Mapping parameters f1 "
                 "(default=8.916787e-5), x1 (0.0767528404), threshold (127), f2 "
                 "(default=6.00e-006), x2 (0.098) for interpolation of ",
                 moduleName);
    }
    gifF1 = v[0];
    gifX1 = v[1];
    gifThreshold = static_cast<int>(v[2]);
    gifF2 = v[3];
    gifX2 = v[4];
  } else if (s.method == kMethodThiessenLapseRate) {
    std::vector<std::string> rest;
    const auto v = leadingNumbers(line, {false, false, false}, &rest);
    if (v.empty() || v.size() == 2) {
      throwFatal(diagnostics, 49,
                 "FATAL: error reading the required parameter \"lapse rate\" and/or optional "
                 "parameters inversion_hight and fix upper lapse rate for interpolation of ",
                 moduleName);
    }
    s.lapseRate.lapseRate = v[0];
    lapseRates_.push_back({v[0], controlFilePlace("lapse rate per m of elevation, 1st value")});
    if (v.size() == 3) {
      requireReadValue(v[1], range::elevation().orNotGiven(-9999.0), "inversion height, 2nd value");
      s.lapseRate.inversionHeight = v[1];
      s.lapseRate.upperLapseRate = v[2];
      lapseRates_.push_back(
          {v[2], controlFilePlace("lapse rate per m of elevation above the inversion, 3rd value")});
      if (!rest.empty()) s.lapseRateOptions = rest.front();
    } else {
      s.lapseRate.inversionHeight = -9999.0;
      s.lapseRate.upperLapseRate = -9999.0;
    }
    s.lapseRate.pType = s.lapseRateOptions.find("P-type") != std::string::npos;
  } else {
    const auto v = leadingNumbers(line, {false, false, false, true, false, false}, nullptr);
    if (v.size() < 5) {
      throwFatal(diagnostics, 49,
                 "FATAL: error reading the required 5 or 6 regression parameters <lower "
                 "inversion> <upper inversion> <tolerance> <overlap> <clusterrange> [<lapse rate "
                 "above upper inversion>] for interpolation of ",
                 moduleName);
    }
    requireReadValue(v[1], range::atLeast(v[0]), "upper inversion, not below the lower one");
    requireReadValue(v[2], range::nonNegative(), "tolerance");
    requireReadValue(v[4], range::nonNegative(), "cluster range");
    StationRegressionSettings& r = s.stationRegression;
    r.lowerInversion = v[0];
    r.upperInversion = v[1];
    r.tolerance = v[2];
    r.overlap = static_cast<int>(v[3]);
    r.clusterRange = v[4];
    r.lapseRateAbove = v.size() > 5 ? v[5] : -9999.0;
    if (v.size() > 5) {
      lapseRates_.push_back(
          {v[5], controlFilePlace("lapse rate per m of elevation above the upper inversion, "
                                  "6th value")});
    }
  }
}

// The scenario switch, its method and either twelve monthly grid files
// (methods 5, 6) or a table of locations with twelve monthly changes.
void meteointerpol::readScenarioSection() {
  // Ranges of the scenario values: the switch is off (0) or on (1); the
  // methods are 0..4 (tables) and 5, 6 (monthly grids); the table holds no
  // more rows than are allocated without asking the file. A table's changes
  // are added (method 1, any finite value), multiplied (factors from 0: a
  // factor below 0 would turn the variable's sign) or given in percent
  // (method 3, from -100 %, the factor 0).
  const ValueRange onOff = range::between(0, 1).whole();
  const ValueRange methods = range::between(0, 6).whole();
  const ValueRange rowCounts = range::between(0.0, kValuesAllocatedUnchecked).whole();
  ScenarioSettings& scenario = section.scenario;
  readValue(scenario.use, "SzenUse in ", onOff);
  if (scenario.use != 1) return;
  readValue(scenario.method, "SzenMeth in ", methods);
  const ValueRange changes = scenario.method == kAddedScenarioMethod ? range::finite()
                             : scenario.method == kPercentScenarioMethod
                                 ? range::atLeast(-100.0).in("%")
                                 : range::nonNegative();

  std::FILE* file = controlFile.get();
  if (isMonthlyGridScenario(scenario.method)) {
    section.scenarioGridNames.assign(1, std::string());
    for (int month = 1; month <= kScenarioMonths; ++month) {
      std::string name;
      if (control_file::readWord(file, name, kMaxLineLength) != control_file::ScanStatus::ok) {
        throwFatal(diagnostics, 17, "FATAL: error in control file: scenario grid for month ",
                   month, " in ", moduleName,
                   " not found!\nThere have to be exactly 12 filenames after the sceario "
                   "application mode\nreferring to each of the 12 months if using scenario "
                   "method 5.\nHowever, if methods 0..4 are used, NO FILENAMES are allowed "
                   "there\n (for backwards compatibility reasons)");
      }
      control_file::skipRestOfLine(file);
      section.scenarioGridNames.push_back(name);
      // Read when the month changes, while the run goes on.
      runFiles.note(name, InputUse::whileRunning);
    }
    return;
  }

  int rowCount = 0;
  readValue(rowCount, "SzenNum in ", rowCounts);
  scenario.rows.assign(static_cast<std::size_t>(rowCount), ScenarioRow{});
  for (int r = 1; r <= rowCount; ++r) {
    std::array<double, kScenarioTableColumns + 1> values{};  // [1..14]
    for (int c = 1; c <= kScenarioTableColumns; ++c) {
      if (control_file::readReal(file, values[static_cast<std::size_t>(c)]) != control_file::ScanStatus::ok) {
        throwFatal(diagnostics, 48, "FATAL: error! scenario-data row ", r, ", column ", c, " in ",
                   moduleName, ": read error!");
      }
      if (c > 2) {
        markValueRead();
        requireReadValue(values[static_cast<std::size_t>(c)], changes,
                         "scenario-data row " + std::to_string(r) + ", column " + std::to_string(c),
                         48);
      }
    }
    control_file::skipRestOfLine(file);
    ScenarioRow& row = scenario.rows[static_cast<std::size_t>(r - 1)];
    row.x = values[1];
    row.y = values[2];
    for (int month = 1; month <= kScenarioMonths; ++month) {
      const double v = values[static_cast<std::size_t>(month + 2)];
      // Percent changes become factors: 10 % is 1.1.
      row.monthValue[static_cast<std::size_t>(month)] =
          scenario.method == kPercentScenarioMethod ? v / 100.0 + 1.0 : v;
    }
  }
}
