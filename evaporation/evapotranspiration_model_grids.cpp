// Grids of the evapotranspiration model: which inputs the run provides, the
// links to them, the model's own grids and statistics tables, and teardown.

#include "core/diagnostics_stream.h"
#include "evaporation/evapotranspiration_formulas.h"
#include "evaporation/evapotranspiration_model.h"

using namespace evapotranspiration;

namespace {

// The enumerators are plain ints, so they compare directly with the int member method. The outputs
// file holds its own copy of the value 1 for kPenmanMonteith; the two have to stay equal.
enum Method : int { kPenmanMonteith = 1, kHamon = 2, kWendling = 3, kHaude = 4 };
// Steps longer than this split the day's temperature amplitude (method 1).
constexpr double kHalfDayMinutes = 720.0;
// Also used for the tables of potential, real and snow evaporation, which have no layers.
constexpr int kLayerDecimals = 5;
// The cloudiness table shares this setting.
constexpr int kRadiationDecimals = 2;
// The sunshine store starts at half sunshine.
constexpr double kInitialSunshine = 0.5;

// Layer numbers are appended without a separator: "landuse" and 2 give "landuse2". The input
// grids, the model's own grids and the table headers all build their layer names here.
std::string layerName(const char* name, int layer) { return name + std::to_string(layer); }

// Only the headers of the potential transpiration tables carry this suffix. An unknown method
// gives an empty suffix and no error.
const char* methodLabel(int method) {
  switch (method) {
    case kPenmanMonteith: return "(Penman/Monteith)_";
    case kHamon: return "(HAMON)_";
    case kWendling: return "(WENDLING)_";
    case kHaude: return "(HAUDE)_";
    default: return "";
  }
}

}  // namespace

// Asks the grid registry which inputs exist and records the answers as bits in inputMask and in
// useNetRadiation. linkInputGrids decides by these what to link, so this has to run first and
// again whenever the set of registered grids changes.
void verdunstungsmodellklasse::buildInputMask() {
  // Bits are only ever added below, so without this reset a second call would keep inputs that are
  // gone.
  inputMask = 0;
  auto setIfPresent = [this](int bit, const char* name) {
    // Only a positive result counts as present; zero or a negative result leaves the bit clear.
    if (isGridPresent(name, false) > 0) inputMask |= bit;
  };
  // Each method asks only for the inputs it can use. Method 3 has no branch here because its
  // radiation, sunshine and land use are looked up in the block it shares with method 1.
  if (method == kPenmanMonteith) {
    setIfPresent(kAirPressureBit, "air_pressure");
    setIfPresent(kLanduseBit, "landuse0");
    setIfPresent(kWindBit, "wind_speed");
    setIfPresent(kHumidityBit, "air_humidity");
    setIfPresent(kVapourPressureBit, "vapor_pressure");
  } else if (method == kHamon) {
    setIfPresent(kLanduseBit, "landuse0");
  } else if (method == kHaude) {
    setIfPresent(kLanduseBit, "landuse0");
    setIfPresent(kHumidityBit, "air_humidity_14");
    setIfPresent(kVapourPressureBit, "vapor_pressure_14");
  }
  // Net and global radiation share one bit, and useNetRadiation tells which of them it stands for.
  // Net radiation wins: with both grids present the flag becomes 1 and the global grid is not even
  // looked up.
  if (method == kPenmanMonteith || method == kWendling) {
    useNetRadiation = 0;
    if (isGridPresent("net_radiation", false) > 0) {
      useNetRadiation = 1;
      inputMask |= kRadiationBit;
    } else {
      setIfPresent(kRadiationBit, "global_radiation");
    }
    setIfPresent(kSunshineBit, "sunshine_duration");
    setIfPresent(kLanduseBit, "landuse0");
  }
  // One of the two bits is enough. Methods 2 and 4 are exempt because the blocks above never look
  // for sunshine or radiation on their behalf.
  if (!hasInput(kSunshineBit) && !hasInput(kRadiationBit) && method != kHamon &&
      method != kHaude) {
    throwFatal(diagnostics, 46,
               "FATAL: Evapotranspiration requires at least one of the following entities\n",
               "erlative sunshine duration (SSD, in 1/1)  or global radiation  (RG, in Wh/m^2).\n",
               "or net radiation (RN, in Wh/m^2) (either RG or RN!)\n");
  }
  // Methods 2 and 4 differ here: method 2, like method 3, passes without any humidity input, while
  // methods 1 and 4 need vapour pressure or relative humidity.
  if (hasInput(kVapourPressureBit) || hasInput(kHumidityBit) || method == kHamon ||
      method == kWendling) {
    // Method 4 works with the 14 h value. The others look for the corrected temperature before the
    // plain one; the helper expects three names, so the second is repeated.
    const int temperature =
        method == kHaude ? isGridPresent("temperature_14", false)
                         : findFirstGridOf3("corr_temperature", "temperature", "temperature");
    if (temperature > 0) inputMask |= kTemperatureBit;
  } else {
    throwFatal(diagnostics, 46,
               "FATAL: Evapotranspiration requires at least one of the following entities\n",
               "vapor pressure (e, in mbar) or relative air humidity (RLF, in 1/1).\n");
  }
}

