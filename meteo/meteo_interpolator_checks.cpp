// A meteorological input judged as the sub-models take it: the lapse rates
// of its section and the values of its stations against the quantity, the
// steps at which no station had a value, and the warnings of the run about
// its values.

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/value_checks.h"
#include "meteo/input_text.h"
#include "meteo/meteo_interpolator.h"

namespace {

// What the method line holds where a lapse rate is not given.
constexpr double kLapseRateNotGiven = -9999.0;

// The stations of another input as this one's are judged beside them: only
// an input whose station files hold its values.
StationCompanion besideStations(const meteointerpol* other) {
  // Comes back as constructed when the other input is absent, has no input object or runs a method
  // that reads no station values; checkInputAsTaken tests the companion's input for null before it
  // relies on it.
  StationCompanion companion;
  if (other == nullptr || other->input() == nullptr ||
      !MeteoInput::readsStationValues(other->section.method)) {
    return companion;
  }
  companion.input = other->input();
  companion.scalingFactor = other->section.adjustment.scalingFactor;
  companion.inputPlace = other->inputPlace();
  return companion;
}

}  // namespace

// The body runs at most once. The flag is set only after a sub-model has taken the input and the
// input exists, so a call that comes too early changes nothing and a later one still judges. The
// companions must have been handed over by readBeside before the call that does the work, because
// they are looked up here and not again.
void meteointerpol::checkInputAsTaken() {
  if (checkedAsTaken_ || !meteoRecord_.taken() || input_ == nullptr) return;
  checkedAsTaken_ = true;
  const MeteoBounds& bounds = meteoBounds(meteoRecord_.quantity());
  // A lapse rate kept from another method's line reads as one of its
  // numbers: 1000 "K per m" is the lower inversion of an elevation regression.
  for (const PlacedValue& rate : lapseRates_) {
    // The marker -9999 passes beside the quantity's own range, since a method line may leave a
    // rate out.
    const ValueRange accepted = bounds.lapseRate.orNotGiven(kLapseRateNotGiven);
    if (accepted.accepts(rate.value)) continue;
    requireValue(diagnostics, 17, rate.value, accepted,
                   rate.place + ", for the " + bounds.name + " that " +
                       meteoRecord_.takers.front() + " takes");
  }
  checkLimitLines(bounds);
  warnOfBoundCut(bounds);
  StationValueRule rule;
  rule.bounds = &bounds;
  rule.scalingFactor = section.adjustment.scalingFactor;
  rule.inputPlace = inputPlace();
  rule.steps = dataSteps_;
  // Only vapour pressure is judged beside temperature and humidity; for other quantities both
  // companions stay as constructed.
  if (bounds.quantity == MeteoQuantity::vapourPressure) {
    rule.temperature = besideStations(temperatureBeside_);
    rule.humidity = besideStations(humidityBeside_);
    // The callback captures the plain pointer, so the temperature interpolator has to live as long
    // as the callback may be called. It is set only when the companion was accepted, which also
    // means the pointer is not null.
    if (meteointerpol* temperature = temperatureBeside_; rule.temperature.input != nullptr) {
      rule.temperatureAtPlaces = [temperature](const std::vector<double>& values,
                                               const std::vector<StationPlace>& places,
                                               std::vector<double>& results) {
        temperature->valuesAtPlaces(values, places, results);
      };
    }
  }
  input_->takeStationValuesAs(rule);
  checkSeriesAgainstUpperLimit();
}

std::string meteointerpol::inputPlace() const {
  return "[" + moduleName + "]: " + meteoRecord_.sectionPlace;
}

// Keeps the pointers without owning them, and either may be null. The temperature is not const
// because valuesAtPlaces exchanges its station table and regression while it works.
void meteointerpol::readBeside(meteointerpol* temperature, const meteointerpol* humidity) {
  temperatureBeside_ = temperature;
  humidityBeside_ = humidity;
}

// Answers what this input would give at the places if its first station table held the given
// values. It puts them into the table, runs the ordinary point interpolation and then puts the old
// state back. The results have one entry per place, kUnknown where there is no answer. The
// interpolator's own state changes during the call, so nothing else may use it at the same time.
void meteointerpol::valuesAtPlaces(const std::vector<double>& values,
                                   const std::vector<StationPlace>& places,
                                   std::vector<double>& results) {
  results.assign(places.size(), StationConditions::kUnknown);
  const int method = section.method;
  // These cases leave every place unknown; among them are the methods that use a regression file,
  // whose result does not come from the station record alone.
  if (input_ == nullptr || input_->stationTables.empty() ||
      !MeteoInput::readsStationValues(method) || MeteoInput::usesRegressionFile(method)) {
    return;
  }
  StationTable& table = input_->stationTables.front();
  const double nodataValue = section.nodataValue;
  const double factor = section.adjustment.scalingFactor;
  const MeteoBounds* bounds =
      meteoRecord_.taken() ? &meteoBounds(meteoRecord_.quantity()) : nullptr;
  // The record's values as the table holds them: missing beyond the
  // missing-value bound or beyond what the quantity can be.
  std::vector<double> record(table.value.size(), missingStationValue(nodataValue));
  // Stations count from 1, so entry 0 is passed over. If fewer values than stations are given, the
  // remaining stations stay missing.
  for (std::size_t i = 1; i < record.size() && i < values.size(); ++i) {
    const double v = values[i];
    // The missing-value bound applies to the number as the file writes it, the quantity's bounds
    // to the scaled one. With a bound of 100 and a factor of 0.1, 150 is missing, while 50 is
    // judged as 5 and, if kept, stored as 50.
    if (!std::isfinite(v) || v < -nodataValue || v > nodataValue) continue;
    if (bounds != nullptr && stationValueKind(*bounds, v * factor) == StationValueKind::beyond) {
      continue;
    }
    record[i] = v;
  }
  // From here until the second swap, the record holds the table's own values. A return added in
  // between would leave the foreign values in the table.
  std::swap(table.value, record);
  // The regression follows from the station values, so it is fitted anew for the exchanged record,
  // and this copy brings back the fit of the current step afterwards.
  const RegressionRecord fitted = stationRegression_;
  if (fitsStationRegression(method)) {
    stationRegression_ =
        fitStationRegression(table, section.stationRegression, section.nodataValue);
  }
  for (std::size_t k = 0; k < places.size(); ++k) {
    const double v = valueAtPoint(places[k].x, places[k].y, places[k].altitude);
    // A result below minus the missing-value bound counts as no value, and so does NaN, which
    // fails the comparison; the place then keeps kUnknown.
    if (v >= -nodataValue) results[k] = v;
  }
  std::swap(table.value, record);
  stationRegression_ = fitted;
}

