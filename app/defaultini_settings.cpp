// Run-wide settings of the set-up object: output settings and grid formats,
// the subbasin output list, the basin's coordinates, the names of the
// meteorological inputs, the model time and the sub-step count.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "app/defaultini.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/key_lines.h"
#include "core/physical_constants.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

constexpr std::int64_t kYearsAddedToShortYears = 1900;  // years of 999 or less
constexpr std::int64_t kLargestShortYear = 999;
constexpr int kMaxGroundwaterSubsteps = 1440;  // sub-steps of a step

// Keys of the lines after the four values of [output_interval], in the order
// in which a line is tested for them.
enum class OutputKey { asciiGrids, doubleGrids, netcdfGrids, initialStateDir, outputDir, none };

struct OutputKeyName {
  const char* text;
  OutputKey key;
};
constexpr OutputKeyName kOutputKeys[] = {
    {"WriteAsciiGrids", OutputKey::asciiGrids},
    {"WriteDoubleGrids", OutputKey::doubleGrids},
    {"WriteNetcdfGrids", OutputKey::netcdfGrids},
    {"InitialStateDirectory", OutputKey::initialStateDir},
    {"DefaultOutputDirectory", OutputKey::outputDir},
};

std::vector<std::string> outputKeyNames() {
  std::vector<std::string> names;
  for (const OutputKeyName& k : kOutputKeys) names.emplace_back(k.text);
  return names;
}

// The key a line gives: its text before the first "=", without blanks.
std::string keyOfLine(const std::string& line) {
  return trimBlanks(line.substr(0, line.find('=')));
}

// The key of a line, compared exactly with the known keys, letter case
// included: "Write_AsciiGrids_WriteAsciiGrids" is no key.
OutputKey findOutputKey(const std::string& line) {
  const std::string key = keyOfLine(line);
  for (const OutputKeyName& k : kOutputKeys) {
    if (key == k.text) return k.key;
  }
  return OutputKey::none;
}

// Whether a line names one of the keys anywhere: a key line, maybe one whose
// "=" is missing.
bool namesOutputKey(const std::string& line) {
  for (const OutputKeyName& k : kOutputKeys) {
    if (line.find(k.text) != std::string::npos) return true;
  }
  return false;
}

