// Construction of the routing model: the items of [routing_model], the
// routed-discharge table, the tracer tables, the "PrecOnLakes" grid and the
// teardown. The descriptions of the river network are read in
// routing_descriptions.cpp.

#include "routing/routing_model.h"

#include <climits>
#include <cmath>
#include <string>

#include "core/build_stamp.h"
#include "core/control_file_scan.h"
#include "core/diagnostics_stream.h"
#include "core/physical_constants.h"
#include "core/statistics_registry.h"
#include "core/tracer_definition.h"
#include "core/value_checks.h"
#include "routing/description_text.h"

namespace {

// Decimals of the routed-discharge table.
constexpr int kDischargeTablePrecision = 5;
// Most intervals of a water level-discharge table.
constexpr double kMaxTableIntervals = 100000.0;
// Largest specific discharge of the tables [l/s/km2]: beyond the floods of
// any river.
constexpr double kMaxSpecificDischarge = 1e6;
constexpr int kMaxSplitting = 1000000;       // sub-intervals of a step
constexpr int kMaxObservedColumn = 1000000;  // columns of the observed discharges

}  // namespace

// The order of the steps is fixed by what each needs: the tracer decay divides by the splitting
// read in readSectionItems, and the block vector is sized by blockCount. A failure inside the body
// ends the set-up there and is handed back in `error`; an error of the base class or a missing
// section leaves the members at their defaults.
abflussmodellklasse::abflussmodellklasse(int& error, DiagnosticsStream* diagnosticsStream,
                                         StatisticsRegistry* statistics, int statisticsRegistrySize,
                                         const std::string& name, const SubmodelSettings& settings,
                                         int tracers, TracerDefinition* definitions,
                                         int readStorage)
    : teilmodellklasse(error, diagnosticsStream, name, settings),
      statisticsRegistry(statistics),
      runStart(settings.endDate),
      blockOptions(settings.modelObjectOptions()),
      readLakeGrids(readStorage) {
  if (error != 0 || !hasOpenSection()) return;
  storeFailure(error, [&] {
    writeEntry(diagnostics, "file ", "abfluss", ", compiled at ", buildDate(), ", ", buildTime());
    useObservedInflow = flowControl == 2 ? 1 : 0;

    // One entry more than there are zones: the arrays share the index of zoneTable, whose entry 0
    // is copied as well.
    const auto positions = static_cast<std::size_t>(zoneCount) + 1;
    abfrel.relativeArea.assign(positions, 0.0);
    abfrel.areaFactor.assign(positions, 1.0);
    for (int k = 0; k <= zoneCount; ++k) {
      abfrel.relativeArea[static_cast<std::size_t>(k)] = zoneTable[k].areaFraction;
    }
    observedColumn.assign(positions, 0);

    readSectionItems();
    countDescriptions();

    writeEntry(diagnostics, "number inbetween areas (routings)    : ", blockCount);
    // Example: two OL items and one "SUMTRIB 4&6&7" give ol = 2, sumtrib = 1 and joins = 2. That
    // makes 2 + 2 + 1 = 5 tributaries, 3 of them joining at the start, but only 2 + 1 = 3
    // channels, because the joined tributaries share one.
    writeEntry(diagnostics, "number tributaries  total      (OL)  : ",
               itemTotals.ol + itemTotals.joins + itemTotals.sumtrib);
    writeEntry(diagnostics, " - flowing into another at the end   : ", itemTotals.ol);
    writeEntry(diagnostics,
               " - flowing into another at the start : ", itemTotals.joins + itemTotals.sumtrib);
    writeEntry(diagnostics,
               "so the total of routingchannels is   : ", itemTotals.ol + itemTotals.sumtrib);
    writeEntry(diagnostics, "number of inflows              (ZL)  : ", itemTotals.zl);
    writeEntry(diagnostics, "number of abstractions         (AL)  : ", itemTotals.al);
    writeEntry(diagnostics, "number reservoirs              (SP)  : ", itemTotals.sp);

    int tracerError = 0;
    createTracerGrids(tracerError, tracers, definitions, statistics, statisticsRegistrySize);
    // createTracerGrids catches its own failures and returns a code, so the code is thrown again
    // here to stop the rest of the set-up.
    if (tracerError != 0) throw tracerError;
    routingBlocks.resize(static_cast<std::size_t>(blockCount) + 1);

    readLakeModelSwitch("[lake_model]");
    createPrecOnLakes();
    // The lake switch may have moved the control file to another section, so the position of the
    // descriptions has to be found again before they are read.
    skipToDescriptions();
    readDescriptions();
    setUpElements();

    for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
      // The value is threaded through the blocks: each gets the truncated result of the one
      // before, and the last result is kept.
      maxStorageElements = routingBlocks[k]->maxStorageElements(std::trunc(maxStorageElements));
    }
    for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
      routingBlocks[k]->checkBasinArea();
      routingBlocks[k]->writeWqTables();
    }
    buildRoutingTarget();
    createDischargeTable();
    // Only now can the control file be closed, as createDischargeTable still reads
    // [output_interval] from it.
    closeControlFile();
    openObservedDischarge();
  });
}

