// Station values judged against what the sub-models take them as: the
// series of every station over the run (a mistaken unit stops the run), and
// every value taken (beyond the quantity: missing; a fraction a little
// above 1: 1).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/value_checks.h"
#include "meteo/input_text.h"
#include "meteo/station_input.h"

using meteo_text::LineReader;
using meteo_text::WordCursor;

namespace {

// Station files write two-digit years for the 1900s; a record of year,
// month and day 0 marks the end of the data.
bool normaliseRecordYear(ModelDate& date) {
  if (date.year == 0) {
    if (date.month == 0 && date.day == 0) return false;
    date.year = 1900;
  } else if (date.year >= 1 && date.year <= 99) {
    date.year += 1900;
  }
  return true;
}

std::string dateWithHour(const ModelDate& date) {
  return meteo_text::dayMonthYear(date) + " " + std::to_string(date.hour) + " h";
}

// What one station's series over the run says of one mistaken unit.
struct UnitEvidence {
  // Values within the missing-value bound that lie beyond the quantity and
  // within it read in the unit.
  std::int64_t within = 0;
  // Values that read the same in either unit (0 for a unit that is a
  // factor): they cannot tell the units apart.
  std::int64_t same = 0;
  // Values beyond the missing-value bound that lie within the quantity read
  // in the unit; they count only when they vary, as a series does, unlike
  // the one value a file marks missing values with.
  std::int64_t outside = 0;
  double outsideLowest = std::numeric_limits<double>::infinity();
  double outsideHighest = -std::numeric_limits<double>::infinity();
  // The values read in the unit, as the file gives them.
  double lowest = std::numeric_limits<double>::infinity();
  double highest = -std::numeric_limits<double>::infinity();

