// A station's series over the run judged for its unit: the evidence
// gathered value by value, the causes weighed, the message written.
#include "meteo/station_series.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/physical_constants.h"
#include "core/text_helpers.h"
#include "meteo/station_input.h"

namespace station_series {

namespace {

// The markers of missing values files write from -99 down: the whole
// numbers -99, -999, -9999, and the loggers' nines with a tenth.
constexpr double kLargestMarker = -99.0;
constexpr double kTenthsMarkers[] = {-99.9, -999.9, -9999.9};
constexpr double kUnknown = StationConditions::kUnknown;

// A day's vapour pressure lies within a factor of 1.5 of what its humidity
// and temperature give (a hygrometer's error, the course of a day).
constexpr double kVapourNearHumidity = 1.5;

// A file's marker of a missing value: the number as the file writes it
// (`written`) is 0, -1, a whole number from -99 down (-999, -9999) or a
// logger's -99.9, -999.9 or -9999.9, and the value it gives after the
// section's scaling factor (`scaled`) is one the quantity takes nowhere.
// A file in tenths writes its markers so too: -999 there is no -99.9 deg C,
// and -99 there is -9.9 deg C, a temperature. A vapour pressure of 0 or a
// radiation of 0 is a number of them; negative dew points (-9.8, -3) are
// measurements.
bool isMarker(double written, double scaled, const MeteoBounds& bounds) {
  if (!(scaled < bounds.accepted.lowest)) return false;
  if (written == 0.0 || written == -1.0) return true;
  if (written > kLargestMarker) return false;
  return written == std::trunc(written) ||
         std::find(std::begin(kTenthsMarkers), std::end(kTenthsMarkers), written) !=
             std::end(kTenthsMarkers);
}

// A temperature [deg C] given in deg F, as deg C.
double celsiusOfFahrenheit(double value) {
  return (value - kFahrenheitAtZeroCelsius) / kFahrenheitPerKelvin;
}

// What a vapour pressure beyond (`scaled`) tells besides its unit.
ValueClues cluesOf(const SeriesJudging& judging, double scaled,
                   const StationConditions& conditions) {
  ValueClues clues;
  if (!judging.vapour) return clues;
  const MeteoBounds& bounds = *judging.bounds;
  const bool thermometer = !std::isnan(conditions.temperature);
  clues.air = thermometer ? conditions.temperature : conditions.placeTemperature;
  if (std::isnan(clues.air)) return clues;
  StationConditions bare = conditions;
  bare.temperature = bare.placeTemperature = bare.humidity = kUnknown;
  clues.withoutAir = seriesValueKind(bounds, scaled, bare) != StationValueKind::beyond;
  StationConditions fahrenheit = conditions;
  (thermometer ? fahrenheit.temperature : fahrenheit.placeTemperature) =
      celsiusOfFahrenheit(clues.air);
  clues.fahrenheit = seriesValueKind(bounds, scaled, fahrenheit) != StationValueKind::beyond;
  const double humid =
      thermometer && conditions.humidity > 0.0
          ? conditions.humidity * saturationVapourPressureOverWater(fahrenheit.temperature)
          : kUnknown;
  clues.fahrenheitNearHumidity =
      scaled >= humid / kVapourNearHumidity && scaled <= humid * kVapourNearHumidity;
  return clues;
}

// A cause that explains most of a station's series: what it explains,
// of how many values that tell, its verdict alone and among others, and
// what it says the values are ("values in kJ/m2").
struct Cause {
  const SeriesValues* values = nullptr;
  std::int64_t explained = 0;
  std::int64_t telling = 0;
  double misfit = kInfinity;
  std::string alone;
  std::string among;
  std::string valuesAre;
};

// "the sun at 33.9 degrees south, not at the latitude 33.9 (...) of
// [coordinates]: ...; check its sign"
std::string otherSunText(const SeriesJudging& judging) {
  return "the sun at " + latitudeText(judging.mirrored.sun.latitude) + ", not at the latitude " +
         numberText(judging.steps.sun.latitude) + " (" + latitudeText(judging.steps.sun.latitude) +
         ") of [coordinates]: a latitude south of the equator is given negative, one north of it "
         "positive; check its sign";
}

std::string stepsText(const SeriesJudging& judging) {
  return judging.byDays ? " days (sums of their steps)" : " values";
}

std::string scaledNote(const SeriesJudging& judging) {
  return judging.factor != 1.0 ? ", after the scaling factor " + numberText(judging.factor)
                               : std::string();
}

// The refusal of a vapour series far from what the humidity and air
// temperature beside it give.
std::string besideHumidityRefusalText(const SeriesJudging& judging, const StationTable& table,
                                      int station, const SeriesVerdict& verdict,
                                      const ModelDate& first, const ModelDate& last,
                                      const std::string& inputPlace, const AirBeside& air) {
  const SeriesValues& values = *verdict.values;
  const StationConditions& c = values.firstConditions;
  const auto stationText = [](const StationTable* of, int s) {
    return of->fileName + ", station " + std::to_string(s) + " (" + stationName(*of, s) + ")";
  };
  std::string unless;
  if (air.table != nullptr && air.station != 0) {
    unless = "the air temperature of " + stationText(air.table, air.station);
  }
  if (air.humidityTable != nullptr && air.humidityStation != 0) {
    unless += (unless.empty() ? "the humidity of " : " or the humidity of ") +
              stationText(air.humidityTable, air.humidityStation);
  }
  const double humid = likelyHighestValue(*judging.bounds, c);
  return table.fileName + ", station " + std::to_string(station) + " (" +
         stationName(table, station) + "): " +
         std::to_string(static_cast<long long>(values.noted())) + " of the " +
         std::to_string(static_cast<long long>(verdict.telling)) + " values of the run from " +
         dateWithHourText(first) + " to " + dateWithHourText(last) +
         " beside the air temperature and humidity of the same station lie more than " +
         numberText(100.0 * (kVapourBesideHygrometer - 1.0)) +
         " % from the vapour pressure these give (accepted are values from " +
         roundedText(humid / kVapourBesideHygrometer) + " to " +
         roundedText(humid * kVapourBesideHygrometer) + " hPa on " +
         dateWithHourText(values.firstDate) + ", where " + numberText(c.temperature) +
         " deg C and a humidity of " + numberText(c.humidity) + " give " + roundedText(humid) +
         " hPa; the value there is " + numberText(values.firstValue) + scaledNote(judging) +
         "), from " + numberText(values.values.lowest) + " to " +
         numberText(values.values.highest) + ": " + verdict.text + " (" + inputPlace + ")" +
         (unless.empty() ? std::string() : "; unless " + unless + " is in another unit or wrong");
}

}  // namespace

void Span::note(double value) {
  lowest = std::min(lowest, value);
  highest = std::max(highest, value);
}

void SeriesValues::note(double value, bool withinBound, bool darkSpell, const ModelDate& date,
                        const StationConditions& conditions, const ValueClues& clues) {
  if (noted() == 0) {
    firstDate = date;
    firstConditions = conditions;
    firstValue = value;
  }
  values.note(value);
  if (withinBound) {
    ++within;
    dark += darkSpell ? 1 : 0;
  } else {
    ++outside;
    outsideValues.note(value);
  }
  withoutAir += clues.withoutAir ? 1 : 0;
  fahrenheit += clues.fahrenheit ? 1 : 0;
  fahrenheitNearHumidity += clues.fahrenheitNearHumidity ? 1 : 0;
  if (!std::isnan(clues.air)) air.note(clues.air);
}

void SeriesValues::noteLikeness(double read, double likely) {
  if (likely > 0.0 && std::isfinite(read)) likeness = std::max(likeness, read / likely);
}

double SeriesValues::misfit() const {
  return likeness > 0.0 && std::isfinite(likeness) ? std::fabs(std::log(likeness)) : kInfinity;
}

std::int64_t StationEvidence::tellingApart(const UnitEvidence& unit) const {
  return values + (unit.explained.outsideVaries() ? unit.explained.outside : 0) - unit.same;
}

std::int64_t StationEvidence::tellingApart() const {
  return values + (beyond.outsideVaries() ? beyond.outside : 0);
}

std::int64_t StationEvidence::readingApart(const UnitEvidence& unit) const {
  return values + (unit.explained.outsideVaries() ? unit.explained.outside : 0) - unit.identical;
}

SeriesJudging seriesJudgingOf(const StationValueRule& rule) {
  SeriesJudging judging;
  judging.bounds = rule.bounds;
  judging.factor = rule.scalingFactor;
  const MeteoBounds& bounds = *rule.bounds;
  judging.vapour = bounds.quantity == MeteoQuantity::vapourPressure;
  // Global radiation in steps of less than a day is judged by its days: the
  // sum of a day's steps against what reaches the top of the atmosphere
  // that day, which does not depend on how the data's clock places the
  // hours (a step's own ceiling must allow for that).
  const DataSteps& steps = rule.steps;
  judging.steps = steps;
  judging.radiation = bounds.quantity == MeteoQuantity::globalRadiation && steps.known();
  judging.byDays = judging.radiation && steps.stepMinutes < kMinutesPerDay &&
                   std::fmod(kMinutesPerDay, steps.stepMinutes) == 0.0;
  judging.stepsPerDay =
      judging.byDays ? static_cast<std::int64_t>(std::llround(kMinutesPerDay / steps.stepMinutes))
                     : 1;
  // The sun of the other hemisphere: a latitude that lost its sign.
  judging.mirrored = steps;
  judging.mirrored.sun.latitude = -steps.sun.latitude;
  judging.mirror = judging.radiation && steps.sun.latitude != 0.0;
  for (std::size_t h = 0; h < 2; ++h) {
    const double latitude = h == 0 ? steps.sun.latitude : judging.mirrored.sun.latitude;
    judging.latitudes[h][0] = latitude - DataSteps::kLatitudeMargin;
    judging.latitudes[h][1] = latitude;
    judging.latitudes[h][2] = latitude + DataSteps::kLatitudeMargin;
  }
  return judging;
}

StationConditions dayConditions(const double (&top)[3]) {
  StationConditions conditions;
  conditions.stepHours = kHoursPerDay;
  conditions.radiationCeiling =
      DataSteps::pyranometerCeiling(std::max({top[0], top[1], top[2]}), kHoursPerDay);
  conditions.leastRadiationAtTop = std::min({top[0], top[1], top[2]});
  return conditions;
}

void noteSeriesValue(const SeriesJudging& judging, StationEvidence& station, double v,
                     bool withinBound, const ModelDate& date, const StationConditions& conditions,
                     const StationConditions* other) {
  const MeteoBounds& bounds = *judging.bounds;
  const double scaled = v * judging.factor;
  // The one range every reading of the value is judged against.
  const ValueRange range = seriesRange(bounds, conditions);
  const bool beyond = valueKindIn(bounds, range, scaled) == StationValueKind::beyond;
  if (withinBound) ++station.values;
  // The days a dark spell can fill: those with a floor of a series.
  if (judging.radiation && withinBound && std::isfinite(scaled) &&
      !std::isnan(conditions.leastRadiationAtTop) &&
      lowestSeriesRadiation(conditions.leastRadiationAtTop, conditions.stepHours) > 0.0) {
    station.floorDays += conditions.stepHours / kHoursPerDay;
  }
  // A file's marker within the missing-value bound is no value of the
  // series, in any unit.
  const bool counts = beyond && !(withinBound && isMarker(v, scaled, bounds));
  if (!counts && !withinBound) return;
  // Below what most of a run's days let through, not below one day's,
  // under a sun low enough for a dark spell.
  const bool darkSpell = judging.radiation && counts &&
                         isDarkSpellSun(conditions.leastRadiationAtTop, conditions.stepHours) &&
                         stationValueKind(bounds, scaled, conditions) != StationValueKind::beyond;
  const ValueClues clues = counts ? cluesOf(judging, scaled, conditions) : ValueClues{};
  if (counts) station.beyond.note(v, withinBound, darkSpell, date, conditions, clues);
  const double likely = counts ? likelyHighestValue(bounds, conditions) : kUnknown;
  for (std::size_t u = 0; u < bounds.mistakenUnits.size(); ++u) {
    const MistakenUnit& mistaken = bounds.mistakenUnits[u];
    const double read = mistaken.inQuantityUnit(scaled, conditions);
    const bool fits =
        std::isfinite(read) && valueKindIn(bounds, range, read) != StationValueKind::beyond;
    UnitEvidence& unit = station.units[u];
    if (withinBound && !beyond && (read == scaled || (fits && !mistaken.fittingTwiceTells()))) {
      ++unit.same;
      if (read == scaled) ++unit.identical;
    }
    if (!counts || !fits) continue;
    unit.explained.note(v, withinBound, darkSpell, date, conditions, clues);
    unit.explained.noteLikeness(read, likely);
  }
  // A vapour pressure beside a hygrometer: near what it gives, as it is and
  // in each unit.
  const double humid = judging.vapour && withinBound && std::isfinite(scaled) && scaled > 0.0 &&
                               !std::isnan(conditions.temperature)
                           ? likelyHighestValue(bounds, conditions)
                           : kUnknown;
  if (humid > 0.0) {
    const auto near = [&](double read) {
      return read >= humid / kVapourBesideHygrometer && read <= humid * kVapourBesideHygrometer;
    };
    ++station.besideAir;
    if (!near(scaled)) station.offHumidity.note(v, true, false, date, conditions, ValueClues{});
    for (std::size_t u = 0; u < bounds.mistakenUnits.size(); ++u) {
      const double read = bounds.mistakenUnits[u].inQuantityUnit(scaled, conditions);
      if (std::isfinite(read) && near(read)) ++station.units[u].nearHumidity;
    }
  }
  // The other hemisphere's sun explains a value only where it shines: a
  // polar night there lets a pyranometer read no more than its offset, which
  // a series in kWh/m2 fits as well as one of that night.
  if (counts && other != nullptr && !(other->leastRadiationAtTop < kLowSunRadiation * other->stepHours) &&
      seriesValueKind(bounds, scaled, *other) != StationValueKind::beyond) {
    station.otherHemisphere.explained.note(v, withinBound, darkSpell, date, conditions, clues);
    station.otherHemisphere.explained.noteLikeness(scaled, likelyHighestValue(bounds, *other));
  }
}

SeriesVerdict weighSeriesCauses(const SeriesJudging& judging, const StationEvidence& station,
                                bool darkCounts) {
  const MeteoBounds& bounds = *judging.bounds;
  std::vector<Cause> causes;
  const auto add = [&](const UnitEvidence& unit, std::int64_t telling, std::string alone,
                       std::string among, std::string valuesAre) {
    const std::int64_t explained = unit.explained.counted(darkCounts);
    if (explained == 0 || 2 * explained <= telling ||
        kSeriesPerTellingValue * explained < station.tellingApart() ||
        (2 * explained <= station.readingApart(unit) && explained < kLeastVerdictValues)) {
      return;
    }
    causes.push_back({&unit.explained, explained, telling, unit.explained.misfit(),
                      std::move(alone), std::move(among), std::move(valuesAre)});
  };
  for (std::size_t u = 0; u < bounds.mistakenUnits.size() && u < station.units.size(); ++u) {
    const MistakenUnit& mistaken = bounds.mistakenUnits[u];
    const std::string advice = mistaken.advice != nullptr ? mistaken.advice : bounds.ownUnitText;
    add(station.units[u], station.tellingApart(station.units[u]),
        std::string("the series looks like ") + mistaken.name + "; give it " + advice,
        std::string("it looks like ") + mistaken.name + ": give it " + advice,
        std::string("values in ") + mistaken.name);
  }
  if (judging.mirror) {
    const std::string otherSun = otherSunText(judging);
    add(station.otherHemisphere, station.tellingApart(), "the series fits " + otherSun,
        "it fits " + otherSun,
        "values of the sun at " + latitudeText(judging.mirrored.sun.latitude) +
            " (the latitude of [coordinates] without its sign)");
  }
  std::stable_sort(causes.begin(), causes.end(), [](const Cause& a, const Cause& b) {
    return a.explained != b.explained ? a.explained > b.explained : a.misfit < b.misfit;
  });
  // Beside the first, those that explain the series alike: a cause that
  // leaves more of it unexplained (a season the other hemisphere's sun
  // does not fit) is no cause of it.
  const std::int64_t most = causes.empty() ? 0 : causes.front().explained;
  std::erase_if(causes, [&](const Cause& cause) {
    return kAlikeDenominator * cause.explained < kAlikeNumerator * most;
  });
  SeriesVerdict verdict;
  if (causes.size() == 1) {
    verdict = {causes.front().values, causes.front().telling, causes.front().alone,
               causes.front().valuesAre};
  } else if (!causes.empty()) {
    // Several explain it: named as equals, the best first.
    verdict = {causes.front().values, causes.front().telling,
               "the series fits each of " + std::to_string(causes.size()) + " causes: ", ""};
    for (std::size_t k = 0; k < causes.size(); ++k) {
      verdict.text += (k == 0 ? "" : "; or ") + causes[k].among;
      verdict.valuesAre += (k == 0 ? "" : " or ") + causes[k].valuesAre;
    }
  } else if (2 * station.beyond.counted(darkCounts) > station.tellingApart() &&
             station.beyond.values.varies()) {
    std::string units;
    for (const MistakenUnit& unit : bounds.mistakenUnits) {
      units += (units.empty() ? "" : ", ") + std::string(unit.name);
    }
    verdict = {&station.beyond, station.tellingApart(),
               (units.empty() ? std::string()
                              : "the series fits none of the units it is mistaken for (" + units +
                                    "); ") +
                   bounds.checkText,
               "values in a unit that none of those it is mistaken for explains"};
  } else if (judging.vapour && station.besideAir >= kLeastVerdictValues &&
             kAlikeDenominator * station.offHumidity.noted() >=
                 kAlikeNumerator * station.besideAir) {
    // Dew points first: a dew point reads near the humidity's vapour
    // pressure in warm air as no factor does.
    for (const bool dewPoints : {true, false}) {
      for (std::size_t u = 0; u < bounds.mistakenUnits.size() && u < station.units.size(); ++u) {
        const MistakenUnit& mistaken = bounds.mistakenUnits[u];
        if ((mistaken.scale == UnitScale::dewPoint) != dewPoints || verdict.values != nullptr ||
            kAlikeDenominator * station.units[u].nearHumidity <
                kAlikeNumerator * station.besideAir) {
          continue;
        }
        const std::string advice =
            mistaken.advice != nullptr ? mistaken.advice : bounds.ownUnitText;
        verdict = {&station.offHumidity, station.besideAir,
                   std::string("the series looks like ") + mistaken.name +
                       ", which read so lie within " +
                       numberText(100.0 * (kVapourBesideHygrometer - 1.0)) +
                       " % of it on nearly all of them; give it " + advice,
                   std::string("values in ") + mistaken.name, true};
      }
    }
  }
  return verdict;
}

std::string seriesRefusalText(const SeriesJudging& judging, const StationTable& table,
                              int station, const SeriesVerdict& verdict, bool darkCounts,
                              const ModelDate& first, const ModelDate& last,
                              const std::string& inputPlace, const AirBeside& air) {
  if (verdict.besideHumidity) {
    return besideHumidityRefusalText(judging, table, station, verdict, first, last, inputPlace,
                                     air);
  }
  const MeteoBounds& bounds = *judging.bounds;
  const SeriesValues* values = verdict.values;
  std::string text = verdict.text;
  std::string after;  // what follows the input's place
  if (judging.vapour && air.table != nullptr && values->most(values->withoutAir)) {
    // The series and the air beside it disagree: either may be in
    // another unit.
    const std::string airText =
        (air.station != 0 ? "the air temperature of " + air.table->fileName + ", station " +
                                std::to_string(air.station) + " (" +
                                stationName(*air.table, air.station) + ")"
                          : "the air temperature interpolated at the station's place from " +
                                air.table->fileName) +
        ", from " + roundedText(values->air.lowest) + " to " + roundedText(values->air.highest) +
        " deg C,";
    const std::string inDegreesCelsius =
        "(in deg C from " + roundedText(celsiusOfFahrenheit(values->air.lowest)) + " to " +
        roundedText(celsiusOfFahrenheit(values->air.highest)) +
        ", beside which the vapour pressure fits as it is): give it in deg C (" + air.inputPlace +
        ")";
    // Deg F where the air read so explains the series alike (negative
    // dew points fit no air), first where the humidity of the station
    // agrees with it.
    const bool fahrenheit = values->nearlyAll(values->fahrenheit);
    if (fahrenheit && values->most(values->fahrenheitNearHumidity)) {
      text = airText + " looks like deg F " + inDegreesCelsius +
             "; or the vapour pressure is in another unit: " + text;
    } else if (fahrenheit) {
      after = "; or " + airText + " is in deg F " + inDegreesCelsius;
    } else {
      after = "; unless " + airText + " is in another unit than deg C (" + air.inputPlace + ")";
    }
  }
  return table.fileName + ", station " + std::to_string(station) + " (" +
         stationName(table, station) +
         "): " + std::to_string(static_cast<long long>(values->counted(darkCounts))) + " of the " +
         std::to_string(static_cast<long long>(verdict.telling)) + stepsText(judging) +
         " of the run from " + dateWithHourText(first) + " to " + dateWithHourText(last) +
         " lie beyond what the " + bounds.name + " can be" +
         stationRangeClause(bounds, values->firstConditions,
                            judging.byDays ? StationRangeUse::daySum : StationRangeUse::series,
                            values->firstDate, scaledNote(judging)) +
         ", from " + numberText(values->values.lowest) + " to " +
         numberText(values->values.highest) + ": " + text + " (" + inputPlace + ")" + after;
}

std::string darkSpellWarningText(const SeriesJudging& judging, const StationTable& table,
                                 const std::vector<std::string>& stations, int firstStation,
                                 const SeriesVerdict& firstDark, const ModelDate& first,
                                 const ModelDate& last, const std::string& inputPlace) {
  const SeriesValues& dark = *firstDark.values;
  const StationConditions& c = dark.firstConditions;
  const double floor = lowestSeriesRadiation(c.leastRadiationAtTop, c.stepHours);
  return table.fileName + ": " + (stations.size() == 1 ? "station " : "stations ") +
         enumerationText(stations) + " of the run from " + dateWithHourText(first) + " to " +
         dateWithHourText(last) + " give on most days less than " +
         numberText(100.0 * kDarkestSeriesShare) +
         " % of what reaches the top of the atmosphere there and then, which most days of "
         "a longer run let through (station " +
         std::to_string(firstStation) + ": " +
         std::to_string(static_cast<long long>(dark.counted(true))) + " of the " +
         std::to_string(static_cast<long long>(firstDark.telling)) + stepsText(judging) +
         ", from " + numberText(dark.values.lowest) + " to " + numberText(dark.values.highest) +
         (std::isnan(floor) ? std::string()
                            : ", where " + roundedText(floor) + " Wh/m2 are " +
                                  numberText(100.0 * kDarkestSeriesShare) + " % on " +
                                  dateWithHourText(dark.firstDate)) +
         scaledNote(judging) +
         "): either they are days of a dark spell (heavy cloud and snowfall "
         "let through 2 to 3 %), or " +
         firstDark.valuesAre + "; a run with fewer than " + numberText(2.0 * kDarkSpellDays) +
         " days of the sun above " + numberText(kLowSunRadiation) +
         " W/m2 does not tell which: the values are taken as they are (where they are no "
         "dark spell's, check their unit) (" +
         inputPlace + ")";
}

const std::string& stationName(const StationTable& table, int station) {
  static const std::string none;
  const auto i = static_cast<std::size_t>(station);
  return i < table.names.size() ? table.names[i] : none;
}

std::string latitudeText(double latitude) {
  return numberText(std::fabs(latitude)) + (latitude < 0.0 ? " degrees south" : " degrees north");
}

}  // namespace station_series
