// Land-use, soil and irrigation codes. The code grids hold the codes of the
// control-file tables; the sub-models index the tables with the cell value.
// So every code found on a model cell must be defined in its table, and each
// grid is rewritten to hold the position (1..n) of its code's entry instead
// of the code. With multilayer land use the "landuse" grid holds positions in
// the multilayer table, whose layer codes become land-use table positions.
//
// A code is a whole number. A cell value such as 3.7 (from a grid resampled
// onto the model grid, say) names no entry of any table: it fails the check
// like an unknown code rather than being read as code 3.

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "app/defaultini.h"
#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"

namespace {

const std::string kRule(71, '-');

// What the check of one code grid says and how it fails.
struct CodeGridWording {
  const char* checkEntry;
  const char* replacementEntry;
  const char* what;        // "land use", "soil type", ...
  const char* tableText;   // the table in "is not present <tableText> \n"
  int failureCode;
};

// Codes of a table's entries 1..n (element 0 unused).
template <class Record>
std::vector<int> entryCodes(const std::vector<Record>& records) {
  std::vector<int> codes(1, 0);
  if (records.empty()) return codes;
  const int count = records[0].code;
  for (int k = 1; k <= count && k < static_cast<int>(records.size()); ++k) {
    codes.push_back(records[static_cast<std::size_t>(k)].code);
  }
  return codes;
}

bool isTableCode(const std::vector<int>& codes, double value) {
  if (!(std::trunc(value) == value)) return false;  // fractions and NaN
  for (std::size_t k = 1; k < codes.size(); ++k) {
    if (static_cast<double>(codes[k]) == value) return true;
  }
  return false;
}

}  // namespace

void defaultini::renumberCodeGrid(CodeGrid kind, int registryIndex) {
  if (registryIndex == 0) return;
  GridRegistryEntry& entry = (*gridRegistry)[registryIndex];
  GridMatrix grid = entry.data;
  const bool multilayer = kind == CodeGrid::landuse && !multilayerLanduseRecords.empty();

  std::vector<int> codes;
  CodeGridWording wording{};
  bool positiveOnly = false;  // irrigation: cells of 0 or less are not irrigated
  switch (kind) {
    case CodeGrid::landuse:
      landuseIndex = registryIndex;
      landuseGrid = grid;
      if (landuseLayerGrids.empty()) landuseLayerGrids.resize(1);
      landuseLayerGrids[0] = grid;
      codes = multilayer ? entryCodes(multilayerLanduseRecords) : entryCodes(landuseRecords);
      wording = {"1.: checking codes in land use grid", "2.:replacing codes in land use grid ",
                 "land use",
                 multilayer ? "in the multilayer-landuse-table in the control file"
                            : "in the land use table in the control file",
                 multilayer ? 311 : 31};
      break;
    case CodeGrid::soilTypes:
      soilTypesIndex = registryIndex;
      soilTypesGrid = grid;
      codes = entryCodes(soilRecords);
      wording = {"1.: checking soil type codes", "2.:replacing soil type codes ", "soil type",
                 "in the control file", 32};
      break;
    case CodeGrid::irrigationCodes:
      irrigationCodesIndex = registryIndex;
      irrigationCodesGrid = grid;
      if (irrigationTable != nullptr) codes = entryCodes(irrigationTable->entries);
      if (codes.empty()) codes.assign(1, 0);
      wording = {"1.: checking codes in irrigation grid", "2.:replacing codes in irrigation grid ",
                 "irrigation type", "in the irrigation table in the control file", 31};
      positiveOnly = true;
      break;
  }
  if (mpiRank != 0) {
    mpiBroadcastGrid(registryIndex, nullptr);
    return;
  }

  // Rows are checked side by side; the first cell in row order that holds no
  // code of the table is reported.
  writeEntry(diagnostics, wording.checkEntry);
  std::vector<int> firstWrongColumn(static_cast<std::size_t>(nrows) + 1, 0);
  forEachRow(1, nrows, [&](int r) {
    for (int c = 1; c <= ncols; ++c) {
      const double value = grid[r][c];
      if (!isModelCell(r, c) || (positiveOnly && !(value > 0.0))) continue;
      if (!isTableCode(codes, value)) {
        firstWrongColumn[static_cast<std::size_t>(r)] = c;
        return;
      }
    }
  });
  for (int r = 1; r <= nrows; ++r) {
    const int c = firstWrongColumn[static_cast<std::size_t>(r)];
    if (c == 0) continue;
    throwFatal(diagnostics, wording.failureCode, "FATAL: \n", kRule, "\n", wording.what, " ",
               grid[r][c], " in grid ", entry.fileName.value_or(std::string()), " (",
               entry.internalName.value_or(std::string()), ")\nis not present ",
               wording.tableText, " \n", kRule, "\n\n");
  }

  // Each cell takes the position of its code's entry, found from the code as
  // read, so no cell is renumbered twice when one entry's position equals
  // another entry's code. Of two entries with one code the later counts.
  writeEntry(diagnostics, wording.replacementEntry, entry.fileName.value_or(std::string()));
  std::vector<std::pair<double, int>> positions;  // code, position; latest entry first
  for (int k = 1; k < static_cast<int>(codes.size()); ++k) {
    const int code = codes[static_cast<std::size_t>(k)];
    if (code == k) continue;
    writeEntry(diagnostics, code, " replaced by ", k, " ...");
    positions.insert(positions.begin(), {static_cast<double>(code), k});
  }
  if (!positions.empty()) {
    forEachRow(1, nrows, [&](int r) {
      for (int c = 1; c <= ncols; ++c) {
        for (const auto& [code, position] : positions) {
          if (grid[r][c] == code) {
            grid[r][c] = position;
            break;
          }
        }
      }
    });
  }
  mpiBroadcastGrid(registryIndex, nullptr);
}

