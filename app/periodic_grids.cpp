// Periodic re-reading of standard grids.

#include "app/periodic_grids.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/run_files.h"

namespace {

// Digits of the stamp of a dated file: year (four or more), month, day, hour.
constexpr std::size_t kDatedStampDigits = 10;

// The span whose end starts a new count; the steps inside it are counted by the next finer date
// part, so hours in a day, days in a month and months in a year. With none, the date moves no
// counter.
enum class PeriodUnit { none, day, month, year };

// The first of the letters H, D, M, Y that the unit holds anywhere, looked
// for in this order.
PeriodUnit unitOf(const GridRegistryEntry& entry) {
  if (!entry.periodUnit) return PeriodUnit::none;
  const std::string& unit = *entry.periodUnit;
  if (unit.find('H') != std::string::npos) return PeriodUnit::day;
  if (unit.find('D') != std::string::npos) return PeriodUnit::day;
  if (unit.find('M') != std::string::npos) return PeriodUnit::month;
  if (unit.find('Y') != std::string::npos) return PeriodUnit::year;
  return PeriodUnit::none;
}

// The date part that counts the steps of a period.
int trackedPart(PeriodUnit unit, const ModelDate& date) {
  switch (unit) {
    case PeriodUnit::day:
      return static_cast<int>(date.hour);
    case PeriodUnit::month:
      return static_cast<int>(date.day);
    case PeriodUnit::year:
      return static_cast<int>(date.month);
    case PeriodUnit::none:
      break;
  }
  return 0;
}

// The period a date lies in, as a number that differs between periods.
std::int64_t periodKey(PeriodUnit unit, const ModelDate& date) {
  switch (unit) {
    case PeriodUnit::day:
      // Two digits each for month and day keep the keys of different days apart: 5 March 2021
      // gives 20210305.
      return (date.year * 100 + date.month) * 100 + date.day;
    case PeriodUnit::month:
      return date.year * 100 + date.month;
    case PeriodUnit::year:
      return date.year;
    case PeriodUnit::none:
      break;
  }
  return 0;
}

}  // namespace

// The entry carries all counters from call to call. A reread is tested before a restore, so one
// that falls due while a temporary grid is active restarts its keeping time.
PeriodicGridAction advancePeriodicGrid(GridRegistryEntry& entry, const ModelDate& date) {
  if (entry.periodCount <= 0) return PeriodicGridAction::none;
  const PeriodUnit unit = unitOf(entry);
  if (unit != PeriodUnit::none) {
    const int part = trackedPart(unit, date);
    const std::int64_t key = periodKey(unit, date);
    // The key is needed besides the date part: with daily steps the hour is the same at each call,
    // and only the key shows the new day. A negative key marks an entry not yet counted, whose
    // first date opens a period.
    const bool newPeriod =
        entry.lastPeriodKey < 0 || key != entry.lastPeriodKey || part < entry.lastDateComponent;
    if (newPeriod) {
      ++entry.periodsPassed;
      entry.stepsInPeriod = 1;
    } else if (part > entry.lastDateComponent) {
      // Adds one however far the part moved: calls at hours 3, 6 and 9 of a day count 1, 2, 3. A
      // further call within the same hour adds nothing.
      ++entry.stepsInPeriod;
    }
    entry.lastDateComponent = part;
    entry.lastPeriodKey = key;
  }

  // With periodCount 2 and periodStep 3, the third step of every second period is due. Both tests
  // are for equality, so periodStep has to be reached within the period that completes the count.
  if (entry.periodsPassed == entry.periodCount && entry.stepsInPeriod == entry.periodStep) {
    // Zero cannot equal the positive periodCount, so later steps of this period do not trigger a
    // second reread.
    entry.periodsPassed = 0;
    entry.stepsInPeriod = 0;
    if (!entry.persistent) {
      entry.stepsSinceRead = 0;
      entry.temporaryActive = true;
    }
    return PeriodicGridAction::reread;
  }
  if (entry.temporaryActive) {
    ++entry.stepsSinceRead;
    // This counts calls, not date changes: with keepSteps 3, the third call after the reread
    // restores.
    if (entry.stepsSinceRead == entry.keepSteps) {
      entry.temporaryActive = false;
      return PeriodicGridAction::restore;
    }
  }
  return PeriodicGridAction::none;
}

// For 5 March 2021, hour 6, "_2021030506" is appended.
std::string periodicGridFileName(const std::string& fileName, const ModelDate& date) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "_%04lld%02lld%02lld%02lld",
                static_cast<long long>(date.year), static_cast<long long>(date.month),
                static_cast<long long>(date.day), static_cast<long long>(date.hour));
  return fileName + stamp;
}

void noteDatedGridFiles(RunFiles& runFiles, const std::string& fileName) {
  namespace fs = std::filesystem;
  const fs::path grid(fileName);
  const std::string prefix = grid.filename().string() + "_";
  const fs::path folder = grid.has_parent_path() ? grid.parent_path() : fs::path(".");
  std::error_code error;
  // The error code keeps a missing or unreadable folder from throwing; the loop then just ends.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The length is a minimum because a year may have more than four digits.
    if (name.size() < prefix.size() + kDatedStampDigits ||
        name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    const bool dated = std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
    if (dated) runFiles.note(it->path().string(), InputUse::whileRunning);
  }
}
