// Registering, finding and releasing the named grids of the run's registry.

#include "core/grid_registry.h"

#include <algorithm>
#include <utility>

#include "core/model_object.h"

// Lets model objects share grids through one table, addressed by index and looked up by internal
// name. An object asks for a free index and registers its grid there with a write code, whose
// digits become the entry's output and aggregation settings; other objects then reach the grid
// through the index that a name lookup returns. Entries borrow the grid and stack pointers but own
// their aggregation grids. An owner therefore has to release its entry before its grid goes away,
// or lookups would still lead to a dangling pointer. Parameter grids can also be checked against a
// value range, which may change cells in place.
GridWriteCodeDigits splitGridWriteCode(int writeCode) {
  GridWriteCodeDigits digits;
  // Each digit is cut out by a remainder and an integer division: 2315 gives writeMode 5, sumKind
  // 1, both minimum and maximum (hundreds 3) and vegetationKind 2. Digits above the thousands are
  // dropped.
  digits.writeMode = writeCode % 10;
  digits.sumKind = (writeCode % 100) / 10;
  const int hundreds = (writeCode % 1000) / 100;
  digits.minWanted = (hundreds == 1 || hundreds == 3) ? 1 : 0;
  digits.maxWanted = (hundreds == 2 || hundreds == 3) ? 1 : 0;
  digits.vegetationKind = (writeCode % 10000) / 1000;
  return digits;
}

namespace {

// Index of the entry with this internal name among 1..999, or 0. Released and
// never used entries are skipped, so a grid registered behind a gap is found.
int scanInternalNames(const GridRegistry& registry, const std::string& name) {
  // Only the internal name decides, so an entry without data or file name is found too. If two
  // entries share a name, the lower index wins.
  for (int i = 1; i < MAX_GRIDS; ++i) {
    const GridRegistryEntry& entry = registry[i];
    if (entry.internalName && *entry.internalName == name) return i;
  }
  return 0;
}

// Grids and their file names are dropped together, so no name outlives its grid. The digits that
// requested them stay untouched, which lets registration call this after storing the new ones.
void freeAggregationGrids(GridRegistryEntry& entry) {
  entry.sumGrid.reset();
  entry.sumFileName.reset();
  entry.minGrid.reset();
  entry.minFileName.reset();
  entry.maxGrid.reset();
  entry.maxFileName.reset();
  entry.vegetationGrid.reset();
  entry.vegetationFileName.reset();
}

}  // namespace

