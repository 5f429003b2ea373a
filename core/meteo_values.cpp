#include "core/meteo_values.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/model_object.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/text_helpers.h"

namespace {

// A fraction computed as a weighted mean of fractions may miss its bound by
// the round-off of the sum [-].
constexpr double kFractionRoundOff = 1e-9;
// A relative humidity given in percent lies from twice a fraction's bound
// up to 100 %; a field in percent lies there in almost every cell. A
// fraction's value closer to its bounds than this cannot be percent and is
// taken as the bound [-].
constexpr double kSmallestPercent = 2.0;
constexpr double kFractionClipBand = kSmallestPercent - 1.0;

// How far a value lies beyond the nearer bound of [lowest, highest].
double distanceBeyond(double v, double lowest, double highest) {
  return v > highest ? v - highest : lowest - v;
}

// What the FATAL entry adds about where the value came from.
std::string originText(double value, const MeteoInputRecord& input) {
  std::string text;
  if (!input.below.place.empty() && value == input.below.value) {
    text += "; the value is the replacement below the lower limit, " + input.below.place;
  } else if (!input.above.place.empty() && value == input.above.value) {
    text += "; the value is the replacement above the upper limit, " + input.above.place;
  }
  if (!text.empty()) {
    text += ", and a replacement that a sub-model takes must lie within what it accepts";
  } else {
    StationConditions step;
    step.daylightHours = input.daylightHours;
    const MeteoBounds& bounds = meteoBounds(input.quantity());
    if (const MistakenUnit* unit = mistakenUnitOf(bounds, value, step)) {
      text += std::string("; the input looks like ") + unit->name + ": give it " +
              (unit->advice != nullptr ? unit->advice : bounds.ownUnitText);
    }
  }
  return text;
}

}  // namespace

