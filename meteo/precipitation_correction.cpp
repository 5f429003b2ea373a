// Set-up of the precipitation correction: the section, the inputs and grids
// it works on, and the choice between station and grid correction.

#include "meteo/precipitation_correction.h"

#include "core/diagnostics_stream.h"
#include "meteo/interpolation_methods.h"
#include "meteo/meteo_interpolator.h"

namespace {

// Position (1..n) of `name` among the meteorological names, 0 when absent.
int nameIndex(const std::vector<std::string>& names, const std::string& name) {
  // Starts at 1 because slot 0 is unused, which leaves 0 free to mean "absent". With duplicate
  // names the first match wins.
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

std::vector<double> regressionSamples(double from, double step, double to) {
  std::vector<double> samples;
  // An empty result makes refitRegressionBand return early, so the band keeps its line.
  if (from > to) return samples;
  // The negated test also catches a NaN step, which `step <= 0.0` would let through into the
  // endless loop below.
  if (!(step > 0.0)) {
    samples.push_back(from);
    return samples;
  }
  for (int k = 0;; ++k) {
    // Each elevation is computed from k, not by repeated adding, so rounding errors do not pile
    // up. From 0 with step 50 to 500, k runs from 0 to 10 and gives 11 samples, both ends
    // included.
    const double h = from + k * step;
    if (h > to) break;
    samples.push_back(h);
  }
  return samples;
}

precicorrclass::precicorrclass(int& error, DiagnosticsStream* diagnosticsStream,
                               const std::vector<std::unique_ptr<meteointerpol>>* inputs,
                               const std::vector<std::string>* names,
                               const SubmodelSettings& settings)
    : modelobject(diagnosticsStream, settings.controlFilePath, settings.runFiles,
                  settings.modelObjectOptions()),
      interpolators(inputs) {
  error = 0;
  moduleName = "precipitation_correction";
  gridRegistry = settings.gridRegistry;
  ncols = settings.ncols;
  nrows = settings.nrows;
  firstRow = settings.firstRow;
  lastRow = settings.lastRow;
  nodata = settings.nodata;
  validColumnRange = settings.validColumnRange;
  firstGridRow_ = settings.firstRow;
  lastGridRow_ = settings.lastRow;
  columns_ = settings.validColumnRange;
  storeFailure(error, [&] {
    openControlFile();
    findSection("[precipitation_correction]", true);
    // Catch factors are not negative and grow with the wind; a gauge that
    // catches a hundredth of the precipitation is the most any correction
    // makes up for.
    const ValueRange factor = range::between(0.0, 100.0);
    const ValueRange increase = range::between(0.0, 10.0).in("s/m");
    // The reads follow the order of the values in the section; swapping two of them would assign
    // the wrong numbers.
    readValue(do_it, "do_it for ", range::between(0, 1));
    readValue(correction.Grenztemperatur, "threshold temperature of rain and snow for ",
              range::between(-100.0, 100.0).in("deg C"));
    readValue(correction.KonstanteRegen, "constant of the rain correction for ", factor);
    readValue(correction.AnstiegRegen, "wind slope of the rain correction for ", increase);
    readValue(correction.KonstanteSchnee, "constant of the snow correction for ", factor);
    readValue(correction.AnstiegSchnee, "wind slope of the snow correction for ", increase);
    if (!closeFile(controlFile)) {
      throwFatal(diagnostics, 11, "FATAL: error closing", controlFilePath);
    }
    // When switched off or without names, nothing is linked: precipitationGrid stays null and
    // precipitationIndex 0, and both corrections then return without touching data.
    if (do_it != 0 && names != nullptr) linkInputs(*names);
  });
}

// Turns every index without an input (-1, 0 or past the end) into nullptr, so callers can pass an
// unchecked index but must test the result.
meteointerpol* precicorrclass::interpolator(int index) const {
  if (interpolators == nullptr || index < 1 ||
      static_cast<std::size_t>(index) >= interpolators->size()) {
    return nullptr;
  }
  return (*interpolators)[static_cast<std::size_t>(index)].get();
}

// Looks the table up on each call and uses only the input's first one; the table still belongs to
// the input.
StationTable* precicorrclass::precipitationStations() const {
  meteointerpol* p = interpolator(precipitationIndex);
  if (p == nullptr || p->input() == nullptr || p->input()->stationTables.empty()) return nullptr;
  return &p->input()->stationTables.front();
}

void precicorrclass::linkInputs(const std::vector<std::string>& names) {
  zoneGrid_ = (*gridRegistry)[1].data;
  // Element 0 is not an input, so a vector of 4 elements holds 3 inputs.
  const int inputCount = interpolators != nullptr && !interpolators->empty()
                             ? static_cast<int>(interpolators->size()) - 1
                             : 0;

  precipitationIndex = nameIndex(names, "precipitation");
  if (precipitationIndex == 0 || interpolator(precipitationIndex) == nullptr) {
    gridOnly = 1;
    // The last input only lends its nodata value to correctGrid. With no inputs the index is 0,
    // and correctGrid falls back to the model's nodata.
    precipitationIndex = inputCount;
  }
  precipitationGrid = (*gridRegistry)[getGridIndex("precipitation")].data;

  // Temperature and wind: an input, else a plain grid (then only the grid
  // can be corrected), else none.
  auto link = [&](const std::string& name, int& index, GridMatrix& grid, int& missing) {
    index = nameIndex(names, name);
    if (index > 0 && interpolator(index) != nullptr) {
      grid = interpolator(index)->resultGrid();
      return;
    }
    // Also reached when the name is known but its interpolator is null; -1 keeps later lookups
    // from finding an input.
    index = -1;
    const int gridIndex = isGridPresent(name, false);
    if (gridIndex > 0) {
      gridOnly = 1;
      grid = (*gridRegistry)[gridIndex].data;
    } else {
      // A missing quantity does not force grid mode: temperatureAt then answers with rain and
      // windAt with calm.
      missing = 1;
    }
  };
  link("temperature", temperatureIndex, temperatureGrid, noTemperature);
  link("wind_speed", windIndex, windGrid, noWind);

  // Ready grids cannot be corrected at the stations.
  if (windIndex > 0 && interpolator(windIndex)->interpolationMethod == kMethodReadGrid)
    gridOnly = 1;
  if (temperatureIndex > 0 &&
      interpolator(temperatureIndex)->interpolationMethod == kMethodReadGrid) {
    gridOnly = 1;
  }
  // Past this point the precipitation interpolator is known to exist, so it can be dereferenced
  // unchecked.
  if (gridOnly != 0) return;

  precipitationMethod = interpolator(precipitationIndex)->interpolationMethod;
  if (precipitationMethod == kMethodReadGrid) {
    gridOnly = 1;
    return;
  }
  if (precipitationMethod == kMethodRegression || precipitationMethod == kMethodStationRegression) {
    stationCount = 1;
  } else {
    const StationTable* stations = precipitationStations();
    stationCount = stations != nullptr ? stations->count : 0;
  }
  // One element more than the stations because they are counted from 1: 12 stations need 13
  // elements. correctStationData never goes beyond stationCount, even if the table later holds
  // more.
  stationTemperature.assign(static_cast<std::size_t>(stationCount) + 1, 0.0);
  stationWind.assign(static_cast<std::size_t>(stationCount) + 1, 0.0);
}

// Call it only after the last correctStationData, which writes into these vectors by index.
void precicorrclass::deleteModule() {
  stationTemperature.clear();
  stationWind.clear();
  modelobject::deleteModule();
}
