// Construction and teardown of a meteorological input: the settings of the
// run, the grids it needs from the set-up, its control-file section, the
// result grid in the registry, the statistics table and its input files.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/statistics_registry.h"
#include "meteo/meteo_interpolator.h"

namespace {

// Text formatted like printf.
template <class... Args>
std::string formatted(const char* format, Args... args) {
  const int size = std::snprintf(nullptr, 0, format, args...);
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  std::snprintf(text.data(), text.size() + 1, format, args...);
  return text;
}

bool needsElevation(int method) {
  return method == kMethodRegression || method == kMethodIdwRegression ||
         method == kMethodBigres || method == kMethodSplineResiduals ||
         method == kMethodStationRegression || method == kMethodIdwStationRegression ||
         method == kMethodThiessenLapseRate;
}

// The result grid combines the stations' values and nothing else: no
// regression file, grid list, gradients or residuals.
bool madeOfStationValues(int method) {
  return MeteoInput::readsStationValues(method) && !MeteoInput::usesRegressionFile(method);
}

}  // namespace

meteointerpol::meteointerpol(int& error, DiagnosticsStream* diagnosticsStream,
                             StatisticsRegistry* statisticsRegistry,
                             int /*statisticsRegistrySize: the registry knows its size*/,
                             const std::string& name, const SubmodelSettings& settings,
                             int resultGridIndexArgument)
    : modelobject(diagnosticsStream, settings.controlFilePath, settings.runFiles,
                  settings.modelObjectOptions()),
      resultGridIndex(resultGridIndexArgument) {
  error = 0;
  storeFailure(error, [&] {
    writeEntry(diagnostics, "file ", "meteo_interpolator_setup.cpp", ", compiled at ", buildDate(),
               ", ", buildTime());
    moduleName = name;
    writeEntry(diagnostics, "DEBUG: initializing interpolator for ", moduleName);
    storeSettings(settings);
    findSetupGrids();
    readControlSection();
    createResultGrid();
    if (section.scenario.use == 1 &&
        (section.scenario.method == 5 || section.scenario.method == 6)) {
      loadScenarioGrid(startDate.month);
    }
    input_ = std::make_unique<MeteoInput>(diagnostics, moduleName, section.method,
                                          section.nodataValue, startDate, endDate, runFiles);
    currentDate = input_->currentDate();
    checkInterpolationMethod(diagnostics, section.method);
    writeDescription();
    createStatistics(statisticsRegistry);
    setUpInput();
    checkStationAltitudes();
    setUpStationGeometry();
    const int scaling = isGridPresent("ScalingGrid_" + moduleName, false);
    if (scaling > 0) scalingGrid_ = (*gridRegistry)[scaling].data;
    meteoRecord_.fromStationsOnly = madeOfStationValues(section.method) &&
                                    section.scenario.use != 1 && scalingGrid_ == nullptr;
  });
  // A failed set-up leaves nothing in the registry that points into it.
  if (error != 0) releaseRegistryEntries();
}

// The registry entries are released by deleteModule; the registry may be
// gone by the time the object is destroyed, so the destructor leaves it alone.
meteointerpol::~meteointerpol() = default;

void meteointerpol::storeSettings(const SubmodelSettings& settings) {
  progressInterval = settings.progressInterval;
  minToIntEnd = settings.minToIntEnd;
  hoursToIntervalEnd = minToIntEnd / kMinutesPerHour;
  dataSteps_.sun.latitude = settings.latitude;
  dataSteps_.sun.longitude = settings.longitude;
  dataSteps_.sun.referenceMeridian = settings.referenceMeridian;
  dataSteps_.localTimeShift = settings.localTimeShift;
  dataSteps_.hoursToIntervalEnd = hoursToIntervalEnd;
  xllcorner = settings.xllcorner;
  yllcorner = settings.yllcorner;
  cellsize = settings.cellsize;
  nodata = settings.nodata;
  ncols = settings.ncols;
  nrows = settings.nrows;
  firstRow = settings.firstRow;
  lastRow = settings.lastRow;
  outputListCount = settings.outputListCount;
  outputList = settings.outputList;
  gridRegistry = settings.gridRegistry;
  zoneTable = settings.zoneTable;
  zoneIndexByCode = settings.zoneIndexByCode;
  validColumnRange = settings.validColumnRange;
  zoneCount = settings.zoneCount;
  largestZoneCode = settings.largestZoneCode;
  regionTable = settings.regionTable;
  regionIndexByCode = settings.regionIndexByCode;
  regionCount = settings.regionCount;
  largestRegionCode = settings.largestRegionCode;
  landuseTable = settings.landuseTable;
  soilTable = settings.soilTable;
  multilayerLanduseTable = settings.multilayerLanduseTable;
  startDate = settings.startDate;
  endDate = settings.endDate;
  endDateKey = dateKey(endDate);
}