int abflussmodellklasse::countOccurrences(const std::string& text,
                                          const std::string& pattern) const {
  return routing_text::countOccurrences(text, pattern);
}

// Adds to the counts without resetting them, so one object can total several texts.
void ItemCounts::add(const std::string& text) {
  ol += routing_text::countOccurrences(text, "OL");
  zl += routing_text::countOccurrences(text, "ZL");
  al += routing_text::countOccurrences(text, "AL");
  sp += routing_text::countOccurrences(text, "SP");
  sumtrib += routing_text::countOccurrences(text, "SUMTRIB");
  joins += routing_text::countOccurrences(text, "&");
}

// Reads the items in the order of their lines. The four values of the first line are all parsed
// before a range is tested, so a line with qmin = -1 and no fourth value is reported for the
// missing value, not for the -1.
void abflussmodellklasse::readSectionItems() {
  // Ranges of the items of [routing_model]: the specific discharges of the
  // water level-discharge tables rise from above 0 to at most 1e6 l/s/km2
  // over 1 to 100000 intervals; a step splits into 1 to 1000000
  // sub-intervals; observed columns count from 1 (0: none); the goodness of
  // fit starts 0 or more steps after the start.
  const ValueRange specificDischarges = range::aboveUpTo(0.0, kMaxSpecificDischarge).in("l/s/km2");
  const ValueRange intervals = range::between(1.0, kMaxTableIntervals);
  const ValueRange splittings = range::between(1, kMaxSplitting);
  const ValueRange counts = range::between(0, INT_MAX);
  const ValueRange columns = range::between(0, kMaxObservedColumn);
  const ValueRange steps = range::between(0, INT_MAX).in("steps");

  // The four values of the line; one that is missing or no number stops
  // the run naming the place where it was due and what stands there.
  const std::string lineItems =
      "values for min/max specific discharge and/or discharge and time interval splitting";
  std::FILE* file = controlFile.get();
  // Returns only when a number was read. A word that is partly a number and a value that is not
  // finite get messages naming the single item; what remains, such as a missing value, is reported
  // with the description of the whole line.
  const auto readLineReal = [&](double& target, const char* item) {
    std::string word;
    const control_file::ScanStatus status = control_file::readReal(file, target, word);
    if (status == control_file::ScanStatus::ok) return;
    markValueRead();
    if (status == control_file::ScanStatus::partNumber) throwPartNumber(word, item);
    if (status == control_file::ScanStatus::notFinite) requireReadValue(target, range::finite(), item);
    throwValueNotFound(lineItems);
  };
  readLineReal(qMin, "smallest specific discharge of the tables");
  readLineReal(qMax, "largest specific discharge of the tables");
  readLineReal(tableIntervals, "table intervals");
  std::int64_t splitting = 0;
  std::string word;
  const control_file::ScanStatus splittingStatus =
      control_file::readInteger(file, INT_MIN, INT_MAX, splitting, word);
  markValueRead();
  if (splittingStatus == control_file::ScanStatus::outOfRange) {
    throwWordOutOfRange(word, "sub-intervals a step", splittings);
  }
  if (splittingStatus != control_file::ScanStatus::ok) throwValueNotFound(lineItems);
  requireReadValue(qMin, specificDischarges, "smallest specific discharge of the tables");
  // The lower bound is the qMin just read and is itself excluded: with qMin = 5 a qMax of 5 is
  // refused. This keeps the span of the tables above zero, and it is why qMin has to be checked
  // first.
  requireReadValue(qMax, range::aboveUpTo(qMin, kMaxSpecificDischarge).in("l/s/km2"),
                   "largest specific discharge of the tables");
  requireReadValue(tableIntervals, intervals, "table intervals");
  requireReadValue(static_cast<double>(splitting), splittings, "sub-intervals a step");
  timeIntervalSplitting = static_cast<int>(splitting);
  control_file::skipRestOfLine(file);

  readTwoValues(dischargeTableFile, dischargeTableCode, "name of the Qstatfiles for ");
  readValue(observedDischargeFile, "name of spec.discharge files for ");
  readValue(columnDescriptorCount, "number column descriptors for", counts);
  readColumnPairs(columns);
  readValue(fitStartOffset, "time offset of the start of the R-square computation for ", steps);
}

