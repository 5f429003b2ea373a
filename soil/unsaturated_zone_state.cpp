// The unsaturated zone's section [unsatzon_model] of the storage content
// file: the subbasin parameters (to check that a continued run uses the
// same configuration) and the routing state of the subbasin runoff, i.e.
// the flow-time zones with the water on its way to the outlet and the
// outflows of the two linear storages of every component. The soil column
// itself restarts from its state grids and stacks.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/run_files.h"
#include "core/file_handle.h"
#include "core/state_time.h"
#include "core/storage_content.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "soil/unsaturated_zone_model.h"

namespace {

// Saves the subbasin parameters and the runoff's routing state as labelled text and restores them
// in a continued run. Writer and reader walk the same sequence, so a change to the order, a label
// or the number of values must be made in both. The reader compares the stored configuration with
// the current one before it takes over any flow-time zone. Two further methods work on the same
// file: one checks the stored time step against the present one, the other looks up a single
// switch by its label.
constexpr int kStorageFileNotOpened = 64;
constexpr int kStorageFileMismatch = 71;
// The stored parameter lines: the values, the label of a mismatch and the
// description behind the values.
struct ParameterLine {
  // A pointer to member, so that one constant table serves any model object; it is applied with
  // this->*.
  const std::vector<double> unsatzonmodellklasse::*values;
  // Appears in mismatch messages only; the line in the file is identified by its description.
  const char* label;
  const char* description;
};

// The order here is the order of the lines in the file. Each description must end with a line
// feed, because the writer relies on it to end the line and the reader strips that last character.
const ParameterLine kParameterLines[] = {
    {&unsatzonmodellklasse::kelsqd, "m", "(kelsqd in min)\n"},
    {&unsatzonmodellklasse::kelsqi, "kelsqi", "(kelsqi in min)\n"},
    {&unsatzonmodellklasse::channelDensity, "flussdichte", "(drainage density)\n"},
    {&unsatzonmodellklasse::kelsqlatInverse, "kelsqlat",
     "(inverse recession constant for baseflow [needed when using no groundwater model])\n"},
    {&unsatzonmodellklasse::qbReduction, "Q0",
     "(max. baseflow [needed when using no groundwater model])\n"},
    {&unsatzonmodellklasse::snowRunoffFraction, "SR_Anteil",
     "(surface runoff fraction of snowmelt)\n"},
};

// The five fields of a flow-time zone; the routing state is written with
// every digit so that a continued run goes on exactly where the first ended.
void writeZone(std::FILE* f, const FlowTimeZone& z, const char* kind) {
  // The order of these fields must match the braces that rebuild the FlowTimeZone in
  // readStorageContent.
  for (double v : {z.n, z.sx, z.zonenwert, z.rel, z.RelCellSum}) storage_content::writeExact(f, v);
  std::fprintf(f, "(zoneFZT_%s.n/.sx/.zonenwert/.rel/.RelCellSum)\n", kind);
}

}  // namespace

// Reading and writing use different directories, so a continued run reads its start state from one
// and writes its own state to the other. The prefix goes onto a copy and the stored file name
// stays unchanged.
std::string unsatzonmodellklasse::storageContentPath(bool forReading) const {
  std::string path = storageContentFileName;
  prefixDirectory(forReading ? initialStateDirectory : defaultOutputDirectory, path);
  return path;
}

