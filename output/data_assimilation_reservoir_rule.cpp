// Data assimilation reservoir rule: the water table of one reservoir or lake
// is set to the value listed for the step, and with it the stored volume
// and the level of the lake cells.
//
// List layouts:
//   "halvo" (default): a free first line; a head of four words and a number,
//     three times, then five words; then entries "year month day hour level"
//     separated by white space.
//   "bafu": line 1 a title, lines 2 and 3 skipped; from line 4 one entry per
//     line in fixed columns (counted from 0): year 22-25, month 27-28,
//     day 30-31, hour 33-34, water table 39-48.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "output/data_assimilation.h"

namespace {

constexpr std::size_t kYearColumn = 22;
constexpr std::size_t kMonthColumn = 27;
constexpr std::size_t kDayColumn = 30;
constexpr std::size_t kHourColumn = 33;
constexpr std::size_t kDateFieldsEnd = 35;  // a line shorter than this has no full date
constexpr std::size_t kValueColumn = 39;
constexpr std::size_t kValueWidth = 10;

std::int64_t integerField(const std::string& line, std::size_t start, std::size_t width) {
  return std::strtoll(line.substr(start, width).c_str(), nullptr, 10);
}

}  // namespace

data_assimilation_reservoir_entity::data_assimilation_reservoir_entity(
    data_assimilation* owner, DiagnosticsStream* diagnostics, const std::string& block,
    const RuleContext& context, const std::vector<AssimilatedReservoir*>& reservoirs)
    : data_assimilation_entity("reservoir", owner, diagnostics, block, context) {
  construct(reservoirs);
}

void data_assimilation_reservoir_entity::construct(
    const std::vector<AssimilatedReservoir*>& reservoirs) {
  const std::string& text = ruleText();
  // A number of the rule is its whole word ("2,5" or "abc" is none).
  const auto requireNumber = [&](bool read, const char* key) {
    if (read) return;
    throwFatal(diagnostics_, 1220, kAssimilationErrorHead, "the value of ", key,
               " is no number: ", kWholeWordNumbers, kAssimilationErrorTail);
  };
  requireNumber(extractKeyValueInt(text, "lake-ID", lakeCode), "lake-ID");
  for (AssimilatedReservoir* candidate : reservoirs) {
    if (candidate != nullptr && candidate->reservoirNumber() == lakeCode) {
      reservoir = candidate;
      break;
    }
  }
  if (reservoir == nullptr) {
    throwFatal(diagnostics_, 1220, kAssimilationErrorHead, "reservoir ", lakeCode,
               " as defined for data assimilation not found in the actual model configuration",
               kAssimilationErrorTail);
  }
  requireNumber(extractKeyValueDouble(text, "AverageWaterTable", averageWaterTable),
                "AverageWaterTable");
  std::string listName;
  extractKeyValueString(text, "listfilename", listName);

  if (text.find("options") != std::string::npos) {
    const std::string options = optionsText();
    format = "halvo";
    extractKeyValueString(options, "format", format);
    if (format.find("halvo") == std::string::npos && format.find("bafu") == std::string::npos) {
      throwFatal(diagnostics_, 1220, kAssimilationErrorHead, "for reservoir ", lakeCode,
                 ": format ", format, "not defined ", kAssimilationErrorTail);
    }
    requireNumber(extractKeyValueInt(options, "skiprows", skipRows), "skiprows");
  }
  fixedColumns = format.find("bafu") != std::string::npos;

  openList(listName);
  if (!list_.is_open()) {
    throwFatal(diagnostics_, 1200, kAssimilationErrorHead, "error opening input list file ",
               listName, " for reservoir-type data assimilation for reservoir ", lakeCode,
               kAssimilationErrorTail);
  }
  readHead();
  positionAtStart([this] {
    const ModelDate& d = pendingDate();
    if (!plausibleDate(d.year, d.month, d.day, d.hour)) {
      throwFatal(diagnostics_, 1205, kAssimilationErrorHead,
                 "error reading datetime format in ", listFileName_, kAssimilationErrorTail);
    }
  });
  constructing = false;
}

void data_assimilation_reservoir_entity::readHead() {
  std::string text;
  if (fixedColumns) {
    std::getline(list_, text);  // title, kept by no one
    std::getline(list_, text);
    std::getline(list_, text);
    if (!list_) throw std::runtime_error("the head of the list file cannot be read");
  } else {
    readListHead();
  }
}

void data_assimilation_reservoir_entity::dropLines(int count) {
  for (int i = 0; i < count && list_; ++i) {
    list_.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
}

bool data_assimilation_reservoir_entity::readFixedColumnLine() {
  std::string line;
  if (!std::getline(list_, line)) return false;
  if (line.size() < kDateFieldsEnd) {
    if (constructing) throw std::runtime_error("a line of the list file is too short for a date");
    return false;
  }
  setPending(integerField(line, kYearColumn, 4), integerField(line, kMonthColumn, 2),
             integerField(line, kDayColumn, 2), integerField(line, kHourColumn, 2));
  // A missing or unreadable water table counts as no value.
  pendingValue = kNodata;
  if (line.size() > kValueColumn) {
    const std::string field = line.substr(kValueColumn, kValueWidth);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(field.c_str(), &end);
    if (end != field.c_str() && errno != ERANGE && std::isfinite(value)) pendingValue = value;
  }
  return true;
}

bool data_assimilation_reservoir_entity::readEntry() {
  // Lines dropped between two entries; in the "halvo" layout the first of
  // them is the rest of the line of the entry before.
  if (!firstRead) dropLines(skipRows);
  firstRead = false;
  if (fixedColumns) return readFixedColumnLine();
  std::int64_t year = 0, month = 0, day = 0, hour = 0;
  double value = 0.0;
  const std::streampos rowStart = list_.tellg();
  if (!(list_ >> year >> month >> day >> hour >> value)) {
    listEnds(rowStart, "the year, month, day and hour (whole numbers) and a water table");
    return false;
  }
  setPending(year, month, day, hour);
  pendingValue = value;
  return true;
}

void data_assimilation_reservoir_entity::apply(std::int64_t hour, std::int64_t day,
                                               std::int64_t month, std::int64_t year) {
  if (!entryDue(hour, day, month, year)) return;
  if (pendingValue > context_.nodata) {
    const std::optional<double> volume = reservoir->volumeFromLevel(pendingValue);  // [m3]
    if (volume.has_value()) {
      reservoir->distributeLevelToCells(*volume);
      reservoir->setVolumeAndLevel(*volume, pendingValue);
    } else {
      // Without a level-volume relation a level says nothing about the
      // stored water: the reservoir keeps its state.
      writeEntry(diagnostics_, "WARNING: data assimilation: reservoir ", lakeCode,
                 " has no level-volume relation (lake model off); the water table ",
                 pendingValue, " of ", year, "-", month, "-", day, " ", hour,
                 " is not applied");
    }
  }
  advanceAfter(hour, day, month, year);
}