// Turns the findings of buildInputMask into pointers. Meteorological inputs go through
// takeMeteoInput with their physical quantity, everything else is linked straight from the
// registry. The linked grids stay the property of others, which is why deleteModule does not
// release them.
void verdunstungsmodellklasse::linkInputGrids() {
  auto grid = [this](const std::string& name) { return (*gridRegistry)[getGridIndex(name)].data; };
  // The forcing passes the door of the meteorological inputs.
  auto forcing = [this](const std::string& name, MeteoQuantity quantity) {
    return takeMeteoInput(getGridIndex(name), quantity);
  };
  // The names and their order must match the temperature lookup in buildInputMask, or the mask
  // would describe another grid than the one linked.
  temperatureGrid =
      method == kHaude
          ? forcing("temperature_14", MeteoQuantity::airTemperature)
          : takeMeteoInput(findFirstGridOf3("corr_temperature", "temperature", "temperature"),
                           MeteoQuantity::airTemperature);
  elevationGrid = grid("[elevation_model]");
  // One slot more than there are layers, so that the layer number is the index: with 3 layers the
  // lists have 4 slots and layers use 1 to 3.
  const auto layers = static_cast<std::size_t>(layerCount) + 1;
  for (auto* list : {&landuseLayerGrids, &laiGrids, &rootDepthGrids, &coverageGrids,
                     &canopyResistanceGrids, &interceptionResistanceGrids, &roughnessGrids}) {
    // Assigning nullptr also drops pointers left from an earlier call.
    list->assign(layers, nullptr);
  }
  // Slot 0 holds the overall land use only when there are several layers; with a single layer it
  // stays null, so test it before use.
  if (layerCount > 1) landuseLayerGrids[0] = grid("landuse");
  for (int k = 1; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    landuseLayerGrids[i] = grid(layerName("landuse", k));
    laiGrids[i] = grid(layerName("leaf_area_index", k));
    rootDepthGrids[i] = grid(layerName("root_depth", k));
    coverageGrids[i] = grid(layerName("vegetation_coverage_degree", k));
    canopyResistanceGrids[i] = grid(layerName("SurfaceCanopyResistance", k));
    interceptionResistanceGrids[i] = grid(layerName("SurfaceIntercepResistance", k));
    roughnessGrids[i] = grid(layerName("RoughnessLength", k));
  }
  if (method == kPenmanMonteith) {
    windSpeedGrid = forcing("wind_speed", MeteoQuantity::windSpeed);
    evaporationResistanceGrid = grid("SurfaceEvaporationResistance");
  }
  if (method == kPenmanMonteith || method == kWendling) albedoGrid = grid("albedo");
  // A 1440-minute step with method 1 takes a separate night grid. At exactly 720 minutes or less,
  // or with another method, the night pointer is an alias of the day temperature, so both halves
  // of the day read the same values.
  nightTemperatureGrid = timeInterval > kHalfDayMinutes && method == kPenmanMonteith
                             ? forcing("temperature_night", MeteoQuantity::airTemperature)
                             : temperatureGrid;
  const bool at14 = method == kHaude;
  if (hasInput(kRadiationBit)) {
    // The flag set with the bit decides the grid, and the quantity passed must change with it.
    radiationGrid = useNetRadiation != 0
                        ? forcing("net_radiation", MeteoQuantity::netRadiation)
                        : forcing("global_radiation", MeteoQuantity::globalRadiation);
  }
  if (hasInput(kSunshineBit)) {
    sunshineGrid = forcing("sunshine_duration", MeteoQuantity::relativeSunshine);
  }
  // Haude reads the humidity before the vapour pressure, Penman-Monteith
  // the humidity only without a vapour pressure: the one not read is linked
  // but not taken.
  const bool humidity = hasInput(kHumidityBit);
  const bool vapour = hasInput(kVapourPressureBit);
  // With both grids present, method 4 takes the humidity and merely links the vapour pressure,
  // while method 1 does the reverse. If only one is present, it always goes through forcing.
  if (vapour) {
    const std::string name = at14 ? "vapor_pressure_14" : "vapor_pressure";
    vapourPressureGrid =
        at14 && humidity ? grid(name) : forcing(name, MeteoQuantity::vapourPressure);
  }
  if (humidity) {
    // The name is kept in a member beside the grid, and is set only when a humidity grid exists.
    humidityInput = at14 ? "air_humidity_14" : "air_humidity";
    humidityGrid = at14 || !vapour ? forcing(humidityInput, MeteoQuantity::relativeHumidity)
                                   : grid(humidityInput);
  }
  if (hasInput(kAirPressureBit)) {
    airPressureGrid = forcing("air_pressure", MeteoQuantity::airPressure);
  }
}

