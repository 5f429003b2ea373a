/*
 * Feeds short control-file texts to the reader of the [multilayer_landuse] section and checks the
 * records, or the failure, that come back. The fixture's read turns a text into a reader and
 * parses it in one step. Tests of good input inspect the returned vector, where record 0 carries
 * the number of entries in its code and the entries start at index 1. The test of bad input runs
 * the same call inside expectFailure with an exit code and pieces of the fatal messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table_test_fixture.h"
#include "tables/multilayer_landuse_record.h"

namespace {

using table_test::expectFatalTexts;
using table_test::thrownCode;

class MultilayerLanduseTest : public table_test::TableFileTest {
 protected:
  std::vector<MultilayerLanduseRecord> read(const std::string& content) {
    return readMultilayerLanduseSection(readerOf(content));
  }
};

TEST_F(MultilayerLanduseTest, EntriesListTheirLayersFromTheTop) {
  const auto table = read(
      "[multilayer_landuse]\n2   multilayer land uses\n"
      "101 forest_over_grass { Landuse_Layers = 1, 5, 9999; k_extinct = 0.4;\n"
      "  LAI_scale = 8; }\n"
      "102 shrubs { Landuse_Layers = 2,, 3 ,4; }\n");
  // Two entries give three records, because record 0 stands in front of them.
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].code, 2);
  const MultilayerLanduseRecord& first = table[1];
  EXPECT_EQ(first.code, 101);
  EXPECT_EQ(first.codeAsRead, 101);
  EXPECT_EQ(first.name, "forest_over_grass");
  EXPECT_EQ(first.layerCount, 3);
  // Element 0 repeats the number of layers, so layer k is found at index k: the list 1, 5, 9999 is
  // kept as 3, 1, 5, 9999.
  EXPECT_EQ(first.Landuse_Layers, (std::vector<int>{3, 1, 5, 9999}));
  EXPECT_EQ(first.layerCodesAsRead, first.Landuse_Layers);
  EXPECT_DOUBLE_EQ(first.k_extinct, 0.4);
  EXPECT_DOUBLE_EQ(first.LAI_scale, 8.0);
  // An empty piece between two commas is no layer.
  const MultilayerLanduseRecord& second = table[2];
  EXPECT_EQ(second.Landuse_Layers, (std::vector<int>{3, 2, 3, 4}));
  // This entry sets neither key, so 0.3 and 10 are the reader's defaults.
  EXPECT_DOUBLE_EQ(second.k_extinct, 0.3);
  EXPECT_DOUBLE_EQ(second.LAI_scale, 10.0);
}

TEST_F(MultilayerLanduseTest, WithoutEntriesThereIsNoTable) {
  // A missing section and a count of 0 are both accepted and give a vector without even record 0,
  // so callers must check for empty before they touch it.
  EXPECT_TRUE(read("[landuse_table]\n0\n").empty());
  EXPECT_TRUE(read("[multilayer_landuse]\n0\n").empty());
  EXPECT_TRUE(fatalTexts().empty());
}

TEST_F(MultilayerLanduseTest, UnreadableTablesStopWithTheirCodeAndMessages) {
  // The number in this message is the entry's code once its first line could be read. Before that
  // it is the entry's position in the table, which is why two of the cases below expect code 1
  // although one of them starts with 7.
  const std::string couldNotRead =
      "multilayer_landuse_table code 7: some parameters could not be read";
  struct Case {
    const char* name;
    std::string section;
    int code;
    std::vector<std::string> fatal;
  };
  // Code 17 stands for a bad count or an overlong name, 110 for an entry that cannot be read, and
  // 111 for entries that are readable one by one but differ in their number of layers.
  const std::vector<Case> cases = {
      {"count is no number", "[multilayer_landuse]\nmany\n", 17, {"error in control file"}},
      {"negative count", "[multilayer_landuse]\n-3\n", 17, {"must not be negative"}},
      {"codes separated only by blanks",
       "[multilayer_landuse]\n1\n7 mixed { Landuse_Layers = 1 2 3; }\n",
       110,
       {couldNotRead + ";7 mixed { Landuse_Layers = 1 2 3; }"}},
      {"code that is no number",
       "[multilayer_landuse]\n1\n7 mixed { Landuse_Layers = 1, x, 3; }\n",
       110,
       {couldNotRead}},
      {"no layer code",
       "[multilayer_landuse]\n1\n7 mixed { Landuse_Layers = ; }\n",
       110,
       {"entry 7 mixed (Landuse_Layers): the item \"Landuse_Layers =\" holds no number"}},
      {"an extinction coefficient with a decimal comma",
       "[multilayer_landuse]\n1\n7 mixed { Landuse_Layers = 1, 2; k_extinct = 0,5; }\n", 110,
       {"entry 7 mixed (k_extinct): the word \"0,5\""}},
      {"layer list not on the first line",
       "[multilayer_landuse]\n1\n7 mixed {\n Landuse_Layers = 1, 2; }\n",
       110,
       {"multilayer_landuse_table code 1: some parameters could not be read;7 mixed {"}},
      {"no code",
       "[multilayer_landuse]\n1\nmixed { Landuse_Layers = 1, 2; }\n",
       110,
       {"multilayer_landuse_table code 1: some parameters could not be read;mixed"}},
      {"block without closing brace",
       "[multilayer_landuse]\n1\n7 mixed { Landuse_Layers = 1, 2;\n",
       110,
       {couldNotRead + ";7 mixed { Landuse_Layers = 1, 2;;end of the control file reached before "
                       "\"}\""}},
      {"fewer entries than counted",
       "[multilayer_landuse]\n2\n7 mixed { Landuse_Layers = 1, 2; }\n",
       110,
       {"multilayer_landuse_table code 2: some parameters could not be read;end of the control "
        "file"}},
      {"name too long",
       "[multilayer_landuse]\n1\n7 " + std::string(200, 'm') + " { Landuse_Layers = 1; }\n",
       17,
       {"error in control file, [multilayer_landuse] code 7: name \"mmm"}},
      {"different numbers of layers",
       "[multilayer_landuse]\n2\n7 two { Landuse_Layers = 1, 2; }\n"
       "8 three { Landuse_Layers = 1, 2, 3; }\n",
       111,
       {";The numbers of landuse layers has to be equal for all multilayer-landuse types;(here: "
        "multilayer-landuse type 8: 3 layers, but multilayer-landuse type 7: 2 layers)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectFailure([&] { read(c.section); }, c.code, c.fatal);
  }
}

}  // namespace
