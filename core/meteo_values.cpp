#include "core/meteo_values.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/grid_registry.h"
#include "core/model_object.h"
#include "core/parallel_rows.h"

namespace {

// A fraction computed as a weighted mean of fractions may miss its bound by
// the round-off of the sum [-].
constexpr double kFractionRoundOff = 1e-9;
// A relative humidity given in percent lies from twice a fraction's bound
// up to this value [%]; a field in percent lies there in almost every cell.
constexpr double kSmallestPercent = 2.0;
constexpr double kLargestPercent = 100.0;

std::string takersText(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

std::string dateText(const ModelDate& d) {
  return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year) +
         " " + std::to_string(d.hour) + " h";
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
  } else if (input.quantity == MeteoQuantity::relativeHumidity && value >= kSmallestPercent &&
             value <= kLargestPercent) {
    text += "; the input looks like percent: give it as a fraction (0.77 for 77 %)";
  }
  return text;
}

}  // namespace

const MeteoBounds& meteoBounds(MeteoQuantity quantity) {
  // What the Earth's surface sees, with room to spare: air from -89 to
  // +57 deg C (the records), vapour pressure up to 56 hPa (a dew point of
  // 35 deg C), air pressure from 310 hPa (the highest summit) to 1085 hPa.
  static const MeteoBounds precipitation{"precipitation",
                                         range::nonNegative().in("mm per step"), false};
  static const MeteoBounds temperature{"air temperature", range::between(-100.0, 70.0).in("deg C"),
                                       false};
  static const MeteoBounds humidity{"relative air humidity as a fraction", range::fraction(),
                                    true};
  static const MeteoBounds vapour{"vapour pressure", range::between(0.0, 100.0).in("hPa"), false};
  static const MeteoBounds pressure{"air pressure", range::between(250.0, 1100.0).in("hPa"),
                                    false};
  static const MeteoBounds global{"global radiation", range::nonNegative(), false};
  // Net radiation is negative where the surface loses more long-wave
  // radiation than it receives (nights, snow).
  static const MeteoBounds net{"net radiation", range::finite(), false};
  static const MeteoBounds wind{"wind speed", range::nonNegative().in("m/s"), false};
  static const MeteoBounds sunshine{
      "relative sunshine duration (hours of sunshine per hour of daylight)", range::fraction(),
      true};
  switch (quantity) {
    case MeteoQuantity::precipitation: return precipitation;
    case MeteoQuantity::airTemperature: return temperature;
    case MeteoQuantity::relativeHumidity: return humidity;
    case MeteoQuantity::vapourPressure: return vapour;
    case MeteoQuantity::airPressure: return pressure;
    case MeteoQuantity::globalRadiation: return global;
    case MeteoQuantity::netRadiation: return net;
    case MeteoQuantity::windSpeed: return wind;
    case MeteoQuantity::relativeSunshine: return sunshine;
  }
  return precipitation;
}

void requireMeteoValues(DiagnosticsStream* diagnostics, GridMatrix values,
                        MeteoInputRecord& input) {
  if (values == nullptr || !input.taken || input.lastRow < input.firstRow) {
    input.checkedVersion = input.valuesVersion;
    return;
  }
  const MeteoBounds& bounds = meteoBounds(input.quantity);
  // The ranges are closed intervals; an unbounded end takes finite values.
  const double lowest = bounds.accepted.lowest;
  const double highest = bounds.accepted.highest;
  const double slack = bounds.fraction ? input.fractionOvershoot + kFractionRoundOff : 0.0;
  const int first = input.firstRow;
  // Per row the first column refused (0: none); rows in parallel, each
  // writing only its own cells and entry.
  std::vector<int> refused(static_cast<std::size_t>(input.lastRow - first + 1), 0);
  forEachRow(first, input.lastRow, [&](int row) {
    const ColumnRange range = input.validColumnRange != nullptr ? input.validColumnRange[row]
                                                                : ColumnRange{1, input.ncols};
    double* cells = values[row];
    for (int col = range.first; col <= range.last; ++col) {
      if (input.zoneGrid != nullptr && input.zoneGrid[row][col] <= input.nodata) continue;
      const double v = cells[col];
      if (std::isfinite(v) && v >= lowest && v <= highest) continue;
      if (slack > 0.0 && v >= lowest - slack && v <= highest + slack) {
        cells[col] = std::clamp(v, lowest, highest);
        continue;
      }
      refused[static_cast<std::size_t>(row - first)] = col;
      return;
    }
  });
  const auto at = std::find_if(refused.begin(), refused.end(), [](int col) { return col != 0; });
  if (at == refused.end()) {
    input.checkedVersion = input.valuesVersion;
    return;
  }
  const int row = first + static_cast<int>(at - refused.begin());
  const int col = *at;
  const double value = values[row][col];
  std::string overshoot;
  if (bounds.fraction && input.fractionOvershoot > 0.0) {
    overshoot = "; values up to " + numberText(input.fractionOvershoot) +
                " beyond, which its interpolation can give, are taken as the bound";
  }
  throwFatal(diagnostics, kMeteoValueOutOfBounds, "FATAL: the meteorological input ", input.name,
             " holds ", numberText(value), " in row ", row, ", column ", col, " on ",
             dateText(input.valuesDate), ", where ", takersText(input.takenBy), " take",
             input.takenBy.size() == 1 ? "s" : "", " it as the ", bounds.name, ": ",
             bounds.accepted.text(), overshoot, " (", input.methodText, "; ", input.sectionPlace,
             ")", originText(value, input));
}

void checkTakenMeteoInputs(DiagnosticsStream* diagnostics, GridRegistry& registry) {
  for (int i = 1; i <= MAX_GRIDS; ++i) {
    GridRegistryEntry& entry = registry[i];
    MeteoInputRecord* input = entry.meteoInput;
    if (input == nullptr || !input->taken || input->valuesVersion == input->checkedVersion) {
      continue;
    }
    requireMeteoValues(diagnostics, entry.data, *input);
  }
}

GridMatrix modelobject::takeMeteoInput(int index, MeteoQuantity quantity) const {
  if (index <= 0 || index > MAX_GRIDS || gridRegistry == nullptr) return nullptr;
  GridRegistryEntry& entry = (*gridRegistry)[index];
  MeteoInputRecord* input = entry.meteoInput;
  if (input != nullptr) {
    input->taken = true;
    input->quantity = quantity;
    if (std::find(input->takenBy.begin(), input->takenBy.end(), moduleName) ==
        input->takenBy.end()) {
      input->takenBy.push_back(moduleName);
    }
    // Taken for the first time after the step's check: checked now.
    if (input->valuesVersion != input->checkedVersion) {
      requireMeteoValues(diagnostics, entry.data, *input);
    }
  }
  return entry.data;
}
