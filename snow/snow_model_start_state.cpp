// The snow cover a run starts from when it is read back from an earlier
// run's grids, measured against this run's snow: the liquid water the cover
// holds against this run's holding capacity.

#include <algorithm>
#include <string>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"
#include "core/physical_constants.h"
#include "core/start_state_change.h"
#include "core/value_checks.h"
#include "snow/snow_model.h"

namespace {

constexpr int kStartStateValueError = 22;

}  // namespace

bool schneemodellklasse::followsGlacierRules(int row, int col) const {
  // Glacier methods other than 13 add the rain of every step to the cover's
  // liquid water and release what the snow cannot hold only in steps that
  // melt: their cover holds the rain of cold steps beyond the hold.
  return glacierizedFraction != nullptr && glacierMethod != 13 &&
         std::clamp(glacierizedFraction[row][col], 0.0, 1.0) > 0.0;
}

void schneemodellklasse::checkStoredLiquid(bool layersHoldWater) {
  if (!storedLiquidRead) return;
  std::string shown = liquidStorage.fileName;
  prefixDirectory(initialStateDirectory, shown);
  const GridMatrix solid = solidStorage.data;
  const GridMatrix liquid = liquidStorage.data;
  const auto inArea = [&](int r, int c) {
    return r >= snowFirstRow && r <= snowLastRow && liquid[r] != nullptr && zoneGrid != nullptr &&
           zoneGrid[r][c] != nodata;
  };
  // Whatever its holding capacity (a share of the snow, CWH at most 1),
  // snow holds no more liquid water than its own solid water equivalent.
  requireValue(
      diagnostics, kStartStateValueError, liquid, GridShape{nrows, ncols, nodata},
      GridPlace::startState(shown, "snowstorage_liquid", inArea), [&](int r, int c) {
        if (followsGlacierRules(r, c)) return range::snowWaterEquivalent();
        return range::between(0.0, solid[r][c] * (1.0 + kTwoSixDigitRoundings))
            .in("mm (at most the cell's solid water equivalent of " + numberText(solid[r][c]) +
                " mm: no snow holds more liquid water, whatever its CWH)");
      });
  if (layersHoldWater) return;

  // A state of a run with a larger CWH (a calibration run lowers it) or of
  // the layered snow (whose layers hold water by their own capacity) holds
  // more than this run's hold: the first step releases it as the cover's
  // outflow, as it releases melt water beyond the hold (meltAndRelease).
  const StartStateChange above =
      sumInRowOrder<StartStateChange>(snowFirstRow, snowLastRow, [&](int r) {
        StartStateChange row;
        if (liquid[r] == nullptr) return row;
        for (int c = 1; c <= ncols; ++c) {
          if (!inArea(r, c)) continue;
          const double weight = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
          row.weight += weight;
          if (followsGlacierRules(r, c)) continue;
          const double held = CWH * solid[r][c];  // [mm]
          if (!(liquid[r][c] > held * (1.0 + kTwoSixDigitRoundings))) continue;
          ++row.cells;
          row.water += (liquid[r][c] - held) * weight;
        }
        return row;
      });
  if (above.cells == 0) return;
  writeEntry(diagnostics, "WARNING: start state ", shown,
             " (snowstorage_liquid): the liquid water of ", above.cells,
             " cells of the model area lies above what their snow holds with CWH ",
             numberText(CWH), " (CWH times the solid water equivalent): ",
             numberText(above.basinMean()),
             " mm of water over the basin, which the first step lets leave the snow as its "
             "outflow as far as it does not refreeze it");
}

