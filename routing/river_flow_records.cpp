// The river-flow records of the subbasins: every routing subbasin writes,
// after its step, the routed flow, discharge, velocity and catchment area of
// the subbasins whose channels flow into it, and takes out of those
// channels the river water the soil drew from them in the step.

#include <algorithm>

#include "core/river_flow_record.h"
#include "routing/routing_model.h"

void abflussmodellklasse::linkRiverFlowRecords(RiverFlowRecord* records) {
  if (flowControl <= 0) return;
  riverFlowRecords = records;
  for (std::size_t k = 1; k < routingBlocks.size(); ++k) {
    routingBlocks[k]->linkRiverFlowRecords(records, static_cast<int>(k));
  }
}

int routingclass::riverFlowComponents() const {
  return std::min(setup.tracerCount + 1, kRiverFlowComponents);
}

std::vector<int> routingclass::tributaryPositions(int j) const {
  const auto c = static_cast<std::size_t>(j);
  std::vector<int> positions;
  if (isSumtribChannel(j)) {
    for (int code : joinedCodes[c]) positions.push_back(positionOfCode(code));
  }
  positions.push_back(positionOfCode(channelCode[c]));
  return positions;
}

void routingclass::linkRiverFlowRecords(RiverFlowRecord* records, int block) {
  riverFlowTable = records;
  blockNumber = block;
  if (records == nullptr) return;
  updateRiverFlowRecords();
}

void routingclass::updateRiverFlowRecords() {
  if (riverFlowTable == nullptr || routedFlow == nullptr) return;
  const ComponentArrays& routed = *routedFlow;
  const int components = riverFlowComponents();
  for (int j = 1; j <= setup.olCount + setup.sumtribCount; ++j) {
    const auto c = static_cast<std::size_t>(j);
    const double area = parameters[c].area;  // [km²]
    for (int p : tributaryPositions(j)) {
      RiverFlowRecord& record = riverFlowTable[p];
      const double flow = routed[0][static_cast<std::size_t>(p)];  // [mm per step]
      for (int k = 0; k < components; ++k) {
        record.flow_mm[k] = routed[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)];
      }
      record.flowm3s = millimetresToCubicMetres(flow, area, setup.timeInterval);
      record.speed = tables[c].v[static_cast<std::size_t>(wqTableIndex(j, flow))];
      record.area = area;
      record.riverExchange = 0.0;
      record.riverExchangeTotal = 0.0;
      record.routingNumber = blockNumber;
      record.channelNumber = j;
    }
  }
}

void routingclass::takeRiverExchange(int j) {
  if (riverFlowTable == nullptr || j > setup.olCount + setup.sumtribCount) return;
  SubintervalArrays& flow = *subintervalFlow;
  for (int p : tributaryPositions(j)) {
    RiverFlowRecord& record = riverFlowTable[p];
    // The step's mean draw [m³/s] becomes mm per step over the channel's
    // catchment, the unit of the flows it is taken from.
    record.riverExchange = record.area > 0.0 ? cubicMetresToMillimetres(record.riverExchange,
                                                                         record.area,
                                                                         setup.timeInterval)
                                             : 0.0;
    for (int i = 1; i <= S; ++i) {
      flow[0][static_cast<std::size_t>(i)][static_cast<std::size_t>(p)] -= record.riverExchange;
    }
  }
}
