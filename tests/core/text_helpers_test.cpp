/*
 * Checks the text functions that read the model's control lines and rules: splitting into tokens
 * and words, cutting, trimming, reading key=value items and brace blocks, and wording messages.
 * Most tests run a table of cases through one function and compare the result with the text or
 * number expected. Several functions change their argument or leave a default in place, so the
 * tests check the target after refused input as well. A block cut out by extractBraceBlock can be
 * passed on to the key readers, and one test follows that path.
 */
#include "core/text_helpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/model_object.h"

namespace {

using Tokens = std::vector<std::string>;

// A quote groups text if it stands where a token begins and is not itself a delimiter. A backslash
// before a quote keeps it from closing, unless that backslash is itself escaped.
TEST(SplitTokens, TokensForDelimitersQuotesAndTrailingEmpty) {
  struct Case {
    const char* name;
    std::string text;
    std::string delimiters;
    bool keepTrailingEmpty;
    Tokens expected;
  };
  // The character right after a closing quote is consumed like a delimiter, whatever it is: "q"xy
  // loses the x and goes on with y. With keepTrailingEmpty a final delimiter adds one empty token.
  // Text made of delimiters alone then gives two, though leading delimiters before a word give
  // none.
  const std::vector<Case> cases = {
      {"runs of delimiters are one separator", "a  b", " ", false, {"a", "b"}},
      {"no trailing empty token without a final delimiter", "a  b", " ", true, {"a", "b"}},
      {"final delimiter without keep", "a b ", " ", false, {"a", "b"}},
      {"final delimiter with keep", "a b ", " ", true, {"a", "b", ""}},
      {"leading delimiters make no token", "  a\tb", " \t", true, {"a", "b"}},
      {"empty text", "", " ", false, {}},
      {"empty text with keep", "", " ", true, {""}},
      {"only delimiters", "   ", " ", false, {}},
      {"only delimiters with keep: first and final delimiter", "   ", " ", true, {"", ""}},
      {"quoted part with blanks stays whole, quotes kept", "x \"a b c\" y", " ", false,
       {"x", "\"a b c\"", "y"}},
      {"escaped quote does not close", R"("a \" b" c)", " ", false, {R"("a \" b")", "c"}},
      {"quote after two backslashes closes", R"("a \\" b)", " ", false, {R"("a \\")", "b"}},
      {"character after the closing quote is skipped", "\"q\"xy z", " ", false,
       {"\"q\"", "y", "z"}},
      {"unclosed quote runs to the end", "a \"b c d", " ", false, {"a", "\"b c d"}},
      {"quote in the delimiter set is a delimiter", "a\"b c\"d", "\" ", false,
       {"a", "b", "c", "d"}},
      {"a quote inside a token does not group", "ab\"c d\"", " ", false, {"ab\"c", "d\""}},
      {"several delimiter characters", "1;2,,3", ";,", false, {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case, because splitTokens appends to what it is given.
    Tokens tokens;
    const int count = modelobject::splitTokens(c.text, c.delimiters, tokens, c.keepTrailingEmpty);
    EXPECT_EQ(tokens, c.expected);
    EXPECT_EQ(count, static_cast<int>(c.expected.size()));
  }
}

TEST(SplitTokens, AppendsToTheListAndCountsAll) {
  Tokens tokens = {"x", "y", "z"};
  // The result is the size of the list after the call, 3 + 2 = 5, not the number of tokens added.
  // A caller that wants the latter has to start with an empty list.
  EXPECT_EQ(modelobject::splitTokens("a b", " ", tokens, false), 5);
  EXPECT_EQ(tokens, (Tokens{"x", "y", "z", "a", "b"}));
}

TEST(FindSubstringOffset, ZeroMeansAbsentOrAtTheStart) {
  struct Case {
    std::string text, pattern;
    int offset;
  };
  // An offset of 0 cannot tell a match at the start from no match, so it does not serve as a test
  // for presence. The first match counts: "ca" in "abcabc" is found at 2.
  const Case cases[] = {{"abcabc", "abc", 0}, {"abc", "x", 0},   {"a // note", "//", 2},
                        {"abcabc", "ca", 2},  {"", "a", 0},      {"abc", "", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(findSubstringOffset(c.text, c.pattern), c.offset)
        << c.text << " / " << c.pattern;
  }
}

TEST(CutSubstring, KeepsLenPlusOneCharactersFromPos) {
  struct Case {
    const char* name;
    std::string text;
    int pos, len;
    std::string expected;
  };
  // len is one less than the number of characters kept: pos 1 and len 2 keep three, "bcd". The
  // longest part allowed has 2399 characters, so len 2398 works and len 2399 leaves the text as it
  // was. Negative arguments leave it too, whereas a pos at or past the end empties it.
  const std::vector<Case> cases = {
      {"middle", "abcdef", 1, 2, "bcd"},
      {"from the start", "abcdef", 0, 0, "a"},
      {"text ends earlier", "abcdef", 4, 10, "ef"},
      {"negative len leaves the text", "abcdef", 1, -1, "abcdef"},
      {"negative pos leaves the text", "abcdef", -1, 2, "abcdef"},
      {"pos at the end leaves an empty text", "abcdef", 6, 0, ""},
      {"pos beyond the end leaves an empty text", "abc", 9, 1, ""},
      {"kept part of 2399 characters", std::string(3000, 'x'), 1, 2398, std::string(2399, 'x')},
      {"kept part of 2400 characters is refused", std::string(3000, 'x'), 1, 2399,
       std::string(3000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The function edits its argument in place, and the case is constant, so it works on a copy.
    std::string text = c.text;
    std::string& result = cutSubstring(text, c.pos, c.len);
    // The returned reference is the argument itself, which allows a call to be used inside an
    // expression.
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(ExtractKeyValue, ReadsTheValueBetweenEqualsAndSemicolon) {
  // Holds the forms a rule may take: items with and without blanks around "=", a key with a hyphen
  // and an item with no value.
  const std::string rule = "lake-ID=12; AverageWaterTable=3.5; name = bafu ; flag=;";
  int id = -1;
  extractKeyValueInt(rule, "lake-ID", id);
  EXPECT_EQ(id, 12);
  double table = -1.0;
  extractKeyValueDouble(rule, "AverageWaterTable", table);
  EXPECT_EQ(table, 3.5);
  std::string name = "default";
  extractKeyValueString(rule, "name", name);
  EXPECT_EQ(name, "bafu");
  // The target keeps its value when the item is empty, so a caller sets the default before the
  // call.
  int flag = 7;
  extractKeyValueInt(rule, "flag", flag);
  EXPECT_EQ(flag, 7) << "an empty value leaves the target";
}

TEST(ExtractKeyValue, EdgeBehaviourOfTheRuleLanguage) {
  struct IntCase {
    const char* name;
    std::string text, key;
    int expected;
    // The value the reader returns. It is false when there is text that is no number; a blank
    // value returns true although the target keeps its default.
    bool read = true;
  };
  // A number must fill the whole value: "3.9" and "3,0" are refused rather than read as 3. The
  // value ends at the first ';' after its own "=", so "n=8;=9" gives 8.
  const std::vector<IntCase> intCases = {
      {"blank value leaves the default", "n=   ;", "n", 5},
      {"a word is no number: the default stays", "n=abc;", "n", 5, false},
      {"value without ';' runs to the end", "x=1; n= 42", "n", 42},
      {"a ';' after the value's '=' ends it", "n=8;=9", "n", 8},
      {"reading stops at the brace of a block's last item", "skiprows=2}", "skiprows", 2},
      // The key as a whole word before "=", as the repeated-key WARNING
      // counts it: a key inside another key or a value is none.
      {"a key inside another key is none", "maxn=3; n=4;", "n", 4},
      {"a key inside a value is none", "name=n_1; n=5;", "n", 5},
      {"a key after a hyphen is part of a longer key", "lake-n=2; n=6;", "n", 6},
      {"a real is no integer", "n=3.9;", "n", 5, false},
      {"a decimal comma is no number", "n=3,0;", "n", 5, false},
      {"sign and leading blanks", "n=  -17 ;", "n", -17},
  };
  for (const auto& c : intCases) {
    SCOPED_TRACE(c.name);
    // Set to 5 before each call, so an expected 5 means that the target was not touched.
    int value = 5;
    EXPECT_EQ(extractKeyValueInt(c.text, c.key, value), c.read);
    EXPECT_EQ(value, c.expected);
  }
  double real = 1.0;
  EXPECT_TRUE(extractKeyValueDouble("f=2.5e-3}", "f", real));
  EXPECT_EQ(real, 2.5e-3);
  EXPECT_FALSE(extractKeyValueDouble("f=2,5e-3}", "f", real));
  // Still the number from the call before, because the refused "2,5e-3" changes nothing.
  EXPECT_EQ(real, 2.5e-3);
  std::string word = "x";
  extractKeyValueString("format=bafu}", "format", word);
  // Unlike the number readers, the string reader does not stop at a brace. A string as the last
  // item of a block therefore needs a ';' before the brace to come out without it.
  EXPECT_EQ(word, "bafu}") << "a word keeps the closing brace";
  word = "x";
  extractKeyValueString("file=  ", "file", word);
  EXPECT_EQ(word, "x");
}

// A missing key throws, while a bad value is reported by returning false. Optional keys therefore
// need a catch or a check beforehand.
TEST(ExtractKeyValue, MissingKeyIsAnOutOfRangeError) {
  int i = 0;
  double d = 0.0;
  std::string s;
  EXPECT_THROW(extractKeyValueInt("lake-ID=12;", "volume", i), std::out_of_range);
  EXPECT_THROW(extractKeyValueDouble("", "volume", d), std::out_of_range);
  EXPECT_THROW(extractKeyValueString("a=b;", "c", s), std::out_of_range);
  // A key without "=" after it, or only inside another key, has no item.
  EXPECT_THROW(extractKeyValueInt("n;=8", "n", i), std::out_of_range);
  EXPECT_THROW(extractKeyValueInt("maxn=3;", "n", i), std::out_of_range);
}

TEST(ExtractBraceBlock, CutsTheFirstBlockAndShortensTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::string block;
    std::string rest;
  };
  // The block runs from behind the first '{' through the next '}', which it keeps. The text loses
  // everything through its first '}', including words before the block. In "a}b{c}d" that first
  // brace stands before the block, so only "a}" is removed and "{c}" is still there for another
  // call. Without a closing brace the text is not shortened.
  const std::vector<Case> cases = {
      {"block with its closing brace, text after it", "options {format=bafu; skiprows=2} tail",
       "format=bafu; skiprows=2}", " tail"},
      {"two blocks: the first is cut", "{a=1;}{b=2;}", "a=1;}", "{b=2;}"},
      {"no closing brace: block to the end, text unchanged", "x {a=1", "a=1", "x {a=1"},
      {"a closing brace before the opening one shortens from there", "a}b{c}d", "c}", "b{c}d"},
      {"empty block", "{}", "}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    EXPECT_EQ(extractBraceBlock(text), c.block);
    EXPECT_EQ(text, c.rest);
  }
  std::string none = "no braces}";
  // Without an opening brace the function throws, and the text is left as it was.
  EXPECT_THROW(extractBraceBlock(none), std::out_of_range);
  EXPECT_EQ(none, "no braces}");
}

TEST(ExtractBraceBlock, ItemsOfABlockReadWithTheExtractors) {
  std::string rule = "station {format=bafu; skiprows=2} rest";
  // The block is cut first, so the readers cannot pick up a key from the rest of the rule. format
  // ends at its ';', and skiprows stops at the closing brace that the block keeps.
  const std::string block = extractBraceBlock(rule);
  std::string format;
  int skiprows = 0;
  extractKeyValueString(block, "format", format);
  extractKeyValueInt(block, "skiprows", skiprows);
  EXPECT_EQ(format, "bafu");
  EXPECT_EQ(skiprows, 2);
}

// The message about a misspelt key proposes the nearest known key and lists
// every key of the array the reader matches against.
TEST(UnknownKeyText, NamesTheNearestKeyAndListsTheKnownOnes) {
  const std::vector<std::string> known = {"WriteAsciiGrids", "WriteDoubleGrids", "start_hour"};
  // The arguments are the key, the whole item as written and the known keys. The message quotes
  // the first two and lists the keys in the order of the array.
  EXPECT_EQ(unknownKeyText("WriteDoubleGrid", "WriteDoubleGrid = 0", known),
            "unknown key \"WriteDoubleGrid\" in \"WriteDoubleGrid = 0\"; did you mean "
            "\"WriteDoubleGrids\"? Known keys (letter case counts): WriteAsciiGrids, "
            "WriteDoubleGrids, start_hour");
  EXPECT_NE(unknownKeyText("starthour", "starthour = 6", known).find("did you mean \"start_hour\"?"),
            std::string::npos);
  // A key in other letter case is meant as the key it spells, however
  // many letters the case changes; of keys equally near ignoring case, the
  // one nearer as written.
  const std::vector<std::string> tuning = {"max_error", "max_iterations"};
  // The last spelling differs in case and also lacks a letter, so the comparison ignoring case
  // still has to allow for a distance.
  for (const char* key : {"MAX_ITERATIONS", "Max_Iterations", "MAX_ITERATION"}) {
    EXPECT_EQ(nearestWord(key, tuning), "max_iterations") << key;
  }
  EXPECT_EQ(nearestWord("MAX_ERROR", tuning), "max_error");
  // Ignoring case, all three words are equally near, and the exact spelling decides.
  EXPECT_EQ(nearestWord("Ab", {"AB", "ab", "Ab"}), "Ab");
  // Distance ignoring case comes first: "AB" is at 0 and "xAB" at 1, although neither shares a
  // letter with "ab" as written.
  EXPECT_EQ(nearestWord("ab", {"xAB", "AB"}), "AB");
}

// withoutLineEnd drops only the line feeds and carriage returns at the end.
TEST(TrimBlanks, RemovesBlanksAndLineEndsAtBothEnds) {
  struct Case {
    const char* text;
    const char* trimmed;
    const char* withoutLineEnd;
  };
  // A run of line ends is removed as a whole, so "a\n\r\n" becomes "a". A carriage return inside
  // the text stays. In the row of blanks alone the last character is a form feed, so
  // withoutLineEnd finds nothing to remove at the end.
  const Case cases[] = {
      {"  key = 1 \r\n", "key = 1", "  key = 1 "},
      {"\tword", "word", "\tword"},
      {"a b", "a b", "a b"},
      {" \t\r\n\v\f", "", " \t\r\n\v\f"},
      {"", "", ""},
      {"a\n\r\n", "a", "a"},
      {" a\rb\n", "a\rb", " a\rb"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimBlanks(c.text), c.trimmed) << c.text;
    EXPECT_EQ(withoutLineEnd(c.text), c.withoutLineEnd) << c.text;
  }
}

// The one set of blanks is the C locale's white space: every character it
// skips is one std::isspace calls white space, and no other.
TEST(TrimBlanks, TheBlanksAreTheWhiteSpaceOfTheCLocale) {
  // Runs over the byte values from 1 to 255; the null character is checked after the loop.
  for (int c = 1; c < 256; ++c) {
    // Where char is signed, values above 127 become negative here, and the function has to cope
    // with them. std::isspace gets the int c instead, since it accepts no negative value other
    // than EOF.
    const char ch = static_cast<char>(c);
    EXPECT_EQ(isBlankCharacter(ch), std::isspace(c) != 0) << c;
    const std::string text = std::string(1, ch) + "x";
    // The text is the character and an "x", so the first non-blank is at 1 if the character is a
    // blank and at 0 otherwise.
    EXPECT_EQ(firstNonBlank(text), std::isspace(c) != 0 ? 1u : 0u) << c;
  }
  EXPECT_FALSE(isBlankCharacter('\0'));
  EXPECT_TRUE(isBlankText(" \t\r\n\v\f"));
  // The second argument is where the check starts. Here it skips the "x", and a start beyond the
  // end, as in the next line, counts as blank.
  EXPECT_TRUE(isBlankText("x \f", 1));
  EXPECT_TRUE(isBlankText("x", 5));
  EXPECT_FALSE(isBlankText(" \vx"));
  EXPECT_EQ(firstNonBlank("a b", 1), 2u);
  // Text without a non-blank gives npos, which a caller has to check before using the result as an
  // index.
  EXPECT_EQ(firstNonBlank(" \r\n"), std::string::npos);
}

TEST(ListWords, AListSplitsAtEveryBlankSemicolonAndCommaAndKeepsNoEmptyWord) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  // Blanks, ';' and ',' may follow each other in any mix and still separate once. Other signs
  // belong to the word, so "-102.5" and "a/b:c" stay whole, and a list of separators alone gives
  // no words.
  const Case cases[] = {
      {"1, 2;;3", {"1", "2", "3"}},
      {" 101\t-102.5\r\n", {"101", "-102.5"}},
      {"4\v5\f6", {"4", "5", "6"}},  // every blank, the rare ones too
      {"a/b:c", {"a/b:c"}},
      {" ;,\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(listWords(c.text), c.words) << c.text;
}

TEST(EnumerationText, ListsItemsWithCommasAndAnAndBeforeTheLast) {
  struct EnumerationCase {
    std::vector<std::string> items;
    const char* text;
  };
  // Two items are joined by "and" alone. From three on, commas separate the earlier ones, with
  // none before the "and". An empty list gives an empty text.
  const EnumerationCase cases[] = {
      {{}, ""}, {{"a"}, "a"}, {{"a", "b"}, "a and b"}, {{"1", "2", "3"}, "1, 2 and 3"}};
  for (const EnumerationCase& c : cases) EXPECT_EQ(enumerationText(c.items), c.text);
}

}  // namespace
