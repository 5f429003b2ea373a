// Reading the section [landuse_table] into the land-use table.

#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "tables/landuse_record.h"
#include "tables/table_text.h"

namespace {

constexpr int kEntryErrorCode = 29;
constexpr int kDefaultResetDay = 1;    // [day of year]
constexpr int kDefaultWriteDay = 365;  // [day of year]

struct MethodKeyword {
  const char* keyword;
  int method;
};

// Tested in this order on the first line of an entry.
constexpr MethodKeyword kMethodKeywords[] = {
    {"VariableDayCount", kLanduseVariableDayCount},
    {"DynamicPhenology_1", kLanduseDynamicPhenology1},
    {"DynamicPhenology_2", kLanduseDynamicPhenology2},
    {"DynamicPhenology_3", kLanduseDynamicPhenology3},
    {"DynamicPhenology_4", kLanduseDynamicPhenology4},
};

}  // namespace

std::string landuseBlockKeyword(const std::string& line) {
  if (line.find("method") == std::string::npos || line.find('{') == std::string::npos) {
    return {};
  }
  for (const MethodKeyword& entry : kMethodKeywords) {
    if (line.find(entry.keyword) != std::string::npos) return entry.keyword;
  }
  return {};
}

int landuseMethodForKeyword(const std::string& keyword) {
  for (const MethodKeyword& entry : kMethodKeywords) {
    if (keyword == entry.keyword) return entry.method;
  }
  return 0;
}

namespace {

// Every key a block entry may hold: those of all methods, since an entry
// may keep the keys of a method it no longer uses.
const std::vector<std::string> kLanduseKeyNames = {
    "method", "RootDist", "TReduWet", "useInternalParameters", "LimitReduWet",
    "ETPHamonFactor", "HReduDry", "StartVegetationPeriodForBalance",
    "StopVegetationPeriodForBalance", "JDVegetationResetForBalance",
    "JDVegetationWriteForBalance", "IntercepCap", "StressFactorDynPhen", "JulDays", "F*",
    "DP1_t1_dorm", "DP1_T_Bf", "JDReset_TStart", "maxStartJDforDP1", "DP2_t0_dorm",
    "DP2_t1_dorm", "DP2_T_Bf", "DP2_T_Bc", "DP2_Par_a", "DP2_Par_b", "DP2_Offset_1",
    "DP2_Offset_2", "DP4_t0_dorm", "DP4_t1_dorm", "DP4_T0", "DP4_T1", "DP4_Par_a", "DP4_Par_b",
    "DP4_T_xylstop", "DP4_t_xs1", "DP4_SPSLF", "ForcingThreshold", "Albedo", "rsc", "LAI", "Z0",
    "VCF", "RootDepth", "AltDep", "rs_interception", "rs_evaporation", "SoilTillage",
    "SR_cultivation", "SR_CropDistX", "SR_CropDistY", "SR_K_ST", "SR_C_WR", "SR_rough_coeff1",
    "SR_rough_coeff2", "SR_StemDiameter", "SR_ResidCovrg", "n-factor", "nf_freezing",
    "nf_thawing"};

const TableKeys kLanduseKeys = {
    kLanduseKeyNames,
    {"method", "SR_cultivation", "useInternalParameters"},
    {"StartVegetationPeriodForBalance", "StopVegetationPeriodForBalance",
     "JDVegetationResetForBalance", "JDVegetationWriteForBalance", "JulDays", "DP1_t1_dorm",
     "JDReset_TStart", "maxStartJDforDP1", "DP2_t0_dorm", "DP2_t1_dorm", "DP4_t0_dorm",
     "DP4_t1_dorm", "DP4_t_xs1", "DP4_SPSLF", "SoilTillage"},
    {"JulDays", "SoilTillage"},
    {},
    {},
    // The method is the first keyword of the method table that the entry's
    // first line holds, whichever item gives it.
    {"method"}};

}  // namespace

std::vector<LanduseRecord> readLanduseTableSection(modelobject& reader, int soilModelKind) {
  const std::string section = "[landuse_table]";
  reader.findSection(section, true);
  int count = 0;
  reader.readValue(count, "number of land uses in " + section + " ");
  if (count < 0) {
    reader.throwControlFileError("number of land uses in " + section + " (" +
                                     std::to_string(count) + ") must not be negative in ",
                                 reader.moduleName);
  }

  // Records are added as their entries are read, so a count larger than the
  // entries in the file ends at the missing entry, not in the allocation.
  std::vector<LanduseRecord> table(1);
  table[0].code = count;
  std::FILE* file = reader.controlFile.get();
  for (int k = 1; k <= count; ++k) {
    LanduseRecord& record = table.emplace_back();
    record.code = k;
    std::string line;
    const long entryStart = std::ftell(file);
    if (!readTableLine(file, line)) {
      throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: landuse table code ", k,
                 ": some values could not be read\n", "end of the control file reached after ",
                 k - 1, " of ", count, " entries");
    }
    const std::string keyword = landuseBlockKeyword(line);
    if (keyword.empty()) {
      record.readOldFormatEntry(reader, line, soilModelKind);
      continue;
    }
    if (!completeBlockEntry(file, line)) {
      throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: landuse table code ",
                 entryCodeOr(line, k), ": some values could not be read\n",
                 line.substr(line.find('{')), "\nend of the control file reached before \"}\"");
    }
    requireReadableTableItems(reader, section, entryStart, line, kLanduseKeys, kEntryErrorCode);
    checkRepeatedTableKeys(reader, section, entryStart, line, kLanduseKeys, kEntryErrorCode);
    record.readEntry(reader, line, keyword);
  }

  // Table-wide days of the vegetation-period balance: the first entry that
  // gives a day of at least 1.
  LanduseRecord& summary = table[0];
  summary.JDVegetationResetForBalance = kDefaultResetDay;
  summary.JDVegetationWriteForBalance = kDefaultWriteDay;
  for (int k = 1; k <= count; ++k) {
    if (table[k].JDVegetationResetForBalance >= 1) {
      summary.JDVegetationResetForBalance = table[k].JDVegetationResetForBalance;
      break;
    }
  }
  for (int k = 1; k <= count; ++k) {
    if (table[k].JDVegetationWriteForBalance >= 1) {
      summary.JDVegetationWriteForBalance = table[k].JDVegetationWriteForBalance;
      break;
    }
  }
  return table;
}
