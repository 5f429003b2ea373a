// The snow model's time step: the seasonal factors, then one parallel loop
// over the cells that runs the point snow model, releases the liquid water
// the snow cannot hold, moves tracers with it, counts snow days, ages the
// snow and refreshes the albedo.

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/step_state.h"
#include "core/tracer_definition.h"
#include "snow/snow_model.h"
#include "tables/landuse_record.h"

namespace {

// Steps longer than this [min] run a night and a day part.
constexpr double kLongestSingleCallStep = 720.0;
// Snow cover below which the land-use albedo applies at the start of the
// step, and below which a cell counts as snow-free at its end [mm].
constexpr double kAlbedoSnowThreshold = 2.5;
constexpr double kSnowDayThreshold = 5.0;
// Precipitation of a step that counts as fresh snow [mm].
constexpr double kFreshSnowPrecipitation = 1.0;
// Decay of the snow albedo with age [1/d], cold and warm.
constexpr double kAlbedoDecayCold = -0.12;
constexpr double kAlbedoDecayWarm = -0.05;

}  // namespace

PointSnowParameters schneemodellklasse::stepParameters() const {
  PointSnowParameters p;
  p.method = snowMethod;
  p.T0R = T0R;
  p.transzone = transzone;
  p.T0 = T0;
  p.CRFR = CRFR;
  p.C0 = C0;
  p.C1 = C1;
  p.C2 = C2;
  p.LWINcorr = LWINcorr;
  p.LWOUTcorr = LWOUTcorr;
  p.EnBalScaling = EnBalScaling;
  p.meltFactor = currentMeltFactor;
  p.stepMinutes = timeInterval;
  p.stepsPerDay = stepsPerDay;
  p.layeredSnow = layeredSnowActive;
  p.heatTransfer = heatTransferActive;
  return p;
}

void schneemodellklasse::runTimeStep(std::int64_t hour, std::int64_t day, std::int64_t month,
                                     std::int64_t year) {
  teilmodellklasse::runTimeStep(hour, day, month, year);
  if (flowControl == 0) return;
  const int d = static_cast<int>(day);
  const int m = static_cast<int>(month);
  currentMeltFactor = seasonalMeltFactor(d, m);
  currentSnowRadiationFactor = seasonalSnowRadiationFactor(d, m);
  currentIceRadiationFactor = seasonalIceRadiationFactor(d, m);
  computeDaylightFraction();
  for (SnowStatistic* statistic :
       {&snowOutflowTable, &meltOutflowTable, &snowStorageTable, &snowDaysTable, &snowAgeTable,
        &snowfallTable, &rainfallTable, &albedoTable, &snowTempTable, &surfTempTable,
        &inputMassTable, &mobileMassTable, &depositionTable}) {
    if (statistic->table) statistic->table->startStep();
  }
  startGlacierStep();
  for (TracerBlock& block : tracerBlocks) {
    if (block.statistics) block.statistics->startStep();
  }
  if (precipitationInput == nullptr) linkInputGrids();
  pointParameters_ = stepParameters();
  const bool dumping = dumpOptions.dumpMode && layeredSnowActive;
  std::vector<DumpReport> dumps(dumping ? static_cast<std::size_t>(lastRow - firstRow + 1) : 0);
  forEachCell(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (!takesPartInStep(row, col)) return;
    stepCell(row, col, d, m, static_cast<int>(year));
    if (dumping) checkSnowColumn(row, col, dumps[static_cast<std::size_t>(row - firstRow)]);
  });
  if (dumping) reportDumps(dumps);
}

void schneemodellklasse::carryStepState(step_state::Carried& carried) {
  if (flowControl == 0 || albedoInput == nullptr || timeInterval >= kMinutesPerDay) return;
  carried.grid(
      "albedo", albedoInput, firstRow, lastRow, ncols, nodata,
      [this](std::int64_t r, std::int64_t c) {
        const int row = static_cast<int>(r);
        const int col = static_cast<int>(c);
        return zoneGrid[row][col] != nodata && ownsCell(row, col);
      },
      range::fraction());
}

