// Set-up of a reservoir: its SP item, its rule section (control table or
// hydraulic connection), the shared registries and its output table.

#include "routing/reservoir.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

#include "core/control_file_origin.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/key_lines.h"
#include "core/model_object.h"
#include "core/text_helpers.h"
#include "core/tracer_definition.h"
#include "core/value_checks.h"
#include "routing/description_text.h"

namespace {
// Values of a reservoir row besides the tracers: level, area, volume and
// ten quantities in three units.
constexpr int kReservoirValueColumns = 3 + 3 * SP_class::kTermCount;
// Doubles of a row besides the tracers: the date and the values, with room
// for one more.
constexpr int kReservoirRowDoubles = 4 + kReservoirValueColumns + 1;
constexpr int kMaxInitialConcentrations = 9;

// Ranges of the values of an SP item: the start volume up to 1e13 m3 (more
// than the largest reservoirs hold); concentrations 0 and above; sub-steps
// of the outflow above 0 s and at most a day; the running average of the
// volume over up to ten years of hours.
const ValueRange kStartVolumes = range::between(0.0, 1e13).in("m3");
const ValueRange kConcentrations = range::nonNegative();
const ValueRange kSubstepSeconds = range::aboveUpTo(0.0, 86400.0).in("s");
const ValueRange kRunningAverageHours = range::between(0.0, 87840.0).in("h").whole();

const char* const kTermNames[SP_class::kTermCount] = {
    "Qin", "Qout", "Irrig", "QGW", "ETR", "PREC", "dV", "Abstr", "Err", "Spill"};
}  // namespace

void SP_class::initialize() {
  diagnostics = nullptr;
  tracerDefinitions = nullptr;
  T = 0;
  routingCode = 0;
  cellSize = 0.0;
  nodata = 0.0;
  lakeSwitch = 0;
  lakeGrids = nullptr;
  ponds = PondTerms{};
  lake.reset();
  outputDirectory = nullptr;
  stepYear = stepMonth = stepDay = stepHour = 0;
  reservoirNumber = 0;
  reservoirState.clear();
  previousState.clear();
  lakeState.clear();
  outflow = 0.0;
  volumeHistory.clear();
  dTmin = 60.0;
  UseRunningAvg = 0;
  table = ControlTable{};
  hydraulicConnection = false;
  targetReservoir = 0;
  channelWidth = channelBottom = channelLength = roughnessCoeff = 0.0;
  targetLevel = 0.0;
  waterLevel = 0.0;
  for (BalanceTerm& term : balance) term = BalanceTerm{};
  lakeArea = 0.0;
  stepSeconds = 0.0;
  irrigationDebt = 0.0;
  abstractionsGiven = 0.0;
  outputFileName.clear();
  output = ElementOutputTable{};
  reservoirRegistry = nullptr;
  connectionRegistry = nullptr;
}

void SP_class::setup(const ReservoirSetup& values) {
  diagnostics = values.diagnostics;
  tracerDefinitions = values.tracerDefinitions;
  T = values.tracerCount;
  routingCode = values.routingCode;
  cellSize = values.cellSize;
  nodata = values.nodata;
  lakeSwitch = values.lakeSwitch;
  outputDirectory = values.outputDirectory;
  lakeGrids = values.lakeGrids;
  ponds = values.ponds;
  lake.reset();
  const auto components = static_cast<std::size_t>(T) + 1;
  reservoirState.assign(components, 0.0);
  previousState.assign(components, 0.0);
  lakeState.assign(components, 0.0);
}

void SP_class::prefixDirectory(const std::string* directory, std::string& name) const {
  ::prefixDirectory(directory, name);
}

void SP_class::findSection(std::FILE* controlFile, const std::string& section) {
  findRuleSection(controlFile, diagnostics, section);
}

