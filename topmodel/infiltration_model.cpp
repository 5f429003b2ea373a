// The infiltration model: its section, the infiltration-excess step in front
// of the soil model's step, the statistics flush and the teardown.

#include "topmodel/infiltration_model.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/build_stamp.h"
#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "tables/soil_type_record.h"

namespace {

// A marker at or above this value means the surface was saturated in the
// step before.
constexpr double kSaturatedMarker = 0.5;

}  // namespace

GreenAmptResult greenAmptStep(double D, double E, double v, double suction, bool wasSaturated,
                              double macroporeFraction) {
  GreenAmptResult result;
  result.waterInput = D;
  if (!(D > E && E > 0.0 && v > 0.0)) return result;
  // Green and Ampt (1911): the wetting front's suction times the fillable
  // pores is what the soil takes up before its surface saturates.
  const double F = suction * v;  // [mm]
  double t = 0.0;                // [-] part of the step before saturation
  double h = 1.0;                // [-] part of the step after saturation
  if (!wasSaturated) {
    t = (F / D) / (D / E - 1.0);
    if (t > 1.0) return result;  // the surface does not saturate in this step
    h = 1.0 - t;
  }
  const double Eh = E * h;   // [mm] conductivity over the saturated part of the step
  const double I0 = t * D;   // [mm] infiltrated before saturation
  const double X =
      std::min(D, Eh / 2.0 + std::sqrt(0.25 * Eh * Eh + Eh * (2.0 * F + I0) + I0 * I0));
  result.excess = (D - X) * (1.0 - macroporeFraction);
  result.waterInput = (D - X) * macroporeFraction + X;
  result.saturated = true;
  return result;
}

infiltrationsmodellklasse::infiltrationsmodellklasse(int& error,
                                                     DiagnosticsStream* diagnosticsStream,
                                                     StatisticsRegistry* statisticsRegistry,
                                                     int statisticsRegistrySize,
                                                     const std::string& name,
                                                     const SubmodelSettings& settings)
    : bodenmodellklasse(error, diagnosticsStream, statisticsRegistry, statisticsRegistrySize,
                        "soil_model", settings),
      infiltrationModuleName(name) {
  if (error != 0) return;
  statusWord = 0;
  try {
    writeEntry(diagnostics, "initialisieren ", infiltrationModuleName);
    readInfiltrationSection(statisticsRegistry);
  } catch (...) {
    controlFile.reset();
    error = failureCode();
  }
}

void infiltrationsmodellklasse::readInfiltrationSection(StatisticsRegistry* statisticsRegistry) {
  const std::string token = "[" + infiltrationModuleName + "]";
  openControlFile();
  findSection(token, true);
  // Ranges of [infiltration_model]: the switch (0 off, 1 on, 2 its grids
  // only, without a step); the time interval as that of every sub-model; the
  // share of the excess that seeps through macropores a fraction.
  const ValueRange switches = range::between(0, 2);
  const ValueRange minutes = range::between(1.0, 366.0 * kMinutesPerDay).in("min");
  readValue(infiltrationSwitch,
            "switch of the infiltration model (0 off, 1 on, 2 its grids only) in " + token, switches);
  if (flowControl == 0 && infiltrationSwitch == 1) {
    throwFatal(diagnostics, kInfiltrationWithoutSoilModel,
               "FATAL: [", infiltrationModuleName,
               "]: the infiltration model runs only with the soil model, and the soil model is "
               "switched off (its flow control is 0); switch the soil model on, or the "
               "infiltration model off (0) or to its grids only (2)");
  }
  if (infiltrationSwitch != 0) {
    writeEntry(diagnostics, "file ", "infiltration_model.cpp", ", compiled at ", buildDate(), ", ",
               buildTime());
    // The model has one step length, the soil model's: its conversions
    // (conductivity, storage constants, thresholds) were made with it. A
    // different interval here is reported and not taken.
    double interval = 0.0;  // [min]
    readValue(interval, "time interval for " + token, minutes);
    if (flowControl != 0 && interval != timeInterval) {
      writeEntry(diagnostics, "WARNING: the time interval of ", token, " (", interval,
                 " min) differs from that of [soil_model] (", timeInterval,
                 " min); the infiltration model runs with the soil model's interval");
    }
    readValue(excess.fileName, "name of the infiltration excess grid for " + token);
    readValue(excess.writeCode, "Writegrid INFEX in " + token, range::writeCode());
    readTwoValues(excessTable.fileName, excessTable.code, "name of the INFEX statistics file for " + token);
    readValue(saturationMarker.fileName, "name of the saturation marker grid for " + token);
    readValue(saturationMarker.writeCode, "Writegrid saturation marker in " + token, range::writeCode());
    readValue(macroporeFraction, "share P of the excess seeping through macropores for " + token,
              range::fraction());
    fillablePorosity = (*gridRegistry)[getGridIndex("fillable_porosity")].data;
    registerInfiltrationGrids();
    if (zoneTable != nullptr) {
      createStatisticsTable(excessTable, "Infiltrationueberschuss in mm je Zone  ",
                            statisticsRegistry, infiltrationModuleName);
    }
  }
  closeControlFile();
  if (flowControl != 0) linkGlacierFlags();
}