// Pass false to start a new file and true to add this section behind those already written.
void unsatzonmodellklasse::writeStorageContent(bool append) {
  const std::string path = storageContentPath(false);
  FileHandle file =
      storage_content::openForSection(diagnostics, path, append ? "a" : "w", "[unsatzon_model]");
  std::FILE* f = file.get();
  const int nsub = zoneCount;
  // The reader asks for the same text in brackets, so its spelling is part of the file format.
  std::fprintf(f, "[unsatzon_model]\n%d (number of subasins)\n", nsub);
  for (int j = 1; j <= nsub; ++j) {
    // Codes are written without decimals and later compared exactly, so they have to be whole
    // numbers. Index 0 of the subbasin vectors is not used.
    std::fprintf(f, "%.0f\t", subbasinCode[static_cast<std::size_t>(j)]);
  }
  std::fputs("(code)\n", f);
  for (const ParameterLine& line : kParameterLines) {
    const std::vector<double>& values = this->*line.values;
    // This format keeps six significant digits: 0.123456789 is stored as 0.123457. The reader
    // therefore must not test these values for equality.
    for (int j = 1; j <= nsub; ++j) std::fprintf(f, "%g ", values[static_cast<std::size_t>(j)]);
    std::fputs(line.description, f);
  }
  std::fprintf(f, "%d (number of tracers)\n", tracerCount);
  SubbasinRunoff& runoff = subbasinRunoff;
  // Component 0 is the runoff itself, so two tracers give three blocks.
  for (int i = 0; i <= tracerCount; ++i) {
    std::fprintf(f, "%d (0=runoff, 1...9 = tracers)\n", i);
    for (int j = 1; j <= nsub; ++j) {
      // The zone count goes ahead of the zones so that the reader can compare it before it reads
      // them.
      const int zones = runoff.zoneCount(j);
      std::fprintf(f, "%d %d (zone %d and maxzeit)\n", j, zones, j);
      for (int z = 1; z <= zones; ++z) {
        // Direct runoff and interflow alternate within each zone, and the reader's inner loop
        // depends on this sequence.
        writeZone(f, runoff.directZone(i, j, z), "QD");
        writeZone(f, runoff.interflowZone(i, j, z), "QI");
      }
      storage_content::writeExact(f, runoff.QDd[i][j]);
      std::fprintf(f, "(QDd[%d][%d])\n", i, j);
      storage_content::writeExact(f, runoff.QIi[i][j]);
      std::fprintf(f, "(QIi[%d][%d])\n", i, j);
    }
  }
  // Whether the run had groundwater flow, layered snow and heat transfer:
  // what the column's baseflow grid holds depends on the first, whether the
  // stacks of the layered snow and of the soil temperatures were written on
  // the others; a continued run that switches one starts what it cannot
  // read afresh.
  std::fprintf(f, "%d (groundwater flow)\n", groundwaterFlowActive != 0 ? 1 : 0);
  // The layered snow keeps its state in stacks of its own that a run
  // without it does not write.
  std::fprintf(f, "%d (layered snow)\n", layeredSnowMethod > 0 ? 1 : 0);
  // The flag is reduced to 0 or 1, the only values the reader accepts. The switch lines stand at
  // the end of the section, where the reader can treat them as optional.
  std::fprintf(f, "%d (heat transfer)\n", heatTransferFlag > 0 ? 1 : 0);
  std::fputs("\n", f);
  storage_content::closeSection(diagnostics, file, path, "[unsatzon_model]");
}

// Prints both values and the path of the file that was read, so that the user can tell whether the
// control file or the storage file is the wrong one.
void unsatzonmodellklasse::reportStorageMismatch(const std::string& label, double control,
                                                 double stored) const {
  throwFatal(diagnostics, kStorageFileMismatch, "FATAL: error in storage file content reading ",
             label, ":\nvalue in actual control is:   ", control,
             "\nbut value in storage file is: ", stored, "\nHalvo throws... (storage content file ",
             storageContentPath(true), ")");
}

