// Fuzz target of the expression evaluator: every line of the input is one
// expression, evaluated in turn with one variable list, as a model evaluates
// the expressions of its section one after the other.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/expression_parser.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ParserVariableList variables;
  variables.setVariable("x", 2.5);
  variables.setVariable("T", -1.0);
  ExpressionParser parser(&variables);
  std::istringstream lines(halvo_fuzz::bytesOf(data, size));
  for (std::string line; std::getline(lines, line);) {
    halvo_fuzz::runReader([&] { parser.parse(line); });
  }
  return 0;
}
