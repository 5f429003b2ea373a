// The section [routing_model] of the storage content file: the state of the
// channels of every routing subbasin, written at the end of a run and read
// at the start of the next, so that a run split in two routes the same water
// as one run over the whole period.
//
// Per routing subbasin the part holds, for every channel position (the
// joined subbasins of a SUMTRIB channel first, then the channel's own
// code, then the inflows) and every component, the translation queue; then
// per sub-channel its outflows, its flood-plain share, and a "balance" line
// with the flood-plain part of the outflows, the translation balance of
// every component and the end of the filled queue; last the reservoirs.
// A lake's stored volume goes back onto its cells when it is read, so that
// the continued run starts from the water the lake held at the end.
// Numbers are written with 17 significant digits, so that they come back
// exactly. Files without the "balance" lines (six digits, older layout)
// are read as before; the stores then start with their main channels.
//
// Every labelled line is checked against the label it must have: another
// routing subbasin, component or position, a different queue length or
// sub-channel count makes the labels disagree, and reading stops with
// code 71 naming the labelled line (position) where it happened. The
// channels of a routing subbasin are matched by the positions their groups
// name, not by their order: a run whose tributary lines stand in another
// order than those of the run that wrote the file reads the same state.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/control_file_scan.h"
#include "core/run_files.h"
#include "core/state_time.h"
#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/river_flow_record.h"
#include "core/storage_content.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "routing/reservoir.h"
#include "routing/routing_model.h"

namespace {

// The largest flow a stored queue or sub-channel value may hold [mm per step
// over the channel's catchment] is storage_content::kLargestStoredFlowDepth.
using storage_content::kLargestStoredFlowDepth;
// Largest stored discharge [m3/s]: some thirty times the largest flood of
// the largest river.
constexpr double kLargestStoredDischarge = 1.0e7;
// Largest stored flow velocity [m/s].
constexpr double kLargestStoredVelocity = 100.0;
// Largest stored reservoir or lake volume [m3]: more than the largest lake
// on Earth holds.
constexpr double kLargestStoredVolume = 1.0e14;

// Full precision of a double in text.
constexpr const char* kReal = storage_content::kExactNumber;
constexpr int kValuesPerLine = 10;
constexpr const char* kBalanceTag = ".balance[subchannel";
const char* const kDefaultStorageFile = "storage.ftz";

// Reads the rest of the current line (with its line feed); false at the
// end of the file.
bool readLine(std::FILE* file, std::string& line) {
  control_file::readRestOfLine(file, line, std::string::npos);
  return !line.empty();
}

// Labels of the lines of sub-channel e of channel l.
std::string qausLabel(int l, int e, int S) {
  return "(wqtab[local tributary " + std::to_string(l) + "].Qaus[subchannel " +
         std::to_string(e) + "][1.." + std::to_string(S) + "])";
}
std::string qvzuqLabel(int l, int e) {
  return "(wqtab[local tributary " + std::to_string(l) + "].qvzuq[subchannel " +
         std::to_string(e) + "])";
}
std::string balanceLabel(int l, int e) {
  return "(wqtab[local tributary " + std::to_string(l) + "].balance[subchannel " +
         std::to_string(e) + "])";
}

// Labels of the river-flow lines of position p.
std::string riverFlowLabel(int p, int components) {
  return "(riverflow_table[" + std::to_string(p) + "].flow_mm[" + std::to_string(components) +
         "])";
}
std::string speedLabel(int p) {
  return "(riverflow_table[" + std::to_string(p) + "].flowm3s/speed";
}

// The channel number of a sub-channel label, "(wqtab[local tributary l]..."
// (0 when the text is no such label).
int tributaryNumberOf(const std::string& text) {
  const std::string prefix = "(wqtab[local tributary ";
  if (text.compare(0, prefix.size(), prefix) != 0) return 0;
  return std::atoi(text.c_str() + prefix.size());
}

// Labels of the lines of the irrigation water that the rivers and the
// reservoirs held for the next step's irrigation, component k.
std::string riverIrrigationLabel(std::size_t k) {
  return "(irrigation water in the rivers [component " + std::to_string(k) + "])";
}
std::string reservoirIrrigationLabel(std::size_t k) {
  return "(irrigation water offered by the reservoirs [component " + std::to_string(k) + "])";
}
const char* const kRiverDebtLabel = "(irrigation water owed by the rivers)";

std::string queueLabel(bool inflow) {
  return inflow ? "(tracer/flow index and external inflow)"
                : "(tracer/flow index and tributary subbasin)";
}

// Reads one block's part, counting its labelled lines.
class PartReader {
 public:
  PartReader(DiagnosticsStream* diagnostics, std::FILE* file, const std::string& name)
      : diagnostics_(diagnostics), file_(file), name_(name) {}