// Allocates the matrix, fills it and enters it in the registry. The EtGrid owns the memory and the
// registry gets a bare pointer, so the entry has to be released before the matrix is freed. The
// file name must be set before the call, as it is passed on here.
void verdunstungsmodellklasse::registerOwnGrid(EtGrid& grid, const std::string& internalName,
                                               int writeCode, double initialValue, int index) {
  grid.grid = OwnedGrid(diagnostics, firstRow, lastRow, ncols, nrows);
  for (int r = firstRow; r <= lastRow; ++r) {
    // The column bound is inclusive, so ncols + 1 values are set per row. Cells without a zone, or
    // of another MPI rank, get nodata.
    for (int c = 0; c <= ncols; ++c) grid[r][c] = isDomainCell(r, c) ? initialValue : nodata;
  }
  registerGrid(index, grid.fileName, grid.grid.get(), nullptr, 1, internalName, writeCode,
               firstRow, lastRow);
  // A positive index is what later tells deleteModule that there is a registry entry to release.
  grid.index = index;
}

void verdunstungsmodellklasse::createStatistic(EtStatistic& statistic, const std::string& header,
                                               const std::string& subModelName, int decimals,
                                               StatisticsRegistry* registry) {
  createZoneStatisticTable(*this, statistic, header, subModelName, decimals, registry);
}

// Needs the per-layer vectors already sized to layerCount + 1 and the file names and codes of
// layer 0 already set, since the other layers derive theirs from them.
void verdunstungsmodellklasse::createOwnGrids(StatisticsRegistry* registry) {
  for (int k = 0; k <= layerCount; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (k > 0) {
      // Layer k's file names follow from the layer-0 names.
      for (auto* grids : {&potTranspiration, &realTranspiration, &potInterceptionEvap}) {
        (*grids)[i].fileName = layerFileName((*grids)[0].fileName, k);
      }
      for (auto* tables : {&etpStatistic, &etrStatistic, &eipStatistic}) {
        (*tables)[i].fileName = layerFileName((*tables)[0].fileName, k);
        (*tables)[i].code = (*tables)[0].code;
      }
    }
    // The free index is requested in the argument list, after the preceding grid has been
    // registered, so each request sees the registry with all earlier grids in it.
    registerOwnGrid(potTranspiration[i], layerName("pot_transpiration", k), etpWriteCode, 0.0,
                    requireFreeGridIndex("FATAL: no free grid left", ""));
    createStatistic(etpStatistic[i], layerName("pot_transpiration", k) + methodLabel(method),
                    moduleName, kLayerDecimals, registry);
    registerOwnGrid(realTranspiration[i], layerName("real_transpiration", k), etrWriteCode, 0.0,
                    requireFreeGridIndex("FATAL: no free grid left of ", "!\n"));
    // Layer 0 of the real transpiration ends up holding the sum of all evaporating stores, hence
    // the different header.
    createStatistic(etrStatistic[i],
                    k == 0 ? "total_Evapotranspiration_as_sum_of_ETR1..n_EI1..n_EVAR_and_EVRS_"
                           : layerName("real_transpiration", k),
                    moduleName, kLayerDecimals, registry);
    registerOwnGrid(potInterceptionEvap[i], layerName("potential_InterceptionEvap", k),
                    eipWriteCode, 0.0,
                    requireFreeGridIndex("FATAL: no free ghrid left of ", "!\n"));
    createStatistic(eipStatistic[i], layerName("potential_InterceptionEvap", k), moduleName,
                    kLayerDecimals, registry);
  }
  const std::string freeGrid = "FATAL: no free grid left of ";
  registerOwnGrid(potentialEvaporation, "potential_evaporation", evapWriteCode, 0.0,
                  requireFreeGridIndex(freeGrid, "!\n"));
  registerOwnGrid(realEvaporation, "real_evaporation", evarWriteCode, 0.0,
                  requireFreeGridIndex(freeGrid, "!\n"));
  registerOwnGrid(snowEvaporation, "snow_evaporation", evrsWriteCode, 0.0,
                  requireFreeGridIndex(freeGrid, "!\n"));
  // The file names of these last three grids are fixed here instead of being set beforehand, and
  // their write code is 0.
  correctedRadiation.fileName = "correctedradiation";
  registerOwnGrid(correctedRadiation, "AspectCorrectedGlobalRadiation", 0, 0.0,
                  requireFreeGridIndex(freeGrid, "!\n"));
  cloudinessGrid.fileName = "cloudiness";
  registerOwnGrid(cloudinessGrid, "cloudiness", 0, 0.0, requireFreeGridIndex(freeGrid, "!\n"));
  ssdTemp.fileName = "SSDTemp";
  registerOwnGrid(ssdTemp, "SSDTemp", 0, kInitialSunshine, requireFreeGridIndex(freeGrid, "!\n"));

  createStatistic(evapStatistic, "potential_evaporation", "", kLayerDecimals, registry);
  createStatistic(evarStatistic, "real_evaporation", "", kLayerDecimals, registry);
  createStatistic(evrsStatistic, "snow_evaporation", "", kLayerDecimals, registry);
  createStatistic(rgexStatistic, "Global_Radiation_corrected_by_Exposition_", moduleName,
                  kRadiationDecimals, registry);
  createStatistic(cloudinessStatistic, "cloudiness", moduleName, kRadiationDecimals, registry);
}

