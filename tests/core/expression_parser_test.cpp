#include "core/expression_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string text;
  std::string expected;  // the result text
};

void expectResults(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    ExpressionParser parser;
    EXPECT_EQ(parser.parse(c.text), c.expected) << "expression \"" << c.text << "\"";
  }
}

TEST(ExpressionParser, PrecedenceAndAssociativity) {
  expectResults({
      {"2^3^2", "Ans = 64"},  // (2^3)^2: power is left-associative
      {"-2^2", "Ans = 4"},    // unary minus binds tighter than ^
      {"2*-3", "Ans = -6"},
      {"2--3", "Ans = 5"},
      {"1+2*3", "Ans = 7"},
      {"(1+2)*3", "Ans = 9"},
      {"10-4-3", "Ans = 3"},
      {"2*3^2", "Ans = 18"},
      {"1 < 2 & 3 < 4", "Ans = 1"},  // comparisons bind tighter than &
      {"1 + 1 = 2", "Ans = 1"},
      {"-sqrt(4)", "Ans = -2"},
      {"-5!", "Ans = -5"},  // (-5)!: below 1 the value itself
      {"2\t+  3", "Ans = 5"},
  });
}

TEST(ExpressionParser, OperatorsFunctionsAndConstants) {
  expectResults({
      {"3!", "Ans = 6"},
      {"0!", "Ans = 1"},
      {"1!", "Ans = 1"},
      {"3! + 1", "Ans = 7"},
      {"3! !", "Ans = 720"},
      {"factorial(4)", "Ans = 24"},
      {"171!", "Ans = inf"},
      {"7 % 3", "Ans = 1"},
      {"7.9 % 3.9", "Ans = 1"},  // integer parts
      {"-7 % 3", "Ans = -1"},
      {"5 || 3", "Ans = 6"},     // exclusive or
      {"6 & 3", "Ans = 2"},
      {"6 | 3", "Ans = 7"},
      {"1 << 4", "Ans = 16"},
      {"1 << 33", "Ans = 2"},    // shift count taken modulo 32
      {"-8 >> 1", "Ans = -4"},   // arithmetic shift
      {"2 <> 3", "Ans = 1"},
      {"2 <= 2", "Ans = 1"},
      {"2 >= 3", "Ans = 0"},
      {"0/0 <> 0/0", "Ans = 1"},  // NaN differs from everything
      {"0/0 = 0/0", "Ans = 0"},
      {"1/0", "Ans = inf"},
      {"pi", "Ans = 3.14159"},
      {"Pi", "Ans = 3.14159"},
      {"PI", "Ans = 3.14159"},
      {"euler", "Ans = 2.71828"},
      {"sin(0)", "Ans = 0"},
      {"SIN(0)", "Ans = 0"},
      {"cos(0) + abs(-2) + sign(-3) + exp(0)", "Ans = 3"},
      {"log10(1000) + log(euler)", "Ans = 4"},
      {"atan(1)*4", "Ans = 3.14159"},
      {"1.2.3", "Ans = 1.2"},  // the longest prefix that is a number
      {"1e", "Ans = 1"},
      {"2.5e-1", "Ans = 0.25"},
      {".5", "Ans = 0.5"},
  });
}

TEST(ExpressionParser, ErrorsWithTheirColumns) {
  expectResults({
      {"--3", "Error: Value expected (col 2)"},
      {"3!+1", "Error: Unknown operator !+ (col 2)"},
      {"3!!", "Error: Unknown operator !! (col 2)"},  // one run of operator characters
      {"2 3", "Error: Unexpected part: 3 (col 3)"},
      {"2 == 3", "Error: Unknown operator == (col 3)"},
      {"1)", "Error: Unknown operator ) (col 2)"},
      {"(1+2", "Error: Parentesis ) missing (col 5)"},
      {"", "Error: Empty expression (col 1)"},
      {" \t ", "Error: Empty expression (col 4)"},
      {"1+", "Error: Unexpected end of expression (col 3)"},
      {"*2", "Error: Value expected (col 1)"},
      {"2.5!", "Error: Integer value expected in function factorial (col -1)"},
      {"factorial(2.5)", "Error: Integer value expected in function factorial (col 15)"},
      {"foo(1)", "Error: Unknown function foo (col 7)"},
      {"2 + Foo (1) * 3", "Error: Unknown function Foo (col 13)"},
      {"2 + y", "Error: Unknown variable y (col 5)"},
      {"1 $ 2", "Error: Syntax error in part: $ 2 (col 3)"},
      {"1\n+2", "Error: Syntax error in part: \n+2 (col 2)"},  // only blanks and tabs are skipped
      {"50% 3%", "Error: Unexpected end of expression (col 7)"},
  });
}