// Turns pairs of subbasin code and column into observedColumn, indexed by the subbasin's position.
// Subbasins that are not listed keep 0, no observation; when a code is listed twice the later pair
// wins.
void abflussmodellklasse::readColumnPairs(const ValueRange& columns) {
  std::FILE* file = controlFile.get();
  for (int i = 0; i < columnDescriptorCount; ++i) {
    std::int64_t code = 0;
    std::int64_t column = 0;
    std::string digits;
    // The read limits the code to 0..largestZoneCode, and the || looks into zoneIndexByCode only
    // after a successful read. With a largest code of 12, a 15 is refused without indexing the
    // table. An index below 1 means that no subbasin has the code.
    if (control_file::readInteger(file, 0, largestZoneCode, code, digits) !=
            control_file::ScanStatus::ok ||
        zoneIndexByCode[code] < 1) {
      throwFatal(diagnostics, 17,
                 "FATAL: error reading a subbasin index for column indexing in routing model",
                 digits.empty() ? "" : " (no subbasin with code " + digits + ")");
    }
    const control_file::ScanStatus status =
        control_file::readInteger(file, INT_MIN, INT_MAX, column, digits);
    markValueRead();
    if (status == control_file::ScanStatus::outOfRange) {
      throwWordOutOfRange(digits, "column of the observed discharges", columns);
    }
    if (status != control_file::ScanStatus::ok) {
      throwFatal(diagnostics, 17,
                 "FATAL: error reading a column number for column indexing in routing model");
    }
    requireReadValue(static_cast<double>(column), columns, "column of the observed discharges");
    observedColumn[static_cast<std::size_t>(zoneIndexByCode[code])] = static_cast<int>(column);
  }
  // Without pairs nothing of a pair line has been read, and skipping here could swallow the line
  // of the time offset that follows.
  if (columnDescriptorCount > 0) control_file::skipRestOfLine(file);
}

// The grid is created whether or not lakes are modelled. The registry gets a bare pointer to
// memory that precOnLakes owns, so the entry must be released before the grid is replaced, as
// deleteModule does.
void abflussmodellklasse::createPrecOnLakes() {
  precOnLakesIndex = requireFreeGridIndex("FATAL: no more free grids in memory, (max. ", ")!");
  precOnLakes = OwnedGrid(diagnostics, nrows, ncols);
  registerGrid(precOnLakesIndex, "PrecOnLakes", precOnLakes.get(), nullptr, 1, "PrecOnLakes", 0, 1,
               nrows);
}

