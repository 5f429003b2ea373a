// Spin-up settings and the hydrologic response units (HRUs) of [SpinUp].

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "app/defaultini.h"
#include "core/control_file_scan.h"

namespace {

constexpr int kLargestHruClass = 9999;
constexpr int kMissingGivenHruGrid = 1030;
constexpr int kHruClassTooLarge = 1031;

const char* const kHruGridName = "HydrologicResponseUnits";
const char* const kMasterGridName = "MasterHydrologicResponseUnits";
const char* const kClassifiedHruFile = "All_HydrologicResponseUnits";
const char* const kClassifiedMasterFile = "Master_HydrologicResponseUnits";

// One grid of the classification: its values, its class width and whether
// the square root of the absolute value is classified.
struct HruClassGrid {
  std::string identifier;
  GridMatrix data = nullptr;
  double classWidth = 1.0;  // in the unit of the grid (of its square root with sqrt spacing)
  bool squareRoot = false;
};

// Gives cell (r, c) the unit of `key`: a known unit's number, or a new unit
// whose first cell it is (marked in the master grid).
void assignUnit(std::map<std::string, HruRecord*>& units, HruList& hrus, const std::string& key,
                int r, int c, GridMatrix hruGrid, GridMatrix masterHruGrid) {
  auto known = units.find(key);
  if (known == units.end()) {
    HruRecord& unit = hrus.append(HruRecord{hrus.size(), key, r, c, false});
    units.emplace(key, &unit);
    hruGrid[r][c] = static_cast<double>(unit.number);
    masterHruGrid[r][c] = static_cast<double>(unit.number);
  } else {
    hruGrid[r][c] = static_cast<double>(known->second->number);
  }
}

// A number printed with a printf format, as the unit keys are written.
std::string formatted(const char* format, double value) {
  const int length = std::snprintf(nullptr, 0, format, value);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, value);
  return text;
}

// The same file, whether or not it exists yet.
bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const auto canonicalA = std::filesystem::weakly_canonical(a, error);
  if (error) return a == b;
  const auto canonicalB = std::filesystem::weakly_canonical(b, error);
  if (error) return a == b;
  return canonicalA == canonicalB;
}

}  // namespace

void defaultini::setUpSpinUp(int& spinUpSwitchOut, int& doTemperaturePreSpinUp, int& repeatCnt,
                             HruList& hrus) {
  writeEntry(diagnostics, "DEBUG: Creating HRUs");
  hrus.reset();
  // The units are built for the whole grid as one instance.
  mpiRank = 0;
  mpiProcessCount = 1;
  spinUpSwitchOut = 0;
  doTemperaturePreSpinUp = 0;
  repeatCnt = 0;

  controlFile = openFile(controlFilePath, "r");
  if (!controlFile) throwFatal(diagnostics, 28, "FATAL: Error opening ", controlFilePath);
  std::FILE* file = controlFile.get();

  // Ranges of [SpinUp]: two switches; how often the time frame is run (0:
  // not at all); the number of grids that classify the units (0: the units
  // come from the grid "HydrologicResponseUnits").
  const ValueRange onOff = range::between(0, 1);
  const ValueRange counts = range::between(0, INT_MAX);

  // One integer of its own line; the rest of the line is skipped.
  auto readSetting = [&](int& target, const char* item, const ValueRange& range,
                         const char* missing) {
    std::int64_t value = 0;
    std::string word;
    const control_file::ScanStatus status =
        control_file::readInteger(file, INT_MIN, INT_MAX, value, word);
    markValueRead();
    if (status == control_file::ScanStatus::outOfRange) throwWordOutOfRange(word, item, range);
    if (status != control_file::ScanStatus::ok) throwControlFileError(missing, "");
    requireReadValue(static_cast<double>(value), range, item);
    target = static_cast<int>(value);
    control_file::skipRestOfLine(file);
  };

  if (findSection("[SpinUp]", false)) {
    readSetting(spinUpSwitchOut, "SpinUp switch", onOff, "SpinUp-switch not found");
    if (spinUpSwitchOut != 0) {
      readSetting(doTemperaturePreSpinUp, "doTemperaturePreSpinUp", onOff,
                  "doTemperaturePreSpinUp not found");
      readSetting(repeatCnt, "repeatCnt", counts, "repeatCnt not found");
      int gridNumber = 0;
      readSetting(gridNumber, "numGrids", counts, "numGrids not found");
      if (gridNumber != 0) {
        buildClassifiedHrus(gridNumber, hrus);
      } else {
        renumberGivenHrus(hrus);
      }
    }
  }

  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
  }
  if (spinUpSwitchOut == 0) return;
  writeHruGrids();
}

