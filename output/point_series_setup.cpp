// Special output set-up: the section, the file blocks, the entities and the
// header lines of every file.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "core/file_handle.h"
#include "core/key_lines.h"
#include "core/run_files.h"
#include "core/interrupt_handling.h"
#include "core/text_helpers.h"
#include "output/point_series_output.h"
#include "output/section_blocks.h"

namespace {

// Between a block's items: blanks and the semicolons that end the items.
const std::string kBlanksAndSemicolons = std::string(kBlankCharacters) + ";";

// A value of the section that cannot be read.
constexpr int kSectionError = 104;

// Grid names of fluxes, which are summed over the sub-steps of a step.
constexpr const char* kSummedGridNames[] = {
    "baseflow",           "irrigation_amounts",    "macropore_infiltration",
    "groundwater_recharge", "Capillar_Uprise",     "Percolation",
    "DirectRunoffSiltingUp", "directflow",         "interflow",
    "infiltration_excess", "total_infiltration",   "drainage_flow",
    "river_infiltration", "river_exfiltration",    "q_down",
    "SurfaceRoutingFluxes", "SurfaceRoutingHead",  "SurfaceRoutingQIn",
    "SurfaceRoutingQOut", "gw_flow_x_",            "gw_flow_y_",
    "gw_leakage_"};

// The value text of a list key: after the "=" of the key's last item (the
// key as a whole word before "=", as every reader of keys finds it), up to
// the next ";" (or the end). Empty when the key has no item.
std::string listValueText(const std::string& text, const std::string& key) {
  std::size_t at = std::string::npos;
  // Each search resumes one character behind the previous hit, so the loop ends with the last item
  // of the key.
  for (std::size_t next = keyItemPosition(text, key); next != std::string::npos;
       next = keyItemPosition(text, key, next + 1)) {
    at = next;
  }
  if (at == std::string::npos) return {};
  const std::size_t equals = text.find('=', at + key.size());
  // Cuts "Xcoords = 150, 250; Ycoords = 50, 50;" to " 150, 250" for the key Xcoords. Without a
  // closing semicolon the value runs to the end of the text.
  const std::size_t end = text.find(';', equals + 1);
  return text.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1);
}

[[noreturn]] void throwNotANumber(DiagnosticsStream* diagnostics, const std::string& key,
                                  const std::string& piece) {
  throwFatal(diagnostics, kSectionError, "FATAL: Error in section [special_output]: value \"",
             piece, "\" of ", key, " is not a number");
}

[[noreturn]] void throwOutside(DiagnosticsStream* diagnostics, const char* axis, double value,
                               std::size_t point, const std::string& gridName) {
  // The point number is the 0-based index in the coordinate list, so the first point is reported
  // as point 0.
  throwFatal(diagnostics, 1008, "FATAL: Error in section [special_output]: ", axis,
             "-coordinate ", value, ", defined as point ", static_cast<long>(point),
             " for entity ", gridName, ", is located outside the actual grid.");
}

// The items of a file block and of an entity; the readers find each key
// anywhere in the text, so anything else in a block would be passed over.
const std::vector<std::string> kFileItems = {"filename", "header"};
// A new entity key has to be added here as well as in parse(), or strayBlockText() rejects the
// blocks that use it.
const std::vector<std::string> kEntityItems = {"ID", "Symbol", "Xcoords", "Ycoords", "Level"};