void abflussmodellklasse::createDischargeTable() {
  // A failure of the table is kept here and thrown only after the unit has been read; a missing
  // unit is therefore reported first.
  int tableError = 0;
  dischargeTable = std::make_unique<routstatistic>(
      tableError, diagnostics, nullptr, 1, 1, zoneTable, abfrel.relativeArea.data(), zoneCount,
      dischargeTableCode, kDischargeTablePrecision, dischargeTableFile, defaultOutputDirectory,
      outputListCount, outputList);

  findSection("[output_interval]", true);
  std::FILE* file = controlFile.get();
  // Two lines are passed over because the unit is the third value of the section.
  control_file::skipRestOfLine(file);
  control_file::skipRestOfLine(file);
  std::int64_t unit = 0;
  std::string digits;
  if (control_file::readInteger(file, INT32_MIN, INT32_MAX, unit, digits) !=
      control_file::ScanStatus::ok) {
    throwFatal(diagnostics, 17,
               "FATAL: error in control file, [output_interval]; "
               "third value (unit of the routed discharge) not found!");
  }
  dischargeUnit = static_cast<int>(unit);
  control_file::skipRestOfLine(file);

  if (tableError != 0) throw tableError;
  // Any integer is accepted as the unit; one other than 0 or 1 is not refused but labelled as an
  // unknown measure in the header.
  const char* header = dischargeUnit == 0   ? "routed discharge [mm per subbasin] "
                       : dischargeUnit == 1 ? "routed discharge [ m3 per sec ] "
                                            : "routed discharge (unknown measure)";
  dischargeTableIndex =
      dischargeTable->writeHeader(header, moduleName, statisticsRegistry, runFiles);
}

// Sets the decay factors and builds one concentration table per tracer. `definitions` is indexed
// from 1, like the tables. While routing is off, or without tracers, no table is made and `error`
// is 0.
void abflussmodellklasse::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                            StatisticsRegistry* statistics, int /*registrySize*/) {
  error = 0;
  if (flowControl == 0) return;
  storeFailure(error, [&] {
    tracerCount = count;
    tracerDefinitions = definitions;
    if (count < 1 || definitions == nullptr) return;
    tracerTables.resize(static_cast<std::size_t>(count) + 1);
    subintervalDecay.assign(static_cast<std::size_t>(count) + 1, 0.0);
    for (int t = 1; t <= count; ++t) {
      TracerDefinition& d = definitions[t];
      if (d.radioactive == 1) {
        // Without a positive half-life the tracer does not decay (a factor of
        // 0 would remove a conservative tracer from every store).
        const double H = d.halfTime;  // [d]
        // The time interval is in minutes and the half-life in days, so the step is converted
        // first: 360 minutes are 0.25 d.
        const double stepDays = timeInterval / kMinutesPerDay;
        // Mean life is half-life / ln 2, so the exponential halves the tracer over one half-life:
        // a step of 1 d with H = 1 d leaves exp(-0.693) = 0.5.
        d.decayFactor = H > 0.0 ? std::exp(-stepDays / (H * kMeanLifePerHalfLife)) : 1.0;
        // The same law over one sub-interval, so that the factors of all sub-intervals multiply to
        // the step's factor: with H = 1 d, a step of 1 d and 2 sub-intervals each leaves 0.707,
        // and 0.707 * 0.707 = 0.5. The splitting was checked to be at least 1, which rules out a
        // division by zero.
        subintervalDecay[static_cast<std::size_t>(t)] =
            H > 0.0 ? std::exp(-(stepDays / timeIntervalSplitting) / (kMeanLifePerHalfLife * H))
                    : 1.0;
      }
      TracerTable& table = tracerTables[static_cast<std::size_t>(t)];
      // Each tracer's table works on zone records of its own, apart from zoneTable and from the
      // other tracers. Only the cell count, code and area share are copied; the other fields start
      // from their defaults.
      table.zones.assign(static_cast<std::size_t>(zoneCount) + 1, ZoneRecord{});
      for (int z = 0; z <= zoneCount; ++z) {
        ZoneRecord& copy = table.zones[static_cast<std::size_t>(z)];
        copy.cellCount = zoneTable[z].cellCount;
        copy.code = zoneTable[z].code;
        copy.areaFraction = zoneTable[z].areaFraction;
      }
      // substr cuts long names and accepts shorter ones. Path "out/", tracer "chloride", module
      // "routing" and extension "dat" give "out/chlrouti.dat".
      table.fileName =
          d.path + d.name.substr(0, 3) + moduleName.substr(0, 5) + "." + d.statExt.substr(0, 3);
      int tableError = 0;
      table.statistics = std::make_unique<zonalstatistic>(
          tableError, diagnostics, nullptr, 1, 1, table.zones.data(), zoneCount, d.statCode,
          kSignificantDigitsPrecision, table.fileName, defaultOutputDirectory, outputListCount,
          outputList);
      if (tableError != 0) throw tableError;
      table.statistics->writeHeader(
          "tracer concentration for tracer " + std::to_string(t) + " (" + d.name + ") ", moduleName,
          statistics, runFiles);
    }
  });
}