void modelobject::registerGrid(int index, const std::string& fileName, GridMatrix data,
                               StackMatrix stack, int layerCount,
                               const std::string& internalName, int writeCode, int firstRow,
                               int lastRow) {
  // Index 0 is what findFreeGridIndex returns for a full table, so passing its result straight on
  // ends here. All checks come before the first assignment, so a rejected call leaves the entry as
  // it was.
  if (index < 1 || index >= MAX_GRIDS) {
    throwFatal(diagnostics, 12, "FATAL: no free grid in memory,(max. ", MAX_GRIDS, ")!");
  }
  if (internalName.size() > kMaxNameLength) {
    throwTooLongText(internalName, kMaxNameLength, "internal name of a grid in ", moduleName);
  }
  if (fileName.size() > kMaxLineLength) {
    throwTooLongText(fileName, kMaxLineLength, "file name of a grid in ", moduleName);
  }
  GridRegistryEntry& entry = (*gridRegistry)[index];

  entry.fileName = fileName;
  // An output name already present is kept: registering again without a release changes fileName
  // but still writes under the earlier name. The flag tells releaseGrid to drop a name created
  // here.
  if (!entry.outputName) {
    entry.outputName = fileName;
    entry.ownsOutputName = true;
  }
  entry.internalName = internalName;
  entry.stack = stack;
  entry.data = data;
  entry.meteoInput = nullptr;  // a meteorological input sets its own after registering
  // An unused entry defaults to 1.0; a registered one has to count its accumulated steps from
  // zero.
  entry.stepCount = 0.0;
  entry.minMaxStarted = 0;
  entry.layerCount = layerCount;
  // The date key returns to -1, so no output call of an earlier grid in this entry counts for the
  // new one.
  entry.lastGridOutput = {};
  entry.lastStackOutput = {};

  const GridWriteCodeDigits digits = splitGridWriteCode(writeCode);
  entry.writeMode = digits.writeMode;
  entry.sumKind = digits.sumKind;
  entry.minWanted = digits.minWanted;
  entry.maxWanted = digits.maxWanted;
  entry.vegetationKind = digits.vegetationKind;
  entry.firstRow = firstRow;
  entry.lastRow = lastRow;

  // A registration again over an entry in use starts its aggregates afresh.
  freeAggregationGrids(entry);
  // The capacity is never below the model's row count: with nrows 100, a grid of rows 20 to 40
  // gets 100, and one ending at row 120 gets 120.
  const std::int64_t rowCapacity = std::max(nrows, lastRow);
  auto aggregationGrid = [&] {
    return OwnedGrid(diagnostics, firstRow, lastRow, ncols, rowCapacity);
  };
  // An aggregation grid exists only if its digit is nonzero, and its file name starts out as the
  // grid's own.
  if (entry.sumKind != 0) {
    entry.sumGrid = aggregationGrid();
    entry.sumFileName = fileName;
  }
  if (entry.minWanted != 0) {
    entry.minGrid = aggregationGrid();
    entry.minFileName = fileName;
  }
  if (entry.maxWanted != 0) {
    entry.maxGrid = aggregationGrid();
    entry.maxFileName = fileName;
  }
  if (entry.vegetationKind != 0) {
    entry.vegetationGrid = aggregationGrid();
    entry.vegetationFileName = fileName;
  }

  // The call passes only the index, so the entry has to be complete by now. Other write modes
  // write nothing during registration.
  if (entry.writeMode == write_mode::kFilled) writeGridOutput(index, 1, false);
}

bool writtenUnderPlainNameAtRunEnd(int writeMode) {
  using namespace write_mode;
  // True for modes 2, 3 and 5 to 8. Modes 1 and 4 already write under the output name during the
  // run, and 0 writes nothing. The range test relies on kDatedDayEnd to kFilled staying
  // consecutive.
  return writeMode == kDatedEveryStep || writeMode == kRunEnd ||
         (writeMode >= kDatedDayEnd && writeMode <= kFilled);
}

// Returns the entry's index, or 0 if absent, so the result serves both as a test and as a lookup.
int modelobject::isGridPresent(const std::string& internalName, bool includeWithoutData) const {
  const GridRegistry& registry = *gridRegistry;
  // Entry 1, the zone grid, is compared whatever it holds.
  if (registry[1].internalName && *registry[1].internalName == internalName) return 1;
  for (int i = 2; i < MAX_GRIDS; ++i) {
    const GridRegistryEntry& entry = registry[i];
    // Stricter than scanInternalNames: an entry with an internal name but no file name is passed
    // over here, though getGridIndex would return it.
    if (!entry.fileName) continue;
    if (!includeWithoutData && entry.data == nullptr) continue;
    if (entry.internalName && *entry.internalName == internalName) return i;
  }
  return 0;
}

// For grids the caller cannot do without: a missing name ends in a fatal error instead of 0. The
// entry's data pointer is not tested and may be null.
int modelobject::getGridIndex(const std::string& internalName) const {
  const int index = scanInternalNames(*gridRegistry, internalName);
  if (index > 0) return index;
  throwFatal(diagnostics, 33,
             "FATAL: \n---------------- !!! ERROR !!!  --------------------------\n",
             internalName, " not found in memory,\nThese data are needed within ", moduleName,
             " \nif they are interpolated data, please specify an interpolator for\n",
             internalName,
             " in the control file or read it in as a standardfile,\n"
             "-----------------------------------------------------------\n");
}

