/*
 * Checks how `readLanduseTableSection` turns the text of a land-use table into records, both from
 * block entries in braces and from old one-line entries. The tests build a section as a string,
 * pass it through the fixture's `read()` and compare the records, or the exit code and messages
 * when reading stops. The returned vector starts with an entry 0 for the whole table, so the first
 * land use of the text is at index 1, whatever its code. Rows inside a record have a similar extra
 * slot 0, which repeats the last value so that the year can wrap around. Shared key strings supply
 * a complete entry, and a test adds or replaces just the keys it is about.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_test_fixture.h"
#include "tables/landuse_record.h"

namespace {

using table_test::expectFatalTexts;
using table_test::thrownCode;

// The keys a block entry must give, for four fixpoints.
const std::string kRequiredKeys =
    "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 120 240 366;\n"
    "  Albedo = 0.2 0.2 0.2 0.2; rsc = 50 50 50 50; LAI = 1 1 1 1; Z0 = 0.1 0.1 0.1 0.1;\n"
    "  VCF = 0.5 0.5 0.5 0.5; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n";

// Values in order: code, name, one albedo, twelve monthly resistances (50 to 61), four fixpoint
// days (110 to 280), four values each of LAI, Z0, VCF and RootDepth, then RootDist 0.8 and
// HReduDry 4.0. Tests cut this string by position: `substr(7)` drops "2 grass", `substr(1)` drops
// the code, and `rfind` looks for " 0.8 4.0" or " 4.0" at the end. Changing the length of the code
// or name, or the last two numbers, breaks those cuts.
const std::string kOldLine =
    "2 grass 0.25 50 51 52 53 54 55 56 57 58 59 60 61 110 170 250 280 1 2 3 4 "
    "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.6 0.7 0.8 0.9 0.8 4.0";

// Adds a short way to read one section to the shared table fixture, which supplies `readerOf`,
// `textsAtLevel` and `expectFailure`.
class LanduseTableTest : public table_test::TableFileTest {
 protected:
  std::vector<LanduseRecord> read(const std::string& section, int soilModelKind = 2) {
    return readLanduseTableSection(readerOf("[other]\n1 x\n" + section), soilModelKind);
  }
};

// AltDep stands before JulDays in this entry, so the reader cannot rely on knowing the number of
// fixpoints when it meets a row. The optional keys are all left out, which makes the second half
// of the test a list of their defaults.
TEST_F(LanduseTableTest, BlockEntryKeepsKeysInAnyOrderAndFillsDefaults) {
  const auto table = read(
      "[landuse_table]\n"
      "1   number of land uses\n"
      "7 forest { method = VariableDayCount;\n"
      "  AltDep = 0.01 0.02 0.03 0.04; RootDist = 1.5; TReduWet = 0.9; HReduDry = 3.45;\n"
      "  JulDays = 1 120 240 366; Albedo = 0.2 0.2 0.25 0.21;\n"
      "  rsc = 80 70 60 75; LAI = 1 4 5 2; Z0 = 0.5 1 1.1 0.6;\n"
      "  VCF = 0.5 0.9 0.95 0.6; RootDepth = 1 1.2 1.3 1.1;\n"
      "}\n");
  // A count of 1 gives two records, because entry 0 comes on top of the counted ones.
  ASSERT_EQ(table.size(), 2u);
  // Entry 0 holds the number of land uses in its code: 1 here, although the single land use has
  // code 7. An empty table gives 0.
  EXPECT_EQ(table[0].code, 1);
  const LanduseRecord& e = table[1];
  EXPECT_EQ(e.code, 7);
  EXPECT_EQ(e.name, "forest");
  EXPECT_EQ(e.method, kLanduseVariableDayCount);
  EXPECT_EQ(e.fixpointCount, 4);
  // Slot 0 is the last fixpoint moved back by a year of 366 days, here 366 - 366 = 0. It gives the
  // days before the first fixpoint a predecessor, so the fixpoints proper are at indices 1 to
  // `fixpointCount`.
  EXPECT_EQ(e.JulDays, (std::vector<int>{0, 1, 120, 240, 366}));
  // The shifted days start as a copy of the days read, including slot 0.
  EXPECT_EQ(e.shiftedDays, e.JulDays);
  // Rows have `fixpointCount` + 1 values, and slot 0 repeats the last one to match the wrapped
  // day: 0.21 is the value of day 366 and so also that of day 0.
  EXPECT_EQ(e.Albedo, (std::vector<double>{0.21, 0.2, 0.2, 0.25, 0.21}));
  EXPECT_EQ(e.rsc, (std::vector<double>{75, 80, 70, 60, 75}));
  EXPECT_EQ(e.LAI, (std::vector<double>{2, 1, 4, 5, 2}));
  EXPECT_EQ(e.Z0, (std::vector<double>{0.6, 0.5, 1, 1.1, 0.6}));
  EXPECT_EQ(e.VCF, (std::vector<double>{0.6, 0.5, 0.9, 0.95, 0.6}));
  EXPECT_EQ(e.RootDepth, (std::vector<double>{1.1, 1, 1.2, 1.3, 1.1}));
  EXPECT_EQ(e.AltDep, (std::vector<double>{0.04, 0.01, 0.02, 0.03, 0.04}));
  EXPECT_DOUBLE_EQ(e.RootDist, 1.5);
  EXPECT_DOUBLE_EQ(e.TReduWet, 0.9);
  EXPECT_DOUBLE_EQ(e.HReduDry, 3.45);

  // Defaults of absent keys.
  EXPECT_EQ(e.rs_interception, std::vector<double>(5, 20.0));
  // A row default fills all five slots, the wrap slot included, so code that indexes by fixpoint
  // needs no special case for an absent row.
  EXPECT_EQ(e.rs_evaporation, std::vector<double>(5, 200.0));
  EXPECT_EQ(e.SR_StemDiameter, std::vector<double>(5, 0.01));
  EXPECT_EQ(e.SR_ResidCovrg, std::vector<double>(5, 0.01));
  EXPECT_EQ(e.nFactor, std::vector<double>(5, -9999.9));
  EXPECT_EQ(e.useInternalParameters, "11111111");
  // Eight ones set all eight bits, 128 + 64 + ... + 1 = 255.
  EXPECT_EQ(e.internalParameterMask, 255);
  EXPECT_DOUBLE_EQ(e.LimitReduWet, 0.0);
  EXPECT_DOUBLE_EQ(e.ETPHamonFactor, 1.0);
  EXPECT_EQ(e.StartVegetationPeriodForBalance, 0);
  EXPECT_EQ(e.StopVegetationPeriodForBalance, 0);
  // An absent day gives -1 in the entry itself. The search for the table's balance days skips
  // values below 1, so such an entry leaves the choice to later ones.
  EXPECT_EQ(e.JDVegetationResetForBalance, -1);
  EXPECT_EQ(e.JDVegetationWriteForBalance, -1);
  EXPECT_DOUBLE_EQ(e.IntercepCap, -1.0);
  EXPECT_DOUBLE_EQ(e.StressFactorDynPhen, 0.0);
  // Without tillage days the count is 0 but the vector still has one element, its slot 0. The
  // number of days has to come from `soilTillageCount`, not from the size of the vector.
  EXPECT_EQ(e.soilTillageCount, 0);
  EXPECT_EQ(e.SoilTillage, std::vector<int>{-9999});
  EXPECT_EQ(e.SR_cultivation, 3);
  EXPECT_DOUBLE_EQ(e.SR_CropDistX, 0.3);
  EXPECT_DOUBLE_EQ(e.SR_CropDistY, 0.3);
  EXPECT_DOUBLE_EQ(e.SR_K_ST, 10.0);
  EXPECT_DOUBLE_EQ(e.SR_C_WR, 1.5);
  // In the default, slot 0 is 0 and the three coefficients are at 1 to 3. When the key is given,
  // slot 0 repeats the third coefficient instead, so nothing should depend on its value.
  EXPECT_EQ(e.SR_rough_coeff1, (std::vector<double>{0, 0.0198, 0.712, 0.142}));
  EXPECT_EQ(e.SR_rough_coeff2, (std::vector<double>{0, 0.0198, 0.712, 0.142}));
  EXPECT_DOUBLE_EQ(e.nf_freezing, -9999.9);
  EXPECT_DOUBLE_EQ(e.nf_thawing, -9999.9);
  EXPECT_EQ(e.TStart, -1);
  EXPECT_FALSE(e.forcingActive);
  EXPECT_TRUE(e.ForcingThreshold.empty());
  // Reading leaves this pointer null; it does not set up any days per cell.
  EXPECT_EQ(e.cellFixpointDays, nullptr);
}

// Three fixpoints instead of four, so a row length fixed at four would show up here. The days are
// separated by commas, which are accepted between numbers, and the text in parentheses after
// RootDist is ignored.
TEST_F(LanduseTableTest, BlockEntryReadsEveryOptionalKey) {
  const auto table = read(
      "[landuse_table]\n1\n"
      "3 field { method = VariableDayCount; JulDays = 100, 200, 300;\n"
      "  RootDist = 0.5 (all roots in the top half); TReduWet = 0.8; HReduDry = 2;\n"
      "  LimitReduWet = 0.3; ETPHamonFactor = 1.2; useInternalParameters = x10110001;\n"
      "  StartVegetationPeriodForBalance = 2.0; StopVegetationPeriodForBalance = 3;\n"
      "  JDVegetationResetForBalance = 10; JDVegetationWriteForBalance = 300;\n"
      "  IntercepCap = 0.2; StressFactorDynPhen = 0.4;\n"
      "  Albedo = 0.2 0.2 0.2; rsc = 50 50 50; LAI = 1 2 3; Z0 = 0.1 0.1 0.1;\n"
      "  VCF = 0.5 0.5 0.5; RootDepth = 1 1 1; AltDep = 0 0 0;\n"
      "  rs_interception = 10 11 12; rs_evaporation = 100 110 120;\n"
      "  SoilTillage = 120 250; SR_cultivation = nonconserving;\n"
      "  SR_CropDistX = 0.5; SR_CropDistY = 0.6; SR_K_ST = 12; SR_C_WR = 2.5;\n"
      "  SR_rough_coeff1 = 1 2 3; SR_rough_coeff2 = 4 5 6;\n"
      "  SR_StemDiameter = 0.02 0.03 0.04; SR_ResidCovrg = 0.1 0.2 0.3;\n"
      "  n-factor = 0.5 0.6 0.7; nf_freezing = 0.8; nf_thawing = 1.1;\n"
      "}\n");
  const LanduseRecord& e = table.at(1);
  // The wrap slot becomes negative when the last fixpoint is before day 366: 300 - 366 = -66.
  EXPECT_EQ(e.JulDays, (std::vector<int>{-66, 100, 200, 300}));
  EXPECT_DOUBLE_EQ(e.RootDist, 0.5);  // text after the number is free
  EXPECT_DOUBLE_EQ(e.LimitReduWet, 0.3);
  EXPECT_DOUBLE_EQ(e.ETPHamonFactor, 1.2);
  // The text kept begins at the first 0 or 1, so the leading x is dropped.
  EXPECT_EQ(e.useInternalParameters, "10110001");
  // The leftmost character is the highest bit: 10110001 sets 128, 32, 16 and 1, together 177.
  EXPECT_EQ(e.internalParameterMask, 128 + 32 + 16 + 1);
  EXPECT_EQ(e.StartVegetationPeriodForBalance, 2);  // a whole number may have a decimal point
  EXPECT_EQ(e.StopVegetationPeriodForBalance, 3);
  EXPECT_EQ(e.JDVegetationResetForBalance, 10);
  EXPECT_EQ(e.JDVegetationWriteForBalance, 300);
  EXPECT_DOUBLE_EQ(e.IntercepCap, 0.2);
  EXPECT_DOUBLE_EQ(e.StressFactorDynPhen, 0.4);
  EXPECT_EQ(e.rs_interception, (std::vector<double>{12, 10, 11, 12}));
  EXPECT_EQ(e.rs_evaporation, (std::vector<double>{120, 100, 110, 120}));
  EXPECT_EQ(e.soilTillageCount, 2);
  // Tillage days wrap like fixpoints: slot 0 is the last day a year earlier, 250 - 366 = -116, and
  // `soilTillageCount` leaves that slot out.
  EXPECT_EQ(e.SoilTillage, (std::vector<int>{250 - 366, 120, 250}));
  EXPECT_EQ(e.SR_cultivation, 2);
  EXPECT_DOUBLE_EQ(e.SR_CropDistX, 0.5);
  EXPECT_DOUBLE_EQ(e.SR_CropDistY, 0.6);
  EXPECT_DOUBLE_EQ(e.SR_K_ST, 12.0);
  EXPECT_DOUBLE_EQ(e.SR_C_WR, 2.5);
  // The three coefficients are at 1 to 3; slot 0 repeats the third, as in the fixpoint rows.
  EXPECT_EQ(e.SR_rough_coeff1, (std::vector<double>{3, 1, 2, 3}));
  EXPECT_EQ(e.SR_rough_coeff2, (std::vector<double>{6, 4, 5, 6}));
  EXPECT_EQ(e.SR_StemDiameter, (std::vector<double>{0.04, 0.02, 0.03, 0.04}));
  EXPECT_EQ(e.SR_ResidCovrg, (std::vector<double>{0.3, 0.1, 0.2, 0.3}));
  EXPECT_EQ(e.nFactor, (std::vector<double>{0.7, 0.5, 0.6, 0.7}));
  EXPECT_DOUBLE_EQ(e.nf_freezing, 0.8);
  EXPECT_DOUBLE_EQ(e.nf_thawing, 1.1);
}

// Character i, counted from 0, stands for bit 7 - i. Characters before the first 0 or 1 are
// skipped, and the whole run of digits is kept as text even when it is longer than the mask.
TEST_F(LanduseTableTest, InternalParameterTextSetsTheMaskFromItsFirstEightCharacters) {
  struct Case {
    const char* value;
    const char* text;
    int mask;
  };
  // A short text fills the mask from the top, so 1111 gives 128 + 64 + 32 + 16 = 240 and not 15.
  // Of the ten digits 0111111111 the first eight count, 01111111 = 127; taking the last eight
  // would give 255. All zeros is a valid text and gives an empty mask.
  const Case cases[] = {
      {"10110001", "10110001", 177},
      {"1111", "1111", 240},
      {"abc 0111111111", "0111111111", 127},
      {"00000000", "00000000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The required keys must come along, since an entry without them is refused before its mask
    // could be compared.
    const auto table = read("[landuse_table]\n1\n1 a { method = VariableDayCount; " +
                            kRequiredKeys + "useInternalParameters = " + c.value + "; }\n");
    EXPECT_EQ(table.at(1).useInternalParameters, c.text);
    EXPECT_EQ(table.at(1).internalParameterMask, c.mask);
  }
}

// Three words are known. The kind of "other" is also the default of an absent key, while an
// unknown word such as "tilled" stops the reading with code 29.
TEST_F(LanduseTableTest, CultivationWordGivesItsKind) {
  struct Case {
    const char* word;
    int kind;
  };
  const Case cases[] = {{"conserving", 1}, {"nonconserving", 2}, {"other", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const auto table = read("[landuse_table]\n1\n1 a { method = VariableDayCount; " +
                            kRequiredKeys + "SR_cultivation = " + c.word + "; }\n");
    EXPECT_EQ(table.at(1).SR_cultivation, c.kind);
  }
}

// The old form has no keys, so values are taken by position, and what the line does not carry is
// filled with constants. Its resistances are monthly, unlike those of a block entry, which belong
// to fixpoints; code that uses them has to look at `method` first.
TEST_F(LanduseTableTest, OldOneLineEntryGivesMonthlyResistancesAndFourFixpoints) {
  const auto table = read("[landuse_table]\n1\n" + kOldLine + "\n", 2);
  const LanduseRecord& e = table.at(1);
  EXPECT_EQ(e.code, 2);
  EXPECT_EQ(e.name, "grass");
  EXPECT_EQ(e.method, kLanduseOldFormat);
  EXPECT_EQ(e.fixpointCount, 4);
  // The single albedo of the line is spread over the wrap slot and the four fixpoints.
  EXPECT_EQ(e.Albedo, std::vector<double>(5, 0.25));
  // Monthly rows have 14 slots: months 1 to 12 at their own index, December (61) again at 0 and
  // January (50) again at 13. A month therefore has a neighbour on both sides without a wrap in
  // the index.
  const std::vector<double> months = {61, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 50};
  EXPECT_EQ(e.rsc, months);
  EXPECT_EQ(e.rs_evaporation, months);
  // The line gives no interception resistance: every month takes the block
  // form's default instead of staying unset.
  EXPECT_EQ(e.rs_interception, std::vector<double>(14, 20.0));
  // Days are still four fixpoints with a wrap slot, 280 - 366 = -86, so this record mixes rows of
  // 5 and of 14 values.
  EXPECT_EQ(e.JulDays, (std::vector<int>{280 - 366, 110, 170, 250, 280}));
  EXPECT_EQ(e.shiftedDays, e.JulDays);
  EXPECT_EQ(e.LAI, (std::vector<double>{4, 1, 2, 3, 4}));
  EXPECT_EQ(e.Z0, (std::vector<double>{0.4, 0.1, 0.2, 0.3, 0.4}));
  EXPECT_EQ(e.VCF, (std::vector<double>{0.8, 0.5, 0.6, 0.7, 0.8}));
  EXPECT_EQ(e.RootDepth, (std::vector<double>{0.9, 0.6, 0.7, 0.8, 0.9}));
  // The line has no AltDep column. The four values are constants, and slot 0 repeats the last one,
  // -0.025.
  EXPECT_EQ(e.AltDep, (std::vector<double>{-0.025, 0.025, 0.025, -0.025, -0.025}));
  // This is a constant of the old form, whereas a block entry must give TReduWet itself.
  EXPECT_DOUBLE_EQ(e.TReduWet, 0.95);
  EXPECT_DOUBLE_EQ(e.LimitReduWet, 0.0);
  // RootDist and HReduDry are the last two numbers of the line, read because the soil model kind
  // is 2.
  EXPECT_DOUBLE_EQ(e.RootDist, 0.8);
  EXPECT_DOUBLE_EQ(e.HReduDry, 4.0);
  EXPECT_DOUBLE_EQ(e.ETPHamonFactor, 1.0);
  EXPECT_DOUBLE_EQ(e.nf_freezing, -9999.9);
  EXPECT_DOUBLE_EQ(e.nf_thawing, -9999.9);
  EXPECT_EQ(e.SR_StemDiameter, std::vector<double>(5, 0.01));
  EXPECT_EQ(e.SR_ResidCovrg, std::vector<double>(5, 0.01));
  EXPECT_EQ(e.nFactor, std::vector<double>(5, -9999.9));
  EXPECT_EQ(e.useInternalParameters, "11111111");
  // The old form uses 1000 here, which lies outside the 0 to 4 a block entry may give and differs
  // from the block default of 0. Code that takes this value as a fixpoint index must cope with
  // that.
  EXPECT_EQ(e.StopVegetationPeriodForBalance, 1000);
}

// With kind 1 the two root values are left at 0 even though the line contains them, so surplus
// numbers at the end do no harm.
TEST_F(LanduseTableTest, OldEntryReadsRootParametersOnlyForTheLayeredSoilModel) {
  const auto topmodel = read("[landuse_table]\n1\n" + kOldLine + "\n", 1);
  EXPECT_DOUBLE_EQ(topmodel.at(1).RootDist, 0.0);
  EXPECT_DOUBLE_EQ(topmodel.at(1).HReduDry, 0.0);

  // Without the two root values the line is complete for the TOPMODEL build.
  const std::string shortLine = kOldLine.substr(0, kOldLine.rfind(" 0.8 4.0"));
  const auto shortTable = read("[landuse_table]\n1\n" + shortLine + "\n", 1);
  // RootDepth[4] is the last number left on the shortened line, so 0.9 shows that the reader got
  // to its end.
  EXPECT_DOUBLE_EQ(shortTable.at(1).RootDepth[4], 0.9);
}

// All four methods stand in one table, so a value carried over from one entry to the next would
// show as well. Methods 1, 2 and 4 share the keys in `dp1`; method 3 needs those except F*, and
// adds its thresholds.
TEST_F(LanduseTableTest, DynamicPhenologyEntriesReadTheirMethodsParameters) {
  const std::string dp1 =
      "F* = 150; DP1_t1_dorm = 300; DP1_T_Bf = 5.5; JDReset_TStart = 320; "
      "maxStartJDforDP1 = 140;";
  // The negative day -60 marks the second fixpoint as the stage fixpoint, which methods 1, 2 and 4
  // require.
  const std::string stageKeys =
      "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 -60 30 366;\n"
      "  Albedo = 0.2 0.2 0.2 0.2; rsc = 50 50 50 50; LAI = 1 1 1 1; Z0 = 0.1 0.1 0.1 0.1;\n"
      "  VCF = 0.5 0.5 0.5 0.5; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n";
  // Entry 13 uses the plain keys because method 3 wants days from 1 to 366 and no stage fixpoint.
  // Entry 12 leaves out both offsets so that their defaults and messages can be checked.
  const auto table = read(
      "[landuse_table]\n4\n"
      "11 dp1 { method = DynamicPhenology_1; " +
      stageKeys + dp1 +
      " }\n"
      "12 dp2 { method = DynamicPhenology_2; " +
      stageKeys + dp1 +
      " DP2_t0_dorm = 270; DP2_t1_dorm = 60; DP2_T_Bf = 4; DP2_T_Bc = 1; DP2_Par_a = 0.1;\n"
      " DP2_Par_b = 0.2; }\n"
      "13 dp3 { method = DynamicPhenology_3; " +
      kRequiredKeys +
      " ForcingThreshold = 0 50 100 0; DP1_t1_dorm = 301; DP1_T_Bf = 6; JDReset_TStart = 321;\n"
      " maxStartJDforDP1 = 141; }\n"
      "14 dp4 { method = DynamicPhenology_4; " +
      stageKeys + dp1 +
      " DP4_t0_dorm = 250; DP4_t1_dorm = 300; DP4_T0 = 10; DP4_T1 = 20; DP4_Par_a = 0.5;\n"
      " DP4_Par_b = 0.25; DP4_T_xylstop = 8; DP4_t_xs1 = 21; DP4_SPSLF = 5; }\n");
  ASSERT_EQ(table.size(), 5u);

  const LanduseRecord& dp1Entry = table[1];
  EXPECT_EQ(dp1Entry.method, kLanduseDynamicPhenology1);
  EXPECT_DOUBLE_EQ(dp1Entry.FStar, 150.0);
  EXPECT_EQ(dp1Entry.DP1_t1_dorm, 300);
  EXPECT_DOUBLE_EQ(dp1Entry.DP1_T_Bf, 5.5);
  EXPECT_EQ(dp1Entry.JDReset_TStart, 320);
  EXPECT_EQ(dp1Entry.maxStartJDforDP1, 140);
  // The index counts from 1, like the days: -60 is the second value of JulDays. A value of 0 means
  // the entry has no stage fixpoint.
  EXPECT_EQ(dp1Entry.stageFixpoint, 2);
  // Reading sets the starting state only: no start day is known yet and no forcing is running.
  EXPECT_EQ(dp1Entry.TStart, -1);
  EXPECT_FALSE(dp1Entry.forcingActive);

  const LanduseRecord& dp2Entry = table[2];
  EXPECT_EQ(dp2Entry.method, kLanduseDynamicPhenology2);
  EXPECT_EQ(dp2Entry.DP2_t0_dorm, 270);
  EXPECT_EQ(dp2Entry.DP2_t1_dorm, 60);
  EXPECT_DOUBLE_EQ(dp2Entry.DP2_T_Bf, 4.0);
  EXPECT_DOUBLE_EQ(dp2Entry.DP2_T_Bc, 1.0);
  EXPECT_DOUBLE_EQ(dp2Entry.DP2_Par_a, 0.1);
  EXPECT_DOUBLE_EQ(dp2Entry.DP2_Par_b, 0.2);
  EXPECT_DOUBLE_EQ(dp2Entry.DP2_Offset_1, -3.4);
  EXPECT_DOUBLE_EQ(dp2Entry.DP2_Offset_2, 12.0);
  // Two messages for the whole table: the entries leave out many other optional keys, IntercepCap
  // for example, and those defaults are filled in without a message.
  const auto info = textsAtLevel(kLevelInfo);
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0], "parameter \"DP2_Offset_1\" not found for land use 12; Using default of -3.4");
  EXPECT_EQ(info[1], "parameter \"DP2_Offset_2\" not found for land use 12; Using default of 12");

  const LanduseRecord& dp3Entry = table[3];
  EXPECT_EQ(dp3Entry.method, kLanduseDynamicPhenology3);
  // The thresholds form a fixpoint row with its wrap slot, so four values give five, the first
  // being the last 0 again.
  EXPECT_EQ(dp3Entry.ForcingThreshold, (std::vector<double>{0, 0, 50, 100, 0}));
  EXPECT_EQ(dp3Entry.DP1_t1_dorm, 301);
  EXPECT_EQ(dp3Entry.maxStartJDforDP1, 141);
  EXPECT_DOUBLE_EQ(dp3Entry.FStar, 0.0);  // the forcing-driven method has no F*
  EXPECT_EQ(dp3Entry.stageFixpoint, 0);

  const LanduseRecord& dp4Entry = table[4];
  EXPECT_EQ(dp4Entry.method, kLanduseDynamicPhenology4);
  EXPECT_EQ(dp4Entry.DP4_t0_dorm, 250);
  EXPECT_EQ(dp4Entry.DP4_t1_dorm, 300);
  EXPECT_DOUBLE_EQ(dp4Entry.DP4_T0, 10.0);
  EXPECT_DOUBLE_EQ(dp4Entry.DP4_T1, 20.0);
  EXPECT_DOUBLE_EQ(dp4Entry.DP4_Par_a, 0.5);
  EXPECT_DOUBLE_EQ(dp4Entry.DP4_Par_b, 0.25);
  EXPECT_DOUBLE_EQ(dp4Entry.DP4_T_xylstop, 8.0);
  EXPECT_EQ(dp4Entry.DP4_t_xs1, 21);
  EXPECT_EQ(dp4Entry.DP4_SPSLF, 5);
  EXPECT_EQ(dp4Entry.stageFixpoint, 2);
  EXPECT_DOUBLE_EQ(dp4Entry.DP2_Offset_1, 0.0);  // keys of other methods are not read
}

// The reset day and the write day are searched separately through the entries in file order. The
// first value of at least 1 wins; if there is none, the table gets days 1 and 365.
TEST_F(LanduseTableTest, EntryZeroHoldsTheFirstBalanceDaysOfTheTable) {
  struct Case {
    const char* name;
    std::vector<std::string> balanceKeys;  // per block entry
    bool oldEntryFirst;
    int resetDay;
    int writeDay;
  };
  // In the third case the reset day 0 of the first entry is passed over, 20 wins over the later
  // 30, and the write day 280 comes from the last entry because the others give none. In the
  // fourth case the old entry stands first and its reset day 1 wins over the 50 that follows, so
  // the order of entries matters.
  const Case cases[] = {
      {"no days given", {"", "", ""}, false, 1, 365},
      {"write day in the third entry",
       {"", "", "JDVegetationWriteForBalance = 300;"},
       false,
       1,
       300},
      {"first day of at least 1 wins",
       {"JDVegetationResetForBalance = 0;", "JDVegetationResetForBalance = 20;",
        "JDVegetationResetForBalance = 30; JDVegetationWriteForBalance = 280;"},
       false,
       20,
       280},
      {"an old entry supplies reset day 1",
       {"JDVegetationResetForBalance = 50;", "", ""},
       true,
       1,
       365},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The count must include the old entry, as the reader takes exactly that many entries: fewer
    // would hide the last block, more would fail at the end of the text.
    std::string section = "[landuse_table]\n" + std::to_string(c.oldEntryFirst ? 4 : 3) + "\n";
    if (c.oldEntryFirst) section += kOldLine + "\n";
    int code = 1;
    for (const std::string& keys : c.balanceKeys) {
      // The blocks get codes 11, 12 and 13, apart from code 2 of the old line.
      section += std::to_string(10 + code++) + " a { method = VariableDayCount; " + kRequiredKeys +
                 keys + " }\n";
    }
    const auto table = read(section);
    EXPECT_EQ(table.at(0).JDVegetationResetForBalance, c.resetDay);
    EXPECT_EQ(table.at(0).JDVegetationWriteForBalance, c.writeDay);
  }
}

// A count of 0 is valid, in contrast to a negative one. Callers can rely on entry 0 with usable
// balance days even when no land use is listed.
TEST_F(LanduseTableTest, EmptyTableHasOnlyEntryZero) {
  const auto table = read("[landuse_table]\n0\n");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].code, 0);
  EXPECT_EQ(table[0].JDVegetationResetForBalance, 1);
  EXPECT_EQ(table[0].JDVegetationWriteForBalance, 365);
}

// 199 characters is the longest name accepted in both forms; the cases with 200 in the test of
// unreadable tables cover the other side of the limit.
TEST_F(LanduseTableTest, LongNamesUpToTheLimitAreKept) {
  const std::string name(199, 'n');
  // `substr(7)` leaves the old line from the blank before the albedo on, so the long name takes
  // the place of "grass".
  const auto table = read("[landuse_table]\n2\n1 " + name + " { method = VariableDayCount; " +
                          kRequiredKeys + "}\n2 " + name + kOldLine.substr(7) + "\n");
  EXPECT_EQ(table.at(1).name, name);
  EXPECT_EQ(table.at(2).name, name);
}

// These values are well-formed numbers outside their range. Such an entry stops with code 29 and a
// message that names the key, the value and what is accepted.
TEST_F(LanduseTableTest, DaysPhenologyAndRoughnessOutsideTheirRangesStopTheEntry) {
  // Day -60 is value 2, the stage fixpoint, and day 30 after it is counted from the stage start.
  // The range cases below change one of these days at a time.
  const std::string stageKeys =
      "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 -60 30 366;\n"
      "  Albedo = 0.2 0.2 0.2 0.2; rsc = 50 50 50 50; LAI = 1 1 1 1; Z0 = 0.1 0.1 0.1 0.1;\n"
      "  VCF = 0.5 0.5 0.5 0.5; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n";
  const std::string dp1 =
      " F* = 150; DP1_t1_dorm = 300; DP1_T_Bf = 5; JDReset_TStart = 320; maxStartJDforDP1 = 140;";
  const std::string dp2 = " DP2_t0_dorm = 270; DP2_t1_dorm = 60; DP2_T_Bf = 4; DP2_T_Bc = 1;"
                          " DP2_Par_a = 0.1; DP2_Par_b = 0.2;";
  const std::string dp4 = " DP4_t0_dorm = 250; DP4_t1_dorm = 300; DP4_T0 = 10; DP4_T1 = 20;"
                          " DP4_Par_a = 0.5; DP4_Par_b = 0.25; DP4_T_xylstop = 8; DP4_t_xs1 = 21;"
                          " DP4_SPSLF = 3;";
  // A key given twice takes its first value: `changed` goes before the keys.
  const auto block = [&](const std::string& method, const std::string& changed,
                         const std::string& keys) {
    return "5 a { method = " + method + "; " + changed + " " + keys + " }\n";
  };
  const auto variable = [&](const std::string& changed) {
    return block("VariableDayCount", changed, kRequiredKeys);
  };
  // Methods 1, 2 and 4 all need the `dp1` keys; `own` adds what method 2 or 4 needs besides, and
  // stays empty for method 1.
  const auto stage = [&](const std::string& method, const std::string& changed,
                         const std::string& own) {
    return block(method, changed, stageKeys + dp1 + own);
  };
  // Range messages name the entry but no line, unlike the messages about words that are no
  // numbers. The position in "(value 4)" counts from 1 in file order, which is also the index in
  // the record.
  const std::string place = "section [landuse_table], entry 5 a, ";
  const std::string days = "accepted are whole numbers from 1 to 366";
  const std::string temperature = "accepted are values from -100 to 100 deg C";
  struct Case {
    std::string entry;
    std::string fatal;  // empty: accepted
  };
  // The first two entries are accepted and so show that the shared keys alone cause no failure;
  // the second also takes tillage days at both edges, 1 and 366. The rest mostly differ from a
  // valid entry in one key. The old line with -280 shows that a negative day is refused where no
  // stage fixpoint exists. Among the thresholds -1, 50, 1e7 and -1, value 3 is the one reported,
  // since there is an upper limit but negative values pass.
  const std::vector<Case> cases = {
      {stage("DynamicPhenology_2", "", dp2), ""},
      {stage("DynamicPhenology_4", "StressFactorDynPhen = 0.4; SoilTillage = 1 366;", dp4), ""},
      {variable("JulDays = 1 120 240 367;"),
       place + "JulDays (value 4): the value 367 is out of range; " + days},
      {variable("JulDays = 0 120 240 366;"), place + "JulDays (value 1): the value 0"},
      {"5 a 0.25 50 51 52 53 54 55 56 57 58 59 60 61 110 170 250 -280 1 2 3 4 "
       "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.6 0.7 0.8 0.9 0.8 4.0\n",
       place + "JulDays (value 4): the value -280 is out of range; " + days},
      // The stage fixpoint is the first negative day; the day after it
      // counts from the stage start; a later negative day is no day.
      {stage("DynamicPhenology_1", "JulDays = 1 -400 30 366;", ""),
       place + "JulDays (value 2): the value -400 is out of range; accepted are whole numbers "
               "from -366 to -1"},
      {stage("DynamicPhenology_1", "JulDays = 1 -60 -30 366;", ""),
       place + "JulDays (value 3): the value -30 is out of range; accepted are whole numbers "
               "from 0 to 366"},
      {stage("DynamicPhenology_1", "JulDays = 1 -60 30 -366;", ""),
       place + "JulDays (value 4): the value -366 is out of range; " + days},
      {variable("SoilTillage = 100 400;"),
       place + "SoilTillage (value 2): the value 400 is out of range; " + days},
      {variable("StartVegetationPeriodForBalance = 5;"),
       place + "StartVegetationPeriodForBalance: the value 5 is out of range; accepted are "
               "whole numbers from 0 to 4"},
      {variable("StopVegetationPeriodForBalance = -1;"),
       place + "StopVegetationPeriodForBalance: the value -1 is out of range"},
      {variable("JDVegetationWriteForBalance = 367;"),
       place + "JDVegetationWriteForBalance: the value 367 is out of range; accepted are whole "
               "numbers up to 366"},
      {stage("DynamicPhenology_1", "F* = -10;", ""),
       place + "F*: the value -10 is out of range; accepted are values from 0 to 1e+06"},
      {stage("DynamicPhenology_1", "DP1_t1_dorm = 400;", ""), place + "DP1_t1_dorm: the value 400"},
      {stage("DynamicPhenology_1", "JDReset_TStart = 0;", ""), place + "JDReset_TStart: the value 0"},
      {stage("DynamicPhenology_1", "DP1_T_Bf = 1000;", ""),
       place + "DP1_T_Bf: the value 1000 is out of range; " + temperature},
      {stage("DynamicPhenology_1", "StressFactorDynPhen = -1;", ""),
       place + "StressFactorDynPhen: the value -1 is out of range; accepted are values from 0 "
               "to 100"},
      {stage("DynamicPhenology_2", "DP2_Offset_2 = 1e30;", dp2), place + "DP2_Offset_2: the value 1e+30"},
      // The required forcing a exp(b chilling) must stay finite for a year
      // of chilling units.
      {stage("DynamicPhenology_2", "DP2_Par_b = 5;", dp2),
       place + "DP2_Par_b: the value 5 is out of range; accepted are values from -1 to 1"},
      {stage("DynamicPhenology_4", "DP4_Par_a = -1;", dp4), place + "DP4_Par_a: the value -1"},
      {stage("DynamicPhenology_4", "DP4_t_xs1 = 367;", dp4), place + "DP4_t_xs1: the value 367"},
      {stage("DynamicPhenology_4", "DP4_SPSLF = -1;", dp4),
       place + "DP4_SPSLF: the value -1 is out of range; accepted are whole numbers from 0"},
      {block("DynamicPhenology_3",
             "ForcingThreshold = -1 50 1e7 -1; DP1_t1_dorm = 301; DP1_T_Bf = 6; "
             "JDReset_TStart = 321; maxStartJDforDP1 = 141;",
             kRequiredKeys),
       place + "ForcingThreshold (value 3): the value 1e+07 is out of range; accepted are finite "
               "values up to 1e+06"},
      {variable("SR_K_ST = 0;"),
       place + "SR_K_ST: the value 0 is out of range; accepted are values above 0 to 1000 "
               "m^(1/3)/s"},
      {variable("SR_C_WR = -1.5;"), place + "SR_C_WR: the value -1.5 is out of range"},
      {variable("SR_CropDistY = 0;"), place + "SR_CropDistY: the value 0 is out of range"},
      {variable("SR_rough_coeff1 = 0 0.712 0.142;"),
       place + "SR_rough_coeff1 (value 1): the value 0 is out of range"},
      {variable("SR_rough_coeff2 = 0.0356 0.6 25;"),
       place + "SR_rough_coeff2 (value 3): the value 25 is out of range; accepted are values "
               "from -10 to 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // An empty text would match nothing useful as an expected message, so accepted entries are
    // checked for not throwing and skip the failure check.
    if (c.fatal.empty()) {
      EXPECT_NO_THROW(read("[landuse_table]\n1\n" + c.entry));
      continue;
    }
    expectFailure([&] { read("[landuse_table]\n1\n" + c.entry); }, 29, {c.fatal});
  }
}

// Code 17 stands for a missing section, an unusable count or a name that is too long; code 29
// stands for an entry whose values cannot be read. Specific messages come along with the general
// one, so a case may list several texts.
TEST_F(LanduseTableTest, UnreadableTablesStopWithTheirCodeAndMessages) {
  const std::string block = "5 a { method = VariableDayCount; ";
  const std::string stageKeys =
      "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 -60 30 366;\n"
      "  Albedo = 0.2 0.2 0.2 0.2; rsc = 50 50 50 50; LAI = 1 1 1 1; Z0 = 0.1 0.1 0.1 0.1;\n"
      "  VCF = 0.5 0.5 0.5 0.5; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n";
  const std::string dp1 =
      "F* = 150; DP1_t1_dorm = 300; DP1_T_Bf = 5; JDReset_TStart = 320; maxStartJDforDP1 = 140;";
  // After the semicolon the message goes on with the text where reading stopped: the block from
  // its brace on, the start of an old line, or "end of the control file". When there is no code to
  // read, the message gives 1 for an empty first entry and 2 for a missing second one.
  const std::string couldNotRead = "landuse table code 5: some values could not be read";
  struct Case {
    const char* name;
    std::string section;
    int code;
    // Parts of the expected messages, not necessarily the full text.
    std::vector<std::string> fatal;
  };
  // An entry without a brace on its first line counts as an old one, hence ";5 a" in the message.
  // The two cases for method 3 give no rows at all, yet the message about the first or last day is
  // expected, so the days are checked before a missing row ends the entry. In "10 2,5" the bad
  // word is reported although the row is also too short. The old entry without its root values
  // keeps RootDist 0.8 and lacks HReduDry, which is enough to fail.
  const std::vector<Case> cases = {
      {"missing section",
       "[landuse]\n1\n",
       17,
       {"error in control file, [landuse_table]; (EOF)not found!"}},
      {"count is no number", "[landuse_table]\nsome\n", 17, {"error in control file"}},
      {"negative count", "[landuse_table]\n-2\n", 17, {"must not be negative"}},
      {"required key missing",
       "[landuse_table]\n1\n" + block + "TReduWet = 0.9; HReduDry = 3; JulDays = 1 366; }\n",
       29,
       {couldNotRead + ";{ method"}},
      {"block without brace on its first line",
       "[landuse_table]\n1\n5 a\n{ method = VariableDayCount; " + kRequiredKeys + "}\n",
       29,
       {couldNotRead + ";5 a"}},
      {"method item without brace",
       "[landuse_table]\n1\n5 a method = VariableDayCount;\n{ " + kRequiredKeys + "}\n",
       29,
       {couldNotRead}},
      {"key without equals sign",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "IntercepCap 0.2; }\n",
       29,
       {"the text \"IntercepCap 0.2\" is no item of the form key = value"}},
      {"row shorter than the fixpoints",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "rs_interception = 10 20 30; }\n",
       29,
       {couldNotRead}},
      {"row value that is no number",
       "[landuse_table]\n1\n" + block +
           "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 366; Albedo = 0.2 x;"
           " rsc = 1 1; LAI = 1 1; Z0 = 1 1; VCF = 1 1; RootDepth = 1 1; AltDep = 0 0; }\n",
       29,
       {couldNotRead}},
      {"fixpoint day that is no integer",
       "[landuse_table]\n1\n" + block +
           "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 1x0; Albedo = 0.2 0.2;"
           " rsc = 1 1; LAI = 1 1; Z0 = 1 1; VCF = 1 1; RootDepth = 1 1; AltDep = 0 0; }\n",
       29,
       {"section [landuse_table], line 5, entry 5 a (JulDays): the word \"1x0\" in \"JulDays = 1 "
        "1x0\" is no whole number"}},
      {"no fixpoint days",
       "[landuse_table]\n1\n" + block +
           "RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = ; }\n",
       29,
       {"entry 5 a (JulDays): the item \"JulDays =\" holds no number"}},
      // A value is the whole word: it used to be read as 0, as its leading
      // digits or as the integer before its decimal point.
      {"a single value that is a word",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "IntercepCap = abc; }\n", 29,
       {"entry 5 a (IntercepCap): the word \"abc\" in \"IntercepCap = abc\" is no number; "
        "accepted are numbers written as one word"}},
      {"a single value with a decimal comma",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "IntercepCap = 1,5 mm; }\n", 29,
       {"(IntercepCap): the word \"1,5\" in \"IntercepCap = 1,5 mm\" is no number"}},
      {"a row value with a decimal comma",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "rs_interception = 10 2,5; }\n", 29,
       {"(rs_interception): the word \"2,5\""}},
      {"a whole number with a decimal point",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "JDVegetationResetForBalance = 10.5; }\n",
       29, {"(JDVegetationResetForBalance): the word \"10.5\" in \"JDVegetationResetForBalance = "
            "10.5\" is no whole number"}},
      {"a number of a phenology method that is no number",
       "[landuse_table]\n1\n5 a { method = DynamicPhenology_1; " + stageKeys +
           "F* = x; DP1_t1_dorm = 300; DP1_T_Bf = 5; JDReset_TStart = 320; maxStartJDforDP1 = 140; }\n",
       29, {"(F*): the word \"x\" in \"F* = x\" is no number"}},
      {"tillage day that is no integer",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "SoilTillage = 120 x; }\n",
       29,
       {couldNotRead}},
      {"internal parameters without 0 or 1",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "useInternalParameters = yes; }\n",
       29,
       {couldNotRead}},
      {"unknown cultivation",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "SR_cultivation = tilled; }\n",
       29,
       {"no valid value for parameter \"SR_cultivation\" for land use 5", couldNotRead}},
      {"roughness coefficients incomplete",
       "[landuse_table]\n1\n" + block + kRequiredKeys + "SR_rough_coeff1 = 1 2; }\n",
       29,
       {couldNotRead}},
      {"forcing-driven entry not starting on day 1",
       "[landuse_table]\n1\n5 a { method = DynamicPhenology_3; " +
           std::string("RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 15 366; }\n"),
       29,
       {"Error in Landuse Table (Code: 5): for Method DynamicPhenology_3 the first sample day "
        "(JulDay) must be 1 and not 15",
        couldNotRead}},
      {"forcing-driven entry not ending on day 366",
       "[landuse_table]\n1\n5 a { method = DynamicPhenology_3; " +
           std::string("RootDist = 1; TReduWet = 0.9; HReduDry = 3; JulDays = 1 365; }\n"),
       29,
       {"the last sample day (JulDay) must be 366 and not 365", couldNotRead}},
      {"stage entry without maxStartJDforDP1",
       "[landuse_table]\n1\n5 a { method = DynamicPhenology_1; " + stageKeys +
           "F* = 150; DP1_t1_dorm = 300; DP1_T_Bf = 5; JDReset_TStart = 320; }\n",
       29,
       {"parameter \"maxStartJDforDP1\" not found for land use 5", couldNotRead}},
      {"stage entry without F*",
       "[landuse_table]\n1\n5 a { method = DynamicPhenology_2; " + stageKeys +
           "DP1_t1_dorm = 300; DP1_T_Bf = 5; JDReset_TStart = 320; maxStartJDforDP1 = 140; }\n",
       29,
       {"parameter \"F*\" not found for land use 5", couldNotRead}},
      {"leaf-fall entry without DP4_SPSLF",
       "[landuse_table]\n1\n5 a { method = DynamicPhenology_4; " + stageKeys + dp1 +
           " DP4_t0_dorm = 250; DP4_t1_dorm = 300; DP4_T0 = 10; DP4_T1 = 20; DP4_Par_a = 0.5;"
           " DP4_Par_b = 0.25; DP4_T_xylstop = 8; DP4_t_xs1 = 21; }\n",
       29,
       {"parameter \"DP4_SPSLF\" not found for land use 5", couldNotRead}},
      {"stage entry without a stage fixpoint",
       "[landuse_table]\n1\n5 a { method = DynamicPhenology_1; " + kRequiredKeys + dp1 + " }\n",
       29,
       {"method DynamicPhenology_1 needs a stage fixpoint", couldNotRead}},
      {"old entry without albedo",
       "[landuse_table]\n1\n5 grass\n",
       29,
       {couldNotRead + ";5 grass"}},
      {"old entry on an empty line",
       "[landuse_table]\n1\n\n",
       29,
       {"landuse table code 1: some values could not be read"}},
      {"old entry with values missing later in the line",
       "[landuse_table]\n1\n5 grass 0.25 50 51 52 53 54 55 56 57 58 59 60\n",
       29,
       {couldNotRead}},
      {"old entry without the root values of the layered soil model",
       "[landuse_table]\n1\n5" + kOldLine.substr(1, kOldLine.rfind(" 4.0") - 1) + "\n",
       29,
       {couldNotRead}},
      {"fewer entries than counted",
       "[landuse_table]\n2\n" + kOldLine + "\n",
       29,
       {"landuse table code 2: some values could not be read;end of the control file"}},
      {"block without closing brace",
       "[landuse_table]\n1\n" + block + kRequiredKeys,
       29,
       {couldNotRead + ";{ method = VariableDayCount; RootDist = 1;"}},
      {"block name too long",
       "[landuse_table]\n1\n5 " + std::string(200, 'n') + " { method = VariableDayCount; " +
           kRequiredKeys + "}\n",
       17,
       {"error in control file, [landuse_table] code 5: name \"nnnn"}},
      {"old entry name too long",
       "[landuse_table]\n1\n5 " + std::string(200, 'n') + kOldLine.substr(7) + "\n",
       17,
       {"longer than 199 characters"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `read` runs with its default soil model kind 2. The case of the old entry without its root
    // values depends on this, because with kind 1 the shortened line would be complete.
    expectFailure([&] { read(c.section); }, c.code, c.fatal);
  }
}

}  // namespace
