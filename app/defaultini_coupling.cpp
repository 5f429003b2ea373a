// The set-up object's part of the external coupling: the configuration of
// [ExternalCoupling], finding its grids and statistics, and the exchange
// grids and statistics written for the external model at the end of each
// coupling period.

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <exception>
#include <tuple>
#include <utility>

#include <unistd.h>

#include "app/defaultini.h"
#include "core/diagnostics_stream.h"
#include "core/interrupt_handling.h"
#include "core/statistics_registry.h"

namespace {

// Reads the coupling section into three lists, binds each list entry to model data, and then moves
// values between that data and the exchange files. GetCouplingParameters fills the lists and
// resolveCouplingEntities attaches registry grids and statistics to them, so both must run before
// any exchange. Within a coupling period each step goes through accumulateCouplingOutput, except
// the last, which writeCouplingOutput adds itself before it writes. The two share
// couplingStepCount, the divisor of the means, and the write sets it back to zero. All instances
// read and accumulate grids, but only rank 0 writes, renames or deletes files.
constexpr const char* kCouplingSection = "[ExternalCoupling]";
constexpr const char* kErrorRule = "FATAL: -----------------error------------\n";
constexpr const char* kMissingParameterReason =
    "\npossible reason: parameter missing or a linefeed \nbefore the end of the parameter block";
constexpr const char* kWrongNameReason =
    "\npossible reason: internal name of the grid is wrong (case sensitive!)";
// The grid of the groundwater table the unsaturated zone takes over.
constexpr const char* kExternalGwTableEntity = "GWTableExtern";

// The read error of the list entries of [ExternalCoupling].
constexpr int kEntryError = 10;
constexpr std::int64_t kLongestWaitInterval = 3600000;  // [ms] an hour
constexpr int kLongestExternalStep = 527040;            // [min] a leap year

// Takes an int so that the result of fgetc can be passed unchanged: EOF matches no letter and is
// refused like any other character. Lower case is refused too.
bool isCouplingModeCharacter(int c) {
  return c == 'I' || c == 'H' || c == 'D' || c == 'M' || c == 'Y';
}

}  // namespace

// --- configuration -------------------------------------------------------------------