std::optional<defaultini::CodeGrid> defaultini::codeGridAt(int registryIndex) const {
  if (registryIndex <= 0) return std::nullopt;
  if (registryIndex == landuseIndex) return CodeGrid::landuse;
  if (registryIndex == soilTypesIndex) return CodeGrid::soilTypes;
  if (registryIndex == irrigationCodesIndex) return CodeGrid::irrigationCodes;
  return std::nullopt;
}

void defaultini::checkLanduseCodes(int registryIndex) {
  if (registryIndex == 0) return;
  renumberCodeGrid(CodeGrid::landuse, registryIndex);
  if (multilayerLanduseRecords.empty() || mpiRank != 0) return;

  // Layer codes of the multilayer table: defined land uses, an empty layer
  // (at or below nodata) only after the first.
  const std::vector<int> landuseCodes = entryCodes(landuseRecords);
  const int count = multilayerLanduseRecords[0].code;
  for (int l = 1; l <= count; ++l) {
    const MultilayerLanduseRecord& record = multilayerLanduseRecords[static_cast<std::size_t>(l)];
    for (int m = 1; m <= record.layerCount; ++m) {
      const int code = record.Landuse_Layers[static_cast<std::size_t>(m)];
      if (static_cast<double>(code) > nodata) {
        if (!isTableCode(landuseCodes, code)) {
          throwFatal(diagnostics, 312, "FATAL: \n", kRule,
                     "\nError: not all layer codes from landuse ", record.code,
                     " from MultiLayer_Landuse-Table\nare present in the landuse-table in the "
                     "control file: Here, code ",
                     code, " is missing.\n", kRule, "\n\n");
        }
      } else if (m == 1) {
        throwFatal(diagnostics, 312, "FATAL: \n\n", kRule,
                   "\nError: the first Layer code of each MultiLayer-Landuse Entry \nmust be a "
                   "valid entry (not 9999 or larger):\nHere, line ",
                   l, " contains ", code, " as first layer code.\n", kRule, "\n\n");
      }
    }
  }
  // Renumbered by the codes as read, so that no layer changes twice.
  for (int k = 1; k < static_cast<int>(landuseCodes.size()); ++k) {
    const int code = landuseCodes[static_cast<std::size_t>(k)];
    if (code == k) continue;
    for (int l = 1; l <= count; ++l) {
      MultilayerLanduseRecord& record = multilayerLanduseRecords[static_cast<std::size_t>(l)];
      for (int m = 1; m <= record.layerCount; ++m) {
        if (record.layerCodesAsRead[static_cast<std::size_t>(m)] != code) continue;
        record.Landuse_Layers[static_cast<std::size_t>(m)] = k;
        writeEntry(diagnostics, "Code replacement in MultiLayer-Landuse ", l,
                   ": changed Layer-Code #", m, " from ", code, " to ", k);
      }
    }
  }
}

void defaultini::check_SOIL_Codes(int registryIndex) {
  renumberCodeGrid(CodeGrid::soilTypes, registryIndex);
}

void defaultini::check_irrig_Codes(int registryIndex) {
  if (registryIndex != 0) checkIrrigationCodesInGrid(registryIndex);
}

void defaultini::checkIrrigationCodesInGrid(int registryIndex) {
  renumberCodeGrid(CodeGrid::irrigationCodes, registryIndex);
}
