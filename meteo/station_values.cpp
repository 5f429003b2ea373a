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

constexpr double kUnknown = StationConditions::kUnknown;

using station_series::stationName;

// A station's air temperature lies within this of another station's of the
// same file and step [K], with kNeighbourLapseRate per metre of altitude
// between them: a cold pool in a sinkhole lies some 30 K below its rim, a
// valley's inversion 15 to 25 K below the ridge, an arctic front or a foehn
// divides stations by 30 K; a broken thermistor (-80 beside -2) lies beyond.
constexpr double kNeighbourTemperatureGap = 50.0;
constexpr double kNeighbourLapseRate = 0.01;  // [K/m] the dry-adiabatic lapse, rounded up
// A gauge's depth [mm per day of the step] that no shower gives at one gauge
// while every other gauge of the file reads less than a twentieth of it (plus
// kLoneShowerWettest): a cloudburst gives 80 to 300 mm at one gauge beside
// dry ones, and where a day gives more, its neighbours are wet.
constexpr double kLoneShowerDepth = 400.0;
constexpr double kLoneShowerShare = 20.0;    // [-]
constexpr double kLoneShowerWettest = 1.0;   // [mm]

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
  screenBesideNeighbours(table);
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
  const station_series::SeriesJudging judging = station_series::seriesJudgingOf(rule_);
  for (std::size_t f = 0; f < stationTables.size(); ++f) {
    const station_series::FileEvidence evidence = gatherSeriesEvidence(judging, f);
    judgeSeriesOfFile(judging, stationTables[f], evidence);
  }
}