const MeteoBounds& meteoBounds(MeteoQuantity quantity) {
  // What the Earth's surface sees: air from the coldest at the ground
  // (kColdestSurfaceAir, below which lie the loggers' markers) to +57 deg C
  // (the record) with room to spare, vapour pressure up to 56 hPa (a dew
  // point of 35 deg C), air pressure from 310 hPa (the highest summit) to
  // 1085 hPa. A station narrows them by its altitude, step and air
  // (stationRange).
  //
  // Lapse rates of air: temperature falls with height at most by the
  // autoconvective lapse rate g / R (0.0342 K/m; air falling faster
  // overturns at once) and rises in inversions by up to 30 K per 100 m
  // (above polar snow); pressure never rises with height and falls by the
  // weight of the air, at most 0.16 hPa/m in the densest air (1.6 kg/m3).
  using Q = MeteoQuantity;
  const auto make = [](Q q, const char* name, ValueRange accepted, bool fraction,
                       const char* ownUnitText, std::vector<MistakenUnit> units,
                       ValueRange lapseRate = range::finite()) {
    MeteoBounds b;
    b.quantity = q;
    b.name = name;
    b.accepted = std::move(accepted);
    b.fraction = fraction;
    b.ownUnitText = ownUnitText;
    b.mistakenUnits = std::move(units);
    b.lapseRate = std::move(lapseRate);
    return b;
  };
  static const char* const asFraction = "as a fraction (0.77 for 77 %)";
  static const MistakenUnit percent{"percent", 0.01};
  static const MeteoBounds precipitation =
      make(Q::precipitation, "precipitation", range::nonNegative().in("mm per step"), false,
           "in mm", {});
  static const MeteoBounds temperature =
      make(Q::airTemperature, "air temperature",
           range::between(kColdestSurfaceAir, 70.0).in("deg C"), false, "in deg C",
           {{"kelvin", 1.0, -kZeroCelsiusInKelvin}},
           range::between(-0.0342, 0.3).in("K per m of elevation"));
  static const MeteoBounds humidity = make(Q::relativeHumidity,
                                           "relative air humidity as a fraction",
                                           range::fraction(), true, asFraction, {percent});
  // Dew points read beside the air: in K they lie from 250 to 300 as a
  // winter's vapour pressures in Pa do, which the humidity beside them tells
  // apart (else the dew points come first: a series of Pa within that
  // window is a whole run of dew points near -10 deg C); in deg C they are
  // told by their cold days, below 0 or far below what the humidity gives.
  static const MeteoBounds vapour =
      make(Q::vapourPressure, "vapour pressure", range::between(0.0, 100.0).in("hPa"), false,
           "in hPa",
           {{"dew points in K", 1.0, -kZeroCelsiusInKelvin, UnitScale::dewPoint,
             "as the vapour pressure in hPa (6.1 hPa at a dew point of 273.15 K)"},
            {"Pa", 0.01},
            {"kPa", 10.0},
            {"dew points in deg C", 1.0, 0.0, UnitScale::dewPoint,
             "as the vapour pressure in hPa (6.1 hPa at a dew point of 0 deg C)"}});
  // Units of barometers and data portals; converted, each lies far from the
  // others at any altitude. Inches of mercury before kPa: a station without
  // a usable altitude is judged by the surface's range, where 28.3 reads as
  // 283 hPa in kPa as well.
  static const MeteoBounds pressure = [&] {
    MeteoBounds b = make(Q::airPressure, "air pressure", range::between(250.0, 1100.0).in("hPa"),
                         false, "in hPa",
                         {{"Pa", 0.01},
                          {"tenths of hPa", 0.1},
                          {"inches of mercury", 33.8639},
                          {"kPa", 10.0},
                          {"mm of mercury", 1.33322}},
                         range::between(-0.2, 0.0).in("hPa per m of elevation"));
    b.checkText = "check the unit, and that the values are the pressure at the station, not "
                  "reduced to sea level, and the altitude of the station";
    return b;
  }();
  // Sums in kJ/m2, MJ/m2 or kWh/m2 (satellite and photovoltaic portals),
  // or the step's mean in W/m2 (a day's mean is a 24th of its sum). Where
  // two fit a series (a day's sum in kWh/m2 read as MJ/m2 is a dull day's,
  // in MJ/m2 read as a mean in W/m2 a dark day's), the one whose clearest
  // days come nearest a clear sky's comes first.
  static const MeteoBounds global = [&] {
    MeteoBounds b = make(Q::globalRadiation, "global radiation", range::nonNegative(), false,
                         "in Wh/m2 per step",
                         {{"kJ/m2", 1.0 / kKilojoulesPerWattHour},
                          {"MJ/m2", kKilojoulesPerMegajoule / kKilojoulesPerWattHour},
                          {"kWh/m2", kWattHoursPerKilowattHour},
                          {"W/m2 (the mean of the step)", 1.0, 0.0, UnitScale::perStepHour,
                           "in Wh/m2 per step (the mean in W/m2 times the hours of the step)"}});
    b.checkText = "check the unit, and the latitude and longitude of [coordinates] and the "
                  "time of the data";
    return b;
  }();
  // Net radiation is negative where the surface loses more long-wave
  // radiation than it receives (nights, snow).
  static const MeteoBounds net =
      make(Q::netRadiation, "net radiation", range::finite(), false, "", {});
  static const MeteoBounds wind =
      make(Q::windSpeed, "wind speed", range::nonNegative().in("m/s"), false, "in m/s", {});
  // Hours first: a series of hours fits percent as well, one of percent
  // passes the hours of daylight on the sunny days.
  static const MeteoBounds sunshine =
      make(Q::relativeSunshine,
           "relative sunshine duration (hours of sunshine per hour of daylight)",
           range::fraction(), true, asFraction,
           {{"hours", 1.0, 0.0, UnitScale::perDaylightHour,
             "as hours of sunshine per hour of daylight (0.5 for 4 of 8 hours)"},
            percent});
  switch (quantity) {
    case Q::precipitation: return precipitation;
    case Q::airTemperature: return temperature;
    case Q::relativeHumidity: return humidity;
    case Q::vapourPressure: return vapour;
    case Q::airPressure: return pressure;
    case Q::globalRadiation: return global;
    case Q::netRadiation: return net;
    case Q::windSpeed: return wind;
    case Q::relativeSunshine: return sunshine;
  }
  return precipitation;
}

void FractionClips::add(std::int64_t count, double value, const ModelDate& date) {
  if (count <= 0) return;
  if (values == 0) first = date;
  // Farther beyond a fraction's bounds 0 and 1.
  if (values == 0 || distanceBeyond(value, 0.0, 1.0) > distanceBeyond(farthest, 0.0, 1.0)) {
    farthest = value;
    farthestDate = date;
  }
  values += count;
  ++steps;
}

