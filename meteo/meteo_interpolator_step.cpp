// The time step of a meteorological input and the driver's small calls:
// the date check, the progress line, the scenario of the day, the cell
// loop of the method, the HRU copies and the zone statistics; stepping,
// rewinding and stopping the input; the point evaluation.

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/hru_record.h"
#include "core/model_date.h"
#include "meteo/input_text.h"
#include "meteo/meteo_interpolator.h"

namespace {

const char* const kRule77 =
    "-----------------------------------------------------------------------------";

int wrapMonth(std::int64_t month) { return static_cast<int>(((month - 1) % 12 + 12) % 12) + 1; }

}  // namespace

void meteointerpol::getCurrentDate(std::int64_t& hour, std::int64_t& day, std::int64_t& month,
                                   std::int64_t& year) const {
  hour = currentDate.hour;
  day = currentDate.day;
  month = currentDate.month;
  year = currentDate.year;
}

void meteointerpol::interpolate(std::int64_t hour, std::int64_t day, std::int64_t month,
                                std::int64_t year) {
  const ModelDate date{hour, day, month, year};
  checkRecordDate(date);
  // An input a sub-model takes only once the run goes on is judged now.
  checkInputAsTaken();
  countStepWithoutStations(date);
  if (mpiRegionGrid == nullptr) {
    const int index = isGridPresent("MPIRegions", false);
    if (index > 0) mpiRegionGrid = (*gridRegistry)[index].data;
  }
  if (mpiHelperGrid == nullptr) {
    const int index = isGridPresent("MPIHelper", false);
    if (index > 0) mpiHelperGrid = (*gridRegistry)[index].data;
  }
  writeProgressLine(date);
  if (section.scenario.use == 1) updateScenario(date);
  if (section.method == kMethodBicubicSpline || section.method == kMethodSplineResiduals) {
    const auto& files = input_->stationTables;
    geometry_->evaluateSplineStep(section.method, files.front(),
                                  files.size() > 1 ? &files[1] : nullptr, section.nodataValue,
                                  resultGrid_.get());
  }
  if (section.method == kMethodReadGrid) readListedGrid();

  statistic_->startStep();
  interpolateRows(stepSettings(date), gridSettings(), resultGrid_.get());
  addZoneStatistics(date);
  // New values, checked once the forcing is complete (core/meteo_values.h).
  meteoRecord_.valuesDate = date;
  meteoRecord_.daylightHours = dataSteps_.daylightHours(date);
  ++meteoRecord_.valuesVersion;
}

// The step's date must be the date of the current record.
void meteointerpol::checkRecordDate(const ModelDate& date) const {
  if (meteo_text::sameDate(date, currentDate)) return;
  throwFatal(diagnostics, 52, "FATAL: ", kRule77, "\nerror in date columns of ", moduleName,
             "\n\nfirst Meteo data set (this is the set from which data is get:\n",
             dateText(date), " ", date.hour, ". h\n\nbut in ", moduleName, ":\n",
             dateText(currentDate), " ", currentDate.hour, ". h (",
             input_ != nullptr ? input_->recordPlace() : std::string(), ")\n\n", kRule77, "\n");
}

// One line per step, or only for the steps whose hour at the step end is a
// multiple of the progress interval (an interval below 1 counts as 1).
void meteointerpol::writeProgressLine(const ModelDate& date) const {
  const std::int64_t interval = progressInterval < 1 ? 1 : progressInterval;
  const std::int64_t hourAtStepEnd = date.hour + static_cast<std::int64_t>(hoursToIntervalEnd);
  if (interval != 1 && hourAtStepEnd % interval != 0) return;
  if (diagnostics == nullptr) return;
  *diagnostics << std::setw(kInterpolatorProgressNameWidth) << moduleName << " "
               << dateText(date) << " " << date.hour << ". h ";
  if (section.scenario.use == 1) *diagnostics << "using scenarios!";
  *diagnostics << kEndEntry;
}

// The scenario change of the step: the grid of the record's month, or the
// table's change of the record's day.
void meteointerpol::updateScenario(const ModelDate& date) {
  ScenarioSettings& scenario = section.scenario;
  if (scenario.method == 5 || scenario.method == 6) {
    if (scenarioMonth_ != wrapMonth(date.month)) loadScenarioGrid(date.month);
  } else {
    updateScenarioDayValues(scenario.rows, date.day, date.month);
  }
}

