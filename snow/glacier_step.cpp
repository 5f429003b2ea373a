// Glacier cells in the snow model's step: snow on the cell and on its
// glacierized part, then firn and ice melt; at the end of the step the
// glacier statistics, the mass balance and the glacier runoff of the
// subbasins through three linear storages.

#include <algorithm>
#include <cmath>

#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "snow/point_snow.h"
#include "snow/snow_model.h"

namespace {

// Debris values at or below this are no data.
constexpr double kNoDebris = -9998.0;
// Static glacier cells: code of ice and of firn in "ice_firn".
constexpr double kStaticIce = 1.0;
// glacierCell compares the grid value exactly with the two codes; a static cell with another value
// melts neither ice nor firn.
constexpr double kStaticFirn = 2.0;
// Tolerance of the end-of-day test of the evaluation day [h].
constexpr double kEndOfDay = 24.001;

}  // namespace

// Gives a potential rate that turns negative below T0. glacierCell applies it only to steps with T
// above T0.
double schneemodellklasse::glacierMeltRate(double degreeDayFactor, double radiationFactor,
                                           double radiation, double airTemperature) const {
  // [mm per step] degree-day methods 1 and 11, else melt factor with radiation.
  if (glacierMethod == 1 || glacierMethod == 11) {
    // With a factor of 6 mm per degree and day, 4 degrees above T0 and 24 steps a day, this gives
    // 6 * 4 / 24 = 1 mm.
    return degreeDayFactor * (airTemperature - T0) / stepsPerDay;
  }
  // Only MF is a daily value and divided by the steps. With MF 2.4, 24 steps, a radiation factor
  // of 0.0005, 400 W/m2 and 5 degrees above T0 the rate is (0.1 + 0.2) * 5 = 1.5 mm.
  return (MF / stepsPerDay + radiationFactor * radiation) * (airTemperature - T0);
}

