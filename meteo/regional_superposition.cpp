// The regional superposition: reading its entities, computing and writing
// their grids and statistics.

#include "meteo/regional_superposition.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/control_file_origin.h"
#include "core/diagnostics_stream.h"
#include "core/key_lines.h"
#include "core/zonal_statistic.h"
#include "core/parallel_rows.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

// Decimals of an entity's statistics table.
constexpr int kStatisticsPrecision = 4;
// Weights of an input in a region (see RegionalSuperposition::readEntities).
const ValueRange kWeights = range::between(0.0, 1e6);

// The value of `key` in `text` from `from` on: the text between the "=" of
// the key's next item (the key as a whole word before "=", as every reader
// of keys finds it) and the next ";", trimmed. `end` receives the position
// after that ";". False when the item or the ";" is missing.
bool keyValue(const std::string& text, const std::string& key, std::size_t from, std::string& value,
              std::size_t& end) {
  // Nothing is assigned before the last check, so on false both value and end keep what they held;
  // callers that go on after a failure have to clear value themselves. From "writecode = 5;
  // statcode = 1;" the key writecode gives "5" and an end just behind the first ";". An empty item
  // such as "regions = ;" is found and gives "".
  const std::size_t at = keyItemPosition(text, key, from);
  if (at == std::string::npos) return false;
  const std::size_t equals = text.find('=', at + key.size());
  if (equals == std::string::npos) return false;
  const std::size_t semicolon = text.find(';', equals + 1);
  if (semicolon == std::string::npos) return false;
  value = trimBlanks(text.substr(equals + 1, semicolon - equals - 1));
  end = semicolon + 1;
  return true;
}

// A decimal integer or number filling the whole token; false otherwise.
bool parseInteger(const std::string& token, long& value) {
  // strtol stops at the first character it cannot use: "12" ends at the terminator and passes,
  // "12a" stops at the "a", and an empty token leaves end at its start; both of these are refused.
  char* end = nullptr;
  value = std::strtol(token.c_str(), &end, 10);
  return end != token.c_str() && *end == '\0';
}

// The finite test refuses "inf" and "nan", which strtod reads as numbers, and values such as 1e999
// that overflow to infinity.
bool parseNumber(const std::string& token, double& value) {
  char* end = nullptr;
  value = std::strtod(token.c_str(), &end);
  return end != token.c_str() && *end == '\0' && std::isfinite(value);
}

}  // namespace

// --- module ------------------------------------------------------------------------

RegionalSuperposition::RegionalSuperposition(int& error, DiagnosticsStream* diagnosticsStream,
                                             StatisticsRegistry* statisticsRegistry,
                                             int /*statisticsRegistrySize*/,
                                             const std::string& name,
                                             const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings) {
  // The base class reports a failed set-up through error; it is passed on as an int, the type this
  // module's own errors are caught by below.
  if (error != 0) throw error;
  regionCount = settings.regionCount;
  regionIndexByCode = settings.regionIndexByCode;
  largestRegionCode = settings.largestRegionCode;
  // With a region count of 0 the entities must list no regions and no weights, and cellValue never
  // reaches the region grids, which linkRegionGrids then leaves unlinked.
  if (regionIndexByCode == nullptr) regionCount = 0;
  if (!hasOpenSection()) return;
  // A null region grid makes isValidCell accept each cell that has a zone.
  const int regionsIndex = isGridPresent("MPIRegions", false);
  mpiRegionGrid = regionsIndex > 0 ? (*gridRegistry)[regionsIndex].data : nullptr;
  try {
    readEntities(statisticsRegistry);
    closeControlFile();
  } catch (int) {
    // A constructor that throws gets no destructor call for its object, so the grids that earlier
    // entities have registered are given back here, while owner and registry can still be used.
    controlFile.reset();
    for (auto& entity : entities) entity->releaseOutput();
    entities.clear();
    throw;
  }
}

