// Construction of the silting-up model: the section [SiltingUpModel], the
// grouping of subbasins for the minimum rain pause, the expression block of
// method 3, the statistics tables and the model's grids.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>
#include <string>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/text_helpers.h"
#include "soil/silting_up_model.h"
#include "soil/subbasin_grouping.h"
#include "tables/multilayer_landuse_record.h"

namespace {

constexpr int kGlacierError = 2;
constexpr int kGroupingError = 10;
constexpr int kCloseError = 11;
constexpr int kNoOpeningBracket = 400;
constexpr int kNoClosingBracket = 401;
constexpr int kNoExpressionBlock = 402;

constexpr int kFixedParameters = 2;
constexpr int kExpressionMethod = 3;
// Decimals of the statistics tables.
constexpr int kStatisticsDecimals = 4;
// Bounds of a stored sealing: a dry spell or the time since tillage of a
// million days [d], and the rain energy of one event [J/m2], the highest
// unit energy (28.33 J/m2 per mm) on some 35 km of rain.
constexpr double kLongestStoredSpell = 1.0e6;
constexpr double kLargestEventEnergy = 1.0e9;

const char* const kItem2Description = "name of the statistics for silting disposition SDISP ";
const char* const kBlockKeyword = "SiltingUpExpressions";
const char* const kErrorHead = "FATAL: \n-----------------error------------\n";

// One line of the file with its line feed, if it has one; false when no
// character could be read.
bool readLine(std::FILE* file, std::string& line) {
  line.clear();
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return !line.empty();
}

bool endsWithLineFeed(const std::string& line) { return !line.empty() && line.back() == '\n'; }

// Splits the block's text at ";": each expression from its first character
// that is not white space up to the next ";", white space inside removed;
// text after the last ";" is ignored.
std::vector<std::string> splitExpressions(std::string text) {
  std::vector<std::string> result;
  text += ' ';
  std::size_t semicolon = text.find(';');
  while (semicolon != std::string::npos) {
    std::size_t start = 0;
    while (start < text.size() && isBlankCharacter(text[start])) ++start;
    const std::size_t end = text.find(';', start);
    std::string expression;
    for (std::size_t i = start; i < end; ++i) {
      if (!isBlankCharacter(text[i])) expression += text[i];
    }
    result.push_back(expression);
    text.erase(0, end + 1);
    semicolon = text.find(';');
  }
  return result;
}

}  // namespace

siltingupclass::siltingupclass(int& error, DiagnosticsStream* diagnosticsStream,
                               StatisticsRegistry* statisticsRegistry,
                               int /*statisticsRegistrySize*/, const std::string& name,
                               const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  // Failed, or switched off: nothing more is read.
  if (error != 0 || !hasOpenSection()) return;
  storeFailure(error, [&] {
    buildModel(statisticsRegistry);
    setUpDone_ = true;
  });
  if (error != 0) {
    // A failed set-up leaves no registry entry pointing at its grids.
    controlFile.reset();
    releaseOwnGrids();
  }
}

siltingupclass::~siltingupclass() = default;

void siltingupclass::buildModel(StatisticsRegistry* statisticsRegistry) {
  writeEntry(diagnostics, "file ", "siltingup", ", compiled at ", buildDate(), ", ", buildTime());
  if (mpiRegionGrid == nullptr) {
    if (const int index = isGridPresent("MPIRegions", false); index > 0) {
      mpiRegionGrid = (*gridRegistry)[index].data;
    }
    if (const int index = isGridPresent("MPIHelper", false); index > 0) {
      mpiHelperGrid = (*gridRegistry)[index].data;
    }
  }
  if (isGridPresent("GlacierizedCells", false) > 0 || isGridPresent("GlacierCodes", false) > 0) {
    throwFatal(diagnostics, kGlacierError,
               "FATAL: error: Silting-Up module cannot be used when glacier model is active. "
               "Remove grids for glacier codes and glaciated cell fractions from the grid list");
  }
  GridMatrix rankedZoneGrid = nullptr;
  zoneTables_ = rankZones(rankedZoneGrid);
  zoneTables_.attachTo(*this);
  zoneGrid = rankedZoneGrid;
  linkInputGrids();

  readSection();
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, kCloseError, "FATAL: error closing control file \"", controlFilePath,
               "\"");
  }
  createStatistics(dispositionStatistics_, "Silting_up_disposition_", statisticsRegistry);
  createStatistics(runoffStatistics_, "Direct_Discharge_Silting_Up", statisticsRegistry);
  createGrids();
  if (spinUpSwitch != 0) {
    if (hruGrid == nullptr && isGridPresent("HydrologicResponseUnits", false) > 0) {
      hruGrid = (*gridRegistry)[getGridIndex("HydrologicResponseUnits")].data;
    }
    if (masterHruGrid == nullptr && isGridPresent("MasterHydrologicResponseUnits", false) > 0) {
      masterHruGrid = (*gridRegistry)[getGridIndex("MasterHydrologicResponseUnits")].data;
    }
  }
}