void defaultini::GetCouplingParameters() {
  // Cleared before the section is looked for, so that a control file without it leaves the
  // coupling off.
  couplingSwitch = 0;
  controlFile = openFile(controlFilePath, "r");
  if (!controlFile) throwFatal(diagnostics, 14, "FATAL: error opening ", controlFilePath);
  if (!findSection(kCouplingSection, false)) return;

  // Ranges of [ExternalCoupling]: the switch; the pause between two looks
  // for the semaphore file, up to an hour; the external model's step, up to
  // a leap year (0: not given); the counts of the lists; the fill code of
  // grid reading (0 none, 1 nearest values, 2 the fill value). Every rename
  // code has its meaning (1 rename, 0 delete, any other keep the file).
  const ValueRange onOff = range::between(0, 1);
  const ValueRange waitMilliseconds = range::between(0, kLongestWaitInterval).in("ms");
  const ValueRange externalStep = range::between(0, kLongestExternalStep).in("min");
  const ValueRange counts = range::between(0, INT_MAX);
  const ValueRange fillCodes = range::between(0, 2);
  const ValueRange renameCodes = range::between(INT_MIN, INT_MAX);

  readValue(couplingSwitch, "Coupling mode ", onOff);
  // With the switch at 0 the remaining lines of the section are not read, so they need not be
  // valid or even present.
  if (couplingSwitch == 0) return;

  readValue(semaphoreFileName, "name of the semaphore file ");
  readValue(waitInterval, "wait interval for scanning for external grids ", waitMilliseconds);

  // The mode is the first character of its line, white space included.
  const int mode = std::fgetc(controlFile.get());
  // On an empty line fgetc has already taken the line end; reading on would swallow the next line,
  // the external model's step. An empty line therefore goes straight to the check below and stops
  // the run there.
  if (mode != EOF && mode != '\n') readRestOfLine(lineBuffer, "Coupling mode for external grids");
  if (!isCouplingModeCharacter(mode)) {
    throwFatal(diagnostics, 10, kErrorRule,
               "error reading Coupling Mode (I, H, D, M or Y) for external gw table grid ",
               kSetupModuleName, kMissingParameterReason);
  }
  externalGridCouplingMode = static_cast<char>(mode);

  readValue(externalModelTimestep, "the external model's timestep in minutes ", externalStep);

  // Entries: words and integers anywhere on the lines that follow their count.
  std::FILE* file = controlFile.get();
  const auto word = [file](std::string& target, std::size_t maxLength) {
    return control_file::readWord(file, target, maxLength) == control_file::ScanStatus::ok;
  };
  // An integer of an entry; a number outside `range` stops the run with the
  // code of the entries (10).
  const auto integer = [&](int& target, const char* item, const ValueRange& range) {
    // Scanned as 64 bits but limited to the int range, which makes the cast at the end lossless. A
    // word such as 99999999999 is refused by the scan itself, while a fill code of 3 passes the
    // scan and is refused by requireReadValue against 0 to 2.
    std::int64_t value = 0;
    std::string word;
    const control_file::ScanStatus status =
        control_file::readInteger(file, INT_MIN, INT_MAX, value, word);
    markValueRead();
    if (status == control_file::ScanStatus::outOfRange) {
      throwWordOutOfRange(word, item, range, kEntryError);
    }
    // Text that is no integer is left to the caller, whose message names the whole entry.
    if (status != control_file::ScanStatus::ok) return false;
    requireReadValue(static_cast<double>(value), range, item, kEntryError);
    target = static_cast<int>(value);
    return true;
  };

  int count = 0;
  readValue(count, "number external grids (to read)", counts);
  for (int i = 0; i < count; ++i) {
    ExternalReadGrid grid;
    // The short-circuit evaluation fixes the reading order: file name, entity, fill code, rename
    // code. Reordering the conditions would change the file format.
    if (!word(grid.fileName, kMaxLineLength) || !word(grid.entity, kMaxLineLength) ||
        !integer(grid.fillCode, "fill code of an external grid", fillCodes) ||
        !integer(grid.renameCode, "rename code of an external grid", renameCodes)) {
      throwFatal(diagnostics, 10, kErrorRule,
                 "error reading external (read) grid name/entity/fill code/rename code ",
                 kSetupModuleName, kMissingParameterReason);
    }
    externalReadGrids.push_back(std::move(grid));
  }
  // Reading by words stops behind the last word of the list, so the rest of that line has to be
  // passed before the next count is read. With no entries nothing was read after the count, and
  // skipping would lose the next line.
  if (count > 0) control_file::skipRestOfLine(file);

  readValue(count, "number external grids (to write)", counts);
  for (int i = 0; i < count; ++i) {
    ExternalWriteGrid grid;
    if (!word(grid.fileName, kMaxLineLength) || !word(grid.entity, kMaxLineLength) ||
        !word(grid.writeCode, kMaxWriteCodeLength)) {
      throwFatal(diagnostics, 10, kErrorRule,
                 "error reading external (write) grid name/entity/Writecode", kSetupModuleName,
                 kMissingParameterReason);
    }
    // The kind decides the later treatment: accumulating kinds get a grid of their own for the
    // sums, the others are written straight from the model's grid.
    grid.kind = couplingWriteKind(grid.writeCode);
    if (accumulates(grid.kind) && nrows > 0) {
      grid.accumulator = OwnedGrid(diagnostics, nrows, ncols);
      const GridMatrix zone = gridRegistry != nullptr ? (*gridRegistry)[1].data : nullptr;
      // Only this instance's rows, cut to 1..nrows, receive starting values.
      for (int r = std::max(firstRow, 1); r <= std::min(lastRow, nrows); ++r) {
        for (int c = 1; c <= ncols; ++c) {
          // Entry 1 of the registry is the zone grid. Without it, or without one of its rows, the
          // cells count as outside. Regions are not considered yet, because their grid is found
          // later; the cells of other instances become nodata at the first accumulation or write.
          const bool outside = zone == nullptr || zone[r] == nullptr || zone[r][c] == nodata;
          grid.accumulator[r][c] = outside ? nodata : 0.0;
        }
      }
    }
    externalWriteGrids.push_back(std::move(grid));
  }
  if (count > 0) control_file::skipRestOfLine(file);

  readValue(count, "number external Stats (to write)", counts);
  for (int i = 0; i < count; ++i) {
    ExternalStatistic statistic;
    if (!word(statistic.fileName, kMaxLineLength) || !word(statistic.entity, kMaxLineLength) ||
        !word(statistic.writeCode, kMaxWriteCodeLength)) {
      throwFatal(diagnostics, 10, kErrorRule,
                 "error reading external (write) Statfile name/entity/writecode",
                 kSetupModuleName, kMissingParameterReason);
    }
    statistic.kind = couplingWriteKind(statistic.writeCode);
    externalStatistics.push_back(std::move(statistic));
  }
  if (count > 0) control_file::skipRestOfLine(file);

  readValue(informSemaphoreFileName, "semaphore file name for informing the external model ");
  readValue(informSemaphoreContent, "semaphore Content for informing the external model ");
}