bool schneemodellklasse::takesPartInStep(int row, int col) const {
  if (zoneGrid[row][col] == nodata) return false;
  if (mpiRegionGrid != nullptr && mpiRegionGrid[row][col] != mpiRank) return false;
  // With response units only the master cells compute; the others copy them
  // at the end of the step.
  if (spinUpSwitch != 0 && masterHruGrid != nullptr && masterHruGrid[row][col] == nodata) {
    return false;
  }
  return true;
}

double schneemodellklasse::landuseAlbedo(int row, int col, int day, int month, int year) const {
  if (landuseTable == nullptr || landuseGrids.size() < 2 || landuseGrids[1] == nullptr) {
    return albedoInput[row][col];
  }
  const double position = landuseGrids[1][row][col];
  if (position < 1.0) return albedoInput[row][col];
  return landuseTable[static_cast<int>(position)].getAlbedoForDate(diagnostics, day, month, year, 1,
                                                                   elevation[row][col], row, col);
}

namespace {

double snowAlbedo(double minimum, double maximum, double airTemperature, double age) {
  const double k = airTemperature <= 0.0 ? kAlbedoDecayCold : kAlbedoDecayWarm;
  return minimum + (maximum - minimum) * std::exp(k * age);
}

}  // namespace

void schneemodellklasse::stepCell(int row, int col, int day, int month, int year) {
  const double T = temperature[row][col];                                       // [deg C]
  double storage = solidStorage.data[row][col] + liquidStorage.data[row][col];  // [mm]

  if (layeredSnowActive) {
    layeredLiquidWE[row][col][0] = 0.0;
    if (snowEvaporation != nullptr && snowEvaporation[row][col] > 0.0) {
      updateSnowLayers(row, col, false, 1.0, -snowEvaporation[row][col], T);
    }
  }
  snowOutflow.data[row][col] = 0.0;
  if (glacierSnowMelt.data != nullptr) glacierSnowMelt.data[row][col] = 0.0;
  meltOutflow.data[row][col] = 0.0;

  const double groundAlbedo = landuseAlbedo(row, col, day, month, year);
  albedoInput[row][col] = storage <= kAlbedoSnowThreshold
                              ? groundAlbedo
                              : snowAlbedo(ALBsnow_min, ALBsnow_max, T, snowAge.data[row][col]);

  double g = 0.0;  // glacierized fraction [-]
  if (glacierizedFraction != nullptr) {
    g = std::clamp(glacierizedFraction[row][col], 0.0, 1.0);
    firnMelt.data[row][col] = 0.0;
    iceMelt.data[row][col] = 0.0;
    if (glacierizedCellsOld.data != nullptr) {
      glacierizedCellsOld.data[row][col] = glacierizedFraction[row][col];
    }
  }
  if (g > 0.0) {
    glacierCell(row, col);
  } else {
    snowOnGlacierFreeCell(row, col, storage);
  }

  storage = solidStorage.data[row][col] + liquidStorage.data[row][col];
  const double P = precipitationInput[row][col];  // [mm] raised by deposition
  snowDays.data[row][col] = storage > kSnowDayThreshold ? 1.0 / stepsPerDay : 0.0;
  double& age = snowAge.data[row][col];  // [d]
  const bool freshSnow =
      !(T > T0R + transzone || P <= kFreshSnowPrecipitation || storage <= kSnowDayThreshold);
  age = freshSnow ? 0.0 : age + 1.0 / stepsPerDay;
  albedoInput[row][col] =
      storage <= kSnowDayThreshold ? groundAlbedo : snowAlbedo(ALBsnow_min, ALBsnow_max, T, age);
  totalStorage.data[row][col] = storage;
  if (glacierTotalStorage.data != nullptr) {
    glacierTotalStorage.data[row][col] =
        glacierSolidStorage.data[row][col] + glacierLiquidStorage.data[row][col];
  }

  if (snowFreeDays != nullptr) {
    updatePermafrostThaw(storage, Max_SWE_SnowFree, Min_Snow_Age_Refreeze, stepsPerDay,
                         thawCoefficient[row][col], snowFreeDays[row][col], snowCoverDays[row][col],
                         thawDepth[row][col]);
    if (rootDepth != nullptr && rootDepth[row][col] > thawDepth[row][col]) {
      rootDepth[row][col] = thawDepth[row][col];
    }
  }
}