// The subbasins, parameters, tracers and runoff zones must be set up before this call: the file is
// checked against them and never used to size anything. Zones and storage outflows are stored as
// they are read, so a failure further down leaves the routing state partly replaced.
void unsatzonmodellklasse::readStorageContent() {
  const std::string path = storageContentPath(true);
  FileHandle file = openFile(path, "rt");
  if (!file) {
    throwFatal(diagnostics, kStorageFileNotOpened, "FATAL: error opening storage content file ",
               path);
  }
  runFiles.note(path, InputUse::setUp);
  storage_content::SectionLines in(diagnostics, file.get(), path, "[unsatzon_model]");
  if (!in.find("unsatzon_model")) {
    throwFatal(diagnostics, kStorageFileMismatch,
               "FATAL: error locking for the section [unsatzon_model] in ", path);
  }
  const int nsub = zoneCount;
  // Counts and codes must agree exactly.
  auto expectExactly = [&](const std::string& label, double control, double stored) {
    // Equality is sound here because counts, indices and codes are whole numbers, which the text
    // form keeps without loss.
    if (stored != control) reportStorageMismatch(label, control, stored);
  };
  expectExactly("number of subbasins", nsub, in.next(1, "(number of subasins)")[0]);
  const std::vector<double> codes = in.next(static_cast<std::size_t>(nsub), "(code)");
  for (int j = 1; j <= nsub; ++j) {
    // Values read from a line count from 0, subbasins from 1, hence the shift by one.
    expectExactly("subbasin code", subbasinCode[static_cast<std::size_t>(j)],
                  codes[static_cast<std::size_t>(j - 1)]);
  }
  for (const ParameterLine& line : kParameterLines) {
    const std::vector<double>& values = this->*line.values;
    std::string label = line.description;
    // The label is passed on without the line feed that the writer needed.
    label.pop_back();  // its line feed
    const std::vector<double> stored = in.next(static_cast<std::size_t>(nsub), label);
    for (int j = 1; j <= nsub; ++j) {
      const double control = values[static_cast<std::size_t>(j)];
      const double value = stored[static_cast<std::size_t>(j - 1)];
      // A tolerant comparison, since the stored value was rounded to six digits while the control
      // value has full precision.
      if (storage_content::disagrees(value, control)) {
        reportStorageMismatch(line.label, control, value);
      }
    }
  }
  expectExactly("number of tracers", tracerCount, in.next(1, "(number of tracers)")[0]);
  SubbasinRunoff& runoff = subbasinRunoff;
  for (int i = 0; i <= tracerCount; ++i) {
    // The index is stored in front of each block, so a block that is missing or out of order stops
    // the read before its values reach the wrong component.
    expectExactly("actual tracers(0=runoff)", i, in.next(1, "(0=runoff, 1...9 = tracers)")[0]);
    for (int j = 1; j <= nsub; ++j) {
      const int zones = runoff.zoneCount(j);
      std::string zoneLabel = "(zone ";
      zoneLabel += std::to_string(j);
      zoneLabel += " and maxzeit)";
      const std::vector<double> zone = in.next(2, zoneLabel);
      expectExactly("actual zone", j, zone[0]);
      // The loop below takes two lines for each zone of the current set-up. With a different
      // stored count it would run into the lines of the storages or of the next subbasin.
      expectExactly("maxzeit of actual subbasin", zones, zone[1]);
      for (int z = 1; z <= zones; ++z) {
        for (const char* kind : {"QD", "QI"}) {
          const std::string name = std::string("zoneFZT_") + kind;
          const std::vector<double> v =
              in.next(5, "(" + name + ".n/.sx/.zonenwert/.rel/.RelCellSum)");
          // The second letter of the kind selects the target, D for direct runoff and otherwise
          // interflow. It is a reference, so the assignment below changes the model's own zone.
          FlowTimeZone& stored = kind[1] == 'D' ? runoff.directZone(i, j, z)
                                                : runoff.interflowZone(i, j, z);
          stored = FlowTimeZone{v[0], v[1], v[2], v[3], v[4]};
          const std::string item = in.place() + ", " + storage_content::itemName(name, {i, j, z});
          // The component index is passed along because the permitted ranges are chosen by
          // component. Each entry adds its suffix to the name, so the message points to a single
          // field.
          for (const storage_content::StoredEntry& entry :
               storage_content::storedZoneEntries(stored, i)) {
            requireValue(diagnostics, storage_content::kSectionMismatch, entry.value, entry.range,
                         item + entry.suffix);
          }
        }
      }
      const std::string direct = storage_content::itemName("QDd", {i, j});
      // The two storage outflows follow the last zone of the subbasin, QDd before QIi, each on a
      // line of its own.
      runoff.QDd[i][j] = in.next(1, "(" + direct + ")")[0];
      requireValue(diagnostics, storage_content::kSectionMismatch, runoff.QDd[i][j],
                   storage_content::storedFlowRange(i), in.place() + ", " + direct);
      const std::string inter = storage_content::itemName("QIi", {i, j});
      runoff.QIi[i][j] = in.next(1, "(" + inter + ")")[0];
      requireValue(diagnostics, storage_content::kSectionMismatch, runoff.QIi[i][j],
                   storage_content::storedFlowRange(i), in.place() + ", " + inter);
    }
  }
  // Files of the older layout do not say which sub-models their run had.
  storedGroundwaterFlow = -1;
  std::vector<double> on;
  // If the line is absent the value stays at -1, which keeps unknown apart from off (0) and on
  // (1).
  if (in.nextIf(1, "(groundwater flow)", on)) {
    if (on[0] != 0.0 && on[0] != 1.0) {
      in.fail("the groundwater flow of the writing run must be 0 (off) or 1 (on)");
    }
    storedGroundwaterFlow = static_cast<int>(on[0]);
  }
  // These two are only checked for valid values and not kept; storedSwitch can fetch such a value
  // from the file by its label.
  for (const char* label : {"(layered snow)", "(heat transfer)"}) {
    if (in.nextIf(1, label, on) && on[0] != 0.0 && on[0] != 1.0) {
      in.fail(std::string("the switch ") + label + " of the writing run must be 0 (off) or 1 (on)");
    }
  }
}

