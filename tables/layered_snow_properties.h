#pragma once
// The snow layer types of the layered snow model, which the unsaturated zone
// reads and owns and the snow model reads to put fresh snow into the layers.

#include <vector>

#include "tables/soil_type_record.h"

// Snow layer types of [LayeredSnowProperties], in the form of soil-table
// records: types[0].code holds the number of types and, once the snow stacks
// exist, types[0].layerCount the largest layer count.
struct LayeredSnowProperties {
  std::vector<SoilTypeRecord> types;
  int maxSnowLayers = 0;
};