  [[noreturn]] void fail(const std::string& what, const std::string& why = "") const {
    throwFatal(diagnostics_, 71, "FATAL: error reading ", what, " in file ", name_, " (position ",
               position_, ")", why.empty() ? "" : ": ", why);
  }
  // The integer that opens a labelled line.
  int labelledInteger(const std::string& what) {
    ++position_;
    int value = 0;
    if (std::fscanf(file_, "%d", &value) != 1) fail(what);
    return value;
  }
  int integer(const std::string& what) const {
    int value = 0;
    if (std::fscanf(file_, "%d", &value) != 1) fail(what);
    return value;
  }
  double real(const std::string& what) const {
    double value = 0.0;
    if (std::fscanf(file_, "%lf", &value) != 1) fail(what);
    check(what, value, range::finite());
    return value;
  }
  // A number that must lie in `accepted`.
  double real(const std::string& what, const ValueRange& accepted) const {
    const double value = real(what);
    check(what, value, accepted);
    return value;
  }
  // Stops the run with code 71 unless `accepted` holds `value`, read as `what`.
  void check(const std::string& what, double value, const ValueRange& accepted) const {
    requireValue(diagnostics_, 71, value, accepted,
                 "error reading " + what + " in file " + name_ + " (position " +
                     std::to_string(position_) + ")");
  }
  // The rest of the line must be one of the labels.
  void label(const std::string& what, const std::string& expected,
             const std::string& alternative = "") const {
    std::string rest;
    readLine(file_, rest);
    const std::string text = trimBlanks(rest);
    if (text != expected && (alternative.empty() || text != alternative)) fail(what);
  }
  void skipLine() const { control_file::skipRestOfLine(file_); }
  // The rest of the line without blanks around it: the label.
  std::string labelText() const {
    std::string rest;
    readLine(file_, rest);
    return trimBlanks(rest);
  }
  // The position named by the next queue header, without reading it.
  int peekPosition() const {
    const long start = std::ftell(file_);
    int component = 0;
    int position = 0;
    if (std::fscanf(file_, "%d %d", &component, &position) != 2) fail("tributary index");
    std::fseek(file_, start, SEEK_SET);
    return position;
  }
  // The next line when it is a "balance" line; otherwise the file stays
  // where it was.
  bool balanceLine(std::string& line) {
    const long start = std::ftell(file_);
    if (readLine(file_, line) && line.find(kBalanceTag) != std::string::npos) {
      ++position_;
      return true;
    }
    std::fseek(file_, start, SEEK_SET);
    return false;
  }
  // The next line when it holds a reservoir's running-average span;
  // otherwise (a file of the older layout) the file stays where it was.
  // The next line when it holds `label`; otherwise the file stays where it
  // was (an older layout, or a line written only when it says something).
  bool optionalLine(const char* label, std::string& line) {
    const long start = std::ftell(file_);
    if (readLine(file_, line) && line.find(label) != std::string::npos) {
      ++position_;
      return true;
    }
    std::fseek(file_, start, SEEK_SET);
    return false;
  }
  // Whether the next line holds `label`; the file stays where it was.
  bool nextLineHolds(const std::string& label) const {
    const long start = std::ftell(file_);
    std::string line;
    const bool holds = readLine(file_, line) && line.find(label) != std::string::npos;
    std::fseek(file_, start, SEEK_SET);
    return holds;
  }
  std::FILE* file() const { return file_; }
  int position() const { return position_; }
  void countLine() { ++position_; }

