// Reading the section [soil_table] into the soil table.

#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "tables/soil_type_record.h"
#include "tables/table_text.h"

namespace {

constexpr int kEntryErrorCode = 29;
constexpr int kLayerCountErrorCode = 30;

// Every key a block entry may hold, those of the layered soil and of the
// TOPMODEL soil model alike. The method item is the word MultipleHorizons,
// alone or as the value of "method" or "Method".
TableKeys soilKeys() {
  std::vector<std::string> keys = {
      "method", "Method", "layers", "ksat", "theta_sat", "theta_res", "alpha", "Par_n",
      "thickness", "EvapMaxDepth", "ThicknessScaling", "GrainSizeDist", "Par_tau", "k_recession",
      "PMacroThresh", "MacroCapacity", "CapacityRedu", "MacroDepth", "DryHeatCapacity",
      "DryDensity", "DryThermalConduct", "KMinFrozenSoil", "maxratio", "FCap", "mSB",
      "ksat_topmodel", "suction", "Par_m", "MaxInterflowDepth"};
  for (int i = 0; i <= 10; ++i) keys.push_back((i < 10 ? "SU_PAR0" : "SU_PAR") + std::to_string(i));
  return {keys, {"method", "Method"}, {"layers"}, {"layers"}, {"MultipleHorizons"}};
}

}  // namespace

std::vector<SoilTypeRecord> readSoilTableSection(modelobject& reader, int soilModelKind) {
  const std::string section = "[soil_table]";
  reader.findSection(section, true);
  int count = 0;
  reader.readValue(count, "number of soil types in " + section + " ");
  if (count < 0) {
    reader.throwControlFileError("number of soil types in " + section + " (" +
                                     std::to_string(count) + ") must not be negative in ",
                                 reader.moduleName);
  }

  std::vector<SoilTypeRecord> table;
  table.emplace_back(count);
  std::FILE* file = reader.controlFile.get();
  for (int i = 1; i <= count; ++i) {
    SoilTypeRecord& record = table.emplace_back(i);
    std::string line;
    const long entryStart = std::ftell(file);
    if (!readTableLine(file, line)) {
      throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: Soil table code ", i,
                 ": some values could not be read\n", "end of the control file reached after ",
                 i - 1, " of ", count, " entries");
    }
    if (isBlockEntryLine(line)) {
      if (!completeBlockEntry(file, line)) {
        throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: Soil table code ",
                   entryCodeOr(line, i), ": some values could not be read\n", line,
                   "\nend of the control file reached before \"}\"");
      }
      requireReadableTableItems(reader, section, entryStart, line, soilKeys(), kEntryErrorCode);
      record.readMultipleHorizonsEntry(reader, line);
    } else {
      record.readOldFormatEntry(reader, line, soilModelKind);
    }
    if (i >= 2 && table[i].layerCount != table[i - 1].layerCount) {
      throwFatal(reader.diagnostics, kLayerCountErrorCode,
                 "FATAL: the numbers of soil layers has to be equal for all soil types\n(here: "
                 "soil type ",
                 table[i].code, ": ", table[i].layerCount, " layers, but soil type ",
                 table[i - 1].code, ": ", table[i - 1].layerCount, " layers)\n\n");
    }
  }
  return table;
}
