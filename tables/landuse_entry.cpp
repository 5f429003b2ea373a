// Reading one entry of [landuse_table]: the block form (methods 2 to 6) and
// the old one-line form (method 1).

#include <exception>
#include <sstream>
#include <type_traits>

#include "core/diagnostics_stream.h"
#include "core/model_object.h"
#include "tables/landuse_record.h"
#include "tables/table_text.h"
#include "core/value_checks.h"

namespace {

// Turns the text of one land use entry into the fields of a LanduseRecord and ends with a FATAL
// report when a needed value is missing, unreadable or out of range. Both readers fill the record
// directly and in order: code and name first, so that reports can name the entry, then the
// fixpoint days, then the rows whose length follows from them, and checkRanges last. Rows count
// from 1; element 0 holds the last fixpoint as seen from the year before, which lets the
// evaluation interpolate across New Year. A failed read leaves the record partly filled.
constexpr const char* kSection = "[landuse_table]";
constexpr int kEntryErrorCode = 29;
constexpr int kDaysPerYear = 366;  // fixpoint days of the year before: day - 366

// Old one-line form: four fixpoints, each resistance row 12 months plus a copy
// of December before January and of January after December.
constexpr int kOldFormatFixpoints = 4;
constexpr int kMonths = 12;
constexpr double kOldFormatTReduWet = 0.95;
// Element 0 repeats element 4, as readParameterRow does for rows read from text. At 800 m the
// shift is (800 - 400) * 0.025 = 10 days: fixpoints 1 and 2 fall later, 3 and 4 earlier.
constexpr double kOldFormatAltDep[kOldFormatFixpoints + 1] = {-0.025, 0.025, 0.025, -0.025,
                                                              -0.025};  // [day/m]

// Defaults of the block form for absent keys.
constexpr double kDefaultCropDistance = 0.3;  // [m]
constexpr double kDefaultKST = 10.0;
constexpr double kDefaultCWR = 1.5;
// The coefficients stand at 1..3, and checkRanges looks at those three elements.
constexpr double kDefaultRoughCoefficients[4] = {0.0, 0.0198, 0.712, 0.142};
constexpr double kDefaultDP2Offset1 = -3.4;
constexpr double kDefaultDP2Offset2 = 12.0;
constexpr int kCultivationConserving = 1;
constexpr int kCultivationNonconserving = 2;
constexpr int kCultivationOther = 3;

// Writes the FATAL entry that comes before the common "could not be read"
// entry, then abandons the entry.
template <class... Pieces>
[[noreturn]] void failWithEntry(DiagnosticsStream* diagnostics, const Pieces&... pieces) {
  // The message has to go out before the throw, because the TableEntryError thrown here carries no
  // text. readEntry catches it, adds the common entry and ends with kEntryErrorCode.
  writeEntry(diagnostics, pieces...);
  throw TableEntryError{};
}

// The fallback covers an absent key only. Text that is present goes to leadingNumber as it stands,
// so bad text is the parser's matter and is not replaced by the fallback here.
double numberOr(const std::string& text, const std::string& key, double fallback) {
  const auto value = tableKeyValue(text, key);
  return value ? leadingNumber(*value) : fallback;
}

// Same rule as numberOr for whole numbers. The balance keys use it with the fallbacks 0 (no
// period) and -1 (no day of its own).
int integerOr(const std::string& text, const std::string& key, int fallback) {
  const auto value = tableKeyValue(text, key);
  return value ? leadingInteger(*value) : fallback;
}

// Differs from numberOr in the parser alone: streamNumber reads the value instead of
// leadingNumber. Which key goes through which parser is part of the accepted input, so do not swap
// them without comparing the two.
double streamNumberOr(const std::string& text, const std::string& key, double fallback) {
  const auto value = tableKeyValue(text, key);
  return value ? streamNumber(*value) : fallback;
}

// A phenology parameter that the method needs: absent is its own FATAL entry.
template <class T>
void readPhenologyKey(DiagnosticsStream* diagnostics, const std::string& text,
                      const std::string& key, int code, T& target) {
  const auto value = tableKeyValue(text, key);
  if (!value) {
    failWithEntry(diagnostics, "FATAL: parameter \"", key, "\" not found for land use ", code);
  }
  // The type of the target picks the parser, so changing a field from int to double in the record
  // also changes how its text is read.
  if constexpr (std::is_same_v<T, int>) {
    target = streamInteger(*value);
  } else {
    target = streamNumber(*value);
  }
}

// DP2_Offset_1 and DP2_Offset_2 fall back to a default with an INFO entry.
double readOffsetKey(DiagnosticsStream* diagnostics, const std::string& text,
                     const std::string& key, int code, double fallback) {
  const auto value = tableKeyValue(text, key);
  if (value) return streamNumber(*value);
  writeEntry(diagnostics, "INFO: parameter \"", key, "\" not found for land use ", code,
             "; Using default of ", fallback);
  return fallback;
}

// Element 0 is filled as well, so a constant row needs no separate copy of its last value; count =
// 4 gives 5 elements.
std::vector<double> filledRow(int count, double value) {
  return std::vector<double>(static_cast<std::size_t>(count) + 1, value);
}

// The three roughness coefficients at 1..3, element 0 a copy of element 3.
std::vector<double> readRoughCoefficients(const std::string& text, const std::string& key) {
  const auto value = tableKeyValue(text, key);
  if (!value) {
    return std::vector<double>(std::begin(kDefaultRoughCoefficients),
                               std::end(kDefaultRoughCoefficients));
  }
  // The list arrives counted from 0 and moves to 1..3, so the text values a, b, c become {c, a, b,
  // c}. read[2] is used without a size test, so this relies on readNumberList to deliver three
  // values.
  const std::vector<double> read = readNumberList(*value, 3);
  return {read[2], read[0], read[1], read[2]};
}

}  // namespace