  void note(double value) {
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  bool outsideVaries() const { return outside > 1 && outsideHighest > outsideLowest; }
  // Values that the unit explains, among those that tell the units apart.
  std::int64_t explained() const { return within + (outsideVaries() ? outside : 0); }
  std::int64_t tellingApart(std::int64_t valuesWithinBound) const {
    return valuesWithinBound + (outsideVaries() ? outside : 0) - same;
  }
};

struct StationEvidence {
  std::int64_t values = 0;  // finite values within the missing-value bound
  std::vector<UnitEvidence> units;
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
  if (rule.bounds == nullptr || !usesStationFiles(method_)) return;
  // Gradients and residuals are no values of the quantity.
  if (method_ == 6 || method_ == 8) return;
  rule_ = rule;
  judgeStationUnits();
  // The record taken at the set-up: its marked values are counted already.
  for (StationTable& table : stationTables) {
    screenTakenValues(table);
    markEqualValues(table, nodataValue_);
  }
}

void MeteoInput::screenTakenValues(StationTable& table) {
  if (rule_.bounds == nullptr) return;
  const MeteoBounds& bounds = *rule_.bounds;
  const double factor = rule_.scalingFactor;
  if (countingMissing_ && table.missing.size() != table.value.size()) {
    table.missing.assign(table.value.size(), {});
  }
  std::int64_t clipped = 0;
  double farthest = 0.0;
  int farthestStation = 0;
  for (int s = 1; s <= table.count; ++s) {
    const auto i = static_cast<std::size_t>(s);
    double& v = table.value[i];
    if (v < -nodataValue_) continue;  // missing already
    switch (stationValueKind(bounds, v * factor)) {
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
        if (countingMissing_ && table.missing[i].beyond++ == 0) {
          table.missing[i].firstBeyond = table.recordDate;
          table.missing[i].firstBeyondValue = v;
        }
        v = missingStationValue(nodataValue_);
        break;
    }
  }
  if (clipped == 0 || !countingMissing_) return;
  const bool farther = stationClips_.values == 0 || farthest > stationClips_.farthest;
  stationClips_.add(clipped, farthest, table.recordDate);
  if (farther) {
    const auto i = static_cast<std::size_t>(farthestStation);
    farthestClipPlace_ = "station " + std::to_string(farthestStation) + " (" +
                         (i < table.names.size() ? table.names[i] : std::string()) + ") of " +
                         table.fileName;
  }
}

void MeteoInput::judgeStationUnits() const {
  const MeteoBounds& bounds = *rule_.bounds;
  if (bounds.mistakenUnits.empty()) return;
  const double factor = rule_.scalingFactor;
  for (const StationTable& table : stationTables) {
    std::vector<StationEvidence> evidence(static_cast<std::size_t>(table.count) + 1);
    for (auto& station : evidence) station.units.resize(bounds.mistakenUnits.size());
    LineReader reader;
    openStationFile(reader, table.fileName, "error opening file ");
    reader.seek(table.startOffset);
    std::int64_t lineNumber = table.startLine - 1;
    std::vector<double> values(static_cast<std::size_t>(table.count) + 1, 0.0);
    ModelDate first;
    ModelDate last;
    std::int64_t records = 0;
    std::string line;
    // The records the run takes: from the start record to the first at or
    // after the end date, or to the end of the data.
    while (reader.readLine(line)) {
      ++lineNumber;
      if (meteo_text::isBlankLine(line)) continue;
      WordCursor words(line);
      ModelDate date;
      if (!meteo_text::readDate(words, date)) {
        throwFatal(diagnostics_, 49, "FATAL: \nerror reading the date of a record in ",
                   table.fileName, ", line ", lineNumber, " (line beginning \"",
                   line.substr(0, 60), "\")");
      }
      if (!normaliseRecordYear(date)) break;
      words.skip(table.additionalColumns);
      readRawRecordValues(words, table, lineNumber, values.data());
      if (records++ == 0) first = date;
      last = date;
      for (int s = 1; s <= table.count; ++s) {
        const double v = values[static_cast<std::size_t>(s)];
        if (!std::isfinite(v)) continue;
        StationEvidence& station = evidence[static_cast<std::size_t>(s)];
        const double scaled = v * factor;
        const bool withinBound = v >= -nodataValue_ && v <= nodataValue_;
        const bool beyond = stationValueKind(bounds, scaled) == StationValueKind::beyond;
        if (withinBound) ++station.values;
        for (std::size_t u = 0; u < bounds.mistakenUnits.size(); ++u) {
          const double read = bounds.mistakenUnits[u].inQuantityUnit(scaled);
          UnitEvidence& unit = station.units[u];
          if (withinBound && !beyond && read == scaled) ++unit.same;
          if (!beyond || stationValueKind(bounds, read) == StationValueKind::beyond) continue;
          unit.note(v);
          if (withinBound) {
            ++unit.within;
          } else {
            ++unit.outside;
            unit.outsideLowest = std::min(unit.outsideLowest, v);
            unit.outsideHighest = std::max(unit.outsideHighest, v);
          }
        }
      }
      if (dateKey(date) >= endDateKey_) break;
    }
    if (!reader.close()) throwFatal(diagnostics_, 50, "FATAL: error closing ", table.fileName);

    // A station whose values one mistaken unit explains on most of the
    // steps that tell the units apart is given in that unit.
    for (int s = 1; s <= table.count; ++s) {
      const StationEvidence& station = evidence[static_cast<std::size_t>(s)];
      std::size_t best = station.units.size();
      for (std::size_t u = 0; u < station.units.size(); ++u) {
        const UnitEvidence& unit = station.units[u];
        const std::int64_t explained = unit.explained();
        if (explained == 0 || 2 * explained <= unit.tellingApart(station.values)) continue;
        if (best == station.units.size() || explained > station.units[best].explained()) best = u;
      }
      if (best == station.units.size()) continue;
      const UnitEvidence& unit = station.units[best];
      const MistakenUnit& mistaken = bounds.mistakenUnits[best];
      const auto i = static_cast<std::size_t>(s);
      throwFatal(diagnostics_, kMeteoValueOutOfBounds, "FATAL: ", table.fileName, ", station ", s,
                 " (", i < table.names.size() ? table.names[i] : std::string(), "): ",
                 static_cast<long long>(unit.explained()), " of the ",
                 static_cast<long long>(unit.tellingApart(station.values)),
                 " values of the run from ", dateWithHour(first), " to ", dateWithHour(last),
                 " lie beyond what the ", bounds.name, " can be (", bounds.accepted.text(),
                 factor != 1.0 ? ", after the scaling factor " + numberText(factor)
                               : std::string(),
                 "), from ", numberText(unit.lowest), " to ", numberText(unit.highest),
                 ": the series looks like ", mistaken.name, "; give it ", bounds.ownUnitText,
                 " (", rule_.inputPlace, ")");
    }
  }
}
