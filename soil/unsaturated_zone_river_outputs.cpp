// The soil's water exchange with rivers while groundwater flow runs: the
// grids of what the cells take in from rivers and give to them in a step,
// and their statistics tables per subbasin.

#include "soil/unsaturated_zone_model.h"

namespace {

constexpr int kRiverExchangeDecimals = 7;

}  // namespace

void unsatzonmodellklasse::createRiverExchangeOutputs(StatisticsRegistry* statisticsRegistry) {
  if (groundwaterFlowActive == 0) return;
  addStatisticsTable(statisticsRegistry, "re-infiltration from rivers [mm per Zone]",
                     statisticsPairs[kStatGwin], kRiverExchangeDecimals);
  addStatisticsTable(
      statisticsRegistry,
      "base flow (exfiltration into rivers, only with gw-module active) [mm per Zone]",
      statisticsPairs[kStatGwex], kRiverExchangeDecimals);
  makeGrid("river_infiltration", gridPairs[kGridGwin]);
  makeGrid("river_exfiltration", gridPairs[kGridGwex]);
}