void defaultini::resolveCouplingEntities(StatisticsRegistry* registry, int registrySize) {
  statisticsRegistry = registry;
  statisticsRegistrySize = registrySize;

  const auto registryData = [this](const std::string& entity) -> std::pair<int, GridMatrix> {
    const int index = gridRegistry != nullptr ? isGridPresent(entity, false) : 0;
    // Index 0 stands for not found. A grid that is registered but has no data also ends as a null
    // pointer, so the callers test the pointer alone.
    if (index <= 0) return {0, nullptr};
    return {index, (*gridRegistry)[index].data};
  };
  for (ExternalReadGrid& grid : externalReadGrids) {
    grid.target = registryData(grid.entity).second;
    if (grid.target == nullptr) {
      throwFatal(diagnostics, 1003, kErrorRule, "error looking for internal grid to read from ",
                 grid.fileName, ", with internal name \"", grid.entity, "\"", kWrongNameReason);
    }
  }
  for (ExternalWriteGrid& grid : externalWriteGrids) {
    // The index is kept beside the data because forEachCouplingCell takes the rows to handle from
    // the registry entry.
    std::tie(grid.registryIndex, grid.source) = registryData(grid.entity);
    if (grid.source == nullptr) {
      throwFatal(diagnostics, 1004, kErrorRule, "error looking for internal grid to write to ",
                 grid.fileName, " with internal name \"", grid.entity, "\"", kWrongNameReason);
    }
  }
  // Neither grid needs to exist: a null region grid means that isCouplingModelCell filters by the
  // zone grid alone.
  couplingRegionGrid = mpiRegionGrid != nullptr ? mpiRegionGrid : registryData("MPIRegions").second;

  // Statistics are written by rank 0 only, so the other instances need no records.
  if (mpiRank != 0) return;
  // The coupling keeps copies of the records it found; the registry itself
  // is left as the tables made it.
  const int usable =
      registry != nullptr ? std::min(registrySize, registry->size()) : 0;
  for (ExternalStatistic& statistic : externalStatistics) {
    bool found = false;
    // The search ends at the first record without values; records behind such a gap are not found.
    for (int i = 0; i < usable && (*registry)[i].values != nullptr; ++i) {
      const StatisticsDescriptor& record = (*registry)[i];
      std::string name = record.internalName != nullptr ? record.internalName : "";
      // Entities are read from the control file as single words, so a record named "real
      // evaporation" has to be asked for as "real_evaporation".
      std::replace(name.begin(), name.end(), ' ', '_');
      // A part of the name is enough and the first match wins: "temp" would take "air_temp" if
      // that record stands before "temp". The order of the registry therefore matters for short
      // entities.
      if (name.find(statistic.entity) == std::string::npos) continue;
      statistic.descriptor = record;
      statistic.internalName = record.internalName != nullptr ? record.internalName : "";
      // The copied record points to the name held beside it. The pointer holds only while this
      // list element stays in place and its name is unchanged, so the list must not grow or be
      // reordered after this.
      statistic.descriptor.internalName = statistic.internalName.c_str();
      // One element more than there are columns, because columns count from 1: five columns give
      // six elements, of which 1 to 5 are used. A negative count is taken as none.
      statistic.accumulated.assign(
          static_cast<std::size_t>(std::max<std::int64_t>(record.valueColumnCount, 0)) + 1, 0.0);
      found = true;
      break;
    }
    if (!found) {
      throwFatal(diagnostics, 1005, kErrorRule,
                 "error looking for zonal statistic with internal name \"", statistic.entity,
                 "\"\npossible reason: name of the statistic entity is wrong (case sensitive!)");
    }
  }
}

