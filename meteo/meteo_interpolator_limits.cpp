// A meteorological input's section judged beside what its values are: the
// station altitudes the method carries values by, the limit lines beside the
// quantity taken, the missing-value bound under the scaling factor, and the
// station series that the upper limit would hide.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/value_checks.h"
#include "meteo/meteo_interpolator.h"

namespace {

// A value more than this many times the section's upper limit is no
// measurement the limit was set for: a series there on most of its steps
// at every station is in another unit or a logger's marker.
constexpr double kFarBeyondLimit = 10.0;

// The methods that carry station values by the stations' altitudes.
bool carriesByAltitude(int method) {
  // Regression with altitude, its combination with distance weighting, and nearest station with
  // lapse rate all use the height of a station, so a wrong altitude shifts their results; for the
  // others checkStationAltitudes does nothing.
  return method == kMethodStationRegression || method == kMethodIdwStationRegression ||
         method == kMethodThiessenLapseRate;
}

// The number counts from 1 and also indexes the names; a station without a name gets the number
// alone, otherwise the text reads like "station 3 (Hilltop)".
std::string stationText(const StationTable& table, int s) {
  const auto i = static_cast<std::size_t>(s);
  std::string text = "station " + std::to_string(s);
  if (i < table.names.size() && !table.names[i].empty()) text += " (" + table.names[i] + ")";
  return text;
}

}  // namespace

// Goes through every station table, not just the first. The message names file, row and station,
// so that a refused altitude can be found in the file.
void meteointerpol::checkStationAltitudes() const {
  if (input_ == nullptr || !carriesByAltitude(section.method)) return;
  const ValueRange accepted = range::elevation();
  for (const StationTable& table : input_->stationTables) {
    for (int s = 1; s <= table.count; ++s) {
      const double h = table.altitude[static_cast<std::size_t>(s)];
      if (accepted.accepts(h)) continue;
      requireValue(diagnostics, 49, h, accepted,
                   table.fileName + ", altitude row (line 2), " + stationText(table, s) +
                       ": the altitude a station stands at, by which [" + moduleName +
                       "] carries its values (method " + std::to_string(section.method) + ")");
    }
  }
}

// Needs at least one taker, whose name goes into the messages; checkInputAsTaken calls it only
// after the input was taken. Each test stops the run, so the first one that fails hides the later
// ones.
void meteointerpol::checkLimitLines(const MeteoBounds& bounds) const {
  const ValueAdjustment& a = section.adjustment;
  const ValueRange& can = bounds.accepted;
  const std::string taken = "the " + std::string(bounds.name) + " that " +
                            meteoRecord_.takers.front() + " takes";
  // An infinite bound cannot be compared usefully and is skipped. For a quantity whose least value
  // is 0, an upper limit of 0 stops the run and one of 0.1 passes.
  if (std::isfinite(can.lowest) && a.upperLimit <= can.lowest) {
    throwFatal(diagnostics, 17, "FATAL: [", moduleName, "]: ", upperLimitPlace_,
               ": the upper limit ", numberText(a.upperLimit), " lies at or below the least ",
               taken, " can be (", numberText(can.lowest),
               "): every value would become the replacement above it, ",
               numberText(a.upperReplacement), " (", upperReplacementPlace_,
               "); accepted is an upper limit above ", numberText(can.lowest),
               " (are the limit lines in their order: lower limit, its replacement, upper "
               "limit, its replacement?)");
  }
  // The mirror case: for a quantity of at most 1, a lower limit of 1 stops the run and one of 0.9
  // passes.
  if (std::isfinite(can.highest) && a.lowerLimit >= can.highest) {
    throwFatal(diagnostics, 17, "FATAL: [", moduleName, "]: ", lowerLimitPlace_,
               ": the lower limit ", numberText(a.lowerLimit), " lies at or above the most ",
               taken, " can be (", numberText(can.highest),
               "): every value would become the replacement below it, ",
               numberText(a.lowerReplacement), " (", meteoRecord_.below.place,
               "); accepted is a lower limit below ", numberText(can.highest),
               " (are the limit lines in their order: lower limit, its replacement, upper "
               "limit, its replacement?)");
  }
  // A replacement equal to the limit passes: with a limit of 50, 50 is accepted and 9999 is not.
  // The lower side has no such test, since replacing values below 0.1 by 0 is ordinary use.
  if (a.upperReplacement > a.upperLimit) {
    throwFatal(diagnostics, 17, "FATAL: [", moduleName, "]: ", upperReplacementPlace_,
               ": the replacement ", numberText(a.upperReplacement),
               " of values above the upper limit ", numberText(a.upperLimit), " (",
               upperLimitPlace_, ") lies beyond that limit, so that a value beyond it would "
               "grow further for ", taken, "; accepted is a replacement of at most ",
               numberText(a.upperLimit),
               " (are the limit lines in their order: lower limit, its replacement, upper "
               "limit, its replacement?)");
  }
}

