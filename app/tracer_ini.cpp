// Reading the tracer definitions of [substance_transport].

#include "app/tracer_ini.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/key_lines.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"

namespace {

// Code of every fault in a tracer line.
constexpr int kBadTracerLine = 56;
constexpr int kTooManyTracers = 58;
constexpr int kTracerNamesAlike = 59;
constexpr std::size_t kNameLength = 3;  // characters of a name that count
// The "key = value" items of a tracer's line.
const std::vector<std::string> kTracerKeys = {"half_time", "min_conc", "max_conc", "soilini",
                                              "gwini",     "statcode", "gridcode", "path",
                                              "statext",   "gridext"};

bool contains(const std::string& line, const char* key) {
  return line.find(key) != std::string::npos;
}

// Position just after `key` in `line`: after its first item (the key as a
// whole word before "=", as every reader of keys finds it), else after its
// first occurrence as a whole word (an item without "=", or a key given with
// its " =" as one text); npos when the line holds neither ("path" inside the
// name "pathogen" is none).
std::size_t after(const std::string& line, const std::string& key) {
  std::size_t at = keyItemPosition(line, key);
  if (at == std::string::npos) at = wordPosition(line, key);
  return at == std::string::npos ? std::string::npos : at + key.size();
}

// Position just after the "=" that follows line[pos..] after blanks only, or
// npos. An "=" further on belongs to another item and is not taken.
std::size_t afterEquals(const std::string& line, std::size_t pos) {
  while (pos < line.size() && isBlankCharacter(line[pos])) ++pos;
  return pos < line.size() && line[pos] == '=' ? pos + 1 : std::string::npos;
}

// Reads a real number at line[pos..] as a formatted "%lf" read does (leading
// white space skipped); pos moves past it.
bool lineReal(const std::string& line, std::size_t& pos, double& value) {
  const char* start = line.c_str() + pos;
  char* end = nullptr;
  const double v = parseFiniteNumber(start, &end);
  if (end == start) return false;
  value = v;
  pos += static_cast<std::size_t>(end - start);
  return true;
}

// Reads a decimal integer at line[pos..] (leading white space skipped); a
// number outside the range of int is not read.
bool lineInt(const std::string& line, std::size_t& pos, int& value) {
  const char* start = line.c_str() + pos;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  pos += static_cast<std::size_t>(end - start);
  return true;
}

// Reads the next whitespace-delimited word at line[pos..].
bool lineWord(const std::string& line, std::size_t& pos, std::string& word) {
  std::size_t begin = pos;
  while (begin < line.size() && isBlankCharacter(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !isBlankCharacter(line[end])) ++end;
  if (end == begin) return false;
  word = line.substr(begin, end - begin);
  pos = end;
  return true;
}

// The first three characters of the line's first word, letters A-Z lowered,
// padded with '_' to three characters.
std::string tracerName(const std::string& line) {
  std::size_t pos = 0;
  std::string word;
  lineWord(line, pos, word);
  std::string name = word.substr(0, kNameLength);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  name.resize(kNameLength, '_');
  return name;
}

bool isConcentrationUnit(const std::string& unit) {
  return unit == "mg/l" || unit == "g/l" || unit == "kg/kg" || unit == "Kg/Kg";
}

}  // namespace

tracer_ini_class::tracer_ini_class(int& error, DiagnosticsStream* diagnosticsStream,
                                   const std::string& controlFileName, int& count,
                                   TracerDefinition*& definitions,
                                   RunFiles& runFiles, const ModelObjectOptions& options)
    : modelobject(diagnosticsStream, controlFileName, runFiles, options) {
  moduleName = kTracerModuleName;
  error = 0;
  tracerCount = 0;
  storeFailure(error, [&] {
    readDefinitions();
    count = tracerCount;
    definitions = tracerCount > 0 ? tracerTable.data() : nullptr;
  });
  if (error != 0) {
    controlFile.reset();
    tracerTable.clear();
    tracerCount = 0;
  }
}

void tracer_ini_class::readDefinitions() {
  openControlFile();
  findSection("[substance_transport]", true);
  int n = 0;
  readValue(n, " number of tracers in ", range::between(0, INT_MAX));
  if (n > kMaxTracerCount) {
    throwFatal(diagnostics, kTooManyTracers,
               "FATAL: not more than 9 tracer species are allowed at one time (they need a "
               "very lot of memory!)");
  }
  if (n > 0) {
    tracerTable.assign(static_cast<std::size_t>(n) + 1, TracerDefinition{});
    for (int i = 1; i <= n; ++i) {
      writeEntry(diagnostics, "reading parameters for tracer ", i, " ...");
      std::string line;
      const long lineStart = std::ftell(controlFile.get());
      readRestOfLine(line, "line of tracer " + std::to_string(i) + " in ");
      if (line.empty()) {
        // The file ended before this tracer's line.
        throwFatal(diagnostics, kBadTracerLine, "FATAL: error reading parameters for tracer ", i,
                   ":\nthe control file ends before its line\n(may be, the number of tracers (",
                   n, ") is wrong?");
      }
      if (line.back() == '\n') line.pop_back();
      // Each key is looked for from the start of the line: of a key given
      // twice the first is read, with a WARNING naming it.
      KeyLines keyLines(diagnostics, controlFilePath, "[substance_transport]",
                        "tracer " + std::to_string(i));
      keyLines.noteItems(line, lineStart, kTracerKeys);
      keyLines.warnAboutRepeats();
      readTracerLine(i, n, line);
      writeEntry(diagnostics, "done.");
    }
  }
  tracerCount = n > 0 ? n : 0;
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath);
  }
}