void SP_class::readParameters(int number, routing_text::DescriptionCursor& cursor) {
  reservoirNumber = number;
  const std::string& text = cursor.text();
  const auto missing = [&](const char* key) {
    throwFatal(diagnostics, 35, "FATAL: for reservoir ", number, ": no \"", key, " =\" found!");
  };
  // Each key is looked for in the item itself, from its head up to the next
  // item of the block, as a whole word before "=" ("file" is no key inside
  // "input_file"): the key of another item is not this item's value. Of a
  // key given twice the first counts; the routing descriptions' reader names
  // the other with a WARNING.
  const std::size_t itemStart = cursor.position();
  const std::size_t itemStop = routing_text::itemEnd(text, itemStart);
  const std::string item = text.substr(itemStart, itemStop - itemStart);
  const auto seek = [&](const char* key, bool required) {
    const std::size_t at = keyItemPosition(item, key);
    if (at == std::string::npos) {
      if (required) missing(key);
      return false;
    }
    cursor.moveTo(itemStart + at + std::string(key).size());
    return true;
  };
  const auto unreadable = [&](const char* key) {
    throwFatal(diagnostics, 35, "FATAL: for reservoir ", number, ": the value of \"", key,
               " =\" cannot be read: \"", cursor.excerpt(), "\"");
  };
  // A value read last, at the cursor, outside its range (code 35).
  const auto require = [&](double value, const ValueRange& accepted, const char* key) {
    if (accepted.accepts(value)) return;
    requireValue(diagnostics, 35, value, accepted,
                 routing_text::placeOf(descriptionPlace, cursor.position(),
                                       "SP " + std::to_string(number) + ", " + key));
  };

  seek("file", true);
  if (!cursor.readItemWord(outputFileName, true)) unreadable("file");
  seek("V0", true);
  if (!cursor.readNumberAfterEquals(reservoirState[0])) unreadable("V0");
  require(reservoirState[0], kStartVolumes, "V0");
  seek("C0", true);
  int concentrations = 0;
  double value = 0.0;
  if (cursor.readNumberAfterEquals(value)) {
    for (;;) {
      ++concentrations;
      if (concentrations <= T) {
        require(value, kConcentrations, "C0");
        reservoirState[static_cast<std::size_t>(concentrations)] = value;
      }
      if (concentrations == kMaxInitialConcentrations || !cursor.readNumber(value)) break;
    }
  }
  if (concentrations < T) {
    throwFatal(diagnostics, 35, "FATAL: for reservoir ", number, ": \"C0 =\" holds ",
               concentrations, " initial concentrations, the run has ", T, " tracers");
  }
  if (seek("dTmin", false)) {
    if (!cursor.readNumberAfterEquals(dTmin)) unreadable("dTmin");
    require(dTmin, kSubstepSeconds, "dTmin");
  }
  if (seek("UseRunningAvg", false)) {
    double hours = 0.0;
    if (!cursor.readNumberAfterEquals(hours)) unreadable("UseRunningAvg");
    require(hours, kRunningAverageHours, "UseRunningAvg");
    UseRunningAvg = static_cast<int>(hours);
  }
  cursor.moveTo(std::max(cursor.position(), itemStop));
  prefixDirectory(outputDirectory, outputFileName);
  output.allocate(T + kReservoirRowDoubles);
}

void SP_class::readAbstractionRules(std::FILE* controlFile) {
  const std::string section =
      "[abstraction_rule_reservoir_" + std::to_string(reservoirNumber) + "]";
  findSection(controlFile, section);
  std::string line;
  const int N = readRulePointCount(controlFile, diagnostics, section, line);
  if (N >= 1) {
    readControlTable(controlFile, diagnostics, section, N, line, table, controlFilePath);
    return;
  }
  // The line after N: a hydraulic connection or nothing usable.
  std::string next;
  const long connectionStart = std::ftell(controlFile);
  control_file::readRestOfLine(controlFile, next, std::string::npos);
  if (next.find("HydraulicConnection") == std::string::npos) {
    throwFatal(diagnostics, 17, "FATAL: ", section,
               ": the reservoir needs a control table (at least one point) or a "
               "HydraulicConnection block; found: \"",
               next, "\"");
  }
  readHydraulicConnection(controlFile, next, connectionStart);
}