// A cell belongs to this process if it has a zone and, where a region grid exists, carries this
// MPI rank. Without a region grid every cell with a zone counts.
bool verdunstungsmodellklasse::isDomainCell(int row, int col) const {
  if (zoneGrid[row][col] == nodata) return false;
  return mpiRegionGrid == nullptr || mpiRegionGrid[row][col] == mpiRank;
}

// Narrower than isDomainCell: while spinUpSwitch is on and a master grid exists, only master cells
// are computed. The remaining domain cells get their values through copyFromMasterCells.
bool verdunstungsmodellklasse::isComputedCell(int row, int col) const {
  if (!isDomainCell(row, col)) return false;
  return spinUpSwitch == 0 || masterHruGrid == nullptr || masterHruGrid[row][col] != nodata;
}

// Needs both grids linked and both values above zero. computeRealETFromSoilStorage uses a
// different test for lake water, with a ponding limit of 1 mm, so the two can disagree on a cell.
bool verdunstungsmodellklasse::isOpenWater(int row, int col) const {
  return lakeCodesGrid != nullptr && pondingGrid != nullptr && lakeCodesGrid[row][col] > 0.0 &&
         pondingGrid[row][col] > 0.0;
}

// Hands all tables to one FlushChain, the layered ones first; finish() has to follow the last of
// them.
void verdunstungsmodellklasse::flushStatistics() {
  if (flowControl == 0) return;
  FlushChain chain;
  for (std::size_t k = 0; k < etpStatistic.size(); ++k) {
    chain.flush(etpStatistic[k].table.get());
    chain.flush(eipStatistic[k].table.get());
    chain.flush(etrStatistic[k].table.get());
  }
  for (EtStatistic* statistic : {&rgexStatistic, &cloudinessStatistic, &evarStatistic,
                                 &evapStatistic, &evrsStatistic}) {
    chain.flush(statistic->table.get());
  }
  chain.finish();
}

// The model's own tables and grids are dropped only when flowControl is positive, but the base
// class teardown runs in either case and comes last.
void verdunstungsmodellklasse::deleteModule() {
  if (flowControl > 0) {
    // Clearing empties the vectors, so later loops over etpStatistic.size() or etrStatistic.size()
    // run zero times.
    for (auto* tables : {&etpStatistic, &etrStatistic, &eipStatistic}) tables->clear();
    for (EtStatistic* statistic : {&evapStatistic, &evarStatistic, &evrsStatistic,
                                   &rgexStatistic, &cloudinessStatistic}) {
      statistic->table.reset();
    }
    // The registry entry goes first, so that it never points to a freed matrix. Setting the index
    // to 0 makes a repeated teardown skip releaseGrid.
    auto release = [this](EtGrid& grid) {
      if (grid.index > 0) releaseGrid(grid.index);
      grid.index = 0;
      grid.grid.reset();
    };
    for (auto* grids : {&potTranspiration, &realTranspiration, &potInterceptionEvap}) {
      for (EtGrid& grid : *grids) release(grid);
    }
    for (EtGrid* grid : {&potentialEvaporation, &realEvaporation, &snowEvaporation,
                         &correctedRadiation, &cloudinessGrid, &ssdTemp}) {
      release(*grid);
    }
  }
  teilmodellklasse::deleteModule();
}