// The first text of a file block that is no item the block can hold: at the
// top level "filename = ...;", "header = ...;" and "entity { ... }", inside
// an entity its items; npos when there is none. `what` receives the text.
std::size_t strayBlockText(const std::string& block, std::string& what) {
  // Text without "=" yields an empty key, which is in neither list and so counts as stray.
  const auto itemKey = [](const std::string& item) {
    const std::size_t equals = item.find('=');
    return equals == std::string::npos ? std::string() : trimBlanks(item.substr(0, equals));
  };
  const auto known = [](const std::vector<std::string>& keys, const std::string& key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // The block's own braces: its first "{" opens it (the first line opens it
  // whatever it holds, so text before that brace is no item either).
  std::size_t at = block.find('{');
  // From here on, at stands just behind the opening brace, or at 0 when the block has none.
  if (at == std::string::npos) at = 0; else ++at;
  const std::size_t blanks = firstNonBlank(block);
  // Compares with the position of the brace itself, at - 1. For "x { ..." the brace is at 2 and
  // the first text at 0, so "x" is reported; with nothing before the brace both positions are
  // equal and the test fails.
  if (blanks != std::string::npos && blanks < at - (at > 0 ? 1 : 0)) {
    what = trimBlanks(block.substr(blanks, at - 1 - blanks));
    return blanks;
  }
  // Each pass skips blanks and semicolons, then handles one thing: the closing brace, an entity or
  // a plain item. The order of the tests matters, because an entity is not ended by a semicolon.
  while (at < block.size()) {
    at = block.find_first_not_of(kBlanksAndSemicolons, at);
    if (at == std::string::npos) break;
    if (block[at] == '}') {  // the end of the block: nothing may follow
      const std::size_t after = block.find_first_not_of(kBlanksAndSemicolons, at + 1);
      if (after == std::string::npos) break;
      what = trimBlanks(block.substr(after));
      return after;
    }
    if (block.compare(at, 6, "entity") == 0) {
      const std::size_t open = block.find('{', at);
      const std::size_t close = open == std::string::npos ? open : block.find('}', open);
      // The first test also covers a missing "{", so the substr behind it is reached only with a
      // valid open. The comparison above matches a prefix, hence "entity2 {" leaves the text "2"
      // before the brace and is rejected.
      if (close == std::string::npos || !trimBlanks(block.substr(at + 6, open - at - 6)).empty()) {
        // Reports just the rest of the line. If no line break follows, the count becomes very
        // large and substr stops at the end of the block.
        what = trimBlanks(block.substr(at, block.find('\n', at) - at));
        return at;
      }
      for (std::size_t from = open + 1; from < close;) {
        // Capping at the closing brace lets the last item of an entity go without its semicolon.
        const std::size_t end = std::min(block.find(';', from), close);
        const std::string item = trimBlanks(block.substr(from, end - from));
        if (!item.empty() && !known(kEntityItems, itemKey(item))) {
          what = item;
          // Points at the item itself, not at the blanks before it, so the reported place falls on
          // the right line.
          return firstNonBlank(block, from);
        }
        from = end + 1;
      }
      at = close + 1;
      continue;
    }
    // npos is the largest value of its type, so the minimum picks whichever terminator exists.
    const std::size_t end = std::min(block.find(';', at), block.find_first_of("{}", at));
    const std::string item = trimBlanks(block.substr(at, end - at));
    if (!known(kFileItems, itemKey(item))) {
      what = item;
      return at;
    }
    // The terminator is left for the next pass, which skips a semicolon and recognizes "}". A "{"
    // in this place gives an empty item, which is returned as stray, so the loop cannot stand
    // still.
    at = end;
  }
  return std::string::npos;
}

}  // namespace

int parseDoubleList(DiagnosticsStream* diagnostics, const std::string& text,
                    const std::string& key, std::vector<double>& target) {
  target.clear();
  for (const std::string& piece : listWords(listValueText(text, key))) {
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an older value would reject a
    // good number.
    errno = 0;
    const double value = std::strtod(piece.c_str(), &end);
    // The whole piece has to be a number: "2.5x" stops at the x, "1e999" overflows, and "nan" or
    // "inf" convert but are not finite.
    if (end == piece.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(value)) {
      throwNotANumber(diagnostics, key, piece);
    }
    target.push_back(value);
  }
  return static_cast<int>(target.size());
}

int parseIntList(DiagnosticsStream* diagnostics, const std::string& text, const std::string& key,
                 std::vector<int>& target) {
  target.clear();
  for (const std::string& piece : listWords(listValueText(text, key))) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(piece.c_str(), &end, 10);
    // Where long has 64 bits, 3000000000 converts without ERANGE, so the int limits are tested
    // separately. "12.5" fails because the conversion stops at the point.
    if (end == piece.c_str() || *end != '\0' || errno == ERANGE || value < INT32_MIN ||
        value > INT32_MAX) {
      throwNotANumber(diagnostics, key, piece);
    }
    target.push_back(static_cast<int>(value));
  }
  return static_cast<int>(target.size());
}