 private:
  DiagnosticsStream* diagnostics_;
  std::FILE* file_;
  std::string name_;
  int position_ = 0;
};

// The one number of a reservoir's labelled line: the whole line must be a
// number and then `label`.
double numberOfLine(PartReader& in, const std::string& line, const std::string& label,
                    const std::string& what) {
  std::vector<double> values;
  std::string rest;
  if (!storage_content::numbersOfLine(trimBlanks(line), 1, values, rest) || rest != label) {
    in.fail(what);
  }
  return values[0];
}

// The running average of reservoir m's volume: its span [h] on `line`, then,
// with a span, the volumes of the history on the next line. The span is the
// control file's: the history of a run that averaged over another span is
// not this run's.
void readRunningAverage(PartReader& in, const std::string& line, SP_class& reservoir, int m) {
  const std::string label = "(useRunningAvg reservoir " + std::to_string(m) + ")";
  const double span = numberOfLine(in, line, label, "useRunningAvg");
  if (span != reservoir.UseRunningAvg) {
    in.fail("useRunningAvg", "the file holds " + numberText(span) +
                                 " h, the control file's UseRunningAvg of reservoir " +
                                 std::to_string(m) + " is " +
                                 std::to_string(reservoir.UseRunningAvg) +
                                 " h: the file belongs to another configuration");
  }
  reservoir.volumeHistory.clear();
  if (reservoir.UseRunningAvg <= 0) return;
  in.countLine();
  std::string history;
  readLine(in.file(), history);
  const char* p0 = history.c_str();
  char* end = nullptr;
  const ValueRange volumes = range::between(0.0, kLargestStoredVolume).in("m3");
  for (;;) {
    const double volume = std::strtod(p0, &end);
    if (end == p0) break;
    in.check("volume history", volume, volumes);
    reservoir.volumeHistory.push_back(volume);
    p0 = end;
  }
  if (!trimBlanks(p0).empty()) in.fail("volume history");
}

// The number of values of the translation queue that begins where `file`
// stands: the numbers up to the next label, less those of the label's own
// line (the next queue's "component position", or a sub-channel's Qaus of
// its S sub-intervals, S as its label says); -1 where the file holds
// neither label there. The file stays where it was.
int storedQueueLength(std::FILE* file) {
  const long start = std::ftell(file);
  int numbers = 0;
  for (double value = 0.0; std::fscanf(file, "%lf", &value) == 1;) ++numbers;
  std::string line;
  readLine(file, line);
  std::fseek(file, start, SEEK_SET);
  const std::string label = trimBlanks(line);
  if (label == queueLabel(false) || label == queueLabel(true)) return numbers - 2;
  const std::string sub = ".Qaus[subchannel ";
  const std::size_t at = label.find("][1..", label.find(sub));
  if (tributaryNumberOf(label) == 0 || label.find(sub) == std::string::npos ||
      at == std::string::npos) {
    return -1;
  }
  return numbers - std::atoi(label.c_str() + at + 5);
}

// The longest time step a run can have [min].
constexpr int kLongestSteps = static_cast<int>(kLongestTimeInterval);

// A translation queue as the file holds it: the travel times of its
// channel's table rows [h] and the number of its values.
struct StoredQueue {
  const std::vector<double>* travelHours;
  int length;
};

// The time steps [min] at which every one of `queues`, their steps split
// into S sub-intervals, holds the values the file gives it: of the steps of
// whole minutes up to a day and of whole days up to a year, the shortest and
// the longest that do (none: 0).
std::pair<int, int> stepsOfQueues(const std::vector<StoredQueue>& queues, int S) {
  std::pair<int, int> steps{0, 0};
  const int wholeDay = static_cast<int>(kMinutesPerDay);
  for (int minutes = 1; minutes <= kLongestSteps;
       minutes += minutes < wholeDay ? 1 : wholeDay) {
    const bool fits = std::all_of(queues.begin(), queues.end(), [&](const StoredQueue& q) {
      return S + translationLayout(*q.travelHours, minutes, S).storageElements == q.length;
    });
    if (!fits) continue;
    if (steps.first == 0) steps.first = minutes;
    steps.second = minutes;
  }
  return steps;
}

}  // namespace

// --- writing --------------------------------------------------------------------

void routingclass::writeSubchannels(std::FILE* f, int j) const {
  const wqtab& w = tables[static_cast<std::size_t>(j)];
  const int components = setup.tracerCount + 1;
  for (int e = 1; e <= static_cast<int>(w.subchannelCount); ++e) {
    const auto sc = static_cast<std::size_t>(e);
    for (int i = 1; i <= S; ++i) {
      std::fprintf(f, kReal, w.Qaus[sc][static_cast<std::size_t>(i)]);
      std::fputc(' ', f);
    }
    std::fprintf(f, " %s\n", qausLabel(j, e, S).c_str());
    std::fprintf(f, kReal, w.qvzuq[sc]);
    std::fprintf(f, " %s\n", qvzuqLabel(j, e).c_str());
    for (int i = 1; i <= S; ++i) {
      std::fprintf(f, kReal, w.QausFlood[sc][static_cast<std::size_t>(i)]);
      std::fputc(' ', f);
    }
    for (int k = 0; k < components; ++k) {
      std::fprintf(f, kReal, w.translationBalance[static_cast<std::size_t>(k)][sc]);
      std::fputc(' ', f);
    }
    std::fprintf(f, "%d %s\n", w.queueEnd[sc], balanceLabel(j, e).c_str());
  }
}