void LanduseRecord::readParameterRow(const std::string& keyText, const std::string& key,
                                     std::vector<double>& row, int count) {
  const std::vector<double> values = readNumberList(requiredKeyValue(keyText, key), count);
  row.assign(static_cast<std::size_t>(count) + 1, 0.0);
  for (int i = 1; i <= count; ++i) row[i] = values[i - 1];
  row[0] = row[count];
}

// Sets fixpointCount, which sizes the parameter rows, so it has to run before they are read.
// Negative days are taken as they are, because they can mark a stage fixpoint; checkRanges judges
// them later, once stageFixpoint is known.
void LanduseRecord::readJulianDays(const modelobject& reader, const std::string& keyText) {
  const std::vector<int> days = readIntegerList(requiredKeyValue(keyText, "JulDays"));
  // Without a single day there is no last fixpoint to derive element 0 from.
  if (days.empty()) throw TableEntryError{};
  const int n = static_cast<int>(days.size());
  fixpointCount = n;
  JulDays.assign(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) JulDays[i] = days[i - 1];
  // A last fixpoint on day 350 gives -16, so day 5 of the new year lies 21 days after it.
  JulDays[0] = JulDays[n] - kDaysPerYear;
  shiftedDays = JulDays;

  // For this method fixpoints 1 to n must span the whole year. With the last day at 366, element 0
  // becomes 0, the day before the first fixpoint. The test uses method and code, which readEntry
  // has set by now.
  if (method == kLanduseDynamicPhenology3) {
    if (JulDays[1] != 1) {
      failWithEntry(reader.diagnostics, "FATAL: Error in Landuse Table (Code: ", code,
                    "): for Method DynamicPhenology_3 the first sample day (JulDay) must be 1 "
                    "and not ",
                    JulDays[1]);
    }
    if (JulDays[n] != kDaysPerYear) {
      failWithEntry(reader.diagnostics, "FATAL: Error in Landuse Table (Code: ", code,
                    "): for Method DynamicPhenology_3 the last sample day (JulDay) must be 366 "
                    "and not ",
                    JulDays[n]);
    }
  }
}

// An absent key and an empty list end alike, with the single element kNoTillageDay and a count of
// 0. Loops over the row must go by soilTillageCount, since element 1 does not exist then.
void LanduseRecord::readSoilTillage(const std::string& keyText) {
  const auto value = tableKeyValue(keyText, "SoilTillage");
  const std::vector<int> days = value ? readIntegerList(*value) : std::vector<int>{};
  const int m = static_cast<int>(days.size());
  soilTillageCount = m;
  if (m == 0) {
    SoilTillage.assign(1, kNoTillageDay);
    return;
  }
  SoilTillage.assign(static_cast<std::size_t>(m) + 1, 0);
  for (int i = 1; i <= m; ++i) SoilTillage[i] = days[i - 1];
  // Same step back by a year as in JulDays: a last tillage on day 300 stands as -66 in element 0,
  // so early days of a year can still be counted from it.
  SoilTillage[0] = SoilTillage[m] - kDaysPerYear;
}

