// A meteorological input judged as the sub-models take it: the lapse rates
// of its section and the values of its stations against the quantity, the
// steps at which no station had a value, and the warnings of the run about
// its values.

#include <sstream>
#include <string>

#include "core/value_checks.h"
#include "meteo/input_text.h"
#include "meteo/meteo_interpolator.h"

namespace {

// What the method line holds where a lapse rate is not given.
constexpr double kLapseRateNotGiven = -9999.0;

std::string dateWithHour(const ModelDate& date) {
  return meteo_text::dayMonthYear(date) + " " + std::to_string(date.hour) + " h";
}

}  // namespace

void meteointerpol::checkInputAsTaken() {
  if (checkedAsTaken_ || !meteoRecord_.taken() || input_ == nullptr) return;
  checkedAsTaken_ = true;
  const MeteoBounds& bounds = meteoBounds(meteoRecord_.quantity());
  // A lapse rate kept from another method's line reads as one of its
  // numbers: 1000 "K per m" is the lower inversion of an elevation regression.
  for (const PlacedValue& rate : lapseRates_) {
    const ValueRange accepted = bounds.lapseRate.orNotGiven(kLapseRateNotGiven);
    if (accepted.accepts(rate.value)) continue;
    requireValue(diagnostics, 17, rate.value, accepted,
                 rate.place + ", for the " + bounds.name + " that " +
                     meteoRecord_.takers.front().module + " takes");
  }
  StationValueRule rule;
  rule.bounds = &bounds;
  rule.scalingFactor = section.adjustment.scalingFactor;
  rule.inputPlace = "[" + moduleName + "]: " + meteoRecord_.sectionPlace;
  input_->takeStationValuesAs(rule);
}

void meteointerpol::countStepWithoutStations(const ModelDate& date) {
  if (notesReported_ || input_ == nullptr || !MeteoInput::usesStationFiles(section.method)) return;
  if (input_->everyFileHasAValue()) return;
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
  const double noValue = missingStationValue(section.nodataValue);
  const ValueAdjustment& a = section.adjustment;
  const double value = scaleAndLimit(noValue, a);
  std::string text = "took " + numberText(value);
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
               dateWithHour(firstStepWithoutStations_), ", no station of ", files,
               " had a value, and every cell of the basin ", noStationResultText());
  }
  const FractionClips& stations = input_->stationClips();
  const FractionClips& cells = meteoRecord_.clipped;
  if (stations.values == 0 && cells.values == 0) return;
  std::ostringstream text;
  text << "WARNING: [" << moduleName << "]: values of the "
       << meteoBounds(meteoRecord_.quantity()).name
       << " a little beyond 0 to 1 were taken as the nearer bound:";
  if (stations.values > 0) {
    text << " " << stations.values << (stations.values == 1 ? " station value" : " station values")
         << " above 1, the largest " << numberText(stations.farthest) << " at "
         << input_->farthestClipPlace() << " on " << dateWithHour(stations.farthestDate);
  }
  if (cells.values > 0) {
    text << (stations.values > 0 ? ";" : "") << " " << cells.values
         << (cells.values == 1 ? " cell" : " cells") << " of its grid on " << cells.steps
         << (cells.steps == 1 ? " step from " : " steps from ") << dateWithHour(cells.first)
         << ", the farthest " << numberText(cells.farthest) << " on "
         << dateWithHour(cells.farthestDate) << " (" << meteoRecord_.methodText << ")";
  }
  writeEntry(diagnostics, text.str());
}