void SP_class::readHydraulicConnection(std::FILE* controlFile, const std::string& firstLine,
                                       long firstLinePosition) {
  hydraulicConnection = true;
  std::string text = firstLine;
  while (text.find('}') == std::string::npos) {
    std::string line;
    control_file::readRestOfLine(controlFile, line, std::string::npos);
    if (line.empty()) break;
    text += line;
  }
  const auto fail = [&] {
    throwFatal(diagnostics, 29, "FATAL: reading HydraulicConnection parameters for SP ",
               reservoirNumber, ": some values could not be read\n", text);
  };
  // The keys of the block, each read from its item (the key as a whole
  // word before "="); of a key given twice the first counts, with a WARNING
  // naming both lines, and a key that is none of them stops, as a misspelt
  // one would leave its value unread.
  const std::string section =
      "[abstraction_rule_reservoir_" + std::to_string(reservoirNumber) + "]";
  const std::vector<std::string> keys = {"TargetReservoir", "ChannelWidth", "ChannelBottom",
                                         "ChannelLength", "RoughnessCoeff"};
  const std::size_t open = text.find('{');
  if (open != std::string::npos) {
    const std::string block = text.substr(open + 1, text.find('}', open) - open - 1);
    if (const std::optional<KeyItem> unknown = firstUnknownKey(block, keys)) {
      const long at = firstLinePosition < 0
                          ? -1
                          : firstLinePosition + static_cast<long>(open + 1 + unknown->position);
      throwFatal(diagnostics, 29, "FATAL: ",
                 controlFilePath.empty()
                     ? section + ", HydraulicConnection"
                     : controlFilePlace(controlFilePath, section, at, "") + ", HydraulicConnection",
                 ": ", unknownKeyText(unknown->key, unknown->value, keys));
    }
  }
  KeyLines keyLines(diagnostics, controlFilePath, section, "HydraulicConnection", 29);
  const std::vector<KeyItem> items = keyLines.noteItems(text, firstLinePosition, keys);
  keyLines.warnAboutRepeats();
  const auto valueOf = [&](const char* key) {
    const KeyItem* item = takenItem(items, key);
    if (item == nullptr) fail();
    const char* start = item->value.c_str();
    char* stop = nullptr;
    const double value = parseFiniteNumber(start, &stop);
    if (stop == start) fail();
    for (; *stop != '\0'; ++stop) {
      if (!isBlankCharacter(*stop)) fail();
    }
    return value;
  };
  const double target = valueOf("TargetReservoir");
  channelWidth = valueOf("ChannelWidth");
  channelBottom = valueOf("ChannelBottom");
  channelLength = valueOf("ChannelLength");
  roughnessCoeff = valueOf("RoughnessCoeff");
  // Ranges of the connection: a reservoir number; a channel up to 100 km
  // wide and 10000 km long with its bottom within the elevations of the
  // earth, a Strickler coefficient up to 1000 m^(1/3)/s. The number is
  // checked before it is truncated to an integer.
  struct Value {
    double value;
    const char* key;
    ValueRange range;
  };
  const Value values[] = {
      {target, "TargetReservoir", range::between(1.0, INT_MAX)},
      {channelWidth, "ChannelWidth", range::aboveUpTo(0.0, 1e5).in("m")},
      {channelBottom, "ChannelBottom", range::elevation()},
      {channelLength, "ChannelLength", range::aboveUpTo(0.0, 1e7).in("m")},
      {roughnessCoeff, "RoughnessCoeff", range::aboveUpTo(0.0, 1e3).in("m^(1/3)/s")}};
  for (const Value& v : values) {
    if (v.range.accepts(v.value)) continue;
    requireValue(diagnostics, 29, v.value, v.range,
                 controlFilePath.empty()
                     ? section + " (" + v.key + ")"
                     : controlFilePlace(controlFilePath, section, firstLinePosition, v.key));
  }
  targetReservoir = static_cast<int>(target);
  if (!(channelWidth > 0.0) || !(channelLength > 0.0) || !(roughnessCoeff > 0.0)) {
    throwFatal(diagnostics, 29, "FATAL: reading HydraulicConnection parameters for SP ",
               reservoirNumber,
               ": ChannelWidth [m], ChannelLength [m] and RoughnessCoeff [m^(1/3)/s] must be "
               "above 0\n",
               text);
  }
}

void SP_class::registerByLakeCode(ReservoirRegistry& registry) {
  reservoirRegistry = &registry;
  registry.try_emplace(reservoirNumber, ReservoirLink{&waterLevel, &balance[dV].rate, &lakeArea});
}

void SP_class::registerByNumber(ConnectionRegistry& registry) {
  connectionRegistry = &registry;
  registry.try_emplace(routingCode, hydraulicConnection);
}

void SP_class::release() {
  if (reservoirNumber == 0) return;
  output = ElementOutputTable{};
  reservoirState.clear();
  previousState.clear();
  lakeState.clear();
  volumeHistory.clear();
  table = ControlTable{};
}

void SP_class::openOutputFile() {
  std::string head = "YY\tMM\tDD\tHH\tW[m]\tA[m2]\tV[m3]";
  for (const char* name : kTermNames) {
    for (const char* unit : {"[m3]", "[mm]", "[m3s]"}) head += std::string("\t") + name + unit;
  }
  for (int k = 1; k <= T; ++k) head += "\t" + tracerDefinitions[k].name;
  const std::string header =
      head + "\nreservoir_" + std::to_string(reservoirNumber) + "\n" + head + "\n";
  if (!output.create(outputFileName, header)) {
    throwFatal(diagnostics, 37, "FATAL: error opening ", outputFileName, " for reservoir ",
               reservoirNumber);
  }
}

void SP_class::appendOutputRow(std::int64_t year, std::int64_t month, std::int64_t day,
                               std::int64_t hour) {
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(kReservoirValueColumns + T));
  values.push_back(isLake() ? levelFromVolume(reservoirState[0]) : 0.0);
  values.push_back(lakeArea);
  values.push_back(reservoirState[0]);
  for (const BalanceTerm& term : balance) {
    values.push_back(term.volume);
    values.push_back(term.depth);
    values.push_back(term.rate);
  }
  for (int k = 1; k <= T; ++k) values.push_back(reservoirState[static_cast<std::size_t>(k)]);
  output.append(diagnostics, year, month, day, hour, values);
}

void SP_class::flushOutput(int flag) {
  if (flag > 0) output.flush(diagnostics);
}
