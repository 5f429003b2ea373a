// Control-file preprocessing of the set-up object: the work is done by the
// preprocessing unit (control_file_preprocessing.h).

#include "app/defaultini.h"

void defaultini::compileSymbols(const std::string& controlFileName, std::string& internName) {
  internName = preprocessControlFile(diagnostics, controlFileName);
}

std::string defaultini::substituteSymbols(const std::string& line, int lineNumber,
                                          const SymbolTable& symbols) {
  return substituteSymbolsInLine(diagnostics, line, lineNumber, symbols);
}
