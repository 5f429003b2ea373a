// The yearly glacier update of the dynamic glacier methods, at the end of
// the evaluation day: this year's snow on the glaciers becomes the youngest
// firn level while the oldest leaves the firn store, snow deeper than the
// limit beside a glacier joins it or starts a new glacier cell; then each
// glacier's balance changes its volume and area, the mass balance of area
// that left a glacier goes to its remaining cells, the subbasins' glacier
// shares are counted again and the balance reference starts anew. Where a
// cell's glacierized share changed, the snow and firn of the share that
// changed hands go to the part that takes it over, and the glacier runoff
// stores keep their water over the subbasin's new glacierized area.

#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "snow/snow_model.h"

void schneemodellklasse::computeGlacierBalance() {
  if (dynamicGlaciers()) glacierList.computeGlacierBalance();
  // One line on the error stream, apart from the diagnostics file, for
  // every band distribution that needed its fifth pass.
  for (int n = glacierList.takeFifthPasses(); n > 0; --n) {
    std::fputs("error: could not remove or add the required number of cells for the glacier\n",
               stderr);
  }
}

void schneemodellklasse::spreadLostMassBalance(int code) {
  if (dynamicGlaciers()) glacierList.spreadLostMassBalance(code);
}

void schneemodellklasse::pushSnowIntoGlacier(int row, int col, double excess, double f,
                                             bool newGlacierCell) {
  // The excess leaves the free part and joins the glacierized part; the
  // amounts are per area of each part.
  double& T = totalStorage.data[row][col];
  double& S = solidStorage.data[row][col];
  double& L = liquidStorage.data[row][col];
  const double toGlacier = (1.0 - f) / f;
  const double solidShare = T != 0.0 ? S / T : 0.0;
  const double liquidShare = T != 0.0 ? L / T : 0.0;
  glacierTotalStorage.data[row][col] += excess * toGlacier;
  glacierSolidStorage.data[row][col] += excess * solidShare * toGlacier;
  glacierLiquidStorage.data[row][col] += excess * liquidShare * toGlacier;
  T -= excess;
  S -= excess * solidShare;
  L -= excess * liquidShare;
  glacierMassBalance.data[row][col] += excess;
  if (!layeredSnowActive) return;
  double temperatureOfLayers = 0.0;  // [deg C]
  if (newGlacierCell && heatTransferActive && snowLayerTemperature != nullptr) {
    const int upper = static_cast<int>(upperIndexSnow[row][col]);
    temperatureOfLayers =
        snowLayerTemperature[row][col][static_cast<int>((upper + snowLayerLimits.layerCount()) * 0.5)];
  }
  updateSnowLayers(row, col, false, 1.0, -excess, temperatureOfLayers);
}

void schneemodellklasse::glacierUpdateCell(int row, int col) {
  double* levels = firnLevels[row][col];
  const double f = glacierizedFraction[row][col];
  const double X = totalStorage.data[row][col] - maxSnowPackToCreateGlacier;  // [mm]
  if (f > 0.0) {
    if (f < 1.0) {
      if (X > 0.0) pushSnowIntoGlacier(row, col, X, f, false);
    } else {
      totalStorage.data[row][col] = 0.0;
      solidStorage.data[row][col] = 0.0;
      liquidStorage.data[row][col] = 0.0;
    }
    glacierCodesOld.data[row][col] = glacierCodes[row][col];
    // The oldest level leaves the firn store; this year's snow on the
    // glacier becomes the youngest level.
    double total = 0.0;  // [mm]
    for (int k = firn_levels - 1; k >= 1; --k) {
      levels[k + 1] = levels[k];
      total += levels[k + 1];
    }
    levels[1] = glacierTotalStorage.data[row][col];
    total += levels[1];
    levels[0] = total;
    firnTotal.data[row][col] = total;
    glacierTotalStorage.data[row][col] = 0.0;
    glacierSolidStorage.data[row][col] = 0.0;
    glacierLiquidStorage.data[row][col] = 0.0;
    return;
  }
  if (!(X > 0.0)) return;
  // A new glacier cell: its code comes from the rebuild of the list.
  if (glacierCodes[row][col] < 0.0) {
    glacierCodes[row][col] = -1.0;
  } else {
    glacierCodesOld.data[row][col] = glacierCodes[row][col];
  }
  glacierizedFraction[row][col] = relSizeNewGlacier;
  glacierizedCellsOld.data[row][col] = relSizeNewGlacier;
  glacierTotalStorage.data[row][col] = totalStorage.data[row][col];
  glacierLiquidStorage.data[row][col] = liquidStorage.data[row][col];
  glacierSolidStorage.data[row][col] = solidStorage.data[row][col];
  pushSnowIntoGlacier(row, col, X, relSizeNewGlacier, true);
  const double firn = glacierTotalStorage.data[row][col];  // [mm]
  for (int k = 2; k <= firn_levels; ++k) levels[k] = 0.0;
  levels[1] = firn;
  levels[0] = firn;
  firnTotal.data[row][col] = firn;
  glacierTotalStorage.data[row][col] = 0.0;
  glacierSolidStorage.data[row][col] = 0.0;
  glacierLiquidStorage.data[row][col] = 0.0;
  glacierMassBalance.data[row][col] = firn;
  oldGlacierMassBalance.data[row][col] = firn;
}

namespace {

// A glacierized share as the parts of a cell use it [-].
double clampedShare(double f) { return std::clamp(f, 0.0, 1.0); }

}  // namespace