std::string firstWord(const std::string& text) {
  const std::size_t begin = firstNonBlank(text);
  if (begin == std::string::npos) return std::string();
  const std::size_t end = text.find_first_of(kBlankCharacters, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// A directory of the output settings as the prefix of the file names it
// holds: "output" and "output/" both put files into the folder output. An
// empty value stays empty (the working folder).
std::string directoryPrefix(const std::string& text) {
  std::string directory = firstWord(text);
  if (!directory.empty() && directory.back() != '/') directory.push_back('/');
  return directory;
}

std::int64_t limited(std::int64_t value, std::int64_t low, std::int64_t high) {
  return value < low ? low : (value > high ? high : value);
}

}  // namespace

void defaultini::readOutputSettings(const std::string& controlFileName) {
  using control_file::ScanStatus;
  // Ranges of the values of [output_interval], [output_list], [coordinates]
  // and [meteo_data_count]. A progress interval below 1 writes the progress
  // line every step; the switches and the unit code take the values they
  // define; the data's hour stamp lies at most a step (no longer than a leap
  // year) before the step's end; the longitudes may count from Greenwich
  // either way round and up to a full turn; data may be shifted to local time
  // by up to a day.
  const ValueRange progressHours = range::between(INT_MIN, INT_MAX).in("h");
  const ValueRange onOff = range::between(0, 1);
  ValueRange switchRange = range::between(0, 1).whole();
  switchRange.unit = "(0 off, 1 on)";
  const ValueRange dischargeUnits = range::between(0, 1);  // 0 mm per step, 1 m3/s
  const ValueRange shiftMinutes = range::between(0.0, 366.0 * kMinutesPerDay).in("min");
  const ValueRange counts = range::between(0, INT_MAX);
  const ValueRange codes = range::between(INT_MIN, INT_MAX);
  const ValueRange latitudes = range::between(-90.0, 90.0).in("deg");
  const ValueRange longitudes = range::between(-360.0, 360.0).in("deg");
  const ValueRange timeShifts = range::between(-24.0, 24.0).in("h");

  controlFile = openFile(controlFileName, "r");
  if (!controlFile) throwFatal(diagnostics, 28, "FATAL: Error opening ", controlFileName);
  std::FILE* file = controlFile.get();
  stationWarningSwitch = 0;

  // One integer; false when no number stands there. A number outside the
  // item's range stops the run with its place.
  const auto readInteger = [&](int& target, const char* item, const ValueRange& range) {
    std::int64_t value = 0;
    std::string word;
    const ScanStatus status = control_file::readInteger(file, std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max(), value,
                                                        word);
    markValueRead();
    if (status == ScanStatus::outOfRange) throwWordOutOfRange(word, item, range);
    if (status != ScanStatus::ok) return false;
    requireReadValue(static_cast<double>(value), range, item);
    target = static_cast<int>(value);
    return true;
  };

  // [output_interval]: progress interval, station warnings, the unit of the
  // routed discharge (read by the routing model), minutes to the interval
  // end; each on its own line.
  findSection("[output_interval]", true);
  // A value that cannot be read keeps its default, but a key line where a
  // value is due means the lines stand shifted (the header below its first
  // value line, say): every value would be taken from the wrong line.
  const auto requireNoKeyLine = [&](const char* item) {
    const long at = std::ftell(file);
    std::string line;
    control_file::readRestOfLine(file, line, std::string::npos);
    std::fseek(file, at, SEEK_SET);
    if (line.find('=') == std::string::npos && !namesOutputKey(line)) return;
    markValueRead();
    if (!line.empty() && line.back() == '\n') line.pop_back();
    throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace(item), ": the key line \"", line,
               "\" stands where a number is due; the four values of [output_interval] stand "
               "on the four lines after its header, each on a line of its own, and the key "
               "lines follow them");
  };
  if (!readInteger(outputProgressInterval, "progress interval", progressHours)) {
    requireNoKeyLine("progress interval");
    throwControlFileError("output control", "");
  }
  control_file::skipRestOfLine(file);
  if (!readInteger(stationWarningSwitch, "warnings about cells without a station", onOff)) {
    requireNoKeyLine("warnings about cells without a station");
  }
  control_file::skipRestOfLine(file);
  int dischargeUnit = 1;
  if (!readInteger(dischargeUnit, "unit of the routed discharge", dischargeUnits)) {
    requireNoKeyLine("unit of the routed discharge");
  }
  control_file::skipRestOfLine(file);
  double minutes = 0.0;
  std::string minutesWord;
  const ScanStatus minutesStatus = control_file::readReal(file, minutes, minutesWord);
  if (minutesStatus == ScanStatus::partNumber || minutesStatus == ScanStatus::notFinite) {
    markValueRead();
    if (minutesStatus == ScanStatus::partNumber) {
      throwPartNumber(minutesWord, "minutes to the interval end");
    }
    requireReadValue(minutes, shiftMinutes, "minutes to the interval end");
  }
  if (minutesStatus == ScanStatus::ok) {
    markValueRead();
    requireReadValue(minutes, shiftMinutes, "minutes to the interval end");
    minToIntEnd = minutes;
  } else {
    requireNoKeyLine("minutes to the interval end");
  }
  control_file::skipRestOfLine(file);

  // Key lines up to the next section's header or the end of the file; empty
  // lines between them are passed over. A line without a known key stops
  // the run: a misspelt key would otherwise leave its setting at the default.
  // A key given twice takes the later line's value, with a WARNING naming
  // both lines.
  KeyLines keyLines(diagnostics, controlFilePath, "[output_interval]");
  while (true) {
    std::string line;
    markValueRead();  // the start of the line, for messages about its value
    const long lineStart = std::ftell(file);
    if (control_file::readRestOfLine(file, line, kMaxLineLength - 1) == ScanStatus::tooLong) {
      throwControlFileError("line after [output_interval] longer than 2399 characters", "");
    }
    if (line.empty()) break;
    if (line.back() == '\n') line.pop_back();
    const std::size_t start = firstNonBlank(line);
    if (start == std::string::npos) continue;
    line.erase(0, start);
    if (line.front() == '[') break;
    const OutputKey key = findOutputKey(line);
    if (key == OutputKey::none) {
      throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace("key line"), ": ",
                 unknownKeyText(keyOfLine(line), trimBlanks(line), outputKeyNames()));
    }
    const std::size_t equals = line.find('=');
    const std::string text = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    keyLines.note(keyOfLine(line), lineStart, text, RepeatedKey::lastTaken);
    // 0 switches off, 1 on: the first word after "=" is the number (a ";"
    // may end it), further words are free text; "no", "false" and "off"
    // switch off as well. Any other word ("yes", "1,0") or none stops the
    // run: read as off, an on-word would leave the grids in a format nobody
    // asked for.
    const auto switchValue = [&](const char* item) {
      std::string word = firstWord(text);
      if (word.size() > 1 && word.back() == ';') word.pop_back();
      std::string lower = word;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "no" || lower == "false" || lower == "off") return false;
      double number = 0.0;
      if (control_file::realOfWord(word, number) != ScanStatus::ok ||
          !switchRange.accepts(number)) {
        throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace(item), ": the value \"", word,
                   "\" is no switch; ", switchRange.text(), ", or no, false or off for 0");
      }
      return number != 0.0;
    };
    switch (key) {
      case OutputKey::asciiGrids:
        writeAsciiGrids = switchValue("WriteAsciiGrids");
        break;
      case OutputKey::doubleGrids:
        writeDoubleGrids = switchValue("WriteDoubleGrids");
        break;
      case OutputKey::netcdfGrids:
        writeNetcdfGrids = switchValue("WriteNetcdfGrids");
        break;
      case OutputKey::initialStateDir:
        initialStateDirectoryText = directoryPrefix(text);
        initialStateDirectory = &*initialStateDirectoryText;
        break;
      case OutputKey::outputDir:
        defaultOutputDirectoryText = directoryPrefix(text);
        defaultOutputDirectory = &*defaultOutputDirectoryText;
        break;
      case OutputKey::none:
        break;
    }
  }
  keyLines.warnAboutRepeats();

  // [output_list]: the count, then the codes, each the next number after the
  // previous one; the first code may stand on the count's line.
  findSection("[output_list]", true);
  if (!readInteger(outputListCount, "number of subbasins in output list", counts)) {
    throwValueNotFound("number of subbasins in output list");
  }
  outputListCodes.clear();
  outputList = nullptr;
  if (outputListCount <= 0) control_file::skipRestOfLine(file);
  if (outputListCount > 0) {
    outputListCodes.push_back(outputListCount);
    for (int i = 1; i <= outputListCount; ++i) {
      int code = 0;
      if (!readInteger(code, "codes in output-list", codes)) {
        bool beginsLine = false;
        const std::string word = peekWord(&beginsLine);
        if (beginsLine) requireListItem(word, "[output_list]", i, outputListCount, "subbasin codes");
        throwValueNotFound("codes in output-list");
      }
      control_file::skipRestOfLine(file);
      outputListCodes.push_back(code);
    }
    for (int i = 2; i <= outputListCount; ++i) {
      if (outputListCodes[i] <= outputListCodes[i - 1]) {
        throwFatal(diagnostics, 97,
                   "FATAL: \nError in control file: order of subbasin codes in output_list!\n"
                   "if output should be written for a specified set of subbasins,\n"
                   "(specified by a statcode of 5 for averaging in time or 6 for summing in "
                   "time)\n"
                   "than the codes has to be arranged in ascendend order\n"
                   ".look in [output_list]\n");
      }
    }
    outputList = outputListCodes.data();
  }

  // [coordinates]
  findSection("[coordinates]", true);
  readValue(latitude, "geographic latitude", latitudes);
  readValue(longitude, "geographic longitude", longitudes);
  readValue(referenceMeridian, "reference meridian", longitudes);
  readValue(localTimeShift, "time shift of data time to lokal time", timeShifts);

  // [meteo_data_count] and [meteo_names]
  findSection("[meteo_data_count]", true);
  readValue(meteoCount, "number of meteorological variables", counts);
  findSection("[meteo_names]", true);
  meteoNames.assign(1, std::string());
  for (int i = 1; i <= meteoCount; ++i) {
    bool beginsLine = false;
    const std::string next = peekWord(&beginsLine);
    if (beginsLine) requireListItem(next, "[meteo_names]", i, meteoCount, "names");
    std::string name;
    readValue(name, "name of a meteorological input in [meteo_names] for ", kMaxMeteoNameLength);
    meteoNames.push_back(std::move(name));
  }

  if (!closeFile(controlFile)) throwFatal(diagnostics, 11, "FATAL: error closing ", controlFileName);
}