void defaultini::buildClassifiedHrus(int gridNumber, HruList& hrus) {
  std::FILE* file = controlFile.get();
  std::vector<HruClassGrid> classGrids;
  for (int i = 1; i <= gridNumber; ++i) {
    HruClassGrid grid;
    std::string spacing;
    if (control_file::readWord(file, grid.identifier, kMaxLineLength) !=
            control_file::ScanStatus::ok ||
        control_file::readReal(file, grid.classWidth) != control_file::ScanStatus::ok ||
        control_file::readWord(file, spacing, kMaxLineLength) != control_file::ScanStatus::ok) {
      throwControlFileError(" error reading HRU defintions ", "");
    }
    markValueRead();
    control_file::skipRestOfLine(file);
    // A class width of 0 would turn every value into an infinite or undefined
    // class and so into units that mean nothing; a negative one would turn
    // the classes round, so that no class could be too large.
    requireReadValue(grid.classWidth, range::positive(), "class width of HRU grid " + grid.identifier);
    grid.squareRoot = spacing.find("sqrt") != std::string::npos;
    const int index =
        findFirstGridOf3(grid.identifier, "[" + grid.identifier + "]", grid.identifier);
    grid.data = (*gridRegistry)[index].data;
    if (grid.data == nullptr) {
      throwFatal(diagnostics, 33, "FATAL: the grid ", grid.identifier,
                 " of the HRU definitions holds no grid values");
    }
    classGrids.push_back(std::move(grid));
  }

  // Both grids take free registry entries, the master grid the next one
  // after the HRU grid.
  hruGridIndex = requireFreeGridIndex(
      "FATAL: when trying to create HRU grid: no free grid found in memory (max position ", ")");
  ownedHruGrid = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  hruGrid = ownedHruGrid.get();
  registerGrid(hruGridIndex, kClassifiedHruFile, hruGrid, nullptr, 1, kHruGridName, 0, 1, nrows);
  masterHruGridIndex = requireFreeGridIndex(
      "FATAL: when trying to create HRUMaster grid: no free grid found in memory (max position ",
      ")");
  ownedMasterHruGrid = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  masterHruGrid = ownedMasterHruGrid.get();
  registerGrid(masterHruGridIndex, kClassifiedMasterFile, masterHruGrid, nullptr, 1,
               kMasterGridName, 0, 1, nrows);
  gridCount += 2;

  GridMatrix zoneGrid = (*gridRegistry)[1].data;
  GridMatrix regions = mpiRegionGrid;
  if (regions == nullptr) {
    const int index = isGridPresent("MPIRegions", false);
    if (index > 0) regions = (*gridRegistry)[index].data;
  }
  std::map<std::string, HruRecord*> units;
  for (int r = 1; r <= nrows; ++r) {
    const ColumnRange range =
        validColumnRange != nullptr ? validColumnRange[r] : ColumnRange{1, ncols};
    for (int c = range.first; c <= range.last; ++c) {
      hruGrid[r][c] = nodata;
      masterHruGrid[r][c] = nodata;
      if (classGrids.empty() || classGrids.front().data[r][c] == nodata) continue;
      std::string key;
      for (const HruClassGrid& grid : classGrids) {
        if (grid.data[r][c] == nodata) break;
        if (zoneGrid == nullptr || zoneGrid[r][c] == nodata) break;
        if (regions != nullptr && regions[r][c] != mpiRank) break;
        hruGrid[r][c] = 0.0;  // classified
        double value = grid.data[r][c];
        if (grid.squareRoot) value = std::sqrt(std::fabs(value));
        const double hruClass = std::floor(value / grid.classWidth);
        if (hruClass > kLargestHruClass) {
          throwFatal(diagnostics, kHruClassTooLarge,
                     "FATAL: Creating HRUs resulted in a re-classify result of ", hruClass,
                     " for grid ", grid.identifier, " at row=", r, " and col=", c,
                     ". Only 10'000 Classes are allowed for each grid. Choose a larger class "
                     "width or use lg2 spacing to reduce the amount of HRUs.");
        }
        key += formatted("%04.0lf'", hruClass);
      }
      if (hruGrid[r][c] != 0.0) continue;
      assignUnit(units, hrus, key, r, c, hruGrid, masterHruGrid);
    }
  }
}

void defaultini::renumberGivenHrus(HruList& hrus) {
  hruGridIndex = isGridPresent(kHruGridName, false);
  if (hruGridIndex == 0) {
    throwFatal(diagnostics, kMissingGivenHruGrid, "FATAL: standard grid with identifier ",
               kHruGridName, " not found (Hydrologic Respond Units, HRU; used for SpinUp mode)");
  }
  hruGrid = (*gridRegistry)[hruGridIndex].data;
  masterHruGridIndex = requireFreeGridIndex(
      "FATAL: when trying to create HRUMaster grid: no free grid found in memory (max position ",
      ")");
  ownedMasterHruGrid = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
  masterHruGrid = ownedMasterHruGrid.get();
  registerGrid(masterHruGridIndex, kMasterGridName, masterHruGrid, nullptr, 1, kMasterGridName, 0,
               1, nrows);
  gridCount += 1;

  std::map<std::string, HruRecord*> units;
  for (int r = firstRow; r <= lastRow; ++r) {
    const ColumnRange range =
        validColumnRange != nullptr ? validColumnRange[r] : ColumnRange{1, ncols};
    for (int c = range.first; c <= range.last; ++c) {
      masterHruGrid[r][c] = nodata;
      const std::string key = formatted("%0.lf", hruGrid[r][c]);
      assignUnit(units, hrus, key, r, c, hruGrid, masterHruGrid);
    }
  }
}

void defaultini::writeHruGrids() {
  // Both grids go to the output folder. A renumbered given grid keeps the name
  // of its file but never replaces the file it was read from.
  auto write = [&](int index) {
    if (index <= 0) return;
    const GridRegistryEntry& entry = (*gridRegistry)[index];
    std::string name = entry.fileName.value_or(std::string());
    if (index == hruGridIndex && name != kClassifiedHruFile) {
      std::string source = name;
      prefixDirectory(initialStateDirectory, source);
      name = std::filesystem::path(name).filename().string();
      std::string target = name;
      prefixDirectory(defaultOutputDirectory, target);
      if (name.empty() || sameFile(source, target)) name = kClassifiedHruFile;
    }
    writeGrid(name, entry.data, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
  };
  write(hruGridIndex);
  write(masterHruGridIndex);
}