// Compares the whole entity name, case included, and needs only the list from
// GetCouplingParameters, not the resolved grids.
bool defaultini::readsExternalGwTable() const {
  return std::any_of(externalReadGrids.begin(), externalReadGrids.end(),
                     [](const ExternalReadGrid& grid) {
                       return grid.entity == kExternalGwTableEntity;
                     });
}

// --- exchange input ---------------------------------------------------------------------

namespace {

// The file grid reading opens for `fileName`: the part before a netCDF
// selection "<variable>step", resolved against the initial-state directory.
std::string fileReadFor(const std::string& fileName, const std::string* initialStateDirectory) {
  std::string name = fileName;
  const std::size_t selection = name.find('<');
  // A name that begins with "<" is kept whole, since cutting it would leave nothing to open.
  // "gw.nc<head>3" becomes "gw.nc".
  if (selection != std::string::npos && selection > 0) name.erase(selection);
  prefixDirectory(initialStateDirectory, name);
  return name;
}

}  // namespace

// Fills the model's grids from the exchange files, then clears the files away so that they are not
// taken twice. Rank 0 returns 0, every other instance its own rank.
int defaultini::readExternalGrids(std::int64_t year, std::int64_t month, std::int64_t day,
                                  std::int64_t hour) {
  for (ExternalReadGrid& grid : externalReadGrids) {
    GridMatrix target = grid.target;
    try {
      readGrid(
          grid.fileName, target,
          {.fillCode = grid.fillCode, .verbose = true, .neighbourSearch = true, .haloRows = true});
    } catch (const std::exception&) {
      throwFatal(diagnostics, 1001, "FATAL: error reading external grid ", grid.fileName);
    }
    rearmSigintHandler();
    if (mpiRank != 0) continue;
    // The file moved or deleted is the one that was read.
    const std::string path = fileReadFor(grid.fileName, initialStateDirectory);
    if (grid.renameCode == 1) {
      // ModelDate is filled from hour to year, the reverse of this method's parameter order.
      const std::string dated =
          datedExchangeName(path, ModelDate{hour, day, month, year}, std::clock());
      if (std::rename(path.c_str(), dated.c_str()) != 0) {
        throwFatal(diagnostics, 1002, "FATAL: error renaming external grid ", path, " to ",
                   dated);
      }
    } else if (grid.renameCode == 0) {
      if (::unlink(path.c_str()) != 0) {
        throwFatal(diagnostics, 1002, "FATAL: error deleting external grid ", path);
      }
    }
  }
  if (mpiRank != 0) return mpiRank;
  // Deleted last, after every grid has been read and its file dealt with. A semaphore file left
  // behind would be found at the next look, hence the stop if a second try after a short wait
  // fails as well.
  if (::unlink(semaphoreFileName.c_str()) != 0) {
    busyWait(kSemaphoreDeleteRetryTicks);
    if (::unlink(semaphoreFileName.c_str()) != 0) {
      throwFatal(diagnostics, 1001, "FATAL: error deleting semaphore file ", semaphoreFileName);
    }
  }
  return 0;
}

