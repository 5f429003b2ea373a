// Scheduled output of registered grids and stacks: the write code of each
// registry entry says when the grid itself is written and which sums, means,
// minima, maxima and vegetation-period grids are kept and written. The
// writing itself is left to the grid and stack writers.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/model_object.h"
#include "core/parallel_rows.h"

namespace {

// Characters of the base name that a dated output name keeps.
constexpr std::size_t kDatedStemLength = 4;

// Which periods end with the current step.
struct PeriodEnds {
  bool run = false;    // date key at or past the end key
  bool day = false;    // the step ends the day
  bool month = false;  // the step ends the last day of the month
  bool year = false;   // the step ends 31 December
};

PeriodEnds periodEnds(const modelobject& object) {
  const ModelDate& d = object.currentDate;
  PeriodEnds ends;
  ends.run = dateKey(d) >= dateKey(object.endDate);
  // Hours to the interval end count in whole hours (truncated).
  const double hoursToEnd = std::trunc(object.getHoursToIntervalEnd());  // [h]
  ends.day = static_cast<double>(d.hour) + hoursToEnd == kHoursPerDay;
  ends.month = ends.day && d.day == daysInMonth(d.month, d.year);
  ends.year = ends.day && d.day == 31 && d.month == 12;
  return ends;
}

// A non-negative number with at least `width` digits.
std::string padded(std::int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
  return text;
}

// A path split into its folder (up to and including the last "/") and the
// file name after it.
struct PathParts {
  std::string folder;
  std::string file;
};

PathParts splitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The file name before its first "." (a dot in the first place does not count).
std::string baseName(const std::string& file) { return file.substr(0, file.find('.', 1)); }

// Name of an aggregate: folder, base name and suffix.
std::string aggregateName(const std::string& fileName, const std::string& suffix) {
  const PathParts parts = splitPath(fileName);
  return parts.folder + baseName(parts.file) + suffix;
}

// The part of a file name that its dated names keep: the first four
// characters of the base name. When another registered name of the same
// folder shares these characters (a different grid would then write the
// same dated files), the whole base name is kept, and when that is shared
// too, the whole file name.
std::string datedStem(const GridRegistry* registry, int index, const PathParts& parts) {
  const std::string base = baseName(parts.file);
  const std::string shortStem = base.substr(0, kDatedStemLength);
  if (registry == nullptr) return shortStem;
  bool shortShared = false;
  bool baseShared = false;
  for (int i = 1; i < MAX_GRIDS; ++i) {
    if (i == index) continue;
    const GridRegistryEntry& other = (*registry)[i];
    if (!other.inUse()) continue;
    // Grids write dated files under their output name (modes 2, 5, 6, 7),
    // stacks under their file name (modes 2, 5).
    const bool datedGrid = other.writeMode == 2 || (other.writeMode >= 5 && other.writeMode <= 7);
    const bool datedStack = other.writeMode == 2 || other.writeMode == 5;
    if (!datedGrid) continue;
    for (const auto* name : {&other.outputName, &other.fileName}) {
      if (!name->has_value() || (name == &other.fileName && !datedStack)) continue;
      const PathParts otherParts = splitPath(**name);
      if (otherParts.folder != parts.folder || otherParts.file == parts.file) continue;
      const std::string otherBase = baseName(otherParts.file);
      if (otherBase.substr(0, kDatedStemLength) == shortStem) shortShared = true;
      if (otherBase == base) baseShared = true;
    }
  }
  if (!shortShared) return shortStem;
  return baseShared ? parts.file : base;
}

// Dated output name "<folder><stem>_YYYYMMDD.HHH"; a further name with the
// same stamp gets "_001", "_002", ... The stamp is kept in the entry.
std::string datedName(const GridRegistry* registry, int index, GridRegistryEntry& entry,
                      const std::string& name, const ModelDate& d) {
  const PathParts parts = splitPath(name);
  std::string dated = parts.folder + datedStem(registry, index, parts) + "_" +
                      padded(d.year, 4) + padded(d.month, 2) + padded(d.day, 2) + "." +
                      padded(d.hour, 3);
  if (d.year == entry.lastStampYear && d.month == entry.lastStampMonth &&
      d.day == entry.lastStampDay && d.hour == entry.lastStampHour) {
    ++entry.repeatCount;
    dated.append("_").append(padded(entry.repeatCount, 3));
  } else {
    entry.repeatCount = 0;
  }
  entry.lastStampYear = d.year;
  entry.lastStampMonth = d.month;
  entry.lastStampDay = d.day;
  entry.lastStampHour = d.hour;
  return dated;
}

// The cells an aggregation step touches (each row's valid column range
// within the entry's rows) and, of these, the counted ones: inside the zone
// grid's area and, with the region restriction, in this process's region.
class CellSelection {
 public:
  CellSelection(const modelobject& object, const GridRegistryEntry& entry, bool restrict)
      : object_(object),
        zone_(object.gridRegistry != nullptr ? (*object.gridRegistry)[1].data : nullptr),
        region_(restrict ? object.mpiRegionGrid : nullptr),
        firstRow_(static_cast<int>(std::max<std::int64_t>(1, entry.firstRow))),
        lastRow_(static_cast<int>(std::min<std::int64_t>(object.nrows, entry.lastRow))) {}

