// The input grids that the control file names: the zone grid, the elevation
// model, the standard grids with their reading, output and re-reading
// settings, and the variable grids; and the loading of the standard grids
// that the sub-models need (stage 8).
//
// A standard-grid line comes in two forms:
//   old:  <file> <identifier> <fill code> [keys]
//   new:  <file> <identifier> keys, among them fillcode = <n>
// Keys stand anywhere in the rest of the line, each as key = value(s):
// fillcode, readcode, defaultValue, writecode, outname, statfile, statcode,
// periodicity = <count> <unit> <step> and, with periodicity only,
// persistent = <0|1> <steps>.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "app/defaultini.h"
#include "app/periodic_grids.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/control_file_origin.h"
#include "core/key_lines.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

using control_file::ScanStatus;

constexpr int kUnsetDateComponent = 9999;  // tracked date part before the first step
constexpr std::size_t kMaxPeriodUnitLength = 99;
// The keys of a standard grid's line.
const std::vector<std::string> kStandardGridKeys = {
    "fillcode", "readcode", "defaultValue", "writecode", "outname",
    "statfile", "statcode", "periodicity", "persistent"};

std::string numbered(const char* format, int k) {
  char text[512];
  std::snprintf(text, sizeof text, format, k);
  return text;
}

}  // namespace

ValueRange defaultini::defaultValueRange(const std::string& identifier) const {
  const ParameterGridRange* grid = findGridRange(parameterGridRanges, identifier);
  return grid != nullptr ? grid->range : range::finite();
}

