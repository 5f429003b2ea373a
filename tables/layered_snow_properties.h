#pragma once
// The snow layer types of the layered snow model, which the unsaturated zone
// reads and owns and the snow model reads to put fresh snow into the layers.

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/physical_constants.h"
#include "tables/soil_type_record.h"

// Snow layer types of [LayeredSnowProperties], in the form of soil-table
// records: types[0].code holds the number of types and, once the snow stacks
// exist, types[0].layerCount the largest layer count.
struct LayeredSnowProperties {
  std::vector<SoilTypeRecord> types;
  int maxSnowLayers = 0;
};

// The density [kg/m3] at which layer `layer` of the snow type `type` takes
// its snow (fresh snow, and a light layer settling): its DryDensity, at most
// the density of its saturated water content (theta_sat of water). Ice and
// water fill a snow layer no further than its pores, as water fills a soil
// layer no further than its saturated water content: a denser layer would
// stand above it, which the column's water cannot follow (its water would
// be pressed into the soil beyond the soil's pores).
inline double nominalSnowDensity(const SoilTypeRecord& type, int layer) {
  const auto at = static_cast<std::size_t>(layer);
  return std::min(type.DryDensity[at], type.theta_sat[at] * kWaterDensity);
}