void meteointerpol::warnOfBoundCut(const MeteoBounds& bounds) const {
  if (input_ == nullptr || !MeteoInput::readsStationValues(section.method)) return;
  // Radiation is bounded by the sun of the station's step, which the
  // station values' own judgement knows; a bound here would be a guess.
  if (bounds.quantity == MeteoQuantity::globalRadiation ||
      bounds.quantity == MeteoQuantity::netRadiation) {
    return;
  }
  const ValueAdjustment& a = section.adjustment;
  const double factor = a.scalingFactor;
  // The factor divides further down, and the comparisons hold their direction only for a positive
  // one.
  if (factor <= 0.0) return;
  // What the quantity can be and the section's limits keep.
  const double lowest = std::max(bounds.accepted.lowest, a.lowerLimit);
  const double highest = std::min(bounds.accepted.highest, a.upperLimit);
  // Written as a negation so that NaN also ends the check, as does a range in which nothing is
  // left.
  if (!(lowest < highest)) return;
  const double bound = section.nodataValue * factor;  // in the variable's unit
  const std::string unit =
      bounds.accepted.unit.empty() ? std::string() : " " + bounds.accepted.unit;
  std::string cut;
  // Both sides are tested on their own, and one warning can name the two.
  if (std::isfinite(highest) && bound < highest) {
    cut = "above " + scaledNumberText(bound) + unit + ", up to the " + numberText(highest) +
          " that the upper limit keeps (" + upperLimitPlace_ + ")";
  }
  // A quantity that cannot go below 0 never gets this part, because the negated bound is at most
  // 0.
  if (std::isfinite(lowest) && -bound > lowest) {
    cut += std::string(cut.empty() ? "" : ", and every one ") + "below " +
           scaledNumberText(-bound) + unit + ", down to the " + numberText(lowest) +
           " that the lower limit keeps (" + lowerLimitPlace_ + ")";
  }
  if (cut.empty()) return;
  // One bound serves both signs, so the larger magnitude decides, turned back into the file's
  // unit: for -40 to 30 and a factor of 0.1, it is 40 / 0.1 = 400.
  const double needed = std::max(std::isfinite(highest) ? highest : 0.0,
                                 std::isfinite(lowest) ? -lowest : 0.0) /
                        factor;
  writeEntry(diagnostics, "WARNING: [", moduleName, "]: values beyond plus or minus ",
             numberText(section.nodataValue), " as the file writes them are missing (",
             nodataPlace_, "); under the scaling factor ", numberText(factor), " (",
             scalingPlace_, ") that takes every ", bounds.name, " ", cut,
             ", as missing, though it can be measured. To keep such values, give the bound as "
             "the file writes them: at least ",
             scaledNumberText(needed), " here");
}

