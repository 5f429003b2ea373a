#pragma once
// The river of one subbasin as discharge routing last left it, shared by the
// unsaturated zone (which owns the array, one record per subbasin index
// 0..n, and draws river water into the soil from it), discharge routing
// (which writes it after each of its steps), irrigation (which lowers the
// discharge by what it withdraws) and groundwater flow. The array exists
// only while groundwater flow runs.
//
// A record is sixteen 8-byte words: routed flow per component (0 water,
// 1..9 tracers), discharge, velocity, catchment area, the river water the
// soil draws in the current water sub-step and the running mean over the
// sub-steps of the step, and the routing subbasin block and local channel
// as two 32-bit integers.

#include <cstdint>

inline constexpr int kRiverFlowComponents = 10;  // words 0..9

struct RiverFlowRecord {
  double flow_mm[kRiverFlowComponents] = {};  // routed flow [mm per step]; tracers: concentrations
  double flowm3s = 0.0;             // discharge [m³/s]
  double speed = 0.0;               // mean velocity [m/s]
  double area = 0.0;                // catchment area of the channel [km²]
  double riverExchange = 0.0;       // [m³/s] river water drawn into the soil in the sub-step;
                                    // at the end of the step the mean over its sub-steps
  double riverExchangeTotal = 0.0;  // [m³/s] running mean of the sub-steps' draws in the step
  std::int32_t routingNumber = 0;   // routing subbasin block that writes the record; 0: none
  std::int32_t channelNumber = 0;   // local channel of that block
};

static_assert(sizeof(RiverFlowRecord) == 16 * 8, "a river-flow record is sixteen 8-byte words");

// The unsaturated zone's step totals of the records 0..n (no array: nothing).
// After every water sub-step with river infiltration: the sub-step's draw
// joins the running mean of the step and the draw starts again from 0.
inline void addSubbasinTotals(RiverFlowRecord* records, int n, int substeps) {
  if (records == nullptr || substeps < 1) return;
  for (int s = 0; s <= n; ++s) {
    records[s].riverExchangeTotal += records[s].riverExchange / substeps;
    records[s].riverExchange = 0.0;
  }
}

// At the end of the step: the step's mean draw replaces the sub-step draw
// (routing takes it out of the river) and the running mean starts again.
inline void stashSubbasinTotals(RiverFlowRecord* records, int n) {
  if (records == nullptr) return;
  for (int s = 0; s <= n; ++s) {
    records[s].riverExchange = records[s].riverExchangeTotal;
    records[s].riverExchangeTotal = 0.0;
  }
}
