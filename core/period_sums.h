#pragma once
// The sums and means of a year, a month or a day that are under way when a
// run ends. A run that stops inside such a period has summed part of it; a
// run continued from its end state adds the rest, so that the period's grid
// (etp_200308.sum) is written once, by the run that ends the period, and
// holds the whole period as one run over both would.
//
// The partial sums travel in the storage content file, in a section of their
// own appended after every other section:
//
//   [period_sums]
//   2003 8 16 24 (last step summed: year, month, day, hour)
//   1 (grids with sums under way)
//   3 16 1 60 80 (sum kind, steps, first and last row and last column of etp)
//   0 0 1.25 ... (row 1)
//   ...
//
// one block per grid (its internal name in the label; the sum kind is the
// tens digit of its write code), each row with kExactNumber digits so that
// the continued run adds to the very doubles the first run held. A file
// without the section (written before it existed, or the example's stored
// start state) is read as before: the grids start their periods afresh.

#include <span>
#include <string>

#include "core/grid_registry.h"
#include "core/model_date.h"
#include "core/state_time.h"
#include "core/value_checks.h"

class DiagnosticsStream;

namespace period_sums {

inline constexpr const char* kSection = "[period_sums]";

// What a sum kind (tens digit of a write code) sums over.
enum class Period { none, run, year, month, day };
Period periodOf(int sumKind);

// The section for every grid whose year, month or day is under way after the
// step `lastStep`, the last one summed; empty when none is. Cells outside the
// zone grid's area (registry entry 1), which no sum counts, are written as
// `nodata`, whatever earlier periods left in them.
std::string sectionText(const GridRegistry& registry, const ModelDate& lastStep, double nodata);

// Appends `text` to the storage content file `path` (nothing when it is
// empty); a file that cannot be written is a FATAL entry and code 26 or 18.
void appendSection(DiagnosticsStream* diagnostics, const std::string& path,
                   const std::string& text);

// What a run that may carry stored sums starts with.
struct RunStart {
  ModelDate firstStep;            // the run's first step
  double hoursToIntervalEnd = 0;  // [h] from the hour of a step's date to its end
  int stepMinutes = 0;            // [min]
  double nodata = 0;              // the model's value of a cell without one
  // The time of the state the run goes on from, where its storage content
  // file holds one (else the last step of its sums stands for it); null
  // for none.
  const state_time::StateTime* stateTime = nullptr;
  // What one step of a grid can hold, by internal name (a layer number
  // follows a layered name); a grid of a meteorological input takes the
  // range of the quantity the sub-models take it as, any other one not
  // listed any finite value up to kLargestStepValue either way.
  std::span<const ParameterGridRange> stepRanges;
};

// The largest value, either way, that one step of a grid can add to a sum
// in any of the model's units: nothing the model computes comes near it
// (the largest, areas in m2, stay below 1e14 for the largest basins), a
// value beyond it is no sum of a run.
inline constexpr double kLargestStepValue = 1.0e15;

// Before the first step of a run that starts from the storage content file
// `path` (empty: the run carries no sums): every grid whose period (of the
// first step) the stored sums belong to, and that the first step does not
// begin, takes them back with their count of steps, when the first step is
// the one after the state's last in steps of the same length. A run whose
// first step is not the step after the state's last gets one WARNING
// naming both dates and the periods it starts afresh. A grid whose period
// the first step enters in its middle without stored sums starts the period
// afresh, after one WARNING naming the periods and grids. Every stored
// block is checked, carried or not: a count of steps from 1 up to the steps
// its period can have had up to the state's last step, every sum in a cell
// of the model area within that count times what one step of its grid can
// hold (`stepRanges`), or the model's nodata value (a cell no step summed);
// a block that does not fit the grid (another sum kind or size) or a value
// outside these stops the run with code 71 naming the file, the line, the
// cell or count, the value and what is accepted.
void restore(DiagnosticsStream* diagnostics, GridRegistry& registry, const std::string& path,
             const RunStart& run);

}  // namespace period_sums