// Both readers call this last, as it judges the filled record and not the text. Rows are checked
// from element 1 on, because element 0 is derived from the last value.
void LanduseRecord::checkRanges(const modelobject& reader) const {
  // Albedo and cover fraction are shares; leaf area, resistances, roughness
  // and root depth are not negative, the upper limits lie beyond any
  // vegetation (a resistance of 1e6 s/m stands for "closed"); the altitude
  // shift is at most a day per metre. Keys without a value in the entry keep
  // their "not given" marks (-1, -9999.9).
  const EntryRanges ranges(reader, kSection, code, name, kEntryErrorCode);
  const int n = fixpointCount;
  const ValueRange resistance = range::between(0.0, 1e6).in("s/m");
  // The one-line form keeps its resistances by month, so these rows are checked over 12 values
  // while the other rows have 4.
  const int monthly = method == kLanduseOldFormat ? kMonths : n;
  ranges.requireRow("Albedo", Albedo, 1, n, range::fraction());
  ranges.requireRow("rsc", rsc, 1, monthly, resistance);
  ranges.requireRow("rs_interception", rs_interception, 1, monthly, resistance);
  ranges.requireRow("rs_evaporation", rs_evaporation, 1, monthly, resistance);
  ranges.requireRow("LAI", LAI, 1, n, range::between(0.0, 100.0));
  ranges.requireRow("Z0", Z0, 1, n, range::between(0.0, 100.0).in("m"));
  ranges.requireRow("VCF", VCF, 1, n, range::fraction());
  ranges.requireRow("RootDepth", RootDepth, 1, n, range::between(0.0, kDeepestRootDepth).in("m"));
  ranges.requireRow("AltDep", AltDep, 1, n, range::between(-1.0, 1.0).in("d/m"));
  ranges.requireRow("SR_StemDiameter", SR_StemDiameter, 1, n, range::nonNegative().in("m"));
  ranges.requireRow("SR_ResidCovrg", SR_ResidCovrg, 1, n, range::fraction());
  // filledRow puts kNotGivenNFactor into the whole row when the key is absent. The mark is no
  // valid factor, so it has to be let through by name.
  ranges.requireRow("n-factor", nFactor, 1, n,
                    range::between(0.0, 100.0).orNotGiven(kNotGivenNFactor));
  ranges.require("nf_freezing", nf_freezing,
                 range::between(0.0, 100.0).orNotGiven(kNotGivenNFactor));
  ranges.require("nf_thawing", nf_thawing,
                 range::between(0.0, 100.0).orNotGiven(kNotGivenNFactor));
  ranges.require("IntercepCap", IntercepCap, range::nonNegative().in("mm").orNotGiven(-1.0));
  ranges.require("ETPHamonFactor", ETPHamonFactor, range::between(0.0, 100.0));
  ranges.require("RootDist", RootDist, range::nonNegative());
  ranges.require("TReduWet", TReduWet, range::fraction());
  ranges.require("LimitReduWet", LimitReduWet, range::fraction());
  ranges.require("HReduDry", HReduDry, range::nonNegative().in("m"));

  // Fixpoint and tillage days are days of the year. The first negative day
  // of a stage-driven entry marks its stage fixpoint, and the day after it
  // counts the days from the cell's stage start.
  const ValueRange dayOfYear = range::between(1.0, kDaysPerYear).whole();
  const bool stageDriven = method == kLanduseDynamicPhenology1 ||
                           method == kLanduseDynamicPhenology2 ||
                           method == kLanduseDynamicPhenology4;
  for (int i = 1; i <= n; ++i) {
    ValueRange day = dayOfYear;
    // With stageFixpoint = 3, value 3 must lie in -366..-1 and value 4 in 0..366, where 0 puts
    // fixpoint 4 on the stage start itself. The other values stay within 1..366, so a second
    // negative day is out of range.
    if (stageDriven && i == stageFixpoint) day = range::between(-kDaysPerYear, -1.0).whole();
    if (stageDriven && i == stageFixpoint + 1) day = range::between(0.0, kDaysPerYear).whole();
    ranges.require("JulDays (value " + std::to_string(i) + ")", JulDays[i], day);
  }
  // readOldFormatEntry does not assign the fields of the block form checked below, among them the
  // roughness vectors, which are indexed up to 3. The return keeps them from being judged or
  // indexed.
  if (method == kLanduseOldFormat) return;
  ranges.requireRow("SoilTillage", SoilTillage, 1, soilTillageCount, dayOfYear);
  // The balance period runs between two fixpoints (0: none); reset and
  // write days below 1 leave the table-wide day to another entry.
  ranges.require("StartVegetationPeriodForBalance", StartVegetationPeriodForBalance,
                 range::between(0.0, n).whole());
  ranges.require("StopVegetationPeriodForBalance", StopVegetationPeriodForBalance,
                 range::between(0.0, n).whole());
  ranges.require("JDVegetationResetForBalance", JDVegetationResetForBalance,
                 range::atMost(kDaysPerYear).whole());
  ranges.require("JDVegetationWriteForBalance", JDVegetationWriteForBalance,
                 range::atMost(kDaysPerYear).whole());

  // Dynamic phenology: dormancy and reset days are days of the year, base
  // and threshold temperatures lie within the air's; forcing sums are not
  // negative and stay below a century of the largest daily forcing. The
  // chilling sum of a year is at most 366 units, so a exp(b chilling) stays
  // finite for |b| <= 1. A negative ForcingThreshold keeps its fixpoint on
  // its day; DP4_SPSLF names a fixpoint (beyond the last one: leaf fall
  // starts by the cold days alone).
  const ValueRange temperature = range::between(-100.0, 100.0).in("deg C");
  const ValueRange forcingSum = range::between(0.0, kLargestForcingSum);
  ranges.require("StressFactorDynPhen", StressFactorDynPhen, range::between(0.0, 100.0));
  // F* is read for the stage-driven methods alone; DynamicPhenology_3 has its ForcingThreshold row
  // instead.
  if (stageDriven) ranges.require("F*", FStar, forcingSum);
  // The comparison relies on the numeric order of the method codes. readEntry uses the same test
  // when it reads these keys, and the two have to stay in step, or a field is checked that was
  // never read.
  if (method >= kLanduseDynamicPhenology1) {
    ranges.require("DP1_t1_dorm", DP1_t1_dorm, dayOfYear);
    ranges.require("DP1_T_Bf", DP1_T_Bf, temperature);
    ranges.require("JDReset_TStart", JDReset_TStart, dayOfYear);
    ranges.require("maxStartJDforDP1", maxStartJDforDP1, dayOfYear);
  }
  if (method == kLanduseDynamicPhenology2) {
    ranges.require("DP2_t0_dorm", DP2_t0_dorm, dayOfYear);
    ranges.require("DP2_t1_dorm", DP2_t1_dorm, dayOfYear);
    ranges.require("DP2_T_Bf", DP2_T_Bf, temperature);
    ranges.require("DP2_T_Bc", DP2_T_Bc, temperature);
    ranges.require("DP2_Par_a", DP2_Par_a, forcingSum);
    ranges.require("DP2_Par_b", DP2_Par_b, range::between(-1.0, 1.0));
    ranges.require("DP2_Offset_1", DP2_Offset_1, temperature);
    ranges.require("DP2_Offset_2", DP2_Offset_2, temperature);
  }
  if (method == kLanduseDynamicPhenology3) {
    ranges.requireRow("ForcingThreshold", ForcingThreshold, 1, n,
                      range::atMost(kLargestForcingSum));
  }
  if (method == kLanduseDynamicPhenology4) {
    ranges.require("DP4_t0_dorm", DP4_t0_dorm, dayOfYear);
    ranges.require("DP4_t1_dorm", DP4_t1_dorm, dayOfYear);
    ranges.require("DP4_T0", DP4_T0, temperature);
    ranges.require("DP4_T1", DP4_T1, temperature);
    ranges.require("DP4_Par_a", DP4_Par_a, forcingSum);
    ranges.require("DP4_Par_b", DP4_Par_b, range::between(-kLargestForcingSum, kLargestForcingSum));
    ranges.require("DP4_T_xylstop", DP4_T_xylstop, temperature);
    ranges.require("DP4_t_xs1", DP4_t_xs1, dayOfYear);
    ranges.require("DP4_SPSLF", DP4_SPSLF, range::atLeast(0.0).whole());
  }

  // Soil-surface roughness of surface routing: the Strickler coefficient,
  // the stems' drag coefficient and the crop distances divide; the first
  // coefficient of a roughness law divides too, the other two are powers.
  ranges.require("SR_K_ST", SR_K_ST, range::aboveUpTo(0.0, 1000.0).in("m^(1/3)/s"));
  ranges.require("SR_C_WR", SR_C_WR, range::aboveUpTo(0.0, 100.0));
  ranges.require("SR_CropDistX", SR_CropDistX, range::aboveUpTo(0.0, 1000.0).in("m"));
  ranges.require("SR_CropDistY", SR_CropDistY, range::aboveUpTo(0.0, 1000.0).in("m"));
  // Each pair ties the key named in reports to its vector, so both roughness laws get the same
  // treatment: value 1 must be above 0, while values 2 and 3 may be negative.
  for (const auto& [key, coefficients] :
       {std::pair<const char*, const std::vector<double>*>{"SR_rough_coeff1", &SR_rough_coeff1},
        {"SR_rough_coeff2", &SR_rough_coeff2}}) {
    ranges.requireRow(key, *coefficients, 1, 1, range::aboveUpTo(0.0, 1000.0));
    for (int i = 2; i <= 3; ++i) {
      ranges.require(std::string(key) + " (value " + std::to_string(i) + ")", (*coefficients)[i],
                     range::between(-10.0, 10.0));
    }
  }
}

