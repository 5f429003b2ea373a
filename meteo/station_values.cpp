// Station values judged against what the sub-models take them as, where
// and when the stations measured them: the series of every station over
// the run (most of it beyond what the quantity can be there, above or below,
// stops the run, naming the unit that explains it), and every value taken
// (beyond: missing; a fraction a little above 1: 1), the vapour pressure
// also beside the air temperature and humidity of the same stations, or the
// air temperature interpolated where no thermometer stands.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/physical_constants.h"
#include "core/text_helpers.h"
#include "core/value_checks.h"
#include "meteo/input_text.h"
#include "meteo/station_input.h"

namespace {

// Stations of two files stand at one place when they lie within this
// distance [m] and height [m] of each other: one station in the files of
// its quantities, its coordinates rounded alike or not.
constexpr double kSamePlaceDistance = 250.0;
constexpr double kSamePlaceHeight = 50.0;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The markers of missing values files write from -99 down: the whole
// numbers -99, -999, -9999, and the loggers' nines with a tenth.
constexpr double kLargestMarker = -99.0;
constexpr double kTenthsMarkers[] = {-99.9, -999.9, -9999.9};
constexpr double kUnknown = StationConditions::kUnknown;

// A day's vapour pressure lies within a factor of 1.5 of what its humidity
// and temperature give (a hygrometer's error, the course of a day).
constexpr double kVapourNearHumidity = 1.5;

// Causes explain a series alike where one explains as many of its values
// as the other but for a tenth (a glitch, a day at a bound).
constexpr std::int64_t kAlikeNumerator = 9;
constexpr std::int64_t kAlikeDenominator = 10;

// What a vapour pressure beyond what the quantity can be tells besides its
// unit: whether it lies within what the quantity can be without the air
// beside it, within it were that air's temperature in deg F (and near what
// the humidity of the station gives then), and that temperature [deg C]
// (NaN: none known).
struct ValueClues {
  bool withoutAir = false;
  bool fahrenheit = false;
  bool fahrenheitNearHumidity = false;
  double air = kUnknown;
};

// The lowest and highest of values noted one by one.
struct Span {
  double lowest = kInfinity;
  double highest = -kInfinity;
  void note(double value) {
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  bool varies() const { return highest > lowest; }
};

// Values of a station's series that lie beyond what the quantity can be
// there, as the file gives them: the lowest and highest, where the first
// lay and what the station could read then, what they tell besides.
struct SeriesValues {
  std::int64_t within = 0;   // within the missing-value bound
  std::int64_t outside = 0;  // beyond it
  // Of those within, the global radiations below only what most days of a
  // run let through, not below what one day lets through: a dark spell's.
  std::int64_t dark = 0;
  Span outsideValues;
  Span values;
  ModelDate firstDate;
  StationConditions firstConditions;
  // Of every value noted, those with each clue, and the air beside them.
  std::int64_t withoutAir = 0;
  std::int64_t fahrenheit = 0;
  std::int64_t fahrenheitNearHumidity = 0;
  Span air;
  // The highest of the values, read in the unit that explains them, over
  // what the station's highest values likely lie near (likelyHighestValue).
  double likeness = -kInfinity;