void siltingupclass::linkInputGrids() {
  elevation = (*gridRegistry)[2].data;
  landuseLayerCount = 1;
  if (multilayerLanduseTable != nullptr && multilayerLanduseTable[0].code > 0) {
    landuseLayerCount = multilayerLanduseTable[1].layerCount;
  }
  const auto layers = static_cast<std::size_t>(landuseLayerCount) + 1;
  landuseLayers.assign(layers, nullptr);
  vegetationCoverage.assign(layers, nullptr);
  for (int k = 1; k <= landuseLayerCount; ++k) {
    const auto at = static_cast<std::size_t>(k);
    landuseLayers[at] = (*gridRegistry)[getGridIndex("landuse" + std::to_string(k))].data;
    vegetationCoverage[at] =
        (*gridRegistry)[getGridIndex("vegetation_coverage_degree" + std::to_string(k))].data;
  }
  soilTypes = (*gridRegistry)[getGridIndex("soil_types")].data;
  surfaceStorage = (*gridRegistry)[getGridIndex("SurfStorSiltingUp")].data;
}

void siltingupclass::readSection() {
  readMethodLine();
  readTwoValues(runoffStatistics_.fileName, runoffStatistics_.code,
                "name of the statistics for direct runoff from silting up model (QDSU) ");
  readValue(dispositionOut_.fileName, "name of the silting-up-disposition-grid, ");
  readValue(dispositionOut_.writeCode, "Writegrid for silting-up-disposition-grid, ", range::writeCode());
  readValue(rainPauseOut_.fileName, "name of the RAINPAUSE-grid, ");
  readValue(rainPauseOut_.writeCode, "Writegrid for RAINPAUSE-grid, ", range::writeCode());
  readValue(kineticEnergyOut_.fileName, "name of the EKIN-grid, ");
  readValue(kineticEnergyOut_.writeCode, "Writegrid for EKIN-grid, ", range::writeCode());
  readValue(tillageOut_.fileName, "name of the TSBB-grid, ");
  readValue(tillageOut_.writeCode, "Writegrid for TSBB-grid, ", range::writeCode());
  readValue(runoffOut_.fileName, "name of the QDSU-grid, ");
  readValue(runoffOut_.writeCode, "Writegrid for QDSU-grid, ", range::writeCode());
  readSubbasinGrouping();
  // The values of the soil model's read control; 1 reads the state grids.
  readValue(readInitialStates, "read control parameter for storage grids for ",
            range::between(0, 3));
  if (method == kFixedParameters) {
    // The capacities and the decay coefficient are factors of powers of
    // the grain size, the sand share and the time since tillage: the factors
    // are positive, the exponents lie within +-10 (a power of the sand
    // percentage beyond overflows).
    const ValueRange factor = range::aboveUpTo(0.0, 1e4);
    const ValueRange exponent = range::between(-10.0, 10.0);
    readValue(parameters_.A, "parameter A for method 2 (I_0) ", factor.in("mm/h"));
    readValue(parameters_.B, "parameter B for method 2 (I_inf) ", factor.in("mm/h"));
    readValue(parameters_.C, "parameter C for method 2 (I_inf) ", exponent);
    readValue(parameters_.D, "parameter D for method 2 (I_inf) ", exponent);
    readValue(parameters_.E, "parameter E for method 2 (C_v) ", factor.in("m2/J"));
    readValue(parameters_.F, "parameter F for method 2 (C_v) ", exponent);
    readValue(parameters_.G, "parameter G for method 2 (C_v) ", exponent);
    readValue(parameters_.H, "parameter H for method 2 (C_v) ", exponent);
  } else if (method == kExpressionMethod) {
    readExpressionBlock();
  }
}

void siltingupclass::readMethodLine() {
  // The method is optional: a first line that does not begin with an
  // integer is already the SDISP statistics line, and the method is 1.
  const long lineStart = std::ftell(controlFile.get());
  std::string line;
  readRestOfLine(line, kItem2Description);
  const char* start = line.c_str();  // strtol skips the blanks before the number
  char* end = nullptr;
  const long value = std::strtol(start, &end, 10);
  if (end != start) {
    method = value >= INT_MIN && value <= INT_MAX ? static_cast<int>(value) : 1;
    readTwoValues(dispositionStatistics_.fileName, dispositionStatistics_.code, kItem2Description);
    return;
  }
  method = 1;
  readStatisticsLineAt(lineStart, dispositionStatistics_.fileName, dispositionStatistics_.code,
                       kItem2Description);
}