// Reads the keys, checks that the counts agree, turns coordinates into cells and only then looks
// up the grid. An unknown grid does not stop the run here; gridIndex simply stays 0.
std::unique_ptr<SpecialOutputEntity> SpecialOutputEntity::parse(
    SpecialOutputFile* file, DiagnosticsStream* diagnostics, const std::string& text,
    GridRegistry* registry, const PointGridGeometry& geometry, int substepCount) {
  auto entity = std::make_unique<SpecialOutputEntity>();
  SpecialOutputEntity& e = *entity;
  e.diagnostics = diagnostics;
  e.file = file;
  e.registry = registry;
  e.geometry = geometry;
  e.substepCount = substepCount;
  extractKeyValueString(text, "ID", e.gridName);
  extractKeyValueString(text, "Symbol", e.symbol);
  parseDoubleList(diagnostics, text, "Xcoords", e.xCoordinates);
  parseDoubleList(diagnostics, text, "Ycoords", e.yCoordinates);
  parseIntList(diagnostics, text, "Level", e.levels);

  if (e.xCoordinates.size() != e.yCoordinates.size()) {
    throwFatal(diagnostics, 1006,
               "FATAL: Error in section [special_output]: count of X coordinates dos not match "
               "the number of Y coordinates for entity ",
               e.gridName);
  }
  if (!e.levels.empty() && e.levels.size() != e.xCoordinates.size()) {
    throwFatal(diagnostics, 1007,
               "FATAL: Error in section [special_output]: number of levels dos not match the "
               "number of X and Y coordinates for entity ",
               e.gridName, ". EIther each point has a level or none has.");
  }

  // A point on a border between two cells belongs to the cell left of it
  // and to the cell above it; a point on the grid's own left or top edge
  // belongs to the first column or row.
  const double cs = geometry.cellsize;
  const double top = geometry.yllcorner + geometry.nrows * cs;
  for (std::size_t k = 0; k < e.xCoordinates.size(); ++k) {
    const double x = e.xCoordinates[k];
    // With xllcorner = 0 and cellsize = 100, x = 150 gives ceil(1.5) = 2, and x = 200, on a
    // border, also gives 2. x = 0 would give 0 and is set to 1 below.
    double column = std::ceil((x - geometry.xllcorner) / cs);
    if (x == geometry.xllcorner) column = 1.0;
    // Tested on the double before the cast, since converting a value too large for int is
    // undefined. Written as a negation so that NaN fails too.
    if (!(column >= 1.0 && column <= geometry.ncols)) {
      throwOutside(diagnostics, "x", x, k, e.gridName);
    }
    e.columns.push_back(static_cast<int>(column));
  }
  for (std::size_t k = 0; k < e.yCoordinates.size(); ++k) {
    const double y = e.yCoordinates[k];
    // Rows count from the top while y grows upwards. With 3 rows, yllcorner = 0 and cellsize =
    // 100, y = 50 gives row 3 and y = 100 gives row 2; the top edge y = 300 would give 0 and is
    // set to 1.
    double row = geometry.nrows - std::floor((y - geometry.yllcorner) / cs);
    if (y == top) row = 1.0;
    if (!(row >= 1.0 && row <= geometry.nrows)) {
      throwOutside(diagnostics, "y", y, k, e.gridName);
    }
    e.rows.push_back(static_cast<int>(row));
  }
  e.pointCount = static_cast<int>(e.columns.size());

  if (file != nullptr && file->owner != nullptr) {
    e.gridIndex = file->owner->gridIndexByName(e.gridName);
  }

  // With a single sub-step there is nothing to add up, so even flux grids are written as they are.
  if (substepCount > 1) {
    for (const char* name : kSummedGridNames) {
      // A match anywhere in the name is enough: "gw_flow_x_" covers names that go on with a layer
      // number, and a new grid whose name contains "baseflow" will be summed as well.
      if (e.gridName.find(name) != std::string::npos) {
        e.summing = true;
        e.aggregationMode = 1;
        break;
      }
    }
  }
  return entity;
}