void defaultini::readStandardGridDefinitions() {
  GridRegistry& registry = *gridRegistry;
  std::string name;

  findSection("[zone_grid]", true);
  readValue(name, " Name for ", kMaxLineLength);
  noteFileNamed(name);
  registry[1].fileName = name;
  registry[1].internalName = "[zone_grid]";

  findSection("[elevation_model]", true);
  readValue(name, " Name for ", kMaxLineLength);
  noteFileNamed(name);
  registry[2].fileName = name;
  registry[2].internalName = "[elevation_model]";

  findSection("[standard_grids]", true);
  readValue(gridCount, "counter/number of grids ", range::between(0, INT_MAX));
  standardGridCount = std::max(gridCount, 0);
  if (gridCount <= 0) return;
  // Entries 3 to gridCount + 2 must lie inside the registry.
  if (gridCount > MAX_GRIDS - 2) {
    throwControlFileError("counter/number of grids (at most 998) ", moduleName);
  }

  // Ranges of a standard grid's keys: the fill code of grid reading (0 none,
  // 1 nearest values, 2 the default value); a write code is a number of 0 or
  // more whose digits choose the outputs; persistent is 0 or 1 and the steps
  // it keeps a re-read grid are not negative; the step within a period counts
  // from 1. Every read code (0 or less: the default value, 1 or more: read the
  // file), statistics code and period count (0 or less: no re-reading) has its
  // meaning; default values are ranged by the grid (defaultValueRange).
  const ValueRange fillCodes = range::between(0, 2).whole();
  const ValueRange writeCodes = range::writeCode();
  const ValueRange periodSteps = range::atLeast(1).whole();
  const ValueRange persistentSwitch = range::between(0, 1).whole();
  const ValueRange keptSteps = range::atLeast(0).whole();

  std::FILE* file = controlFile.get();
  for (int k = 1; k <= gridCount; ++k) {
    GridRegistryEntry& entry = registry[k + 2];
    const std::string nameError = numbered("\nerror reading a grid name or identifier %d in\n", k);

    // Old style: file name, identifier and fill code; new style: the first two.
    std::string fileName;
    std::string identifier;
    const long position = std::ftell(file);
    std::int64_t fillCode = 0;
    std::string digits;
    bool oldStyle = control_file::readWord(file, fileName, kMaxLineLength) == ScanStatus::ok &&
                    control_file::readWord(file, identifier, kMaxNameLength) == ScanStatus::ok &&
                    control_file::readInteger(file, INT32_MIN, INT32_MAX, fillCode, digits) ==
                        ScanStatus::ok;
    if (!oldStyle) {
      std::fseek(file, position, SEEK_SET);
      if (control_file::readWord(file, fileName, kMaxLineLength) != ScanStatus::ok ||
          control_file::readWord(file, identifier, kMaxNameLength) != ScanStatus::ok) {
        // Named where the definition was looked for: the file may end
        // inside the section.
        std::fseek(file, position, SEEK_SET);
        throwValueNotFound(nameError);
      }
    }
    requireListItem(fileName, "[standard_grids]", k, gridCount, "grids");
    markValueRead();  // the entry's line, for messages about its values
    noteFileNamed(fileName);
    std::string rest;
    const long restStart = std::ftell(file);
    readRestOfLine(rest, nameError);
    // A key that is none of the line's keys stops: misspelt ("wirtecode") or
    // in capitals ("WRITECODE"), its value would be passed over and the grid
    // read or written otherwise than meant.
    if (const std::optional<KeyItem> unknown = firstUnknownKey(rest, kStandardGridKeys)) {
      throwFatal(diagnostics, 17, "FATAL: ",
                 ::controlFilePlace(controlFilePath, "[standard_grids]",
                                    restStart + static_cast<long>(unknown->position), ""),
                 ", grid ", identifier, ": ",
                 unknownKeyText(unknown->key, unknown->value, kStandardGridKeys));
    }
    // A key given twice: the first is read, with a WARNING naming both lines.
    KeyLines keyLines(diagnostics, controlFilePath, "[standard_grids]", "grid " + identifier);
    const std::vector<KeyItem> items = keyLines.noteItems(rest, restStart, kStandardGridKeys);
    keyLines.warnAboutRepeats();
    // One word of a key's values into its target: an integer or a real
    // number must be the whole word.
    const auto keyWordInto = [&](const std::string& word, auto& target, const char* key) {
      using Target = std::decay_t<decltype(target)>;
      const std::string item = std::string(key) + " of grid " + identifier;
      if constexpr (std::is_same_v<Target, std::string>) {
        target = word;
      } else if constexpr (std::is_integral_v<Target>) {
        std::int64_t value = 0;
        const ScanStatus status = control_file::integerOfWord(
            word, std::numeric_limits<Target>::min(), std::numeric_limits<Target>::max(), value);
        if (status == ScanStatus::outOfRange) throwWordOutOfRange(word, item, range::finite());
        if (status != ScanStatus::ok) throwPartNumber(word, item);
        target = static_cast<Target>(value);
      } else {
        double value = 0.0;
        const ScanStatus status = control_file::realOfWord(word, value);
        if (status == ScanStatus::notFinite) requireReadValue(value, range::finite(), item);
        if (status != ScanStatus::ok) throwPartNumber(word, item);
        target = value;
      }
    };

    entry.fileName = fileName;
    entry.internalName = identifier;

    // Each key: its first item in the rest of the line, the one the WARNING
    // about a repeated key names; its values are the words after its "=", in
    // order, each number a whole word ("fillcode = 1e-300" is no fill code of
    // 1, "1,5" no 1).
    const auto readKey = [&](const char* key, auto&... targets) {
      const KeyItem* item = takenItem(items, key);
      if (item == nullptr) {
        // The key written without "=" ("fillcode 1") would be passed over.
        if (wordPosition(rest, key) == std::string::npos) return false;
        throwValueNotFoundOnLine(
            numbered("\nerror reading the value of a key for standard grid %d in\n", k) + key +
                " ",
            std::string(key) + " of grid " + identifier,
            "the key stands without an \"=\" before its value(s)");
      }
      std::istringstream values(item->value);
      const auto readWord = [&](auto& target) {
        std::string word;
        if (!(values >> word)) {
          throwValueNotFoundOnLine(
              numbered("\nerror reading the value of a key for standard grid %d in\n", k) + key +
                  " ",
              std::string(key) + " of grid " + identifier,
              "the key has fewer values after its \"=\" than it takes");
        }
        keyWordInto(word, target, key);
      };
      (readWord(targets), ...);
      return true;
    };

    int keyFillCode = 0;
    if (readKey("fillcode", keyFillCode)) {
      entry.fillCode = keyFillCode;
    } else if (oldStyle) {
      entry.fillCode = static_cast<int>(fillCode);
    } else {
      throwValueNotFoundOnLine(
          numbered("\nerror reading the fillcode for standard grid %d (found neither in old nor "
                   "in new style standard grid definition) in\n",
                   k),
          "fillcode of grid " + identifier,
          "the line gives no fill code: neither as the word after the identifier (0, 1 or 2) nor "
          "as a key \"fillcode = <0, 1 or 2>\"");
    }
    const std::string ofGrid = " of grid " + identifier;
    requireReadValue(entry.fillCode, fillCodes, "fillcode" + ofGrid);
    entry.readCode = 1;
    readKey("readcode", entry.readCode);
    entry.defaultValue = 0.0;
    if (readKey("defaultValue", entry.defaultValue)) {
      requireReadValue(entry.defaultValue, defaultValueRange(identifier),
                       "defaultValue of grid " + identifier);
    }
    // The whole write code waits here until registration splits it.
    entry.writeMode = 0;
    if (readKey("writecode", entry.writeMode)) {
      requireReadValue(entry.writeMode, writeCodes, "writecode" + ofGrid);
    }
    std::string word;
    entry.outputName = readKey("outname", word) ? word : fileName;
    entry.ownsOutputName = false;
    if (readKey("statfile", word)) entry.statFileName = word;
    entry.statCode = 0;
    readKey("statcode", entry.statCode);

    entry.persistent = true;
    std::string unit;
    if (readKey("periodicity", entry.periodCount, unit, entry.periodStep)) {
      if (unit.size() > kMaxPeriodUnitLength) {
        throwControlFileError(
            numbered("\nerror reading the value of a key for standard grid %d in\n", k) +
                "periodicity ",
            moduleName);
      }
      requireReadValue(entry.periodStep, periodSteps, "periodicity" + ofGrid);
      entry.periodUnit = unit;
      entry.periodFileName = std::string();
      noteDatedGridFiles(runFiles, fileName);
      int persistent = 1;
      if (readKey("persistent", persistent, entry.keepSteps)) {
        requireReadValue(persistent, persistentSwitch, "persistent" + ofGrid);
        requireReadValue(entry.keepSteps, keptSteps, "persistent" + ofGrid);
        entry.persistent = persistent != 0;
      }
    } else {
      entry.periodCount = -1;
      entry.periodStep = -1;
    }
    entry.temporaryActive = false;
    entry.periodsPassed = 0;
    entry.stepsInPeriod = 0;
    entry.lastDateComponent = kUnsetDateComponent;
    entry.secondDateMarker = kUnsetDateComponent;

    if (identifier == "latitude") {
      writeEntry(diagnostics, "found latitude grid on position: ", k);
      registry[1].hasLatitudeGrid = true;
      registry[1].latitudeGridIndex = k + 2;
    } else if (identifier == "longitude") {
      writeEntry(diagnostics, "found longitude grid on position: ", k);
      registry[1].hasLongitudeGrid = true;
      registry[1].longitudeGridIndex = k + 2;
    }
  }
}