// Treats the cell in two layers: first the snow, kept for the whole cell and, with dynamic
// methods, also for its glacierized part, then firn and ice. The second part is reached only in a
// step above T0 that leaves no solid snow on the glacier.
void schneemodellklasse::glacierCell(int row, int col) {
  const double T = temperature[row][col];  // [deg C]
  const double Gg = glacierRadiation != nullptr ? glacierRadiation[row][col] : 0.0;  // [W/m2]
  const bool glacierSnow = glacierSolidStorage.data != nullptr;
  double glacierSnowMeltOfStep = 0.0;  // Mg [mm]
  double* glacierSolid = glacierSnow ? &glacierSolidStorage.data[row][col] : nullptr;
  double* glacierLiquid = glacierSnow ? &glacierLiquidStorage.data[row][col] : nullptr;

  const auto releaseGlacierSnow = [&](double potentialMelt) {
    // Melt is limited by the solid snow there is. It moves to the liquid store first, so the pack
    // keeps its water until the holding capacity is exceeded.
    glacierSnowMeltOfStep = std::fmin(*glacierSolid, potentialMelt);
    *glacierLiquid += glacierSnowMeltOfStep;
    *glacierSolid -= glacierSnowMeltOfStep;
    // With 50 mm solid, 4 mm liquid, CWH 0.1 and a potential melt of 10 mm, the pack ends at 40 mm
    // solid and 14 mm liquid. It can hold 4 mm, so 10 mm leave as glacier snow melt.
    if (CWH * *glacierSolid < *glacierLiquid) {
      glacierSnowMelt.data[row][col] = *glacierLiquid - CWH * *glacierSolid;
      *glacierLiquid = CWH * *glacierSolid;
    }
  };

  if (glacierMethod != 13) {
    const double P = precipitationInput[row][col];  // [mm]
    const double s = snowShare(T, T0R, transzone, false);
    const double snow = s * P;
    const double rain = (1.0 - s) * P;
    // Despite its name the grid holds millimetres of snow, not a share; the mass balance adds it
    // to the rain as it is.
    snowFraction.data[row][col] = snow;
    rainFraction.data[row][col] = rain;
    solidStorage.data[row][col] += snow;
    liquidStorage.data[row][col] += rain;
    if (glacierSnow) {
      *glacierSolid += snow;
      *glacierLiquid += rain;
    }
    if (layeredSnowActive && snow > 0.0) updateSnowLayers(row, col, false, 1.0, snow, T);
    const double Mp = glacierMeltRate(DDFsnow, currentSnowRadiationFactor, Gg, T);  // [mm]
    if (T > T0 && totalStorage.data[row][col] > 0.0) meltAndRelease(row, col, Mp);
    if (glacierSnow && T > T0 && glacierTotalStorage.data[row][col] > 0.0) releaseGlacierSnow(Mp);
  } else {
    // Method 13 leaves the snow of the cell to the snow model's own method and then runs the point
    // model a second time for the glacierized part, with that part's own storages.
    snowCoverOfCell(row, col, 0.0);
    const bool energyBalanceMethod = hasEnergyBalance(snowMethod);
    // The point model works on locals, because the grids behind them exist only for methods with
    // an energy balance. The values are loaded before the call and written back after it.
    double pack = 0.0, surface = 0.0, sublimation = 0.0, balance = 0.0;
    if (energyBalanceMethod) {
      pack = glacierSnowTemperature.data[row][col];
      surface = glacierSurfaceTemperature.data[row][col];
      sublimation = glacierSnowEvaporation.data[row][col];
      if (heatTransferActive) balance = glacierEnergyBalance.data[row][col];
    }
    const double potentialMelt = runPointSnowModel(
        row, col, *glacierSolid, *glacierLiquid, glacierTotalStorage.data[row][col], pack,
        surface, sublimation, balance, 0.0, true);
    if (energyBalanceMethod) {
      glacierSnowTemperature.data[row][col] = pack;
      glacierSurfaceTemperature.data[row][col] = surface;
      glacierSnowEvaporation.data[row][col] = sublimation;
      if (heatTransferActive) glacierEnergyBalance.data[row][col] = balance;
    }
    releaseGlacierSnow(potentialMelt);
  }

  // Firn and ice melt once the glacier's snow is gone (the static methods
  // keep no snow on the glacierized part).
  if (!(T > T0) || (glacierSnow && *glacierSolid > 0.0)) return;
  // The debris value is a factor on the ice melt only: 0.4 leaves 40 percent of it. Firn and snow
  // are not scaled.
  const double debris = debrisOnGlaciers != nullptr && debrisOnGlaciers[row][col] > kNoDebris
                            ? debrisOnGlaciers[row][col]
                            : 1.0;
  const double Mg = glacierSnowMeltOfStep;
  // The snow melt of the step is taken off, as it has used part of the melt already. If the last 3
  // mm of snow melted and ice could melt 12 mm, 9 mm remain. The lower limit of 0 keeps a large
  // snow melt from making the rate negative.
  const double iceRate = std::max(
      0.0, debris * debrisScalingFactor * glacierMeltRate(DDFice, currentIceRadiationFactor, Gg, T) -
               Mg);
  const double firnRate =
      std::max(0.0, glacierMeltRate(DDFfirn, currentSnowRadiationFactor, Gg, T) - Mg);
  if (glacierMethod < 10) {
    const double code = glacierizedFraction[row][col];
    if (code == kStaticIce) iceMelt.data[row][col] = iceRate;
    if (code == kStaticFirn) firnMelt.data[row][col] += firnRate;
    return;
  }
  if (firnTotal.data[row][col] > 0.0) {
    // Firn melt is what the firn gave; firn melt beyond it melts ice, so
    // the step melts the firn rate in all.
    const double beyondFirn = takeFromFirn(row, col, firnRate);  // [mm]
    // With 5 mm of firn and a firn rate of 8 mm, beyondFirn is 3: the firn gives 5 mm and the ice
    // 3 mm.
    firnMelt.data[row][col] += firnRate - beyondFirn;
    iceMelt.data[row][col] += beyondFirn;
  } else {
    iceMelt.data[row][col] = iceRate;
    // Takes nothing, but turns nodata layers into 0 and renews the sums, so that a newly
    // glacierized cell gets a usable firn column.
    takeFromFirn(row, col, 0.0);
  }
}

// Empties the layers from level 1 upwards and returns what they could not supply. Layers of 2, 5
// and 10 mm asked for 4 mm become 0, 3 and 10, and the result is 0.
double schneemodellklasse::takeFromFirn(int row, int col, double amount) {
  double* levels = firnLevels[row][col];
  double rest = amount;  // [mm]
  for (int l = 1; l <= firn_levels; ++l) {
    if (levels[l] == nodata) levels[l] = 0.0;
    // The loop goes on instead of ending, so that nodata in the remaining layers is still set to 0
    // before the sum is formed.
    if (rest <= 0.0) continue;
    if (levels[l] >= rest) {
      levels[l] -= rest;
      rest = 0.0;
    } else {
      rest -= levels[l];
      levels[l] = 0.0;
    }
  }
  double sum = 0.0;
  for (int l = 1; l <= firn_levels; ++l) sum += levels[l];
  levels[0] = sum;
  firnTotal.data[row][col] = sum;
  return std::max(0.0, rest);
}