SpecialOutputClass::SpecialOutputClass(int& error, DiagnosticsStream* diagnosticsStream,
                                       StatisticsRegistry* /*statisticsRegistry*/,
                                       int /*statisticsRegistrySize*/, const std::string& name,
                                       const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings, false) {
  // Leaves error as the base class set it; without an open section the object stays empty, with no
  // files.
  if (error != 0 || !hasOpenSection()) return;
  try {
    // The MPI grids are optional: they are taken from the registry only if not set already, and
    // stay null when it lacks them.
    if (mpiRegionGrid == nullptr) {
      if (const int index = isGridPresent("MPIRegions", false); index > 0) {
        mpiRegionGrid = (*gridRegistry)[index].data;
      }
    }
    if (mpiHelperGrid == nullptr) {
      if (const int index = isGridPresent("MPIHelper", false); index > 0) {
        mpiHelperGrid = (*gridRegistry)[index].data;
      }
    }
    std::string line;
    // The position is taken before the line is read, so that messages about the value can point at
    // its line.
    const long lineStart = std::ftell(controlFile.get());
    readRestOfLine(line, "numfiles");
    const bool counted = extractKeyValueInt(line, "numfiles", fileCount);
    markValueRead(lineStart);
    if (!counted) {
      // "abc", "nan" or "2,5": no count of file blocks.
      const std::size_t equals = line.find('=');
      // Isolates the faulty word for the message: "numfiles = 2,5;" is cut to " 2,5" and yields
      // "2,5". A line without "=" is used whole.
      const std::string value = equals == std::string::npos ? line : line.substr(equals + 1);
      std::string word;
      std::istringstream(value.substr(0, value.find(';'))) >> word;
      throwWordOutOfRange(word, "numfiles", range::atLeast(0), kSectionError);
    }
    // A count of file blocks.
    requireReadValue(fileCount, range::atLeast(0), "numfiles", kSectionError);

    PointGridGeometry geometry;
    geometry.ncols = ncols;
    geometry.nrows = nrows;
    geometry.firstRow = firstRow;
    geometry.lastRow = lastRow;
    geometry.xllcorner = xllcorner;
    geometry.yllcorner = yllcorner;
    geometry.cellsize = cellsize;
    for (int i = 0; i < fileCount; ++i) {
      const long blockStart = std::ftell(controlFile.get());
      const std::string block = readSectionBlock(*this, "a file block of [special_output]");
      std::string stray;
      const std::size_t strayAt = strayBlockText(block, stray);
      if (strayAt != std::string::npos) {
        // An offset in the block is added to a position in the file, which fits only as long as
        // block holds the text exactly as it stands in the control file.
        markValueRead(blockStart + static_cast<long>(strayAt));
        throwFatal(diagnostics, kSectionError, "FATAL: ",
                   controlFilePlace("file block " + std::to_string(i + 1)), ": the text \"",
                   stray, "\" is no item of a file block; a block holds filename = <file>;, "
                   "header = <word>; and entity { ID = ...; Symbol = ...; Xcoords = ...; "
                   "Ycoords = ...; Level = ...; } items");
      }
      // Done before the block is parsed, so the warning appears even if an item then stops the
      // set-up.
      warnAboutRepeatedKeys(block, blockStart, i + 1);
      // The header of a file is written while its block is read, so a failure in the third block
      // leaves the first two files already created.
      files.push_back(readFileBlock(*this, diagnostics, block, gridRegistry, geometry,
                                    defaultOutputDirectory, substepCount));
    }
    closeControlFile();
  } catch (int code) {
    error = code;
  } catch (const std::exception& e) {
    // A missing ID or Symbol arrives here as std::out_of_range. No exception leaves the
    // constructor; the caller has to look at error.
    writeEntry(diagnostics, "FATAL: Error in section [special_output]: ", e.what());
    error = 104;
  } catch (...) {
    error = 104;
  }
}

// Frees the files without writing, as SpecialOutputFile has no destructor of its own; buffered
// rows have to be flushed beforehand.
SpecialOutputClass::~SpecialOutputClass() = default;

void SpecialOutputClass::warnAboutRepeatedKeys(const std::string& block, long blockStart,
                                               int number) const {
  // The file's keys and the scalar keys of an entity are read from their
  // first occurrence, the lists of an entity from their last.
  const auto warn = [&](const std::string& entry, std::size_t from, std::size_t to,
                        const std::vector<std::string>& keys) {
    KeyLines keyLines(diagnostics, controlFilePath, "[special_output]", entry, kSectionError);
    // Positions in the piece are shifted by from, so the lines named are those of the control file
    // and not of the piece.
    keyLines.noteItems(block.substr(from, to - from), blockStart + static_cast<long>(from), keys,
                       {"Xcoords", "Ycoords", "Level"});
    keyLines.warnAboutRepeats();
  };
  const std::string file = "file block " + std::to_string(number);
  // The text of the entities is included, but their keys are not in kFileItems.
  warn(file, 0, block.size(), kFileItems);
  // Each entity is the text from a "{" to the next "}", as the file block
  // is cut into its entities.
  int entity = 0;
  for (std::size_t at = 0; block.find("entity", at) != std::string::npos;) {
    const std::size_t open = block.find('{', at);
    if (open == std::string::npos) break;
    // An entity without "}" runs to the end of the block. The next search then starts past the
    // end, finds nothing and ends the loop.
    const std::size_t close = std::min(block.find('}', open), block.size());
    warn(file + ", entity " + std::to_string(++entity), open, close, kEntityItems);
    at = close + 1;
  }
}