  void note(double value, bool withinBound, bool darkSpell, const ModelDate& date,
            const StationConditions& conditions, const ValueClues& clues) {
    if (noted() == 0) {
      firstDate = date;
      firstConditions = conditions;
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
  void noteLikeness(double read, double likely) {
    if (likely > 0.0 && std::isfinite(read)) likeness = std::max(likeness, read / likely);
  }
  // Values beyond the missing-value bound count only when they vary, as a
  // series does, unlike the one value a file marks missing values with.
  bool outsideVaries() const { return outside > 1 && outsideValues.varies(); }
  std::int64_t noted() const { return within + outside; }
  // Those that count, a dark spell's only where `darkCounts`.
  std::int64_t counted(bool darkCounts) const {
    return within - (darkCounts ? 0 : dark) + (outsideVaries() ? outside : 0);
  }
  // Whether most of the values noted have a clue, or all but a tenth.
  bool most(std::int64_t withClue) const { return 2 * withClue > noted(); }
  bool nearlyAll(std::int64_t withClue) const {
    return kAlikeDenominator * withClue >= kAlikeNumerator * noted();
  }
  // How far the values' reading lies from a likely one (0: on it); infinite
  // where nothing tells.
  double misfit() const {
    return likeness > 0.0 && std::isfinite(likeness) ? std::fabs(std::log(likeness)) : kInfinity;
  }
};

// What one station's series over the run says of one cause of values beyond
// what the quantity can be (a mistaken unit, the other hemisphere's sun):
// the values it explains, and those that fit as they are and read so alike
// (0 for a unit that is a factor, a full hour of daylight for hours of
// sunshine, a summer's dew points), which cannot tell the causes apart.
struct UnitEvidence {
  SeriesValues explained;
  std::int64_t same = 0;
  // Of `same`, those that read as the same number in either unit.
  std::int64_t identical = 0;
};

// A verdict rests on a tenth of a series' values at least, and, where it
// explains no more than half of the values that do not read as the same
// number in either unit (the others fit read either way), on three values:
// fewer are glitches (one or two bad readings of a short run), each
// missing with its WARNING, not a series in another unit.
constexpr std::int64_t kSeriesPerTellingValue = 10;
constexpr std::int64_t kLeastVerdictValues = 3;

struct StationEvidence {
  std::int64_t values = 0;  // finite values within the missing-value bound
  std::vector<UnitEvidence> units;
  UnitEvidence otherHemisphere;
  // Beyond what the quantity can be there, and no marker of a missing value.
  SeriesValues beyond;
  // Days of the values within the bound judged against what most of a
  // run's days let through (global radiation with the sun above
  // kLowSunRadiation) [d].
  double floorDays = 0.0;
  // Values of the station's series that tell the units apart, for a unit
  // whose evidence is `unit`, or for no unit.
  std::int64_t tellingApart(const UnitEvidence& unit) const {
    return values + (unit.explained.outsideVaries() ? unit.explained.outside : 0) - unit.same;
  }
  std::int64_t tellingApart() const {
    return values + (beyond.outsideVaries() ? beyond.outside : 0);
  }
  // The values that do not read as the same number in either unit.
  std::int64_t readingApart(const UnitEvidence& unit) const {
    return values + (unit.explained.outsideVaries() ? unit.explained.outside : 0) -
           unit.identical;
  }
  // A dark spell can make most of a run shorter than twice its days.
  bool darkSpellCounts() const { return floorDays >= 2.0 * kDarkSpellDays; }
};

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

// The verdict on a station's series: the values it rests on, of how many
// that tell, its text and what its causes say the values are ("values in
// kJ/m2 or of the sun at 33.9 degrees south"); no values: the series runs.
struct SeriesVerdict {
  const SeriesValues* values = nullptr;
  std::int64_t telling = 0;
  std::string text;
  std::string valuesAre;
};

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

// "33.9 degrees south"
std::string latitudeText(double latitude) {
  return numberText(std::fabs(latitude)) + (latitude < 0.0 ? " degrees south" : " degrees north");
}

const std::string& stationName(const StationTable& table, int station) {
  static const std::string none;
  const auto i = static_cast<std::size_t>(station);
  return i < table.names.size() ? table.names[i] : none;
}

// The companion's records in step with this input's: the values of the
// record of `date`, or none when its file has no record of that date.
struct CompanionRecords {
  const StationCompanion* companion = nullptr;
  RunRecords records;
  bool open = false;
  bool has = false;

  const double* valuesAt(const ModelDate& date) {
    if (!open) return nullptr;
    const StationTable& table = companion->input->stationTables.front();
    while (!has || dateKey(records.date) < dateKey(date)) {
      has = companion->input->nextRunRecord(records, table);
      if (!has) {
        open = false;
        return nullptr;
      }
    }
    return meteo_text::sameDate(records.date, date) ? records.values.data() : nullptr;
  }
};

}  // namespace

bool MeteoInput::everyFileHasAValue() const {
  for (const StationTable& table : stationTables) {
    bool any = false;
    for (std::size_t s = 1; s < table.value.size() && !any; ++s) {
      any = table.value[s] >= -nodataValue_;
    }
    if (!any) return false;
  }
  return true;
}

void MeteoInput::takeStationValuesAs(const StationValueRule& rule) {
  if (rule.bounds == nullptr || !readsStationValues(method_)) return;
  rule_ = rule;
  if (rule_.temperature.input != nullptr) {
    temperatureStations_ = stationsOfPlace(*rule_.temperature.input);
    // Where no thermometer stands, the air temperature is interpolated.
    const StationTable& own = stationTables.front();
    for (int s = 1; rule_.temperatureAtPlaces && s <= own.count; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (i >= temperatureStations_.size() || temperatureStations_[i] != 0) continue;
      placeStations_.push_back(s);
      places_.push_back({own.x[i], own.y[i], own.altitude[i]});
    }
    placeTemperatures_.assign(static_cast<std::size_t>(own.count) + 1, kUnknown);
  }
  if (rule_.humidity.input != nullptr) humidityStations_ = stationsOfPlace(*rule_.humidity.input);
  judgeStationUnits();
  // The record taken at the set-up: its marked values are counted already.
  for (StationTable& table : stationTables) {
    screenTakenValues(table);
    markEqualValues(table, nodataValue_);
  }
}

std::vector<int> MeteoInput::stationsOfPlace(const MeteoInput& other) const {
  std::vector<int> stations;
  if (stationTables.empty() || other.stationTables.empty()) return stations;
  const StationTable& own = stationTables.front();
  const StationTable& theirs = other.stationTables.front();
  stations.assign(static_cast<std::size_t>(own.count) + 1, 0);
  for (int s = 1; s <= own.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    double nearest = kSamePlaceDistance;
    for (int t = 1; t <= theirs.count; ++t) {
      const auto j = static_cast<std::size_t>(t);
      const double distance = std::hypot(theirs.x[j] - own.x[i], theirs.y[j] - own.y[i]);
      if (distance <= nearest &&
          std::fabs(theirs.altitude[j] - own.altitude[i]) <= kSamePlaceHeight) {
        nearest = distance;
        stations[i] = t;
      }
    }
  }
  return stations;
}

void MeteoInput::interpolatePlaceTemperatures(const std::vector<double>& values) {
  std::fill(placeTemperatures_.begin(), placeTemperatures_.end(), kUnknown);
  if (placeStations_.empty()) return;
  rule_.temperatureAtPlaces(values, places_, placeResults_);
  for (std::size_t k = 0; k < placeStations_.size() && k < placeResults_.size(); ++k) {
    placeTemperatures_[static_cast<std::size_t>(placeStations_[k])] = placeResults_[k];
  }
}

double MeteoInput::companionValue(const StationCompanion& companion, double value,
                                  MeteoQuantity quantity) {
  const double nodata = companion.input->nodataValue();
  if (!std::isfinite(value) || value < -nodata || value > nodata) {
    return StationConditions::kUnknown;
  }
  const double scaled = value * companion.scalingFactor;
  const MeteoBounds& bounds = meteoBounds(quantity);
  switch (stationValueKind(bounds, scaled)) {
    case StationValueKind::accepted:
      return scaled;
    case StationValueKind::overshoot:
      return bounds.accepted.highest;
    case StationValueKind::beyond:
      break;
  }
  return StationConditions::kUnknown;
}

StationConditions MeteoInput::stationConditions(const StationTable& table, int station,
                                                const ModelDate& date) const {
  StationConditions conditions;
  conditions.altitude = table.altitude[static_cast<std::size_t>(station)];
  const MeteoQuantity quantity = rule_.bounds->quantity;
  if (!rule_.steps.known() || (quantity != MeteoQuantity::globalRadiation &&
                               quantity != MeteoQuantity::relativeSunshine)) {
    return conditions;
  }
  const std::int64_t key = dateKey(date);
  if (key != sunRecordKey_) {
    sunRecordKey_ = key;
    const bool radiation = quantity == MeteoQuantity::globalRadiation;
    sunRadiationCeiling_ = radiation ? rule_.steps.radiationCeiling(date) : kUnknown;
    sunLeastRadiationAtTop_ = radiation ? rule_.steps.leastRadiationAtTop(date) : kUnknown;
    sunDaylightHours_ = quantity == MeteoQuantity::relativeSunshine
                            ? rule_.steps.daylightHours(date)
                            : kUnknown;
  }
  conditions.stepHours = rule_.steps.stepMinutes / kMinutesPerHour;
  conditions.radiationCeiling = sunRadiationCeiling_;
  conditions.leastRadiationAtTop = sunLeastRadiationAtTop_;
  conditions.daylightHours = sunDaylightHours_;
  return conditions;
}

void MeteoInput::countBeyond(StationTable& table, std::size_t station, double value,
                             const StationConditions& conditions) {
  if (!countingMissing_) return;
  if (table.missing.size() != table.value.size()) table.missing.assign(table.value.size(), {});
  MissingStationValues& missing = table.missing[station];
  if (missing.beyond++ == 0) {
    missing.firstBeyond = table.recordDate;
    missing.firstBeyondValue = value;
    missing.firstBeyondConditions = conditions;
  }
}

void MeteoInput::screenTakenValues(StationTable& table) {
  if (rule_.bounds == nullptr) return;
  const MeteoBounds& bounds = *rule_.bounds;
  const double factor = rule_.scalingFactor;
  std::int64_t clipped = 0;
  double farthest = 0.0;
  int farthestStation = 0;
  for (int s = 1; s <= table.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    double& v = table.value[i];
    if (v < -nodataValue_) continue;  // missing already
    const StationConditions conditions = stationConditions(table, s, table.recordDate);
    switch (stationValueKind(bounds, v * factor, conditions)) {
      case StationValueKind::accepted:
        break;
      case StationValueKind::overshoot:
        if (clipped++ == 0 || v * factor > farthest) {
          farthest = v * factor;
          farthestStation = s;
        }
        v = bounds.accepted.highest / factor;
        break;
      case StationValueKind::beyond:
        countBeyond(table, i, v, conditions);
        v = missingStationValue(nodataValue_);
        break;
    }
  }
  if (clipped == 0 || !countingMissing_) return;
  const bool farther = stationClips_.values == 0 || farthest > stationClips_.farthest;
  stationClips_.add(clipped, farthest, table.recordDate);
  if (farther) {
    farthestClipPlace_ = "station " + std::to_string(farthestStation) + " (" +
                         stationName(table, farthestStation) + ") of " + table.fileName;
  }
}

void MeteoInput::screenBesideOtherInputs() {
  const StationCompanion& companion = rule_.temperature;
  if (rule_.bounds == nullptr || companion.input == nullptr || stationTables.empty() ||
      companion.input->stationTables.empty()) {
    return;
  }
  StationTable& table = stationTables.front();
  const StationTable& theirs = companion.input->stationTables.front();
  if (!meteo_text::sameDate(theirs.recordDate, table.recordDate)) return;
  bool changed = false;
  interpolatePlaceTemperatures(theirs.value);
  for (int s = 1; s <= table.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    double& v = table.value[i];
    const int t = i < temperatureStations_.size() ? temperatureStations_[i] : 0;
    if (v < -nodataValue_ || (t == 0 && std::isnan(placeTemperatures_[i]))) continue;
    StationConditions conditions = stationConditions(table, s, table.recordDate);
    if (t != 0) {
      conditions.temperature = companionValue(
          companion, theirs.value[static_cast<std::size_t>(t)], MeteoQuantity::airTemperature);
    } else {
      conditions.placeTemperature = placeTemperatures_[i];
    }
    if (stationValueKind(*rule_.bounds, v * rule_.scalingFactor, conditions) !=
        StationValueKind::beyond) {
      continue;
    }
    countBeyond(table, i, v, conditions);
    v = missingStationValue(nodataValue_);
    changed = true;
  }
  if (changed) markEqualValues(table, nodataValue_);
}

void MeteoInput::judgeStationUnits() {
  const MeteoBounds& bounds = *rule_.bounds;
  const double factor = rule_.scalingFactor;
  const bool vapour = bounds.quantity == MeteoQuantity::vapourPressure;
  // Global radiation in steps of less than a day is judged by its days: the
  // sum of a day's steps against what reaches the top of the atmosphere
  // that day, which does not depend on how the data's clock places the
  // hours (a step's own ceiling must allow for that).
  const DataSteps& steps = rule_.steps;
  const bool radiation = bounds.quantity == MeteoQuantity::globalRadiation && steps.known();
  const bool byDays = radiation && steps.stepMinutes < kMinutesPerDay &&
                      std::fmod(kMinutesPerDay, steps.stepMinutes) == 0.0;
  const auto stepsPerDay =
      byDays ? static_cast<std::int64_t>(std::llround(kMinutesPerDay / steps.stepMinutes)) : 1;
  // The sun of the other hemisphere: a latitude that lost its sign.
  DataSteps mirrored = steps;
  mirrored.sun.latitude = -steps.sun.latitude;
  const bool mirror = radiation && steps.sun.latitude != 0.0;
  const double latitudes[2][3] = {
      {steps.sun.latitude - DataSteps::kLatitudeMargin, steps.sun.latitude,
       steps.sun.latitude + DataSteps::kLatitudeMargin},
      {mirrored.sun.latitude - DataSteps::kLatitudeMargin, mirrored.sun.latitude,
       mirrored.sun.latitude + DataSteps::kLatitudeMargin}};
  // "the sun at 33.9 degrees south, not at the latitude 33.9 (...) of
  // [coordinates]: ...; check its sign"
  const std::string otherSun =
      "the sun at " + latitudeText(mirrored.sun.latitude) + ", not at the latitude " +
      numberText(steps.sun.latitude) + " (" + latitudeText(steps.sun.latitude) +
      ") of [coordinates]: a latitude south of the equator is given negative, one north of it "
      "positive; check its sign";
  for (std::size_t f = 0; f < stationTables.size(); ++f) {
    const StationTable& table = stationTables[f];
    const auto stations = static_cast<std::size_t>(table.count) + 1;
    std::vector<StationEvidence> evidence(stations);
    for (auto& station : evidence) station.units.resize(bounds.mistakenUnits.size());
    // What a vapour pressure beyond tells besides its unit.
    const auto cluesOf = [&](double scaled, const StationConditions& conditions) {
      ValueClues clues;
      if (!vapour) return clues;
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
    };
    // One value of the series (as the file gives it) with what the station
    // could read then, and under the other hemisphere's sun.
    const auto judge = [&](StationEvidence& station, double v, bool withinBound,
                           const ModelDate& date, const StationConditions& conditions,
                           const StationConditions* other) {
      const double scaled = v * factor;
      // The one range every reading of the value is judged against.
      const ValueRange range = seriesRange(bounds, conditions);
      const bool beyond = valueKindIn(bounds, range, scaled) == StationValueKind::beyond;
      if (withinBound) ++station.values;
      // The days a dark spell can fill: those with a floor of a series.
      if (radiation && withinBound && std::isfinite(scaled) &&
          !std::isnan(conditions.leastRadiationAtTop) &&
          lowestSeriesRadiation(conditions.leastRadiationAtTop, conditions.stepHours) > 0.0) {
        station.floorDays += conditions.stepHours / kHoursPerDay;
      }
      // A file's marker within the missing-value bound is no value of the
      // series, in any unit.
      const bool counts = beyond && !(withinBound && isMarker(v, scaled, bounds));
      if (!counts && !withinBound) return;
      // Below what most of a run's days let through, not below one day's.
      const bool darkSpell =
          radiation && counts &&
          stationValueKind(bounds, scaled, conditions) != StationValueKind::beyond;
      const ValueClues clues = counts ? cluesOf(scaled, conditions) : ValueClues{};
      if (counts) station.beyond.note(v, withinBound, darkSpell, date, conditions, clues);
      const double likely = counts ? likelyHighestValue(bounds, conditions) : kUnknown;
      for (std::size_t u = 0; u < bounds.mistakenUnits.size(); ++u) {
        const MistakenUnit& mistaken = bounds.mistakenUnits[u];
        const double read = mistaken.inQuantityUnit(scaled, conditions);
        const bool fits =
            std::isfinite(read) && valueKindIn(bounds, range, read) != StationValueKind::beyond;
        UnitEvidence& unit = station.units[u];
        if (withinBound && !beyond &&
            (read == scaled || (fits && !mistaken.fittingTwiceTells()))) {
          ++unit.same;
          if (read == scaled) ++unit.identical;
        }
        if (!counts || !fits) continue;
        unit.explained.note(v, withinBound, darkSpell, date, conditions, clues);
        unit.explained.noteLikeness(read, likely);
      }
      if (counts && other != nullptr &&
          seriesValueKind(bounds, scaled, *other) != StationValueKind::beyond) {
        station.otherHemisphere.explained.note(v, withinBound, darkSpell, date, conditions, clues);
        station.otherHemisphere.explained.noteLikeness(scaled, likelyHighestValue(bounds, *other));
      }
    };
    // The day being summed: its number, its steps so far, what reaches the
    // top of the atmosphere over them (at the latitudes of each hemisphere),
    // and each station's sum of values that can be summed (finite, within
    // the missing-value bound, not below the range) with their count.
    std::int64_t day = std::numeric_limits<std::int64_t>::min();
    std::int64_t daySteps = 0;
    double dayTop[2][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    ModelDate dayLast;
    std::vector<double> daySums(stations, 0.0);
    std::vector<std::int64_t> dayValues(stations, 0);
    const auto dayConditions = [&](const double (&top)[3]) {
      StationConditions conditions;
      conditions.stepHours = kHoursPerDay;
      conditions.radiationCeiling =
          DataSteps::pyranometerCeiling(std::max({top[0], top[1], top[2]}), kHoursPerDay);
      conditions.leastRadiationAtTop = std::min({top[0], top[1], top[2]});
      return conditions;
    };
    const auto judgeDay = [&] {
      if (daySteps != stepsPerDay) return;
      const StationConditions conditions = dayConditions(dayTop[0]);
      const StationConditions other = dayConditions(dayTop[1]);
      for (int s = 1; s <= table.count; ++s) {
        const auto i = static_cast<std::size_t>(s);
        if (dayValues[i] == stepsPerDay) {
          judge(evidence[i], daySums[i], true, dayLast, conditions, mirror ? &other : nullptr);
        }
      }
    };
    // The air of the same stations, read beside the first file.
    CompanionRecords temperature;
    CompanionRecords humidity;
    for (auto [records, companion] : {std::pair{&temperature, &rule_.temperature},
                                      std::pair{&humidity, &rule_.humidity}}) {
      if (f != 0 || companion->input == nullptr || companion->input->stationTables.empty()) {
        continue;
      }
      records->companion = companion;
      companion->input->openRunRecords(records->records,
                                       companion->input->stationTables.front());
      records->open = true;
    }
    RunRecords records;
    openRunRecords(records, table);
    ModelDate first;
    ModelDate last;
    std::int64_t count = 0;
    while (nextRunRecord(records, table)) {
      const ModelDate& date = records.date;
      if (count++ == 0) first = date;
      last = date;
      if (byDays) {
        // The day that holds the middle of the record's step.
        const auto stepDay = static_cast<std::int64_t>(std::floor(
            (static_cast<double>(hoursSinceEpoch(date)) + steps.hoursToIntervalEnd -
             steps.stepMinutes / kMinutesPerHour / 2.0) /
            kHoursPerDay));
        if (stepDay != day) {
          judgeDay();
          day = stepDay;
          daySteps = 0;
          for (auto& top : dayTop) std::fill(std::begin(top), std::end(top), 0.0);
          std::fill(daySums.begin(), daySums.end(), 0.0);
          std::fill(dayValues.begin(), dayValues.end(), 0);
        }
        ++daySteps;
        dayLast = date;
        for (std::size_t h = 0; h < 2; ++h) {
          for (std::size_t k = 0; k < 3; ++k) {
            dayTop[h][k] += steps.radiationAtTop(date, latitudes[h][k]);
          }
        }
        for (int s = 1; s <= table.count; ++s) {
          const auto i = static_cast<std::size_t>(s);
          const double v = records.values[i];
          if (std::isfinite(v) && v >= -nodataValue_ && v <= nodataValue_ &&
              v * factor >= bounds.accepted.lowest) {
            daySums[i] += v;
            ++dayValues[i];
          }
        }
        continue;
      }
      const double* temperatures = temperature.valuesAt(date);
      const double* humidities = humidity.valuesAt(date);
      if (temperatures != nullptr) interpolatePlaceTemperatures(temperature.records.values);
      StationConditions other;
      if (mirror) {
        other.stepHours = steps.stepMinutes / kMinutesPerHour;
        other.radiationCeiling = mirrored.radiationCeiling(date);
        other.leastRadiationAtTop = mirrored.leastRadiationAtTop(date);
      }
      for (int s = 1; s <= table.count; ++s) {
        const auto i = static_cast<std::size_t>(s);
        const double v = records.values[i];
        if (!std::isfinite(v)) continue;
        StationConditions conditions = stationConditions(table, s, date);
        if (temperatures != nullptr && i < temperatureStations_.size()) {
          if (temperatureStations_[i] != 0) {
            conditions.temperature =
                companionValue(rule_.temperature,
                               temperatures[static_cast<std::size_t>(temperatureStations_[i])],
                               MeteoQuantity::airTemperature);
          } else {
            conditions.placeTemperature = placeTemperatures_[i];
          }
        }
        if (humidities != nullptr && i < humidityStations_.size() && humidityStations_[i] != 0) {
          conditions.humidity =
              companionValue(rule_.humidity,
                             humidities[static_cast<std::size_t>(humidityStations_[i])],
                             MeteoQuantity::relativeHumidity);
        }
        judge(evidence[i], v, v >= -nodataValue_ && v <= nodataValue_, date, conditions,
              mirror ? &other : nullptr);
      }
    }
    if (byDays) judgeDay();

    // The causes that explain most of a station's series (a mistaken unit,
    // the other hemisphere's sun), each resting on a tenth of the series at
    // least: the one that explains the most values first, of as many the
    // one whose reading lies nearest what the station likely read, then in
    // the order of the units; a dark spell's values count where `darkCounts`.
    const auto verdictOf = [&](const StationEvidence& station, bool darkCounts) {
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
      for (std::size_t u = 0; u < bounds.mistakenUnits.size(); ++u) {
        const MistakenUnit& mistaken = bounds.mistakenUnits[u];
        const std::string advice =
            mistaken.advice != nullptr ? mistaken.advice : bounds.ownUnitText;
        add(station.units[u], station.tellingApart(station.units[u]),
            std::string("the series looks like ") + mistaken.name + "; give it " + advice,
            std::string("it looks like ") + mistaken.name + ": give it " + advice,
            std::string("values in ") + mistaken.name);
      }
      if (mirror) {
        add(station.otherHemisphere, station.tellingApart(), "the series fits " + otherSun,
            "it fits " + otherSun,
            "values of the sun at " + latitudeText(mirrored.sun.latitude) +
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
                                  : "the series fits none of the units it is mistaken for (" +
                                        units + "); ") +
                       bounds.checkText,
                   "values in a unit that none of those it is mistaken for explains"};
      }
      return verdict;
    };

    // A station whose values a cause explains on most of the steps (or
    // days) that tell the causes apart is given in that unit, or at the
    // other hemisphere; one whose values lie beyond what the quantity can
    // be there on most of its steps, and vary as measurements do, in a unit
    // that none explains. A short run whose values lie below only what most
    // of a run's days let through may be a dark spell: it runs, said.
    const std::string stepsText = byDays ? " days (sums of their steps)" : " values";
    const std::string scaledNote =
        factor != 1.0 ? ", after the scaling factor " + numberText(factor) : std::string();
    std::vector<std::string> darkStations;  // "1 (RadA1)"
    SeriesVerdict firstDark;
    int firstDarkStation = 0;
    for (int s = 1; s <= table.count; ++s) {
      const StationEvidence& station = evidence[static_cast<std::size_t>(s)];
      const bool darkCounts = !radiation || station.darkSpellCounts();
      SeriesVerdict verdict = verdictOf(station, darkCounts);
      if (verdict.values == nullptr) {
        const SeriesVerdict dark = darkCounts ? SeriesVerdict{} : verdictOf(station, true);
        if (dark.values == nullptr) continue;
        if (darkStations.empty()) {
          firstDark = dark;
          firstDarkStation = s;
        }
        darkStations.push_back(std::to_string(s) + " (" + stationName(table, s) + ")");
        continue;
      }
      const SeriesValues* values = verdict.values;
      std::string after;  // what follows the input's place
      if (vapour && values->most(values->withoutAir)) {
        // The series and the air beside it disagree: either may be in
        // another unit.
        const int t = static_cast<std::size_t>(s) < temperatureStations_.size()
                          ? temperatureStations_[static_cast<std::size_t>(s)]
                          : 0;
        const StationTable& theirs = rule_.temperature.input->stationTables.front();
        const std::string air =
            (t != 0 ? "the air temperature of " + theirs.fileName + ", station " +
                          std::to_string(t) + " (" + stationName(theirs, t) + ")"
                    : "the air temperature interpolated at the station's place from " +
                          theirs.fileName) +
            ", from " + roundedText(values->air.lowest) + " to " +
            roundedText(values->air.highest) + " deg C,";
        const std::string inDegreesCelsius =
            "(in deg C from " + roundedText(celsiusOfFahrenheit(values->air.lowest)) + " to " +
            roundedText(celsiusOfFahrenheit(values->air.highest)) +
            ", beside which the vapour pressure fits as it is): give it in deg C (" +
            rule_.temperature.inputPlace + ")";
        // Deg F where the air read so explains the series alike (negative
        // dew points fit no air), first where the humidity of the station
        // agrees with it.
        const bool fahrenheit = values->nearlyAll(values->fahrenheit);
        if (fahrenheit && values->most(values->fahrenheitNearHumidity)) {
          verdict.text = air + " looks like deg F " + inDegreesCelsius +
                         "; or the vapour pressure is in another unit: " + verdict.text;
        } else if (fahrenheit) {
          after = "; or " + air + " is in deg F " + inDegreesCelsius;
        } else {
          after = "; unless " + air + " is in another unit than deg C (" +
                  rule_.temperature.inputPlace + ")";
        }
      }
      throwFatal(diagnostics_, kMeteoValueOutOfBounds, "FATAL: ", table.fileName, ", station ", s,
                 " (", stationName(table, s), "): ",
                 static_cast<long long>(values->counted(darkCounts)), " of the ",
                 static_cast<long long>(verdict.telling), stepsText, " of the run from ",
                 dateWithHourText(first), " to ", dateWithHourText(last), " lie beyond what the ",
                 bounds.name, " can be",
                 stationRangeClause(bounds, values->firstConditions,
                                    byDays ? StationRangeUse::daySum : StationRangeUse::series,
                                    values->firstDate, scaledNote),
                 ", from ", numberText(values->values.lowest), " to ",
                 numberText(values->values.highest), ": ", verdict.text, " (", rule_.inputPlace,
                 ")", after);
    }
    if (darkStations.empty()) continue;
    const SeriesValues& dark = *firstDark.values;
    const StationConditions& c = dark.firstConditions;
    const double floor = lowestSeriesRadiation(c.leastRadiationAtTop, c.stepHours);
    writeEntry(diagnostics_, "WARNING: ", table.fileName, ": ",
               darkStations.size() == 1 ? "station " : "stations ",
               enumerationText(darkStations), " of the run from ", dateWithHourText(first),
               " to ", dateWithHourText(last), " give on most days less than ",
               numberText(100.0 * kDarkestSeriesShare),
               " % of what reaches the top of the atmosphere there and then, which most days of "
               "a longer run let through (station ",
               firstDarkStation, ": ", static_cast<long long>(dark.counted(true)), " of the ",
               static_cast<long long>(firstDark.telling), stepsText, ", from ",
               numberText(dark.values.lowest), " to ", numberText(dark.values.highest),
               std::isnan(floor) ? std::string()
                                 : ", where " + roundedText(floor) + " Wh/m2 are " +
                                       numberText(100.0 * kDarkestSeriesShare) + " % on " +
                                       dateWithHourText(dark.firstDate),
               scaledNote, "): either they are days of a dark spell (heavy cloud and snowfall "
               "let through 2 to 3 %), or ", firstDark.valuesAre, "; a run with fewer than ",
               numberText(2.0 * kDarkSpellDays), " days of the sun above ",
               numberText(kLowSunRadiation),
               " W/m2 does not tell which: the values are taken as they are (where they are no "
               "dark spell's, check their unit) (",
               rule_.inputPlace, ")");
  }
}
