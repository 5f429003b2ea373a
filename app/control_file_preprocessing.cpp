#include "app/control_file_preprocessing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "core/control_file_handle.h"
#include "core/control_file_origin.h"
#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/key_lines.h"
#include "core/text_helpers.h"

namespace {

constexpr const char* kRuleLine = "\n-----------------------------------------------------------\n";

// Characters of a line without its line end.
std::size_t contentLength(const std::string& line) {
  std::size_t n = line.size();
  if (n > 0 && line[n - 1] == '\n') --n;
  return n;
}

void checkLineLength(DiagnosticsStream* diagnostics, const std::string& line, int lineNumber,
                     const char* how) {
  if (contentLength(line) <= kMaxPreprocessedLineLength) return;
  throwFatal(diagnostics, 17, "FATAL: error in control file: line ", lineNumber, how,
             static_cast<int>(kMaxPreprocessedLineLength), " characters\n");
}

// Cuts a "#" comment off a line. The line then ends right before the "#":
// a blank just before it gives way to the line end, any other character
// stays. A "#" in the first column drops the whole line, line end included.
std::string cutComment(const std::string& line) {
  const std::size_t hash = line.find('#');
  if (hash == std::string::npos) return line;
  if (hash == 0) return std::string();
  const std::size_t keep = isBlankCharacter(line[hash - 1]) ? hash - 1 : hash;
  return line.substr(0, keep) + "\n";
}

void removeJoiners(std::string& text) {
  for (std::size_t at = text.find("//"); at != std::string::npos; at = text.find("//")) {
    text.erase(at, 2);
  }
}

[[noreturn]] void throwUndefinedSymbol(DiagnosticsStream* diagnostics, int lineNumber,
                                       const std::string& line) {
  throwFatal(diagnostics, 17,
             "FATAL: \n-----------------------------------------------------------",
             "\npossible error in control file!\n", "undefined symbol at line ", lineNumber,
             ":\n", line, "\n", kRuleLine);
}

// True when strtod reads the whole text (an empty text included).
bool isCompletelyNumber(const std::string& text) {
  char* end = nullptr;
  std::strtod(text.c_str(), &end);
  return *end == '\0';
}

bool looksLikeInfinityOrNan(const std::string& text) {
  for (const char* word : {"inf", "nan", "INF", "NAN", "Inf", "Nan"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> firstWords(const std::string& text, std::size_t count) {
  std::vector<std::string> words;
  std::size_t pos = text.find_first_not_of(kBlankCharacters);
  while (pos != std::string::npos && words.size() < count) {
    const std::size_t end = text.find_first_of(kBlankCharacters, pos);
    words.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = text.find_first_not_of(kBlankCharacters, end);
  }
  return words;
}

void checkWordLength(DiagnosticsStream* diagnostics, const std::string& word, std::size_t limit,
                     int lineNumber, const char* what) {
  if (word.size() <= limit) return;
  throwFatal(diagnostics, 17, "FATAL: error in control file: ", what, " at line ", lineNumber,
             " is longer than ", static_cast<int>(limit), " characters: ", word, "\n");
}

// The lines of a file, each with its line end "\n" when it had one; a Windows
// line end "\r\n" becomes "\n" and a leading byte-order mark is dropped.
bool readLines(std::FILE* file, std::vector<std::string>& lines) {
  std::string content;
  std::string chunk(65536, '\0');
  std::size_t got = 0;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    content.append(chunk, 0, got);
  }
  if (std::ferror(file)) return false;
  // A UTF-8 byte-order mark, as some editors write it before the first line,
  // is no text of the file.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  std::size_t start = content.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    const bool hasLineEnd = end != std::string::npos;
    if (!hasLineEnd) end = content.size();
    std::size_t stop = end;
    if (stop > start && content[stop - 1] == '\r') --stop;
    std::string line = content.substr(start, stop - start);
    if (hasLineEnd) line += '\n';
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// A temporary file beside the copy, removed unless it was moved onto its name.
class PendingFile {
 public:
  explicit PendingFile(std::string path) : path_(std::move(path)) {}
  ~PendingFile() {
    if (!committed_) std::remove(path_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  const std::string& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  std::string path_;
  bool committed_ = false;
};

// True when `copy` names the control file itself (the same file reached
// through a symbolic or hard link).
bool isSameFile(const std::string& controlFilePath, const std::string& copy) {
  std::error_code error;
  if (!std::filesystem::exists(copy, error)) return false;
  const bool same = std::filesystem::equivalent(controlFilePath, copy, error);
  return !error && same;
}

}  // namespace

std::string internControlFileName(const std::string& controlFilePath) {
  return controlFilePath + ".intern";
}

std::string substituteSymbolsInLine(DiagnosticsStream* diagnostics, const std::string& line,
                                    int lineNumber, const SymbolTable& symbols) {
  std::string text = cutComment(line);
  checkLineLength(diagnostics, text, lineNumber, " is longer than ");
  if (text.find("$set") != std::string::npos) return text;

  int substitutions = 0;
  for (std::size_t dollar = text.find('$'); dollar != std::string::npos;
       dollar = text.find('$')) {
    const std::size_t end = text.find_first_of(kBlankCharacters, dollar);
    std::string token =
        text.substr(dollar, end == std::string::npos ? std::string::npos : end - dollar);
    const std::size_t cut = std::min(token.find("//"), token.find(';'));
    if (cut != std::string::npos) token.erase(cut);

    const ControlFileSymbol* found = nullptr;
    for (const auto& symbol : symbols) {
      if (symbol.name == token) {
        found = &symbol;
        break;
      }
    }
    if (found == nullptr) throwUndefinedSymbol(diagnostics, lineNumber, text);
    text.replace(dollar, token.size(), found->value);
    checkLineLength(diagnostics, text, lineNumber, " grows by symbol substitution beyond ");
    if (++substitutions > kMaxSubstitutionsPerLine) {
      throwFatal(diagnostics, 17, "FATAL: error in control file: the symbols in line ",
                 lineNumber, " refer to each other without end\n");
    }
  }
  removeJoiners(text);
  return text;
}

void collectSymbol(DiagnosticsStream* diagnostics, const std::string& line, int lineNumber,
                   SymbolTable& symbols) {
  // The comment goes first, so a "$set" inside a comment defines nothing and a
  // value directly followed by "#" stays whole.
  std::string text = line.substr(0, line.find('#'));
  if (text.find("$set") == std::string::npos) return;

  // keyword, name, equals sign, value; further words are ignored
  std::vector<std::string> words = firstWords(text, 4);
  words.resize(4);
  checkWordLength(diagnostics, words[0], kMaxSymbolKeywordLength, lineNumber, "keyword");
  checkWordLength(diagnostics, words[1], kMaxSymbolTextLength, lineNumber, "symbol name");
  checkWordLength(diagnostics, words[2], kMaxSymbolKeywordLength, lineNumber, "equals sign");
  checkWordLength(diagnostics, words[3], kMaxSymbolTextLength, lineNumber, "symbol value");

  ControlFileSymbol symbol{words[1],
                           substituteSymbolsInLine(diagnostics, words[3], lineNumber, symbols)};
  checkWordLength(diagnostics, symbol.value, kMaxSymbolTextLength, lineNumber, "symbol value");

  if (!symbols.empty() && !looksLikeInfinityOrNan(symbol.value) &&
      !isCompletelyNumber(symbol.value)) {
    for (const auto& earlier : symbols) {
      if (earlier.value != symbol.value) continue;
      writeEntry(diagnostics,
                 "INFO: \n------------------------ WARNING --------------------------",
                 "\npossible error in control file!\n", "content of symbol ", earlier.name,
                 " is the same as symbol ", symbol.name, ", \n (which is: ", symbol.value,
                 ").\n", "this may lead to collusions!", kRuleLine);
    }
  }
  symbols.push_back(std::move(symbol));
}

std::string preprocessControlFile(DiagnosticsStream* diagnostics,
                                  const std::string& controlFilePath) {
  writeEntry(diagnostics, "compiling symbols in control file ", controlFilePath);
  const std::string copyPath = internControlFileName(controlFilePath);

  std::vector<std::string> lines;
  {
    FileHandle input = openFile(controlFilePath, "r");
    if (!input) throwFatal(diagnostics, 28, "FATAL: error opening ", controlFilePath);
    if (!readLines(input.get(), lines)) {
      throwFatal(diagnostics, 28, "FATAL: error reading ", controlFilePath);
    }
    if (!closeFile(input)) throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
  }

  // A symbol defined a second time keeps its first value (every use finds
  // the first definition of its name): a WARNING names both lines.
  SymbolTable symbols;
  KeyLines definitions(diagnostics, controlFilePath, "", "", 17, "symbol");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t defined = symbols.size();
    collectSymbol(diagnostics, lines[i], static_cast<int>(i + 1), symbols);
    if (symbols.size() > defined) {
      definitions.noteOnLine(symbols.back().name, static_cast<int>(i + 1), symbols.back().value,
                             RepeatedKey::firstTaken);
    }
  }
  definitions.warnAboutRepeats();

  // Replacing the copy's name must never replace the control file itself.
  if (isSameFile(controlFilePath, copyPath)) {
    throwFatal(diagnostics, 28, "FATAL: error opening ", copyPath,
               ": this name leads to the control file itself, which would be overwritten; "
               "the control file is left as it is\n");
  }

  std::string pattern = copyPath + ".XXXXXX";
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) throwFatal(diagnostics, 28, "FATAL: error opening ", copyPath);
  PendingFile pending(pattern);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(descriptor, 0666 & ~mask);
  FileHandle output(::fdopen(descriptor, "w"));
  if (!output) {
    ::close(descriptor);
    throwFatal(diagnostics, 28, "FATAL: error opening ", copyPath);
  }

  std::vector<int> userLines;  // the control file's line of each line of the copy
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string text =
        substituteSymbolsInLine(diagnostics, lines[i], static_cast<int>(i + 1), symbols);
    if (text.empty() || text[0] == '$') continue;
    std::fwrite(text.data(), 1, text.size(), output.get());
    userLines.push_back(static_cast<int>(i + 1));
  }
  if (!closeFile(output)) throwFatal(diagnostics, 11, "FATAL: error closing ", copyPath);
  if (std::rename(pending.path().c_str(), copyPath.c_str()) != 0) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", copyPath);
  }
  pending.commit();
  recordControlFileOrigin(copyPath, controlFilePath, std::move(userLines));
  forgetControlFileReading(copyPath);
  return copyPath;
}
