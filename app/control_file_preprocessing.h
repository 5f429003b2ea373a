#pragma once
// Preprocessing of a control file into the copy that every reader of a run uses.
//
// A control file may hold
//   - comments: everything from the first "#" of a line to its end is dropped;
//     a line that starts with "#" leaves nothing in the copy;
//   - symbols: a line "$set $name = value" defines the symbol $name (its value
//     is one word and may use symbols defined before it); every later "$name"
//     outside a comment is replaced by the value, also inside a word;
//   - the joiner "//": removed everywhere, so "$dir//dem.asc" joins the value
//     of $dir with "dem.asc".
// Lines that start with "$" (the "$set" lines) are left out of the copy; every
// other line keeps its place, so positional readers see the same layout with
// comment lines removed. Windows line ends are written as plain line ends.

#include <cstddef>
#include <string>
#include <vector>

class DiagnosticsStream;

struct ControlFileSymbol {
  std::string name;   // "$" included, e.g. "$time"
  std::string value;  // one word, symbols already substituted
};
using SymbolTable = std::vector<ControlFileSymbol>;

// Longest line of the copy (without its line end); readers of the control file
// read lines of at most this many characters.
inline constexpr std::size_t kMaxPreprocessedLineLength = 2399;
// Longest symbol name and symbol value.
inline constexpr std::size_t kMaxSymbolTextLength = 299;
// Longest keyword ("$set") and equals word of a "$set" line.
inline constexpr std::size_t kMaxSymbolKeywordLength = 99;
// Replacements in one line beyond this count mean symbols that refer to each
// other without end.
inline constexpr int kMaxSubstitutionsPerLine = 10000;

// Name of the preprocessed copy of a control file.
std::string internControlFileName(const std::string& controlFilePath);

// One line (with or without its line end "\n") through comment removal, symbol
// substitution and the "//" joiner; `symbols` are searched in order, the first
// equal name wins. Returns the processed line; an empty result means the line
// leaves nothing in the copy. A line that contains "$set" is returned after
// comment removal only. An undefined symbol fails with code 17.
std::string substituteSymbolsInLine(DiagnosticsStream* diagnostics, const std::string& line,
                                    int lineNumber, const SymbolTable& symbols);

// Adds the symbol that `line` defines, when it is a "$set" line, to `symbols`
// (the first pass of the preprocessing). Warns when a text value equals the
// value of an earlier symbol.
void collectSymbol(DiagnosticsStream* diagnostics, const std::string& line, int lineNumber,
                   SymbolTable& symbols);

// Reads the control file, writes its preprocessed copy
// internControlFileName(controlFilePath) and returns that name. The copy is
// written to a temporary file beside it and moved onto its name only when
// complete, so a failure never leaves a half copy; a copy whose name is the
// control file itself (through a link) is refused. Failures: opening or
// reading 28, writing or closing 11, control-file errors 17.
std::string preprocessControlFile(DiagnosticsStream* diagnostics,
                                  const std::string& controlFilePath);