const StartStateGridRange* defaultini::startStateGridOf(const std::string& identifier) const {
  const StartStateGridRange* state = findGridRange(startStateGridRanges, identifier);
  if (state == nullptr || (state->topmodelOnly && soilModelKind != kTopmodelSoilModel)) {
    return nullptr;
  }
  return state;
}

GridMatrix defaultini::readStartStateGrid(const std::string& fileName,
                                          const std::string& internalName,
                                          const StartStateGridRange& state) {
  OwnedGrid grid(diagnostics, 1, nrows, ncols, nrows);
  grid.fill(nodata);
  GridMatrix values = grid.get();
  // A grid of a land-use layer below the first holds no value where that
  // layer has no land use: there the model writes none.
  const bool lowerLayer =
      state.layered && internalName.size() > std::string(state.name).size() &&
      internalName.substr(std::string(state.name).size()) != "1";
  readCheckedStateGrid(
      fileName, values, internalName,
      [&](int r, int c) { return isModelCell(r, c) && !(lowerLayer && values[r][c] == nodata); },
      [&state](int, int) { return state.range; });
  return keepGrid(std::move(grid));
}

void defaultini::loadOtherStandardGrids() {
  GridRegistry& registry = *gridRegistry;
  const RowRange rows = bandRows();
  const int riverLinksIndex = isGridPresent("river_links", true);
  for (int i = 3; i <= gridCount + 2; ++i) {
    GridRegistryEntry& entry = registry[i];
    if (entry.data != nullptr || i == riverLinksIndex) continue;
    const std::string internalName = entry.internalName.value_or(std::string());
    const int writeCode = entry.writeMode;
    GridMatrix data = nullptr;
    if (entry.readCode <= 0) {
      // Made from the default value over the model cells.
      OwnedGrid grid(diagnostics, rows.first, rows.last, ncols, nrows);
      for (int r = rows.first; r <= rows.last; ++r) {
        for (int c = 1; c <= ncols; ++c) {
          grid[r][c] = zoneGrid[r][c] == nodata ? nodata : entry.defaultValue;
        }
      }
      data = keepGrid(std::move(grid));
      registerGrid(i, internalName, data, nullptr, 0, internalName, writeCode, rows.first,
                   rows.last);
      mpiExchangeGrid(i, data);
    } else if (const StartStateGridRange* state = startStateGridOf(internalName)) {
      const std::string fileName = entry.fileName.value_or(std::string());
      data = readStartStateGrid(fileName, internalName, *state);
      registerGrid(i, fileName, data, nullptr, 0, internalName, writeCode, rows.first, rows.last);
    } else {
      const std::string fileName = entry.fileName.value_or(std::string());
      readGrid(fileName, data,
               {.fillCode = entry.fillCode,
                .allocate = true,
                .verbose = true,
                .fillValue = entry.defaultValue,
                .neighbourSearch = true,
                .haloRows = true});
      OwnedGrid owned;
      owned.adopt(data, 1, nrows, ncols);
      keepGrid(std::move(owned));
      registerGrid(i, fileName, data, nullptr, 0, internalName, writeCode, rows.first, rows.last);
    }
    if (!entry.persistent) {
      entry.loadedCopy = OwnedGrid(diagnostics, rows.first, rows.last, ncols, nrows);
      for (int r = rows.first; r <= rows.last; ++r) {
        std::copy(data[r] + 1, data[r] + ncols + 1, entry.loadedCopy[r] + 1);
      }
    }
  }
}