InterpolationStep meteointerpol::stepSettings(const ModelDate& date) const {
  InterpolationStep step;
  step.method = section.method;
  const auto& files = input_->stationTables;
  if (!files.empty()) step.stations = &files.front();
  if (files.size() > 1) step.secondStations = &files[1];
  if (MeteoInput::usesRegressionFile(section.method)) step.regression = &input_->currentRegression;
  if (fitsStationRegression(section.method)) step.regression = &stationRegression_;
  step.geometry = geometry_.get();
  step.nodataValue = section.nodataValue;
  step.idw = section.idw;
  step.idwFraction = section.idwFraction;
  step.lapseRate = section.lapseRate;
  step.adjustment = section.adjustment;
  step.adjustment.scenario = section.scenario.use == 1 ? &section.scenario : nullptr;
  step.adjustment.scalingGrid = scalingGrid_;
  step.noStationWarning = noStationWarning != 0;
  step.diagnostics = diagnostics;
  step.name = moduleName;
  step.date = date;
  return step;
}

InterpolationGrid meteointerpol::gridSettings() const {
  InterpolationGrid grid;
  grid.nrows = nrows;
  grid.ncols = ncols;
  grid.firstRow = firstRow;
  grid.lastRow = lastRow;
  grid.validColumnRange = validColumnRange;
  grid.zoneGrid = (*gridRegistry)[1].data;
  grid.elevation = (*gridRegistry)[2].data;
  grid.coordX = coordX_;
  grid.coordY = coordY_;
  grid.processRegions = mpiRegionGrid;
  grid.processRank = mpiRank;
  grid.masterHru = spinUpSwitch != 0 ? masterHruGrid : nullptr;
  grid.nodata = nodata;
  return grid;
}

// After the cell loop, on one thread: cells that are no master cell of
// their hydrologic response unit take the master cell's value, then every
// own cell enters the statistics row of the step.
void meteointerpol::addZoneStatistics(const ModelDate& date) {
  GridMatrix zoneGrid = (*gridRegistry)[1].data;
  GridMatrix result = resultGrid_.get();
  const bool copyHru = spinUpSwitch != 0 && masterHruGrid != nullptr && hruGrid != nullptr &&
                       hruList != nullptr;
  for (int r = firstRow; r <= lastRow; ++r) {
    const int first = validColumnRange != nullptr ? validColumnRange[r].first : 1;
    const int last = validColumnRange != nullptr ? validColumnRange[r].last : ncols;
    for (int c = first; c <= last; ++c) {
      const double zone = zoneGrid[r][c];
      if (zone == nodata) continue;
      if (mpiRegionGrid != nullptr && mpiRegionGrid[r][c] != mpiRank) continue;
      if (copyHru && masterHruGrid[r][c] == nodata) {
        // Unit k is element k of the list; a number the list does not hold
        // leaves the cell as the loop left it.
        const double unit = hruGrid[r][c];
        if (unit >= 1.0 && unit < static_cast<double>(hruList->size())) {
          const HruRecord* master = (*hruList)[static_cast<std::size_t>(unit)];
          if (master != nullptr) result[r][c] = result[master->row][master->column];
        }
      }
      const int zoneIndex = zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zone)] : 0;
      statistic_->addValue(r, c, zoneIndex, result[r][c], 1.0);
    }
  }
  statistic_->writeStep(date.year, date.month, date.day, date.hour);
}

void meteointerpol::advanceRecord() {
  input_->advanceRecord();
  currentDate = input_->currentDate();
  if (input_->isEndOfData()) reportInputNotes();
}

bool meteointerpol::isEndOfData() const { return input_ != nullptr && input_->isEndOfData(); }

void meteointerpol::stopAtCurrentDate() {
  input_->stopAtCurrentDate();
  endDate = currentDate;
  endDateKey = dateKey(endDate);
}

void meteointerpol::flushStatistics() {
  if (statistic_ != nullptr) statistic_->flushBuffer();
}

void meteointerpol::rewindInput() {
  reportInputNotes();
  input_->rewindInput();
  currentDate = input_->currentDate();
}

