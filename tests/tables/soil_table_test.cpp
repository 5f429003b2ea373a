/*
 * Feeds [soil_table] texts to the section reader and checks the soil records, messages and exit
 * codes that result. An entry is either a braced block of keyed items that describes horizons, or
 * one line of fields in a fixed order; in the layered-soil build both end in per-layer rows of
 * layer count + 1 elements, with layer i at index i. The helpers write block texts and expected
 * rows, and read also passes the kind of soil model, which decides how much a one-line entry must
 * hold. Entries start at record 1, since record 0 holds their count; bad input runs through the
 * same read inside expectFailure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "table_test_fixture.h"
#include "tables/soil_type_record.h"

namespace {

using table_test::expectFatalTexts;
using table_test::thrownCode;

// Three horizons of 2, 3 and 5 layers.
const std::string kHorizonEntry =
    "4 loam { method = MultipleHorizons; layers = 2 3 5;\n"
    "  ksat = 1e-5 2e-6; theta_sat = 0.4 0.35 0.3; theta_res = 0.05 0.04 0.03;\n"
    "  alpha = 1.5 1.2 1.0; Par_n = 1.4 1.3 1.25; thickness = 0.05 0.1 0.2;\n"
    "}\n";

// One horizon of `layers` layers with the given further items.
std::string oneHorizon(int code, int layers, const std::string& items) {
  // With ksat = 1 a layer's conductivity equals its reduction factor, so a test can compare it
  // with a bare power. The further items come last and may be empty; several entries can be
  // joined, since each text ends with a line break.
  return std::to_string(code) +
         " soil { method = MultipleHorizons; layers = " + std::to_string(layers) +
         "; ksat = 1; theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; " +
         items + " }\n";
}

// Fills every layer 1..n of a row of n + 1 elements by horizon, element 0
// repeating element 1.
std::vector<double> byHorizon(const std::vector<int>& layers, const std::vector<double>& values) {
  // Layers {2, 3, 5} with values {a, b, c} give a, then a twice, b three times and c five times,
  // 11 elements in all. There must be at least one value for each horizon, because values[h] is
  // read without a check; the reader's rule that a short list goes on with its last value is not
  // repeated here.
  std::vector<double> row(1, values.front());
  for (std::size_t h = 0; h < layers.size(); ++h) row.insert(row.end(), layers[h], values[h]);
  return row;
}

class SoilTableTest : public table_test::TableFileTest {
 protected:
  // Kind 2 is the layered-soil build and the default here; kind 1 is the TOPMODEL build, which is
  // satisfied with a shorter one-line entry.
  std::vector<SoilTypeRecord> read(const std::string& section, int soilModelKind = 2) {
    // An empty section of another name goes first, so the reader has to search for its own heading
    // instead of finding it at the top.
    return readSoilTableSection(readerOf("[landuse_table]\n0\n" + section), soilModelKind);
  }
};

TEST_F(SoilTableTest, HorizonsSpreadTheirValuesOverTheirLayers) {
  // The first entry separates its layer counts by blanks and the second by commas. Only the layer
  // list allows both: commas between the values of a row such as ksat fail the entry.
  const auto table = read("[soil_table]\n2   soil types\n" + kHorizonEntry +
                          "5 clay { method = MultipleHorizons; layers = 2, 3, 5; ksat = 3e-6;\n"
                          " theta_sat = 0.5; theta_res = 0.1; alpha = 0.8; Par_n = 1.1;"
                          " thickness = 0.1; }\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].code, 2);
  const SoilTypeRecord& s = table[1];
  const std::vector<int> layers = {2, 3, 5};
  EXPECT_EQ(s.code, 4);
  EXPECT_EQ(s.name, "loam");
  EXPECT_EQ(s.layerCount, 10);
  EXPECT_EQ(s.horizonCount, 3);
  // Element 0 is the total number of layers, and the horizons follow from index 1: 2 + 3 + 5 = 10.
  EXPECT_EQ(s.horizonLayers, (std::vector<int>{10, 2, 3, 5}));
  // The last value stands for the horizons beyond the list.
  EXPECT_EQ(s.ksat, byHorizon(layers, {1e-5, 2e-6, 2e-6}));
  EXPECT_EQ(s.theta_sat, byHorizon(layers, {0.4, 0.35, 0.3}));
  EXPECT_EQ(s.theta_res, byHorizon(layers, {0.05, 0.04, 0.03}));
  EXPECT_EQ(s.alpha, byHorizon(layers, {1.5, 1.2, 1.0}));
  EXPECT_EQ(s.Par_n, byHorizon(layers, {1.4, 1.3, 1.25}));
  EXPECT_EQ(s.thickness, byHorizon(layers, {0.05, 0.1, 0.2}));
  ASSERT_EQ(s.Par_m.size(), 11u);
  // Without a Par_m item the value follows from Par_n layer by layer, so the first horizon gets 1
  // - 1/1.4, about 0.286. Element 0 is derived in the same way.
  for (int i = 0; i <= 10; ++i) EXPECT_DOUBLE_EQ(s.Par_m[i], 1.0 - 1.0 / s.Par_n[i]) << i;
  // The depth sums layers 1 to 10 and leaves out element 0: 2 * 0.05 + 3 * 0.1 + 5 * 0.2 = 1.4 m.
  EXPECT_NEAR(s.totalDepth, 1.4, 1e-12);

  // Defaults of the absent keys.
  EXPECT_DOUBLE_EQ(s.EvapMaxDepth, 0.05);
  EXPECT_DOUBLE_EQ(s.ThicknessScaling, 1.0);
  EXPECT_DOUBLE_EQ(s.sand, 0.3333);
  EXPECT_DOUBLE_EQ(s.silt, 0.3333);
  // Clay takes the odd last digit so that the three default fractions add up to 1, the sum that is
  // also demanded of given fractions.
  EXPECT_DOUBLE_EQ(s.clay, 0.3334);
  EXPECT_DOUBLE_EQ(s.stones1 + s.stones2 + s.stones3 + s.stones4, 0.0);
  for (double value : s.suPar) EXPECT_DOUBLE_EQ(value, 0.0);
  EXPECT_EQ(s.Par_tau, std::vector<double>(11, 0.5));
  // A recession of 1 gives a factor of 1 at any depth, which is why the ksat row above still holds
  // the values of the entry unchanged.
  EXPECT_EQ(s.k_recession, std::vector<double>(11, 1.0));
  // The table gives this threshold in mm/h and the record keeps m/s, hence the division by 1000 *
  // 3600.
  EXPECT_DOUBLE_EQ(s.PMacroThresh, 1000.0 / 3600000.0);
  EXPECT_DOUBLE_EQ(s.MacroCapacity, 0.0);
  EXPECT_DOUBLE_EQ(s.CapacityRedu, 1.0);
  EXPECT_DOUBLE_EQ(s.MacroDepth, 1.0);
  // In the heat rows -1 marks a value that was not given, so it must not enter a calculation.
  EXPECT_EQ(s.DryHeatCapacity, std::vector<double>(11, -1.0));
  EXPECT_EQ(s.DryDensity, std::vector<double>(11, -1.0));
  EXPECT_EQ(s.DryThermalConduct, std::vector<double>(11, -1.0));
  EXPECT_DOUBLE_EQ(s.KMinFrozenSoil, -1.0);
  // This is a fixed default, not a logarithm of the -1 above, which has none.
  EXPECT_DOUBLE_EQ(s.lnKMinFrozenSoil, -20.0);
  EXPECT_DOUBLE_EQ(s.maxratio, 1000.0);
  EXPECT_DOUBLE_EQ(s.FCap, 25.0);
  EXPECT_DOUBLE_EQ(s.mSB, 35.0);
  // The difference is a fraction while its two terms are percentages: (35 - 25) / 100 = 0.1.
  EXPECT_DOUBLE_EQ(s.mSBMinusFCap, 0.1);
  EXPECT_DOUBLE_EQ(s.ksat_topmodel, 0.00001);
  EXPECT_DOUBLE_EQ(s.suction, 300.0);
  EXPECT_DOUBLE_EQ(s.MaxInterflowDepth, 2.0);
  EXPECT_EQ(s.method, 0);

  // Layer counts separated by commas give the same horizons.
  EXPECT_EQ(table[2].horizonLayers, (std::vector<int>{10, 2, 3, 5}));
  // One value is enough for three horizons, as the last value of a list goes on to the end of the
  // profile.
  EXPECT_EQ(table[2].ksat, std::vector<double>(11, 3e-6));
  // Only a scaling factor other than 1 is reported, so two entries without ThicknessScaling leave
  // the log empty at this level.
  EXPECT_TRUE(textsAtLevel(kLevelInfo).empty());
}

TEST_F(SoilTableTest, BlockEntryReadsEveryOptionalKey) {
  const auto table = read(
      "[soil_table]\n1\n"
      "6 silt { method = MultipleHorizons; layers = 1 2; ksat = 1e-5 1e-6;\n"
      "  theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1 0.3;\n"
      "  EvapMaxDepth = 0.25; GrainSizeDist = 0.5 0.3 0.1 0.04 0.03 0.02 0.01;\n"
      "  SU_PAR00 = 1; SU_PAR05 = 5.5; SU_PAR10 = 10; Par_tau = 0.7 0.9;\n"
      "  k_recession = 0.5 0.25; MaxInterflowDepth = 0; PMacroThresh = 36; MacroCapacity = 72;\n"
      "  CapacityRedu = 0.5; MacroDepth = 0.8; DryHeatCapacity = 800 900; DryDensity = 1500;\n"
      "  DryThermalConduct = 0.2 0.3; KMinFrozenSoil = 1e-8; maxratio = 50; FCap = 20;\n"
      "  mSB = 40; ksat_topmodel = 3e-6; suction = 250; Par_m = 0.4 0.6;\n"
      "}\n");
  const SoilTypeRecord& s = table.at(1);
  EXPECT_EQ(s.layerCount, 3);
  // The recession of 0.5 and 0.25 has no effect here: MaxInterflowDepth = 0 puts the layers below
  // the depth down to which conductivity is reduced.
  EXPECT_EQ(s.ksat, (std::vector<double>{1e-5, 1e-5, 1e-6, 1e-6}));
  EXPECT_DOUBLE_EQ(s.EvapMaxDepth, 0.25);
  EXPECT_DOUBLE_EQ(s.sand, 0.5);
  EXPECT_DOUBLE_EQ(s.silt, 0.3);
  EXPECT_DOUBLE_EQ(s.clay, 0.1);
  EXPECT_DOUBLE_EQ(s.stones1, 0.04);
  EXPECT_DOUBLE_EQ(s.stones2, 0.03);
  EXPECT_DOUBLE_EQ(s.stones3, 0.02);
  EXPECT_DOUBLE_EQ(s.stones4, 0.01);
  // The two digits at the end of the key are the index, so SU_PAR05 lands in element 5. Indexes
  // without a key, such as 1, stay at 0.
  EXPECT_DOUBLE_EQ(s.suPar[0], 1.0);
  EXPECT_DOUBLE_EQ(s.suPar[5], 5.5);
  EXPECT_DOUBLE_EQ(s.suPar[10], 10.0);
  EXPECT_DOUBLE_EQ(s.suPar[1], 0.0);
  EXPECT_EQ(s.Par_tau, (std::vector<double>{0.7, 0.7, 0.9, 0.9}));
  EXPECT_EQ(s.k_recession, (std::vector<double>{0.5, 0.5, 0.25, 0.25}));
  EXPECT_DOUBLE_EQ(s.MaxInterflowDepth, 0.0);
  // 36 mm/h / 3600000 = 1e-5 m/s, and the 72 mm/h of MacroCapacity become 2e-5 in the same way.
  EXPECT_DOUBLE_EQ(s.PMacroThresh, 1e-5);
  EXPECT_DOUBLE_EQ(s.MacroCapacity, 2e-5);
  EXPECT_DOUBLE_EQ(s.CapacityRedu, 0.5);
  EXPECT_DOUBLE_EQ(s.MacroDepth, 0.8);
  EXPECT_EQ(s.DryHeatCapacity, (std::vector<double>{800, 800, 900, 900}));
  EXPECT_EQ(s.DryDensity, std::vector<double>(4, 1500.0));
  EXPECT_EQ(s.DryThermalConduct, (std::vector<double>{0.2, 0.2, 0.3, 0.3}));
  EXPECT_DOUBLE_EQ(s.KMinFrozenSoil, 1e-8);
  EXPECT_DOUBLE_EQ(s.lnKMinFrozenSoil, std::log(1e-8));
  EXPECT_DOUBLE_EQ(s.maxratio, 50.0);
  EXPECT_DOUBLE_EQ(s.FCap, 20.0);
  EXPECT_DOUBLE_EQ(s.mSB, 40.0);
  // (40 - 20) / 100 = 0.2, taken from the given values and not from the defaults.
  EXPECT_DOUBLE_EQ(s.mSBMinusFCap, 0.2);
  EXPECT_DOUBLE_EQ(s.ksat_topmodel, 3e-6);
  EXPECT_DOUBLE_EQ(s.suction, 250.0);
  // A given Par_m wins over the derived one, which would be 1 - 1/2 = 0.5 in both horizons.
  EXPECT_EQ(s.Par_m, (std::vector<double>{0.4, 0.4, 0.6, 0.6}));
}

TEST_F(SoilTableTest, KeysMatchOnlyAsWholeNames) {
  // "ksat" stands inside "ksat_topmodel": the longer name may not be read
  // for the shorter key, wherever it stands. (An unknown key that holds a
  // known one, "MyKMinFrozenSoil", is refused: table_keys_test.cpp.)
  const std::vector<std::string> orders = {"ksat = 1e-5 2e-6; ksat_topmodel = 3e-7;",
                                           "ksat_topmodel = 3e-7; ksat = 1e-5 2e-6;"};
  // Both orders are needed: a plain text search for "ksat" would still succeed when the short key
  // stands first, and only the other order would show the wrong match.
  for (const std::string& order : orders) {
    SCOPED_TRACE(order);
    const auto table =
        read("[soil_table]\n1\n4 loam { method = MultipleHorizons; layers = 1 1; " + order +
             " theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; }\n");
    const SoilTypeRecord& s = table.at(1);
    EXPECT_EQ(s.ksat, (std::vector<double>{1e-5, 1e-5, 2e-6}));
    EXPECT_DOUBLE_EQ(s.ksat_topmodel, 3e-7);
  }
}

// The entry's method item is the word MultipleHorizons, however it is
// written; every form reads the same profile.
TEST_F(SoilTableTest, TheMethodItemMayBeKeyedInEitherCaseOrStandAlone) {
  for (const char* item :
       {"method = MultipleHorizons;", "Method = MultipleHorizons;", "MultipleHorizons;"}) {
    SCOPED_TRACE(item);
    const auto table =
        read("[soil_table]\n1\n4 loam { " + std::string(item) +
             " layers = 2 3; ksat = 1e-5 2e-6; theta_sat = 0.4 0.35; theta_res = 0.05 0.04;"
             " alpha = 1.5 1.2; Par_n = 1.4 1.3; thickness = 0.05 0.1; }\n");
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].layerCount, 5);
    EXPECT_EQ(table[1].horizonLayers, (std::vector<int>{5, 2, 3}));
    // Layer 5 is the last of the second horizon, so its value shows that the items after the
    // method word were read as well, whichever form that word had.
    EXPECT_DOUBLE_EQ(table[1].ksat[5], 2e-6);
  }
}

TEST_F(SoilTableTest, ThicknessScalingScalesLayersButNotTheDefaultEvaporationDepth) {
  // The second entry sets the factor to 1 explicitly, which must behave as if the key were absent.
  const auto table = read("[soil_table]\n2\n" + oneHorizon(7, 3, "ThicknessScaling = 2;") +
                          oneHorizon(8, 3, "ThicknessScaling = 1;"));
  const SoilTypeRecord& scaled = table.at(1);
  // The factor applies to element 0 as well as to the layers: 0.1 * 2 = 0.2 in four elements, and
  // the depth below follows as 3 * 0.2 = 0.6.
  EXPECT_EQ(scaled.thickness, std::vector<double>(4, 0.2));
  EXPECT_NEAR(scaled.totalDepth, 0.6, 1e-12);
  // The default evaporation depth is the thickness of the first layer as the entry gives it, 0.1,
  // and not the scaled 0.2.
  EXPECT_DOUBLE_EQ(scaled.EvapMaxDepth, 0.1);
  EXPECT_EQ(table.at(2).thickness, std::vector<double>(4, 0.1));
  const auto info = textsAtLevel(kLevelInfo);
  // One message for two entries: the factor of 1 is not worth a line.
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0], "Soil layers for soil type 7 will be scaled by a factor of 2");
}

TEST_F(SoilTableTest, FrozenSoilMinimumConductivityGivesItsLogarithm) {
  struct Case {
    const char* items;
    double lnK;
  };
  // Zero and negative numbers have no logarithm, so a key that is present with such a value gets
  // the fixed -27.631. An absent key gets -20 instead, although its stored default of -1 is
  // negative too; whether the key is there decides, not only the value.
  const Case cases[] = {
      {"KMinFrozenSoil = 0;", -27.631},
      {"KMinFrozenSoil = -2;", -27.631},
      {"KMinFrozenSoil = 1e-6;", std::log(1e-6)},
      {"", -20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    const auto table = read("[soil_table]\n1\n" + oneHorizon(1, 2, c.items));
    EXPECT_DOUBLE_EQ(table.at(1).lnKMinFrozenSoil, c.lnK);
  }
}

TEST_F(SoilTableTest, ConductivityFallsWithDepthWithinEachHorizon) {
  // The exponent is the depth of the layer's middle. With layers of 0.1 m the middles lie at 0.05,
  // 0.15 and 0.25 m; the fourth, at 0.35 m, is below the limit of 0.3 m and keeps the full value.
  // Element 0 keeps it too, so in this form it does not repeat layer 1.
  const auto single =
      read("[soil_table]\n1\n" + oneHorizon(1, 6, "k_recession = 0.5; MaxInterflowDepth = 0.3;"));
  const std::vector<double> expected = {
      1.0, std::pow(0.5, 0.05), std::pow(0.5, 0.15), std::pow(0.5, 0.25), 1.0, 1.0, 1.0};
  ASSERT_EQ(single.at(1).ksat.size(), expected.size());
  for (std::size_t j = 0; j < expected.size(); ++j) {
    EXPECT_DOUBLE_EQ(single.at(1).ksat[j], expected[j]) << j;
  }

  // In the second horizon the depth counts from the horizon's top (0.2 m).
  const auto two = read(
      "[soil_table]\n1\n1 soil { method = MultipleHorizons; layers = 2 2; ksat = 1;"
      " theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1 0.2;"
      " k_recession = 0.5 0.25; MaxInterflowDepth = 0.45; }\n");
  // Layer 3 reaches from 0.2 to 0.4 m, so its middle is 0.3 m deep but only 0.1 m below the top of
  // its horizon, and the base is that horizon's own 0.25. The limit still counts from the surface:
  // the middle of layer 4 lies at 0.5 m, below 0.45 m, and its conductivity stays 1.
  const std::vector<double> expectedTwo = {1.0, std::pow(0.5, 0.05), std::pow(0.5, 0.15),
                                           std::pow(0.25, 0.1), 1.0};
  ASSERT_EQ(two.at(1).ksat.size(), expectedTwo.size());
  for (std::size_t j = 0; j < expectedTwo.size(); ++j) {
    EXPECT_DOUBLE_EQ(two.at(1).ksat[j], expectedTwo[j]) << j;
  }
}

TEST_F(SoilTableTest, GrainSizeFractionsArePlausibleOrTheEntryFails) {
  const std::string couldNotRead = "Soil table code 1: some values could not be read";
  struct Case {
    const char* items;
    // A code of -1 together with an empty message list means that the entry must be accepted.
    int code;
    std::vector<std::string> fatal;
  };
  // Each refused entry of numbers breaks one rule alone. 0.5 + 0.3 is only 0.8, whereas 0 + 0.5 +
  // 0.5 and 0.6 + 0.5 - 0.1 both give 1, so that the sum cannot hide the test of sand or of a
  // negative fraction. Three numbers are enough, because the stone fractions left out count as 0.
  const std::vector<Case> cases = {
      {"", -1, {}},
      {"GrainSizeDist = 0.5 0.3 0.2;", -1, {}},
      {"GrainSizeDist = 0.5 0.3;",
       29,
       {"Grainsize distribution: sum of all fractions (sand, silt, clay, stones1..4) must be "
        "1.0; soil type: 1;1 soil {",
        couldNotRead}},
      {"GrainSizeDist = 0 0.5 0.5;",
       29,
       {"Grainsize distribution: fraction of sand must be > 0 ;soil type: 1", couldNotRead}},
      {"GrainSizeDist = 0.6 0.5 -0.1;",
       29,
       {"all grain size fractions must be >= 0 (sand must be >0);soil type: 1", couldNotRead}},
      {"GrainSizeDist = 0.5 sand;", 29, {couldNotRead}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    expectFailure([&] { read("[soil_table]\n1\n" + oneHorizon(1, 2, c.items)); }, c.code, c.fatal);
  }
}

TEST_F(SoilTableTest, OneLineEntryBuildsItsProfileFromOneThickness) {
  // After the code and the name the fields are FCap, mSB, ksat_topmodel, suction, method,
  // theta_sat, theta_res, alpha, Par_n, the number of layers, their thickness, maxratio and
  // kReduction. Only their order tells them apart, so a field added in the middle would shift the
  // ones after it.
  const auto table =
      read("[soil_table]\n1\n3 sand 20 30 1e-5 250 1 0.4 0.05 2.0 1.5 5 0.8 800 0.5\n", 2);
  const SoilTypeRecord& s = table.at(1);
  EXPECT_EQ(s.code, 3);
  EXPECT_EQ(s.name, "sand");
  EXPECT_DOUBLE_EQ(s.FCap, 20.0);
  EXPECT_DOUBLE_EQ(s.mSB, 30.0);
  EXPECT_DOUBLE_EQ(s.mSBMinusFCap, 0.1);
  EXPECT_DOUBLE_EQ(s.ksat_topmodel, 1e-5);
  EXPECT_DOUBLE_EQ(s.suction, 250.0);
  EXPECT_EQ(s.method, 1);
  EXPECT_EQ(s.layerCount, 5);
  EXPECT_EQ(s.theta_sat, std::vector<double>(6, 0.4));
  EXPECT_EQ(s.theta_res, std::vector<double>(6, 0.05));
  EXPECT_EQ(s.alpha, std::vector<double>(6, 2.0));
  EXPECT_EQ(s.Par_n, std::vector<double>(6, 1.5));
  for (double m : s.Par_m) EXPECT_DOUBLE_EQ(m, 1.0 / 3.0);
  EXPECT_EQ(s.Par_tau, std::vector<double>(6, 0.5));
  EXPECT_DOUBLE_EQ(s.maxratio, 800.0);
  EXPECT_DOUBLE_EQ(s.kReduction, 0.5);
  ASSERT_EQ(s.thickness.size(), 6u);
  // Element 0 keeps the thickness as read and does not repeat layer 1. Layer 1 is a thin top layer
  // of 0.05 m cut from the first 0.8 m, layer 2 is the remaining 0.75 m, and the layers below have
  // the full 0.8 m.
  EXPECT_DOUBLE_EQ(s.thickness[0], 0.8);
  EXPECT_DOUBLE_EQ(s.thickness[1], 0.05);
  EXPECT_DOUBLE_EQ(s.thickness[2], 0.75);
  EXPECT_DOUBLE_EQ(s.thickness[3], 0.8);
  EXPECT_DOUBLE_EQ(s.thickness[5], 0.8);
  // K * 0.5^d, d = 0.025, 0.4, 1.2, 2.0; below 2 m the layer above's value.
  ASSERT_EQ(s.ksat.size(), 6u);
  EXPECT_DOUBLE_EQ(s.ksat[1], 1e-5 * std::pow(0.5, 0.025));
  // Layer 2 is reckoned at 0.4 m, the middle of the uncut first 0.8 m, and not at 0.425 m, the
  // middle of its own 0.75 m.
  EXPECT_DOUBLE_EQ(s.ksat[2], 1e-5 * std::pow(0.5, 0.4));
  EXPECT_DOUBLE_EQ(s.ksat[3], 1e-5 * std::pow(0.5, 1.2));
  EXPECT_DOUBLE_EQ(s.ksat[4], 1e-5 * std::pow(0.5, 2.0));
  EXPECT_DOUBLE_EQ(s.ksat[5], s.ksat[4]);
  // Here element 0 repeats the reduced value of layer 1, unlike the block form, where it holds the
  // value before reduction.
  EXPECT_DOUBLE_EQ(s.ksat[0], s.ksat[1]);
  // These two rows belong to the block form and stay empty, so code that handles both forms must
  // not index them without a look at their size.
  EXPECT_TRUE(s.k_recession.empty());
  EXPECT_TRUE(s.horizonLayers.empty());

  // The TOPMODEL build needs the first six fields only.
  const auto topmodel = read("[soil_table]\n1\n3 sand 20 30 1e-5 250\n", 1);
  // Without the layer fields there is no profile: the layer count is 0 and the rows have no
  // elements, not even element 0.
  EXPECT_EQ(topmodel.at(1).layerCount, 0);
  EXPECT_DOUBLE_EQ(topmodel.at(1).suction, 250.0);
  EXPECT_DOUBLE_EQ(topmodel.at(1).mSBMinusFCap, 0.1);
  EXPECT_TRUE(topmodel.at(1).ksat.empty());
}

TEST_F(SoilTableTest, BothEntryFormsGiveEveryLayerItsTables) {
  // Both entries have 10 layers because a table whose soils differ in their number of layers is
  // refused.
  const auto table = read("[soil_table]\n2\n" + kHorizonEntry +
                          "3 sand 20 30 1e-5 250 1 0.4 0.05 2.0 1.5 10 0.8 800 0.5\n");
  for (int i = 1; i <= 2; ++i) {
    const SoilTypeRecord& s = table.at(i);
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.retentionPointCount, 30);
    EXPECT_EQ(s.suctionPointCount, 30);
    const std::size_t layers = static_cast<std::size_t>(s.layerCount) + 1;
    for (const auto* perLayer : {&s.thetaForConductivity, &s.relativeConductivity,
                                 &s.thetaForSuction, &s.suctionTable}) {
      ASSERT_EQ(perLayer->size(), layers);
      // The 30 points are numbered from 1, so each row has 31 elements.
      for (const auto& points : *perLayer) EXPECT_EQ(points.size(), 31u);
    }
    // The freezing curves wait for the unsaturated zone to fill them.
    for (const auto* perLayer :
         {&s.liquidFractionCurve, &s.liquidFractionSlope, &s.freezingDepression}) {
      ASSERT_EQ(perLayer->size(), layers);
      for (const auto& points : *perLayer) EXPECT_EQ(points.size(), 1001u);
    }
    // Every layer (0 repeating 1) ends at its own saturated and residual contents.
    for (int layer = 0; layer <= s.layerCount; ++layer) {
      // Suction 0 lies before the first point of the axis and 200 m beyond the last one at 150 m,
      // so both look-ups return an end value exactly and can be compared without a tolerance.
      EXPECT_EQ(s.getThetaForSuction(layer, 0.0), s.theta_sat[layer]) << layer;
      EXPECT_EQ(s.getThetaForSuction(layer, 200.0), s.theta_res[layer]) << layer;
      EXPECT_EQ(s.suctionTable[layer][30], 150.0) << layer;
    }
  }
  // Each horizon's parameters shape its own curve.
  const SoilTypeRecord& horizons = table.at(1);
  // Layers 1 and 2 form the first horizon, 3 to 5 the second and 6 to 10 the third. The curves
  // therefore agree within a horizon and change from layer 2 to 3 and from 5 to 6.
  EXPECT_EQ(horizons.thetaForSuction[0], horizons.thetaForSuction[1]);
  EXPECT_EQ(horizons.thetaForSuction[1], horizons.thetaForSuction[2]);
  EXPECT_NE(horizons.thetaForSuction[2], horizons.thetaForSuction[3]);
  EXPECT_NE(horizons.thetaForSuction[5], horizons.thetaForSuction[6]);
}

TEST_F(SoilTableTest, EmptyTableHasOnlyRecordZero) {
  const auto table = read("[soil_table]\n0\n");
  // A count of 0 still leaves record 0 here, whereas the reader of multilayer land uses returns an
  // empty vector.
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].code, 0);
}

TEST_F(SoilTableTest, ParametersOutsideTheirDefinitionAndHugeLayerCountsFailTheEntry) {
  const std::string couldNotRead = "Soil table code 1: some values could not be read";
  // One horizon of two layers with the hydraulic values `items` (after the
  // layer list) and the further values `more`.
  const auto entry = [](const std::string& layers, const std::string& items,
                        const std::string& more) {
    // The braces hold the keys that a block must have, except for those passed in items, so a case
    // that drops one of them would fail for that reason and not for the value under test.
    return "1 soil { method = MultipleHorizons; layers = " + layers + "; " + items +
           "; thickness = 0.1; " + more + " }\n";
  };
  const std::string hydraulic = "ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; alpha = 1; "
                                "Par_n = 2";
  const auto hydraulicWith = [](const std::string& key, const std::string& value) {
    std::string items = "ksat = 1e-5; theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2";
    // The key must be one of the five in the text. For another name find returns npos, and replace
    // then throws std::out_of_range.
    const std::size_t at = items.find(key + " = ");
    // Par_n stands last and has no semicolon behind it, so find returns npos and the minimum with
    // the size ends the item at the end of the text. For ksat the end is the first semicolon, and
    // "ksat = 1e-5" is replaced whole.
    const std::size_t end = std::min(items.find(';', at), items.size());
    return items.replace(at, end - at, key + " = " + value);
  };
  // The place every message of entry 1 starts with.
  const std::string place = "section [soil_table], entry 1 soil, ";
  struct Case {
    std::string text;
    std::vector<std::string> fatal;  // empty: accepted
    // Most cases are blocks, which fail with 29; the one-line entries at the end name 30
    // themselves.
    int code = 29;
  };
  // Some limits come from the entry itself: theta_res may go up to its theta_sat, so 0.45 fails
  // against 0.4, and mSB may not fall below FCap, so 30 fails against 40. A profile of 1000 layers
  // is the largest accepted. In the last case the read fields pass, but the derived conductivity
  // of layer 1 is 0.9 * 100^0.025, about 1.01, and exceeds the 1 m/s allowed for ksat.
  const std::vector<Case> cases = {
      {entry("2", hydraulic, "FCap = 28; mSB = 40; ksat_topmodel = 2e-7; suction = 250;"), {}},
      {entry("1000", hydraulic, ""), {}},
      // Negative heat values and KMinFrozenSoil stand for "not given".
      {entry("2", hydraulic, "DryDensity = -5; KMinFrozenSoil = -2; DryHeatCapacity = 800;"), {}},
      {entry("777777777 2", hydraulic, ""),
       {"Soil table code 1: layers gives 777777779 layers; accepted are 1 to 1000 layers",
        couldNotRead}},
      {entry("2", hydraulicWith("ksat", "-1e-5"), ""),
       {place + "ksat (horizon 1): the value -1e-05 is out of range; accepted are values from 0 "
                "to 1 m/s"}},
      // A value is named as the entry writes it: by its horizon, not by
      // the model's layer (here layer 3).
      {entry("2 2", hydraulicWith("ksat", "1e-5 2147483648"), ""),
       {place + "ksat (horizon 2): the value 2147483648 is out of range"}},
      {entry("2", hydraulicWith("theta_sat", "1.2"), ""),
       {place + "theta_sat (horizon 1): the value 1.2 is out of range; accepted are values above "
                "0 to 1"}},
      {entry("2", hydraulicWith("theta_res", "0.45"), ""),
       {place + "theta_res (horizon 1): the value 0.45 is out of range; accepted are values from "
                "0 to 0.4"}},
      {entry("2", hydraulicWith("alpha", "0"), ""),
       {place + "alpha (horizon 1): the value 0 is out of range; accepted are values above 0 to "
                "1000 1/m"}},
      {entry("2", hydraulicWith("Par_n", "1"), ""),
       {place + "Par_n (horizon 1): the value 1 is out of range; accepted are values above 1 to "
                "100"}},
      {entry("2", hydraulic, "ksat_topmodel = -9999;"),
       {place + "ksat_topmodel: the value -9999 is out of range; accepted are values from 0 to "
                "1 m/s"}},
      {entry("2", hydraulic, "FCap = 128;"),
       {place + "FCap: the value 128 is out of range; accepted are values from 0 to 100"}},
      // The drainable porosity mSB - FCap would be negative.
      {entry("2", hydraulic, "FCap = 40; mSB = 30;"),
       {place + "mSB: the value 30 is out of range; accepted are values from 40 to 100"}},
      // A heat value that is given must be one: a conductivity of 0 has no logarithm.
      {entry("2", hydraulic, "DryThermalConduct = 0;"),
       {place + "DryThermalConduct (horizon 1): the value 0 is out of range; accepted are values "
                "above 0 to 10000 W/(m K), or -1 (not given)"}},
      // Checked in the unit the table gives it in.
      {entry("2", hydraulic, "PMacroThresh = 1e30;"),
       {place + "PMacroThresh: the value 1e+30 is out of range; accepted are values from 0 to "
                "1e+06 mm/h"}},
      {entry("2", hydraulic, "k_recession = -0.5;"),
       {place + "k_recession (horizon 1): the value -0.5 is out of range"}},
      {"1 sand 20 30 1e-5 250 1 0.4 0.05 2.0 1.5 5 0.8 800 1e30\n",
       {"section [soil_table], entry 1 sand, kReduction: the value 1e+30 is out of range"},
       30},
      // The one-line form derives its layers' conductivities.
      {"1 sand 20 30 0.9 250 1 0.4 0.05 2.0 1.5 5 0.8 800 100\n",
       {"section [soil_table], entry 1 sand, ksat of layer 1 (from ksat_topmodel and kReduction): "
        "the value"},
       30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An empty message list is turned into -1, the code for an entry that must be read without
    // failure.
    expectFailure([&] { read("[soil_table]\n1\n" + c.text, 2); }, c.fatal.empty() ? -1 : c.code,
                  c.fatal);
  }
}

TEST_F(SoilTableTest, UnreadableTablesStopWithTheirCodeAndMessages) {
  const std::string couldNotRead = "Soil table code 4: some values could not be read";
  // The one-line form starts this message with a small letter and the block form with a capital,
  // so the two texts cannot be shared.
  const std::string oldCouldNotRead = "soil table code 3: some values could not be read";
  struct Case {
    const char* name;
    std::string section;
    // The kind matters for one-line entries: the same six fields are complete for kind 1 and fail
    // for kind 2.
    int kind;
    int code;
    std::vector<std::string> fatal;
  };
  // Code 17 covers the section heading, the count and overlong names, 29 a block entry and 30 a
  // one-line entry. Soils with different numbers of layers also end with 30, although both are
  // blocks. A missing section is fatal here, while the multilayer land uses may be absent. If the
  // text ends before the counted entries do, the message names the position, 2, as no code was
  // read. Layers of 0.08 m are too thin because the top layer of 0.05 m asks for at least 0.1 m.
  const std::vector<Case> cases = {
      {"missing section",
       "[soil]\n1\n",
       2,
       17,
       {"error in control file, [soil_table]; (EOF)not found!"}},
      {"negative count", "[soil_table]\n-1\n", 2, 17, {"must not be negative"}},
      {"block of another method",
       "[soil_table]\n1\n4 loam { method = SingleHorizon; layers = 2; }\n",
       2,
       29,
       {"soil table definition method unknown 4 loam { method = SingleHorizon"}},
      {"required row missing",
       "[soil_table]\n1\n4 loam { method = MultipleHorizons; layers = 2; ksat = 1;"
       " theta_sat = 0.4; alpha = 1; Par_n = 2; thickness = 0.1; }\n",
       2,
       29,
       {couldNotRead + ";4 loam {"}},
      {"empty layer list",
       "[soil_table]\n1\n4 loam { method = MultipleHorizons; layers = ; ksat = 1;"
       " theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; }\n",
       2,
       29,
       {"entry 4 loam (layers): the item \"layers =\" holds no number"}},
      {"negative layer count",
       "[soil_table]\n1\n4 loam { method = MultipleHorizons; layers = 3 -1; ksat = 1;"
       " theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; }\n",
       2,
       29,
       {couldNotRead}},
      {"row value that is no number",
       "[soil_table]\n1\n4 loam { method = MultipleHorizons; layers = 2; ksat = fast;"
       " theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; }\n",
       2,
       29,
       {"entry 4 loam (ksat): the word \"fast\" in \"ksat = fast\" is no number"}},
      {"row values separated by commas",
       "[soil_table]\n1\n4 loam { method = MultipleHorizons; layers = 1 1; ksat = 1e-5, 2e-6;"
       " theta_sat = 0.4; theta_res = 0.05; alpha = 1; Par_n = 2; thickness = 0.1; }\n",
       2,
       29,
       {"entry 4 loam (ksat): the word \"1e-5,\" in \"ksat = 1e-5, 2e-6\" is no number"}},
      {"single value that is no number",
       "[soil_table]\n1\n" + oneHorizon(4, 2, "EvapMaxDepth = deep;"),
       2,
       29,
       {"entry 4 soil (EvapMaxDepth): the word \"deep\" in \"EvapMaxDepth = deep\" is no number"}},
      {"single value with a decimal comma",
       "[soil_table]\n1\n" + oneHorizon(4, 2, "ThicknessScaling = 1,5;"),
       2,
       29,
       {"entry 4 soil (ThicknessScaling): the word \"1,5\""}},
      {"block without closing brace",
       "[soil_table]\n1\n4 loam { method = MultipleHorizons; layers = 2;\n",
       2,
       29,
       {couldNotRead + ";4 loam { method = MultipleHorizons; layers = 2;;end of the control file "
                       "reached before \"}\""}},
      {"fewer entries than counted",
       "[soil_table]\n2\n" + oneHorizon(4, 2, ""),
       2,
       29,
       {"Soil table code 2: some values could not be read;end of the control file"}},
      {"block name too long",
       "[soil_table]\n1\n4 " + std::string(200, 'x') +
           " { method = MultipleHorizons; layers = 2; }\n",
       2,
       17,
       {"error in control file, [soil_table] code 4: name \"xxx"}},
      {"one-line name too long",
       "[soil_table]\n1\n3 " + std::string(200, 'x') + " 20 30 1 2\n",
       1,
       17,
       {"longer than 199 characters"}},
      {"one-line entry of the TOPMODEL form in the layered-soil build",
       "[soil_table]\n1\n3 sand 20 30 1e-5 250\n",
       2,
       30,
       {"error reading soil parameters for soil type 3: only old method 1 (van-Genuchten "
        "Parameter) is supported in Halvo newer than 6.4.;Use the new soil type table format "
        "instead.",
        oldCouldNotRead + ";3 sand 20 30 1e-5 250"}},
      {"one-line entry of method 2",
       "[soil_table]\n1\n3 sand 20 30 1e-5 250 2 0.4 0.05 2.0 1.5 5 0.8 800 0.5\n",
       2,
       30,
       {"only old method 1", oldCouldNotRead}},
      {"one-line layers too thin",
       "[soil_table]\n1\n3 sand 20 30 1e-5 250 1 0.4 0.05 2.0 1.5 5 0.08 800 0.5\n",
       2,
       30,
       {";error soil type 3:;thickness of single layers (here 0.08 m);has to be at minimum twice "
        "as thick as the;thickness of the top layer (here 0.05 m)",
        oldCouldNotRead}},
      {"one-line profile of one layer",
       "[soil_table]\n1\n3 sand 20 30 1e-5 250 1 0.4 0.05 2.0 1.5 1 0.8 800 0.5\n",
       2,
       30,
       {"soil type 3: the one-line form needs at least 2 layers (here 1)", oldCouldNotRead}},
      {"one-line entry without reduction factor",
       "[soil_table]\n1\n3 sand 20 30 1e-5 250 1 0.4 0.05 2.0 1.5 5 0.8 800\n",
       2,
       30,
       {oldCouldNotRead}},
      {"one-line entry without suction",
       "[soil_table]\n1\n3 sand 20 30 1e-5\n",
       1,
       30,
       {oldCouldNotRead}},
      {"different numbers of layers",
       "[soil_table]\n2\n" + oneHorizon(11, 10, "") + oneHorizon(12, 12, ""),
       2,
       30,
       {"the numbers of soil layers has to be equal for all soil types;(here: soil type 12: 12 "
        "layers, but soil type 11: 10 layers)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The read has to run inside the lambda, so that its failure occurs under the control of
    // expectFailure and the loop can go on to the next case.
    expectFailure([&] { read(c.section, c.kind); }, c.code, c.fatal);
  }
}

}  // namespace