bool schneemodellklasse::isGlacierEvaluationStep(std::int64_t hour, std::int64_t day,
                                                 std::int64_t month) const {
  if (!dynamicGlaciers() || day != GMBEvalDay || month != GMBEvalMonth) return false;
  // Tells the day's last step from the others. With a 60-minute interval and minToIntEnd 0, hour
  // 24 gives 25 and passes, while hour 23 gives 24 and does not.
  return static_cast<double>(hour) + (timeInterval + minToIntEnd / kMinutesPerHour) /
                                         kMinutesPerHour >
         kEndOfDay;
}

void schneemodellklasse::addToSubbasin(SnowStatistic& s, int r, int c, int i, double value,
                                       double weight) {
  if (s.zones.empty()) return;
  if (s.table && !s.table->isOff()) {
    s.table->addValue(r, c, i, value, weight);
    return;
  }
  // A table that writes nothing still sums its subbasins: the glacier
  // runoff is formed from these sums.
  if (value == nodata) return;
  const double factor = relCellArea != nullptr && relCellArea[r][c] > nodata ? relCellArea[r][c] : 1.0;
  ZoneRecord& zone = s.zones[static_cast<std::size_t>(i)];
  zone.weight += weight;
  zone.areaWeight += weight * factor;
  // The field cellCount carries the weighted sum of the values here. A value of 10 with weight
  // 0.25 and area factor 2 adds 5 to it and 0.5 to areaWeight, so their quotient is 10 again.
  zone.cellCount += value * factor * weight;
}

// Has to run before the cells of a step are added. Tables that are switched off are cleared by
// hand, since addToSubbasin sums them too and the runoff would otherwise include earlier steps.
void schneemodellklasse::startGlacierStep() {
  for (SnowStatistic* s : {&firnMeltTable, &iceMeltTable, &snowOnIceMeltTable, &glacierMeltTable,
                           &storageWithoutGlaciersTable, &firnWETable, &massBalanceTable,
                           &massBalanceGlacierPartTable, &thawDepthTable}) {
    if (s->table && !s->table->isOff()) {
      s->table->startStep();
    } else {
      for (ZoneRecord& zone : s->zones) zone.weight = zone.areaWeight = zone.cellCount = 0.0;
    }
  }
}

void schneemodellklasse::accumulateGlacierStatistics() {
  if (thawDepthTable.table && thawDepth != nullptr) {
    forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
      if (zoneGrid[r][c] == nodata) return;
      // Cells of other ranks are left out, so that each rank adds only its own region.
      if (mpiRegionGrid != nullptr && mpiRegionGrid[r][c] != mpiRank) return;
      const int zone =
          zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])] : 0;
      thawDepthTable.table->addValue(r, c, zone, thawDepth[r][c], 1.0);
    });
  }
  if (!hasGlacierGrid()) return;
  const bool dynamic = glacierMethod > 10;
  const auto subbasinIndex = [&](int r, int c) {
    return subbasins.zoneIndexByCode[static_cast<std::size_t>(subbasinGrid[r][c])];
  };
  // Row order on the calling thread: the sums do not depend on threads.
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int r, int c) {
    if (zoneGrid[r][c] == nodata) return;
    if (mpiRegionGrid != nullptr && mpiRegionGrid[r][c] != mpiRank) return;
    const double u = std::clamp(glacierizedFraction[r][c], 0.0, 1.0);
    const int zone = zoneIndexByCode != nullptr ? zoneIndexByCode[static_cast<int>(zoneGrid[r][c])] : 0;
    if (zonalstatistic* t = storageWithoutGlaciersTable.table.get()) {
      // The glacierized share enters with 0, so the mean refers to the whole cell: 100 mm of snow
      // at u = 0.25 count as 75 mm.
      t->addValue(r, c, zone, solidStorage.data[r][c] + liquidStorage.data[r][c], 1.0 - u);
      t->addValue(r, c, zone, 0.0, u);
    }
    if (subbasinGrid[r][c] == nodata) return;
    const int i = subbasinIndex(r, c);
    const double snowMelt = glacierSnowMelt.data != nullptr ? glacierSnowMelt.data[r][c] : 0.0;
    const bool firnCell = dynamic && firnTotal.data[r][c] > 0.0;
    const auto add = [&](SnowStatistic& s, double value, double weight) {
      addToSubbasin(s, r, c, i, value, weight);
    };
    if (u > 0.0) {
      const double p = firnCell ? 1.0 : 0.0;
      // Snow melt on a cell with firn is booked as firn melt, otherwise in the snow-on-ice table,
      // so it appears in one of the two and is not counted twice.
      add(firnMeltTable, p * snowMelt + firnMelt.data[r][c], u);
      add(firnMeltTable, 0.0, 1.0 - u);
      add(iceMeltTable, iceMelt.data[r][c], u);
      add(iceMeltTable, 0.0, 1.0 - u);
      add(snowOnIceMeltTable, (1.0 - p) * snowMelt, u);
      add(snowOnIceMeltTable, 0.0, 1.0 - u);
    } else {
      // Ice-free cells add zeros with full weight, which makes the table means refer to the whole
      // subbasin. routeGlacierRunoff relies on this when it divides by the glacier share.
      add(firnMeltTable, 0.0, 1.0);
      add(iceMeltTable, 0.0, 1.0);
      add(snowOnIceMeltTable, 0.0, 1.0);
    }
    if (!dynamic) return;
    if (u > 0.0) {
      double& balance = glacierMassBalance.data[r][c];  // [mm]
      // The slides of the step have counted the snow they took from and
      // brought to the glacierized part already.
      balance += snowFraction.data[r][c] + rainFraction.data[r][c] - snowMelt -
                 firnMelt.data[r][c] - iceMelt.data[r][c];
      balance -= glacierSnowEvaporation.data[r][c];
      add(firnWETable, firnTotal.data[r][c], u);
      add(firnWETable, 0.0, 1.0 - u);
      add(massBalanceTable, balance, u);
      add(massBalanceTable, 0.0, 1.0 - u);
      // No zeros for the ice-free part here, so the mean refers to the glacier area. In a subbasin
      // of four equal cells with one half glacierized at -800 mm, this table shows -800 and
      // massBalanceTable -100.
      add(massBalanceGlacierPartTable, balance, u);
    } else {
      add(firnWETable, 0.0, 1.0);
      add(massBalanceTable, 0.0, 1.0);
    }
  });
}