void defaultini::readModelTime() {
  // Hours run from 0 to 24 (a daily record stamped 24 ends its day); years
  // of 999 or less are counted from 1900.
  const ValueRange hours = range::between(0, 24).in("h");
  const ValueRange months = range::between(1, 12);
  const ValueRange years = range::between(0, 9999);
  findSection("[model_time]", true);
  const auto readDate = [&](ModelDate& date, const char* hour, const char* day, const char* month,
                            const char* year) {
    readValue(date.hour, hour, hours);
    readValue(date.day, day);
    const long dayPosition = valueEndPosition;
    readValue(date.month, month, months);
    readValue(date.year, year, years);
    if (date.year <= kLargestShortYear) date.year += kYearsAddedToShortYears;
    // The day within its month, February of that date's own year.
    const long yearPosition = valueEndPosition;
    valueEndPosition = dayPosition;
    requireReadValue(static_cast<double>(date.day),
                     range::between(1, daysInMonth(date.month, date.year)), day);
    valueEndPosition = yearPosition;
  };
  readDate(startDate, "starting hour in ", "starting day in ", "starting month in ",
           "starting year in ");
  readDate(endDate, "end hour in ", "and day in ", "end month in ", "end year in ");
  const auto key = [](const ModelDate& d) {
    return ((d.year * 100 + d.month) * 100 + d.day) * 100 + d.hour;
  };
  if (key(endDate) < key(startDate)) {
    throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace("end of the model time"),
               ": the end ", dateWithHourText(endDate), " lies before the start ",
               dateWithHourText(startDate), "; accepted is an end not before the start");
  }

  for (ModelDate* date : {&startDate, &endDate}) date->month = limited(date->month, 1, 12);
  daysPerMonth[2] = isLeapYear(endDate.year) ? 29 : 28;
  for (ModelDate* date : {&endDate, &startDate}) {
    date->day = limited(date->day, 1, daysPerMonth[date->month]);
  }
}