void schneemodellklasse::packStoredCover() {
  if (!layeredSnowActive || layeredSolidWE == nullptr || solidStorage.data == nullptr) return;
  const int n = snowLayerLimits.layerCount();
  const GridMatrix solid = solidStorage.data;
  const GridMatrix liquid = liquidStorage.data;
  struct Handed {
    StartStateChange snow;   // the cells' solid water equivalent
    double liquid = 0.0;     // [mm x cell weight] the liquid water it holds
    Handed& operator+=(const Handed& other) {
      snow += other.snow;
      liquid += other.liquid;
      return *this;
    }
  };
  const Handed handed = sumInRowOrder<Handed>(snowFirstRow, snowLastRow, [&](int r) {
    Handed row;
    if (solid[r] == nullptr) return row;
    for (int c = 1; c <= ncols; ++c) {
      if (zoneGrid == nullptr || zoneGrid[r][c] == nodata) continue;
      const double weight = relCellArea != nullptr ? relCellArea[r][c] : 1.0;
      row.snow.weight += weight;
      const double snow = solid[r][c];  // [mm]
      // Liquid water without snow (a glacier cell's rain of a cold step)
      // has no layer to stay in: the first step releases it beside the pack.
      if (!(snow > 0.0)) continue;
      // The cover settles into the layers as snow falls into them, from the
      // bottom layer up at the layers' fresh density. The soil's first step
      // gives the layers their temperatures, no warmer than keeps their ice
      // and water as the cover held them.
      updateSnowLayers(r, c, false, 1.0, snow, 0.0);
      // The cover's liquid water stays with its snow, each layer holding its
      // share; the water a layer cannot hold drains with the first step.
      const double water = std::max(liquid[r][c], 0.0);  // [mm]
      for (int k = 1; k <= n; ++k) {
        double& layerSolid = layeredSolidWE[r][c][k];
        if (!(layerSolid > 0.0)) continue;
        double& layerLiquid = layeredLiquidWE[r][c][k];
        layerLiquid = water * layerSolid / snow;
        snowLayerDensity[r][c][k] =
            (layerSolid + layerLiquid) / (snowLayerThickness[r][c][k] * kMmPerM);
      }
      ++row.snow.cells;
      row.snow.water += snow * weight;
      row.liquid += water * weight;
    }
    return row;
  });
  if (handed.snow.cells == 0) return;
  std::string solidFile = solidStorage.fileName;
  std::string liquidFile = liquidStorage.fileName;
  prefixDirectory(initialStateDirectory, solidFile);
  prefixDirectory(initialStateDirectory, liquidFile);
  writeEntry(diagnostics,
             "WARNING: the layered snow ([LayeredSnowModel]) starts without a pack of its own: "
             "the snow cover the snow model starts from (",
             solidFile, ", ", liquidFile, ") becomes its pack, laid into its layers as snow "
             "falls into them, in ", handed.snow.cells, " cells with ",
             numberText(handed.snow.basinMean()), " mm of snow and ",
             numberText(handed.snow.weight > 0.0 ? handed.liquid / handed.snow.weight : 0.0),
             " mm of liquid water over the basin");
}

void schneemodellklasse::coverFromLayeredState(const std::string& storageFile) {
  std::string state = storageFile;
  prefixDirectory(initialStateDirectory, state);
  if (storedLiquidRead) {
    std::string solidFile = solidStorage.fileName;
    std::string liquidFile = liquidStorage.fileName;
    prefixDirectory(initialStateDirectory, solidFile);
    prefixDirectory(initialStateDirectory, liquidFile);
    writeEntry(diagnostics, "WARNING: ", state,
               " was written by a run with [LayeredSnowModel]; this run has none: the water of "
               "its layered snow goes on in the snow cover the snow model starts from (",
               solidFile, ", ", liquidFile,
               ", which that run kept equal to its pack), without the layers' thickness, density "
               "and temperature");
    return;
  }
  writeEntry(diagnostics, "WARNING: ", state,
             " was written by a run with [LayeredSnowModel]; this run has none, and its snow "
             "model ",
             flowControl == 0 ? "is off" : "starts without snow (it reads no storage grids)",
             ": the water of the state's layered snow is not taken");
}