// Needs the subbasin sums of accumulateGlacierStatistics for the same step. Ice, firn and snow
// melt each pass their own linear storage, whose outflow is kept from step to step, and their sum
// becomes the total glacier melt of the subbasin.
void schneemodellklasse::routeGlacierRunoff() {
  if (!hasGlacierGrid()) return;
  const auto stepMean = [](const SnowStatistic& s, std::size_t i) {
    const ZoneRecord& z = s.zones[i];
    return z.areaWeight > 0.0 ? z.cellCount / z.areaWeight : 0.0;
  };
  for (std::size_t i = 1; i < glacierShare.size() && mpiRank == 0; ++i) {
    ZoneRecord& total = glacierMeltTable.zones[i];
    const ZoneRecord& ice = iceMeltTable.zones[i];
    // The ice table can lend its weights because each cell adds the same weights to the ice, firn
    // and snow-on-ice tables.
    total.weight = ice.weight;
    total.areaWeight = ice.areaWeight;
    total.cellCount = 0.0;
    const SubbasinGlacierShare& share = glacierShare[i];
    if (!share.hasGlacier) continue;
    const double f = share.share();
    if (f > 0.0) {
      const auto route = [&](double& q, double k, double melt) {
        // Dividing by f turns the subbasin mean into a depth on the glacier. With k = 10, q = 5, a
        // melt of 2 and f = 0.5, the new outflow is 5 * 0.905 + 0.095 * 4, about 4.9 mm.
        const double recession = std::exp(-1.0 / k);
        q = q * recession + (1.0 - recession) * melt / f;
      };
      route(Qice_els[i], kice_els, stepMean(iceMeltTable, i));
      route(Qfirn_els[i], kfirn_els, stepMean(firnMeltTable, i));
      route(Qsnow_els[i], ksnow_els, stepMean(snowOnIceMeltTable, i));
    } else {
      // Once the ice of a marked subbasin is gone there is no area to divide by, so the storages
      // are emptied.
      Qice_els[i] = Qfirn_els[i] = Qsnow_els[i] = 0.0;
    }
    // The factor f converts the outflow from a depth on the glacier back to one on the subbasin.
    total.cellCount = f * (Qice_els[i] + Qfirn_els[i] + Qsnow_els[i]) * ice.weight;
    if (totalRunoff != nullptr) {
      totalRunoff[0][i] = total.areaWeight > 0.0 ? total.cellCount / total.areaWeight : 0.0;
    }
  }
}