// Reads the count first and then the blocks in their order; each block is gathered as text up to
// its "}" and handed to the constructor of cSuperposition, which parses it and creates its
// outputs. The region table must be set before, because the region lists are checked against it.
void RegionalSuperposition::readEntities(StatisticsRegistry* statisticsRegistry) {
  // Ranges of the section: the number of entities is a count of the blocks
  // that follow (each is read in turn; one missing stops the run). Region
  // codes must be those of the region grid in ascending order, weights are
  // shares of their input from 0 (a negative one would turn its sign) up to
  // a limit no real weighting reaches.
  const ValueRange entityCounts = range::between(0, INT_MAX).whole();
  // Taken before the line is read, as afterwards the file position lies behind it.
  const long countLine = std::ftell(controlFile.get());
  std::string line;
  readRestOfLine(line, "NumberOfEntities");
  std::string value;
  std::size_t end = 0;
  long count = 0;
  if (line.find("NumberOfEntities") == std::string::npos ||
      !keyValue(line, "NumberOfEntities", 0, value, end) || !parseInteger(value, count)) {
    throwFatal(diagnostics, 133, "FATAL: could not read \"NumberOfEntities\" keyword in section [",
               moduleName, "]\n\n");
  }
  markValueRead(countLine);
  // The range ends at INT_MAX, so the conversion to int below cannot overflow.
  requireReadValue(static_cast<double>(count), entityCounts, "NumberOfEntities", 133);
  NumberOfEntities = static_cast<int>(count);
  for (int k = 1; k <= NumberOfEntities; ++k) {
    // The entity adds text offsets to this position to name the place of a bad value in the
    // control file.
    const long blockStart = std::ftell(controlFile.get());
    std::string block;
    readRestOfLine(block, "entity block");
    if (block.empty()) throwControlFileError("entity block " + std::to_string(k), moduleName);
    // The block ends with the line that holds the first "}", and text behind it on that line is
    // dropped, so the next entity has to begin on a new line.
    while (block.find('}') == std::string::npos) {
      readRestOfLine(line, "entity block");
      if (line.empty()) throwControlFileError("} of entity block " + std::to_string(k), moduleName);
      // Lines are joined exactly as read: an offset in block must equal the distance from
      // blockStart in the file, and a character added or trimmed here would shift the places given
      // in messages.
      block += line;
    }
    entities.push_back(
        std::make_unique<cSuperposition>(*this, block, blockStart, statisticsRegistry));
  }
}

// Entities are computed in the order of their blocks. This has to run before writeOutputs in a
// step, which writes the grids and the date that compute leaves in each entity.
void RegionalSuperposition::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                        std::int64_t year) {
  if (flowControl == 0) return;
  currentDate = ModelDate{hour, day, month, year};
  for (auto& entity : entities) entity->compute(hour, day, month, year);
}

void RegionalSuperposition::writeOutputs() {
  if (flowControl == 0) return;
  for (auto& entity : entities) entity->writeOutput();
}

void RegionalSuperposition::flushStatistics() {
  if (flowControl == 0) return;
  FlushChain chain;
  for (auto& entity : entities) chain.run([&] { entity->flushStatistics(); });
  chain.finish();
}

void RegionalSuperposition::deleteModule() {
  // Releasing goes through the owner's grid registry, so it comes before the entities are
  // destroyed and before the base class cleans up.
  for (auto& entity : entities) entity->releaseOutput();
  entities.clear();
  teilmodellklasse::deleteModule();
}

// --- entity: reading -------------------------------------------------------------------

