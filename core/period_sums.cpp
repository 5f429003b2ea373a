#include "core/period_sums.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/meteo_values.h"
#include "core/physical_constants.h"
#include "core/state_time.h"
#include "core/storage_content.h"

namespace period_sums {

namespace {

constexpr const char* kLastStepLabel = "(last step summed: year, month, day, hour)";
constexpr const char* kCountLabel = "(grids with sums under way)";
constexpr const char* kGridLabelStart = "(sum kind, steps, first and last row and last column of ";
constexpr const char* kGridLabelEnd = ")";

// Counts, rows and dates above this are no numbers a run writes.
constexpr double kLargestWhole = 1.0e9;

// A count as messages show it: 1000000, not 1e+06.
std::string wholeText(double count) { return std::to_string(static_cast<long long>(count)); }

// A whole number from `lowest` to `highest`.
bool whole(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && value == std::floor(value);
}

bool periodic(Period period) {
  return period == Period::year || period == Period::month || period == Period::day;
}

// Whether two steps lie in the same year, month or day.
bool samePeriod(Period period, const ModelDate& a, const ModelDate& b) {
  if (a.year != b.year) return false;
  if (period == Period::year) return true;
  if (a.month != b.month) return false;
  return period == Period::month || a.day == b.day;
}

// Whether the step `step` is the first of its period: it begins at the
// day's first hour, and for a month on its first day, for a year on 1 January.
bool beginsPeriod(Period period, const ModelDate& step, double hoursToIntervalEnd,
                  int stepMinutes) {
  const double begin = static_cast<double>(step.hour) + std::trunc(hoursToIntervalEnd) -
                       stepMinutes / kMinutesPerHour;  // [h] of the step's day
  if (begin > 0.0) return false;
  if (period == Period::day) return true;
  if (step.day != 1) return false;
  return period == Period::month || step.month == 1;
}

// The period as messages show it: "2003", "8.2003" or "17.8.2003".
std::string periodText(Period period, const ModelDate& d) {
  if (period == Period::year) return std::to_string(d.year);
  if (period == Period::month) return std::to_string(d.month) + "." + std::to_string(d.year);
  return dateText(d);
}

void appendNumber(std::string& text, double value, const char* after) {
  char number[40];
  std::snprintf(number, sizeof number, storage_content::kExactNumber, value);
  text += number;
  text += after;
}

// The first step the period of `step` can have: hour 0 of its first day.
ModelDate periodStart(Period period, const ModelDate& step) {
  return ModelDate{0, period == Period::day ? step.day : 1,
                   period == Period::year ? 1 : step.month, step.year};
}

// The most steps of `stepMinutes` the period of `last` can have had up to
// and with `last`. Steps dated by their end (a last step at hour 24) begin
// the period after its hour 0; steps dated by their start may have one
// there.
double stepsUpTo(Period period, const ModelDate& last, double stepMinutes) {
  const double minutes =
      static_cast<double>(hoursSinceEpoch(last) - hoursSinceEpoch(periodStart(period, last))) *
      kMinutesPerHour;
  return std::floor(minutes / stepMinutes) + (last.hour == kWholeHoursPerDay ? 0.0 : 1.0);
}

// What one step of the grid `name` (`entry` where this run has it) can add
// to its sum: a meteorological input what its sub-models take (its values
// are checked, and a fraction taken as its bound, before they are summed),
// a grid of `ranges` its range, anything else a finite value; never beyond
// kLargestStepValue either way.
ValueRange stepRange(const GridRegistryEntry* entry, const std::string& name,
                     std::span<const ParameterGridRange> ranges) {
  ValueRange range = range::finite();
  const MeteoInputRecord* input = entry != nullptr ? entry->meteoInput : nullptr;
  if (input != nullptr && input->taken()) {
    range = meteoBounds(input->quantity()).accepted;
  } else if (const ParameterGridRange* known = findGridRange(ranges, name)) {
    range = known->range;
  }
  range.lowest = std::max(range.lowest, -kLargestStepValue);
  range.highest = std::min(range.highest, kLargestStepValue);
  range.hasNotGiven = false;
  return range;
}

// The registry entry that sums the grid of this internal name; null when
// the run has none.
GridRegistryEntry* summingEntry(GridRegistry& registry, const std::string& name) {
  for (int i = 1; i < MAX_GRIDS; ++i) {
    GridRegistryEntry& entry = registry[i];
    if (entry.inUse() && entry.internalName && *entry.internalName == name && entry.sumGrid) {
      return &entry;
    }
  }
  return nullptr;
}

}  // namespace

Period periodOf(int sumKind) {
  if (sumKind < 1 || sumKind > 8) return Period::none;
  switch ((sumKind - 1) % 4) {
    case 0:
      return Period::run;
    case 1:
      return Period::year;
    case 2:
      return Period::month;
    default:
      return Period::day;
  }
}

std::string sectionText(const GridRegistry& registry, const ModelDate& lastStep, double nodata) {
  std::vector<const GridRegistryEntry*> underWay;
  for (int i = 1; i < MAX_GRIDS; ++i) {
    const GridRegistryEntry& entry = registry[i];
    if (entry.inUse() && entry.internalName && entry.sumGrid &&
        periodic(periodOf(entry.sumKind)) && entry.stepCount > 0.0) {
      underWay.push_back(&entry);
    }
  }
  if (underWay.empty()) return {};
  std::string text = std::string(kSection) + "\n";
  text += std::to_string(lastStep.year) + " " + std::to_string(lastStep.month) + " " +
          std::to_string(lastStep.day) + " " + std::to_string(lastStep.hour) + " " +
          kLastStepLabel + "\n";
  text += std::to_string(underWay.size()) + " " + kCountLabel + "\n";
  for (const GridRegistryEntry* entry : underWay) {
    const OwnedGrid& sum = entry->sumGrid;
    text += std::to_string(entry->sumKind) + " ";
    appendNumber(text, entry->stepCount, " ");
    text += std::to_string(sum.firstRow()) + " " + std::to_string(sum.lastRow()) + " " +
            std::to_string(sum.lastCol()) + " " + kGridLabelStart + *entry->internalName +
            kGridLabelEnd + "\n";
    const GridMatrix zone = registry[1].data;
    for (std::int64_t r = sum.firstRow(); r <= sum.lastRow(); ++r) {
      for (std::int64_t c = 1; c <= sum.lastCol(); ++c) {
        const bool counted = zone == nullptr || zone[r][c] > nodata;
        appendNumber(text, counted ? sum[r][c] : nodata, " ");
      }
      text += "(row " + std::to_string(r) + ")\n";
    }
  }
  text += "\n";
  return text;
}

void appendSection(DiagnosticsStream* diagnostics, const std::string& path,
                   const std::string& text) {
  storage_content::appendText(diagnostics, path, text, kSection);
}

void restore(DiagnosticsStream* diagnostics, GridRegistry& registry, const std::string& path,
             const RunStart& run) {
  const ModelDate& firstStep = run.firstStep;
  // Where the state ends: its time, else (a file of the layout before) the
  // last step its sums hold.
  std::optional<ModelDate> stateEnd;
  std::string stateFile = path;
  double stateStep = run.stepMinutes;  // [min]
  if (run.stateTime != nullptr) {
    stateEnd = run.stateTime->lastStep;
    stateFile = run.stateTime->path;
    stateStep = run.stateTime->stepMinutes;
  }
  // Whether the first step is the one after the state's last; sums are
  // carried only then, and only in steps of the same length.
  bool follows =
      !stateEnd || state_time::followsDirectly(*stateEnd, firstStep, run.stepMinutes);
  const bool sameStep = stateStep == run.stepMinutes;
  const auto begins = [&](Period period) {
    return beginsPeriod(period, firstStep, run.hoursToIntervalEnd, run.stepMinutes);
  };
  std::vector<const GridRegistryEntry*> restored;
  FileHandle file = path.empty() ? FileHandle() : openFile(path, "rt");
  if (file) {
    storage_content::SectionLines in(diagnostics, file.get(), path, kSection);
    if (in.find(kSection)) {
      const std::vector<double> last = in.next(4, kLastStepLabel);
      if (!whole(last[0], 0.0, kLargestWhole) || !whole(last[1], 1.0, 12.0) ||
          !whole(last[2], 1.0, 31.0) || !whole(last[3], 0.0, 24.0)) {
        in.fail("expected is a date: a year, a month 1 to 12, a day 1 to 31 and an hour 0 to 24");
      }
      const ModelDate lastStep{static_cast<std::int64_t>(last[3]),
                               static_cast<std::int64_t>(last[2]),
                               static_cast<std::int64_t>(last[1]),
                               static_cast<std::int64_t>(last[0])};
      if (stateEnd && dateKey(*stateEnd) != dateKey(lastStep)) {
        in.fail("the sums end with the step of " + dateWithHourText(lastStep) + ", the state with " +
                dateWithHourText(*stateEnd) + " (section " + state_time::kSection +
                "): expected are the sums of the state's steps");
      }
      stateEnd = lastStep;
      follows = state_time::followsDirectly(lastStep, firstStep, run.stepMinutes);
      const double count = in.next(1, kCountLabel)[0];
      if (!whole(count, 0.0, MAX_GRIDS)) {
        in.fail("the number of grids is no count (a whole number from 0 to " +
                std::to_string(MAX_GRIDS) + ")");
      }
      for (int g = 0; g < static_cast<int>(count); ++g) {
        std::string name;
        const std::vector<double> head = in.nextNamed(5, kGridLabelStart, kGridLabelEnd, name);
        if (!whole(head[0], 1.0, 8.0) || !periodic(periodOf(static_cast<int>(head[0]))) ||
            !whole(head[1], 1.0, kLargestWhole) || !whole(head[2], 0.0, kLargestWhole) ||
            !whole(head[3], head[2], kLargestWhole) || !whole(head[4], 1.0, kLargestWhole)) {
          in.fail("expected are a sum kind of a year, a month or a day (2, 3, 4, 6, 7 or 8), a "
                  "count of steps from 1, the first and the last row and the last column");
        }
        const auto sumKind = static_cast<int>(head[0]);
        const double steps = head[1];
        const auto firstRow = static_cast<std::int64_t>(head[2]);
        const auto lastRow = static_cast<std::int64_t>(head[3]);
        const auto lastCol = static_cast<std::int64_t>(head[4]);
        const Period period = periodOf(sumKind);
        // The period up to the state's last step holds so many steps.
        const double most = stepsUpTo(period, lastStep, stateStep);
        if (steps > most) {
          in.fail("the sums of " + name + " count " + wholeText(steps) + " steps, but " +
                  periodText(period, lastStep) + " holds at most " + wholeText(most) +
                  " steps of " + numberText(stateStep) + " min up to the state's last step, " +
                  dateWithHourText(lastStep) + ": expected is a count from 1 to " + wholeText(most));
        }
        GridRegistryEntry* entry = summingEntry(registry, name);
        const bool fits = entry != nullptr && entry->sumKind == sumKind;
        if (fits && (entry->sumGrid.firstRow() != firstRow ||
                     entry->sumGrid.lastRow() != lastRow || entry->sumGrid.lastCol() != lastCol)) {
          in.fail("the sums of " + name + " cover rows " + std::to_string(firstRow) + " to " +
                  std::to_string(lastRow) + " and " + std::to_string(lastCol) +
                  " columns, this run's grid rows " +
                  std::to_string(entry->sumGrid.firstRow()) + " to " +
                  std::to_string(entry->sumGrid.lastRow()) + " and " +
                  std::to_string(entry->sumGrid.lastCol()) +
                  " columns: the file belongs to another model grid");
        }
        // A sum is what its steps can give; a cell no step summed holds
        // the model's nodata value.
        const ValueRange perStep = stepRange(entry, name, run.stepRanges);
        const ValueRange sums =
            range::between(steps * perStep.lowest, steps * perStep.highest)
                .in("(the sum of " + wholeText(steps) + " steps of " + name + ", each from " +
                    numberText(perStep.lowest) + " to " + numberText(perStep.highest) +
                    (perStep.unit.empty() ? std::string() : " " + perStep.unit) + ")")
                .orNotGiven(run.nodata);
        // Only into the step after the state's last: a run that leaves out
        // steps, or goes back, starts its periods afresh.
        const bool carried = fits && follows && sameStep &&
                             samePeriod(period, lastStep, firstStep) && !begins(period);
        for (std::int64_t r = firstRow; r <= lastRow; ++r) {
          const std::vector<double> row =
              in.next(static_cast<std::size_t>(lastCol), "(row " + std::to_string(r) + ")");
          for (std::int64_t c = 1; c <= lastCol; ++c) {
            const double sum = row[static_cast<std::size_t>(c - 1)];
            if (!sums.accepts(sum)) {
              requireValue(diagnostics, storage_content::kSectionMismatch, sum, sums,
                           in.place() + ", the sum of " + name + " in row " + std::to_string(r) +
                               ", column " + std::to_string(c));
            }
            if (carried) entry->sumGrid[r][c] = sum;
          }
        }
        if (carried) {
          entry->stepCount = steps;
          restored.push_back(entry);
        }
      }
    }
  }

  // The grids that start a period in its middle with this run's steps only.
  std::map<std::string, std::string> afresh;  // period text -> grid names
  for (int i = 1; i < MAX_GRIDS && !path.empty(); ++i) {
    const GridRegistryEntry& entry = registry[i];
    const Period period = periodOf(entry.sumKind);
    if (!entry.inUse() || !entry.sumGrid || !periodic(period) || begins(period)) continue;
    bool found = false;
    for (const GridRegistryEntry* done : restored) found = found || done == &entry;
    if (found) continue;
    // The grid as its sums are named (etp for etp_200308.sum).
    const std::string name = entry.sumFileName.value_or(entry.fileName.value_or(""));
    std::string& names = afresh[periodText(period, firstStep)];
    names += (names.empty() ? "" : ", ") + name.substr(0, name.find('.', 1));
  }
  if (stateEnd && !follows) {
    std::string sums;
    for (const auto& [when, names] : afresh) {
      sums += "; the sums and means of " + when + " of " + names +
              " start afresh with this run's steps";
    }
    writeEntry(diagnostics, "WARNING: the start state ", stateFile, " ends with its step of ",
               dateWithHourText(*stateEnd), " and this run's first step is ", dateWithHourText(firstStep),
               ", not the step after it: the run goes on from the state as it stands", sums);
    return;
  }
  for (const auto& [when, names] : afresh) {
    writeEntry(diagnostics, "WARNING: this run starts inside ", when, " and its start state ", path,
               " holds no sums of that period (section ", kSection, "): the sums and means of ",
               when, " of ", names, " hold this run's steps only");
  }
}

}  // namespace period_sums