TEST(ExpressionParser, LengthLimit) {
  std::string longest = "1";
  while (longest.size() + 2 <= kMaxExpressionLength) longest += "+1";
  ASSERT_EQ(longest.size(), kMaxExpressionLength);
  ExpressionParser parser;
  EXPECT_EQ(parser.parse(longest), "Ans = 128");
  const std::string& rejected = parser.parse(longest + " ");
  EXPECT_EQ(rejected.rfind("Error: Too long expression, maximum number of characters exceeded", 0),
            0u)
      << rejected;

  // The deepest nesting that fits into the limit.
  const std::size_t depth = (kMaxExpressionLength - 1) / 2;
  EXPECT_EQ(parser.parse(std::string(depth, '(') + "7" + std::string(depth, ')')), "Ans = 7");
}

TEST(ExpressionParser, VariablesAndAssignment) {
  ParserVariableList list;
  ExpressionParser parser(&list);
  EXPECT_EQ(parser.parse("x = 3"), "Ans = 3");
  EXPECT_EQ(parser.parse("X"), "Ans = 3");  // names ignore case
  double value = 0.0;
  ASSERT_TRUE(list.getVariable("ans", value));
  EXPECT_EQ(value, 3.0);

  // Only the first name can be assigned; a later "=" compares.
  EXPECT_EQ(parser.parse("y = x = 3"), "Ans = 1");
  ASSERT_TRUE(list.getVariable("Y", value));
  EXPECT_EQ(value, 1.0);

  // An assignment completed before a failure stays; Ans does not change.
  EXPECT_EQ(parser.parse("z = 1 2"), "Error: Unexpected part: 2 (col 7)");
  ASSERT_TRUE(list.getVariable("z", value));
  EXPECT_EQ(value, 1.0);
  ASSERT_TRUE(list.getVariable("Ans", value));
  EXPECT_EQ(value, 1.0);

  // A constant's name can be assigned but reads as the constant.
  EXPECT_EQ(parser.parse("pi = 3"), "Ans = 3");
  EXPECT_EQ(parser.parse("pi"), "Ans = 3.14159");

  // The list is shared: a second parser sees the first one's variables.
  ExpressionParser other(&list);
  EXPECT_EQ(other.parse("x * y"), "Ans = 3");
}

TEST(ParserVariableList, RemoveMovesTheLastIntoTheGap) {
  ParserVariableList list;
  list.setVariable("a", 1.0);
  list.setVariable("b", 2.0);
  list.setVariable("c", 3.0);
  EXPECT_TRUE(list.removeVariable("A"));
  EXPECT_FALSE(list.removeVariable("a"));
  EXPECT_EQ(list.indexOf("c"), 0);
  EXPECT_EQ(list.indexOf("b"), 1);
  double value = -1.0;
  EXPECT_TRUE(list.getValueAt(0, value));
  EXPECT_EQ(value, 3.0);
  EXPECT_FALSE(list.getValueAt(2, value));
  EXPECT_FALSE(list.getValueAt(-1, value));
  EXPECT_EQ(value, 3.0);  // untouched when not found
  list.clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_FALSE(list.getVariable("b", value));
}

// Random texts of expression characters and arbitrary bytes, around and past
// the length limit: every text gives a result or an error text, never a
// crash, an out-of-bounds read or a runaway recursion (run under the
// sanitizers).
TEST(ExpressionParser, RandomTextsGiveAResultOrAnError) {
  const std::string alphabet = "0123456789.eE+-*/%^!&|<>=()  \txyzAnsPIsinfactorial_;$\n";
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> length(0, kMaxExpressionLength + 20);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::bernoulli_distribution anyByte(0.05);
  std::bernoulli_distribution nested(0.1);
  ParserVariableList list;
  list.setVariable("x", 2.0);
  ExpressionParser parser(&list);
  for (int trial = 0; trial < 6000; ++trial) {
    std::string text;
    const std::size_t n = length(random);
    if (nested(random)) {
      // Deep nesting of parentheses and unary minus.
      while (text.size() < n) text += trial % 2 == 0 ? "(" : "-(";
    }
    while (text.size() < n) {
      text += anyByte(random) ? static_cast<char>(byte(random)) : alphabet[pick(random)];
    }
    const std::string& result = parser.parse(text);
    const bool wellFormed = result.rfind("Ans = ", 0) == 0 || result.rfind("Error: ", 0) == 0;
    ASSERT_TRUE(wellFormed) << "expression \"" << text << "\" gave \"" << result << "\"";
    ASSERT_LE(result.size(), kMaxExpressionMessageLength);
    list.clear();
    list.setVariable("x", 2.0);
  }
}

}  // namespace
