// Set-up of the radiation and temperature correction: its section, the
// set-up grids it reads and the grids it registers.

#include "meteo/radiation_correction.h"

#include <climits>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"

namespace {

// Methods: 1 shading, 2 shading and temperature, 3 slope only, 4 slope only
// and temperature; any other value counts as 2.
constexpr int kFirstMethod = 1;
constexpr int kLastMethod = 4;
// Most sub-steps of a step for the sun's position: one a minute of a day.
constexpr int kMaxSplittings = 1440;
// Steps longer than this keep a night temperature [min].
constexpr double kNightTemperatureMinStep = 720.0;

}  // namespace

expokorrklasse::expokorrklasse(int& error, DiagnosticsStream* diagnosticsStream,
                               StatisticsRegistry* /*statisticsRegistry*/,
                               int /*statisticsRegistrySize*/, const std::string& name,
                               const SubmodelSettings& settings)
    : teilmodellklasse(error, diagnosticsStream, name, settings, false) {
  if (error != 0 || gridRegistry == nullptr) return;
  if (!storeFailure(error, [&] {
        const int regions = isGridPresent("MPIRegions", false);
        if (regions > 0) mpiRegionGrid = (*gridRegistry)[regions].data;
        const int helper = isGridPresent("MPIHelper", false);
        if (helper > 0) mpiHelperGrid = (*gridRegistry)[helper].data;

        if (flowControl != 0) {
          writeEntry(diagnostics, "file ", "radiation_correction.cpp", ", compiled at ",
                     buildDate(), ", ", buildTime());
          readSection();
          closeControlFile();
          linkSetupGrids();
        }
        const int sunshine = isGridPresent("sunshine_duration", false);
        if (sunshine > 0) sunshineGrid = (*gridRegistry)[sunshine].data;
        int temperature = isGridPresent("temperature", false);
        if (temperature == 0) temperature = isGridPresent("temperature_14", false);
        if (temperature > 0) temperatureGrid = (*gridRegistry)[temperature].data;

        if (flowControl != 0) {
          correctionIndex = registerOwnGrid(correctionGrid, exkorrGridName, "radiation_correction",
                                            exkorrWriteCode, firstRow, lastRow);
          shadowIndex = registerOwnGrid(shadowGrid, shapeGridName, "Shadow", shapeWriteCode,
                                        shadowFirstRow, shadowLastRow);
          ieffMaxIndex = registerOwnGrid(ieffMaxGrid, "Ieff_max", "Ieff_max", 0, firstRow, lastRow);
          stepCounter = updateInterval;
          if ((method == 2 || method == 4) && temperatureGrid != nullptr) {
            corrTemperatureIndex =
                registerOwnGrid(corrTemperatureGrid, tkorrGridName, "corr_temperature",
                                tkorrWriteCode, firstRow, lastRow);
          }
        }
        if (timeInterval > kNightTemperatureMinStep && temperatureGrid != nullptr) {
          nightTemperatureIndex = registerOwnGrid(nightTemperatureGrid, "$$temperature_night$$",
                                                  "temperature_night", 0, firstRow, lastRow);
        }
        // The forcing the steps read: the temperature for the night's copy and
        // the corrected temperature, the sunshine for the correction.
        if (nightTemperatureIndex > 0 || corrTemperatureIndex > 0) {
          takeMeteoInput(temperature, MeteoQuantity::airTemperature);
        }
        if (flowControl != 0 && sunshine > 0) {
          takeMeteoInput(sunshine, MeteoQuantity::relativeSunshine);
        }
      })) {
    controlFile.reset();
  }
}

void expokorrklasse::readSection() {
  // Ranges of [radiation_correction]: the four methods; a scaling of the
  // temperature correction within 100 K either way; the correction computed
  // every step or every few; at least one sub-step of the sun's position
  // (without one the step could not be split), at most one a minute.
  readValue(method, "methode of correction for ", range::between(kFirstMethod, kLastMethod));
  readValue(tkorrGridName, "name of the TKORR-Grid for");
  readValue(tkorrWriteCode, "Writegrid TKORR for ", range::writeCode());
  readValue(tkorrScaling, "scaling factor for Tkorr for ", range::between(-100.0, 100.0).in("K"));
  readValue(exkorrGridName, "name of the EXKORR-Grids for");
  readValue(exkorrWriteCode, "Writegrid EXKORR for ", range::writeCode());
  readValue(shapeGridName, "name of the SHAPE-Grid for");
  readValue(shapeWriteCode, "Writegrid SHAPE for ", range::writeCode());
  readValue(updateInterval, "number if timesteps for ", range::between(1, INT_MAX).in("steps"));
  readValue(splittingCount, "number of splittings for ", range::between(1, kMaxSplittings));
  shadowFirstRow = firstRow;
  shadowLastRow = lastRow;
  if (mpiRank == 0 && usesShading()) {
    shadowFirstRow = 1;
    shadowLastRow = nrows;
  }
}

void expokorrklasse::linkSetupGrids() {
  elevationGrid = (*gridRegistry)[getGridIndex("[elevation_model]")].data;
  slopeAspectGrid = (*gridRegistry)[getGridIndex("slope_aspect")].data;
  slopeAngleGrid = (*gridRegistry)[getGridIndex("slope_angle")].data;
  if (spinUpSwitch != 0) {
    if (hruGrid == nullptr) hruGrid = (*gridRegistry)[getGridIndex("HydrologicResponseUnits")].data;
    if (masterHruGrid == nullptr) {
      masterHruGrid = (*gridRegistry)[getGridIndex("MasterHydrologicResponseUnits")].data;
    }
  }
}

int expokorrklasse::registerOwnGrid(OwnedGrid& grid, const std::string& fileName,
                                    const std::string& internalName, int writeCode, int first,
                                    int last) {
  // Each grid takes the next free entry: the entries after the first free
  // one may already hold grids of others.
  const int index = requireFreeGridIndex("FATAL: no free grid left", "");
  grid = OwnedGrid(diagnostics, first, last, ncols, nrows);
  for (int r = first; r <= last; ++r) {
    for (int c = 0; c <= ncols; ++c) grid[r][c] = zoneGrid[r][c] == nodata ? nodata : 0.0;
  }
  registerGrid(index, fileName, grid.get(), nullptr, 1, internalName, writeCode, first, last);
  return index;
}

GridMatrix expokorrklasse::getCorrectionGrid() const {
  return flowControl == 1 ? correctionGrid.get() : nullptr;
}

void expokorrklasse::deleteModule() {
  for (int* index : {&nightTemperatureIndex, &corrTemperatureIndex, &correctionIndex, &shadowIndex,
                     &ieffMaxIndex}) {
    if (*index > 0) releaseGrid(*index);
    *index = 0;
  }
  nightTemperatureGrid.reset();
  corrTemperatureGrid.reset();
  correctionGrid.reset();
  shadowGrid.reset();
  ieffMaxGrid.reset();
  teilmodellklasse::deleteModule();
}
