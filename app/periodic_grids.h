#pragma once
// Periodic re-reading of standard grids.
//
// A standard grid defined with "periodicity = <count> <unit> <step>" is read
// again from a dated file when its period is due: after <count> periods of
// the unit (D a day, M a month, Y a year; H counts like D) have begun, at the
// <step>-th step of the period. A grid defined with "persistent = 0 <steps>"
// keeps a re-read grid for <steps> steps only; then the grid as loaded at
// set-up comes back.

#include <string>

#include "core/grid_registry.h"
#include "core/model_date.h"

class RunFiles;

// What a periodic grid needs at the current step.
enum class PeriodicGridAction {
  none,     // keep the grid as it is
  reread,   // read the grid from its dated file
  restore,  // put the grid as loaded at set-up back
};

// Advances the re-reading state of one registry entry by the step of `date`
// and says what is due. The state lives in the entry's period fields.
//
// Within a period the tracked date part (the hour for H and D, the day for M,
// the month for Y) counts the steps. A period begins at the first step, when
// the tracked part falls back, and whenever the period itself (the day for H
// and D, the month for M, the year for Y) differs from the previous step's:
// so steps as long as the period (daily steps with a daily period) begin a
// new period at every step. A unit with none of the letters H, D, M, Y never
// re-reads.
//
// A due re-read starts the count of periods afresh and, for a non-persistent
// grid, the count of steps to its restoring.
PeriodicGridAction advancePeriodicGrid(GridRegistryEntry& entry, const ModelDate& date);

// Dated file of a re-read: the file name followed by "_", the year in at
// least four digits and month, day and hour in two digits each
// ("soil_2005031707" for "soil" at hour 7 of 17 March 2005).
std::string periodicGridFileName(const std::string& fileName, const ModelDate& date);

// Notes in `runFiles` every dated file of a periodic grid that exists before
// the run ("<fileName>_" and ten or more digits) as read while the run goes
// on, so that no output of the run replaces one of them.
void noteDatedGridFiles(RunFiles& runFiles, const std::string& fileName);