// Reads the block form into this record. The method keyword is settled before the try block, since
// an unknown one has a report of its own; TableEntryError and standard exceptions after that meet
// in the handlers at the end. Later steps lean on earlier ones: method steers readJulianDays,
// fixpointCount sizes the rows, and stageFixpoint must be found before checkRanges uses it.
void LanduseRecord::readEntry(const modelobject& reader, const std::string& entryText,
                              const std::string& methodKeyword) {
  DiagnosticsStream* diagnostics = reader.diagnostics;
  const int methodCode = landuseMethodForKeyword(methodKeyword);
  if (methodCode == 0) {
    throwFatal(diagnostics, kEntryErrorCode, "FATAL: landuse table method unknown ", entryText);
  }
  const std::size_t brace = entryText.find('{');
  // Keys are searched from the opening brace on, so a word in the entry's name cannot be taken for
  // a key. Without a brace keyText stays empty, and the entry is abandoned only after code and
  // name are read, so that the report can carry the code.
  const std::string keyText = brace == std::string::npos ? std::string() : entryText.substr(brace);

  try {
    method = methodCode;
    // Both go back to their idle state here; prepareStageStart sets them for stage-driven entries
    // at set-up.
    forcingActive = false;
    TStart = -1;
    if (!readCodeAndName(entryText, code, name)) throw TableEntryError{};
    if (name.size() > kMaxTableNameLength) throwOverlongTableName(reader, kSection, code, name);
    if (keyText.empty()) throw TableEntryError{};

    RootDist = leadingNumber(requiredKeyValue(keyText, "RootDist"));
    TReduWet = leadingNumber(requiredKeyValue(keyText, "TReduWet"));
    if (const auto value = tableKeyValue(keyText, "useInternalParameters")) {
      // Skips whatever stands before the first 0 or 1; a value with neither digit abandons the
      // entry. Without the key, the string and the mask keep the values they had.
      const std::size_t first = value->find_first_of("01");
      if (first == std::string::npos) throw TableEntryError{};
      useInternalParameters = value->substr(first);
      internalParameterMask = 0;
      // The leftmost character is the highest bit: 101 gives 128 + 32 = 160. A shorter string
      // leaves the low bits 0, and characters after the eighth stay in the string but do not enter
      // the mask.
      for (std::size_t i = 0; i < 8 && i < useInternalParameters.size(); ++i) {
        if (useInternalParameters[i] == '1') internalParameterMask += 128 >> i;
      }
    }
    LimitReduWet = numberOr(keyText, "LimitReduWet", 0.0);
    ETPHamonFactor = numberOr(keyText, "ETPHamonFactor", kDefaultEtpHamonFactor);
    HReduDry = leadingNumber(requiredKeyValue(keyText, "HReduDry"));
    StartVegetationPeriodForBalance = integerOr(keyText, "StartVegetationPeriodForBalance", 0);
    StopVegetationPeriodForBalance = integerOr(keyText, "StopVegetationPeriodForBalance", 0);
    JDVegetationResetForBalance = integerOr(keyText, "JDVegetationResetForBalance", -1);
    JDVegetationWriteForBalance = integerOr(keyText, "JDVegetationWriteForBalance", -1);
    // -1 marks a capacity that was not given; checkRanges accepts it beside values from 0 up.
    IntercepCap = numberOr(keyText, "IntercepCap", -1.0);
    StressFactorDynPhen = numberOr(keyText, "StressFactorDynPhen", 0.0);

    readJulianDays(reader, keyText);
    const int n = fixpointCount;

    const bool stageDriven = method == kLanduseDynamicPhenology1 ||
                             method == kLanduseDynamicPhenology2 ||
                             method == kLanduseDynamicPhenology4;
    if (stageDriven) {
      TStart = -1;
      // Cleared before the search below, so a record that is read again does not keep an old stage
      // fixpoint.
      stageFixpoint = -1;
      readPhenologyKey(diagnostics, keyText, "F*", code, FStar);
    }
    if (method >= kLanduseDynamicPhenology1) {
      readPhenologyKey(diagnostics, keyText, "DP1_t1_dorm", code, DP1_t1_dorm);
      readPhenologyKey(diagnostics, keyText, "DP1_T_Bf", code, DP1_T_Bf);
      readPhenologyKey(diagnostics, keyText, "JDReset_TStart", code, JDReset_TStart);
      readPhenologyKey(diagnostics, keyText, "maxStartJDforDP1", code, maxStartJDforDP1);
    }
    if (stageDriven) {
      // The last fixpoint is left out because the one after the stage fixpoint counts its day from
      // the stage start and so must exist. JulDays 60, -1, 30, 300 give stageFixpoint = 2. With
      // the only negative day in last place nothing is found, and the entry fails below.
      for (int i = 1; i < n; ++i) {
        if (JulDays[i] < 0) {
          stageFixpoint = i;
          break;
        }
      }
    }
    if (method == kLanduseDynamicPhenology2) {
      readPhenologyKey(diagnostics, keyText, "DP2_t0_dorm", code, DP2_t0_dorm);
      readPhenologyKey(diagnostics, keyText, "DP2_t1_dorm", code, DP2_t1_dorm);
      readPhenologyKey(diagnostics, keyText, "DP2_T_Bf", code, DP2_T_Bf);
      readPhenologyKey(diagnostics, keyText, "DP2_T_Bc", code, DP2_T_Bc);
      readPhenologyKey(diagnostics, keyText, "DP2_Par_a", code, DP2_Par_a);
      readPhenologyKey(diagnostics, keyText, "DP2_Par_b", code, DP2_Par_b);
      // A missing offset does not end the entry, unlike the six DP2 keys above.
      DP2_Offset_1 = readOffsetKey(diagnostics, keyText, "DP2_Offset_1", code, kDefaultDP2Offset1);
      DP2_Offset_2 = readOffsetKey(diagnostics, keyText, "DP2_Offset_2", code, kDefaultDP2Offset2);
    }
    if (method == kLanduseDynamicPhenology4) {
      readPhenologyKey(diagnostics, keyText, "DP4_t0_dorm", code, DP4_t0_dorm);
      readPhenologyKey(diagnostics, keyText, "DP4_t1_dorm", code, DP4_t1_dorm);
      readPhenologyKey(diagnostics, keyText, "DP4_T0", code, DP4_T0);
      readPhenologyKey(diagnostics, keyText, "DP4_T1", code, DP4_T1);
      readPhenologyKey(diagnostics, keyText, "DP4_Par_a", code, DP4_Par_a);
      readPhenologyKey(diagnostics, keyText, "DP4_Par_b", code, DP4_Par_b);
      readPhenologyKey(diagnostics, keyText, "DP4_T_xylstop", code, DP4_T_xylstop);
      readPhenologyKey(diagnostics, keyText, "DP4_t_xs1", code, DP4_t_xs1);
      readPhenologyKey(diagnostics, keyText, "DP4_SPSLF", code, DP4_SPSLF);
    }
    // The day evaluation replaces the day of the stage fixpoint by each cell's
    // stage start; a stage-driven entry without one cannot be evaluated.
    if (stageDriven && stageFixpoint < 1) {
      failWithEntry(diagnostics, "FATAL: land use ", code, ": method ", methodKeyword,
                    " needs a stage fixpoint, a negative JulDays value before the last one");
    }

    if (method == kLanduseDynamicPhenology3) {
      readParameterRow(keyText, "ForcingThreshold", ForcingThreshold, n);
    }
    readParameterRow(keyText, "Albedo", Albedo, n);
    readParameterRow(keyText, "rsc", rsc, n);
    readParameterRow(keyText, "LAI", LAI, n);
    readParameterRow(keyText, "Z0", Z0, n);
    readParameterRow(keyText, "VCF", VCF, n);
    readParameterRow(keyText, "RootDepth", RootDepth, n);
    readParameterRow(keyText, "AltDep", AltDep, n);
    // Optional rows test the key first because readParameterRow demands it. The constant row used
    // instead has the same n + 1 elements, so the evaluation needs no special case for it.
    if (hasTableKey(keyText, "rs_interception")) {
      readParameterRow(keyText, "rs_interception", rs_interception, n);
    } else {
      rs_interception = filledRow(n, kDefaultInterceptionResistance);
    }
    if (hasTableKey(keyText, "rs_evaporation")) {
      readParameterRow(keyText, "rs_evaporation", rs_evaporation, n);
    } else {
      rs_evaporation = filledRow(n, kDefaultEvaporationResistance);
    }
    readSoilTillage(keyText);

    SR_cultivation = kCultivationOther;
    if (const auto value = tableKeyValue(keyText, "SR_cultivation")) {
      // The order of these tests matters: nonconserving contains conserving, so looking for the
      // shorter word first would file both under kCultivationConserving. The words may stand
      // anywhere in the value; a value with none of them ends the entry.
      if (value->find("other") != std::string::npos) {
        SR_cultivation = kCultivationOther;
      } else if (value->find("nonconserving") != std::string::npos) {
        SR_cultivation = kCultivationNonconserving;
      } else if (value->find("conserving") != std::string::npos) {
        SR_cultivation = kCultivationConserving;
      } else {
        failWithEntry(diagnostics,
                      "FATAL: no valid value for parameter \"SR_cultivation\" for land use ", code);
      }
    }
    // These four are divisors in surface routing, so their defaults lie above 0, as checkRanges
    // demands of given values too.
    SR_CropDistX = streamNumberOr(keyText, "SR_CropDistX", kDefaultCropDistance);
    SR_CropDistY = streamNumberOr(keyText, "SR_CropDistY", kDefaultCropDistance);
    SR_K_ST = streamNumberOr(keyText, "SR_K_ST", kDefaultKST);
    SR_C_WR = streamNumberOr(keyText, "SR_C_WR", kDefaultCWR);
    SR_rough_coeff1 = readRoughCoefficients(keyText, "SR_rough_coeff1");
    SR_rough_coeff2 = readRoughCoefficients(keyText, "SR_rough_coeff2");
    if (hasTableKey(keyText, "SR_StemDiameter")) {
      readParameterRow(keyText, "SR_StemDiameter", SR_StemDiameter, n);
    } else {
      SR_StemDiameter = filledRow(n, kDefaultStemDiameter);
    }
    if (hasTableKey(keyText, "SR_ResidCovrg")) {
      readParameterRow(keyText, "SR_ResidCovrg", SR_ResidCovrg, n);
    } else {
      SR_ResidCovrg = filledRow(n, kDefaultResidueCoverage);
    }
    if (hasTableKey(keyText, "n-factor")) {
      readParameterRow(keyText, "n-factor", nFactor, n);
    } else {
      nFactor = filledRow(n, kNotGivenNFactor);
    }
    nf_freezing = streamNumberOr(keyText, "nf_freezing", kNotGivenNFactor);
    nf_thawing = streamNumberOr(keyText, "nf_thawing", kNotGivenNFactor);
    // Still inside the try block, so a range failure that arrives as a TableEntryError or a
    // standard exception gets the common report as well.
    checkRanges(reader);
  } catch (const TableEntryError&) {
    throwFatal(diagnostics, kEntryErrorCode, "FATAL: landuse table code ", code,
               ": some values could not be read\n", keyText);
  } catch (const std::exception&) {
    // Standard exceptions, for example from a failed allocation, end the same way as a
    // TableEntryError. An exception of another type passes through as it is.
    throwFatal(diagnostics, kEntryErrorCode, "FATAL: landuse table code ", code,
               ": some values could not be read\n", keyText);
  }
}