void routingclass::writePositionGroup(std::FILE* f, int j, int p, bool inflow) const {
  const int elements = tables[static_cast<std::size_t>(j)].storageElements;
  for (int c = 0; c <= setup.tracerCount; ++c) {
    std::fprintf(f, "%d %d %s\n", c, p, queueLabel(inflow).c_str());
    const double* queue =
        (*translationQueue)[static_cast<std::size_t>(c)][static_cast<std::size_t>(p)];
    for (int l = 1; l <= S + elements; ++l) {
      std::fprintf(f, kReal, queue[l]);
      std::fputc(' ', f);
      if (l % kValuesPerLine == 0) std::fputc('\n', f);
    }
    std::fputc('\n', f);
  }
  writeSubchannels(f, j);
  if (!inflow && riverFlowTable != nullptr) writeRiverFlowLines(f, p);
}

void routingclass::writeRiverFlowLines(std::FILE* f, int p) const {
  const RiverFlowRecord& record = riverFlowTable[p];
  const int components = riverFlowComponents();
  for (int k = 0; k < components; ++k) {
    std::fprintf(f, kReal, record.flow_mm[k]);
    std::fputc(' ', f);
  }
  std::fprintf(f, "%s\n", riverFlowLabel(p, components).c_str());
  std::fprintf(f, kReal, record.flowm3s);
  std::fputc(' ', f);
  std::fprintf(f, kReal, record.speed);
  std::fprintf(f, " %s\n", speedLabel(p).c_str());
}

void routingclass::writeReservoirStates(std::FILE* f) const {
  std::fprintf(f, "%d (number of reservoirs)\n", setup.spCount);
  for (int m = 1; m <= setup.spCount; ++m) {
    const SP_class& reservoir = *reservoirs[static_cast<std::size_t>(m)];
    for (double value : reservoir.reservoirState) {
      std::fprintf(f, kReal, value);
      std::fputc(' ', f);
    }
    std::fprintf(f, " (reservoir %d)\n", m);
    std::fprintf(f, "%d (useRunningAvg reservoir %d)\n", reservoir.UseRunningAvg, m);
    if (reservoir.UseRunningAvg > 0) {
      for (double volume : reservoir.volumeHistory) {
        std::fprintf(f, kReal, volume);
        std::fputc(' ', f);
      }
      std::fputc('\n', f);
    }
    // Irrigation water the cells received that the reservoir has not given
    // yet: the continued run gives it first (written only while owed).
    if (reservoir.irrigationDebt > 0.0) {
      std::fprintf(f, kReal, reservoir.irrigationDebt);
      std::fprintf(f, " (irrigation owed by reservoir %d)\n", m);
    }
  }
}

void routingclass::writeStorageContent(std::FILE* f) const {
  std::fprintf(f, "%d (routing subbasin with tributaries", setup.code);
  for (int j = 1; j <= setup.olCount; ++j) {
    std::fprintf(f, " %d", channelCode[static_cast<std::size_t>(j)]);
  }
  std::fputc('\n', f);
  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    if (isInflowChannel(j)) {
      // Each inflow with the sub-channels of its own channel.
      writePositionGroup(f, j, positionOfInflow(channelCode[c]), true);
      continue;
    }
    for (int joined : joinedCodes[c]) writePositionGroup(f, j, positionOfCode(joined), false);
    writePositionGroup(f, j, positionOfCode(channelCode[c]), false);
  }
  writeReservoirStates(f);
  std::fputs("\n\n", f);
}

void abflussmodellklasse::writeStorageContent() {
  std::string path = storageFileName.empty() ? kDefaultStorageFile : storageFileName;
  prefixDirectory(defaultOutputDirectory, path);
  FileHandle file = storage_content::openForSection(diagnostics, path, "wt", "[routing_model]");
  std::FILE* f = file.get();
  std::fputs("[routing_model]\n", f);
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) routingBlocks[b]->writeStorageContent(f);
  // The water the rivers and reservoirs hold for irrigation: the next
  // step's irrigation draws on what this step's routing left [mm over each
  // subbasin; tracers: concentrations].
  if (irrigationRequest != nullptr) {
    const auto writeLine = [&](const std::vector<double>& values, const std::string& label) {
      for (std::size_t p = 1; p < values.size(); ++p) storage_content::writeExact(f, values[p]);
      std::fprintf(f, "%s\n", label.c_str());
    };
    for (std::size_t k = 0; k < maxirrig.size(); ++k) {
      writeLine(maxirrig[k], riverIrrigationLabel(k));
      writeLine(maxirrigFromReservoirs[k], reservoirIrrigationLabel(k));
    }
    // Water the cells received that the rivers have not given yet: the
    // continued run gives it first (written only while owed).
    if (std::any_of(riverIrrigationDebt.begin(), riverIrrigationDebt.end(),
                    [](double owed) { return owed > 0.0; })) {
      writeLine(riverIrrigationDebt, kRiverDebtLabel);
    }
  }
  std::fputc('\n', f);
  storage_content::closeSection(diagnostics, file, path, "[routing_model]");
}

