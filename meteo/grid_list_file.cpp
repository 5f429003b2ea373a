// Grid lists (method 9): the five heading lines of a station file, then one
// record per line: year, month, day, hour, the additional columns and the
// name of a grid file that holds the interpolated values of that date.
#include <string>

#include "core/run_files.h"
#include "meteo/input_text.h"
#include "meteo/station_input.h"

using meteo_text::LineReader;
using meteo_text::WordCursor;

namespace {

// A record naming "-9999" reads the grid read last again.
constexpr const char* kLastGridMarker = "-9999";

void noteListedGrid(RunFiles& runFiles, const std::string& fileName) {
  if (!fileName.empty() && fileName != kLastGridMarker) {
    runFiles.note(fileName, InputUse::whileRunning);
  }
}

std::int64_t fullYearOfGridList(std::int64_t year) { return year < 100 ? year + 1900 : year; }

}  // namespace

void MeteoInput::findStartInGridList() {
  std::string entry = "looking for starting date " + dateText(startDate_) + " for " +
                      name_ + " in " + gridList.fileName;
  LineReader reader;
  if (!reader.open(gridList.fileName, runFiles_)) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror opening file ", gridList.fileName);
  }
  std::string line;
  for (int i = 0; i < 5; ++i) reader.readLine(line);  // headings and names

  bool found = false;
  while (!found && reader.readLine(line)) {
    WordCursor words(line);
    ModelDate date;
    // Lines before the start record that hold no date are passed over.
    if (!meteo_text::readDate(words, date)) continue;
    date.year = fullYearOfGridList(date.year);
    meteo_text::requireCalendarDate(diagnostics_, date,
                                    gridList.fileName + " (line beginning \"" + line.substr(0, 60) + "\")");
    if (meteo_text::isMonthStart(date)) entry += ".";
    if (!meteo_text::sameDate(date, startDate_)) continue;
    found = true;
    words.skip(gridList.additionalColumns);
    std::string_view gridName;
    gridList.gridFileName = words.next(gridName) ? std::string(gridName) : std::string();
    gridList.recordDate = date;
    gridList.startOffset = reader.lineStart();
    gridList.nextBlockOffset = reader.offset();
  }
  if (!found) {
    throwFatal(diagnostics_, 51, "FATAL: \nfile ", gridList.fileName, " dosnt contain date ",
               dateText(startDate_), ", hour ", startDate_.hour, "(feof)!");
  }
  writeEntry(diagnostics_, entry);
  // Every grid the run will read from the list is known before its first
  // step, so that no output of the run replaces one of them.
  noteListedGrid(runFiles_, gridList.gridFileName);
  while (reader.readLine(line)) {
    WordCursor words(line);
    ModelDate date;
    if (!meteo_text::readDate(words, date)) continue;
    date.year = fullYearOfGridList(date.year);
    meteo_text::requireCalendarDate(diagnostics_, date,
                                    gridList.fileName + " (line beginning \"" + line.substr(0, 60) + "\")");
    if (dateKey(date) > endDateKey_) break;
    words.skip(gridList.additionalColumns);
    std::string_view gridName;
    if (words.next(gridName)) noteListedGrid(runFiles_, std::string(gridName));
  }
  if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", gridList.fileName);
}

void MeteoInput::nextGridListRecord() {
  LineReader& reader = gridList.file;
  if (dateKey(gridList.recordDate) >= endDateKey_) {
    endOfData_ = true;
    reader.close();
    return;
  }
  if (endOfData_) return;
  if (!reader.isOpen()) {
    if (!reader.open(gridList.fileName, runFiles_)) {
      throwFatal(diagnostics_, 49, "FATAL: \nerror opening file ", gridList.fileName);
    }
    reader.seek(gridList.nextBlockOffset);
  }
  std::string line;
  bool haveLine = false;
  while ((haveLine = reader.readLine(line)) && meteo_text::isBlankLine(line)) {
  }
  if (!haveLine) {
    // The list ends before the end date: the end of this input's data.
    endOfData_ = true;
    reader.close();
    return;
  }
  WordCursor words(line);
  ModelDate date;
  if (!meteo_text::readDate(words, date)) {
    throwFatal(diagnostics_, 49, "FATAL: \nerror reading the date of a record in ",
               gridList.fileName, " (line beginning \"", line.substr(0, 60), "\")");
  }
  date.year = fullYearOfGridList(date.year);
  meteo_text::requireCalendarDate(diagnostics_, date,
                                  gridList.fileName + " (line beginning \"" + line.substr(0, 60) + "\")");
  words.skip(gridList.additionalColumns);
  std::string_view gridName;
  gridList.gridFileName = words.next(gridName) ? std::string(gridName) : std::string();
  gridList.recordDate = date;
  gridList.nextBlockOffset = reader.offset();
}
