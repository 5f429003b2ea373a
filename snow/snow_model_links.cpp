// The snow model's links with the other sub-models, made by the run set-up
// after construction; the seasonal factors, the saturation vapour pressure
// over ice, the statistics flush and the release.

#include <cmath>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/tracer_definition.h"
#include "core/zonal_statistic.h"
#include "snow/point_snow.h"
#include "snow/snow_model.h"
#include "tables/layered_snow_properties.h"

namespace {

// Third name of a two-name lookup: no grid has it.
const char* const kNoGridName = "ungueltiger_Name";

}  // namespace

void schneemodellklasse::setRadiationCorrectionLink(GridMatrix correction) {
  if (flowControl != 0) radiationCorrection = correction;
}

GridMatrix schneemodellklasse::getSolidSnowStorage() const {
  return flowControl != 0 ? solidStorage.data : nullptr;
}

void schneemodellklasse::setTotalRunoffLink(double** runoff) {
  if (flowControl == 0) return;
  totalRunoff = runoff;
  statusWord = 1;
}

int schneemodellklasse::getSnowMethod() const { return flowControl > 0 ? snowMethod : 0; }

double schneemodellklasse::seasonalFactor(double mean, double amplitude, int day, int month) const {
  // The day number multiplies the length of the current month by the
  // number of months before it (1 March gives 63, 31 December 372).
  const int dayNumber = month == 1 ? day : day + (month - 1) * daysPerMonth[month];
  return mean + amplitude * std::sin((dayNumber + seasonDayShift) * seasonFrequency);
}

double schneemodellklasse::seasonalMeltFactor(int day, int month) const {
  return seasonalFactor(meltFactorMean, meltFactorAmplitude, day, month);
}

double schneemodellklasse::seasonalIceRadiationFactor(int day, int month) const {
  return seasonalFactor(iceRadiationFactorMean, iceRadiationFactorAmplitude, day, month);
}

double schneemodellklasse::seasonalSnowRadiationFactor(int day, int month) const {
  return seasonalFactor(snowRadiationFactorMean, snowRadiationFactorAmplitude, day, month);
}

double schneemodellklasse::saturationVapourPressureIce(double temperature) const {
  return tetensSaturationOverIce(temperature);
}

void schneemodellklasse::linkLakeModel(const std::string& section) {
  if (isGridPresent("lake_codes", false) == 0) {
    writeEntry(diagnostics, "INFO: no LAKE-grid was found in ", moduleName, "\n",
               "Lake modelling is switched off for ", moduleName, ".");
    return;
  }
  openControlFile();
  findSection(section, true);
  readValue(lakeFlowControl, "flow control parameter for ", range::between(0, 1));
  if (spinUpSwitch != 0) {
    // Cells copy their response unit's master: lakes cannot be kept apart.
    lakeFlowControl = 0;
  } else if (lakeFlowControl != 0) {
    lakeCodes = requiredGrid("lake_codes");
    pondingStorage = optionalGrid("ponding_storage");
    if (pondingStorage == nullptr) pondingStorage = optionalGrid("ponding_storage_top");
    if (pondingStorage == nullptr) {
      throwFatal(diagnostics, 28, "FATAL: \n\n=======================================\n",
                 "!!!! ERROR !!!! \n\n",
                 "\nLAKE-grid was found, but no POND-Grid. For using lakes,",
                 "\nboth grids as well as the MAXPOND grid must be present.",
                 "\n\n=======================================\n");
    }
  }
  if (!closeFile(controlFile)) {
    throwFatal(diagnostics, 11, "FATAL: error closing ", controlFilePath,
               "after reading initialization method for ", section);
  }
}

void schneemodellklasse::setCanopySnowInput(bool fromCanopy) {
  if (flowControl == 0) return;
  snowInputFromInterception = fromCanopy;
  if (precipitationInput == nullptr) linkInputGrids();
}

void schneemodellklasse::linkInputGrids() {
  const GridRegistry& registry = *gridRegistry;
  // The forcing passes the door of the meteorological inputs; below a
  // canopy the interception model's grids stand in for it.
  precipitationInput = takeMeteoInput(
      snowInputFromInterception ? findFirstGridOf3("throughfall0", "precipitation", kNoGridName)
                                : getGridIndex("precipitation"),
      MeteoQuantity::precipitation);
  canopyUnloadSolid = optionalGrid("Snow_canopy_unload_solid");
  canopyLongwave = optionalGrid("Snow_canopy_IR_radiation");
  if (snowMethod != 1 && snowMethod != 8 && snowMethod != 9 && snowMethod != 10) {
    windSpeed = takeMeteoInput(findFirstGridOf3("Snow_canopy_wind", "wind_speed", kNoGridName),
                               MeteoQuantity::windSpeed);
  }
  if (hasEnergyBalance(snowMethod)) {
    // Below a canopy the interception model passes the air humidity on.
    airHumidity = takeMeteoInput(findFirstGridOf3("Snow_canopy_rh", "air_humidity", kNoGridName),
                                 MeteoQuantity::relativeHumidity);
    globalRadiation =
        registry[findFirstGridOf3("Snow_canopy_rad", "AspectCorrectedGlobalRadiation", kNoGridName)]
            .data;
  }
  temperature = takeMeteoInput(findFirstGridOf4("Snow_canopy_temperature", "corr_temperature",
                                                "temperature", "temperature_14"),
                               MeteoQuantity::airTemperature);
}