void defaultini::readVariableGridDefinitions() {
  openControlFile();
  findSection("[variable_grids]", true);
  // Ranges of [variable_grids]: the count; the fill code of grid reading
  // (0 none, 1 nearest values, 2 the default value); the default value by
  // the grid (defaultValueRange); a write code is a number of 0 or more
  // whose digits choose the outputs. Every read code has its meaning: 1
  // reads the file, any other makes a grid of the default value.
  const ValueRange fillCodes = range::between(0, 2);
  const ValueRange writeCodes = range::writeCode();
  readValue(variableGridCount, " number of variable grids ", range::between(0, INT_MAX));
  if (variableGridCount <= 0) {
    variableGridCount = 0;
    closeFile(controlFile);
    return;
  }
  firstVariableGrid = findFreeGridIndex();
  if (firstVariableGrid == 0) {
    writeEntry(diagnostics, "FATAL: no free grid found in memory (an Position ", MAX_GRIDS, ")\n");
    closeFile(controlFile);
    throw 12;
  }
  variableReadCodes.assign(static_cast<std::size_t>(variableGridCount) + 1, 0);

  std::FILE* file = controlFile.get();
  const RowRange rows = bandRows();
  for (int k = 1; k <= variableGridCount; ++k) {
    std::string fileName;
    std::string identifier;
    std::int64_t fillCode = 0;
    std::string digits;
    double defaultValue = 0.0;
    const bool named = control_file::readWord(file, fileName, kMaxLineLength) == ScanStatus::ok;
    if (named) {
      requireListItem(fileName, "[variable_grids]", k, variableGridCount, "grids");
      markValueRead();
      noteFileNamed(fileName);
    }
    std::string defaultWord;
    const bool coded =
        named && control_file::readWord(file, identifier, kMaxNameLength) == ScanStatus::ok &&
        control_file::readInteger(file, INT32_MIN, INT32_MAX, fillCode, digits) == ScanStatus::ok;
    const ScanStatus defaultStatus =
        coded ? control_file::readReal(file, defaultValue, defaultWord) : ScanStatus::noMatch;
    if (defaultStatus == ScanStatus::partNumber) {
      markValueRead();
      throwPartNumber(defaultWord, "defaultValue of grid " + identifier);
    }
    if (defaultStatus != ScanStatus::ok) {
      throwControlFileError(
          numbered("\nfile for vargrid %d or the identifier or the fillcode or the defaultvalue "
                   "(which is new in version 7.7) in ",
                   k),
          moduleName);
    }
    markValueRead();
    requireReadValue(static_cast<double>(fillCode), fillCodes, "fill code of a variable grid");
    requireReadValue(defaultValue, defaultValueRange(identifier), "defaultValue of grid " + identifier);
    control_file::skipRestOfLine(file);
    int writeCode = 0;
    readValue(writeCode, "Writegrid for a variable grid ", writeCodes);
    readValue(variableReadCodes[k], "Readgrid for a variable grid ");

    const int index = firstVariableGrid + k - 1;
    GridMatrix data = nullptr;
    if (variableReadCodes[k] == 1) {
      readGrid(fileName, data,
               {.fillCode = static_cast<int>(fillCode),
                .allocate = true,
                .verbose = true,
                .neighbourSearch = true,
                .haloRows = true});
      OwnedGrid owned;
      owned.adopt(data, 1, nrows, ncols);
      keepGrid(std::move(owned));
    } else {
      OwnedGrid grid(diagnostics, rows.first, rows.last, ncols, nrows);
      for (int r = rows.first; r <= rows.last; ++r) {
        for (int c = 1; c <= ncols; ++c) {
          grid[r][c] = zoneGrid[r][c] > nodata ? defaultValue : nodata;
        }
      }
      data = keepGrid(std::move(grid));
    }
    // Registered once its data exist, so that a write code of 8 writes them.
    (*gridRegistry)[index].fillCode = static_cast<int>(fillCode);
    (*gridRegistry)[index].defaultValue = defaultValue;
    registerGrid(index, fileName, data, nullptr, 0, identifier, writeCode, rows.first, rows.last);
    if (identifier == "soil_storage") soilStorageGrid = data;
  }
  closeFile(controlFile);
  gridCount += variableGridCount;
}
