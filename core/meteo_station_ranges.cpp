// What a station value of a meteorological input can be where and when the
// station measured it (see core/meteo_values.h): the quantity's range
// narrowed by the station's altitude, the sun over its step and its air.

#include <algorithm>
#include <cmath>
#include <string>

#include "core/meteo_values.h"

namespace {

// Hours of daylight below which hours of sunshine tell nothing [h].
constexpr double kLeastDaylightHours = 0.1;

// NaN is the mark of a condition nobody supplied; it compares false with everything, so it has to
// be tested for by name.
bool known(double value) { return !std::isnan(value); }

// The temperature and humidity of the station as the vapour pressure is
// judged beside them: within what air can be.
bool isAirTemperature(double t) {
  return known(t) && meteoBounds(MeteoQuantity::airTemperature).accepted.accepts(t);
}

bool knownTemperature(const StationConditions& c) { return isAirTemperature(c.temperature); }

// The temperature the least vapour pressure is judged at: the station's
// thermometer's, or what is interpolated at its place less what a cold pool
// can take from it; NaN where neither is known.
double floorTemperature(const StationConditions& c) {
  // The station's own reading wins. The interpolated temperature is a fallback, lowered by the
  // margin so that the floor derived from it is not set too high for a station in cold air.
  if (knownTemperature(c)) return c.temperature;
  if (isAirTemperature(c.placeTemperature)) return c.placeTemperature - kPlaceTemperatureMargin;
  return StationConditions::kUnknown;
}

// Humidity counts as a fraction here: 0.8 is known, while 80, 0 and NaN are treated as unknown and
// so never narrow a range.
bool knownHumidity(const StationConditions& c) {
  return known(c.humidity) && c.humidity > 0.0 && c.humidity <= 1.0;
}

}  // namespace

// Reads v as if it had been written in this unit and gives it in the quantity's own. NaN means the
// conditions needed for that reading are missing or unsuitable, so a caller must test the result
// before using it. The offset takes part only in the fixed and dew point readings.
double MistakenUnit::inQuantityUnit(double v, const StationConditions& conditions) const {
  switch (scale) {
    case UnitScale::fixed:
      break;
    case UnitScale::perDaylightHour:
      // Written as a negated comparison so that NaN daylight is turned away together with too
      // short a day, which would also blow up the division below.
      if (!(conditions.daylightHours >= kLeastDaylightHours)) return StationConditions::kUnknown;
      return v * factor / conditions.daylightHours;
    case UnitScale::perStepHour:
      if (!(conditions.stepHours > 0.0)) return StationConditions::kUnknown;
      return v * factor * conditions.stepHours;
    case UnitScale::dewPoint: {
      // Read beside the air only; 0 is as much a vapour file's "none" as
      // a dew point.
      const double dewPoint = v * factor + offset;
      // Without an air temperature there is nothing to hold the resulting pressure against. A NaN
      // v makes a NaN dew point, which isAirTemperature refuses.
      if (std::isnan(floorTemperature(conditions)) || v == 0.0 || !isAirTemperature(dewPoint)) {
        return StationConditions::kUnknown;
      }
      return saturationVapourPressureOverWater(dewPoint);
    }
  }
  // Reached by the fixed scale, whose case leaves the switch; the other scales return inside it.
  return v * factor + offset;
}

// Limits for a single measurement. It starts from the quantity's accepted range and changes an end
// only where the condition behind it is known, so with no known conditions the general range comes
// back unchanged.
ValueRange stationRange(const MeteoBounds& bounds, const StationConditions& conditions) {
  ValueRange range = bounds.accepted;
  switch (bounds.quantity) {
    case MeteoQuantity::airPressure:
      // Both ends are replaced rather than intersected with the general range: once the altitude
      // is usable, it alone decides.
      if (isStationAltitude(conditions.altitude)) {
        range.lowest = lowestStationPressure(conditions.altitude);
        range.highest = highestStationPressure(conditions.altitude);
      }
      break;
    case MeteoQuantity::globalRadiation:
      // The ceiling replaces the upper end outright, whereas the floor below can only raise the
      // lower end.
      if (known(conditions.radiationCeiling)) range.highest = conditions.radiationCeiling;
      if (known(conditions.leastRadiationAtTop) && known(conditions.stepHours)) {
        range.lowest = std::max(range.lowest, lowestStationRadiation(
                                                  conditions.leastRadiationAtTop,
                                                  conditions.stepHours));
      }
      break;
    case MeteoQuantity::vapourPressure: {
      // Only the station's own thermometer may set the ceiling. An interpolated temperature
      // reaches the floor alone, through floorTemperature.
      if (knownTemperature(conditions)) {
        range.highest =
            std::min(range.highest, highestStationVapourPressure(conditions.temperature));
      }
      const double t = floorTemperature(conditions);
      if (known(t)) range.lowest = std::max(range.lowest, lowestStationVapourPressure(t));
      break;
    }
    default:
      break;
  }
  return range;
}

