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
// interpolation carries a little beyond its bounds is taken as the bound
// and counted (MeteoInputRecord::clipped) for one WARNING per input: a
// value that cannot be percent (from -1 to 2) never stops the run.
//
// The same quantities judge the values of the stations, before the
// section's limits can hide them (meteo/station_input.h), narrowed by what
// the station's place, altitude, step and air allow (core/station_conditions.h):
// a value beyond what the quantity can be there is missing, a series beyond
// it on most of its steps stops the run, naming the unit it is mistaken for
// (kelvin, Pa, kPa, percent, hours, kJ/m2, ...) where one explains it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/column_range.h"
#include "core/memory_handling.h"
#include "core/model_date.h"
#include "core/station_conditions.h"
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

// How a value in a mistaken unit becomes one of the quantity.
enum class UnitScale {
  fixed,            // v * factor + offset
  perDaylightHour,  // hours of sunshine: v * factor per hour of daylight of the step
  perStepHour,      // a mean over the step: v * factor times the hours of the step
  dewPoint,         // a dew point v * factor + offset [deg C]: the saturation vapour pressure there
};

// A unit a quantity's values are given in by mistake: a value v in it is
// v * factor + offset in the quantity's own unit, or as its scale says.
struct MistakenUnit {
  const char* name;  // "kelvin", "Pa", "kPa", "percent", "hours", ...
  double factor;
  double offset = 0.0;
  UnitScale scale = UnitScale::fixed;
  // How the quantity is given instead, where the quantity's own text does
  // not say it for this unit; null: MeteoBounds::ownUnitText.
  const char* advice = nullptr;
  // The value in the quantity's unit; NaN where the conditions do not tell
  // (the hours of daylight or of the step not known, or none; a dew point
  // where the air temperature is not known, that is no temperature of air,
  // or of exactly 0, which a vapour file writes for none measured).
  double inQuantityUnit(double v, const StationConditions& conditions = {}) const;
  // Whether a value of a series that fits as it is and read in this unit
  // alike counts among those that tell the units apart. Not for dew points:
  // a dew point of a few degrees and more, read as a vapour pressure, lies
  // within a hygrometer's error of the vapour pressure it gives (8 and 10.7
  // hPa at 8 deg C, 15 and 17 hPa at 15 deg C), so a year of dew points is
  // told by its cold days alone. For a factor it counts: a whole real series
  // may fit read so (fractions as percent, cold air's hPa as Pa), and a few
  // glitches must not outweigh it.
  bool fittingTwiceTells() const { return scale != UnitScale::dewPoint; }
};

// The values a sub-model accepts for a quantity, what it is called in
// messages, whether it is a fraction whose little overshoot is taken as the
// bound, the units its values are mistaken for, the lapse rates air can
// have for it and what to check of a series that no unit explains.
struct MeteoBounds {
  MeteoQuantity quantity = MeteoQuantity::precipitation;
  const char* name = "";
  ValueRange accepted;
  bool fraction = false;
  const char* ownUnitText = "";  // how a mistaken series should be given: "in deg C"
  std::vector<MistakenUnit> mistakenUnits;
  // A change per metre of elevation (the lapse rates of a section) in the
  // quantity's unit; finite values where air sets no bound.
  ValueRange lapseRate;
  const char* checkText = "check the unit";
};
const MeteoBounds& meteoBounds(MeteoQuantity quantity);

// The range a station value (scaled by its section's factor) can lie in
// under what is known of the station at its record: the quantity's range,
// narrowed to the pressures of the station's altitude (air pressure), to
// what reaches the top of the atmosphere over the step and what the darkest
// sky lets through (global radiation), and to saturation at the station's
// temperature and what the driest air holds (vapour pressure; where no
// thermometer stands, the floor at the temperature interpolated there,
// kPlaceTemperatureMargin colder). Beyond it a value cannot be measured.
ValueRange stationRange(const MeteoBounds& bounds, const StationConditions& conditions);
// The range a station's series is judged against for a unit error: the
// station range with the higher floors of a series (most of a run's days
// not as dark, most of its steps not as dry), and for the vapour pressure
// beside the station's humidity and temperature not three times below
// what they give.
ValueRange seriesRange(const MeteoBounds& bounds, const StationConditions& conditions);
// What a range is given for: one measurement (stationRange), a value of a
// series judged for its unit (seriesRange), or the sum of a day's steps of
// such a series (seriesRange with the day's conditions).
enum class StationRangeUse { measurement, series, daySum };
// What a message says of the range: " (accepted are values from 0 to 1)",
// or where the station's conditions narrow it, " at its altitude of 410 m
// (accepted are values from 772 to 1100 hPa; ...)"; `date` is the
// record's, `note` goes before the closing parenthesis.
std::string stationRangeClause(const MeteoBounds& bounds, const StationConditions& conditions,
                               StationRangeUse use, const ModelDate& date,
                               const std::string& note);