int modelobject::findFirstGridOf3(const std::string& a, const std::string& b,
                                  const std::string& c) const {
  // Argument order is priority, not table order: if `a` sits at index 50 and `b` at 3, the result
  // is 50.
  for (const std::string* name : {&a, &b, &c}) {
    const int index = scanInternalNames(*gridRegistry, *name);
    if (index > 0) return index;
  }
  const std::string dashes(71, '-');
  throwFatal(diagnostics, 33,
             "FATAL: \n---------------- !!! ERROR !!!  ------------------------------------\n",
             "Wether ", a, ", ", b, " or ", c, " \nwhere found in memory,\n",
             "One of these data sets has to be present within ", moduleName, " \n",
             "If the data are to be interpolated, please specify an interpolatior for\n", a, ", ",
             b, " or ", c, " in the control file,\n", "or read it as a standard grid \n",
             dashes + "\n");
}

int modelobject::findFirstGridOf4(const std::string& a, const std::string& b,
                                  const std::string& c, const std::string& d) const {
  // As with three names, the first one found wins, whatever its index.
  for (const std::string* name : {&a, &b, &c, &d}) {
    const int index = scanInternalNames(*gridRegistry, *name);
    if (index > 0) return index;
  }
  const std::string dashes(71, '-');
  throwFatal(diagnostics, 33,
             "FATAL: \n---------------- !!! ERROR !!!  ------------------------------------\n",
             "Wether ", a, ", ", b, ", ", c, " or ", d, " \nwhere found in memory,\n",
             "One of these data sets has to be present within ", moduleName, " \n",
             "If the data are to be interpolated, please specify an interpolatior for\n", a, ", ",
             b, ", ", c, " or ", d, " in the control file,\n", "or read it as a standard grid \n",
             dashes + "\n");
}

void modelobject::releaseGrid(int index) {
  // Wider than the range registration accepts, yet within bounds, since the table has MAX_GRIDS +
  // 1 entries.
  if (index < 0 || index > MAX_GRIDS) return;
  GridRegistryEntry& entry = (*gridRegistry)[index];
  // Clearing both names makes inUse() false, so findFreeGridIndex can hand this index out again.
  entry.fileName.reset();
  entry.internalName.reset();
  entry.writeMode = 0;
  entry.layerCount = 0;
  entry.data = nullptr;  // owned by the registering object
  entry.stack = nullptr;
  entry.meteoInput = nullptr;
  entry.stepCount = 0.0;
  entry.lastGridOutput = {};
  entry.lastStackOutput = {};
  // The kind fields keep their values; whatever is still held is freed once.
  freeAggregationGrids(entry);
  // A name that registration did not create survives the release, and the next registration of
  // this index keeps it.
  if (entry.ownsOutputName) entry.outputName.reset();
}

// Returns the lowest free index, so gaps left by releases are filled first. Nothing is reserved:
// two calls without a registration in between return the same index. 0 means that entries 1 to 999
// are all in use.
int modelobject::findFreeGridIndex() const {
  for (int i = 1; i < MAX_GRIDS; ++i) {
    if (!(*gridRegistry)[i].inUse()) return i;
  }
  return 0;
}

// The grid in the result is null if there is no registry or entry 1 holds no data, so callers test
// it before use.
GridArea modelobject::modelArea() const {
  if (gridRegistry == nullptr) return {};
  const GridRegistryEntry& zone = (*gridRegistry)[1];
  return {zone.data, "a cell of the model area",
          "the zone grid " + zone.fileName.value_or(std::string())};
}