cSuperposition::cSuperposition(RegionalSuperposition& owner, const std::string& block,
                               long blockStart, StatisticsRegistry* statisticsRegistry)
    : owner_(owner) {
  // Without a "{" the head stays empty and the name check below stops the run, so brace is a real
  // position wherever it is used after that.
  const std::size_t brace = block.find('{');
  const std::size_t start = firstNonBlank(block);
  const std::string head = start == std::string::npos || brace == std::string::npos
                               ? ""
                               : block.substr(start, brace - start);
  // The name is the first word before the brace: "north part {" gives "north".
  entityName = head.substr(0, head.find_first_of(kBlankCharacters));
  if (entityName.empty()) owner_.throwControlFileError("entity name before {", owner_.moduleName);
  const std::size_t close = block.find('}', brace);
  const std::string body = block.substr(brace + 1, close - brace - 1);
  // With blockStart 100 and the brace at offset 2 the body starts at 103. If the file position is
  // unknown (negative), bodyStart_ is left as it is and messages do without a position.
  if (blockStart >= 0) bodyStart_ = blockStart + static_cast<long>(brace) + 1;

  std::size_t afterInputs = 0;
  parseInputs(body, afterInputs);
  // The output keys are looked for from the end of the inputs on: of a key
  // given twice the first is read, with a WARNING naming both lines.
  KeyLines keyLines(owner_.diagnostics, owner_.controlFilePath, "[" + owner_.moduleName + "]",
                    "entity " + entityName);
  keyLines.noteItems(body.substr(afterInputs),
                     bodyStart_ < 0 ? -1 : bodyStart_ + static_cast<long>(afterInputs),
                     {"outputgrid", "writecode", "outputtable", "statcode"});
  keyLines.warnAboutRepeats();
  // Sets the names and codes that createOutputGrid and createStatistics use, so it has to come
  // before them.
  parseOutputKeys(body.substr(afterInputs));
  linkRegionGrids();
  createOutputGrid();
  createStatistics(statisticsRegistry);
}

void cSuperposition::throwRegionError(const std::string& grid, const std::string& detail,
                                      const std::string& place) const {
  throwFatal(owner_.diagnostics, 134, "FATAL: ", place, "\nerror reading regions in ",
             owner_.moduleName, " entity: ", entityName, ", inputgrid ", grid, detail);
}

std::string cSuperposition::placeInBody(std::size_t offset, const std::string& item) const {
  return controlFilePlace(owner_.controlFilePath, "[" + owner_.moduleName + "]",
                          bodyStart_ < 0 ? -1 : bodyStart_ + static_cast<long>(offset), item);
}