// Limits for values judged as a series. It builds on stationRange and only ever raises the lower
// end, so whatever passes here also lies within the single measurement's limits.
ValueRange seriesRange(const MeteoBounds& bounds, const StationConditions& conditions) {
  ValueRange range = stationRange(bounds, conditions);
  switch (bounds.quantity) {
    case MeteoQuantity::globalRadiation:
      if (known(conditions.leastRadiationAtTop) && known(conditions.stepHours)) {
        range.lowest = std::max(range.lowest, lowestSeriesRadiation(
                                                  conditions.leastRadiationAtTop,
                                                  conditions.stepHours));
      }
      break;
    case MeteoQuantity::vapourPressure: {
      const double t = floorTemperature(conditions);
      if (!known(t)) break;
      range.lowest = std::max(range.lowest, lowestSeriesVapourPressure(t));
      // The humidity floor competes with the dry-air floor through max, so the stricter of the two
      // holds. It uses t, which may be the lowered interpolated temperature.
      if (knownHumidity(conditions)) {
        range.lowest = std::max(range.lowest, lowestVapourPressureBeside(conditions.humidity, t));
      }
      break;
    }
    default:
      break;
  }
  return range;
}

// An estimate of how high a value would plausibly go, not a limit: nothing is rejected here. NaN
// means no estimate can be made, which is the answer for every quantity but radiation and vapour
// pressure.
double likelyHighestValue(const MeteoBounds& bounds, const StationConditions& c) {
  switch (bounds.quantity) {
    case MeteoQuantity::globalRadiation:
      // The low-sun threshold is a rate per hour, so it is multiplied by the step's hours before
      // being compared with the step's total: a step of 24 hours needs 24 times the total of a
      // one-hour step.
      if (known(c.leastRadiationAtTop) && known(c.stepHours) &&
          c.leastRadiationAtTop >= kLowSunRadiation * c.stepHours) {
        return kClearSkyShare * c.leastRadiationAtTop;
      }
      break;
    case MeteoQuantity::vapourPressure:
      if (knownTemperature(c) && knownHumidity(c)) {
        return c.humidity * saturationVapourPressureOverWater(c.temperature);
      }
      break;
    default:
      break;
  }
  return StationConditions::kUnknown;
}

// Overshoot exists only for fractions and only above the top; a fraction below the lowest value is
// beyond, however small the gap.
StationValueKind valueKindIn(const MeteoBounds& bounds, const ValueRange& range, double value) {
  if (range.accepts(value)) return StationValueKind::accepted;
  if (bounds.fraction && value > range.highest &&
      value <= range.highest + kStationFractionOvershoot) {
    return StationValueKind::overshoot;
  }
  return StationValueKind::beyond;
}

StationValueKind stationValueKind(const MeteoBounds& bounds, double value,
                                  const StationConditions& conditions) {
  return valueKindIn(bounds, stationRange(bounds, conditions), value);
}

StationValueKind seriesValueKind(const MeteoBounds& bounds, double value,
                                 const StationConditions& conditions) {
  return valueKindIn(bounds, seriesRange(bounds, conditions), value);
}

// Looks for a unit that would explain a value out of range. Null covers three outcomes: the value
// is not finite, it needs no explanation, or no listed unit fits. The result points at the entry
// itself, not at a copy.
const MistakenUnit* mistakenUnitOf(const MeteoBounds& bounds, double value,
                                   const StationConditions& conditions) {
  if (!std::isfinite(value) ||
      seriesValueKind(bounds, value, conditions) != StationValueKind::beyond) {
    return nullptr;
  }
  // The first unit that fits is returned, so the order of the list decides between units that
  // would both explain the value.
  for (const MistakenUnit& unit : bounds.mistakenUnits) {
    const double read = unit.inQuantityUnit(value, conditions);
    // The finite test drops readings that inQuantityUnit could not make. A reading that merely
    // overshoots still counts as a fit.
    if (std::isfinite(read) &&
        seriesValueKind(bounds, read, conditions) != StationValueKind::beyond) {
      return &unit;
    }
  }
  return nullptr;
}