void modelobject::requireGridInRange(const std::string& internalName,
                                     std::span<const ParameterGridRange> ranges) const {
  constexpr int kGridValueError = 22;
  const ParameterGridRange* grid = findGridRange(ranges, internalName);
  // A name without a range is fatal even if the grid itself is absent, because this test comes
  // before the lookup.
  if (grid == nullptr) {
    throwFatal(diagnostics, kGridValueError, "FATAL: ", moduleName, " checks the grid ",
               internalName, " without a range of its values");
  }
  const int index = isGridPresent(internalName, false);
  // An absent grid, or one without data, passes unchecked.
  if (index <= 0) return;
  // Worked on as a copy, since the limit and unit text change below and the caller's table must
  // not.
  ValueRange range = grid->range;
  const GridRegistryEntry& entry = (*gridRegistry)[index];
  if (grid->withinCell && cellsize > 0.0) {
    // Capping has to see the original limit. With a cell size of 100 and a highest value of 500, a
    // cell of 250 is set to 100 and then fits the lowered limit, while 600 stays and is left to
    // the check. With the limit lowered first, 250 would no longer be accepted and so not capped.
    capToCellSize(entry, internalName, range);
    range.highest = std::min(range.highest, cellsize);
    range.unit += " (not wider than the cell size)";
  }
  const std::string fileName = entry.fileName.value_or(internalName);
  GridArea area = modelArea();
  const GridPlace place =
      area.grid != nullptr
          ? GridPlace::parameterGrid(fileName, internalName, std::move(area), grid->noDataAccepted)
          : GridPlace::withoutZoneGrid(fileName, internalName);
  requireValue(diagnostics, kGridValueError, entry.data, GridShape{nrows, ncols, nodata}, place,
               range);
}

// Although const, this overwrites cells of the registered grid itself, so every object sharing the
// grid sees the capped values.
void modelobject::capToCellSize(const GridRegistryEntry& entry, const std::string& internalName,
                                const ValueRange& range) const {
  // A river wider than its cell (a width measured across a flood plain, a
  // grid of a finer model) is a valid measurement: it is taken as wide as
  // the cell, since its bed cannot exchange more water than the cell's
  // area holds. Values beyond the grid's range are left to the check.
  constexpr int kCellsNamed = 10;
  const GridMatrix area = modelArea().grid;
  // Without a zone grid the model area is unknown, so nothing is capped.
  if (entry.data == nullptr || area == nullptr) return;
  int capped = 0;
  std::string cells;
  for (int r = 1; r <= nrows; ++r) {
    if (entry.data[r] == nullptr || area[r] == nullptr) continue;
    for (int c = 1; c <= ncols; ++c) {
      double& value = entry.data[r][c];
      // Cells outside the model area, no-data cells and values equal to the cell size stay as they
      // are and are not counted. The negated comparison also skips NaN.
      if (area[r][c] == nodata || value == nodata || !(value > cellsize) ||
          !range.accepts(value)) {
        continue;
      }
      // The text is built before the assignment below, because `value` refers to the cell and the
      // message needs the old width. Only the first ten cells are named.
      if (capped < kCellsNamed) {
        cells += (capped == 0 ? "" : ", ") + std::string("row ") + std::to_string(r) +
                 " column " + std::to_string(c) + " (" + numberText(value) + ")";
      }
      ++capped;
      value = cellsize;
    }
  }
  if (capped == 0) return;
  // One warning covers the whole grid: with 13 capped cells it names ten and adds " and 3 more".
  writeEntry(diagnostics, "WARNING: grid ", entry.fileName.value_or(internalName), " (",
             internalName, ") is wider than the cell size of ", numberText(cellsize), " ",
             range.unit, " in ", capped, capped == 1 ? " cell" : " cells", " of the model area: ",
             cells, capped > kCellsNamed ? " and " + std::to_string(capped - kCellsNamed) + " more" : "",
             "; there it is taken as ", numberText(cellsize), " ", range.unit);
}

// Variant of findFreeGridIndex for callers that cannot go on without an entry: a full table is
// fatal, with MAX_GRIDS placed between the two message parts. The index is still not reserved
// until something is registered there.
int modelobject::requireFreeGridIndex(const std::string& messageStart,
                                      const std::string& messageEnd) const {
  const int index = findFreeGridIndex();
  if (index == 0) throwFatal(diagnostics, 12, messageStart, MAX_GRIDS, messageEnd);
  return index;
}
