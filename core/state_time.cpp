/*
 * Stores the time of a state beside it: sectionText writes the date of its last step and the step
 * length, and read parses and checks both. stepChangeText and followsDirectly then set them
 * against the run that goes on. Writer and reader share the section name and the two line labels,
 * so changing one changes the file format for both. A file that cannot be opened or has no section
 * gives no value instead of an error.
 */
#include "core/state_time.h"

#include <cmath>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/file_handle.h"
#include "core/physical_constants.h"
#include "core/storage_content.h"
#include "core/value_checks.h"

namespace state_time {

namespace {

constexpr const char* kLastStepLabel = "(last step of the state: year, month, day, hour)";
constexpr const char* kStepLabel = "(time step [min])";
// Years a run's dates can have (those of the control file's start and end).
constexpr double kLatestYear = 9999.0;

// Both bounds are included. A NaN fails the comparisons and 4.5 differs from its floor 4, so a
// value that passes converts to an integer exactly.
bool whole(double value, double lowest, double highest) {
  return value >= lowest && value <= highest && value == std::floor(value);
}

}  // namespace

std::string sectionText(const ModelDate& lastStep, int stepMinutes) {
  return std::string(kSection) + "\n" + std::to_string(lastStep.year) + " " +
         std::to_string(lastStep.month) + " " + std::to_string(lastStep.day) + " " +
         std::to_string(lastStep.hour) + " " + kLastStepLabel + "\n" +
         std::to_string(stepMinutes) + " " + kStepLabel + "\n\n";
}

std::optional<StateTime> read(DiagnosticsStream* diagnostics, const std::string& path) {
  FileHandle file = openFile(path, "rt");
  if (!file) return std::nullopt;
  storage_content::SectionLines in(diagnostics, file.get(), path, kSection);
  if (!in.find(kSection)) return std::nullopt;
  StateTime stored;
  stored.path = path;
  const std::vector<double> date = in.next(4, kLastStepLabel);
  const bool monthKnown = whole(date[1], 1.0, 12.0);
  // The length of the month can only be looked up for a valid month. With a month 13 the 31 just
  // fills the place, as the test below fails on monthKnown anyway.
  const double lastDay =
      monthKnown ? daysInMonth(static_cast<std::int64_t>(date[1]),
                               static_cast<std::int64_t>(date[0]))
                 : 31.0;
  if (!whole(date[0], 0.0, kLatestYear) || !monthKnown || !whole(date[2], 1.0, lastDay) ||
      !whole(date[3], 0.0, kWholeHoursPerDay)) {
    in.fail("expected is a date: a year from 0 to 9999, a month from 1 to 12, a day of that "
            "month and an hour from 0 to 24");
  }
  // ModelDate takes the hour first, the reverse of the file's order: 2003 1 4 24 becomes {24, 4,
  // 1, 2003}.
  stored.lastStep = {static_cast<std::int64_t>(date[3]), static_cast<std::int64_t>(date[2]),
                     static_cast<std::int64_t>(date[1]), static_cast<std::int64_t>(date[0])};
  stored.stepMinutes = in.next(1, kStepLabel)[0];
  stored.stepPlace = in.place();
  requireValue(diagnostics, storage_content::kSectionMismatch, stored.stepMinutes,
               range::between(kShortestTimeInterval, kLongestTimeInterval)
                   .whole()
                   .in("min (the time steps a run can have)"),
               stored.stepPlace + ", time step");
  in.expectSectionEnd(std::string("<step> ") + kStepLabel);
  if (in.find(kSection)) {
    in.fail(std::string("the section ") + kSection +
            " is given a second time: a file holds the time of one state");
  }
  return stored;
}

std::string stepChangeText(const StateTime& stored, double runStepMinutes) {
  return "the start state was written with a time step of " + numberText(stored.stepMinutes) +
         " min (" + stored.stepPlace +
         "), this run's time step is " + numberText(runStepMinutes) + " min";
}

// With daily steps, 4 January hour 24 to 5 January hour 24 is 24 x 60 = 1440 min and must match
// exactly. With 30 min steps a gap of 0 or 60 min passes; a negative one, a run going back, does
// not.
bool followsDirectly(const ModelDate& last, const ModelDate& first, double stepMinutes) {
  const double gap =
      static_cast<double>(hoursSinceEpoch(first) - hoursSinceEpoch(last)) * kMinutesPerHour;
  // Dates count whole hours: steps shorter than an hour share their hour.
  if (stepMinutes < kMinutesPerHour) return gap >= 0.0 && gap <= kMinutesPerHour;
  return gap == stepMinutes;
}

}  // namespace state_time
