// Construction, control-file reading, the common errors, the running
// statistic and the small helpers of every model object.

#include "core/model_object.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

#include "core/control_file_origin.h"
#include "core/control_file_scan.h"
#include "core/run_files.h"
#include "core/text_helpers.h"
#include "core/netcdf_grid.h"
#include "core/parallel_rows.h"

namespace {

// Longest word written back after a value that could not be read.
constexpr std::size_t kMaxEchoedWordLength = 1007;
// Characters of an over-long text shown in its message.
constexpr std::size_t kShownHeadLength = 80;
// A section token is compared with first words of at most this length.
constexpr std::size_t kMaxFirstWordLength = kMaxLineLength - 1;

// The mean when the weight sum is not above 0, and the standard deviation when it is not above 2.
constexpr double kNoStatistic = -9999.0;
// A start-state value outside what the model can start from.
constexpr int kStartStateValueError = 22;

// A real number as the messages show it (NaN and infinities as "nan", "inf").
std::string realText(double value) {
  // "%g" writes six significant digits, so a value such as -1.23457e-308 takes 13 characters and
  // fits well within the buffer.
  char text[32] = {};
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A text of up to 80 characters comes back unchanged. One of 81 comes back as its first 80 and
// "...", so a damaged file cannot flood the log.
std::string head(const std::string& text) {
  if (text.size() <= kShownHeadLength) return text;
  return text.substr(0, kShownHeadLength) + "...";
}

}  // namespace

// Copies the settings but opens nothing: controlFile stays closed until openControlFile is called,
// and the grid geometry, registry and tables keep their defaults until someone sets them. The
// directories and the HRU list are kept as pointers and `runFiles` as a reference, so what they
// refer to must outlive this object.
modelobject::modelobject(DiagnosticsStream* diagnosticsStream,
                         const std::string& controlFilePathArgument,
                         RunFiles& runFilesArgument, const ModelObjectOptions& options)
    : controlFilePath(controlFilePathArgument),
      writeAsciiGrids(options.writeAsciiGrids),
      writeDoubleGrids(options.writeDoubleGrids),
      writeNetcdfGrids(options.writeNetcdfGrids),
      defaultOutputDirectory(options.defaultOutputDirectory),
      initialStateDirectory(options.initialStateDirectory),
      runFiles(runFilesArgument),
      spinUpSwitch(options.spinUpSwitch),
      hruList(options.hruList),
      netCdfWriter(std::make_unique<NetCdfGridWriter>(diagnosticsStream)),
      netCdfReader(std::make_unique<NetCdfGridReader>(diagnosticsStream)) {
  // These two members are inherited, and a constructor's initializer list can name only its own
  // class's members, so they are assigned here.
  diagnostics = diagnosticsStream;
  statusWord = 0;
}

modelobject::~modelobject() { statusWord = 0; }

// --- model log, time ---------------------------------------------------------

void modelobject::appendToModelLog(int /*unused*/, const std::string& text) {
  // With several processes only rank 0 writes; the others return before touching a file.
  if (mpiRank != 0) return;
  FileHandle log = openFile("modell_" + std::to_string(mpiRank) + ".log", "a");
  // A log that gives no handle costs the entry but does not stop the run.
  if (!log) return;
  const std::time_t now = std::time(nullptr);
  char stamp[64] = {};  // ctime text: 25 characters with its line feed
  if (ctime_r(&now, stamp) == nullptr) stamp[0] = '\0';
  // The stamp ends with its own line feed, so an entry takes two lines: the time, then ": " and
  // the text.
  std::fputs(stamp, log.get());
  std::fputs(": ", log.get());
  std::fputs(text.c_str(), log.get());
  std::fputc('\n', log.get());
  closeFile(log);
}

void modelobject::setEndTime(std::int64_t year, std::int64_t month, std::int64_t day,
                             std::int64_t hour) {
  // ModelDate lists its fields from hour to year, the reverse of this method's parameters.
  // Swapping two of them would still compile.
  endDate = ModelDate{hour, day, month, year};
  // The key is derived from endDate, so whoever changes the date must renew the key with it.
  endDateKey = dateKey(endDate);
}

// --- errors -----------------------------------------------------------------

void modelobject::throwControlFileError(const std::string& what, const std::string& where) const {
  // `where` is followed by "not found!" without a blank between them; a caller that wants one ends
  // its text with it, as findSection does.
  throwFatal(diagnostics, 17, "FATAL: error in control file, ", what, "; ", where, "not found!");
}

void modelobject::throwWriteError(const std::string& fileName, int number) const {
  throwFatal(diagnostics, 18, "FATAL: write error ", fileName, " ! (", number, ")");
}

void modelobject::throwReadError(const std::string& fileName, int number) const {
  throwFatal(diagnostics, 19, "FATAL: read error ", fileName, " ! (", number, ")");
}

void throwInvalidDate() { throw 150; }

void modelobject::throwTooLongText(const std::string& text, std::size_t limit,
                                   const std::string& what, const std::string& where) const {
  writeEntry(diagnostics, "--> In .", "\n", "  text longer than ", static_cast<long long>(limit),
             " characters in Halvo control file: ", head(text));
  throwControlFileError(what, where);  throw 17;  // not reached: the call above throws
}

// Echoes the next word in the log, then leaves the stop to throwValueNotFound. That method peeks
// at the same word again, which works because peekWord puts the file back where it was.
void modelobject::throwUnreadableValue(const std::string& description) {
  writeEntry(diagnostics, "--> In .", "\n", "  Next line in Halvo control file: ");
  const std::string word = peekWord();
  if (word.size() > kMaxEchoedWordLength) {
    writeEntry(diagnostics, word.substr(0, kMaxEchoedWordLength), "... (",
               static_cast<long long>(word.size()), " characters)");
  } else {
    writeEntry(diagnostics, word);
  }
  throwValueNotFound(description);
}

// Reads ahead to the next word and then returns to the starting position, so the caller's next
// read sees the same text. Both outputs get their defaults first, so the early returns for a
// closed file or a failed ftell leave false and -1.
std::string modelobject::peekWord(bool* beginsLine, long* start) {
  if (beginsLine != nullptr) *beginsLine = false;
  if (start != nullptr) *start = -1;
  std::FILE* file = controlFile.get();
  if (file == nullptr) return std::string();
  const long at = std::ftell(file);
  if (at < 0) return std::string();
  // The word begins a line when only blanks stand between it and a line
  // feed (or the start of the file).
  bool lineStart = at == 0;
  // The byte before the position decides. After a whole line was read it is a line feed, so the
  // next word begins a line; after only the first value of "12 abc" it is "2", so "abc" does not.
  if (at > 0 && std::fseek(file, at - 1, SEEK_SET) == 0) lineStart = std::fgetc(file) == '\n';
  std::fseek(file, at, SEEK_SET);
  int c = std::fgetc(file);
  // Blanks include line feeds, so the search runs on over empty lines, and passing one line feed
  // is enough to make the word the first of its line.
  for (; c != EOF && isBlankCharacter(static_cast<char>(c)); c = std::fgetc(file)) {
    if (c == '\n') lineStart = true;
  }
  std::string word;
  long wordStart = -1;
  if (c != EOF) {
    // fgetc has already moved past the word's first character, hence the step back by one.
    wordStart = std::ftell(file) - 1;
    std::ungetc(c, file);
    control_file::readWord(file, word, kMaxEchoedWordLength);
  }
  // Looking ahead may have run into the end of the file; without this and the seek, later readers
  // would meet a stream that already seems finished.
  std::clearerr(file);
  std::fseek(file, at, SEEK_SET);
  if (beginsLine != nullptr) *beginsLine = lineStart && !word.empty();
  // When no word follows, the start is the position the caller had, not the end of the blanks.
  if (start != nullptr) *start = wordStart < 0 ? at : wordStart;
  return word;
}

// Tells three cases apart by the next word: none left, a section header, or a text that is not the
// expected value. The file is only peeked at, so the position reported is that of the word found.
void modelobject::throwValueNotFound(const std::string& description) {
  bool beginsLine = false;
  long start = -1;
  const std::string word = peekWord(&beginsLine, &start);
  std::string found;
  if (word.empty()) {
    // The end of the file: named on the file's last line.
    if (start > 0) --start;
    found = "the file ends before it";
  } else if (beginsLine && word.front() == '[') {
    // Only a "[" word that begins its line counts as a header; the same word after other text on
    // the line is reported as text found.
    found = "the section ends before it; the next line is the header " + head(word) +
            " of the next section";
  } else {
    found = "the text found there is \"" + head(word) + "\"";
  }
  // Calls the free function with the peeked position. The member of the same name would use
  // valueEndPosition, which still belongs to the value read before this one.
  throwFatal(diagnostics, 17, "FATAL: error in control file, ", description, "; ", moduleName,
             "not found!\n",
             ::controlFilePlace(controlFilePath, sectionFound, start, trimBlanks(description)),
             ": ", found);
}

// Here the line has already been consumed, so peeking would show the line after it. The place
// comes from valueEndPosition instead, which the caller must have set with markValueRead.
void modelobject::throwValueNotFoundOnLine(const std::string& description,
                                           const std::string& item,
                                           const std::string& found) const {
  throwFatal(diagnostics, 17, "FATAL: error in control file, ", description, "; ", moduleName,
             "not found!\n", controlFilePlace(item), ": ", found);
}

// Needed before text values only: "[soil]" is a perfectly good word and would be taken as a name,
// whereas a number scan fails on the "[" by itself. The header stays unread.
void modelobject::requireWithinSection(const std::string& description) {
  bool beginsLine = false;
  const std::string word = peekWord(&beginsLine);
  if (beginsLine && !word.empty() && word.front() == '[') throwValueNotFound(description);
}

// The common exit of the scans: it returns only for `ok`, so code after a call may rely on the
// value. `text` and `limit` serve only the messages for values that are not finite or too long.
void modelobject::checkScan(control_file::ScanStatus status, const std::string& text,
                            std::size_t limit, const std::string& description, bool explain) {
  using control_file::ScanStatus;
  switch (status) {
    case ScanStatus::ok:
      return;
    case ScanStatus::notFinite:
      // The value can be read, but no model arithmetic can use it.
      markValueRead();
      // The place is that of the value just marked; without the mark it would name the line of an
      // earlier value.
      throwFatal(diagnostics, 17, "FATAL: ", controlFilePlace(description), ": the value ", text,
                 " is not a finite number; ", range::finite().text());
    case ScanStatus::tooLong:
      throwTooLongText(text, limit, description, moduleName);
    case ScanStatus::outOfRange:  // integers report it themselves (readWholeNumber)
      throwControlFileError(description, moduleName);
    case ScanStatus::partNumber:  // real numbers report it themselves (checkRealScan)
    case ScanStatus::noMatch:
    case ScanStatus::endOfFile:
      break;
  }
  // Single-value readers set `explain` and get the extra log entry with the next word; two-value
  // readers leave it clear. Both ways end in throwValueNotFound with code 17.
  if (explain) throwUnreadableValue(description);
  throwValueNotFound(description);
}

// --- control-file reading ------------------------------------------------------

void modelobject::requireListItem(const std::string& item, const std::string& section,
                                  int position, int count, const std::string& items) const {
  // An empty item passes. `position` counts from 1 and is that of the item just read, so position
  // - 1 items came before it: with a count of 5 and a header as third item, the message says the
  // list holds 2.
  if (item.empty() || item.front() != '[') return;
  throwFatal(diagnostics, 17, "FATAL: error in control file: ", section, " lists ", position - 1,
             " ", items, " before the next section ", item, ", fewer than their count of ", count);
}

void modelobject::openControlFile() {
  // Tested before opening, so an over-long path ends with code 17 and its first characters instead
  // of code 28.
  if (controlFilePath.size() > kMaxLineLength) {
    throwTooLongText(controlFilePath, kMaxLineLength, "path of the control file for ", moduleName);
  }
  controlFile = openFile(controlFilePath, "r");
  if (!controlFile) throwFatal(diagnostics, 28, "FATAL: error opening ", controlFilePath);
}

// Searches from the start of the file each time, so sections may be asked for in any order and the
// first line with the token wins. On success the file stands on the line below the header, ready
// for readValue.
bool modelobject::findSection(const std::string& token, bool report) {
  std::FILE* file = controlFile.get();
  bool found = false;
  if (file != nullptr) {
    noteSectionSearched(controlFilePath, token);
    // Must come before the rewind, while the file still stands where reading of the previous
    // section stopped.
    controlFile.endSection();
    std::rewind(file);
    std::string word;
    int count = 1;
    // Ends on a match, at the end of the file or after a failed word scan, which sets `count` to
    // -1.
    while (word != token && !std::feof(file) && count > 0) {
      const control_file::ScanStatus status =
          control_file::readWord(file, word, kMaxFirstWordLength);
      if (status == control_file::ScanStatus::tooLong) {
        // The length is written out in this text, so it has to change together with kMaxLineLength
        // (2400 - 1 = 2399).
        throwTooLongText(word, kMaxFirstWordLength, token,
                         "(line with a word longer than 2399 characters) ");
      }
      count = status == control_file::ScanStatus::ok ? 1 : -1;
      // Whatever follows the first word is ignored, however long it is.
      control_file::skipRestOfLine(file);
    }
    // The end-of-file flag decides, not the word. A token on a last line without line end also
    // sets the flag and counts as missing; throwMissingSection has its own message for that.
    found = !std::feof(file);
  }
  if (found) {
    // Set only on success, so after a quiet miss the messages still name the section found before.
    sectionFound = token;
    controlFile.enterSection(controlFilePath, token, std::ftell(file));
  }
  if (!found && report) throwMissingSection(token);
  return found;
}

// Goes through the file a second time, compares each header with the token by edit distance and
// names the closest, so that a misspelt header is easy to spot. For "[soil]" a header "[soils]"
// has distance 1.
void modelobject::throwMissingSection(const std::string& token) {
  // The section names of the file, each with its line in the copy.
  std::string nearest;
  int nearestLine = 0;
  std::size_t nearestDistance = std::string::npos;
  if (std::FILE* file = controlFile.get()) {
    // Also clears the end-of-file flag that the failed search left set.
    std::rewind(file);
    std::string line;
    int lineNumber = 0;
    // A line keeps its line feed, so an empty line of the file still has one character; only the
    // end of the file gives an empty text. npos lifts the length limit, since a long line must not
    // hide the error being reported.
    while (control_file::readRestOfLine(file, line, std::string::npos), !line.empty()) {
      ++lineNumber;
      const std::size_t start = firstNonBlank(line);
      if (start == std::string::npos || line[start] != '[') continue;
      const std::size_t end = line.find_first_of(kBlankCharacters, start);
      // A header that runs to the end of the text has no blank after it; `end` is then npos, which
      // substr takes as "the rest".
      const std::string name = line.substr(start, end == std::string::npos ? end : end - start);
      const std::size_t distance = editDistance(name, token);
      // Strictly less, so of several equally near headers the first in the file is named.
      if (distance < nearestDistance) {
        nearest = name;
        nearestLine = lineNumber;
        nearestDistance = distance;
      }
    }
  }
  if (nearest.empty()) {
    throwFatal(diagnostics, 17, "FATAL: error in control file, ", token, "; ", "(EOF)",
               "not found!\nthe control file ", userLineOf(controlFilePath, 1).file,
               " has no section ", token, " and no other section either");
  }
  // Lines were counted in the file that was read; userLineOf turns the count into the user's own
  // file and line.
  const ControlFileLine place = userLineOf(controlFilePath, nearestLine);
  if (nearestDistance == 0) {
    // The section's line is the file's last and has no line end.
    throwFatal(diagnostics, 17, "FATAL: error in control file, ", token, "; ", "(EOF)",
               "not found!\nthe control file ", place.file, " ends with ", token, " (line ",
               place.line, ") without a line end and without anything under it");
  }
  throwFatal(diagnostics, 17, "FATAL: error in control file, ", token, "; ", "(EOF)",
             "not found!\nthe control file ", place.file, " has no section ", token,
             "; the nearest section it has is ", nearest, " (line ", place.line, ")");
}

void modelobject::readRestOfLine(std::string& target, const std::string& description) {
  if (!controlFile) {
    target.clear();
    return;
  }
  // Read into a local text so that `target` keeps its old content when the line is too long and
  // the run stops.
  std::string rest;
  const control_file::ScanStatus status =
      control_file::readRestOfLine(controlFile.get(), rest, kMaxLineLength);
  if (status == control_file::ScanStatus::tooLong) {
    throwTooLongText(rest, kMaxLineLength, description, moduleName);
  }
  target = std::move(rest);
}

// The type's own limits go to the reader as 64-bit numbers, so the narrowing cast after `ok`
// cannot lose anything. In every other case `target` is left as it was.
template <class Integer>
control_file::ScanStatus modelobject::scanInteger(Integer& target, std::string& digits) {
  if (!controlFile) return control_file::ScanStatus::endOfFile;
  std::int64_t value = 0;
  const control_file::ScanStatus status =
      control_file::readInteger(controlFile.get(), std::numeric_limits<Integer>::min(),
                                std::numeric_limits<Integer>::max(), value, digits);
  if (status == control_file::ScanStatus::ok) target = static_cast<Integer>(value);
  return status;
}

control_file::ScanStatus modelobject::scanReal(double& target, std::string& word) {
  word.clear();
  if (!controlFile) return control_file::ScanStatus::endOfFile;
  return control_file::readReal(controlFile.get(), target, word);
}

void modelobject::checkRealScan(control_file::ScanStatus status, double value,
                                const std::string& word, const std::string& description,
                                bool explain) {
  // Caught before checkScan, which would report the value as not found although a word such as
  // "1,05" stands there.
  if (status == control_file::ScanStatus::partNumber) {
    markValueRead();
    throwPartNumber(word, description);
  }
  checkScan(status, realText(value), 0, description, explain);
}

control_file::ScanStatus modelobject::scanWord(std::string& target, std::size_t maxLength) {
  if (!controlFile) return control_file::ScanStatus::endOfFile;
  return control_file::readWord(controlFile.get(), target, maxLength);
}

// Stops for a word the type cannot hold, but not for a number that fits the type and lies outside
// `range`: that one is stored, and the callers with a range test it afterwards with
// requireReadValue. Here `range` only shapes the message and the code.
template <class Integer>
void modelobject::readWholeNumber(Integer& target, const std::string& description,
                                  const ValueRange* range, int code, bool explain) {
  std::string word;
  const control_file::ScanStatus status = scanInteger(target, word);
  if (status == control_file::ScanStatus::outOfRange) {
    // A number, but none the item can hold: "-1e30", "2.5", 2^31 for an int.
    markValueRead();
    // The message shows what both the range and the type allow: for a 32-bit int and a range of 0
    // to 1e12 it gives 0 to 2147483647.
    ValueRange accepted = range != nullptr ? *range : range::finite();
    accepted.lowest = std::max(accepted.lowest,
                               static_cast<double>(std::numeric_limits<Integer>::min()));
    accepted.highest = std::min(accepted.highest,
                                static_cast<double>(std::numeric_limits<Integer>::max()));
    throwWordOutOfRange(word, description, accepted, range != nullptr ? code : 17);
  }
  checkScan(status, word, 0, description, explain);
  // Marked before the caller reads the rest of the line. Afterwards the file would stand on the
  // next line and every message about this value would name the wrong one.
  markValueRead();
}

int modelobject::readValue(int& target, const std::string& description) {
  readWholeNumber(target, description, nullptr, 17, true);
  readRestOfLine(lineBuffer, description);
  return 1;
}

int modelobject::readValue(std::int64_t& target, const std::string& description) {
  readWholeNumber(target, description, nullptr, 17, true);
  readRestOfLine(lineBuffer, description);
  return 1;
}

int modelobject::readValue(double& target, const std::string& description) {
  std::string word;
  const control_file::ScanStatus status = scanReal(target, word);
  checkRealScan(status, target, word, description, true);
  // As for integers, the mark has to come before the rest of the line is read.
  markValueRead();
  readRestOfLine(lineBuffer, description);
  return 1;
}

int modelobject::readValue(std::string& target, const std::string& description,
                           std::size_t maxLength) {
  requireWithinSection(description);
  std::string word;
  // `word` is passed by reference, so checkScan sees the text that scanWord has just stored, in
  // whatever order the arguments are evaluated.
  checkScan(scanWord(word, maxLength), word, maxLength, description, true);
  target = std::move(word);
  markValueRead();
  readRestOfLine(lineBuffer, description);
  return 1;
}

int modelobject::readTwoValues(int& first, int& second, const std::string& description) {
  readWholeNumber(first, description, nullptr, 17, false);
  readWholeNumber(second, description, nullptr, 17, false);
  readRestOfLine(lineBuffer, description);
  return 2;
}

int modelobject::readTwoValues(double& first, double& second, const std::string& description) {
  std::string word;
  const control_file::ScanStatus firstStatus = scanReal(first, word);
  // The first value is checked before the second is scanned, so an error is reported where it
  // occurs; scanReal clears the shared `word` each time.
  checkRealScan(firstStatus, first, word, description, false);
  const control_file::ScanStatus secondStatus = scanReal(second, word);
  checkRealScan(secondStatus, second, word, description, false);
  markValueRead();
  readRestOfLine(lineBuffer, description);
  return 2;
}

int modelobject::readTwoValues(std::string& first, int& second, const std::string& description,
                               std::size_t maxLength) {
  requireWithinSection(description);
  std::string word;
  checkScan(scanWord(word, maxLength), word, maxLength, description, false);
  readWholeNumber(second, description, nullptr, 17, false);
  // The name is handed over only once the code after it has been read, so a bad code leaves
  // `first` unchanged.
  first = std::move(word);
  readRestOfLine(lineBuffer, description);
  return 2;
}

int modelobject::readStatisticsLineAt(long lineStart, std::string& fileName, int& code,
                                      const std::string& description) {
  // A closed file or a failed seek stops with code 17. Otherwise the line is read a second time
  // and the file ends up on the line after it again.
  if (!controlFile || std::fseek(controlFile.get(), lineStart, SEEK_SET) != 0) {
    throwControlFileError(description, moduleName);
  }
  return readTwoValues(fileName, code, description);
}

int modelobject::readValue(int& target, const std::string& description, const ValueRange& range,
                           int code) {
  readWholeNumber(target, description, &range, code, true);
  readRestOfLine(lineBuffer, description);
  // The line has been consumed by now, but the message still finds the value through the mark set
  // in readWholeNumber. `target` already holds the refused value when the run stops.
  requireReadValue(target, range, description, code);
  return 1;
}

int modelobject::readValue(std::int64_t& target, const std::string& description,
                           const ValueRange& range, int code) {
  readWholeNumber(target, description, &range, code, true);
  readRestOfLine(lineBuffer, description);
  // The range works in doubles, so whole numbers beyond 2^53 are compared after rounding.
  requireReadValue(static_cast<double>(target), range, description, code);
  return 1;
}

int modelobject::readValue(double& target, const std::string& description,
                           const ValueRange& range, int code) {
  readValue(target, description);
  requireReadValue(target, range, description, code);
  return 1;
}

int modelobject::readTwoValues(int& first, int& second, const std::string& description,
                               const ValueRange& firstRange, const ValueRange& secondRange,
                               int code) {
  readWholeNumber(first, description, &firstRange, code, false);
  readWholeNumber(second, description, &secondRange, code, false);
  readRestOfLine(lineBuffer, description);
  // Both values are read before either is tested: an unreadable second value is reported ahead of
  // a first one out of range.
  requireReadValue(first, firstRange, description, code);
  requireReadValue(second, secondRange, description, code);
  return 2;
}

int modelobject::readTwoValues(double& first, double& second, const std::string& description,
                               const ValueRange& firstRange, const ValueRange& secondRange,
                               int code) {
  readTwoValues(first, second, description);
  requireReadValue(first, firstRange, description, code);
  requireReadValue(second, secondRange, description, code);
  return 2;
}

// --- places and ranges of values ---------------------------------------------------

void modelobject::markValueRead() {
  // Holds -1 while no control file is open. Call it straight after the scan, before anything else
  // moves the file.
  valueEndPosition = controlFile ? std::ftell(controlFile.get()) : -1;
}

// The start of the line serves as well as the end of the value, because messages give the line and
// not the column.
void modelobject::markValueRead(long lineStart) { valueEndPosition = lineStart; }

std::string modelobject::controlFilePlace(const std::string& item) const {
  return ::controlFilePlace(controlFilePath, sectionFound, valueEndPosition, item);
}

void modelobject::noteFileNamed(const std::string& name) const {
  // Uses the last marked value, so call this right after reading the name and before reading
  // anything else.
  runFiles.noteNamedAt(name, controlFilePath, sectionFound, valueEndPosition);
}

void modelobject::throwWordOutOfRange(const std::string& word, const std::string& item,
                                      const ValueRange& range, int code) const {
  throwFatal(diagnostics, code, "FATAL: ", controlFilePlace(item), ": the value ", word,
             " is out of range; ", range.whole().text());
}

void modelobject::throwPartNumber(const std::string& word, const std::string& item,
                                  int code) const {
  throwFatal(diagnostics, code, "FATAL: ", controlFilePlace(item), ": the word \"", word,
             "\" is no number; ", kWholeWordNumbers);
}

void modelobject::requireReadValue(double value, const ValueRange& range, const std::string& item,
                                   int code) const {
  // The place is worked out only for a refused value, so accepted ones cost no look into the
  // control file.
  if (range.accepts(value)) return;
  requireValue(diagnostics, code, value, range, controlFilePlace(item));
}

// --- running statistic ----------------------------------------------------------

void modelobject::resetStatistics(double lowerBound) {
  // Clears all sums and hasValue, so the next counted value starts the minimum, maximum and shift
  // afresh. Skipping the reset would mix two grids in one statistic.
  runningStatistic = RunningStatistic{};
  runningStatistic.lowerBound = lowerBound;
}

void modelobject::addToStatistics(double value, double weight) {
  RunningStatistic& s = runningStatistic;
  // With a bound of -9999 a value must lie above -9998: -9998 is left out, -9997.5 is counted.
  if (!(value > s.lowerBound + 1.0)) return;  // also keeps NaN out
  if (!s.hasValue) {
    s.min = value;
    s.max = value;
    // Stays fixed until the next reset, since all deviation sums refer to it.
    s.shift = value;
    s.hasValue = true;
  } else {
    s.min = std::min(s.min, value);
    s.max = std::max(s.max, value);
  }
  // For 100, 102 and 104 with weight 1 the shift is 100 and the deviations are 0, 2 and 4: the
  // weights sum to 3, the deviations to 6 and their squares to 20.
  const double deviation = value - s.shift;
  s.weightSum += weight;
  s.weightedSum += value * weight;
  s.weightedDeviationSum += deviation * weight;
  s.weightedSquaredDeviationSum += deviation * deviation * weight;
}

void modelobject::getStatistics(double& count, double& min, double& max, double& sum,
                                double& mean, double& standardDeviation) const {
  const RunningStatistic& s = runningStatistic;
  count = s.weightSum;
  // Without a counted value the minimum, maximum and sum are 0, not the no-data value; `count`
  // tells the cases apart.
  min = s.min;
  max = s.max;
  sum = s.weightedSum;
  mean = count > 0.0 ? sum / count : kNoStatistic;
  // `count` is the sum of weights, not the number of values: two values of weight 1 give no
  // deviation, two of weight 1.5 do. The values 100, 102 and 104 give (20 - 6 * 6 / 3) / 2 = 4, a
  // deviation of 2.
  if (count > 2.0) {
    // Weighted sample variance (weights as frequencies); rounding can push it
    // just below zero.
    const double variance =
        (s.weightedSquaredDeviationSum - s.weightedDeviationSum * s.weightedDeviationSum / count) /
        (count - 1.0);
    standardDeviation = variance > 0.0 ? std::sqrt(variance) : 0.0;
  } else {
    standardDeviation = kNoStatistic;
  }
}

// --- helpers -------------------------------------------------------------------

double modelobject::interpolateLinear(double x1, double y1, double x2, double y2,
                                      double x) const {
  const double dx = x2 - x1;
  // Two points at the same x define no line; the first y is returned instead of dividing by zero.
  if (dx == 0.0) return y1;
  // Each y is weighted by the distance to the other point: from (10, 2) to (20, 4), x = 15 gives 1
  // + 2 = 3. An x outside the two points is extrapolated, not limited.
  return y1 * (x2 - x) / dx + y2 * (x - x1) / dx;
}

void modelobject::deleteModule() {
  // Written first, while moduleName still has its text.
  writeEntry(diagnostics, "DEBUG: deleting module ", moduleName);
  moduleName.clear();
  controlFilePath.clear();
  restOfLine.clear();
  lineBuffer.clear();
  // The netCDF helpers are gone from here on, so no netCDF grid may be read or written through
  // this object. The tables and grids it only points to are left alone.
  netCdfWriter.reset();
  netCdfReader.reset();
}

void modelobject::copyGridWhereValid(int sourceIndex, int maskIndex, double /*unused*/,
                                     GridMatrix target) const {
  // Missing tables, an index outside 1..MAX_GRIDS or an entry without data make the whole call do
  // nothing, without a message.
  if (target == nullptr || gridRegistry == nullptr || validColumnRange == nullptr) return;
  if (sourceIndex < 1 || sourceIndex > MAX_GRIDS || maskIndex < 1 || maskIndex > MAX_GRIDS) return;
  GridMatrix source = (*gridRegistry)[sourceIndex].data;
  GridMatrix mask = (*gridRegistry)[maskIndex].data;
  if (source == nullptr || mask == nullptr) return;
  // Each call writes only row r of `target`, so rows do not depend on one another.
  forEachRow(1, nrows, [&](int r) {
    const ColumnRange range = validColumnRange[r];
    for (int c = range.first; c <= range.last; ++c) {
      // Only the mask is tested, so a source cell without a value is copied too. Where the mask is
      // nodata, `target` keeps what it had.
      if (mask[r][c] > nodata) target[r][c] = source[r][c];
    }
  });
}

bool modelobject::ownsCell(int row, int col) const {
  // `row` indexes the table without a check and must lie in 1..nrows; both ends of the column
  // range belong to it.
  if (validColumnRange != nullptr &&
      (col < validColumnRange[row].first || col > validColumnRange[row].last)) {
    return false;
  }
  // Without a region grid every cell that passed the column test belongs to this process.
  return mpiRegionGrid == nullptr || mpiRegionGrid[row][col] == mpiRank;
}

void modelobject::setReferencePoint(GridMatrix mask, double x, double y, double cellSize) {
  // The mask is not copied and must stay allocated as long as it is used as reference.
  referenceMask = mask;
  referenceX = x;
  referenceY = y;
  referenceCellSize = cellSize;
}

void modelobject::readCheckedStateGrid(const std::string& fileName, GridMatrix grid,
                                       const std::string& internalName,
                                       const std::function<bool(int, int)>& inArea,
                                       const std::function<ValueRange(int, int)>& rangeAt) {
  // `false` means that `grid` is the caller's own, already allocated to the model's geometry.
  readStateGrid(fileName, grid, false);
  // The full path is built only for the message; readStateGrid gets the plain name because it adds
  // the directory itself. With "state/" and "a.grd" the message shows "state/a.grd".
  std::string shown = fileName;
  prefixDirectory(initialStateDirectory, shown);
  // Runs on the grid as read, so a bad start value stops the run here with code 22 before the
  // model computes with it.
  requireValue(diagnostics, kStartStateValueError, grid, GridShape{nrows, ncols, nodata},
               GridPlace::startState(shown, internalName, inArea), rangeAt);
}