// The set-up grids every interpolator reads: relative cell area and cell
// coordinates, the hydrologic response units in spin-up runs, and the
// elevation model for the methods that use it.
void meteointerpol::findSetupGrids() {
  if (gridRegistry == nullptr) {
    throwFatal(diagnostics, 33, "FATAL: no grid registry handed to the interpolator for ",
               moduleName);
  }
  if (spinUpSwitch != 0) {
    hruGrid = (*gridRegistry)[getGridIndex("HydrologicResponseUnits")].data;
    masterHruGrid = (*gridRegistry)[getGridIndex("MasterHydrologicResponseUnits")].data;
  }
  const int relCellAreaIndex = isGridPresent("RelCellArea", false);
  if (relCellAreaIndex == 0) {
    throwFatal(diagnostics, 74,
               "FATAL: \n-----------------------------------------------------------\nHalvo-Qar "
               "no longer works without a RelCellArea-Grid.\nIf this message appears, then "
               "something is wrong with the code,\nso please contact the author.\n"
               "-----------------------------------------------------------\n\n");
  }
  relCellArea = (*gridRegistry)[relCellAreaIndex].data;
  // Every method places values by the cell coordinates (scenario locations,
  // trends and distances), so both grids must exist.
  coordX_ = (*gridRegistry)[getGridIndex("CoordX")].data;
  coordY_ = (*gridRegistry)[getGridIndex("CoordY")].data;
  if ((*gridRegistry)[1].data == nullptr) {
    throwFatal(diagnostics, 33, "FATAL: the zone grid is not in memory; it is needed within ",
               moduleName);
  }
}

// The result grid over the own rows, registered at the entry the creator
// handed over and filled with the model nodata until the first step.
void meteointerpol::createResultGrid() {
  if (needsElevation(section.method) && (*gridRegistry)[2].data == nullptr) {
    throwFatal(diagnostics, 33, "FATAL: the elevation model is not in memory; interpolation method ",
               section.method, " of ", moduleName, " needs it");
  }
  // A grid read from files covers every row.
  const int first = section.method == kMethodReadGrid && mpiRank == 0 ? 1 : firstRow;
  const int last = section.method == kMethodReadGrid && mpiRank == 0 ? nrows : lastRow;
  resultGrid_ = OwnedGrid(diagnostics, first, last, ncols, nrows);
  registerGrid(resultGridIndex, section.resultGridName, resultGrid_.get(), nullptr, 1, moduleName,
               section.resultWriteCode, first, last);
  resultRegistered_ = true;
  for (int r = firstRow; r <= lastRow; ++r) {
    for (int c = 1; c <= ncols; ++c) resultGrid_[r][c] = nodata;
  }
  // What the sub-models that take the grid check its values against.
  MeteoInputRecord& record = meteoRecord_;
  record.name = moduleName;
  record.methodText = interpolationMethodText(section.method);
  record.firstRow = firstRow;
  record.lastRow = lastRow;
  record.ncols = ncols;
  record.validColumnRange = validColumnRange;
  record.zoneGrid = (*gridRegistry)[1].data;
  record.nodata = nodata;
  (*gridRegistry)[resultGridIndex].meteoInput = &record;
}

void meteointerpol::createStatistics(StatisticsRegistry* statisticsRegistry) {
  // The table sums into the zone records it is given, so it gets a copy of
  // the run's zone table: the zone areas that other modules read stay as
  // the set-up made them.
  if (zoneTable != nullptr) {
    statisticZones_.assign(zoneTable, zoneTable + zoneCount + 1);
  } else {
    statisticZones_.assign(1, ZoneRecord{});
  }
  int tableError = 0;
  statistic_ = std::make_unique<zonalstatistic>(
      tableError, diagnostics, relCellArea, nrows, ncols, statisticZones_.data(),
      zoneTable != nullptr ? zoneCount : 0, section.statisticCode,
      kInterpolatorStatisticsPrecision, section.statisticFileName, defaultOutputDirectory,
      outputListCount, outputList);
  if (tableError != 0) throw tableError;
  statistic_->writeHeader(description, moduleName, statisticsRegistry, runFiles);
}

// Opens the input files at the start record; the current record's date
// becomes the date of the data.
void meteointerpol::setUpInput() {
  input_->setUp(section.stationFiles, section.regressionFiles);
  // Methods 10 and 11 have no regression until the first fit.
  stationRegression_.intercept1 = missingStationValue(section.nodataValue);
  if (section.method == kMethodReadGrid) {
    const GridListInput& list = input_->gridList;
    setReferencePoint((*gridRegistry)[1].data, list.referenceX, list.referenceY,
                      list.referenceCellSize);
  }
  currentDate = input_->currentDate();
}

// Where the stations lie for the distance and mesh methods: the anisotropy
// frame with its rotated cell coordinates (registered as "CoordXRot_<name>"
// and "CoordYRot_<name>"), the look-up stations of methods 5 and 6 and the
// station mesh of methods 7 and 8.
void meteointerpol::setUpStationGeometry() {
  if (!usesStationGeometry(section.method)) return;
  GeometrySettings settings;
  settings.name = moduleName;
  settings.method = section.method;
  settings.slopeDegrees = section.anisotropySlope;
  settings.ratio = section.anisotropyRatio;
  settings.xllcorner = xllcorner;
  settings.yllcorner = yllcorner;
  settings.cellsize = cellsize;
  geometry_ = std::make_unique<StationGeometry>();
  geometry_->setUp(diagnostics, settings, input_->stationTables.front(), gridSettings());
  geometry_->registerRotatedCoordinateGrids(*this);
}