// --- exchange output ------------------------------------------------------------------

namespace {

// The cells of a write grid's registry entry that the coupling handles: the
// entry's rows and each row's valid columns, within the model grid.
template <class Cell>
void forEachCouplingCell(const defaultini& setup, const ExternalWriteGrid& grid, Cell&& cell) {
  const GridRegistryEntry& entry = (*setup.gridRegistry)[grid.registryIndex];
  int first = static_cast<int>(entry.firstRow);
  int last = static_cast<int>(entry.lastRow);
  // An entry with both rows 0 has no rows of its own and stands for the whole grid.
  if (first == 0 && last == 0) {
    first = 1;
    last = setup.nrows;
  }
  first = std::max(first, 1);
  last = std::min(last, setup.nrows);
  for (int r = first; r <= last; ++r) {
    int from = 1;
    int to = setup.ncols;
    if (setup.validColumnRange != nullptr) {
      // Limits are cut to the grid, so a range of 0 to 12 in a grid of 10 columns gives 1 to 10. A
      // range whose last column lies before its first gives no cell.
      from = std::max(setup.validColumnRange[r].first, 1);
      to = std::min(setup.validColumnRange[r].last, setup.ncols);
    }
    for (int c = from; c <= to; ++c) cell(r, c);
  }
}

// A model cell of this instance: inside the zone grid and, in a run over
// several instances, in this instance's region.
bool isCouplingModelCell(const defaultini& setup, int row, int col) {
  const GridMatrix zone = (*setup.gridRegistry)[1].data;
  if (zone == nullptr || zone[row] == nullptr || zone[row][col] == setup.nodata) return false;
  const GridMatrix region = setup.couplingRegionGrid;
  // Without a region grid, or without this row of it, every cell inside the zone grid belongs to
  // this instance.
  return region == nullptr || region[row] == nullptr ||
         region[row][col] == static_cast<double>(setup.mpiRank);
}

}  // namespace

// Adds one step that does not end a coupling period to the running sums. Calling it for the
// period's last step as well would count that step twice, since writeCouplingOutput adds it too.
void defaultini::accumulateCouplingOutput() {
  for (ExternalWriteGrid& grid : externalWriteGrids) {
    if (!accumulates(grid.kind) || !grid.accumulator || grid.source == nullptr) continue;
    forEachCouplingCell(*this, grid, [&](int r, int c) {
      grid.accumulator[r][c] =
          isCouplingModelCell(*this, r, c) ? grid.accumulator[r][c] + grid.source[r][c] : nodata;
    });
  }
  for (ExternalStatistic& statistic : externalStatistics) {
    if (!accumulates(statistic.kind) || statistic.descriptor.values == nullptr) continue;
    const std::int64_t columns = statistic.descriptor.valueColumnCount;
    for (std::int64_t z = 1; z <= columns; ++z) {
      statistic.accumulated[static_cast<std::size_t>(z)] += statistic.descriptor.values[z];
    }
  }
  // Counted once per call, whether or not anything accumulates, because all means share this
  // divisor.
  ++couplingStepCount;
}