  // Calls counted(r, c) for counted cells and other(r, c) for the rest of
  // the touched cells; rows run in parallel, each call touches its own cell.
  template <class Counted, class Other>
  void forEach(Counted counted, Other other) const {
    forEachRow(firstRow_, lastRow_, [&](int r) {
      int first = 1;
      int last = object_.ncols;
      if (object_.validColumnRange != nullptr) {
        first = std::max(1, object_.validColumnRange[r].first);
        last = std::min(object_.ncols, object_.validColumnRange[r].last);
      }
      for (int c = first; c <= last; ++c) {
        if (isCounted(r, c)) {
          counted(r, c);
        } else {
          other(r, c);
        }
      }
    });
  }

  template <class Counted>
  void forEachCounted(Counted counted) const {
    forEach(counted, [](int, int) {});
  }

 private:
  bool isCounted(int r, int c) const {
    if (zone_ != nullptr && !(zone_[r][c] > object_.nodata)) return false;
    return region_ == nullptr || region_[r][c] == object_.mpiRank;
  }

  const modelobject& object_;
  GridMatrix zone_;    // null: every touched cell is inside the model area
  GridMatrix region_;  // null: no region restriction
  int firstRow_;
  int lastRow_;
};

// As long as the object has not stored the "MPIRegions" grid, looks it up
// for the counted-cell test.
void findRegionGrid(modelobject& object) {
  if (object.mpiRegionGrid != nullptr) return;
  const int regions = object.isGridPresent("MPIRegions", false);
  if (regions > 0) object.mpiRegionGrid = (*object.gridRegistry)[regions].data;
}

// The suffix of the vegetation-period grids that belong to an output grid:
// the land-use layer after "_Layer_" (up to the next "."), else layer 1.
std::string vegetationLayerSuffix(const std::string& outputName) {
  const std::string marker = "_Layer_";
  const std::size_t at = outputName.find(marker);
  if (at == std::string::npos) return "1";
  const std::size_t start = at + marker.size();
  return outputName.substr(start, outputName.find('.', start) - start);
}

// Writes the entry's sum grid under its name with `suffix`, a mean (the sum
// divided by the calls since the last reset) when `mean` is set, and starts
// the sum again.
void writeSumGrid(modelobject& object, GridRegistryEntry& entry, const CellSelection& cells,
                  bool mean, const std::string& suffix) {
  const GridMatrix sum = entry.sumGrid.get();
  if (mean) {
    const double steps = entry.stepCount;
    cells.forEachCounted([&](int r, int c) { sum[r][c] /= steps; });
  }
  if (object.mpiRank == 0) {
    object.writeGridMasked(aggregateName(entry.sumFileName.value_or(*entry.fileName), suffix), sum,
                           object.writeAsciiGrids, object.writeDoubleGrids,
                           object.writeNetcdfGrids);
  }
  entry.stepCount = 0.0;
  cells.forEachCounted([&](int r, int c) { sum[r][c] = 0.0; });
}

// The outputs of a grid entry that are due at the end of the run, in the
// order a step writes them: the grid itself under its output name (mode 3,
// and after their dated or ".filled" file modes 2, 5, 6, 7 and 8), then
// unless suppressed the minimum, the maximum and the sum or mean over the
// run. The run's sum grid starts again afterwards.
void writeRunEndGrids(modelobject& object, GridRegistryEntry& entry, const CellSelection& cells,
                      bool suppressAggregates) {
  const bool writer = object.mpiRank == 0;
  const bool asText = object.writeAsciiGrids;
  const bool asDouble = object.writeDoubleGrids;
  const bool asNetcdf = object.writeNetcdfGrids;
  const std::string& outputName = entry.outputName ? *entry.outputName : *entry.fileName;
  if (writtenUnderPlainNameAtRunEnd(entry.writeMode) && writer) object.writeGrid(outputName, entry.data, asText, asDouble, asNetcdf);

  if (suppressAggregates) return;

  if (writer) {
    if (entry.minWanted == 1 && entry.minGrid) {
      object.writeGridMasked(aggregateName(entry.minFileName.value_or(*entry.fileName), ".min"),
                             entry.minGrid.get(), asText, asDouble, asNetcdf);
    }
    if (entry.maxWanted == 1 && entry.maxGrid) {
      object.writeGridMasked(aggregateName(entry.maxFileName.value_or(*entry.fileName), ".max"),
                             entry.maxGrid.get(), asText, asDouble, asNetcdf);
    }
  }

  // Sum digit 1, mean digit 5: over the whole run.
  if ((entry.sumKind == 1 || entry.sumKind == 5) && entry.sumGrid) {
    const bool mean = entry.sumKind == 5;
    writeSumGrid(object, entry, cells, mean, mean ? ".mit" : ".sum");
  }
}

// The stack of an entry at the end of the run: mode 3, and after their
// dated file modes 2 and 5, under the entry's file name.
void writeRunEndStack(modelobject& object, GridRegistryEntry& entry) {
  const int mode = entry.writeMode;
  if (mode != 2 && mode != 3 && mode != 5) return;
  object.writeStack(*entry.fileName, entry.stack, entry.layerCount, object.writeAsciiGrids,
                    object.writeDoubleGrids, object.writeNetcdfGrids);
}

}  // namespace