void meteointerpol::writeDescription() {
  const InterpolatorSection& s = section;
  const GridRegistryEntry& zones = (*gridRegistry)[1];
  const std::string zoneFile = zones.fileName ? *zones.fileName : std::string();
  const char* name = moduleName.c_str();
  const char* zoneFileText = zoneFile.c_str();
  const char* control = controlFilePath.c_str();
  const char* file1 = s.stationFiles.empty() ? "" : s.stationFiles[0].fileName.c_str();
  const int columns1 = s.stationFiles.empty() ? 0 : s.stationFiles[0].additionalColumns;
  const char* file2 = s.stationFiles.size() > 1 ? s.stationFiles[1].fileName.c_str() : "";
  const int columns2 = s.stationFiles.size() > 1 ? s.stationFiles[1].additionalColumns : 0;
  switch (s.method) {
    case kMethodIdw:
      description = formatted(
          "%s interpolated with idw from %s, zones from %s, weighting = %4.1f,  maxentf = %8.0f, "
          "control file %s, additional columns: %d",
          name, file1, zoneFileText, s.idw.power, s.idw.maxDistance, control, columns1);
      break;
    case kMethodRegression:
      description = formatted("%s interpolated with regression from ", name);
      for (const auto& file : s.regressionFiles) description += formatted(" %s,", file.c_str());
      description += formatted(" zones from %s, control file: %s", zoneFileText, control);
      break;
    case kMethodIdwRegression:
      description = formatted(
          "%s interpolated with idw+regression from %s, zones from %s,weighting = %4.1f, "
          "fraction distance: = %4.1f max distance = %8.0f, control file %s, additional "
          "columns: %d",
          name, file1, zoneFileText, s.idw.power, s.idwFraction, s.idw.maxDistance, control,
          columns1);
      break;
    case kMethodThiessen:
      description = formatted(
          "%s interpolated with Thiessen from %s, zones from %s, control file %s, additional "
          "columns: %d",
          name, file1, zoneFileText, control, columns1);
      break;
    case kMethodBilinear:
      description = formatted(
          "%s interpolated with bilinear interpolation from %s, zones from %s, control file %s, "
          "additional columns: %d",
          name, file1, zoneFileText, control, columns1);
      break;
    case kMethodBigres:
      description = formatted(
          "%s interpolated with bilinear interpolation of gradients (%s, add. col.: %d) and "
          "residuals (%s, add. col.: %d), linearly combined, zones from %s, control file %s",
          name, file1, columns1, file2, columns2, zoneFileText, control);
      break;
    case kMethodBicubicSpline:
      description = formatted(
          "%s interpolated with bicubic spline interpolation (%s, add. col.: %d), zones from %s, "
          "control file %s",
          name, file1, columns1, zoneFileText, control);
      break;
    case kMethodSplineResiduals:
      description = formatted(
          "%s interpolated with bicubic spline interpolation of gradients (%s, add. col.: %d) "
          "and residuals (%s, add. col.: %d), linearly combined, zones from %s, control file %s",
          name, file1, columns1, file2, columns2, zoneFileText, control);
      break;
    case kMethodReadGrid:
      description = formatted(
          "%s read in from grids containing already interpolated data (%s, add. col.: %d) zones "
          "from %s, control file %s",
          name, file1, columns1, zoneFileText, control);
      break;
    case kMethodStationRegression:
      description = formatted(
          "%s interpolated with elevation dependent regression for values taken from %s, control "
          "file %s",
          name, file1, control);
      break;
    case kMethodIdwStationRegression:
      description = formatted(
          "%s interpolated with elevation dependent regression + idw, all values taken from %s, "
          "control file %s",
          name, file1, control);
      break;
    case kMethodThiessenLapseRate:
      description = formatted(
          "%s interpolated with Thiessen plus elevation lapserate, all values taken from %s, "
          "control file %s",
          name, file1, control);
      break;
    default:
      break;
  }
}

void meteointerpol::releaseRegistryEntries() noexcept {
  if (gridRegistry == nullptr) return;
  if (geometry_ != nullptr) geometry_->releaseRotatedCoordinateGrids(*this);
  if (scenarioRegistered_) releaseGrid(scenarioGridIndex_);
  if (resultRegistered_) releaseGrid(resultGridIndex);
  scenarioRegistered_ = false;
  resultRegistered_ = false;
}

void meteointerpol::deleteModule() {
  writeEntry(diagnostics, "DEBUG: deleting interpolator for ", moduleName);
  releaseRegistryEntries();
  scenarioGrid_.reset();
  resultGrid_.reset();
  statistic_.reset();
  statisticZones_.clear();
  geometry_.reset();
  // A run that ended before the data did still reports its missing values.
  if (input_ != nullptr) reportInputNotes();
  input_.reset();
  coordX_ = nullptr;
  coordY_ = nullptr;
  scalingGrid_ = nullptr;
  modelobject::deleteModule();
}
