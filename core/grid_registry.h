#pragma once
// The run's table of named grids. Sub-models and the set-up object exchange
// grids through it: an object registers a grid it owns under an internal name,
// others find the entry by that name and read or change the grid through it.
// An entry also carries the grid's output settings (the digits of its write
// code), the aggregation grids of the output scheduling, the reading settings
// of the standard and variable grids and the per-grid statistics.
//
// Entry 0 is never used; entry 1 is the zone grid ("[zone_grid]"), entry 2 the
// elevation model ("[elevation_model]"). Lookups cover entries 1 to 999;
// registration rejects index 1000. The operations that register, find and
// release entries are members of `modelobject` (grid_registry.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/memory_handling.h"

class zonalstatistic;
struct MeteoInputRecord;
struct ZoneRecord;

inline constexpr int MAX_GRIDS = 1000;

// Digits of a grid's write code.
struct GridWriteCodeDigits {
  int writeMode = 0;       // units: when the grid itself is written
  int sumKind = 0;         // tens: sum (1..4) or mean (5..8) over run, year, month, day
  int minWanted = 0;       // hundreds 1 or 3: running minimum
  int maxWanted = 0;       // hundreds 2 or 3: running maximum
  int vegetationKind = 0;  // thousands: vegetation-period grid (2 mean, other nonzero sum)
};
GridWriteCodeDigits splitGridWriteCode(int writeCode);

// The units digit of a write code (writeMode): when and under which name the
// grid itself is written.
namespace write_mode {
inline constexpr int kNone = 0;
inline constexpr int kEveryStep = 1;       // under its output name, every step
inline constexpr int kDatedEveryStep = 2;  // dated, every step
inline constexpr int kRunEnd = 3;          // at the run's end only
inline constexpr int kDayEnd = 4;          // under its output name at each day's end
inline constexpr int kDatedDayEnd = 5;     // dated at each day's end
inline constexpr int kDatedMonthEnd = 6;   // dated at each month's end
inline constexpr int kDatedYearEnd = 7;    // dated at each year's end
inline constexpr int kFilled = 8;          // "<output name>.filled", every step
inline constexpr int kLast = kFilled;
}  // namespace write_mode

// Whether a grid of `writeMode` is also written under its plain output name
// at the run's end (the end state a following run starts from): the run-end
// mode and every dated or ".filled" mode.
bool writtenUnderPlainNameAtRunEnd(int writeMode);

// The latest scheduled output call of an entry (grid or stack output): the
// step it belonged to and whether it found the end of the run, so that a run
// whose data end before its end date can still write, once, what was due at
// the end of the run.
struct ScheduledOutputCall {
  std::int64_t dateKey = -1;  // date key of the calling object's current date; -1: none yet
  bool atRunEnd = false;      // the call found the end of the run (or its outputs followed)
  bool restrictToRegion = true;
  bool suppressAggregates = false;
};

struct GridRegistryEntry {
  GridMatrix data = nullptr;  // the grid's values; owned by the registering object
  OwnedGrid sumGrid;          // sum or mean accumulator
  OwnedGrid minGrid;          // running minimum
  OwnedGrid maxGrid;          // running maximum
  StackMatrix stack = nullptr;  // values of a stack; owned by the registering object
  int layerCount = 1;           // layers of `stack`
  std::optional<std::string> fileName;  // present while the entry is in use
  std::optional<std::string> sumFileName;
  std::optional<std::string> minFileName;
  std::optional<std::string> maxFileName;
  std::optional<std::string> internalName;  // name under which the grid is found
  int writeMode = 0;
  int sumKind = 0;
  int minWanted = 0;
  int maxWanted = 0;
  int minMaxStarted = 0;     // 0 until the first output step seeded minGrid/maxGrid
  int fillCode = 0;          // how holes are filled when the grid is read
  int dataGridSeparate = 0;  // 1: `data` is kept apart from `stack`
  double stepCount = 1.0;    // output steps accumulated since the last reset
  int vegetationKind = 0;
  OwnedGrid vegetationGrid;  // vegetation-period accumulator
  std::optional<std::string> vegetationFileName;
  int vegetationWriteDue = 0;
  int vegetationResetDue = 0;
  GridMatrix vegetationStartGrid = nullptr;     // "VegetationStart<n>"; not owned
  GridMatrix vegetationStopGrid = nullptr;      // "VegetationStop<n>"; not owned
  GridMatrix vegetationDurationGrid = nullptr;  // "VegetationDuration<n>"; not owned

