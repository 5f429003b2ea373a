// The layered snow column of a cell (stacks of the unsaturated zone) kept in
// step with the snow model's storages: snow added at the top, water
// equivalent removed from the top.

#include "core/physical_constants.h"
#include "snow/snow_model.h"

namespace {

constexpr double kEmptyLayer = -9999.0;

}  // namespace

void schneemodellklasse::updateSnowLayers(int row, int col, bool skip, double stepFraction,
                                          double amount, double airTemperature) {
  if (skip || !layeredSnowActive || layeredSolidWE == nullptr) return;
  const int n = snowLayerLimits.layerCount();
  if (n < 1) return;
  double* solid = layeredSolidWE[row][col];          // [mm] levels 1..n, 0 the sum
  double* liquid = layeredLiquidWE[row][col];        // [mm] level 0 collects outflow
  double* thickness = snowLayerThickness[row][col];  // [m]
  double* density = snowLayerDensity[row][col];      // [g/cm3]
  double* layerTemperature = heatTransferActive && snowLayerTemperature != nullptr
                                 ? snowLayerTemperature[row][col]
                                 : nullptr;  // [deg C]
  int k = static_cast<int>(upperIndexSnow[row][col]);

  if (amount < 0.0) {
    double m = stepFraction * -amount;  // [mm] to remove
    while (m > 0.0 && k <= n) {
      if (solid[k] <= m) {
        m -= solid[k];
        liquid[0] += liquid[k];
        liquid[k] = 0.0;
        solid[k] = 0.0;
        density[k] = kEmptyLayer;
        thickness[k] = kEmptyLayer;
        if (layerTemperature != nullptr) layerTemperature[k] = kEmptyLayer;
        ++k;
      } else {
        solid[k] -= m;
        thickness[k] = (solid[k] + liquid[k]) / density[k] / kMmPerM;
        m = 0.0;
      }
    }
  } else {
    double m = stepFraction * amount;  // [mm] to add
    if (k > n) k = n;
    while (m > 0.0 && k > 0) {
      const double rho = snowLayerLimits.freshDensity[k] / kMmPerM;  // [g/cm3]
      const double oldThickness = thickness[k] == kEmptyLayer ? 0.0 : thickness[k];
      // The top-most layer takes any amount; the others up to their largest
      // thickness.
      double a = m;
      if (k > 1) {
        const double room = rho * (snowLayerLimits.maxThickness[k] - oldThickness) * kMmPerM;
        if (room < a) a = room;
      }
      if (a > 0.0) {
        if (layerTemperature != nullptr) {
          const double fresh =
              airTemperature + dTOffsetFreshSnow < 0.0 ? airTemperature + dTOffsetFreshSnow : 0.0;
          layerTemperature[k] = (solid[k] * layerTemperature[k] + a * fresh) / (solid[k] + a);
        }
        solid[k] += a;
        thickness[k] = a / kMmPerM / rho + oldThickness;
        density[k] = thickness[k] != 0.0 ? (solid[k] + liquid[k]) / (thickness[k] * kMmPerM) : 0.0;
        m -= a;
      }
      if (m > 0.0) --k;
    }
  }
  double sum = 0.0;
  for (int level = 1; level <= n; ++level) sum += solid[level];
  solid[0] = sum;
  upperIndexSnow[row][col] = k;
}
