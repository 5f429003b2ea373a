// Reading the optional section [multilayer_landuse].

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <exception>

#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "tables/multilayer_landuse_record.h"
#include "tables/table_text.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

// Reads the table of multilayer land uses, each a list of land-use codes for the vegetation layers
// plus two canopy parameters. The section reader finds the section, takes the count and then
// handles one entry at a time: it gathers the entry's text, checks its keys and lets the record
// parse itself. The record hands its layer list to a static helper, whose TableEntryError it turns
// into the fatal entry message. Entries must be read in file order, since each one starts where
// the previous one left the file position.
constexpr const char* kSection = "[multilayer_landuse]";
constexpr int kEntryErrorCode = 110;
constexpr int kLayerCountErrorCode = 111;

[[noreturn]] void failEntry(const modelobject& reader, int code, const std::string& text) {
  throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: multilayer_landuse_table code ", code,
             ": some parameters could not be read\n", text);
}

}  // namespace

// Collects the codes in a local vector first, so `codes` and `count` keep their old values when a
// piece throws. The list "3, 5, 7" gives count 3 and codes {3, 3, 5, 7}: the count, then the codes
// from index 1.
void MultilayerLanduseRecord::readLayerCodes(const std::string& entryText, const std::string& key,
                                             std::vector<int>& codes, int& count) {
  const std::string list = requiredKeyValue(entryText, key);
  std::vector<int> read;
  std::size_t start = 0;
  // With `end` at the list's size, `start` becomes size + 1 and the loop ends. An empty list
  // passes once, as one blank piece, and gives count 0.
  while (start <= list.size()) {
    std::size_t end = list.find_first_of(",;", start);
    if (end == std::string::npos) end = list.size();
    const std::string piece = list.substr(start, end - start);
    start = end + 1;
    if (isBlankText(piece, 0)) continue;
    char* stop = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const long value = std::strtol(piece.c_str(), &stop, 10);
    // Rejects a piece without digits, a number outside int (long may be wider) and trailing text:
    // "4 5" stops before " 5", which is not blank.
    if (stop == piece.c_str() || errno == ERANGE || value > INT_MAX || value < INT_MIN ||
        !isBlankText(piece, static_cast<std::size_t>(stop - piece.c_str()))) {
      throw TableEntryError{};
    }
    read.push_back(static_cast<int>(value));
  }
  count = static_cast<int>(read.size());
  codes.assign(1, count);
  codes.insert(codes.end(), read.begin(), read.end());
}

// Until the entry's own code is read, `code` holds the position given to the constructor, so an
// early failure still has a number to report.
void MultilayerLanduseRecord::readEntry(const modelobject& reader, const std::string& entryText) {
  try {
    if (!readCodeAndName(entryText, code, name)) throw TableEntryError{};
    if (name.size() > kMaxTableNameLength) throwOverlongTableName(reader, kSection, code, name);
    codeAsRead = code;
    readLayerCodes(entryText, "Landuse_Layers", Landuse_Layers, layerCount);
    // A multilayer land use without any layer gives the cells no land use.
    if (layerCount < 1) throw TableEntryError{};
    // The copy keeps the count at element 0, so both vectors share the same layer indexes.
    layerCodesAsRead = Landuse_Layers;
    const auto extinction = tableKeyValue(entryText, "k_extinct");
    k_extinct = extinction ? leadingNumber(*extinction) : kDefaultExtinctionCoefficient;
    const auto scale = tableKeyValue(entryText, "LAI_scale");
    LAI_scale = scale ? leadingNumber(*scale) : kDefaultLaiScale;
    // Extinction coefficient of Beer's law and the scaling of the leaf area:
    // not negative, far below any value that empties the light of a layer.
    const EntryRanges ranges(reader, kSection, code, name, kEntryErrorCode);
    // Defaults pass through these checks too, so a changed default must stay within 0 to 100.
    ranges.require("k_extinct", k_extinct, range::between(0.0, 100.0));
    ranges.require("LAI_scale", LAI_scale, range::between(0.0, 100.0));
  } catch (const TableEntryError&) {
    failEntry(reader, code, entryText);
  } catch (const std::exception&) {
    failEntry(reader, code, entryText);
  }
}

std::vector<MultilayerLanduseRecord> readMultilayerLanduseSection(modelobject& reader) {
  const std::string section = kSection;
  if (!reader.findSection(section, false)) return {};
  int count = 0;
  reader.readValue(count, "number of multilayer land uses in " + section + " ");
  if (count < 0) {
    reader.throwControlFileError("number of multilayer land uses in " + section + " (" +
                                     std::to_string(count) + ") must not be negative in ",
                                 reader.moduleName);
  }
  // Without entries there is no record 1 to take the layer count from: the
  // run has one vegetation layer, as without the section.
  if (count == 0) return {};

  std::vector<MultilayerLanduseRecord> table;
  // Record 0 takes the count as its code, which landuseLayerCount tests before it looks at record
  // 1.
  table.emplace_back(count);
  std::FILE* file = reader.controlFile.get();
  for (int i = 1; i <= count; ++i) {
    // Growing the vector may move its records, so this reference holds only until the next
    // emplace_back.
    MultilayerLanduseRecord& record = table.emplace_back(i);
    std::string line;
    // Taken before the line is read, so that the key checks below get the position where the entry
    // begins.
    const long entryStart = std::ftell(file);
    if (!readTableLine(file, line)) {
      throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: multilayer_landuse_table code ", i,
                 ": some parameters could not be read\n", "end of the control file reached after ",
                 i - 1, " of ", count, " entries");
    }
    // An entry starts with its code, its name and the block with
    // Landuse_Layers on the same line.
    if (!hasTableKey(line, "Landuse_Layers")) {
      throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: multilayer_landuse_table code ", i,
                 ": some parameters could not be read\n", line,
                 "\n(\"Landuse_Layers\" must stand on the first line of the entry)");
    }
    if (!completeBlockEntry(file, line)) {
      throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: multilayer_landuse_table code ",
                 entryCodeOr(line, i), ": some parameters could not be read\n", line,
                 "\nend of the control file reached before \"}\"");
    }
    // The first list names the keys that readEntry looks up; a new key must be added in both
    // places.
    const TableKeys keys = {{"Landuse_Layers", "k_extinct", "LAI_scale"},
                            {},
                            {"Landuse_Layers"},
                            {"Landuse_Layers"},
                            {},
                            {},
                            {}};
    requireReadableTableItems(reader, section, entryStart, line, keys, kEntryErrorCode);
    checkRepeatedTableKeys(reader, section, entryStart, line, keys, kEntryErrorCode);
    record.readEntry(reader, line);
    // Comparing neighbours is enough to keep all counts equal. With counts 3, 3, 2 the run ends at
    // entry 3, which is reported against entry 2.
    if (i >= 2 && table[i].layerCount != table[i - 1].layerCount) {
      throwFatal(reader.diagnostics, kLayerCountErrorCode,
                 "FATAL: \nThe numbers of landuse layers has to be equal for all "
                 "multilayer-landuse types\n(here: multilayer-landuse type ",
                 table[i].code, ": ", table[i].layerCount, " layers, but multilayer-landuse type ",
                 table[i - 1].code, ": ", table[i - 1].layerCount, " layers)\n\n");
    }
  }
  return table;
}
