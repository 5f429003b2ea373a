// Data assimilation grid rule: a registered grid is replaced by the grid
// file listed for the step, optionally split into the snow model's liquid
// and solid storages.
//
// List file: the table head (see data_assimilation.h), then entries
// "year month day hour gridfile" in chronological order. Any grid form the
// model reads can be listed.

#include <fstream>

#include "core/control_file_origin.h"
#include "core/parallel_rows.h"
#include "core/run_files.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "output/data_assimilation.h"

namespace {

// A rule that cannot be read.
constexpr int kRuleError = 1299;
constexpr const char* kNotAvailable = " not available as grid in the actual model configuration";
// This hint is passed for the four glacier grids alone; the snow storages and the target grid pass
// an empty one.
constexpr const char* kWeighingHint =
    "\nset \"weighing-by-glacierized-fraction\" to false when glacier model is inactive ";

// Rows of the registered grid `name`; a missing grid stops with `code`.
GridMatrix requiredGrid(const data_assimilation& owner, DiagnosticsStream* diagnostics,
                        const std::string& name, int code, const char* hint, int* index = nullptr) {
  // An index of 0 means the name is not registered, so entry 0 can never be handed out as a grid.
  const int found = owner.isGridPresent(name, false);
  if (found == 0) {
    throwFatal(diagnostics, code, kAssimilationErrorHead, "entity ", name, kNotAvailable, hint,
               kAssimilationErrorTail);
  }
  if (index != nullptr) *index = found;
  return (*owner.gridRegistry)[found].data;
}

}  // namespace

// The base class is built first because construct() already uses ruleText(), owner_, diagnostics_
// and the list stream.
data_assimilation_grid_entity::data_assimilation_grid_entity(data_assimilation* owner,
                                                             DiagnosticsStream* diagnostics,
                                                             const std::string& block,
                                                             const RuleContext& context)
    : data_assimilation_entity("grid", owner, diagnostics, block, context) {
  construct();
}

// Resolves the grids first, then the options, and opens the list last, so a rule naming an unknown
// grid stops before its list file is touched.
void data_assimilation_grid_entity::construct() {
  const std::string& text = ruleText();
  extractKeyValueString(text, "grid-ID", gridName);
  // Both the matrix and its index are kept: the matrix is written at each entry, the index finds
  // the fill settings in apply(). The grid memory must therefore stay in place for the whole run.
  target = requiredGrid(*owner_, diagnostics_, gridName, 1210, "", &gridIndex);
  std::string listName;
  extractKeyValueString(text, "listfilename", listName);

  if (text.find("options") != std::string::npos) {
    const std::string options = optionsText();
    std::string value;
    extractKeyValueString(options, "split-into-liquid-and-solid", value);
    // Only the exact text "true" switches an option on; "1" or "True" leaves it off.
    split = value == "true";
    extractKeyValueString(options, "weighing-by-glacierized-fraction", value);
    weighing = value == "true";
    if (split) {
      if (!extractKeyValueDouble(options, "default-liquid-percentage", defaultLiquidPercentage)) {
        throwFatal(diagnostics_, kRuleError, kAssimilationErrorHead, "grid rule ", gridName,
                   ": the value of default-liquid-percentage is no number: ", kWholeWordNumbers,
                   kAssimilationErrorTail);
      }
      // Within 0 to 100 % neither part of the default split can become negative, and both add up
      // to the total: 30 gives 0.3 T liquid and 0.7 T solid.
      requireValue(diagnostics_, kRuleError, defaultLiquidPercentage,
                   range::between(0.0, 100.0).in("%"),
                   "control file " + userLineOf(owner_->controlFilePath, 0).file +
                       ", section [data_assimilation], grid rule " + gridName +
                       " (default-liquid-percentage)");
      liquid = requiredGrid(*owner_, diagnostics_, "snowstorage_liquid", 1211, "");
      solid = requiredGrid(*owner_, diagnostics_, "snowstorage_solid", 1212, "");
    }
    // The glacier grids are required whenever weighing is set, even without split, although
    // splitIntoLiquidAndSolid() is their only reader.
    if (weighing) {
      glacierTotal = requiredGrid(*owner_, diagnostics_, "TotalSnowStorage_onGlacier", 1214,
                                  kWeighingHint);
      glacierSolid = requiredGrid(*owner_, diagnostics_, "SolidSnowStorage_onGlacier", 1215,
                                  kWeighingHint);
      glacierLiquid = requiredGrid(*owner_, diagnostics_, "LiquidSnowStorage_onGlacier", 1216,
                                   kWeighingHint);
      // Shares code 1214 with TotalSnowStorage_onGlacier; the grid name in the message tells the
      // two apart.
      glacierized = requiredGrid(*owner_, diagnostics_, "GlacierizedCells", 1214, kWeighingHint);
    }
  }

  openList(listName);
  if (!list_.is_open()) {
    throwFatal(diagnostics_, 1200, kAssimilationErrorHead, "error opening input list file ",
               listName, " for grid-type data assimilation in entity ", gridName,
               kAssimilationErrorTail);
  }
  // The head has to be consumed before positionAtStart() looks for entries, or its words would be
  // read as a date.
  readListHead();
  positionAtStart();
  noteListedGrids(listName);
}