int SpecialOutputClass::gridIndexByName(const std::string& name) const {
  // Without a registry the answer is 0, the same as for an unknown grid.
  return gridRegistry != nullptr ? isGridPresent(name, true) : 0;
}

std::unique_ptr<SpecialOutputFile> SpecialOutputClass::readFileBlock(
    SpecialOutputClass& owner, DiagnosticsStream* diagnostics, const std::string& block,
    GridRegistry* registry, const PointGridGeometry& geometry,
    const std::string* outputDirectory, int substepCount) {
  auto file = std::make_unique<SpecialOutputFile>();
  SpecialOutputFile& f = *file;
  f.diagnostics = diagnostics;
  f.registry = registry;
  // Must be set before the entities are parsed, since parse() finds the grid through file->owner.
  // The entities also keep a pointer to the file, which stays valid because only the unique_ptr is
  // moved.
  f.owner = &owner;
  f.substepCount = substepCount;
  extractKeyValueString(block, "header", f.header);
  extractKeyValueString(block, "filename", f.fileName);
  prefixDirectory(outputDirectory, f.fileName);

  // The entities are taken out of a copy; the loop relies on extractBraceBlock() removing from it
  // the piece it returns.
  std::string working = block;
  while (working.find("entity") != std::string::npos) {
    const std::string piece = extractBraceBlock(working);
    f.entities.push_back(
        SpecialOutputEntity::parse(&f, diagnostics, piece, registry, geometry, substepCount));
  }

  for (const auto& entity : f.entities) f.columnCount += entity->pointCount;
  // 8 bytes per value, including the unused element 0, and 32 for the four date fields. Three
  // columns give 8 * 4 + 32 = 64 bytes, hence 2097152 / 64 = 32768 rows.
  const std::int64_t rowBytes = 8 * (static_cast<std::int64_t>(f.columnCount) + 1) + 32;
  // A row larger than the whole buffer still gets room for one.
  f.capacity = std::max<std::int64_t>(1, kSpecialOutputBufferBytes / rowBytes);
  // One element more than the capacity, because rows are used from index 1. All value vectors get
  // their full size here, so columns can be stored by index.
  f.rows.resize(static_cast<std::size_t>(f.capacity) + 1);
  for (SpecialOutputRow& row : f.rows) {
    row.values.assign(static_cast<std::size_t>(f.columnCount) + 1, 0.0);
  }
  f.writeHeader(owner.runFiles);
  return file;
}

void SpecialOutputFile::writeHeader(RunFiles& runFiles) {
  // Has to precede the opening, as mode "w" would already have emptied a file the run still needs
  // as input.
  runFiles.guardOutput(diagnostics, fileName);
  ignoreSigint();
  FileHandle handle = openFile(fileName, "w");
  if (!handle) {
    throwFatal(diagnostics, 1007, "FATAL: error opening file for special output of file\n",
               fileName, "\n-> check file name, disk space or user rights");
  }
  std::FILE* out = handle.get();
  std::fprintf(out, "YY\tMM\tDD\tHH");
  for (const auto& e : entities) {
    for (int k = 0; k < e->pointCount; ++k) {
      const auto i = static_cast<std::size_t>(k);
      // Labels a point as symbol/column/row, for example "S/2/3", with "/level" added for stacks.
      // Labels follow the order of the entities and, within each, of its points.
      std::fprintf(out, "\t%s/%d/%d", e->symbol.c_str(), e->columns[i], e->rows[i]);
      if (!e->levels.empty()) std::fprintf(out, "/%d", e->levels[i]);
    }
  }
  std::fprintf(out, "\n%s\nYY\tMM\tDD\tHH", header.c_str());
  for (const auto& e : entities) {
    for (int k = 0; k < e->pointCount; ++k) {
      const auto i = static_cast<std::size_t>(k);
      // %lg keeps six significant digits, so a coordinate of 683251.3 is labelled 683251.
      std::fprintf(out, "\t%s/%lg/%lg", e->symbol.c_str(), e->xCoordinates[i],
                   e->yCoordinates[i]);
      if (!e->levels.empty()) std::fprintf(out, "/%d", e->levels[i]);
    }
  }
  std::fprintf(out, "\n");
  // Output is buffered, so a full disk may show up only when the file is closed.
  if (!closeFile(handle)) {
    throwFatal(diagnostics, 1007, "FATAL: error opening file for special output of file\n",
               fileName, "\n-> check file name, disk space or user rights");
  }
  rearmSigintHandler();
}