// Reads the records of the run for the first station table and stops the run only if every station
// with counted values lies far beyond the upper limit on more than half of them. One ordinary
// station is enough to let the input pass.
void meteointerpol::checkSeriesAgainstUpperLimit() const {
  if (input_ == nullptr || input_->stationTables.empty() ||
      !MeteoInput::readsStationValues(section.method)) {
    return;
  }
  const ValueAdjustment& a = section.adjustment;
  const double factor = a.scalingFactor;
  // Ten times a limit of 0 or less would not lie beyond it, and nothing lies beyond an infinite
  // one. The negated comparison catches NaN as well.
  if (!(a.upperLimit > 0.0) || !std::isfinite(a.upperLimit) || factor <= 0.0) return;
  // With an upper limit of 50, only scaled values above 500 count as far beyond.
  const double far = kFarBeyondLimit * a.upperLimit;  // in the variable's unit
  const StationTable& table = input_->stationTables.front();
  const double nodataValue = section.nodataValue;

  // Per station: the values above the lower limit, those of them far beyond
  // the upper one, and the first of those with its date.
  struct Counts {
    std::int64_t above = 0;
    std::int64_t far = 0;
    double first = 0.0;
    ModelDate firstDate;
  };
  // One entry more than there are stations, because they count from 1 and entry 0 stays unused.
  std::vector<Counts> counts(static_cast<std::size_t>(table.count) + 1);
  RunRecords records;
  input_->openRunRecords(records, table);
  // Only the counts are kept per station, so memory does not grow with the length of the run.
  while (input_->nextRunRecord(records, table)) {
    for (int s = 1; s <= table.count; ++s) {
      const double v = records.values[static_cast<std::size_t>(s)];
      // Missing values are recognised before scaling, in the file's unit, as in valuesAtPlaces; a
      // marker beyond the bound therefore never counts against the series.
      if (!std::isfinite(v) || v < -nodataValue || v > nodataValue) continue;
      const double scaled = v * factor;
      // Values at or below the lower limit are left out of both counts. Otherwise the many zeros
      // of a rainfall series would outweigh its wet steps and hide a wrong unit.
      if (!(scaled > a.lowerLimit)) continue;
      Counts& c = counts[static_cast<std::size_t>(s)];
      ++c.above;
      // The count rises only for a value far beyond the limit, since the second operand is not
      // evaluated otherwise; the first such value is remembered with its date.
      if (scaled > far && c.far++ == 0) {
        // Kept as the file writes it, so that it can be searched for there; the message adds the
        // scaled number when the factor is not 1.
        c.first = v;
        c.firstDate = records.date;
      }
    }
  }
  int stations = 0;
  for (int s = 1; s <= table.count; ++s) {
    const Counts& c = counts[static_cast<std::size_t>(s)];
    // A station without counted values says nothing either way and does not prevent the stop.
    if (c.above == 0) continue;
    // Exactly half still passes: 5 of 10 ends the check, 6 of 10 goes on to the next station.
    if (2 * c.far <= c.above) return;  // a station whose values the limit was set for
    ++stations;
  }
  // Without a single counted value there is no evidence, and the message below would list no
  // station.
  if (stations == 0) return;

  std::string values;
  for (int s = 1; s <= table.count; ++s) {
    const Counts& c = counts[static_cast<std::size_t>(s)];
    if (c.above == 0) continue;
    // Each station gets its own line with its share and first value, which helps to tell a wrong
    // unit from a repeated marker.
    values += "\n  " + stationText(table, s) + ": " + std::to_string(c.far) + " of " +
              std::to_string(c.above) + " values, the first " + numberText(c.first) +
              (factor != 1.0 ? " (" + numberText(c.first * factor) + ")" : std::string()) +
              " on " + dateWithHourText(c.firstDate);
  }
  const std::string scaled =
      factor != 1.0
          ? ", after the scaling factor " + numberText(factor) + " (" + scalingPlace_ + ")"
          : std::string();
  throwFatal(diagnostics, 75, "FATAL: ", table.fileName, ": at every station the ",
             meteoRecord_.taken() ? meteoBounds(meteoRecord_.quantity()).name : "value",
             " for [", moduleName, "] lies, on most steps of the run, more than ",
             numberText(kFarBeyondLimit), " times beyond the upper limit ",
             numberText(a.upperLimit), " of the section (", upperLimitPlace_, ")", scaled, ":",
             values, "\nThe limit would replace every one by ", numberText(a.upperReplacement),
             ". A series so far beyond it at every station is in another unit than the scaling "
             "factor (", scalingPlace_, ") makes of it (check the unit and the factor) or a "
             "marker of the logger for no value (give the missing-value bound (", nodataPlace_,
             ") below the marker, so that it is taken as missing)");
}