station_series::FileEvidence MeteoInput::gatherSeriesEvidence(
    const station_series::SeriesJudging& judging, std::size_t file) {
  using station_series::noteSeriesValue;
  const MeteoBounds& bounds = *rule_.bounds;
  const DataSteps& steps = judging.steps;
  const double factor = judging.factor;
  const StationTable& table = stationTables[file];
  const auto stations = static_cast<std::size_t>(table.count) + 1;
  station_series::FileEvidence evidence;
  evidence.stations.resize(stations);
  for (auto& station : evidence.stations) station.units.resize(bounds.mistakenUnits.size());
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
  const auto noteDay = [&] {
    if (daySteps != judging.stepsPerDay) return;
    const StationConditions conditions = station_series::dayConditions(dayTop[0]);
    const StationConditions other = station_series::dayConditions(dayTop[1]);
    for (int s = 1; s <= table.count; ++s) {
      const auto i = static_cast<std::size_t>(s);
      if (dayValues[i] == judging.stepsPerDay) {
        noteSeriesValue(judging, evidence.stations[i], daySums[i], true, dayLast, conditions,
                        judging.mirror ? &other : nullptr);
      }
    }
  };
  // The air of the same stations, read beside the first file.
  CompanionRecords temperature;
  CompanionRecords humidity;
  for (auto [records, companion] : {std::pair{&temperature, &rule_.temperature},
                                    std::pair{&humidity, &rule_.humidity}}) {
    if (file != 0 || companion->input == nullptr || companion->input->stationTables.empty()) {
      continue;
    }
    records->companion = companion;
    companion->input->openRunRecords(records->records, companion->input->stationTables.front());
    records->open = true;
  }
  RunRecords records;
  openRunRecords(records, table);
  std::int64_t count = 0;
  while (nextRunRecord(records, table)) {
    const ModelDate& date = records.date;
    if (count++ == 0) evidence.first = date;
    evidence.last = date;
    if (judging.byDays) {
      // The day that holds the middle of the record's step.
      const auto stepDay = static_cast<std::int64_t>(
          std::floor((static_cast<double>(hoursSinceEpoch(date)) + steps.hoursToIntervalEnd -
                      steps.stepMinutes / kMinutesPerHour / 2.0) /
                     kHoursPerDay));
      if (stepDay != day) {
        noteDay();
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
          dayTop[h][k] += steps.radiationAtTop(date, judging.latitudes[h][k]);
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
    if (judging.mirror) {
      other.stepHours = steps.stepMinutes / kMinutesPerHour;
      other.radiationCeiling = judging.mirrored.radiationCeiling(date);
      other.leastRadiationAtTop = judging.mirrored.leastRadiationAtTop(date);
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
            companionValue(rule_.humidity, humidities[static_cast<std::size_t>(humidityStations_[i])],
                           MeteoQuantity::relativeHumidity);
      }
      noteSeriesValue(judging, evidence.stations[i], v, v >= -nodataValue_ && v <= nodataValue_,
                      date, conditions, judging.mirror ? &other : nullptr);
    }
  }
  if (judging.byDays) noteDay();
  return evidence;
}

void MeteoInput::judgeSeriesOfFile(const station_series::SeriesJudging& judging,
                                   const StationTable& table,
                                   const station_series::FileEvidence& evidence) {
  // A station whose values a cause explains on most of the steps (or
  // days) that tell the causes apart is given in that unit, or at the
  // other hemisphere; one whose values lie beyond what the quantity can
  // be there on most of its steps, and vary as measurements do, in a unit
  // that none explains. A short run whose values lie below only what most
  // of a run's days let through may be a dark spell: it runs, said.
  std::vector<std::string> darkStations;  // "1 (RadA1)"
  station_series::SeriesVerdict firstDark;
  int firstDarkStation = 0;
  for (int s = 1; s <= table.count; ++s) {
    const station_series::StationEvidence& station =
        evidence.stations[static_cast<std::size_t>(s)];
    const bool darkCounts = !judging.radiation || station.darkSpellCounts();
    const station_series::SeriesVerdict verdict =
        station_series::weighSeriesCauses(judging, station, darkCounts);
    if (verdict.values == nullptr) {
      const station_series::SeriesVerdict dark =
          darkCounts ? station_series::SeriesVerdict{}
                     : station_series::weighSeriesCauses(judging, station, true);
      if (dark.values == nullptr) continue;
      if (darkStations.empty()) {
        firstDark = dark;
        firstDarkStation = s;
      }
      darkStations.push_back(std::to_string(s) + " (" + stationName(table, s) + ")");
      continue;
    }
    throwFatal(diagnostics_, kMeteoValueOutOfBounds, "FATAL: ",
               station_series::seriesRefusalText(judging, table, s, verdict, darkCounts,
                                                 evidence.first, evidence.last, rule_.inputPlace,
                                                 airBeside(s)));
  }
  if (darkStations.empty()) return;
  writeEntry(diagnostics_, "WARNING: ",
             station_series::darkSpellWarningText(judging, table, darkStations, firstDarkStation,
                                                  firstDark, evidence.first, evidence.last,
                                                  rule_.inputPlace));
}

station_series::AirBeside MeteoInput::airBeside(int station) const {
  station_series::AirBeside air;
  if (rule_.temperature.input == nullptr || rule_.temperature.input->stationTables.empty()) {
    return air;
  }
  air.table = &rule_.temperature.input->stationTables.front();
  const auto i = static_cast<std::size_t>(station);
  air.station = i < temperatureStations_.size() ? temperatureStations_[i] : 0;
  air.inputPlace = rule_.temperature.inputPlace;
  if (rule_.humidity.input != nullptr && !rule_.humidity.input->stationTables.empty()) {
    air.humidityTable = &rule_.humidity.input->stationTables.front();
    air.humidityStation = i < humidityStations_.size() ? humidityStations_[i] : 0;
  }
  return air;
}

void MeteoInput::screenBesideNeighbours(StationTable& table) {
  const MeteoQuantity quantity = rule_.bounds->quantity;
  const bool air = quantity == MeteoQuantity::airTemperature;
  if (!air && quantity != MeteoQuantity::precipitation) return;
  const double factor = rule_.scalingFactor;
  std::vector<int> valid;
  for (int s = 1; s <= table.count; ++s) {
    if (table.value[static_cast<std::size_t>(s)] >= -nodataValue_) valid.push_back(s);
  }
  if (valid.size() < (air ? 3U : 2U)) return;
  const auto scaled = [&](int s) { return table.value[static_cast<std::size_t>(s)] * factor; };
  // A step of several days may hold as many lone showers' days.
  const double stepDays =
      rule_.steps.known() ? std::max(1.0, rule_.steps.stepMinutes / kMinutesPerDay) : 1.0;
  std::vector<int> suspects;
  for (const int s : valid) {
    const double v = scaled(s);
    bool suspect = true;
    double wettest = 0.0;
    for (const int t : valid) {
      if (t == s) continue;
      if (air) {
        const double height = std::fabs(table.altitude[static_cast<std::size_t>(s)] -
                                        table.altitude[static_cast<std::size_t>(t)]);
        const double allowed =
            kNeighbourTemperatureGap + kNeighbourLapseRate * (std::isfinite(height) ? height : 0.0);
        if (std::fabs(v - scaled(t)) <= allowed) {
          suspect = false;
          break;
        }
      } else {
        wettest = std::max(wettest, scaled(t));
      }
    }
    if (!air) {
      suspect = v > kLoneShowerDepth * stepDays &&
                v > kLoneShowerShare * (wettest + kLoneShowerWettest);
    }
    if (suspect) suspects.push_back(s);
  }
  if (suspects.empty()) return;
  if (table.suspects.size() != table.value.size()) table.suspects.assign(table.value.size(), {});
  for (const int s : suspects) {
    const auto i = static_cast<std::size_t>(s);
    SuspectStationValues& suspect = table.suspects[i];
    if (countingMissing_ && suspect.count++ == 0) {
      suspect.first = table.recordDate;
      suspect.firstValue = table.value[i];
      // What the others read: "stations 1 (Valley) and 3 (Ridge) read from
      // -4 to -1.8 deg C".
      std::vector<std::string> others;
      double lowest = station_series::kInfinity;
      double highest = -station_series::kInfinity;
      for (const int t : valid) {
        if (std::find(suspects.begin(), suspects.end(), t) != suspects.end()) continue;
        others.push_back(std::to_string(t) + " (" + stationName(table, t) + ")");
        lowest = std::min(lowest, scaled(t));
        highest = std::max(highest, scaled(t));
      }
      const std::string unit = air ? " deg C" : " mm";
      suspect.firstNeighbours =
          others.empty() ? std::string("the other stations are as far from each other")
                         : (others.size() == 1 ? "station " : "stations ") +
                               enumerationText(others) + (others.size() == 1 ? " reads " : " read ") +
                               (air ? (lowest == highest ? roundedText(lowest)
                                                         : "from " + roundedText(lowest) + " to " +
                                                               roundedText(highest))
                                    : "at most " + roundedText(highest)) +
                               unit;
    }
    table.value[i] = missingStationValue(nodataValue_);
  }
}

void MeteoInput::reportSuspectValues() const {
  if (rule_.bounds == nullptr) return;
  const bool air = rule_.bounds->quantity == MeteoQuantity::airTemperature;
  const std::string scaledNote = rule_.scalingFactor != 1.0
                                     ? ", after the scaling factor " + numberText(rule_.scalingFactor)
                                     : std::string();
  const std::string accepted =
      air ? "within " + numberText(kNeighbourTemperatureGap) +
                " K of what another station reads, and " + numberText(100.0 * kNeighbourLapseRate) +
                " K more per 100 m of altitude between them: more than any inversion, front or "
                "sensor error"
          : "up to " + numberText(kLoneShowerDepth) + " mm a day, or more where another gauge "
                "reads more than a " + numberText(kLoneShowerShare) +
                "th of it: more than any shower gives at one gauge beside dry ones";
  for (const StationTable& table : stationTables) {
    for (int s = 1; s < static_cast<int>(table.suspects.size()); ++s) {
      const SuspectStationValues& suspect = table.suspects[static_cast<std::size_t>(s)];
      if (suspect.count == 0) continue;
      writeEntry(diagnostics_, "WARNING: ", table.fileName, ": ",
                 static_cast<long long>(suspect.count), " values of station ", s, " (",
                 stationName(table, s), ") lie far beyond what the other stations of the file "
                 "read on the same step and are taken as missing for ", name_, ", the first ",
                 numberText(suspect.firstValue), " on ", dateWithHourText(suspect.first),
                 ", where ", suspect.firstNeighbours, " (accepted beside them are values ",
                 accepted, scaledNote, "); the values of the other inputs at the station are kept (",
                 rule_.inputPlace, ")");
    }
  }
}