void defaultini::writeCouplingOutput(int hour, int day, int month, int year, bool /*hourEnded*/,
                                     bool dayEnded, bool monthEnded, bool yearEnded) {
  ++couplingStepCount;  // the current step
  const ModelDate date{hour, day, month, year};
  // At least 1, as the current step is already counted. After 23 calls of accumulateCouplingOutput
  // it is 24.
  const double steps = static_cast<double>(couplingStepCount);

  for (ExternalWriteGrid& grid : externalWriteGrids) {
    GridMatrix toWrite = grid.source;
    if (accumulates(grid.kind)) {
      if (!grid.accumulator || grid.source == nullptr) continue;
      const bool mean = grid.kind == CouplingWriteKind::mean;
      forEachCouplingCell(*this, grid, [&](int r, int c) {
        if (!isCouplingModelCell(*this, r, c)) {
          grid.accumulator[r][c] = nodata;
          return;
        }
        const double sum = grid.accumulator[r][c] + grid.source[r][c];
        // The mean replaces the sum in the accumulator itself: a sum of 6 plus a current value of
        // 3 in the third step gives 9 and stores 3. The accumulator must therefore be reset below
        // before the next step is added.
        grid.accumulator[r][c] = mean ? sum / steps : sum;
      });
      toWrite = grid.accumulator.get();
    }
    if (toWrite == nullptr) continue;
    // Only the writing is limited to rank 0; the sums above and the reset below run on every
    // instance, since each keeps accumulators of its own.
    if (mpiRank == 0) {
      writeGrid(grid.fileName, toWrite, writeAsciiGrids, writeDoubleGrids, writeNetcdfGrids);
      if (grid.kind == CouplingWriteKind::sumTotal) {
        const std::pair<bool, SumTotalPeriod> copies[] = {
            {dayEnded, SumTotalPeriod::day},
            {monthEnded, SumTotalPeriod::month},
            {yearEnded, SumTotalPeriod::year}};
        for (const auto& [ended, period] : copies) {
          // One step can end a day, a month and a year together, which gives up to three copies
          // besides the regular file, each only if the write code asks for it.
          if (ended && keepsSumTotalCopy(grid.writeCode, period)) {
            writeGrid(sumTotalCopyName(grid.fileName, period, date), toWrite, writeAsciiGrids,
                      writeDoubleGrids, writeNetcdfGrids);
          }
        }
      }
    }
    // "Sum" and "Mean" start the next period from zero; "SumTotal" runs on.
    if (grid.kind == CouplingWriteKind::sum || grid.kind == CouplingWriteKind::mean) {
      // Must come after the writing, which still uses the accumulator's values.
      forEachCouplingCell(*this, grid, [&](int r, int c) {
        grid.accumulator[r][c] = isCouplingModelCell(*this, r, c) ? 0.0 : nodata;
      });
    }
  }

  if (mpiRank == 0) {
    for (ExternalStatistic& statistic : externalStatistics) {
      const StatisticsDescriptor& descriptor = statistic.descriptor;
      // A record without values gives no lines, but its file is still written, with an average of
      // 0.
      const std::int64_t columns = descriptor.values != nullptr ? descriptor.valueColumnCount : 0;
      std::vector<CouplingStatisticLine> lines;
      double total = 0.0;
      for (std::int64_t z = 1; z <= columns; ++z) {
        const double value = descriptor.values[z];
        const double weight = descriptor.weights != nullptr ? descriptor.weights[z] : 0.0;
        const std::int64_t code = descriptor.codes != nullptr ? descriptor.codes[z] : 0;
        // A reference, so adding and resetting below change the stored sum for the next period.
        double& sum = statistic.accumulated[static_cast<std::size_t>(z)];
        double shown = value;
        if (accumulates(statistic.kind)) {
          sum += value;
          shown = statistic.kind == CouplingWriteKind::mean ? sum / steps : sum;
          // Adds the undivided sum, also for means; the division follows once, after the loop.
          // With weights 0.25 and 0.75 and sums 8 and 4 over two steps, the total is 5 and the
          // average 2.5, while the lines show 4 and 2.
          total += weight * sum;
          if (statistic.kind != CouplingWriteKind::sumTotal) sum = 0.0;
        } else {
          total += weight * value;
        }
        lines.push_back({code, shown});
      }
      const double average = statistic.kind == CouplingWriteKind::mean ? total / steps : total;
      writeExchangeTextFile(
          diagnostics, statistic.fileName,
          couplingStatisticText(date, statistic.internalName, zoneCount, lines, average));
    }
  }
  // Reset only after grids and statistics have both used it. Running totals do not depend on it.
  couplingStepCount = 0;
}

// Clearing the lists frees the accumulators they own. The region grid is only borrowed, so its
// pointer is dropped and nothing is freed.
void defaultini::releaseCoupling() {
  externalReadGrids.clear();
  externalWriteGrids.clear();
  externalStatistics.clear();
  couplingRegionGrid = nullptr;
}
