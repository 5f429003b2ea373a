// The items of a table entry's braces: every one is "key = value" with a
// key the table knows (those of other methods included); anything else
// stops the run naming the line, the key and the nearest known key.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "table_test_fixture.h"
#include "tables/landuse_record.h"
#include "tables/multilayer_landuse_record.h"
#include "tables/soil_type_record.h"

namespace {

using table_test::thrownCode;

// A land-use entry of method VariableDayCount with its required keys.
std::string landuseSection(const std::string& extra) {
  return "[landuse_table]\n1\n"
         "1 grass { method = VariableDayCount; JulDays = 1 120 240 366;\n"
         "  RootDist = 1; TReduWet = 0.9; HReduDry = 3;\n"
         "  Albedo = 0.2 0.2 0.2 0.2; rsc = 50 50 50 50; LAI = 1 1 1 1; Z0 = 0.1 0.1 0.1 0.1;\n"
         "  VCF = 0.5 0.5 0.5 0.5; RootDepth = 1 1 1 1; AltDep = 0 0 0 0;\n" +
         extra + "\n}\n";
}

std::string soilSection(const std::string& extra) {
  return "[soil_table]\n1\n"
         "1 loam { method = MultipleHorizons; layers = 2;\n"
         "  ksat = 5e-6; theta_sat = 0.45; theta_res = 0.06; alpha = 1.2; Par_n = 1.4;\n"
         "  thickness = 0.2;\n" +
         extra + "\n}\n";
}

std::string multilayerSection(const std::string& extra) {
  return "[multilayer_landuse]\n1\n1 forest { Landuse_Layers = 1, 2;\n" + extra + "\n}\n";
}

class TableKeysTest : public table_test::TableFileTest {
 protected:
  // The file begins with two lines before the section, so the entry's
  // first line is line 5 and the line `extra` adds is line 9 (land use),
  // 8 (soil) or 6 (multilayer).
  void readTable(const std::string& table, const std::string& section) {
    modelobject& reader = readerOf("[other]\n1 x\n" + section);
    if (table == "landuse") readLanduseTableSection(reader, 2);
    if (table == "soil") readSoilTableSection(reader, 2);
    if (table == "multilayer") readMultilayerLanduseSection(reader);
  }
};

TEST_F(TableKeysTest, KeysOfEveryMethodAndOptionalKeysAreAccepted) {
  struct Case {
    const char* table;
    std::string section;
  };
  const Case cases[] = {
      // Keys of the dynamic phenology methods in an entry of another method,
      // optional keys, "F*" and "n-factor", a last item without ";".
      {"landuse", landuseSection("  F* = 120; DP2_t0_dorm = 10; DP4_SPSLF = 3;;\n"
                                 "  n-factor = 1 1 1 1; SR_K_ST = 10; IntercepCap = 0.3")},
      // The TOPMODEL keys and the optional keys of the layered soil.
      {"soil", soilSection("  FCap = 25; mSB = 35; ksat_topmodel = 1e-5; suction = 300;\n"
                           "  SU_PAR00 = 0; SU_PAR10 = 1; GrainSizeDist = 0.4 0.3 0.3;")},
      {"multilayer", multilayerSection("  k_extinct = 0.4; LAI_scale = 8;")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(thrownCode([&] { readTable(c.table, c.section); }, 0), 0);
    EXPECT_TRUE(fatalTexts().empty()) << ::testing::PrintToString(fatalTexts());
  }
}

TEST_F(TableKeysTest, UnknownKeysAndLooseTextStopNamingLineKeyAndNearestKey) {
  struct Case {
    const char* table;
    std::string section;
    int code;
    std::vector<std::string> fragments;
  };
  const Case cases[] = {
      {"landuse", landuseSection("  Albdeo = 0.2 0.2 0.2 0.2;"), 29,
       {"section [landuse_table], line 9, entry 1 grass: unknown key \"Albdeo\"",
        "did you mean \"Albedo\"?"}},
      // Letter case counts.
      {"landuse", landuseSection("  rootdepth = 1 1 1 1;"), 29,
       {"line 9, entry 1 grass: unknown key \"rootdepth\"", "did you mean \"RootDepth\"?"}},
      // Text that is no key = value item: a word left where a ";" was
      // forgotten and the "=" is missing.
      {"landuse", landuseSection("  StressFactorDynPhen 0.5;"), 29,
       {"line 9, entry 1 grass: the text \"StressFactorDynPhen 0.5\" is no item of the form "
        "key = value"}},
      {"soil", soilSection("  Par_tua = 0.5;"), 29,
       {"section [soil_table], line 8, entry 1 loam: unknown key \"Par_tua\"",
        "did you mean \"Par_tau\"?"}},
      // A key that holds a known one is no known key.
      {"soil", soilSection("  MyKMinFrozenSoil = 5;"), 29,
       {"line 8, entry 1 loam: unknown key \"MyKMinFrozenSoil\"",
        "did you mean \"KMinFrozenSoil\"?"}},
      {"multilayer", multilayerSection("  k_extinction = 0.4;"), 110,
       {"section [multilayer_landuse], line 6, entry 1 forest: unknown key \"k_extinction\"",
        "did you mean \"k_extinct\"?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const std::size_t before = fatalTexts().size();
    EXPECT_EQ(thrownCode([&] { readTable(c.table, c.section); }), c.code);
    const std::vector<std::string> fatal = fatalTexts();
    ASSERT_EQ(fatal.size(), before + 1) << ::testing::PrintToString(fatal);
    for (const std::string& fragment : c.fragments) {
      EXPECT_NE(fatal.back().find(fragment), std::string::npos) << fatal.back();
    }
  }
}

// A key given twice in an entry is read from one of its items, as before:
// the first, or for the rows of a soil type the last. The set-up goes on
// with that value, and a WARNING names the lines of both items and the
// value taken, which must be the one the record holds.
TEST_F(TableKeysTest, KeysGivenTwiceKeepTheirReadingAndAreNamedInAWarning) {
  struct Case {
    const char* what;
    const char* table;
    std::string section;
    std::function<double(modelobject&)> read;  // the value the record holds
    double taken;
    std::vector<std::string> warning;
  };
  const Case cases[] = {
      {"a land-use row", "landuse", landuseSection("  LAI = 2 2 2 2;"),
       [](modelobject& r) { return readLanduseTableSection(r, 2)[1].LAI[1]; }, 1.0,
       {"section [landuse_table], line 9, entry 1 grass (LAI): the key LAI is given a second "
        "time (first in control file ",
        ", line 7); the run takes the value of line 7, \"1 1 1 1\", and passes over that of "
        "line 9"}},
      {"a soil row", "soil", soilSection("  ksat = 7e-6;"),
       [](modelobject& r) { return readSoilTableSection(r, 2)[1].ksat[1]; }, 7e-6,
       {"section [soil_table], line 8, entry 1 loam (ksat): the key ksat is given a second time "
        "(first in control file ",
        ", line 6); the run takes the value of line 8, \"7e-6\", and passes over that of line 6"}},
      // Three lines: the first is taken, the two after it are named.
      {"a single soil value", "soil",
       soilSection("  suction = 250; FCap = 20;\n  suction = 300;\n  suction = 350;"),
       [](modelobject& r) { return readSoilTableSection(r, 2)[1].suction; }, 250.0,
       {"section [soil_table], line 10, entry 1 loam (suction): the key suction is given 3 times "
        "(before in control file ",
        ", lines 8 and 9); the run takes the value of line 8, \"250\", and passes over those of "
        "lines 9 and 10"}},
      {"a multilayer value on one line", "multilayer",
       multilayerSection("  k_extinct = 0.4; LAI_scale = 8; k_extinct = 0.5;"),
       [](modelobject& r) { return readMultilayerLanduseSection(r)[1].k_extinct; }, 0.4,
       {"section [multilayer_landuse], line 6, entry 1 forest (k_extinct): the key k_extinct is "
        "given a second time (first in control file ",
        ", the first k_extinct item of line 6); the run takes the value of the first k_extinct "
        "item of line 6, \"0.4\", and passes over that of the second k_extinct item of line 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = textsAtLevel(kLevelWarning).size();
    EXPECT_EQ(c.read(readerOf("[other]\n1 x\n" + c.section)), c.taken);
    const std::vector<std::string> warnings = textsAtLevel(kLevelWarning);
    ASSERT_EQ(warnings.size(), before + 1) << ::testing::PrintToString(warnings);
    for (const std::string& fragment : c.warning) {
      EXPECT_NE(warnings.back().find(fragment), std::string::npos) << warnings.back();
    }
  }
  EXPECT_TRUE(fatalTexts().empty()) << ::testing::PrintToString(fatalTexts());
}

// A land use's method is the first method keyword its first line holds,
// whichever item gives it: two method items stop the set-up.
TEST_F(TableKeysTest, ALandUseMethodGivenTwiceStops) {
  EXPECT_EQ(thrownCode([&] {
              readTable("landuse", landuseSection("  method = DynamicPhenology_1;"));
            }),
            29);
  const std::vector<std::string> fatal = fatalTexts();
  ASSERT_EQ(fatal.size(), 1u) << ::testing::PrintToString(fatal);
  EXPECT_NE(fatal[0].find("section [landuse_table], line 9, entry 1 grass (method): the key "
                          "method is given a second time (first in control file "),
            std::string::npos)
      << fatal[0];
  EXPECT_NE(fatal[0].find(", line 5); a key stands once in an entry"), std::string::npos)
      << fatal[0];
}

}  // namespace