// Compares the time step of the writing run with the present one, because flow-time zones and
// similar records are counted in steps. Stored at 60 minutes, they would describe half the time
// span in a run of 30.
void unsatzonmodellklasse::readStoredStateTime() {
  // Read flags 0, 2 and 4 read nothing of the storage content file.
  if (readInitialStates == 0 || readInitialStates == 2 || readInitialStates == 4) return;
  storedStateTime = state_time::read(diagnostics, storageContentPath(true));
  // A file that yields no stored time passes without a check, as does an equal step.
  if (!storedStateTime || storedStateTime->stepMinutes == timeInterval) return;
  const std::string change = state_time::stepChangeText(*storedStateTime, timeInterval);
  const std::string stored = numberText(storedStateTime->stepMinutes);
  // Control 3 can live with a changed step, since it does not continue the parts that depend on
  // it. It sets a flag and warns; the other controls that get this far end in the fatal message
  // below.
  if (readInitialStates == 3) {
    stepBoundStateAfresh = true;
    writeEntry(diagnostics, "WARNING: ", change,
               ": the parts of the state kept in steps start from their computed start, as read "
               "control 3 starts the runoff's flow-time zones and linear storages of "
               "[unsatzon_model]: the channels' translation queues and outflows, the reservoirs "
               "and the rivers' records of [routing_model], the flow-time zones and stores of "
               "[SurfaceRoutingModel] and the glacier storages of [snow_model]; the water they "
               "held in transit is not carried into this run, and the sums and means of periods "
               "under way start afresh. The soil continues from its stacks and grids, the snow, "
               "the groundwater and the vegetation from the grids their own read switches read");
    return;
  }
  throwFatal(diagnostics, kStorageFileMismatch, "FATAL: ", change,
             ": the parts of the state kept in steps cannot be read in steps of another length: "
             "the channels' translation queues and outflows and the reservoirs' running averages "
             "([routing_model]), the runoff's flow-time zones and linear storages "
             "([unsatzon_model], [SurfaceRoutingModel]), the glacier storages ([snow_model]) and "
             "the step counts of the sums under way ([period_sums]). The soil's stacks and grids "
             "and the snow, groundwater and vegetation grids do not depend on the step: with the "
             "read control parameter for storage grids of [unsatzon_model] set to 3 (now ",
             readInitialStates,
             ") the soil goes on from the state, the snow, the groundwater and the vegetation "
             "from the grids their own read switches read, and the routing and the runoff zones "
             "start from their computed start; or run with a time step of ",
             stored, " min to go on from the whole state");
}

// Returns 0 or 1 as stored, and -1 if the file cannot be opened, the label is not found in the
// section or the value is something else. It opens the file itself and does not depend on the
// progress of readStorageContent.
int unsatzonmodellklasse::storedSwitch(const std::string& label) const {
  FileHandle file = openFile(storageContentPath(true), "rt");
  if (!file) return -1;
  std::string line;
  bool inSection = false;
  for (;;) {
    line.clear();
    // An int is needed because EOF lies outside the range of character values.
    int ch = 0;
    while ((ch = std::fgetc(file.get())) != EOF && ch != '\n') line += static_cast<char>(ch);
    // A last line without a line feed is still examined; the search ends only when nothing more
    // was read.
    if (ch == EOF && line.empty()) return -1;
    const std::string text = trimBlanks(line);
    // Every line that begins with a bracket switches the flag on or off, so the same label in
    // another section is not picked up.
    if (!text.empty() && text.front() == '[') inSection = text == "[unsatzon_model]";
    // The label must end the line and have something in front of it. The size test comes first and
    // keeps the subtraction from wrapping below zero.
    if (!inSection || text.size() <= label.size() ||
        text.compare(text.size() - label.size(), label.size(), label) != 0) {
      continue;
    }
    // From "1 (heat transfer)" the label is cut off and the remaining "1 " is trimmed to "1".
    const std::string value = trimBlanks(text.substr(0, text.size() - label.size()));
    if (value == "0") return 0;
    if (value == "1") return 1;
    // The first line with the label decides, so an unreadable value ends the search rather than
    // letting a later line answer.
    return -1;
  }
}