// --- reading --------------------------------------------------------------------

routingclass::StoredRiverFlow routingclass::readStorageContent(std::FILE* f,
                                                               const std::string& name) {
  PartReader in(diagnostics, f, name);
  StoredRiverFlow riverFlowLines;
  if (in.labelledInteger("subbasin code") != setup.code) in.fail("subbasin code");
  in.skipLine();
  const int components = setup.tracerCount + 1;
  // The number the writing run gave each of its channels (its labels' "local
  // tributary"), and this run's channel of it: the order of the tributary
  // lines may differ between the runs, the channels may not.
  std::map<int, int> channelOfStored;
  // The queues of water read so far, each as long as this run's channel
  // keeps it.
  std::vector<StoredQueue> queuesRead;
  // Why the file's queue of position p (component c) of channel j holds
  // `stored` values: a queue's length follows from the channel's
  // parameters and from the length of the steps. A file that does not say
  // its step ([state_time]) and whose queues hold what this run's channels
  // hold at other steps, this one and those read before, was written with
  // them.
  // This run's channel j as a message names it: its item and its length.
  const auto channelText = [&](int j) {
    const auto jj = static_cast<std::size_t>(j);
    const char* keyword = j <= setup.olCount   ? "OL"
                          : isSumtribChannel(j) ? "SUMTRIB"
                                                : "ZL";
    return "this run's channel (TG " + std::to_string(setup.code) + ", channel " +
           std::to_string(j) + ": " + keyword + " " + std::to_string(channelCode[jj]) + ", " +
           numberText(parameters[jj].length) + " m long)";
  };
  const auto queueLengthText = [&](int j, int p, int c, int stored) {
    const wqtab& w = tables[static_cast<std::size_t>(j)];
    const int length = S + w.storageElements;
    std::vector<StoredQueue> queues = queuesRead;
    queues.push_back({&w.t, stored});
    const std::string queue = "the file's translation queue of position " + std::to_string(p) +
                              " (component " + std::to_string(c) + ") holds " +
                              std::to_string(stored) + " values";
    const std::string channel = channelText(j);
    const auto [shortest, longest] = stepsOfQueues(queues, S);
    if (shortest > 0 && !state_time::read(diagnostics, name)) {
      // The queue fits another step, but so would a channel of other
      // parameters (a longer or shorter one): both are named, the channel
      // first, since nothing in the file says its step.
      const std::string steps =
          shortest == longest        ? "of " + std::to_string(shortest) + " min"
          : longest == kLongestSteps ? "of " + std::to_string(shortest) + " min or longer"
                                     : "from " + std::to_string(shortest) + " to " +
                                           std::to_string(longest) + " min";
      return queue + ", not the " + std::to_string(length) + " of " + channel +
             " at this run's time step of " + numberText(setup.timeInterval) +
             " min: either the channel's parameters in the routing descriptions of the control "
             "file (its length among them) are not those of the run that wrote the file, or the "
             "start state was written with a time step " + steps +
             ", at which the channel holds as many (the file has no section " +
             state_time::kSection +
             " that names it); the parts of the state kept in steps cannot be read in steps of "
             "another length: run with the routing descriptions and the time step of the run "
             "that wrote the file to go on from it";
    }
    return queue + ", not the " + std::to_string(length) + " of " + channel +
           ": its parameters in the routing descriptions of the control file are not those of "
           "the run that wrote the file";
  };

  auto readGroup = [&](int j, int p, bool inflow) {
    wqtab& w = tables[static_cast<std::size_t>(j)];
    for (int c = 0; c < components; ++c) {
      if (in.labelledInteger("tracer code") != c) in.fail("tracer code");
      if (in.integer("tributary index") != p) in.fail("tributary index");
      in.label("tributary index", queueLabel(inflow));
      double* queue =
          (*translationQueue)[static_cast<std::size_t>(c)][static_cast<std::size_t>(p)];
      const int length = S + w.storageElements;
      const int stored = storedQueueLength(f);
      if (stored >= 0 && stored != length) {
        in.fail("queue values", queueLengthText(j, p, c, stored));
      }
      for (int l = 1; l <= length; ++l) {
        double value = 0.0;
        if (std::fscanf(f, "%lf", &value) != 1) {
          // The queue's length follows from the channel's parameters: a file
          // whose queue ends early was written with other ones.
          in.fail("queue values",
                  "the file's translation queue of position " + std::to_string(p) +
                      " (component " + std::to_string(c) + ") holds fewer values than the " +
                      std::to_string(length) + " of " + channelText(j) +
                      ": its parameters in the routing descriptions of the control file are not "
                      "those of the run that wrote the file");
        }
        in.check("queue values", value, storage_content::storedFlowRange(c));
        queue[l] = value;
      }
      if (c == 0) queuesRead.push_back({&w.t, length});
    }
    // Files of the older layout label an inflow's sub-channels with its
    // inflow number.
    const int older = inflow ? inflowOfChannel(j) : -1;
    int stored = 0;  // the writing run's number of channel j, from its first label
    const auto channelLabel = [&](const std::string& what, auto&& labelOf) {
      const std::string text = in.labelText();
      if (inflow && text == labelOf(older)) return;
      if (stored == 0) {
        stored = tributaryNumberOf(text);
        const auto [at, added] = channelOfStored.emplace(stored, j);
        if (!added && at->second != j) in.fail(what);
      }
      if (text != labelOf(stored)) in.fail(what);
    };
    for (int e = 1; e <= static_cast<int>(w.subchannelCount); ++e) {
      const auto sc = static_cast<std::size_t>(e);
      in.countLine();
      for (int i = 1; i <= S; ++i) {
        w.Qaus[sc][static_cast<std::size_t>(i)] =
            in.real("Qaus", storage_content::storedFlowRange(0));
      }
      channelLabel("Qaus", [&](int l) { return qausLabel(l, e, S); });
      in.countLine();
      w.qvzuq[sc] = in.real("qvzuq", range::between(-kLargestStoredFlowDepth,
                                                     kLargestStoredFlowDepth));
      channelLabel("qvzuq", [&](int l) { return qvzuqLabel(l, e); });
      std::string line;
      if (!in.balanceLine(line)) {
        std::fill(w.QausFlood[sc].begin(), w.QausFlood[sc].end(), 0.0);
        continue;
      }
      const char* p0 = line.c_str();
      char* end = nullptr;
      auto next = [&] {
        const double v = parseFiniteNumber(p0, &end);
        if (end == p0) in.fail("channel balance");
        p0 = end;
        return v;
      };
      for (int i = 1; i <= S; ++i) {
        const double flood = next();
        in.check("channel balance", flood, storage_content::storedFlowRange(0));
        w.QausFlood[sc][static_cast<std::size_t>(i)] = flood;
      }
      for (int k = 0; k < components; ++k) w.translationBalance[static_cast<std::size_t>(k)][sc] = next();
      // The filled queue of sub-channel e ends within its own segment, at
      // least S places in (where the step leaves it); an end elsewhere
      // would send the next step beyond the queue.
      const double queueEnd = next();
      const int first = (e - 1) * w.segmentLength + S;
      const int last = e * w.segmentLength;
      if (!(queueEnd >= first && queueEnd <= last) || queueEnd != std::trunc(queueEnd)) {
        in.fail("channel balance");
      }
      w.queueEnd[sc] = static_cast<int>(queueEnd);
      if (trimBlanks(p0) != balanceLabel(stored, e) &&
          !(inflow && trimBlanks(p0) == balanceLabel(older, e))) {
        in.fail("channel balance");
      }
    }
    // The river-flow record of the position, when records are linked. Only
    // a run with groundwater flow links them and writes their lines: a run
    // without it passes over the lines of one with it, and a run with it
    // keeps the values its link computed where a run without it wrote none.
    if (inflow) return;
    const int count = riverFlowComponents();
    const std::string flowLabel = "(riverflow_table[" + std::to_string(p) + "].flow_mm[";
    if (riverFlowTable == nullptr) {
      std::string line;
      if (in.optionalLine(flowLabel.c_str(), line)) {
        if (!in.optionalLine(speedLabel(p).c_str(), line)) in.fail("river velocity");
        ++riverFlowLines.unused;
      }
      return;
    }
    if (!in.nextLineHolds(flowLabel)) {
      ++riverFlowLines.missing;
      return;
    }
    RiverFlowRecord& record = riverFlowTable[p];
    in.countLine();
    for (int k = 0; k < count; ++k) {
      record.flow_mm[k] = in.real("river flow", storage_content::storedFlowRange(k));
    }
    in.label("river flow", riverFlowLabel(p, count));
    in.countLine();
    record.flowm3s =
        in.real("river discharge", range::between(0.0, kLargestStoredDischarge).in("m3/s"));
    record.speed =
        in.real("river velocity", range::between(0.0, kLargestStoredVelocity).in("m/s"));
    in.label("river velocity", speedLabel(p));
  };

  // The groups of the part in the file's order: each names its position (a
  // subbasin's index, or an inflow's) and goes to the channel of this run
  // that routes that position, each exactly once.
  std::map<int, std::pair<int, bool>> ownerOf;  // position: channel, inflow
  for (int j = 1; j <= channelCount(); ++j) {
    const auto c = static_cast<std::size_t>(j);
    if (isInflowChannel(j)) {
      ownerOf[positionOfInflow(channelCode[c])] = {j, true};
      continue;
    }
    for (int joined : joinedCodes[c]) ownerOf[positionOfCode(joined)] = {j, false};
    ownerOf[positionOfCode(channelCode[c])] = {j, false};
  }
  std::set<int> read;
  for (std::size_t g = 0; g < ownerOf.size(); ++g) {
    const int p = in.peekPosition();
    const auto owner = ownerOf.find(p);
    if (owner == ownerOf.end()) in.fail("tributary index");
    if (!read.insert(p).second) in.fail("tributary index (a position stored twice)");
    readGroup(owner->second.first, p, owner->second.second);
  }
  if (in.labelledInteger("reservoir code") != setup.spCount) in.fail("reservoir code");
  in.label("reservoir code", "(number of reservoirs)");
  for (int m = 1; m <= setup.spCount; ++m) {
    SP_class& reservoir = *reservoirs[static_cast<std::size_t>(m)];
    in.countLine();
    // The volume [m3], then the concentrations of the tracers in it.
    for (std::size_t k = 0; k < reservoir.reservoirState.size(); ++k) {
      reservoir.reservoirState[k] =
          k == 0 ? in.real("reservoir volume",
                           range::between(0.0, kLargestStoredVolume).in("m3"))
                 : in.real("reservoir state", range::nonNegative());
    }
    in.label("reservoir state", "(reservoir " + std::to_string(m) + ")");
    // A lake's water lies on its cells: the stored volume replaces whatever
    // the set-up put there (the control file's start volume, or a ponding
    // grid written before the lake's last step), since the next step starts
    // from the water on the cells.
    reservoir.distributeLevelToCells(reservoir.reservoirState[0]);
    // Files of the older layout have no running-average lines.
    std::string line;
    if (in.optionalLine("useRunningAvg", line)) readRunningAverage(in, line, reservoir, m);
    reservoir.irrigationDebt = 0.0;
    if (in.optionalLine("(irrigation owed by reservoir", line)) {
      const double owed = numberOfLine(
          in, line, "(irrigation owed by reservoir " + std::to_string(m) + ")", "irrigation owed");
      const ValueRange volumes = range::between(0.0, kLargestStoredVolume).in("m3");
      in.check("irrigation owed", owed, volumes);
      reservoir.irrigationDebt = owed;
    }
  }
  return riverFlowLines;
}