void siltingupclass::throwGroupingError(const std::string& text) {
  throwFatal(diagnostics, kGroupingError, kErrorHead, text, kSubbasinGroupingHelp);
}

void siltingupclass::readSubbasinGrouping() {
  std::FILE* file = controlFile.get();
  const int n = zoneCount;
  const auto size = static_cast<std::size_t>(n) + 1;
  subbasinCode.assign(size, 0);
  minRainPause.assign(size, 0.0);
  const int smallest = n >= 1 ? static_cast<int>(zoneTable[1].code) : 0;
  int previous = smallest;
  int lastRead = 0;
  auto rank = [&](int code) { return zoneIndexByCode[code]; };
  while (true) {
    std::int64_t value = 0;
    std::string digits;
    if (control_file::readInteger(file, INT_MIN, INT_MAX, value, digits) !=
        control_file::ScanStatus::ok) {
      throwGroupingError("error reading code[" + std::to_string(lastRead) + "] for " +
                         moduleName);
    }
    const int code = static_cast<int>(value);
    lastRead = code;
    if (code < 1 || code > largestZoneCode || rank(code) == 0) {
      throwGroupingError("error! there is no code " + std::to_string(code) + " (from " +
                         controlFilePath + ") for a subbasin in " + moduleName);
    }
    const int r = rank(code);
    const int p = rank(previous);
    subbasinCode[static_cast<std::size_t>(r)] = code;
    if (r > p + 1) {
      if (previous != smallest || subbasinCode[1] > 0) {
        for (int i = p + 1; i < r; ++i) subbasinCode[static_cast<std::size_t>(i)] = -1;
      } else {
        // The first listed code is not the smallest: the smallest code's
        // value covers the ranks up to the listed one.
        subbasinCode[static_cast<std::size_t>(p)] = smallest;
        for (int i = p + 1; i <= r; ++i) subbasinCode[static_cast<std::size_t>(i)] = -1;
      }
    }
    previous = code;
    if (code >= largestZoneCode) break;
  }
  control_file::skipRestOfLine(file);

  for (int r = 1; r <= n; ++r) {
    const auto at = static_cast<std::size_t>(r);
    if (subbasinCode[at] < 1) {
      minRainPause[at] = minRainPause[at - 1];
      continue;
    }
    if (control_file::readReal(file, minRainPause[at]) != control_file::ScanStatus::ok) {
      throwGroupingError("error reading RainPause[" +
                         std::to_string(static_cast<int>(zoneTable[r].code)) + "] for " +
                         moduleName + " (minimum rainpause)");
    }
    // A pause is not negative; one of a year ends every event there is.
    markValueRead();
    requireReadValue(minRainPause[at], range::between(0.0, 366.0).in("d"),
                     "RainPause[" + std::to_string(static_cast<int>(zoneTable[r].code)) + "]",
                     kGroupingError);
  }
  control_file::skipRestOfLine(file);
}

void siltingupclass::readExpressionBlock() {
  std::FILE* file = controlFile.get();
  expressions.clear();
  const std::string keyword = kBlockKeyword;
  std::string line;
  bool lineRead = readLine(file, line);
  while (true) {
    if (lineRead && line.compare(0, keyword.size(), keyword) == 0) {
      std::string text = line.substr(keyword.size());
      std::string last = text;
      bool endReached = !endsWithLineFeed(line);
      while (text.find('{') == std::string::npos && !endReached && isBlankText(last)) {
        if (!readLine(file, line)) {
          endReached = true;
          break;
        }
        text += line;
        last = line;
        endReached = !endsWithLineFeed(line);
      }
      if (endReached || text.find('{') == std::string::npos) {
        throwFatal(diagnostics, kNoOpeningBracket,
                   "FATAL: error looking for opening bracket \"{\" after \"SiltingUpExpressions\" "
                   "in control file \"",
                   controlFilePath, "\"");
      }
      while (text.find('}') == std::string::npos && !endReached) {
        if (!readLine(file, line)) {
          endReached = true;
          break;
        }
        text += line;
        endReached = !endsWithLineFeed(line);
      }
      if (endReached) {
        throwFatal(diagnostics, kNoClosingBracket,
                   "FATAL: error looking for closing bracket \"}\" after \"SiltingUpExpressions\" "
                   "in control file \"",
                   controlFilePath, "\"");
      }
      std::string block = text.substr(text.find('{') + 1);
      block = block.substr(0, block.find('}'));
      if (block.find(';') != std::string::npos) {
        expressions = splitExpressions(block);
        break;
      }
    }
    // Not found on this line: an empty line, the last line or the end of
    // the file ends the search.
    if (!lineRead || line.size() < 2 || !endsWithLineFeed(line)) {
      throwFatal(diagnostics, kNoExpressionBlock,
                 "FATAL: no SiltingUpExpressios found (at least X, Y and Z must be initialized) "
                 "in control file \"",
                 controlFilePath, "\"");
    }
    lineRead = readLine(file, line);
  }
  capacityExpression_ = expressions.size();
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    if (expressions[i].find("V=") != std::string::npos) {
      capacityExpression_ = i;
      break;
    }
  }
}

