#pragma once
// A small evaluator of infix arithmetic expressions over doubles, with named
// variables, the constants PI and EULER, thirteen functions, comparison,
// bitwise and factorial operators and an optional leading assignment
// ("name = expression"). It parses and evaluates in one pass (recursive
// descent, no syntax tree) and reports every error as a result text with the
// column where it was found:
//     parse("x = 2*3")  -> "Ans = 6"      (x and Ans are set to 6)
//     parse("2 3")      -> "Error: Unexpected part: 3 (col 3)"
//
// Precedence, loosest first; every binary level is left-associative:
//   1  assignment (only the first name of the expression)
//   2  &  |  <<  >>                 bitwise on the integer parts, shifts
//   3  =  <>  <  >  <=  >=          comparisons (1 or 0)
//   4  +  -
//   5  *  /  %  ||                  % and || (xor) on the integer parts
//   6  ^                            a^b^c is (a^b)^c
//   7  postfix !                    factorial
//   8  unary -, parentheses, numbers, names, functions
// Unary minus binds tighter than ^ and ! ("-2^2" is 4); "--3" is an error
// while "2--3" is 5. Operator characters form runs: "*-" is "*" then "-",
// but "!+" is one token and no operator.
//
// Arithmetic faults raise no error: division by zero and domain errors give
// infinities or NaN. Integer parts of values outside the int range are
// clamped to it (NaN counts as 0).
//
// A parser and its variable list are used by one thread at a time.

#include <cstddef>
#include <string>
#include <vector>

// Longest text that parse accepts [characters].
inline constexpr std::size_t kMaxExpressionLength = 255;
// Longest message of an evaluation error and longest result text [characters].
inline constexpr std::size_t kMaxExpressionMessageLength = 255;

struct ParserVariable {
  std::string name;  // as last assigned
  double value = 0.0;
};

// Variables in insertion order; names compare without regard to case.
class ParserVariableList {
 public:
  // Overwrites the value and spelling of a variable of that name, otherwise
  // appends one; returns 1.
  int setVariable(const std::string& name, double value);
  // Sets `value` only when the variable exists.
  bool getVariable(const std::string& name, double& value) const;
  bool hasVariable(const std::string& name) const { return indexOf(name) >= 0; }
  // Position from 0, or -1.
  int indexOf(const std::string& name) const;
  // False for a position outside 0..count-1.
  bool getValueAt(int index, double& value) const;
  // The last variable takes the removed one's place.
  bool removeVariable(const std::string& name);
  // Removes every variable and keeps the storage.
  void clear() { variables_.clear(); }
  int count() const { return static_cast<int>(variables_.size()); }

 private:
  std::vector<ParserVariable> variables_;
};

class ExpressionParser {
 public:
  // What went wrong at which 1-based column (-1: no column), thrown inside
  // the parser and turned into the result text by parse.
  struct Error {
    Error(int column, int code, const std::string& detail = std::string());
    int column;
    int code;
    std::string message;  // the text of the code followed by the detail
  };

  // Uses `variables` (not owned), or a list of its own when it is null.
  explicit ExpressionParser(ParserVariableList* variables = nullptr);

  // Evaluates one expression and returns "Ans = %g" with its value (and sets
  // the variable Ans), or "Error: <message> (col <column>)". Never throws an
  // Error. The text stays valid until the next call.
  const std::string& parse(const std::string& text);

  // The value of the last successful evaluation (0 after a failure).
  double answer() const { return answer_; }
  ParserVariableList& variables() { return *variables_; }

  // Advances to the next token of the expression.
  void getToken();

  // Text of an error code (table of the evaluator's codes).
  static const char* errorText(int code);

 private:
  enum TokenKind {
    kNone = -1,
    kDelimiter = 0,
    kNumber = 1,
    kName = 2,
    kFunction = 3,
    kUnknown = 4,
  };

  double evaluateAssignment();   // level 1
  double evaluateBitwise();      // level 2
  double evaluateComparison();   // level 3
  double evaluateSum();          // level 4
  double evaluateProduct();      // level 5
  double evaluatePower();        // level 6
  double evaluateFactorial();    // level 7
  double evaluateUnary();        // level 8
  double evaluatePrimary();
  // The current token is "(": evaluates up to the matching ")".
  double evaluateParenthesised();
  double evaluateFunction(const std::string& name, double argument);
  double evaluateName(const std::string& name) const;
  // Whether the current token is the one character c.
  bool isToken(char c) const { return token_.size() == 1 && token_[0] == c; }
  // 1-based column of the current token.
  int column() const { return static_cast<int>(tokenStart_) + 1; }

  std::string expression_;
  std::size_t scan_ = 0;        // first character not yet read
  std::size_t tokenStart_ = 0;  // position of the current token
  std::string token_;
  int tokenKind_ = kNone;
  int tokenCode_ = -1;  // operator code of a delimiter token, -1 for any other
  double answer_ = 0.0;
  std::string result_;
  ParserVariableList ownVariables_;
  ParserVariableList* variables_;
};

// n! of an integer value v: n * (n-1) * ... * 2, 1 for 0, v itself below 1;
// infinity once the product overflows. A value that is not an integer throws
// ExpressionParser::Error(-1, 400, "factorial").
double expressionFactorial(double v);
