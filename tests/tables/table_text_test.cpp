/*
 * Checks the text helpers in the order an entry is read: finding a key, cutting out the value
 * behind it, and turning that value into integers or numbers. Missing keys come back as npos or
 * nullopt, malformed text as a TableEntryError.
 */
#include "tables/table_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TableKeys, OnlyWholeNamesAreFound) {
  struct Case {
    const char* text;
    const char* key;
    // True asks for the last whole-name match instead of the first: the two "layers" items give
    // 12, not 0.
    bool last;
    std::size_t position;
  };
  const Case cases[] = {
      {"ksat_topmodel = 1; ksat = 2;", "ksat", false, 19},
      {"ksat = 2; ksat_topmodel = 1;", "ksat", true, 0},
      {"ksat_topmodel = 1;", "ksat", false, std::string::npos},
      {"Myksat = 1; ksat2 = 3;", "ksat", false, std::string::npos},
      {"{F* = 150;", "F*", false, 1},
      {"n-factor = 1; xn-factor = 2;", "n-factor", true, 0},
      {"layers = 1;\nlayers = 2 3;", "layers", true, 12},
      // A key after a hyphen is part of a longer key, as every reader finds keys.
      {"n-factor = 1; factor = 2;", "factor", false, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.key);
    EXPECT_EQ(findTableKey(c.text, c.key, c.last), c.position);
  }
}

TEST(TableKeys, ValueRunsFromTheEqualsSignToTheNextSemicolon) {
  EXPECT_EQ(tableKeyValue("{ a = 1 2; b=3; }", "a"), " 1 2");
  EXPECT_EQ(tableKeyValue("{ a = 1; b=3 }", "b"), "3 }");  // no ";": to the end
  // An absent key is no error, unlike a key that lacks its "=".
  EXPECT_EQ(tableKeyValue("{ a = 1; }", "b"), std::nullopt);
  // A key not followed by "=" would otherwise take the next key's value.
  EXPECT_THROW(tableKeyValue("{ a 1; b = 2; }", "a"), TableEntryError);
}

TEST(TableValues, ListsMustHoldOnlyWhatTheyPromise) {
  EXPECT_EQ(readIntegerList(" 1 120,240;\t366\n"), (std::vector<int>{1, 120, 240, 366}));
  EXPECT_TRUE(readIntegerList("  ").empty());
  EXPECT_THROW(readIntegerList("1 2.5"), TableEntryError);
  // Too large for a 32-bit int, so it must throw rather than wrap.
  EXPECT_THROW(readIntegerList("1 99999999999"), TableEntryError);
  // The count is a minimum: the fourth number, 8, is ignored, while two numbers for three throw.
  EXPECT_EQ(readNumberList(" 0.1 2e-3 7 8", 3), (std::vector<double>{0.1, 2e-3, 7}));
  EXPECT_THROW(readNumberList("0.1 0.2", 3), TableEntryError);
  EXPECT_THROW(readNumberList("0.1 x 0.3", 3), TableEntryError);
}

}  // namespace
