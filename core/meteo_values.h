#pragma once
// Meteorological values at the door of the sub-models. Every sub-model (and
// the set-up object's vegetation update) takes each meteorological input it
// reads through modelobject::takeMeteoInput, saying what it takes the input
// as. Each step, once the forcing is complete and before any sub-model
// computes with it, every input that some sub-model takes is checked once
// (checkTakenMeteoInputs): a value outside what the sub-models accept stops
// the run, naming the input's section, the value, the cell, the date and
// hour of the data, the sub-models that take it and, where a limit's
// replacement of the section produced the value, that replacement's line.
// An input that no sub-model takes is not checked: a replacement such as
// -9999 may mark the cells no station reaches on an input only written out.
//
// A fraction (relative humidity, relative sunshine duration) that an
// interpolation carries a little beyond its bounds is clipped to them: how
// far is the input's own (MeteoInputRecord::fractionOvershoot), 0 for
// interpolations that cannot leave the range of their station values.

#include <cstdint>
#include <string>
#include <vector>

#include "core/column_range.h"
#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/value_checks.h"

class DiagnosticsStream;
struct GridRegistry;

// What a sub-model takes a meteorological input as.
enum class MeteoQuantity {
  precipitation,     // [mm per step]
  airTemperature,    // [deg C]
  relativeHumidity,  // [-] fraction
  vapourPressure,    // [hPa]
  airPressure,       // [hPa]
  globalRadiation,   // [Wh/m2 per step or W/m2]
  netRadiation,      // [Wh/m2 per step]
  windSpeed,         // [m/s]
  relativeSunshine,  // [-] hours of sunshine per hour of daylight
};

// The values a sub-model accepts for a quantity, what it is called in
// messages, and whether it is a fraction whose interpolation overshoot is
// clipped.
struct MeteoBounds {
  const char* name;
  ValueRange accepted;
  bool fraction;
};
const MeteoBounds& meteoBounds(MeteoQuantity quantity);

// Code of a meteorological value outside what the sub-models taking it accept.
inline constexpr int kMeteoValueOutOfBounds = 75;

// A limit of an input's section with its replacement: a value beyond the
// limit becomes `value`; `place` says where the replacement was given.
struct MeteoReplacement {
  double value = 0.0;
  std::string place;  // "control file x.ctl, section [name], line n (...)"
};

// What a meteorological input tells the sub-models that take its result
// grid: registered with the grid (GridRegistryEntry::meteoInput) and owned
// by the input.
struct MeteoInputRecord {
  std::string name;          // the input's name and section "[name]"
  std::string sectionPlace;  // where its section gives its method, for messages
  std::string methodText;    // how it is made: "inverse distance (method 1)"
  // How far beyond the bounds of a fraction its interpolation can honestly
  // carry a value [-]: values that far beyond are clipped, farther ones stop.
  double fractionOvershoot = 0.0;
  MeteoReplacement below;  // the replacement below the lower limit
  MeteoReplacement above;  // the replacement above the upper limit

  // The cells the sub-models take: the model area of the input's rows.
  int firstRow = 0;
  int lastRow = -1;
  int ncols = 0;
  const ColumnRange* validColumnRange = nullptr;  // by row; null: every column
  GridMatrix zoneGrid = nullptr;                  // model area: not nodata
  double nodata = 0.0;  // the model's nodata value

  // Who takes it, as what (set by takeMeteoInput).
  bool taken = false;
  MeteoQuantity quantity = MeteoQuantity::precipitation;
  std::vector<std::string> takenBy;  // module names, each once

  // The values of the step: written by the input every step, checked once.
  ModelDate valuesDate;  // date and hour of the data
  std::uint64_t valuesVersion = 0;
  std::uint64_t checkedVersion = 0;
};

// Checks `values` (the grid of `input`) against what the takers accept,
// clips the fractions within the input's overshoot and marks the step's
// values checked. A value outside stops the run with kMeteoValueOutOfBounds;
// the first refused cell in row order is named, whatever the threads.
void requireMeteoValues(DiagnosticsStream* diagnostics, GridMatrix values,
                        MeteoInputRecord& input);

// Checks once every input of the registry that a sub-model takes and whose
// values of the step are not checked yet.
void checkTakenMeteoInputs(DiagnosticsStream* diagnostics, GridRegistry& registry);