void siltingupclass::createStatistics(Statistic& statistic, const std::string& header,
                                      StatisticsRegistry* registry) {
  // Each table sums into its own copy of the zone records, accumulators
  // cleared.
  statistic.zones.assign(zoneTable, zoneTable + zoneCount + 1);
  for (ZoneRecord& zone : statistic.zones) {
    zone.weight = 0.0;
    zone.cellCount = 0.0;
  }
  GridMatrix weights = relCellArea;
  if (weights == nullptr) {
    if (const int index = isGridPresent("RelCellArea", false); index > 0) {
      weights = (*gridRegistry)[index].data;
    }
  }
  int tableError = 0;
  statistic.table = std::make_unique<zonalstatistic>(
      tableError, diagnostics, weights, nrows, ncols, statistic.zones.data(), zoneCount,
      statistic.code, kStatisticsDecimals, statistic.fileName, defaultOutputDirectory,
      outputListCount, outputList);
  if (tableError != 0) throw tableError;
  statistic.table->writeHeader(header, moduleName, registry, runFiles);
}

void siltingupclass::createGrids() {
  struct NewGrid {
    OwnedGrid& grid;
    GridOutput& output;
    const char* name;
    bool readable;
    ValueRange stored;  // of a value read back
  };
  // What a stored sealing holds: the decay coefficient of the capacity
  // [m2/J] (computed anew every step, of any sign an expression gives), the
  // days since the last rain and since the last tillage [d] and the rain
  // energy of the event [J/m2].
  NewGrid grids[] = {
      {disposition, dispositionOut_, "SiltingUpDisposition", true, range::finite().in("m2/J")},
      {rainPause, rainPauseOut_, "RainPause", true,
       range::between(0.0, kLongestStoredSpell).in("d (since the last rain)")},
      {kineticEnergy, kineticEnergyOut_, "KineticEnergy", true,
       range::between(0.0, kLargestEventEnergy).in("J/m2 (rain energy of the event)")},
      {timeSinceTillage, tillageOut_, "TimeSinceLastSoilTillage", true,
       range::between(0.0, kLongestStoredSpell).in("d (since the last tillage)")},
      {directRunoff, runoffOut_, "DirectRunoffSiltingUp", false, range::finite()}};
  for (NewGrid& g : grids) {
    g.grid = OwnedGrid(diagnostics, firstRow, lastRow, ncols, nrows);
    if (g.readable && readInitialStates == 1) {
      g.grid.fill(nodata);
      readCheckedStateGrid(
          g.output.fileName, g.grid.get(), g.name,
          [this](int r, int c) {
            return r >= firstRow && r <= lastRow && zoneGrid[r][c] != nodata;
          },
          [&g](int, int) { return g.stored; });
    } else {
      g.grid.fill(nodata);
      for (int r = firstRow; r <= lastRow; ++r) {
        const int first = validColumnRange != nullptr ? validColumnRange[r].first : 1;
        const int last = validColumnRange != nullptr ? validColumnRange[r].last : ncols;
        for (int c = first; c <= last; ++c) g.grid[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0;
      }
    }
  }
  for (NewGrid& g : grids) {
    // Each grid takes the first free entry: entries behind a free one may
    // hold grids of other modules.
    g.output.index = requireFreeGridIndex(
        "FATAL: no free grid left, allowed number of grids is (contact the author)", "!");
    registerGrid(g.output.index, g.output.fileName, g.grid.get(), nullptr, 1, g.name,
                 g.output.writeCode, firstRow, lastRow);
  }
}

void siltingupclass::releaseOwnGrids() {
  // Release order: disposition, rain pause, direct runoff, kinetic energy,
  // tillage time.
  for (auto [grid, output] : {std::pair{&disposition, &dispositionOut_},
                              std::pair{&rainPause, &rainPauseOut_},
                              std::pair{&directRunoff, &runoffOut_},
                              std::pair{&kineticEnergy, &kineticEnergyOut_},
                              std::pair{&timeSinceTillage, &tillageOut_}}) {
    if (gridRegistry != nullptr && output->index > 0) releaseGrid(output->index);
    output->index = 0;
    grid->reset();
  }
}
