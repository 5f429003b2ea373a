#include "app/model_grid_ranges.h"

#include "core/river_grids.h"
#include "core/storage_content.h"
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

std::span<const ParameterGridRange> modelStepValueRanges() {
  // Depths of water a step moves [mm per step]: the potential and the real
  // transpiration and the interception's potential evaporation are never
  // negative (the evapotranspiration model takes negative values as none);
  // the stores of the snow and the canopy [mm] hold no negative water.
  const ValueRange stepDepth =
      range::between(0.0, storage_content::kLargestStoredFlowDepth).in("mm per step");
  const ValueRange store = range::nonNegative().in("mm");
  static const ParameterGridRange ranges[] = {
      {"pot_transpiration", true, stepDepth},
      {"real_transpiration", true, stepDepth},
      {"potential_InterceptionEvap", true, stepDepth},
      {"interception_storage", true, store},
      {"snowstorage_solid", false, store},
      {"snowstorage_liquid", false, store},
      {"snow_storage_total", false, store},
      {"snow_fraction", false, range::fraction()},
      {"rain_fraction", false, range::fraction()},
      {"days_snow", false, range::fraction().in("days per step")},
      {"leaf_area_index", true, range::between(0.0, 100.0).in("m2/m2")},
  };
  return ranges;
}
