#pragma once
// Helpers for the storage content file, the text restart file in which every
// sub-model with state keeps its own section: finding a section, skipping
// the description behind the values of a line, the check of a stored
// parameter against the value of the current run, and the writing of a
// section.
//
// How the sections are written (the one place that records it):
//
// - Precision. Every value of a state (translation queues, sub-channel and
//   linear-storage outflows, flow-time zones, reservoir volumes, river-flow
//   records, glacier storages, the TOPMODEL subbasin stores) is written with
//   kExactNumber, 17 significant digits: read back with "%lf" it gives the
//   very double that was written, so a run continued from the file goes on
//   exactly as one run over both periods would. Parameters that stand in the
//   control file as well are written with "%g" (six digits); they only serve
//   the check that the file belongs to the same configuration (relative
//   tolerance kStoredValueTolerance). Readers take any number of digits, so
//   files written with six digits are still read.
// - Layout. Each section keeps the line order of its readers; the additions
//   are lines that older readers never expect and newer readers recognise by
//   their label, so files without them still read:
//     [routing_model]        a "balance" line after the qvzuq line of every
//                            sub-channel (flood-plain part of its outflows,
//                            translation balance per component, end of the
//                            filled queue); an inflow's sub-channel lines
//                            are those of the inflow's own channel; every
//                            component's queue values end with a line break
//                            (inflows too); every label is checked against
//                            the label it must have; after the blocks, with
//                            irrigation, the water the rivers and the
//                            reservoirs hold for it, every line or none;
//     [soil_model]           after the QD line of a subbasin its slow
//                            baseflow store "(QBB[i])" and mean saturation
//                            deficit "(SDmean[i])", for every subbasin or
//                            none; without them (a WARNING) QBB starts from
//                            QBBini and the deficit from the cells;
//     [unsatzon_model], [SurfaceRoutingModel], [snow_model]  as read;
//     [state_time]           the date of the state's last step and the
//                            run's time step, appended by the application
//                            behind every sub-model's section
//                            (core/state_time.h); a file without it is read
//                            without the checks of both;
//     [period_sums]          the sums of a year, month or day under way,
//                            appended last by the application
//                            (core/period_sums.h); a file without it starts
//                            those periods afresh.
// - Writing. The first section of a run creates the file (the routing
//   model's; with routing off the soil model's), the other sections are
//   appended in the order of the end of the run. A section that cannot be
//   written (the file cannot be opened: 26; not every byte reached the disk,
//   e.g. a full disk: 18) is reported as a FATAL entry naming the file and
//   the section; the end of the run still writes every other section and
//   output, and then ends with that code.
// - Reading. A section that a continued run needs and does not find stops
//   the run with code 71 naming the section and the file; surface routing's
//   is the exception: a continued run that adds surface routing starts it
//   empty after a WARNING.

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/file_handle.h"
#include "core/value_checks.h"

class DiagnosticsStream;
struct FlowTimeZone;

namespace storage_content {

// Relative difference above which a stored parameter disagrees with the
// value of the current run.
inline constexpr double kStoredValueTolerance = 1e-5;

// Format of a state value: 17 significant digits restore the double exactly.
inline constexpr const char* kExactNumber = "%.17g";

// Failure codes of a section that cannot be written.
inline constexpr int kFileNotOpened = 26;
inline constexpr int kFileNotWritten = 18;
// A stored section that is missing or does not fit the run.
inline constexpr int kSectionMismatch = 71;

// Reads one line without its line feed; false at the end of the file.
bool readLine(std::FILE* file, std::string& line);

// Skips the rest of the current line (the description behind its values).
void skipRestOfLine(std::FILE* file);

// Reads lines up to and including the first one that contains `name`
// anywhere; false when the file ends first.
bool findSection(std::FILE* file, const std::string& name);

// A stored value disagrees with the run's value when it differs by more than
// the tolerance relative to the stored value; a stored 0 agrees only with 0.
bool disagrees(double stored, double held);

// Writes `value` with kExactNumber followed by `after` (a blank, or a label).
void writeExact(std::FILE* file, double value, const char* after = " ");

// Opens `path` for the section `section` ("[name]") with `mode` ("w" creates
// the file, "a" appends); a file that cannot be opened is a FATAL entry and
// code kFileNotOpened.
FileHandle openForSection(DiagnosticsStream* diagnostics, const std::string& path,
                          const char* mode, const std::string& section);

// Closes the file of a section; text that did not all reach the disk is a
// FATAL entry and code kFileNotWritten.
void closeSection(DiagnosticsStream* diagnostics, FileHandle& file, const std::string& path,
                  const std::string& section);

// Appends `text` (sections the sub-models do not write themselves) to the
// storage content file `path`; nothing when it is empty. A file that cannot
// be written is a FATAL entry naming `section` (the first appended), code
// kFileNotOpened or kFileNotWritten.
void appendText(DiagnosticsStream* diagnostics, const std::string& path, const std::string& text,
                const std::string& section);

// The next line when its text contains `label`; otherwise the file stays
// where it was and the result is false (a file of an older layout).
bool readLabelledLine(std::FILE* file, const std::string& label, std::string& line);

// The `count` numbers at the front of `line`, each a whole word of a finite
// number (blanks or tabs between them; a blank, a tab, the label's
// parenthesis or the line's end after each), and in `rest` the text after
// them without the blanks before it; false when the line does not begin
// with `count` such numbers.
bool numbersOfLine(const std::string& line, std::size_t count, std::vector<double>& values,
                   std::string& rest);

// Reads a section line by line as the sections are written: each line its
// numbers, then its label. The label says what the numbers are, so every
// line is matched by it: a line given twice, left out or out of place stops
// the run instead of shifting every value after it. A line feed ends a line;
// a carriage return and blanks at its end are not part of it (a file edited
// on Windows, trailing blanks). Every failure is one FATAL entry that names
// the file, the section, the line number and the line, code
// kSectionMismatch.
class SectionLines {
 public:
  // Lines are counted from the start of the file: a reader may take over
  // the file in the middle of its section.
  SectionLines(DiagnosticsStream* diagnostics, std::FILE* file, std::string path,
               std::string section);

