// What a station value of a meteorological input can be where and when the
// station measured it (see core/meteo_values.h): the quantity's range
// narrowed by the station's altitude, the sun over its step and its air.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/meteo_values.h"

namespace {

// Hours of daylight below which hours of sunshine tell nothing [h].
constexpr double kLeastDaylightHours = 0.1;

bool known(double value) { return !std::isnan(value); }

// A bound as messages show it: four significant digits.
std::string boundText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", value);
  return text;
}

// The temperature and humidity of the station as the vapour pressure is
// judged beside them: within what air can be.
bool knownTemperature(const StationConditions& c) {
  return known(c.temperature) &&
         meteoBounds(MeteoQuantity::airTemperature).accepted.accepts(c.temperature);
}

bool knownHumidity(const StationConditions& c) {
  return known(c.humidity) && c.humidity > 0.0 && c.humidity <= 1.0;
}

StationValueKind kindIn(const MeteoBounds& bounds, const ValueRange& range, double value) {
  if (range.accepts(value)) return StationValueKind::accepted;
  if (bounds.fraction && value > range.highest &&
      value <= range.highest + kStationFractionOvershoot) {
    return StationValueKind::overshoot;
  }
  return StationValueKind::beyond;
}

}  // namespace

double MistakenUnit::inQuantityUnit(double v, const StationConditions& conditions) const {
  if (!perDaylightHour) return v * factor + offset;
  if (!(conditions.daylightHours >= kLeastDaylightHours)) return StationConditions::kUnknown;
  return v * factor / conditions.daylightHours;
}

ValueRange stationRange(const MeteoBounds& bounds, const StationConditions& conditions) {
  ValueRange range = bounds.accepted;
  switch (bounds.quantity) {
    case MeteoQuantity::airPressure:
      if (isStationAltitude(conditions.altitude)) {
        range.lowest = lowestStationPressure(conditions.altitude);
        range.highest = highestStationPressure(conditions.altitude);
      }
      break;
    case MeteoQuantity::globalRadiation:
      if (known(conditions.radiationCeiling)) range.highest = conditions.radiationCeiling;
      break;
    case MeteoQuantity::vapourPressure:
      if (knownTemperature(conditions)) {
        range.highest =
            std::min(range.highest, highestStationVapourPressure(conditions.temperature));
      }
      break;
    default:
      break;
  }
  return range;
}

ValueRange seriesRange(const MeteoBounds& bounds, const StationConditions& conditions) {
  ValueRange range = stationRange(bounds, conditions);
  if (bounds.quantity == MeteoQuantity::vapourPressure && knownTemperature(conditions) &&
      knownHumidity(conditions)) {
    range.lowest = std::max(range.lowest,
                            lowestVapourPressureBeside(conditions.humidity,
                                                       conditions.temperature));
  }
  return range;
}

StationValueKind stationValueKind(const MeteoBounds& bounds, double value,
                                  const StationConditions& conditions) {
  return kindIn(bounds, stationRange(bounds, conditions), value);
}

StationValueKind seriesValueKind(const MeteoBounds& bounds, double value,
                                 const StationConditions& conditions) {
  return kindIn(bounds, seriesRange(bounds, conditions), value);
}

const MistakenUnit* mistakenUnitOf(const MeteoBounds& bounds, double value,
                                   const StationConditions& conditions) {
  if (!std::isfinite(value) ||
      seriesValueKind(bounds, value, conditions) != StationValueKind::beyond) {
    return nullptr;
  }
  for (const MistakenUnit& unit : bounds.mistakenUnits) {
    const double read = unit.inQuantityUnit(value, conditions);
    if (std::isfinite(read) &&
        seriesValueKind(bounds, read, conditions) != StationValueKind::beyond) {
      return &unit;
    }
  }
  return nullptr;
}

std::string stationRangeClause(const MeteoBounds& bounds, const StationConditions& conditions,
                               StationRangeUse use, const ModelDate& date,
                               const std::string& note) {
  const bool series = use != StationRangeUse::measurement;
  const bool daySum = use == StationRangeUse::daySum;
  const ValueRange range =
      series ? seriesRange(bounds, conditions) : stationRange(bounds, conditions);
  const std::string accepted = std::string("accepted are ") + (daySum ? "day sums" : "values") +
                               " from " + boundText(range.lowest) + " to " +
                               boundText(range.highest);
  switch (bounds.quantity) {
    case MeteoQuantity::airPressure:
      if (!isStationAltitude(conditions.altitude)) break;
      return " at its altitude of " + numberText(conditions.altitude) + " m (" +
             accepted + " hPa; the standard atmosphere has " +
             boundText(standardAtmospherePressure(conditions.altitude)) +
             " hPa there" + note + ")";
    case MeteoQuantity::globalRadiation:
      if (!known(conditions.radiationCeiling)) break;
      return std::string(daySum ? " over its day (" : " over its step (") + accepted +
             (daySum ? " Wh/m2 on " : " Wh/m2 per step on ") +
             dateWithHourText(date) +
             ": what reaches the top of the atmosphere there and then, with a sensor's margin" +
             note + ")";
    case MeteoQuantity::vapourPressure: {
      if (!knownTemperature(conditions)) break;
      const bool besideHumidity = series && knownHumidity(conditions);
      return std::string(" beside the air temperature ") +
             (besideHumidity ? "and humidity " : "") + "of the same station (" + accepted +
             " hPa at " + numberText(conditions.temperature) + " deg C" +
             (besideHumidity ? " and a humidity of " + numberText(conditions.humidity) : "") +
             " on " + dateWithHourText(date) + ": up to saturation with a sensor's margin" +
             (besideHumidity ? ", and from a third of what its humidity and temperature give"
                             : "") +
             note + ")";
    }
    default:
      break;
  }
  return " (" + bounds.accepted.text() + note + ")";
}