void schneemodellklasse::moveWaterOfResizedShare(int row, int col, double before,
                                                 double after) {
  double* levels = firnLevels[row][col];
  const auto firnLevel = [&](int k) { return levels[k] == nodata ? 0.0 : levels[k]; };
  double& S = solidStorage.data[row][col];   // [mm] per area of the free part
  double& L = liquidStorage.data[row][col];  // [mm] per area of the free part
  const double solidBefore = S;              // [mm]
  const bool glacierSnow = glacierTotalStorage.data != nullptr;
  double unused = 0.0;
  // [mm] per area of the glacierized part
  double& GS = glacierSnow ? glacierSolidStorage.data[row][col] : unused;
  double& GL = glacierSnow ? glacierLiquidStorage.data[row][col] : unused;
  double firn = 0.0;  // [mm] per area of the glacierized part
  for (int k = 1; k <= firn_levels; ++k) firn += firnLevel(k);
  if (after < before) {
    // The free part takes over the lost share with its firn (as solid
    // snow) and the snow on it; per area of the glacierized part nothing
    // changes, and a cell whose ice is gone keeps no firn or glacier snow.
    const double lost = before - after;  // [-]
    S = ((1.0 - before) * S + lost * (firn + GS)) / (1.0 - after);
    L = ((1.0 - before) * L + lost * GL) / (1.0 - after);
    if (after <= 0.0) {
      for (int k = 0; k <= firn_levels; ++k) levels[k] = 0.0;
      GS = GL = 0.0;
    }
  } else {
    // The glacierized part takes over the gained share with the snow on
    // it; its firn spreads over the larger area.
    const double gained = after - before;  // [-]
    GS = (before * GS + gained * S) / after;
    GL = (before * GL + gained * L) / after;
    double total = 0.0;  // [mm]
    for (int k = 1; k <= firn_levels; ++k) {
      levels[k] = before * firnLevel(k) / after;
      total += levels[k];
    }
    levels[0] = total;
    if (after >= 1.0) S = L = 0.0;
  }
  totalStorage.data[row][col] = S + L;
  if (glacierSnow) glacierTotalStorage.data[row][col] = GS + GL;
  firnTotal.data[row][col] = levels[0];
  if (layeredSnowActive && S != solidBefore) {
    updateSnowLayers(row, col, false, 1.0, S - solidBefore, 0.0);
  }
}

void schneemodellklasse::keepGlacierRunoffWater(const std::vector<double>& sharesBefore) {
  // A store holds its outflow times a fixed factor per glacierized area;
  // over the new area the same water gives the outflow scaled by the
  // ratio of the areas. A subbasin whose ice is all gone has no area to
  // keep it over.
  for (std::size_t i = 1; i < glacierShare.size() && i < sharesBefore.size(); ++i) {
    if (!glacierShare[i].hasGlacier) continue;
    const double before = sharesBefore[i];
    const double after = glacierShare[i].share();
    if (!(before > 0.0 && after > 0.0) || before == after) continue;
    const double scale = before / after;
    Qice_els[i] *= scale;
    Qfirn_els[i] *= scale;
    Qsnow_els[i] *= scale;
  }
}

void schneemodellklasse::updateGlaciers() {
  if (!dynamicGlaciers()) return;
  // Cells in row order on the calling thread, before the list is rebuilt.
  forEachCellInRowOrder(firstRow, lastRow, validColumnRange, ncols, [&](int row, int col) {
    if (zoneGrid[row][col] == nodata) return;
    if (mpiRegionGrid != nullptr && mpiRegionGrid[row][col] != mpiRank) return;
    glacierUpdateCell(row, col);
  });
  // The shares of the cells and subbasins before the balance changes them.
  const auto takesPart = [&](int row, int col) {
    return zoneGrid[row][col] != nodata && subbasinGrid[row][col] != nodata;
  };
  OwnedGrid sharesBefore(diagnostics, nrows, ncols);
  forEachCellInRowOrder(1, nrows, validColumnRange, ncols, [&](int row, int col) {
    if (takesPart(row, col)) sharesBefore[row][col] = clampedShare(glacierizedFraction[row][col]);
  });
  std::vector<double> subbasinSharesBefore;
  for (const SubbasinGlacierShare& share : glacierShare) {
    subbasinSharesBefore.push_back(share.share());
  }
  if (mpiRank == 0) {
    computeGlacierBalance();
    spreadLostMassBalance(-1);
  }
  forEachCellInRowOrder(1, nrows, validColumnRange, ncols, [&](int row, int col) {
    if (!takesPart(row, col)) return;
    const double before = sharesBefore[row][col];
    const double after = clampedShare(glacierizedFraction[row][col]);
    if (after != before) moveWaterOfResizedShare(row, col, before, after);
  });
  writeEntry(diagnostics, "DEBUG: glaciers changed, updating glaicerlist now...");
  computeGlacierShares();
  keepGlacierRunoffWater(subbasinSharesBefore);
  // Cells outside the subbasins keep their no-data.
  for (int r = firstRow; r <= lastRow; ++r) {
    for (int c = 1; c <= ncols; ++c) {
      if (subbasinGrid[r][c] == nodata) continue;
      if (glacierizedFraction[r][c] > 0.0) {
        oldGlacierMassBalance.data[r][c] = glacierMassBalance.data[r][c];
      } else {
        oldGlacierMassBalance.data[r][c] = 0.0;
        glacierMassBalance.data[r][c] = 0.0;
      }
    }
  }
}