  // Reads lines up to and including the first one that contains `name`
  // anywhere; false when the file ends first.
  bool find(const std::string& name);
  // The numbers of the next line, which holds `count` numbers (whole words
  // of finite numbers, separated by blanks or tabs; the last may touch the
  // label) and then exactly `label`.
  std::vector<double> next(std::size_t count, const std::string& label);
  // As next for a line that files of an older layout lack: when the next
  // line does not end in `label`, the file stays where it was and the
  // result is false.
  bool nextIf(std::size_t count, const std::string& label, std::vector<double>& values);
  // As next for a line whose label names an item: it begins with
  // `labelStart`, ends with `labelEnd` and holds the item's name (a word)
  // between them, which `name` receives.
  std::vector<double> nextNamed(std::size_t count, const std::string& labelStart,
                                const std::string& labelEnd, std::string& name);
  // Skips empty lines; whether the line after them contains `text` (it is
  // not read: next or nextIf read it).
  bool nextContains(const std::string& text);
  // After the last line of a section: the next line that is not empty is
  // the head of another section ("[...]") or the file ends; any other line
  // (a line given twice, or one added) stops the run naming it, with `last`
  // the section's last line as it should be.
  void expectSectionEnd(const std::string& last);
  // Skips empty lines; the line after them without reading it (empty at the
  // end of the file).
  std::string peekNext();
  // "storage content file <path>, section <section>, line <n>" of the line
  // read last, for messages about its values.
  std::string place() const;
  [[noreturn]] void fail(const std::string& what) const;
  // Reads the next line that is not empty and fails naming it.
  [[noreturn]] void failAtNextLine(const std::string& what);

 private:
  bool readLine(std::string& line);

  DiagnosticsStream* diagnostics_;
  std::FILE* file_;
  std::string path_;
  std::string section_;
  std::string line_;      // the line read last
  std::string previous_;  // the line before it
  int number_ = 0;        // of the line read last, from 1
};

// "<name>[a][b]...": the name of a stored item and its indices.
std::string itemName(const std::string& name, std::initializer_list<int> indices);

// The largest depth of water a step can bring to a subbasin's outflow [mm]:
// the wettest year on record brought about 26 m of rain, so 100 m of water
// leaving a subbasin in one step cannot come from a run.
inline constexpr double kLargestStoredFlowDepth = 1.0e5;

// What a stored outflow may hold: of the runoff (component 0) a depth of
// water per step [mm] from 0 to kLargestStoredFlowDepth; a tracer's any
// finite load. Readers check it with requireValue, code kSectionMismatch,
// naming the file, section and item.
ValueRange storedFlowRange(int component);

// The entries of a stored flow-time zone, each with what it may hold and the
// suffix of its item (".n"): its cell count and weight not below 0, its
// share within 0..1, its value finite, and the water in transit (component
// 0) at most the largest depth a step can bring over the weight of its
// cells; in the order the checks take them.
struct StoredEntry {
  const char* suffix;
  double value;
  ValueRange range;
};
std::array<StoredEntry, 5> storedZoneEntries(const FlowTimeZone& zone, int component);

}  // namespace storage_content