void tracer_ini_class::readTracerLine(int i, int n, const std::string& line) {
  TracerDefinition& d = tracerTable[static_cast<std::size_t>(i)];
  d.name = tracerName(line);
  for (int k = 1; k < i; ++k) {
    const std::string& other = tracerTable[static_cast<std::size_t>(k)].name;
    if (other == d.name) {
      throwFatal(diagnostics, kTracerNamesAlike,
                 "FATAL: \n----------- ERROR in substance_transport ---------\n\nsubstance #", i,
                 " and substance #", k,
                 " have the same\nfirst 3 chars (lowercase) in its name (", d.name, " <-> ",
                 other, ")\n\n--------------------------------------------------\n");
    }
  }
  auto fail = [&](const auto&... pieces) {
    throwFatal(diagnostics, kBadTracerLine, pieces...);
  };

  // Radioactivity and half-life.
  if (contains(line, "non_radioactive")) {
    d.radioactive = 0;
    d.halfTime = kNoHalfLife;
  } else if (contains(line, "radioactive")) {
    d.radioactive = 1;
    std::size_t pos = after(line, "half_time");
    if (pos == std::string::npos) {
      fail("FATAL: error in tracer_info_table tracer ", i, ": need a \"", "half_time",
           " = xxxx d\" sequence!");
    }
    pos = afterEquals(line, pos);
    if (pos == std::string::npos) {
      fail("FATAL: error reading half_time for tracer ", i, ": no \"", "half_time",
           " =\" found!");
    }
    std::string unit;
    if (!lineReal(line, pos, d.halfTime) || !lineWord(line, pos, unit)) {
      fail("FATAL: error reading ", "half_time", " for tracer ", i);
    }
    if (unit != "d") {
      fail("FATAL: error reading ", "half_time", " for tracer ", i,
           ": no \"d\" for measure found!");
    }
    if (!(d.halfTime > 0.0)) {
      fail("FATAL: error in ", "half_time", " for tracer ", i, ": must be greater than 0!");
    }
  } else {
    fail("FATAL: error reading parameters for tracer ", i, ":\n need a key word \"",
         "radioactive", "\" or \"", "non_radioactive",
         "\"\n(may be, the number of tracers (", n, ") is wrong?\n");
  }

  if (contains(line, "non_evaporating")) {
    d.evaporating = 0;
  } else if (contains(line, "evaporating")) {
    d.evaporating = 1;
  } else {
    fail("FATAL: error reading parameters for tracer ", i, ":\n need a key word \"",
         "evaporating", "\" or \"", "non_evaporating",
         "\"\n(may be, the number of tracers (", n, ") is wrong?");
  }

  // Position of the value after "<key> =", or a failure naming the key.
  auto valueOf = [&](const char* key) {
    std::size_t pos = after(line, key);
    if (pos == std::string::npos) {
      fail("FATAL: error reading parameters for tracer ", i, ":\nneed a key word \"", key,
           " = xxxx\"");
    }
    pos = afterEquals(line, pos);
    if (pos == std::string::npos) {
      fail("FATAL: error reading ", key, " for tracer ", i, ": no \"", key, " =\" found!");
    }
    return pos;
  };

  std::size_t pos = valueOf("min_conc");
  if (!lineReal(line, pos, d.minConc)) fail("FATAL: error reading ", "min_conc", " for tracer ", i);

  // A value that cannot be read is an error like every other unreadable
  // value; only the unit is optional (none counts as kg/kg).
  pos = valueOf("max_conc");
  if (!lineReal(line, pos, d.maxConc)) fail("FATAL: error reading ", "max_conc", " for tracer ", i);
  std::string unit;
  if (lineWord(line, pos, unit) && !isConcentrationUnit(unit)) {
    fail("FATAL: error reading max_conc for tracer ", i,
         ":\nwrong measure (only mg/l, g/l or kg/kg resp. no measure are allowed!)\nread here: ",
         unit);
  }

  pos = valueOf("soilini");
  if (!lineReal(line, pos, d.soilIni)) fail("FATAL: error reading ", "soilini", " for tracer ", i, "!");
  pos = valueOf("gwini");
  if (!lineReal(line, pos, d.gwIni)) fail("FATAL: error reading ", "gwini", " for tracer ", i, "!");

  // "<key> =" (one blank before "=", the key a whole word) followed by an
  // integer.
  auto readCode = [&](const char* key, int& target) {
    std::size_t at = after(line, std::string(key) + " =");
    if (at == std::string::npos) {
      fail("FATAL: error reading ", key, " for tracer ", i, ":\nneed a key word \"", key,
           " = xxxx\"");
    }
    if (!lineInt(line, at, target)) fail("FATAL: error reading ", key, " for tracer ", i, "!");
  };
  readCode("statcode", d.statCode);
  readCode("gridcode", d.gridCode);

  // "<key> =" followed by one word.
  auto readText = [&](const char* key, std::string& target) {
    std::size_t at = after(line, std::string(key) + " =");
    if (at == std::string::npos) {
      fail("FATAL: error reading ", key, " for tracer ", i, ":\nneed a key word \"", key,
           " = xxxx\"");
    }
    if (!lineWord(line, at, target)) fail("FATAL: error reading ", key, " for tracer ", i, "!");
  };
  readText("path", d.path);
  readText("statext", d.statExt);
  readText("gridext", d.gridExt);
}

void tracer_ini_class::deleteModule() {
  tracerTable.clear();
  tracerTable.shrink_to_fit();
  tracerCount = 0;
  modelobject::deleteModule();
}