void abflussmodellklasse::readStorageContent(const std::string& fileName, int readStorage) {
  if (fileName.empty()) return;
  storageFileName = fileName;
  if (readStorage == 0 || readStorage == 2 || readStorage == 4) return;
  std::string path = fileName;
  prefixDirectory(initialStateDirectory, path);
  FileHandle file = openFile(path, "rt");
  if (!file) throwFatal(diagnostics, 64, "FATAL: error opening storage content file ", path);
  runFiles.note(path, InputUse::setUp);
  std::string line;
  bool found = false;
  while (!found && readLine(file.get(), line)) {
    found = line.find("routing_model") != std::string::npos;
  }
  if (!found) {
    throwFatal(diagnostics, 71, "FATAL: error looking for the section ", "routing_model", " in ",
               path);
  }
  routingclass::StoredRiverFlow riverFlowLines;
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    const routingclass::StoredRiverFlow block = routingBlocks[b]->readStorageContent(file.get(), path);
    riverFlowLines.unused += block.unused;
    riverFlowLines.missing += block.missing;
  }
  // A state written with groundwater flow continues without it (a
  // sensitivity run), and one written without it starts the river flow
  // the aquifer draws on from the routed flow the link computed.
  if (riverFlowLines.unused > 0) {
    writeEntry(diagnostics, "WARNING: ", path, " holds the river flow of ", riverFlowLines.unused,
               " subbasins for the groundwater flow, which is off in this run ([groundwater_flow]):"
               " it is not used");
  }
  if (riverFlowLines.missing > 0) {
    writeEntry(diagnostics, "WARNING: ", path, " was written without groundwater flow"
               " ([groundwater_flow]): the river flow of ", riverFlowLines.missing,
               " subbasins starts from its computed start");
  }
  readIrrigationWater(file.get(), path);
}