// Builds the text that follows a message about a value, hence the leading space. Each case gives
// the narrowed range with its reason when the condition it rests on is known, and otherwise breaks
// to the general text at the end.
std::string stationRangeClause(const MeteoBounds& bounds, const StationConditions& conditions,
                               StationRangeUse use, const ModelDate& date,
                               const std::string& note) {
  const bool series = use != StationRangeUse::measurement;
  const bool daySum = use == StationRangeUse::daySum;
  // The same choice of range as between stationValueKind and seriesValueKind, so the limits
  // printed are those the value was judged by. A day sum is judged as a series and differs only in
  // wording.
  const ValueRange range =
      series ? seriesRange(bounds, conditions) : stationRange(bounds, conditions);
  const std::string accepted = std::string("accepted are ") + (daySum ? "day sums" : "values") +
                               " from " + roundedText(range.lowest) + " to " +
                               roundedText(range.highest);
  switch (bounds.quantity) {
    case MeteoQuantity::airPressure:
      if (!isStationAltitude(conditions.altitude)) break;
      return " at its altitude of " + numberText(conditions.altitude) + " m (" +
             accepted + " hPa; the standard atmosphere has " +
             roundedText(standardAtmospherePressure(conditions.altitude)) +
             " hPa there" + note + ")";
    case MeteoQuantity::globalRadiation:
      if (!known(conditions.radiationCeiling)) break;
      return std::string(daySum ? " over its day (" : " over its step (") + accepted +
             (daySum ? " Wh/m2 on " : " Wh/m2 per step on ") + dateWithHourText(date) +
             (range.lowest > 0.0
                  ? ": from a dark sky's share of what reaches the top of the atmosphere there "
                    "and then up to all of it"
                  : ": what reaches the top of the atmosphere there and then") +
             ", with a sensor's margin" + note + ")";
    case MeteoQuantity::vapourPressure: {
      const double t = floorTemperature(conditions);
      if (!known(t)) break;
      const bool thermometer = knownTemperature(conditions);
      const bool besideHumidity = series && knownHumidity(conditions);
      // The floor that holds: what the humidity gives, or the driest air's.
      const bool humidityFloor =
          besideHumidity && range.lowest > 0.0 &&
          range.lowest == lowestVapourPressureBeside(conditions.humidity, t);
      std::string floor;
      // The exact comparison behind this flag works because max hands back one of its arguments
      // untouched: if the humidity floor won in seriesRange, the same call with the same arguments
      // gives the identical number.
      if (humidityFloor) {
        floor = "from a third of what its humidity and temperature give";
      } else if (range.lowest > 0.0) {
        floor = "from " + numberText(100.0 * (series ? kDriestSeriesShare : kDriestAirShare)) +
                " % of saturation, what the driest air holds";
      }
      const std::string air =
          thermometer ? "the air temperature " + std::string(besideHumidity ? "and humidity " : "") +
                            "of the same station"
                      : "the air temperature interpolated at its place" +
                            std::string(besideHumidity ? " and the humidity of the same station"
                                                       : "") +
                            ", no thermometer standing there";
      // Without a thermometer t is already lowered by the margin, so the interpolated temperature
      // is printed too and the reader can follow the subtraction.
      const std::string at =
          thermometer ? numberText(conditions.temperature) + " deg C"
                      : roundedText(t) + " deg C, " + numberText(kPlaceTemperatureMargin) +
                            " K below the " + roundedText(conditions.placeTemperature) +
                            " deg C interpolated there (a valley's cold pool),";
      // Saturation is named as the upper limit only with a thermometer, matching stationRange,
      // which sets no ceiling from an interpolated temperature.
      const std::string limits =
          thermometer ? "up to saturation with a sensor's margin" +
                            (floor.empty() ? std::string() : ", and " + floor)
                      : floor;
      return " beside " + air + " (" + accepted + " hPa at " + at +
             (besideHumidity ? " and a humidity of " + numberText(conditions.humidity) : "") +
             " on " + dateWithHourText(date) + (limits.empty() ? "" : ": " + limits) + note + ")";
    }
    default:
      break;
  }
  // Shows the quantity's general range, for quantities without a case above and for those whose
  // deciding condition is unknown.
  return " (" + bounds.accepted.text() + note + ")";
}
