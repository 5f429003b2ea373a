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

}  // namespace

std::vector<SoilTypeRecord> readSoilTableSection(modelobject& reader, int soilModelKind) {
  const std::string section = "[soil_table]";
  reader.findSection(section, true);
  int count = 0;
  reader.readValue(count, "number of soil types in " + section + " ");
  // A count of 0 passes and gives a table with record 0 alone. A negative one has to stop here,
  // since the loop below would skip it silently and record 0 would carry it on.
  if (count < 0) {
    reader.throwControlFileError("number of soil types in " + section + " (" +
                                     std::to_string(count) + ") must not be negative in ",
                                 reader.moduleName);
  }

  std::vector<SoilTypeRecord> table;
  // Record 0 takes the count as its code and shifts the entries, so that entry i sits at index i.
  table.emplace_back(count);
  std::FILE* file = reader.controlFile.get();
  for (int i = 1; i <= count; ++i) {
    // The reference holds only until the next emplace_back, which may move the records; i stands
    // in as the code until the entry is read.
    SoilTypeRecord& record = table.emplace_back(i);
    std::string line;
    // Taken before the line is read, so that the key checks below get the position where the entry
    // begins.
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
      // Both key checks run on the completed entry text, before any of it fills the record.
      requireReadableTableItems(reader, section, entryStart, line, soilTableKeys(),
                                kEntryErrorCode);
      checkRepeatedTableKeys(reader, section, entryStart, line, soilTableKeys(), kEntryErrorCode);
      record.readMultipleHorizonsEntry(reader, line);
    } else {
      record.readOldFormatEntry(reader, line, soilModelKind);
    }
    // Starts at 2 because record 0 has no layers of its own. Comparing neighbours is enough: with
    // 10, 10 and 12 layers the run stops at i = 3.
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