// What a station value (scaled by its section's factor) is for a quantity,
// before the section's limits: within what the quantity can be at the
// station (stationRange), a fraction a little above 1 (up to
// kStationFractionOvershoot beyond: a humidity sensor in fog reads up to
// about 105 %) that is taken as 1, or beyond. seriesValueKind judges
// against seriesRange.
enum class StationValueKind { accepted, overshoot, beyond };
inline constexpr double kStationFractionOvershoot = 0.1;  // [-]
StationValueKind stationValueKind(const MeteoBounds& bounds, double value,
                                  const StationConditions& conditions = {});
StationValueKind seriesValueKind(const MeteoBounds& bounds, double value,
                                 const StationConditions& conditions);
// The same against a range worked out once (stationRange, seriesRange), for
// the several readings of one value under the same conditions.
StationValueKind valueKindIn(const MeteoBounds& bounds, const ValueRange& range, double value);

// What the highest values of a station's series lie near in the quantity's
// unit where its values are right: for the global radiation, a clear sky's
// share of what reaches the top of the atmosphere over the step (a run's
// clearest days come near it), for the vapour pressure beside a hygrometer,
// what its humidity and the air's temperature give (its values lie near it
// on every step); NaN where nothing tells (the sun low all step, no
// hygrometer, other quantities). How near a unit's reading of a series lies
// to it tells which of several units that fit the series fits it best.
double likelyHighestValue(const MeteoBounds& bounds, const StationConditions& conditions);

// The unit of bounds.mistakenUnits in which `value`, beyond the series
// range, would be a series value the quantity can be (accepted, or a
// fraction's little overshoot); null when there is none.
const MistakenUnit* mistakenUnitOf(const MeteoBounds& bounds, double value,
                                   const StationConditions& conditions = {});

// Values of a fraction a little beyond its bounds that were taken as the
// bound, for one WARNING per input.
struct FractionClips {
  std::int64_t values = 0;  // station values or cells taken as the bound
  std::int64_t steps = 0;   // steps with at least one
  double farthest = 0.0;    // the value farthest beyond its bound
  ModelDate first;          // date and hour of the first step with one
  ModelDate farthestDate;   // ... and of the farthest value
  // Adds `count` values of the step `date`, the farthest of them `value`.
  void add(std::int64_t count, double value, const ModelDate& date);
};

// Code of a meteorological value outside what the sub-models taking it accept.
inline constexpr int kMeteoValueOutOfBounds = 75;
// Code of an input that two sub-models take as different quantities: its
// name in [meteo_names] cannot be meant for both (the code of a control-file
// value that cannot be meant).
inline constexpr int kMeteoInputTakenAsTwoQuantities = 17;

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
  // The grid combines judged station values only (no regression or grid
  // file, no scenario or scaling grid): a fraction beyond its bounds there
  // is the interpolation's overshoot, taken as the bound at any distance.
  bool fromStationsOnly = false;
  std::string sectionPlace;  // where its section gives its method, for messages
  std::string methodText;    // how it is made: "inverse distance (method 1)"
  MeteoReplacement below;  // the replacement below the lower limit
  MeteoReplacement above;  // the replacement above the upper limit

  // The cells the sub-models take: the model area of the input's rows.
  int firstRow = 0;
  int lastRow = -1;
  int ncols = 0;
  const ColumnRange* validColumnRange = nullptr;  // by row; null: every column
  GridMatrix zoneGrid = nullptr;                  // model area: not nodata
  double nodata = 0.0;  // the model's nodata value

  // The modules that take it (added by takeMeteoInput), each once, in the
  // order they took it, and the one quantity they all take it as (the first
  // taker's; only when taken()).
  std::vector<std::string> takers;
  MeteoQuantity takenAs = MeteoQuantity::precipitation;
  bool taken() const { return !takers.empty(); }
  MeteoQuantity quantity() const { return takenAs; }
  // "snow_model", "snow_model and interception_model", "a, b and c".
  std::string takersText() const;

  // The values of the step: written by the input every step, checked once.
  ModelDate valuesDate;  // date and hour of the data
  double daylightHours = StationConditions::kUnknown;  // [h] in the step, where known
  std::uint64_t valuesVersion = 0;
  std::uint64_t checkedVersion = 0;
  // The cells of a fraction taken as its bound (requireMeteoValues).
  FractionClips clipped;
};

// Checks `values` (the grid of `input`) against what the takers accept,
// takes a fraction's values from -1 to 2 as its bounds (any finite value
// when the grid combines judged station values only; counted in
// input.clipped) and marks the step's values checked. A value outside
// stops the run with kMeteoValueOutOfBounds; the first refused cell in row
// order is named, whatever the threads.
void requireMeteoValues(DiagnosticsStream* diagnostics, GridMatrix values,
                        MeteoInputRecord& input);

// Checks once every input of the registry that a sub-model takes and whose
// values of the step are not checked yet.
void checkTakenMeteoInputs(DiagnosticsStream* diagnostics, GridRegistry& registry);