void schneemodellklasse::snowOnGlacierFreeCell(int row, int col, double storageBefore) {
  tracersIn(row, col, storageBefore);
  const double c = canopyUnloadSolid != nullptr ? canopyUnloadSolid[row][col] : 0.0;  // [mm]
  snowCoverOfCell(row, col, c);
  if (glacierSolidStorage.data != nullptr) {
    glacierSolidStorage.data[row][col] = 0.0;
    glacierLiquidStorage.data[row][col] = 0.0;
    glacierTotalStorage.data[row][col] = 0.0;
  }
  tracersOut(row, col);
}

double schneemodellklasse::runPointSnowModel(int row, int col, double& solid, double& liquid,
                                             double& total, double& pack, double& surface,
                                             double& sublimation, double& balance,
                                             double extraSnowfall, bool glacierPart) {
  double share = 0.0;
  if (timeInterval <= kLongestSingleCallStep) {
    return pointSnowModel(row, col, share, solid, liquid, temperature[row][col], 1.0,
                          extraSnowfall, total, pack, surface, sublimation, balance, glacierPart);
  }
  // A long step falls as snow and rain by the night's and the day's
  // temperature in turn, each part taking its share of the step's
  // precipitation. The step's snow and rain are what the two parts put
  // into the storages together, so that the snow and rain tables report
  // what the cover took in. The deposition methods raise the precipitation
  // part by part: both parts split the step's own precipitation, and the
  // step's raised precipitation is their weighted sum. What the energy
  // balance sublimates or condenses in either part adds up to the step's.
  const bool raises = !glacierPart && readsDepositionIndex(snowMethod);
  const double f[2] = {solar.nightFraction, solar.daylightFraction};  // [-]
  const double partTemperature[2] = {nightTemperature[row][col], temperature[row][col]};
  const double P = precipitationInput[row][col];  // [mm] before deposition
  double potentialMelt = 0.0;                     // [mm]
  double snow = 0.0, rain = 0.0, raised = 0.0;    // [mm] of the step
  double stepSublimation = 0.0;                   // [mm]
  for (int part = 0; part < 2; ++part) {
    if (raises) precipitationInput[row][col] = P;
    // The night starts from the value the step brings, the day from none.
    double partSublimation = part == 0 ? sublimation : 0.0;  // [mm]
    potentialMelt += pointSnowModel(row, col, share, solid, liquid, partTemperature[part],
                                    f[part], extraSnowfall, total, pack, surface,
                                    partSublimation, balance, glacierPart);
    stepSublimation += partSublimation;
    snow += f[part] * snowFraction.data[row][col];
    rain += f[part] * rainFraction.data[row][col];
    raised += f[part] * precipitationInput[row][col];
  }
  sublimation = stepSublimation;
  if (!glacierPart) {
    snowFraction.data[row][col] = snow;
    rainFraction.data[row][col] = rain;
  }
  if (raises) precipitationInput[row][col] = raised;
  return potentialMelt;
}

