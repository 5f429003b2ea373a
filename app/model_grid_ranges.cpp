#include "app/model_grid_ranges.h"

#include "core/river_grids.h"
#include "lateral/groundwater_flow_model.h"
#include "soil/unsaturated_zone_model.h"
#include "tables/vegetation_grids.h"
#include "topmodel/topmodel_soil_model.h"

std::vector<ParameterGridRange> modelParameterGridRanges() {
  std::vector<ParameterGridRange> ranges;
  for (const auto& own : {riverGridRanges(), soilGridRanges(), groundwaterGridRanges(),
                          vegetationGridRanges()}) {
    ranges.insert(ranges.end(), own.begin(), own.end());
  }
  return ranges;
}

std::vector<StartStateGridRange> modelStartStateGridRanges() {
  std::vector<StartStateGridRange> ranges;
  for (const auto& own :
       {vegetationStartStateRanges(), soilStartStateRanges(), topmodelStartStateRanges()}) {
    ranges.insert(ranges.end(), own.begin(), own.end());
  }
  return ranges;
}