// Each input is read as entityinputgrid, regions, weights, in this order, because pos moves behind
// the ";" of each item and the search never goes back. The loop ends when no further
// entityinputgrid follows; end then lies behind the last item read, or is 0 without inputs.
void cSuperposition::parseInputs(const std::string& body, std::size_t& end) {
  const int m = owner_.regionCount;
  std::size_t pos = 0;
  std::string value;
  while (keyItemPosition(body, "entityinputgrid", pos) != std::string::npos) {
    SuperpositionInput input;
    // pos is both start and result; this works because keyValue takes the start by value.
    if (!keyValue(body, "entityinputgrid", pos, value, pos)) {
      owner_.throwControlFileError("entityinputgrid of " + entityName, owner_.moduleName);
    }
    input.entityinputgrid = value;
    input.gridIndex = owner_.getGridIndex(value);
    // The pointer is taken once and read by cellValue in every step, so the input grid must keep
    // its memory as long as the entity is in use.
    input.data = (*owner_.gridRegistry)[input.gridIndex].data;

    const std::string where = entityName + ", inputgrid " + input.entityinputgrid;
    const std::size_t regionsAt = keyItemPosition(body, "regions", pos);
    // Without the clear, value would still hold the grid name, which would then be split into
    // region codes. An absent list counts as empty and fails the count check below unless there
    // are no regions.
    if (!keyValue(body, "regions", pos, value, pos)) value.clear();
    const std::vector<std::string> codes = listWords(value);
    if (static_cast<int>(codes.size()) != m) {
      throwRegionError(input.entityinputgrid,
                       "\nThe number of regions here (" + std::to_string(codes.size()) +
                           ") does not equal the number of\nregions in the regiongrid (" +
                           std::to_string(m) + ")\n");
    }
    // Position i is the rank that the region table gives a code. With codes 3, 7 and 12 at ranks
    // 1, 2 and 3 the list "3 7 12" passes, while "7 3 12" stops at position 1, where 7 has rank 2
    // and 3 is expected.
    for (int i = 1; i <= m; ++i) {
      long code = 0;
      const std::string& token = codes[static_cast<std::size_t>(i - 1)];
      const bool number = parseInteger(token, code);
      const int position = number ? regionPositionOf(static_cast<double>(code)) : 0;
      if (position == i) {
        input.regions.push_back(static_cast<int>(code));
        continue;
      }
      // The code of the region at position i: the one value accepted here.
      int expected = 0;
      // Searches the table backwards from rank to code, for the message only. The table is not
      // null here: without it the region count is 0 and the loop over the positions does not run.
      for (int c = 0; c <= owner_.largestRegionCode; ++c) {
        if (owner_.regionIndexByCode[c] == i) expected = c;
      }
      const std::string place = placeInBody(regionsAt, "regions of " + where) + ": the value " +
                                token + " is out of range; accepted at position " +
                                std::to_string(i) + " is the region code " +
                                std::to_string(expected);
      // The code belongs to a region but stands in the wrong place; a repeated code ends here too,
      // as the second 3 in "3 3 12" has rank 1 at position 2. Words that are no integer and codes
      // without a region have position 0 and go to the error below.
      if (position > 0) {
        throwRegionError(input.entityinputgrid,
                         "\nregion on position " + std::to_string(i) +
                             " in the region list should have value " + std::to_string(expected) +
                             "\nbut was read as " + token +
                             "\nAll regions must be listet in ascending order here\n"
                             "regardless of their actual weight for this superposition "
                             "instance\n",
                         place);
      }
      throwRegionError(input.entityinputgrid,
                       "\nregion on position " + std::to_string(i) + " was read as " + token +
                           "\nThere is now region with this code in the region grid\n"
                           "\nOnly the region codes from the region grid must be listet in "
                           "ascending order here\nregardless of their actual weight for this "
                           "superposition instance\n",
                       place);
    }

    const std::size_t weightsAt = keyItemPosition(body, "weights", pos);
    // The clear matters even more here: value still holds the region list, which has the right
    // count, so its codes would pass as weights.
    if (!keyValue(body, "weights", pos, value, pos)) value.clear();
    const std::vector<std::string> weights = listWords(value);
    if (static_cast<int>(weights.size()) != m) {
      throwFatal(owner_.diagnostics, 135, "FATAL: \nerror reading weights for regions in ",
                 owner_.moduleName, " entity: ", entityName, ", inputgrid ", input.entityinputgrid,
                 "\nThe number of regions (", m, ") does not equal the number of weights (",
                 weights.size(), ")\n");
    }
    for (const std::string& token : weights) {
      double w = 0.0;
      if (!parseNumber(token, w)) {
        owner_.throwControlFileError("weights of " + entityName + " (" + token + ")",
                                     owner_.moduleName);
      }
      if (!kWeights.accepts(w)) {
        // The number is the position in the list, counted from the weights accepted so far, not
        // the region code.
        const std::string item =
            "weights of " + where + ", region " + std::to_string(input.weights.size() + 1);
        requireValue(owner_.diagnostics, 135, w, kWeights, placeInBody(weightsAt, item));
      }
      // The list ends up with one weight per region in rank order; cellValue relies on this when
      // it indexes with position - 1 without a check.
      input.weights.push_back(w);
    }
    inputs.push_back(std::move(input));
  }
  end = pos;
}

void cSuperposition::parseOutputKeys(const std::string& rest) {
  std::string value;
  std::size_t end = 0;
  // Each search starts at the beginning of rest, so the four output keys may stand in any order.
  // An empty value counts as absent.
  auto required = [&](const std::string& key) {
    if (!keyValue(rest, key, 0, value, end) || value.empty()) {
      owner_.throwControlFileError(key + " of " + entityName, owner_.moduleName);
    }
    return value;
  };
  auto integer = [&](const std::string& key) {
    long v = 0;
    if (!parseInteger(required(key), v)) {
      // value still holds the text that required has just read, so the message can quote it.
      owner_.throwControlFileError(key + " of " + entityName + " (" + value + ")",
                                   owner_.moduleName);
    }
    return static_cast<int>(v);
  };
  outputgrid = required("outputgrid");
  writecode = integer("writecode");
  outputtable = required("outputtable");
  statcode = integer("statcode");
}