// Works in two passes because reservoirs are shared across blocks: every block enters its
// reservoirs and its outlet reservoir in the registries before the second loop sets up the
// outflows and abstractions. Both loops read rules through the same file handle.
void abflussmodellklasse::setUpElements() {
  std::FILE* file = controlFile.get();
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    routingclass& block = *routingBlocks[k];
    block.readReservoirRules(file);
    block.registerReservoirs(reservoirRegistry);
    block.registerOutletReservoir(connectionRegistry);
  }
  // Needs the complete registry. Inside the loop above, codes of reservoirs that belong to later
  // blocks would be reported as unknown.
  warnOfLakeCodesWithoutReservoir();
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    routingBlocks[k]->initializeReservoirOutflows();
    routingBlocks[k]->readAbstractionRules(file);
  }
}

// Appends to the caller's list without clearing it; with routing off the list is left as it was.
void abflussmodellklasse::collectReservoirs(std::vector<SP_class*>& reservoirs) {
  if (flowControl <= 0) return;
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    routingBlocks[k]->collectReservoirs(reservoirs);
  }
}

void abflussmodellklasse::releaseTracerGrids() { tracerTables.clear(); }

void abflussmodellklasse::flushOutputs() {
  if (flowControl == 0) return;
  // One table that cannot be written does not keep the others from being
  // written.
  FlushChain chain;
  chain.flush(dischargeTable.get());
  // Entry 0 is visited too, and its statistics pointer is null because tracers count from 1; the
  // flush has to cope with a null table.
  for (TracerTable& table : tracerTables) chain.flush(table.statistics.get());
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    // A block pointer can be null when the set-up stopped after the vector was sized but before
    // the blocks were built.
    if (routingBlocks[k]) chain.run([&] { routingBlocks[k]->flushElementOutputs(); });
  }
  chain.finish();
}

// Writes first and releases afterwards, since the writers read the blocks and tables that are
// destroyed below. Each write goes through the chain, so a failure in one does not keep the memory
// and the grid entry from being released.
void abflussmodellklasse::deleteModule() {
  // The state, the tables and the goodness of fit are written each even
  // when another cannot be; the first failure's code follows at the end.
  FlushChain chain;
  if (flowControl > 0) {
    // A run whose set-up did not finish leaves no state behind.
    if (statusWord != 0 && dischargeInput != nullptr && !routingBlocks.empty()) {
      chain.run([&] { writeStorageContent(); });
    }
    chain.run([&] { flushOutputs(); });
    // Has to follow flushOutputs: clearing the tables destroys the statistics objects that were
    // just flushed.
    releaseTracerGrids();
    if (statusWord != 0 && dischargeInput != nullptr && !routingBlocks.empty()) {
      chain.run([&] { writeGoodnessOfFit(); });
    }
    dischargeTable.reset();
    for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
      // The blocks get their own teardown call while they still exist; clear() then destroys them.
      if (routingBlocks[k]) routingBlocks[k]->deleteModule();
    }
    routingBlocks.clear();
  }
  // Stands outside the flow control test and depends only on the index. The registry entry goes
  // before the memory it points to, and the index returns to 0 so that a second call does not
  // release the entry again.
  if (precOnLakesIndex > 0) {
    releaseGrid(precOnLakesIndex);
    precOnLakesIndex = 0;
    precOnLakes = OwnedGrid();
  }
  modelobject::deleteModule();
  // Comes last, after the base class's teardown, because it may pass on a stored failure and what
  // followed it would then be skipped.
  chain.finish();
}