  // Periodic re-reading of standard grids.
  int periodCount = -1;   // periods between two re-reads
  int periodsPassed = -1;  // periods begun since the last re-read
  int periodStep = 0;     // position within the period of the re-read
  int stepsInPeriod = 0;  // advances of the tracked date part in the current period
  int lastDateComponent = 0;  // tracked date part at the previous step
  std::int64_t lastPeriodKey = -1;  // period (day, month or year) of the previous step; -1 none yet
  int secondDateMarker = 0;
  std::optional<std::string> periodUnit;      // "H", "D", "M" or "Y"
  std::optional<std::string> periodFileName;  // dated file name of the latest re-read
  bool persistent = true;        // a re-read grid stays until the next re-read
  bool temporaryActive = false;  // a non-persistent grid holds a re-read grid
  OwnedGrid loadedCopy;          // the grid as loaded at set-up (non-persistent grids)
  int keepSteps = 0;
  int stepsSinceRead = 0;
  double defaultValue = 0.0;  // value of cells that cannot be read

  std::optional<std::string> outputName;  // name under which the grid itself is written
  int statCode = 0;
  std::optional<std::string> statFileName;  // present: per-grid statistics on
  ZoneRecord* statZoneTable = nullptr;      // zone table copy of the statistics
  zonalstatistic* statistics = nullptr;     // per-grid statistics object
  GridMatrix statZoneGrid = nullptr;        // zone grid of the statistics; not owned
  int* statZoneCodes = nullptr;             // zone index by code; not owned
  int readCode = 1;                         // how the grid is read
  bool ownsOutputName = false;              // registration created `outputName`
  std::int64_t repeatCount = 0;             // dated names repeating one stamp
  std::int64_t lastStampYear = 0;
  std::int64_t lastStampMonth = 0;
  std::int64_t lastStampDay = 0;
  std::int64_t lastStampHour = 0;
  ScheduledOutputCall lastGridOutput;   // latest writeGridOutput call
  ScheduledOutputCall lastStackOutput;  // latest writeStackOutput call
  std::int64_t firstRow = 0;  // rows covered by `data` and the aggregation grids
  std::int64_t lastRow = 0;

  // Set while the entry holds a meteorological input's result grid: what
  // the input tells the sub-models that take it (core/meteo_values.h); owned
  // by the input.
  MeteoInputRecord* meteoInput = nullptr;

  // Meaningful in entry 1 only: the standard grids "latitude" and "longitude".
  bool hasLatitudeGrid = false;
  bool hasLongitudeGrid = false;
  int latitudeGridIndex = 0;
  int longitudeGridIndex = 0;

  // True while the entry holds a registered or defined grid.
  bool inUse() const { return fileName.has_value() || internalName.has_value(); }
};

// The table itself: 1001 entries, each at the defaults of an unused entry. The
// run set-up owns it; destroying it frees the aggregation grids and loaded
// copies that the entries still hold (never `data` or `stack`).
struct GridRegistry {
  GridRegistry() : entries(MAX_GRIDS + 1) {}
  GridRegistry(const GridRegistry&) = delete;
  GridRegistry& operator=(const GridRegistry&) = delete;

  GridRegistryEntry& operator[](int index) { return entries[static_cast<std::size_t>(index)]; }
  const GridRegistryEntry& operator[](int index) const {
    return entries[static_cast<std::size_t>(index)];
  }

  std::vector<GridRegistryEntry> entries;  // index 0..MAX_GRIDS, 0 unused
};
