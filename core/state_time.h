#pragma once
// Where in time a stored state stands: the date of the last step whose end
// it holds and the length of the run's steps. A run writes both into every
// storage content file it leaves, in a section of its own after the
// sections of the sub-models:
//
//   [state_time]
//   2003 1 4 24 (last step of the state: year, month, day, hour)
//   1440 (time step [min])
//
// A run that goes on from the file reads it back before any sub-model reads
// its own section: the translation queues, flow-time zones and linear
// storages the sub-models keep there are counted in steps, so a state of
// another step length cannot be read as it is; and a run whose first step
// is not the step after the state's last starts a gap or goes back in time,
// which its WARNING says. A file without the section (written before it
// existed, or the example's stored start state) is read as before: neither
// is checked.

#include <optional>
#include <string>

#include "core/model_date.h"

class DiagnosticsStream;

namespace state_time {

inline constexpr const char* kSection = "[state_time]";

struct StateTime {
  ModelDate lastStep;       // the step whose end the state holds
  double stepMinutes = 0;   // [min] length of the steps of the run that wrote it
  std::string path;         // the storage content file
  std::string stepPlace;    // "storage content file ..., section [state_time], line n"
};

// The section for a state after the step `lastStep` of a run with steps of
// `stepMinutes`.
std::string sectionText(const ModelDate& lastStep, int stepMinutes);

// The section of the storage content file `path`; none when the file cannot
// be opened (its readers report that) or holds no such section. A date that
// is none (a month 13, an hour 25, 31 April), a step length outside what a
// run can have, a line repeated or out of place, a second section: a FATAL
// entry naming the file, the section and the line, code 71.
std::optional<StateTime> read(DiagnosticsStream* diagnostics, const std::string& path);

// "the start state was written with a time step of 1440 min (<place>), this
// run's time step is 60 min", for the messages of the sub-models that keep
// their state in steps.
std::string stepChangeText(const StateTime& stored, double runStepMinutes);

// Whether `first` is the step after `last` in a run of `stepMinutes`.
bool followsDirectly(const ModelDate& last, const ModelDate& first, double stepMinutes);

}  // namespace state_time
