// Scanner, precedence levels and variable list of the expression evaluator.
//
// Recursion is bounded by the text: every nested call consumes at least one
// "(" (or a unary "-" followed by a primary), and a text holds at most
// kMaxExpressionLength characters, so the deepest nesting is a few hundred
// frames of a few dozen bytes.

#include "core/expression_parser.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Evaluates one line of arithmetic text by recursive descent and turns the value or the error into
// a message. parse reads the first token and calls evaluateAssignment, from which control goes
// down from evaluateBitwise, which binds loosest, to evaluatePrimary. These levels share the
// current token: a level starts with it on the first token of its part and returns with it on the
// first token behind that part. Errors leave any depth as an Error exception, which parse catches.
// Names are read from, and assignments stored in, a variable list that the caller may supply.
constexpr double kPi = 3.141592653589793;
constexpr double kEuler = 2.718281828459045;

// Operator codes of the delimiter tokens.
enum OperatorCode : int {
  // The numbering carries the precedence: evaluateBitwise, evaluateComparison and evaluateProduct
  // accept a contiguous range of codes, so a new operator has to be numbered inside the range of
  // its level. This value lies below all ranges and ends every operator loop.
  kNotAnOperator = -1,
  kBitAnd = 0,
  kBitOr = 1,
  kShiftLeft = 2,
  kShiftRight = 3,
  kEqual = 4,
  kUnequal = 5,
  kSmaller = 6,
  kLarger = 7,
  kSmallerOrEqual = 8,
  kLargerOrEqual = 9,
  kPlus = 10,
  kMinus = 11,
  kMultiply = 12,
  kDivide = 13,
  kModulo = 14,
  kXor = 15,
  kPower = 16,
  kFactorial = 17,
};

// Error codes of the evaluator.
constexpr int kSyntaxErrorInPart = 1;
// errorText repeats these codes as plain numbers, so a code changed here has to be changed there
// too.
constexpr int kParenthesisMissing = 3;
constexpr int kEmptyExpression = 4;
constexpr int kUnexpectedPart = 5;
constexpr int kUnexpectedEnd = 6;
constexpr int kValueExpected = 7;
constexpr int kUnknownOperator = 101;
constexpr int kUnknownFunction = 102;
constexpr int kUnknownVariable = 103;
constexpr int kTooLong = 200;
constexpr int kIntegerExpected = 400;

// Takes the whole token, so a run of operator characters that is not listed here, such as "&|",
// has no code. Parentheses have none either; the parser recognises them by their text.
int operatorCode(const std::string& token) {
  if (token.size() == 1) {
    switch (token[0]) {
      case '&': return kBitAnd;
      case '|': return kBitOr;
      case '=': return kEqual;
      case '<': return kSmaller;
      case '>': return kLarger;
      case '+': return kPlus;
      case '-': return kMinus;
      case '*': return kMultiply;
      case '/': return kDivide;
      case '%': return kModulo;
      case '^': return kPower;
      case '!': return kFactorial;
      default: return kNotAnOperator;
    }
  }
  if (token.size() == 2) {
    const char a = token[0];
    const char b = token[1];
    if (a == '<' && b == '<') return kShiftLeft;
    if (a == '>' && b == '>') return kShiftRight;
    if (a == '<' && b == '>') return kUnequal;
    if (a == '<' && b == '=') return kSmallerOrEqual;
    if (a == '>' && b == '=') return kLargerOrEqual;
    if (a == '|' && b == '|') return kXor;
  }
  return kNotAnOperator;
}

