/*
 * Points the model object's two region-grid pointers at the data of registry grids, so a pointer
 * already set stays as it is.
 */
#include "core/region_grids.h"

#include "core/grid_registry.h"
#include "core/model_object.h"

void linkRegionGrids(modelobject& object) {
  if (object.mpiRegionGrid == nullptr) {
    // Index 0 or below leaves the pointer null.
    const int regions = object.isGridPresent("MPIRegions", false);
    if (regions > 0) object.mpiRegionGrid = (*object.gridRegistry)[regions].data;
  }
  if (object.mpiHelperGrid == nullptr) {
    const int helper = object.isGridPresent("MPIHelper", false);
    if (helper > 0) object.mpiHelperGrid = (*object.gridRegistry)[helper].data;
  }
}