void meteointerpol::screenBesideOtherInputs() {
  if (input_ != nullptr) input_->screenBesideOtherInputs();
}

// A step counts as soon as one station file has no value, even if a second file has some. Counting
// ends once reportInputNotes has written its notes.
void meteointerpol::countStepWithoutStations(const ModelDate& date) {
  if (notesReported_ || input_ == nullptr || !MeteoInput::usesStationFiles(section.method)) return;
  if (input_->everyFileHasAValue()) return;
  // The count is compared before it is raised, so only the first such step stores its date.
  if (stepsWithoutStations_++ == 0) firstStepWithoutStations_ = date;
}

// What the cells got at a step without any station value.
std::string meteointerpol::noStationResultText() const {
  switch (section.method) {
    case kMethodStationRegression:
      return "kept the values of the step before (no elevation regression without station "
             "values)";
    case kMethodIdwRegression:
      return "took the regression of its regression file alone";
    default:
      break;
  }
  // Sends the missing marker through the same scaling and limits as a value, to learn what number
  // results. With a marker of -9999, a factor of 1 and a lower limit of 0 replaced by 0, the text
  // says the cells took 0.
  const double noValue = missingStationValue(section.nodataValue);
  const ValueAdjustment& a = section.adjustment;
  const double value = scaleAndLimit(noValue, a);
  std::string text = "took " + numberText(value);
  // The scaled marker is compared before replacement, because the replaced number no longer shows
  // which limit acted.
  if (noValue * a.scalingFactor < a.lowerLimit) {
    text += ", the replacement below the lower limit (" + meteoRecord_.below.place + ")";
  } else if (noValue * a.scalingFactor > a.upperLimit) {
    text += ", the replacement above the upper limit (" + meteoRecord_.above.place + ")";
  } else {
    text += ", the value of no station, which no limit of the section replaces";
  }
  if (section.scenario.use == 1) text += ", before its scenario change";
  if (scalingGrid_ != nullptr) text += ", times its scaling grid";
  return text;
}

// The input's report of missing values is called each time, while the notes after it are written
// only on the first call. It belongs after the last step, as the counts must be complete by then.
void meteointerpol::reportInputNotes() {
  if (input_ == nullptr) return;
  input_->reportMissingValues();
  if (notesReported_) return;
  notesReported_ = true;
  if (stepsWithoutStations_ > 0) {
    std::string files;
    for (const StationTable& table : input_->stationTables) {
      files += (files.empty() ? "" : " or ") + table.fileName;
    }
    writeEntry(diagnostics, "WARNING: [", moduleName, "]: on ",
               static_cast<long long>(stepsWithoutStations_), " step",
               stepsWithoutStations_ == 1 ? "" : "s", ", the first on ",
               dateWithHourText(firstStepWithoutStations_), ", no station of ", files,
               " had a value, and every cell of the basin ", noStationResultText());
  }
  const FractionClips& stations = input_->stationClips();
  const FractionClips& cells = meteoRecord_.clipped;
  // The quantity's name is looked up only past this point, when something was clipped.
  if (stations.values == 0 && cells.values == 0) return;
  std::ostringstream text;
  text << "WARNING: [" << moduleName << "]: values of the "
       << meteoBounds(meteoRecord_.quantity()).name
       << " a little beyond 0 to 1 were taken as the nearer bound:";
  if (stations.values > 0) {
    text << " " << stations.values << (stations.values == 1 ? " station value" : " station values")
         << " above 1, the largest " << numberText(stations.farthest) << " at "
         << input_->farthestClipPlace() << " on " << dateWithHourText(stations.farthestDate);
  }
  if (cells.values > 0) {
    text << (stations.values > 0 ? ";" : "") << " " << cells.values
         << (cells.values == 1 ? " cell" : " cells") << " of its grid on " << cells.steps
         << (cells.steps == 1 ? " step from " : " steps from ") << dateWithHourText(cells.first)
         << ", the farthest " << numberText(cells.farthest) << " on "
         << dateWithHourText(cells.farthestDate) << " (" << meteoRecord_.methodText << ")";
  }
  writeEntry(diagnostics, text.str());
}