void cSuperposition::linkRegionGrids() {
  const int m = owner_.regionCount;
  if (owner_.regionIndexByCode == nullptr) return;
  static const char* const kRegions[4] = {"", "regression_regions", "regression_regions2",
                                          "regression_regions3"};
  // Within this function the name hides the range constant kWeights. Entry 0 is a filler, so that
  // g counts from 1 as in cellValue.
  static const char* const kWeights[4] = {"", "regression_weights1", "regression_weights2",
                                          "regression_weights3"};
  // A region grid the region count needs but the set-up did not make stops
  // the run (33) instead of being read through a null grid.
  for (int g = 1; g <= 3 && g <= std::max(m, 1); ++g) {
    // One region links the first pair of grids, two regions two pairs, three or more all three;
    // cellValue uses the same limit and so meets no unlinked grid.
    regionGrids_[g] = (*owner_.gridRegistry)[owner_.getGridIndex(kRegions[g])].data;
    regionWeightGrids_[g] = (*owner_.gridRegistry)[owner_.getGridIndex(kWeights[g])].data;
  }
}

void cSuperposition::createOutputGrid() {
  RegionalSuperposition& o = owner_;
  outputGridIndex = o.findFreeGridIndex();
  if (outputGridIndex == 0) {
    throwFatal(o.diagnostics, 12, "FATAL: no free grid anymore, allowed number of grids is ",
               MAX_GRIDS, "!");
  }
  outputGrid = OwnedGrid(o.diagnostics, o.firstRow, o.lastRow, o.ncols, o.nrows);
  for (int r = o.firstRow; r <= o.lastRow; ++r) {
    for (int c = 0; c <= o.ncols; ++c) {
      // compute writes valid cells only, so nodata outside the zones, and 0 in cells of other
      // processes, stay as set here.
      outputGrid[r][c] = o.zoneGrid[r][c] == o.nodata ? o.nodata : 0.0;
    }
  }
  // The registry receives the bare pointer while the entity keeps the memory, so the grid must be
  // released from the registry before it is freed (see releaseOutput).
  o.registerGrid(outputGridIndex, outputgrid, outputGrid.get(), nullptr, 1, entityName, writecode,
                 o.firstRow, o.lastRow);
}

void cSuperposition::createStatistics(StatisticsRegistry* statisticsRegistry) {
  RegionalSuperposition& o = owner_;
  if (o.zoneTable != nullptr) {
    // Copies entries 0 to zoneCount, hence the + 1, so each entity has its own zone records. The
    // statistics object gets a pointer into this vector, which therefore is filled first and not
    // resized afterwards.
    statisticZones_.assign(o.zoneTable, o.zoneTable + o.zoneCount + 1);
  } else {
    statisticZones_.assign(1, ZoneRecord{});
  }
  int tableError = 0;
  statistics_ = std::make_unique<zonalstatistic>(
      tableError, o.diagnostics, o.relCellArea, o.nrows, o.ncols, statisticZones_.data(),
      o.zoneTable != nullptr ? o.zoneCount : 0, statcode, kStatisticsPrecision, outputtable,
      o.defaultOutputDirectory, o.outputListCount, o.outputList);
  // The int is caught in the constructor of RegionalSuperposition, which then releases the
  // entities already read.
  if (tableError != 0) throw tableError;
  statistics_->writeHeader(entityName, o.moduleName, statisticsRegistry, o.runFiles);
}

// --- entity: step ----------------------------------------------------------------------

bool cSuperposition::isValidCell(int row, int col) const {
  // compute and writeOutput share this test, so the statistics take in just the cells this process
  // has computed.
  const RegionalSuperposition& o = owner_;
  if (o.zoneGrid[row][col] == o.nodata) return false;
  return o.mpiRegionGrid == nullptr || o.mpiRegionGrid[row][col] == o.mpiRank;
}