void schneemodellklasse::snowCoverOfCell(int row, int col, double extraSnowfall) {
  const bool energyBalanceMethod = hasEnergyBalance(snowMethod);
  double pack = 0.0;         // [K]
  double surface = 0.0;      // [K]
  double sublimation = 0.0;  // [mm]
  double balance = 0.0;      // [W/m2]
  if (energyBalanceMethod) {
    pack = snowTemperature.data[row][col];
    surface = surfaceTemperature.data[row][col];
    if (snowEvaporation != nullptr) sublimation = snowEvaporation[row][col];
    if (heatTransferActive) balance = energyBalance.data[row][col];
  }
  double& solid = solidStorage.data[row][col];
  double& liquid = liquidStorage.data[row][col];
  double& total = totalStorage.data[row][col];
  const double potentialMelt = runPointSnowModel(row, col, solid, liquid, total, pack, surface,
                                                 sublimation, balance, extraSnowfall, false);
  if (energyBalanceMethod) {
    snowTemperature.data[row][col] = pack;
    surfaceTemperature.data[row][col] = surface;
    if (snowEvaporation != nullptr) snowEvaporation[row][col] = sublimation;
    if (heatTransferActive) energyBalance.data[row][col] = balance;
  }
  meltAndRelease(row, col, potentialMelt);
}

void schneemodellklasse::meltAndRelease(int row, int col, double potentialMelt) {
  // Melt becomes liquid water; what the snow cannot hold leaves the cover.
  double& solid = solidStorage.data[row][col];
  double& liquid = liquidStorage.data[row][col];
  const double melt = std::fmin(solid, potentialMelt);  // [mm]
  liquid += melt;
  solid -= melt;
  if (CWH * solid < liquid) {
    const double outflow = liquid - CWH * solid;  // [mm]
    snowOutflow.data[row][col] = outflow;
    if (melt > 0.0) meltOutflow.data[row][col] = outflow;
    liquid = CWH * solid;
  }
  if (layeredSnowActive && melt > 0.0) {
    updateSnowLayers(row, col, false, 1.0, -melt, temperature[row][col]);
    layeredLiquidWE[row][col][0] += melt;
  }
  if (layeredSnowActive && layeredSolidWE != nullptr) releaseBesidesLayers(row, col, melt);
}

void schneemodellklasse::releaseBesidesLayers(int row, int col, double melt) {
  // The layered pack holds the cover's snow and liquid water, and the soil
  // column moves the water through it; what else the cover took in this
  // step (rain, melt, the water of layers that vanished) leaves the cover
  // now and reaches the top of the column.
  double& solid = solidStorage.data[row][col];
  double& liquid = liquidStorage.data[row][col];
  double packSolid = 0.0;   // [mm]
  double packLiquid = 0.0;  // [mm]
  for (int k = 1; k <= snowLayerLimits.layerCount(); ++k) {
    packSolid += layeredSolidWE[row][col][k];
    packLiquid += layeredLiquidWE[row][col][k];
  }
  const double outflow = std::max(
      0.0, snowOutflow.data[row][col] + solid + liquid - packSolid - packLiquid);  // [mm]
  snowOutflow.data[row][col] = outflow;
  meltOutflow.data[row][col] = melt > 0.0 ? outflow : 0.0;
  solid = packSolid;
  liquid = packLiquid;
}