void defaultini::readRadiationCorrectionMethod() { findSection("[radiation_correction]", true); }

int defaultini::readGroundwaterSubsteps() {
  controlFile = openFile(controlFilePath, "r");
  if (!controlFile) throwFatal(diagnostics, 28, "FATAL: Error opening ", controlFilePath);
  groundwaterSubsteps = 1;
  if (findSection("[soil_surface_groundwater_substeps]", false)) {
    // At least one sub-step; a daily step split into sub-steps of a minute at
    // the most.
    const ValueRange substeps = range::between(1, kMaxGroundwaterSubsteps);
    const char* const item = "sub-step count";
    std::int64_t value = 0;
    std::string word;
    const control_file::ScanStatus status = control_file::readInteger(
        controlFile.get(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
        value, word);
    markValueRead();
    if (status == control_file::ScanStatus::outOfRange) {
      throwWordOutOfRange(word, item, substeps);
    }
    if (status != control_file::ScanStatus::ok) {
      throwControlFileError(
          "sub step counter from [soil_surface_groundwater_substeps] not found", "");
    }
    requireReadValue(static_cast<double>(value), substeps, item);
    groundwaterSubsteps = static_cast<int>(value);
  }
  if (!closeFile(controlFile)) throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
  return groundwaterSubsteps;
}