void infiltrationsmodellklasse::registerInfiltrationGrids() {
  const int first = requireFreeGridIndex("ERROR: no free grid in memeory at ", "");
  int index = first;
  for (StateGrid* grid : {&excess, &saturationMarker}) {
    grid->owned = OwnedGrid(diagnostics, 1, nrows, ncols, nrows);
    grid->owned.fill(nodata);
    grid->data = grid->owned.get();
    for (int r = 1; r <= nrows; ++r) {
      for (int c = 1; c <= ncols; ++c) {
        if (zoneGrid != nullptr && zoneGrid[r][c] != nodata) grid->data[r][c] = 0.0;
      }
    }
    // The marker is the state a step starts from (a surface saturated in
    // the step before takes no time to saturate again): where it is written
    // under its name, it is read back with the soil's start state.
    if (grid == &saturationMarker && storageReadControl == 1 &&
        splitGridWriteCode(grid->writeCode).writeMode != write_mode::kNone) {
      readCheckedStateGrid(
          grid->fileName, grid->data, "infiltration_saturation",
          [this](int r, int c) { return isValidCell(r, c); },
          [](int, int) { return range::between(0.0, 1.0).in("(1: saturated in the step before)"); });
    }
    grid->index = index;
    registerGrid(index, grid->fileName, grid->data, nullptr, 1,
                 grid == &excess ? "infiltration_excess" : "infiltration_saturation",
                 grid->writeCode, 1, nrows);
    ++index;
  }
  // The soil step adds the excess to the cells' direct flow.
  infiltrationExcess = excess.data;
}

double infiltrationsmodellklasse::soilSuction(int row, int col) const {
  if (soilTable == nullptr || soilTypes == nullptr) return 0.0;
  const int type = static_cast<int>(soilTypes[row][col]);
  if (type < 1 || type > soilTable[0].code) return 0.0;
  return soilTable[type].suction;
}

double infiltrationsmodellklasse::cellFillablePorosity(int row, int col) const {
  const double sd = SD.data[row][col];  // [mm]
  double v = sd > 0.0 ? (1.0 - SUZ.data[row][col] / sd) * drainablePorosity(row, col) : 0.0;
  double R = 0.0;  // [m] deepest root depth of the cell's land-use layers
  for (int k = 1; k <= layerCount; ++k) R = std::max(R, rootDepth[static_cast<std::size_t>(k)][row][col]);
  if (R > 0.0) {
    v += (1.0 - soilStorage[row][col]) * availableSoilMoisture[row][col] / kMmPerM / R;
  }
  return v;
}

void infiltrationsmodellklasse::infiltrationStep() {
  forEachCell(1, nrows, validColumnRange, ncols, [&](int r, int c) {
    if (!isValidCell(r, c)) return;
    if (iceFirn != nullptr && static_cast<int>(iceFirn[r][c]) != static_cast<int>(nodata)) {
      // Glaciers form no infiltration excess.
      excess.data[r][c] = 0.0;
      saturationMarker.data[r][c] = 0.0;
      return;
    }
    const double v = cellFillablePorosity(r, c);
    fillablePorosity[r][c] = v;
    const GreenAmptResult g =
        greenAmptStep(waterInputGrid[r][c], conductivity[r][c], v, soilSuction(r, c),
                      saturationMarker.data[r][c] >= kSaturatedMarker, macroporeFraction);
    excess.data[r][c] = g.excess;
    saturationMarker.data[r][c] = g.saturated ? 1.0 : 0.0;
    waterInputGrid[r][c] = g.waterInput;
  });
  // The table sums in row order, after the parallel loop.
  if (!excessTable.table) return;
  for (int r = 1; r <= nrows; ++r) {
    for (int c = validColumnRange[r].first; c <= validColumnRange[r].last; ++c) {
      if (isValidCell(r, c)) excessTable.table->addValue(r, c, subbasinOf(r, c), excess.data[r][c], 1.0);
    }
  }
}

void infiltrationsmodellklasse::runTimeStep(std::int64_t hour, std::int64_t day,
                                            std::int64_t month, std::int64_t year) {
  currentDate = ModelDate{hour, day, month, year};
  if (infiltrationSwitch == 1) {
    // The progress line under this model's name.
    const std::string soilName = moduleName;
    moduleName = infiltrationModuleName;
    teilmodellklasse::runTimeStep(hour, day, month, year);
    moduleName = soilName;
    if (excessTable.table) excessTable.table->startStep();
    infiltrationStep();
    if (excessTable.table) excessTable.table->writeStep(year, month, day, hour);
    writeGridOutput(excess.index, 1, false);
    writeGridOutput(saturationMarker.index, 1, false);
  }
  bodenmodellklasse::runTimeStep(hour, day, month, year);
}

void infiltrationsmodellklasse::flushStatistics() {
  FlushChain chain;
  if (infiltrationSwitch > 0) chain.flush(excessTable.table.get());
  chain.run([this] { bodenmodellklasse::flushStatistics(); });
  chain.finish();
}

void infiltrationsmodellklasse::deleteModule() {
  if (infiltrationSwitch != 0) {
    excessTable.table.reset();
    excessTable.zones.clear();
    for (StateGrid* grid : {&saturationMarker, &excess}) {
      if (grid->index > 0) releaseGrid(grid->index);
      grid->index = 0;
      grid->data = nullptr;
      grid->owned.reset();
    }
    infiltrationExcess = nullptr;
  }
  bodenmodellklasse::deleteModule();
}