double schneemodellklasse::pointSnowModel(int row, int col, double& snowShareOut, double& solid,
                                          double& liquid, double airTemperature,
                                          double stepFraction, double extraSnowfall, double& total,
                                          double& packTemperature, double& surfaceTemperatureValue,
                                          double& sublimation, double& energyBalanceValue,
                                          bool glacierPart) {
  const PointSnowParameters& p = pointParameters_;
  PointSnowInputs in;
  in.precipitation = precipitationInput[row][col];
  if (depositionIndex != nullptr) in.depositionIndex = depositionIndex[row][col];
  in.onOpenWater = lakeFlowControl != 0 && lakeCodes != nullptr && pondingStorage != nullptr &&
                   lakeCodes[row][col] > 0.0 && pondingStorage[row][col] > 0.0;
  in.extraSnowfall = extraSnowfall;
  in.snowfall = snowFraction.data[row][col];
  in.rainfall = rainFraction.data[row][col];
  if (windSpeed != nullptr) in.windSpeed = windSpeed[row][col];
  if (vaporPressure != nullptr) in.vaporPressure = vaporPressure[row][col];
  if (hasEnergyBalance(snowMethod)) {
    in.relativeHumidity = airHumidity[row][col];
    in.cloudiness = cloudiness[row][col];
    in.globalRadiation = globalRadiation[row][col];
    in.albedo = albedoInput[row][col];
    in.elevation = elevation[row][col];
    if (surfaceTemperatureInput != nullptr) {
      in.hasSurfaceTemperature = true;
      in.surfaceTemperature = surfaceTemperatureInput[row][col];
    }
    if (canopyLongwave != nullptr) {
      in.hasCanopyLongwave = true;
      in.canopyLongwave = canopyLongwave[row][col];
    }
  }
  if (radiationCorrection != nullptr) {
    in.hasRadiationCorrection = true;
    in.radiationCorrection = radiationCorrection[row][col];
  }
  PointSnowState s{solid,
                   liquid,
                   total,
                   packTemperature,
                   surfaceTemperatureValue,
                   sublimation,
                   energyBalanceValue};
  SnowLayerChanges layers;
  const double melt = pointSnow(p, in, s, airTemperature, stepFraction, glacierPart, &layers);

  snowShareOut = snowShare(airTemperature, T0R, transzone, in.onOpenWater);
  if (!glacierPart) {
    precipitationInput[row][col] = in.precipitation;
    snowFraction.data[row][col] = in.snowfall;
    rainFraction.data[row][col] = in.rainfall;
  }
  solid = s.solid;
  liquid = s.liquid;
  total = s.total;
  packTemperature = s.packTemperature;
  surfaceTemperatureValue = s.surfaceTemperature;
  sublimation = s.sublimation;
  energyBalanceValue = s.energyBalance;
  for (int i = 0; i < layers.count; ++i) {
    const SnowLayerChanges::Change& change = layers.changes[static_cast<std::size_t>(i)];
    updateSnowLayers(row, col, glacierPart, change.stepFraction, change.amount,
                     temperature[row][col]);
  }
  return melt;
}

void schneemodellklasse::tracersIn(int row, int col, double storage) {
  if (tracerCount == 0 || tracerDefinitions == nullptr) return;
  const double P = precipitationInput[row][col];  // [mm]
  for (int i = 1; i <= tracerCount; ++i) {
    const TracerDefinition& tracer = tracerDefinitions[i];
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
    double& store = block.storage[row][col];
    if (tracer.radioactive == 1) store *= tracer.decayFactor;
    if (P <= 0.0) continue;
    const GridMatrix input = tracerInputs[static_cast<std::size_t>(i)];
    const double concentration = input != nullptr ? input[row][col] : 0.0;
    if (tracer.evaporating == 0) {
      store += P * concentration;  // the store keeps mass
    } else {
      store = mixConcentrations(store, concentration, storage, P);
    }
  }
}

void schneemodellklasse::tracersOut(int row, int col) {
  if (tracerCount == 0 || tracerDefinitions == nullptr) return;
  const double outflow = snowOutflow.data[row][col];  // [mm]
  const double W = outflow + liquidStorage.data[row][col] + solidStorage.data[row][col];
  for (int i = 1; i <= tracerCount; ++i) {
    const TracerDefinition& tracer = tracerDefinitions[i];
    TracerBlock& block = tracerBlocks[static_cast<std::size_t>(i)];
    double& store = block.storage[row][col];
    if (tracer.evaporating != 0) {
      block.flux[row][col] = store;
      continue;
    }
    const double released =  // [mass]
        W > 0.0 ? std::fmin(outflow * tracer.maxConc, store * outflow / W) : 0.0;
    store -= released;
    block.flux[row][col] = outflow > 0.0 ? released / outflow : 0.0;
  }
}