void schneemodellklasse::linkLayeredSnowModel(bool active,
                                              const LayeredSnowProperties* propertyTable,
                                              double freshSnowTemperatureOffset) {
  layeredSnowActive = active;
  if (active) {
    snowPropertyTable = propertyTable;
    // Fresh snow fills the layers of the first snow type up to their
    // thickness, at the type's density (nominalSnowDensity).
    snowLayerLimits = {};
    if (propertyTable != nullptr && propertyTable->types.size() > 1) {
      const SoilTypeRecord& type = propertyTable->types[1];
      const auto n = static_cast<std::size_t>(type.layerCount);
      if (type.thickness.size() > n && type.DryDensity.size() > n && type.theta_sat.size() > n) {
        snowLayerLimits.maxThickness.assign(type.thickness.begin(),
                                            type.thickness.begin() + static_cast<long>(n) + 1);
        snowLayerLimits.freshDensity.resize(n + 1);
        for (std::size_t k = 0; k <= n; ++k) {
          snowLayerLimits.freshDensity[k] = nominalSnowDensity(type, static_cast<int>(k));
        }
      }
    }
    layeredSolidWE = requiredStack("SnowWaterEquivalentSolid");
    layeredLiquidWE = requiredStack("SnowWaterEquivalentLiquid");
    snowLayerThickness = requiredStack("SnowLayerThickness");
    snowLayerDensity = requiredStack("SnowDensity");
    upperIndexSnow = requiredGrid("upperIndexSnow");
    if (heatTransferActive) snowLayerTemperature = requiredStack("Temperature_Stack_Snow");
  }
  dTOffsetFreshSnow = freshSnowTemperatureOffset;
}

void schneemodellklasse::setDumpOptions(bool dumpMode, bool closeAfterDump, bool repairAfterDump,
                                        std::int64_t maxDumpFiles) {
  dumpOptions = {dumpMode, closeAfterDump, repairAfterDump, maxDumpFiles};
}

void schneemodellklasse::createTracerGrids(int& error, int count, TracerDefinition* definitions,
                                           StatisticsRegistry* statisticsRegistry,
                                           int registrySize) {
  error = 0;
  if (flowControl == 0) return;
  teilmodellklasse::createTracerGrids(error, count, definitions, statisticsRegistry, registrySize);
  if (error != 0) return;
  storeFailure(error, [&] {
    // The water entering the snow cover carries its own concentration:
    // the throughfall that of the interception model, the precipitation
    // that of the irrigation water where there is irrigation, else of the
    // input.
    tracerInputs.assign(static_cast<std::size_t>(tracerCount) + 1, nullptr);
    for (int n = 1; n <= tracerCount; ++n) {
      tracerInputs[static_cast<std::size_t>(n)] = tracerInputOfWater(precipitationInput, n);
    }
  });
}

void schneemodellklasse::releaseTracerGrids() {
  if (flowControl != 0) teilmodellklasse::releaseTracerGrids();
}

void schneemodellklasse::writeStatistics() {
  FlushChain chain;
  for (SnowStatistic* statistic :
       {&snowOutflowTable, &meltOutflowTable, &snowStorageTable, &snowDaysTable, &snowAgeTable,
        &snowfallTable, &rainfallTable, &albedoTable, &snowTempTable, &surfTempTable,
        &inputMassTable, &mobileMassTable, &depositionTable, &storageWithoutGlaciersTable,
        &firnMeltTable, &iceMeltTable, &snowOnIceMeltTable, &glacierMeltTable, &firnWETable,
        &massBalanceTable, &massBalanceGlacierPartTable, &thawDepthTable}) {
    chain.flush(statistic->table.get());
  }
  for (TracerBlock& block : tracerBlocks) chain.flush(block.statistics.get());
  chain.finish();
}

void schneemodellklasse::deleteModule() {
  // A section that cannot be stored does not keep the rest from being
  // released; its code follows at the end.
  FlushChain chain;
  if (flowControl > 0) {
    // The glacier storages go to the storage content file behind the
    // sections of the other sub-models.
    if (statusWord != 0) chain.run([&] { writeStorageContent(true); });
    for (SnowStatistic* statistic :
         {&snowOutflowTable, &meltOutflowTable, &snowStorageTable, &snowDaysTable, &snowAgeTable,
          &snowfallTable, &rainfallTable, &albedoTable, &snowTempTable, &surfTempTable,
          &inputMassTable, &mobileMassTable, &depositionTable, &storageWithoutGlaciersTable,
          &firnMeltTable, &iceMeltTable, &snowOnIceMeltTable, &glacierMeltTable, &firnWETable,
          &massBalanceTable, &massBalanceGlacierPartTable, &thawDepthTable}) {
      statistic->table.reset();
      statistic->zones.clear();
    }
    releaseGrids();
  }
  modelobject::deleteModule();
  chain.finish();
}