void requireMeteoValues(DiagnosticsStream* diagnostics, GridMatrix values,
                        MeteoInputRecord& input) {
  if (values == nullptr || !input.taken() || input.lastRow < input.firstRow) {
    input.checkedVersion = input.valuesVersion;
    return;
  }
  const MeteoBounds& bounds = meteoBounds(input.quantity());
  // The ranges are closed intervals; an unbounded end takes finite values.
  const double lowest = bounds.accepted.lowest;
  const double highest = bounds.accepted.highest;
  const int first = input.firstRow;
  const std::size_t rows = static_cast<std::size_t>(input.lastRow - first + 1);
  // Per row the first column refused (0: none), the cells of a fraction
  // taken as its bound and the farthest of them; rows in parallel, each
  // writing only its own cells and entries.
  std::vector<int> refused(rows, 0);
  std::vector<std::int64_t> clippedCells(rows, 0);
  std::vector<double> farthest(rows, 0.0);
  forEachRow(first, input.lastRow, [&](int row) {
    const auto r = static_cast<std::size_t>(row - first);
    const ColumnRange range = input.validColumnRange != nullptr ? input.validColumnRange[row]
                                                                : ColumnRange{1, input.ncols};
    double* cells = values[row];
    for (int col = range.first; col <= range.last; ++col) {
      if (input.zoneGrid != nullptr && input.zoneGrid[row][col] <= input.nodata) continue;
      const double v = cells[col];
      if (std::isfinite(v) && v >= lowest && v <= highest) continue;
      // A grid of judged station values holds fractions: what it holds
      // beyond their bounds is the interpolation's (an elevation line
      // through two stations passes 2 at the summits), not percent.
      const bool overshoot = input.fromStationsOnly ? std::isfinite(v)
                                                    : v > lowest - kFractionClipBand &&
                                                          v < highest + kFractionClipBand;
      if (bounds.fraction && overshoot) {
        cells[col] = std::clamp(v, lowest, highest);
        // Round-off of a weighted mean is no overshoot worth a word.
        if (v >= lowest - kFractionRoundOff && v <= highest + kFractionRoundOff) continue;
        if (clippedCells[r]++ == 0 || distanceBeyond(v, lowest, highest) >
                                          distanceBeyond(farthest[r], lowest, highest)) {
          farthest[r] = v;
        }
        continue;
      }
      refused[r] = col;
      return;
    }
  });
  const auto at = std::find_if(refused.begin(), refused.end(), [](int col) { return col != 0; });
  if (at == refused.end()) {
    // The rows' counts in row order: the same farthest value whatever the threads.
    std::int64_t cells = 0;
    double value = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
      if (clippedCells[r] == 0) continue;
      if (cells == 0 || distanceBeyond(farthest[r], lowest, highest) >
                            distanceBeyond(value, lowest, highest)) {
        value = farthest[r];
      }
      cells += clippedCells[r];
    }
    input.clipped.add(cells, value, input.valuesDate);
    input.checkedVersion = input.valuesVersion;
    return;
  }
  const int row = first + static_cast<int>(at - refused.begin());
  const int col = *at;
  const double value = values[row][col];
  std::string overshoot;
  if (bounds.fraction) {
    overshoot = "; values from " + numberText(lowest - kFractionClipBand) + " to " +
                numberText(highest + kFractionClipBand) +
                " (no percent) are taken as the nearer bound";
  }
  throwFatal(diagnostics, kMeteoValueOutOfBounds, "FATAL: the meteorological input ", input.name,
             " holds ", numberText(value), " in row ", row, ", column ", col, " on ",
             dateWithHourText(input.valuesDate), ", where ", input.takersText(), " take",
             input.takers.size() == 1 ? "s" : "", " it as the ", bounds.name, ": ",
             bounds.accepted.text(), overshoot, " (", input.methodText, "; ", input.sectionPlace,
             ")", originText(value, input));
}

void checkTakenMeteoInputs(DiagnosticsStream* diagnostics, GridRegistry& registry) {
  for (int i = 1; i <= MAX_GRIDS; ++i) {
    GridRegistryEntry& entry = registry[i];
    MeteoInputRecord* input = entry.meteoInput;
    if (input == nullptr || !input->taken() || input->valuesVersion == input->checkedVersion) {
      continue;
    }
    requireMeteoValues(diagnostics, entry.data, *input);
  }
}

std::string MeteoInputRecord::takersText() const { return enumerationText(takers); }

GridMatrix modelobject::takeMeteoInput(int index, MeteoQuantity quantity) {
  if (index <= 0 || index > MAX_GRIDS || gridRegistry == nullptr) return nullptr;
  GridRegistryEntry& entry = (*gridRegistry)[index];
  MeteoInputRecord* input = entry.meteoInput;
  if (input != nullptr) {
    // An input is one physical quantity: its checks and the judging of its
    // station values hold for every taker only then.
    if (input->taken() && input->quantity() != quantity) {
      throwFatal(diagnostics, kMeteoInputTakenAsTwoQuantities, "FATAL: the meteorological input ",
                 input->name, " is taken by ", input->takers.front(), " as the ",
                 meteoBounds(input->quantity()).name, " and by ", moduleName, " as the ",
                 meteoBounds(quantity).name, ": an input is one quantity (",
                 input->sectionPlace, ")");
    }
    if (!input->taken()) input->takenAs = quantity;
    const bool known =
        std::find(input->takers.begin(), input->takers.end(), moduleName) != input->takers.end();
    if (!known) input->takers.push_back(moduleName);
    // Taken for the first time after the step's check: checked now.
    if (input->valuesVersion != input->checkedVersion) {
      requireMeteoValues(diagnostics, entry.data, *input);
    }
  }
  return entry.data;
}