// Methods 10 and 11 fit their regression to the current station values;
// the other methods have nothing to do.
void meteointerpol::computeRegressionFromStations(int /*unused*/) {
  if (!fitsStationRegression(section.method)) return;
  checkInputAsTaken();
  stationRegression_ = fitStationRegression(input_->stationTables.front(),
                                            section.stationRegression, section.nodataValue);
}

void meteointerpol::writeResultGrid() { writeGridOutput(resultGridIndex, 1, false); }

RegressionRecord& meteointerpol::activeRegression() {
  return fitsStationRegression(section.method) ? stationRegression_ : input_->currentRegression;
}

double meteointerpol::valueAtPoint(double x, double y, double z) {
  ScenarioSettings& scenario = section.scenario;
  if (scenario.use == 1) updateScenarioDayValues(scenario.rows, currentDate.day, currentDate.month);

  // The grid cell of the point.
  int row = nrows - static_cast<int>(std::trunc((y - yllcorner) / cellsize));
  int col = static_cast<int>(std::trunc((x - xllcorner) / cellsize)) + 1;
  row = std::clamp(row, 1, std::max(nrows, 1));
  col = std::clamp(col, 1, std::max(ncols, 1));

  const double nodataValue = section.nodataValue;
  const auto& files = input_->stationTables;
  const StationTable* first = files.empty() ? nullptr : &files.front();
  const StationTable* second = files.size() > 1 ? &files[1] : nullptr;
  const RegressionRecord& regression =
      fitsStationRegression(section.method) ? stationRegression_ : input_->currentRegression;
  // Inverse distance of the first file: in the anisotropy frame when it is
  // rotated.
  auto inverseDistance = [&] {
    if (geometry_ != nullptr && geometry_->frame().isRotated()) {
      return geometry_->anisotropicIdwValue(*first, geometry_->pointInFrame(x, y), section.idw,
                                            nodataValue);
    }
    return idwValue(*first, x, y, section.idw, nodataValue);
  };

  double v = missingStationValue(nodataValue);
  switch (section.method) {
    case kMethodIdw:
      v = inverseDistance();
      break;
    case kMethodRegression:
    case kMethodStationRegression:
      v = regressionValue(regression, x, y, z, nodataValue, nodata);
      break;
    case kMethodIdwRegression:
    case kMethodIdwStationRegression: {
      const double idw = inverseDistance();
      const double fitted = regressionValue(regression, x, y, z, nodataValue, nodata);
      if (idw >= -nodataValue && fitted >= -nodataValue) {
        v = section.idwFraction * idw + (1.0 - section.idwFraction) * fitted;
      } else {
        v = fitted >= -nodataValue ? fitted : idw;
      }
      break;
    }
    case kMethodThiessen:
      v = nearestStationValue(*first, x, y, nodataValue);
      break;
    case kMethodBilinear:
      v = geometry_->bilinearMeshValue(*first, geometry_->pointInFrame(x, y), row, col,
                                       section.idw, nodataValue);
      break;
    case kMethodBigres: {
      const FramePoint point = geometry_->pointInFrame(x, y);
      const double gradient =
          geometry_->bilinearMeshValue(*first, point, row, col, section.idw, nodataValue);
      const double residual =
          geometry_->bilinearMeshValue(*second, point, row, col, section.idw, nodataValue);
      GridMatrix elevation = (*gridRegistry)[2].data;
      if (gradient >= -nodataValue && residual >= -nodataValue) {
        v = gradient + residual * elevation[row][col];
      }
      break;
    }
    case kMethodBicubicSpline:
    case kMethodSplineResiduals:
      // The nearest station to the centre of the point's cell, in plain
      // coordinates like the stations'.
      v = nearestStationValue(*first, coordX_[row][col], coordY_[row][col], nodataValue);
      break;
    case kMethodReadGrid:
      v = resultGrid_[row][col];
      break;
    case kMethodThiessenLapseRate:
      v = nearestStationLapseRateValue(*first, x, y, z, section.lapseRate, nodataValue);
      break;
    default:
      break;
  }
  if (v < -nodataValue) return v;
  ValueAdjustment adjustment = section.adjustment;
  adjustment.scenario = scenario.use == 1 ? &scenario : nullptr;
  adjustment.scalingGrid = nullptr;
  return adjustValue(v, adjustment, x, y, row, col);
}