void abflussmodellklasse::readIrrigationWater(std::FILE* file, const std::string& path) {
  if (irrigationRequest == nullptr) return;
  std::fill(riverIrrigationDebt.begin(), riverIrrigationDebt.end(), 0.0);
  // Files of runs without irrigation, or of the older layout, have no such
  // lines: the water starts at 0 as at a computed start. A file with them
  // holds every line, each by its label in the order they are written.
  storage_content::SectionLines in(diagnostics, file, path, "[routing_model]");
  if (!in.nextContains("(irrigation water ")) {
    // The section ends: at the next section's header or the file's end. A
    // line before them (a line of the blocks given twice) would be passed
    // over, and with it the irrigation lines after it.
    const std::string next = in.peekNext();
    if (!next.empty() && next[firstNonBlank(next)] != '[') {
      in.failAtNextLine("no line of the section stands here: the routing subbasins' lines end "
                        "before it, and only the lines of the irrigation water may follow them");
    }
    return;
  }
  // What the last reservoir of each block could offer [mm]: where no block
  // ends in a reservoir nothing is offered.
  std::vector<double> offerable(maxirrigFromReservoirs[0].size(), 0.0);
  for (std::size_t b = 1; b < routingBlocks.size(); ++b) {
    const auto P = static_cast<std::size_t>(routingBlocks[b]->position);
    if (P < offerable.size()) offerable[P] = routingBlocks[b]->offerableIrrigation();
  }
  const auto readValues = [&](const std::string& label, std::vector<double>& values,
                            const auto& accepted) {
    const std::vector<double> stored = in.next(values.size() - 1, label);
    for (std::size_t p = 1; p < values.size(); ++p) {
      const double value = stored[p - 1];
      requireValue(diagnostics, storage_content::kSectionMismatch, value, accepted(p),
                   in.place() + ", " + label + " of subbasin " + std::to_string(p));
      values[p] = value;
    }
  };
  for (std::size_t k = 0; k < maxirrig.size(); ++k) {
    // Water [mm] is never below 0; a tracer's concentration is any finite
    // value. A reservoir offers at most what it holds beyond its debt
    // (within the round-off of the volume's text).
    readValues(riverIrrigationLabel(k), maxirrig[k], [&](std::size_t) {
      return k == 0 ? range::nonNegative().in("mm") : range::finite();
    });
    readValues(reservoirIrrigationLabel(k), maxirrigFromReservoirs[k], [&](std::size_t p) {
      if (k != 0) return range::finite();
      const double most = offerable[p] * (1.0 + storage_content::kStoredValueTolerance);
      return range::between(0.0, most).in(
          "mm (what the subbasin's last reservoir holds beyond the irrigation water it owes, "
          "over the subbasin)");
    });
  }
  // Written only while a river owes its cells water, and then no more than
  // the claims of the step's sub-intervals (largestRiverDebt), within the
  // round-off of the claim's text.
  if (in.nextContains(kRiverDebtLabel)) {
    readValues(kRiverDebtLabel, riverIrrigationDebt, [&](std::size_t p) {
      const double most = largestRiverDebt(p) * (1.0 + storage_content::kStoredValueTolerance);
      return range::between(0.0, most).in(
          "mm (a river owes at most what the " + std::to_string(timeIntervalSplitting) +
          " sub-intervals of its steps lacked of the largest claim of a step that the "
          "irrigation table gives its cells)");
    });
  }
  // Each line is written once: a line of irrigation water after the last
  // one would be passed over.
  if (in.nextContains("(irrigation water ")) {
    in.failAtNextLine("the irrigation lines of the rivers and reservoirs are written once each "
                      "and this one follows the last of them");
  }
}

void abflussmodellklasse::reportStorageMismatch(const std::string& what, double controlValue,
                                                double fileValue) {
  throwFatal(diagnostics, 72, "FATAL: error in storage file content reading ", what,
             ":\nvalue in actual control is:   ", controlValue,
             "\nbut value in storage file is: ", fileValue, "\nHalvo throws...");
}