// Character classes in ASCII, whatever the byte (no locale, no negative
// arguments to the <cctype> functions).
// The scanner skips spaces and tabs only, not the other blanks every reader
// skips (kBlankCharacters): an expression is one line of its block, and a
// line end or carriage return inside it starts no token, so the expression
// stops with a syntax error at its column instead of running into the next.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The minus sign is left out on purpose of the scan: "2*-3" has to split into "*" and "-" so that
// evaluateUnary can take the sign.
bool isOperatorChar(char c) {
  for (const char* op = "&|<>=+/*%^!"; *op != '\0'; ++op) {
    if (c == *op) return true;
  }
  return false;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Names compare without regard to case (and without building copies: the
// variables are searched for every name of every evaluation).
bool sameName(const std::string& a, const char* b, std::size_t bLength) {
  if (a.size() != bLength) return false;
  for (std::size_t i = 0; i < bLength; ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}
bool sameName(const std::string& a, const std::string& b) {
  return sameName(a, b.data(), b.size());
}
bool sameName(const std::string& a, const char* b) {
  return sameName(a, b, std::char_traits<char>::length(b));
}

// Integer part of a value, clamped to the int range (NaN: 0), so that huge
// operands of the integer operators stay defined.
int integerPart(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

double applyOperator(int code, double a, double b) {
  const int ia = integerPart(a);
  const int ib = integerPart(b);
  switch (code) {
    case kBitAnd:
      return ia & ib;
    case kBitOr:
      return ia | ib;
    case kShiftLeft:
      // The shift is done on an unsigned value because shifting a negative int to the left is not
      // defined in every C++ standard. The mask keeps the count within 0..31, so a count of 33
      // shifts by 1.
      return static_cast<int>(static_cast<unsigned>(ia) << (ib & 31));
    case kShiftRight:
      return ia >> (ib & 31);
    case kEqual:
      return a == b ? 1.0 : 0.0;
    case kUnequal:
      return a == b ? 0.0 : 1.0;
    case kSmaller:
      return a < b ? 1.0 : 0.0;
    case kLarger:
      return a > b ? 1.0 : 0.0;
    case kSmallerOrEqual:
      return a <= b ? 1.0 : 0.0;
    case kLargerOrEqual:
      return a >= b ? 1.0 : 0.0;
    case kPlus:
      return a + b;
    case kMinus:
      return a - b;
    case kMultiply:
      return a * b;
    case kDivide:
      // Division by 0 raises no parser error; with IEEE arithmetic it yields an infinity or NaN,
      // which goes on through the expression as a value.
      return a / b;
    case kModulo:
      // An integer remainder by 0 has no value; the one overflowing
      // quotient (INT_MIN / -1) leaves no remainder.
      if (ib == 0) return std::nan("");
      if (ib == -1) return 0.0;
      // Both operands have lost their fractions and the sign follows the left one: 7.9 % 3 is 1
      // and -7 % 3 is -1.
      return ia % ib;
    case kXor:
      return ia ^ ib;
    case kPower:
      return std::pow(a, b);
    default:
      return 0.0;
  }
}

std::string formatValue(const char* format, double value) {
  // The first call only measures the text. The second may write size() + 1 characters, as the
  // terminating zero falls on the string's own terminator.
  const int length = std::snprintf(nullptr, 0, format, value);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  std::snprintf(text.data(), text.size() + 1, format, value);
  return text;
}

}  // namespace

// --- variable list -------------------------------------------------------------

int ParserVariableList::setVariable(const std::string& name, double value) {
  const int at = indexOf(name);
  if (at >= 0) {
    // The name is stored again with the value, so the entry takes on the spelling of the latest
    // assignment although the search ignores case.
    variables_[static_cast<std::size_t>(at)] = {name, value};
  } else {
    variables_.push_back({name, value});
  }
  return 1;
}

bool ParserVariableList::getVariable(const std::string& name, double& value) const {
  const int at = indexOf(name);
  if (at < 0) return false;
  value = variables_[static_cast<std::size_t>(at)].value;
  return true;
}

int ParserVariableList::indexOf(const std::string& name) const {
  for (std::size_t i = 0; i < variables_.size(); ++i) {
    if (sameName(variables_[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

bool ParserVariableList::getValueAt(int index, double& value) const {
  if (index < 0 || index >= count()) return false;
  value = variables_[static_cast<std::size_t>(index)].value;
  return true;
}

bool ParserVariableList::removeVariable(const std::string& name) {
  const int at = indexOf(name);
  if (at < 0) return false;
  // The last entry fills the gap, which avoids shifting the others but changes their order:
  // removing A from A, B, C leaves C, B. An index used with getValueAt may therefore mean another
  // variable afterwards.
  variables_[static_cast<std::size_t>(at)] = variables_.back();
  variables_.pop_back();
  return true;
}

// --- errors ----------------------------------------------------------------------

const char* ExpressionParser::errorText(int code) {
  switch (code) {
    case 1:
      return "Syntax error in part: ";
    case 2:
      return "Syntax error";
    case 3:
      return "Parentesis ) missing";
    case 4:
      return "Empty expression";
    case 5:
      return "Unexpected part: ";
    case 6:
      return "Unexpected end of expression";
    case 7:
      return "Value expected";
    case 101:
      return "Unknown operator ";
    case 102:
      return "Unknown function ";
    case 103:
      return "Unknown variable ";
    case 200:
      return "Too long expression, maximum number of characters exceeded";
    case 300:
      return "Defining variable failed";
    case 400:
      return "Integer value expected in function ";
    default:
      return "Unknown error";
  }
}

ExpressionParser::Error::Error(int errorColumn, int errorCode, const std::string& detail)
    : column(errorColumn), code(errorCode), message(errorText(errorCode)) {
  message += detail;
  if (message.size() > kMaxExpressionMessageLength) message.resize(kMaxExpressionMessageLength);
}

double expressionFactorial(double v) {
  // Written as a negated equality so that NaN is refused along with fractions. The column is -1
  // because this function knows no position in a text.
  if (!(v == std::trunc(v))) throw ExpressionParser::Error(-1, kIntegerExpected, "factorial");
  const int n = integerPart(v);
  if (n <= 1) return n == 0 ? 1.0 : n;
  // From the top down, as n * (n-1) * ... * 2; once infinite it stays so.
  double product = 1.0;
  // The stop at infinity bounds the work: 170 still gives a finite double and 171 does not, and an
  // operand clamped to INT_MAX ends after a few dozen factors instead of two billion.
  for (int k = n; k >= 2 && !std::isinf(product); --k) product *= k;
  return product;
}

// --- parser ----------------------------------------------------------------------

ExpressionParser::ExpressionParser(ParserVariableList* variables)
    : variables_(variables != nullptr ? variables : &ownVariables_) {}

const std::string& ExpressionParser::parse(const std::string& text) {
  try {
    if (text.size() > kMaxExpressionLength) {
      // The column is that of the first character beyond the limit, counted from 1. The throw
      // comes before the text is copied, so the previous expression is still in place.
      throw Error(static_cast<int>(kMaxExpressionLength) + 1, kTooLong);
    }
    expression_ = text;
    scan_ = 0;
    tokenStart_ = 0;
    answer_ = 0.0;
    getToken();
    // Text that is empty or all blanks gives the end token straight away, which evaluatePrimary
    // would otherwise report as an unexpected end.
    if (tokenKind_ == kDelimiter && token_.empty()) throw Error(column(), kEmptyExpression);
    answer_ = evaluateAssignment();
    // A complete expression stops at the end token, a delimiter with empty text. "2 3" stops at
    // the number 3 and is reported as an unexpected part, while "2)" stops at a delimiter with
    // text and is reported as an unknown operator.
    if (tokenKind_ != kDelimiter) throw Error(column(), kUnexpectedPart, token_);
    if (!token_.empty()) throw Error(column(), kUnknownOperator, token_);
    // Set only after both checks, so a failed expression leaves the "Ans" of the last successful
    // one for later use.
    variables_->setVariable("Ans", answer_);
    result_ = formatValue("Ans = %g", answer_);
  } catch (const Error& error) {
    result_ = "Error: " + error.message + " (col " + std::to_string(error.column) + ")";
  }
  if (result_.size() > kMaxExpressionMessageLength) result_.resize(kMaxExpressionMessageLength);
  return result_;
}

void ExpressionParser::getToken() {
  tokenKind_ = kNone;
  // The operator loops test tokenCode_ without looking at the kind, so it has to be cleared for
  // every token; a stale code would make a loop run on after a number or name.
  tokenCode_ = kNotAnOperator;
  token_.clear();
  const std::size_t end = expression_.size();
  while (scan_ < end && isBlank(expression_[scan_])) ++scan_;
  // Taken after the blanks, so that the token's start is its first character and not the gap
  // before it.
  tokenStart_ = scan_;
  if (scan_ >= end) {
    tokenKind_ = kDelimiter;
    return;
  }
  const char c = expression_[scan_];
  // These are always tokens of one character, so "((" opens two parentheses instead of forming a
  // run as the operators below do.
  if (c == '-' || c == '(' || c == ')') {
    token_ = c;
    ++scan_;
    tokenKind_ = kDelimiter;
    tokenCode_ = operatorCode(token_);
    return;
  }
  if (isOperatorChar(c)) {
    while (scan_ < end && isOperatorChar(expression_[scan_])) token_ += expression_[scan_++];
    tokenKind_ = kDelimiter;
    tokenCode_ = operatorCode(token_);
    return;
  }
  if (isDigit(c) || c == '.') {
    while (scan_ < end && (isDigit(expression_[scan_]) || expression_[scan_] == '.')) {
      token_ += expression_[scan_++];
    }
    // A sign directly after the exponent letter belongs to the number: "1e-3" is one token,
    // whereas "1-3" is three.
    if (scan_ < end && (expression_[scan_] == 'e' || expression_[scan_] == 'E')) {
      token_ += expression_[scan_++];
      if (scan_ < end && (expression_[scan_] == '+' || expression_[scan_] == '-')) {
        token_ += expression_[scan_++];
      }
      while (scan_ < end && isDigit(expression_[scan_])) token_ += expression_[scan_++];
    }
    tokenKind_ = kNumber;
    return;
  }
  if (isLetter(c) || c == '_') {
    while (scan_ < end && (isLetter(expression_[scan_]) || isDigit(expression_[scan_]) ||
                           expression_[scan_] == '_')) {
      token_ += expression_[scan_++];
    }
    // Looks past blanks for "(" without moving scan_, so "sin (1)" is a function call and the
    // parenthesis is still the next token. Any name before "(" counts as a function, even that of
    // a variable.
    std::size_t next = scan_;
    while (next < end && isBlank(expression_[next])) ++next;
    tokenKind_ = next < end && expression_[next] == '(' ? kFunction : kName;
    return;
  }
  tokenKind_ = kUnknown;
  // The whole rest of the text becomes the token, so that the message shows where reading stopped:
  // "2 # 3" reports "# 3".
  token_ = expression_.substr(scan_);
  scan_ = end;
  throw Error(column(), kSyntaxErrorInPart, token_);
}

double ExpressionParser::evaluateAssignment() {
  if (tokenKind_ == kName) {
    // Whether a leading name is assigned to or read shows only at the following token, so the
    // scanner state is saved before looking at it.
    const std::size_t savedScan = scan_;
    const std::size_t savedStart = tokenStart_;
    const std::string name = token_;
    getToken();
    if (tokenKind_ == kDelimiter && isToken('=')) {
      getToken();
      const double value = evaluateBitwise();
      variables_->setVariable(name, value);
      return value;
    }
    // No "=" followed: the scanner goes back to just behind the name, and the next getToken reads
    // the same following token again.
    scan_ = savedScan;
    tokenStart_ = savedStart;
    token_ = name;
    tokenKind_ = kName;
    tokenCode_ = kNotAnOperator;
  }
  return evaluateBitwise();
}

// The four operators of this level rank equally and group from the left: "1 | 2 & 4" is (1 | 2) &
// 4 = 0. The loop, unlike a recursive call for the right-hand side, is what gives this grouping.
double ExpressionParser::evaluateBitwise() {
  double value = evaluateComparison();
  for (int code = tokenCode_; code >= kBitAnd && code <= kShiftRight;
       code = tokenCode_) {
    getToken();
    value = applyOperator(code, value, evaluateComparison());
  }
  return value;
}

// Comparisons yield 1 or 0 and can be chained as numbers: "3 > 2 > 1" compares 1 > 1 and gives 0.
// An "=" that reaches this level tests for equality.
double ExpressionParser::evaluateComparison() {
  double value = evaluateSum();
  for (int code = tokenCode_; code >= kEqual && code <= kLargerOrEqual;
       code = tokenCode_) {
    getToken();
    value = applyOperator(code, value, evaluateSum());
  }
  return value;
}

double ExpressionParser::evaluateSum() {
  double value = evaluateProduct();
  for (int code = tokenCode_; code == kPlus || code == kMinus;
       code = tokenCode_) {
    getToken();
    value = applyOperator(code, value, evaluateProduct());
  }
  return value;
}

// The range includes "%" and "||", the exclusive or, which thus binds as tightly as "*": "6 || 3 *
// 2" is 5 * 2 = 10.
double ExpressionParser::evaluateProduct() {
  double value = evaluatePower();
  for (int code = tokenCode_; code >= kMultiply && code <= kXor;
       code = tokenCode_) {
    getToken();
    value = applyOperator(code, value, evaluatePower());
  }
  return value;
}

// Powers group from the left, so "2^3^2" is 8^2 = 64. The operands come from the levels below,
// where the sign is applied first: "-2^2" is 4.
double ExpressionParser::evaluatePower() {
  double value = evaluateFactorial();
  while (tokenCode_ == kPower) {
    getToken();
    value = applyOperator(kPower, value, evaluateFactorial());
  }
  return value;
}

double ExpressionParser::evaluateFactorial() {
  double value = evaluateUnary();
  while (tokenCode_ == kFactorial) {
    getToken();
    value = expressionFactorial(value);
  }
  return value;
}

// Accepts a single minus: a second one directly behind it reaches evaluatePrimary and is reported
// as a missing value, while "-(-2)" works through the parentheses. There is no unary plus.
double ExpressionParser::evaluateUnary() {
  if (tokenKind_ == kDelimiter && isToken('-')) {
    getToken();
    if (tokenKind_ == kFunction) {
      const std::string name = token_;
      getToken();
      const double argument = evaluateParenthesised();
      return -evaluateFunction(name, argument);
    }
    return -evaluatePrimary();
  }
  return evaluatePrimary();
}

double ExpressionParser::evaluatePrimary() {
  if (tokenKind_ == kDelimiter && isToken('(')) return evaluateParenthesised();
  if (tokenKind_ == kNumber) {
    // The longest prefix that reads as a number: "1.2.3" is 1.2, "1e" is 1.
    const double value = std::strtod(token_.c_str(), nullptr);
    getToken();
    return value;
  }
  if (tokenKind_ == kName) {
    // The name has to be evaluated before the next token is read, because getToken overwrites
    // token_ and moves the position used for an error.
    const double value = evaluateName(token_);
    getToken();
    return value;
  }
  if (tokenKind_ == kFunction) {
    // Copied because token_ changes while the argument is read, and the function is looked up only
    // after that.
    const std::string name = token_;
    getToken();
    const double argument = evaluateParenthesised();
    return evaluateFunction(name, argument);
  }
  // Separates a token that cannot start a value, such as "*" or ")", from text that ends where an
  // operand is due, as in "2+".
  if (!token_.empty()) throw Error(column(), kValueExpected);
  throw Error(column(), kUnexpectedEnd);
}

// Expects the current token to be "(" and skips it unchecked; for a function, getToken has already
// made sure that one follows the name. Evaluation restarts below the assignment, so "=" inside
// parentheses compares.
double ExpressionParser::evaluateParenthesised() {
  getToken();
  const double value = evaluateBitwise();
  if (!(tokenKind_ == kDelimiter && isToken(')'))) throw Error(column(), kParenthesisMissing);
  getToken();
  return value;
}

double ExpressionParser::evaluateName(const std::string& name) const {
  // The constants are tested before the variable list, so a variable stored under one of these
  // names does not change what an expression reads.
  if (sameName(name, "EULER")) return kEuler;
  if (sameName(name, "PI")) return kPi;
  double value = 0.0;
  if (!variables_->getVariable(name, value)) throw Error(column(), kUnknownVariable, name);
  return value;
}

double ExpressionParser::evaluateFunction(const std::string& name, double x) {
  const auto is = [&](const char* function) { return sameName(name, function); };
  if (is("ABS")) return std::fabs(x);
  if (is("EXP")) return std::exp(x);
  if (is("SIGN")) return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
  // Arguments outside a function's domain are not reported as errors: the root of -1 comes back as
  // NaN and takes part in the rest of the calculation. Angles are in radians, and "LOG" is the
  // natural logarithm.
  if (is("SQRT")) return std::sqrt(x);
  if (is("LOG")) return std::log(x);
  if (is("LOG10")) return std::log10(x);
  if (is("SIN")) return std::sin(x);
  if (is("COS")) return std::cos(x);
  if (is("TAN")) return std::tan(x);
  if (is("ASIN")) return std::asin(x);
  if (is("ACOS")) return std::acos(x);
  if (is("ATAN")) return std::atan(x);
  if (is("FACTORIAL")) {
    // Rethrown only to replace the column of -1 by a position in the text.
    try {
      return expressionFactorial(x);
    } catch (const Error& error) {
      throw Error(column(), error.code, "factorial");
    }
  }
  // An unknown name is noticed only here, after its argument has been evaluated, so an error
  // inside the argument is reported first.
  throw Error(column(), kUnknownFunction, name);
}