void modelobject::writeGridOutput(int index, int restrictToRegion, bool suppressAggregates) {
  if (index < 1 || index > MAX_GRIDS || gridRegistry == nullptr) return;
  GridRegistryEntry& entry = (*gridRegistry)[index];
  if ((entry.writeMode == 0 && entry.sumKind == 0 && entry.minWanted == 0 &&
       entry.maxWanted == 0 && entry.vegetationKind == 0) ||
      entry.data == nullptr) {
    return;
  }
  findRegionGrid(*this);
  entry.stepCount += 1.0;

  GridMatrix data = entry.data;
  const CellSelection cells(*this, entry, restrictToRegion != 0);
  const PeriodEnds ends = periodEnds(*this);
  entry.lastGridOutput = {dateKey(currentDate), ends.run, restrictToRegion != 0,
                          suppressAggregates};
  const bool writer = mpiRank == 0;
  const std::string& outputName = entry.outputName ? *entry.outputName : *entry.fileName;

  // A stack entry aggregates its first layer.
  if (entry.stack != nullptr && entry.dataGridSeparate == 0 &&
      (entry.sumKind > 0 || entry.minWanted > 0 || entry.maxWanted > 0)) {
    const StackMatrix stack = entry.stack;
    cells.forEachCounted([&](int r, int c) { data[r][c] = stack[r][c][1]; });
  }

  if (entry.sumKind != 0 && entry.sumGrid) {
    const GridMatrix sum = entry.sumGrid.get();
    cells.forEach([&](int r, int c) { sum[r][c] += data[r][c]; },
                  [&](int r, int c) { sum[r][c] = nodata; });
  }

  const GridMatrix minimum = entry.minWanted == 1 ? entry.minGrid.get() : nullptr;
  const GridMatrix maximum = entry.maxWanted == 1 ? entry.maxGrid.get() : nullptr;
  if (entry.minMaxStarted == 0) {
    cells.forEach(
        [&](int r, int c) {
          if (minimum != nullptr) minimum[r][c] = data[r][c];
          if (maximum != nullptr) maximum[r][c] = data[r][c];
        },
        [&](int r, int c) {
          if (minimum != nullptr) minimum[r][c] = nodata;
          if (maximum != nullptr) maximum[r][c] = nodata;
        });
    entry.minMaxStarted = 1;
  } else {
    cells.forEachCounted([&](int r, int c) {
      if (minimum != nullptr) minimum[r][c] = std::min(minimum[r][c], data[r][c]);
      if (maximum != nullptr) maximum[r][c] = std::max(maximum[r][c], data[r][c]);
    });
  }

  if (entry.vegetationKind != 0 && entry.vegetationGrid) {
    if (entry.vegetationStartGrid == nullptr || entry.vegetationStopGrid == nullptr ||
        entry.vegetationDurationGrid == nullptr) {
      const std::string layer = vegetationLayerSuffix(outputName);
      auto periodGrid = [&](const std::string& name) {
        const GridMatrix grid = (*gridRegistry)[getGridIndex(name + layer)].data;
        if (grid == nullptr) {
          throwFatal(diagnostics, 33, "FATAL: ", name + layer, " holds no grid; it is needed within ",
                     moduleName, " for the vegetation period of ", outputName);
        }
        return grid;
      };
      entry.vegetationStartGrid = periodGrid("VegetationStart");
      entry.vegetationStopGrid = periodGrid("VegetationStop");
      entry.vegetationDurationGrid = periodGrid("VegetationDuration");
    }
    const GridMatrix vegetation = entry.vegetationGrid.get();
    const GridMatrix start = entry.vegetationStartGrid;
    const GridMatrix stop = entry.vegetationStopGrid;
    const GridMatrix duration = entry.vegetationDurationGrid;  // [days]
    cells.forEachCounted([&](int r, int c) {
      if (start[r][c] >= 0.0 && stop[r][c] <= 0.0 && data[r][c] != nodata) {
        vegetation[r][c] += data[r][c];
      }
    });
    if (entry.vegetationWriteDue == 1) {
      entry.vegetationWriteDue = 0;
      const bool mean = entry.vegetationKind == 2;
      if (mean) {
        // A period without duration has no mean.
        cells.forEachCounted([&](int r, int c) {
          vegetation[r][c] = duration[r][c] > 0.0 ? vegetation[r][c] / duration[r][c] : nodata;
        });
      }
      if (writer) {
        std::string suffix = "_";
        suffix.append(padded(currentDate.year % 100, 4));
        suffix.append(mean ? "_vegper.mit" : "_vegper.sum");
        writeGridMasked(aggregateName(entry.vegetationFileName.value_or(*entry.fileName), suffix),
                        vegetation, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
      }
    }
    if (entry.vegetationResetDue == 1) {
      cells.forEach([&](int r, int c) { vegetation[r][c] = 0.0; },
                    [&](int r, int c) { vegetation[r][c] = nodata; });
      entry.vegetationResetDue = 0;
    }
  }

  // The grid itself, when its mode is due in this step; what is due at the
  // end of the run follows with the run's aggregates.
  bool due = false;
  std::string name;
  switch (entry.writeMode) {
    case write_mode::kEveryStep:
      due = true;
      name = outputName;
      break;
    case write_mode::kDayEnd:
      due = ends.day;
      name = outputName;
      break;
    case write_mode::kDatedEveryStep:
    case write_mode::kDatedDayEnd:
    case write_mode::kDatedMonthEnd:
    case write_mode::kDatedYearEnd:
      due = entry.writeMode == write_mode::kDatedEveryStep ||
            (entry.writeMode == write_mode::kDatedDayEnd && ends.day) ||
            (entry.writeMode == write_mode::kDatedMonthEnd && ends.month) ||
            (entry.writeMode == write_mode::kDatedYearEnd && ends.year);
      if (due) name = datedName(gridRegistry, index, entry, outputName, currentDate);
      break;
    case write_mode::kFilled:
      due = true;
      name = outputName + ".filled";
      break;
    default:
      break;
  }
  if (due && writer) writeGrid(name, data, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
  if (ends.run) writeRunEndGrids(*this, entry, cells, suppressAggregates);

  if (suppressAggregates) return;

  // Sums and means over a year, a month or a day.
  if (entry.sumKind >= 1 && entry.sumKind <= 8 && entry.sumGrid) {
    const int period = (entry.sumKind - 1) % 4;  // 0 run, 1 year, 2 month, 3 day
    const bool mean = entry.sumKind >= 5;
    const bool ended = (period == 1 && ends.year) || (period == 2 && ends.month) ||
                       (period == 3 && ends.day);
    if (!ended) return;
    const ModelDate& d = currentDate;
    // Built piece by piece: g++ 12 warns falsely (-Wrestrict) on the chained form.
    std::string suffix = "_";
    switch (period) {
      case 1:
        suffix.append(padded(d.year % 100, 2)).append("00").append(mean ? ".mit" : ".sum");
        break;
      case 2:
        suffix.append(padded(d.year, 4)).append(padded(d.month, 2));
        suffix.append(mean ? ".mit" : ".sum");
        break;
      default:
        suffix.append(padded(d.year % 100, 2)).append(padded(d.month, 2)).append(".");
        suffix.append(padded(d.day, 2)).append(mean ? "m" : "s");
        break;
    }
    writeSumGrid(*this, entry, cells, mean, suffix);
  }
}

void modelobject::writeStackOutput(int index) {
  if (index < 1 || index > MAX_GRIDS || gridRegistry == nullptr) return;
  GridRegistryEntry& entry = (*gridRegistry)[index];
  if ((entry.writeMode == 0 && entry.sumKind == 0) || entry.stack == nullptr ||
      !entry.fileName) {
    return;
  }
  const PeriodEnds ends = periodEnds(*this);
  entry.lastStackOutput = {dateKey(currentDate), ends.run, true, false};
  bool due = false;
  switch (entry.writeMode) {
    case 1:
    case 2:
      due = true;
      break;
    case 4:
    case 5:
      due = ends.day;
      break;
    default:
      break;
  }
  const std::string& fileName = *entry.fileName;
  if (due) {
    const bool dated = entry.writeMode == 2 || entry.writeMode == 5;
    const std::string name =
        dated ? datedName(gridRegistry, index, entry, fileName, currentDate) : fileName;
    writeStack(name, entry.stack, entry.layerCount, writeAsciiGrids, writeDoubleGrids,
               writeNetcdfGrids);
  }
  if (ends.run) writeRunEndStack(*this, entry);
}

void modelobject::finishRunOutput(const ModelDate& lastStep) {
  if (gridRegistry == nullptr) return;
  findRegionGrid(*this);
  const std::int64_t lastKey = dateKey(lastStep);
  for (int i = 1; i <= MAX_GRIDS; ++i) {
    GridRegistryEntry& entry = (*gridRegistry)[i];
    ScheduledOutputCall& grid = entry.lastGridOutput;
    if (grid.dateKey == lastKey && !grid.atRunEnd && entry.data != nullptr) {
      grid.atRunEnd = true;
      const CellSelection cells(*this, entry, grid.restrictToRegion);
      writeRunEndGrids(*this, entry, cells, grid.suppressAggregates);
    }
    ScheduledOutputCall& stack = entry.lastStackOutput;
    if (stack.dateKey == lastKey && !stack.atRunEnd && entry.stack != nullptr && entry.fileName) {
      stack.atRunEnd = true;
      writeRunEndStack(*this, entry);
    }
  }
}