int cSuperposition::regionPositionOf(double code) const {
  const RegionalSuperposition& o = owner_;
  // Written as !(code >= 0.0) so that NaN is refused as well; both limits are tested before the
  // conversion to an index. With a largest code of 12, a code of 13 gives 0, which stands for "no
  // region".
  if (o.regionIndexByCode == nullptr || !(code >= 0.0) ||
      code > static_cast<double>(o.largestRegionCode)) {
    return 0;
  }
  return o.regionIndexByCode[static_cast<int>(std::trunc(code))];
}

// Sums input * region weight * cell weight over up to three regions of the cell, without dividing
// by the total weight. Example: inputs 10 and 20, the first weighted 1 in region A and 0 in B, the
// second the reverse; a cell with weight 0.75 for A and 0.25 for B gets 10 * 0.75 + 20 * 0.25 =
// 12.5.
double cSuperposition::cellValue(int row, int col) const {
  const int m = owner_.regionCount;
  double out = 0.0;
  for (int g = 1; g <= 3 && g <= m; ++g) {
    const double code = std::trunc(regionGrids_[g][row][col]);
    // Regions 2 and 3 count only where the cell has them; a code without a
    // region (none should occur) contributes nothing.
    if (g > 1 && !(code > 0.0)) continue;
    // A code of 0 can come this far from the first grid only; it counts if the table gives it a
    // position.
    const int position = regionPositionOf(code);
    if (position < 1) continue;
    const double w = regionWeightGrids_[g][row][col];
    double sum = 0.0;
    for (const SuperpositionInput& input : inputs) {
      sum += input.data[row][col] * input.weights[static_cast<std::size_t>(position - 1)] * w;
    }
    out += sum;
  }
  return out;
}

void cSuperposition::compute(std::int64_t hour, std::int64_t day, std::int64_t month,
                             std::int64_t year) {
  // Kept for writeStep, which writeOutput calls later in the step without being given a date.
  year_ = year;
  month_ = month;
  day_ = day;
  hour_ = hour;
  statistics_->startStep();
  const RegionalSuperposition& o = owner_;
  forEachCell(o.firstRow, o.lastRow, o.validColumnRange, o.ncols, [&](int row, int col) {
    // Each call writes its own cell and otherwise only reads, so the result does not depend on the
    // order of the cells.
    if (isValidCell(row, col)) outputGrid[row][col] = cellValue(row, col);
  });
}

void cSuperposition::writeOutput() {
  RegionalSuperposition& o = owner_;
  o.writeGridOutput(outputGridIndex, 1, false);
  // All cells feed the one statistics object, and this plain loop hands them over in a fixed
  // order, row by row.
  for (int r = o.firstRow; r <= o.lastRow; ++r) {
    const int first = o.validColumnRange != nullptr ? o.validColumnRange[r].first : 1;
    const int last = o.validColumnRange != nullptr ? o.validColumnRange[r].last : o.ncols;
    for (int c = first; c <= last; ++c) {
      if (!isValidCell(r, c)) continue;
      // isValidCell has already passed over nodata cells, so nodata is never used as an index
      // here.
      const int zone = o.zoneIndexByCode[static_cast<int>(o.zoneGrid[r][c])];
      statistics_->addValue(r, c, zone, outputGrid[r][c], 1.0);
    }
  }
  // Comes after the loop, when all values of the step have been added.
  statistics_->writeStep(year_, month_, day_, hour_);
}

void cSuperposition::flushStatistics() {
  // After releaseOutput there is no statistics object, and the call does nothing.
  if (statistics_ != nullptr) statistics_->flushBuffer();
}

void cSuperposition::releaseOutput() {
  // The registry lets go of the grid before its memory is freed below, otherwise it would keep a
  // dangling pointer. Setting the index to 0 makes a second call harmless.
  if (outputGridIndex > 0 && outputGrid) owner_.releaseGrid(outputGridIndex);
  outputGridIndex = 0;
  outputGrid.reset();
  statistics_.reset();
}