// Takes the line as blank-separated fields in a fixed order: code, name, albedo, 12 resistances, 4
// days, then 4 values each of LAI, Z0, VCF and RootDepth, 35 fields in all. With soilModelKind 2,
// RootDist and HReduDry follow as fields 36 and 37. There are no keys, so a field left out or
// added shifts the meaning of all later ones; text after the last field is ignored.
void LanduseRecord::readOldFormatEntry(const modelobject& reader, const std::string& line,
                                       int soilModelKind) {
  try {
    method = kLanduseOldFormat;
    fixpointCount = kOldFormatFixpoints;
    const int n = kOldFormatFixpoints;
    std::istringstream in(line);
    int codeRead = 0;
    std::string nameRead;
    double albedo = 0.0;
    // The record takes the code over only after it was read, so a line that does not start with a
    // number is reported under the code the record had before.
    if (!(in >> codeRead)) throw TableEntryError{};
    code = codeRead;
    // Extraction stops at white space, so a name in this form is a single word.
    if (!(in >> nameRead)) throw TableEntryError{};
    name = std::move(nameRead);
    if (name.size() > kMaxTableNameLength) throwOverlongTableName(reader, kSection, code, name);
    if (!(in >> albedo)) throw TableEntryError{};
    Albedo = filledRow(n, albedo);

    // Monthly resistances: the line gives the canopy resistance; the soil
    // evaporation resistance takes the same monthly values and the
    // interception resistance the block form's default.
    rsc.assign(kMonths + 2, 0.0);
    rs_evaporation.assign(kMonths + 2, 0.0);
    rs_interception.assign(kMonths + 2, kDefaultInterceptionResistance);
    for (int month = 1; month <= kMonths; ++month) {
      if (!(in >> rsc[month])) throw TableEntryError{};
      rs_evaporation[month] = rsc[month];
    }
    // The copies at both ends spare monthlyValue a special case: the days before 15 January use
    // elements 0 and 1, those from 15 December on use 12 and 13.
    for (std::vector<double>* row : {&rsc, &rs_evaporation, &rs_interception}) {
      (*row)[0] = (*row)[kMonths];
      (*row)[kMonths + 1] = (*row)[1];
    }

    JulDays.assign(n + 1, 0);
    // This form has no stage marks: checkRanges wants all four days within 1..366.
    for (int i = 1; i <= n; ++i) {
      if (!(in >> JulDays[i])) throw TableEntryError{};
    }
    JulDays[0] = JulDays[n] - kDaysPerYear;
    shiftedDays = JulDays;

    // The order of this list is the order of the fields on the line, four values per row, so it
    // can change only together with the input format.
    for (std::vector<double>* row : {&LAI, &Z0, &VCF, &RootDepth}) {
      row->assign(n + 1, 0.0);
      for (int i = 1; i <= n; ++i) {
        if (!(in >> (*row)[i])) throw TableEntryError{};
      }
      (*row)[0] = (*row)[n];
    }
    // For other soil models these two fields are not read, and RootDist and HReduDry keep the
    // values they had. checkRanges tests them all the same.
    if (soilModelKind == 2) {
      if (!(in >> RootDist >> HReduDry)) throw TableEntryError{};
    }
    LimitReduWet = 0.0;
    TReduWet = kOldFormatTReduWet;
    AltDep.assign(std::begin(kOldFormatAltDep), std::end(kOldFormatAltDep));

    // What the one-line form cannot give takes the block form's defaults.
    ETPHamonFactor = kDefaultEtpHamonFactor;
    nf_freezing = kNotGivenNFactor;
    nf_thawing = kNotGivenNFactor;
    SR_StemDiameter = filledRow(n, kDefaultStemDiameter);
    SR_ResidCovrg = filledRow(n, kDefaultResidueCoverage);
    nFactor = filledRow(n, kNotGivenNFactor);
    checkRanges(reader);
  } catch (const TableEntryError&) {
    // Same handling as in readEntry, but the whole line is shown, as there is no key block to
    // quote.
    throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: landuse table code ", code,
               ": some values could not be read\n", line);
  } catch (const std::exception&) {
    throwFatal(reader.diagnostics, kEntryErrorCode, "FATAL: landuse table code ", code,
               ": some values could not be read\n", line);
  }
}