// Goes through the list a second time with a stream of its own, so the position of list_ is not
// disturbed. Entries before the start date are left out; one exactly at the start hour is noted.
void data_assimilation_grid_entity::noteListedGrids(const std::string& listName) const {
  std::ifstream list(listName);
  readListHeadOf(list);
  const ModelDate& s = context_.startDate;
  const std::int64_t start = hoursOf(s.hour, s.day, s.month, s.year);
  std::int64_t year = 0, month = 0, day = 0, hour = 0;
  std::string file;
  // Ends quietly at the first row that does not parse; readEntry() is the one that reports such a
  // row through listEnds().
  while (list >> year >> month >> day >> hour >> file) {
    if (hoursOf(hour, day, month, year) >= start) {
      context_.runFiles.note(file, InputUse::whileRunning);
    }
  }
}

bool data_assimilation_grid_entity::readEntry() {
  std::int64_t year = 0, month = 0, day = 0, hour = 0;
  std::string file;
  // Taken before the extraction, because tellg() on a failed stream gives -1 and the start of the
  // row would be lost.
  const std::streampos rowStart = list_.tellg();
  if (!(list_ >> year >> month >> day >> hour >> file)) {
    listEnds(rowStart, "the year, month, day and hour (whole numbers) and a grid file");
    return false;
  }
  // Date and file name are stored only after the whole row was read, so a broken row cannot pair a
  // new date with the previous file.
  setPending(year, month, day, hour);
  pendingGridFile = file;
  return true;
}

void data_assimilation_grid_entity::apply(std::int64_t hour, std::int64_t day,
                                          std::int64_t month, std::int64_t year) {
  if (!entryDue(hour, day, month, year)) return;
  // The index was found in the owner's registry and is used in the context's, so both must number
  // their grids alike.
  const GridRegistryEntry& entry = (*context_.registry)[gridIndex];
  owner_->readGrid(
      pendingGridFile, target,
      {.fillCode = entry.fillCode, .fillValue = entry.defaultValue, .neighbourSearch = true});
  // The split takes the total from target, so it has to follow readGrid().
  if (split) splitIntoLiquidAndSolid();
  // Comes last because reading the next entry overwrites pendingGridFile.
  advanceAfter(hour, day, month, year);
}

void data_assimilation_grid_entity::splitIntoLiquidAndSolid() {
  const GridMatrix zones = (*context_.registry)[1].data;
  const GridMatrix regions = owner_->mpiRegionGrid;
  const int rank = owner_->mpiRank;
  const double nodata = context_.nodata;
  const double p = defaultLiquidPercentage;  // [%]
  // New total T [mm] into a liquid and a solid part: in the proportion the
  // parts had, or by the default liquid percentage where there was no solid
  // snow.
  auto share = [p](double T, double& L, double& S) {
    // With L = 20, S = 30 and a new total of 100, w is 0.4 and the parts become 40 and 60. The
    // ratio is taken before L is overwritten. Without solid snow the old L does not count: p = 10
    // and T = 50 give 5 and 45.
    if (S > 0.0) {
      const double w = L / (S + L);
      L = w * T;
      S = (1.0 - w) * T;
    } else {
      L = p / 100.0 * T;
      S = (100.0 - p) / 100.0 * T;
    }
  };
  // The lambda writes only to cell (r, c) of each grid, so the result does not depend on the order
  // of the cells.
  forEachCell(context_.firstRow, context_.lastRow, owner_->validColumnRange, context_.ncols,
              [&](int r, int c) {
                if (zones != nullptr && zones[r][c] == nodata) return;
                // With a region grid, cells of other ranks are left alone; without one this test
                // drops out.
                if (regions != nullptr && regions[r][c] != rank) return;
                const double T = target[r][c];  // [mm]
                // A cell the observation does not cover keeps its storages.
                if (T == nodata) return;
                share(T, liquid[r][c], solid[r][c]);
                if (!weighing) return;
                // Storages are depths over each part of the cell, so a cell
                // partly glacierized holds the observed depth on both parts.
                share(T, glacierLiquid[r][c], glacierSolid[r][c]);
                glacierTotal[r][c] = T;
                const double g = glacierized[r][c];  // [-]
                // A fully glacierized cell keeps snow on the glacier part only, an ice-free one on
                // the other part only. At g = 0.4 and T = 100 both parts stay at 100 mm, so the
                // cell mean is 0.4 * 100 + 0.6 * 100 = 100. Parts set to 0 here are split by the
                // default percentage at the next entry, since their S is 0.
                if (g >= 1.0) {
                  liquid[r][c] = 0.0;
                  solid[r][c] = 0.0;
                } else if (g <= 0.0) {
                  glacierTotal[r][c] = 0.0;
                  glacierLiquid[r][c] = 0.0;
                  glacierSolid[r][c] = 0.0;
                }
              });
}
