// The unsaturated zone's groundwater as the driver and irrigation reach it:
// the water available for pumping, the well that irrigation pumps from, and
// the take-over of a groundwater table an external model delivers.

#include <cstddef>

#include "core/tracer_definition.h"
#include "soil/unsaturated_zone_model.h"

GroundwaterGrids unsatzonmodellklasse::groundwaterGrids() const {
  GroundwaterGrids g;
  g.firstRow = firstRow;
  g.lastRow = lastRow;
  g.ncols = ncols;
  g.processRank = mpiRank;
  g.nodata = nodata;
  g.soilTable = soilTable;
  g.zones = zoneGrid;
  g.regions = mpiRegionGrid;
  g.soilTypes = linked.soilTypes;
  auto data = [&](const char* name) -> GridMatrix {
    const SoilGrid* grid = findOwnGrid(name);
    return grid != nullptr ? grid->data() : nullptr;
  };
  g.groundwaterLevel = data("groundwater_level");
  g.groundwaterDistance = data("groundwater_distance");
  g.baseflow = data("baseflow");
  g.balance = data("Balance");
  g.externalTable = data("GWTableExtern");
  g.maxPumping = data("Max_Pumping");
  g.theta = findOwnGrid("theta")->levels();
  g.geodeticHeads = findOwnGrid("geodetic_heads")->levels();
  g.ownAquifer = groundwaterCoupled;
  return g;
}

void unsatzonmodellklasse::computeMaxPumping() {
  if (!isActive() || irrigation == nullptr) return;
  ::computeMaxPumping(groundwaterGrids());
}

void unsatzonmodellklasse::createGroundwaterPump() {
  groundwaterPump.reset();
  if (!isActive() || irrigation == nullptr) return;
  std::vector<PumpedTracer> tracers;
  if (!soilTracers.empty()) {
    tracers.resize(soilTracers.size());
    for (std::size_t t = 1; t < soilTracers.size(); ++t) {
      tracers[t].stack = soilTracers[t].stack;
      tracers[t].evaporating = soilTracers[t].kind.evaporating;
    }
  }
  groundwaterPump = std::make_unique<GroundwaterPump>(groundwaterGrids(), std::move(tracers));
}

void unsatzonmodellklasse::coupleGroundwaterStorage(int /*minutes*/) {
  applyExternalGroundwaterTable();
}

void unsatzonmodellklasse::applyExternalGroundwaterTable() {
  if (!isActive()) return;
  // The first take-over comes before the run's first step: the links to the
  // aquifer are made here, so that a cell above the model's own aquifer
  // keeps the exchange in transit (stored "baseflow") for its column.
  if (!stepGridsLinked) linkStepGrids();
  externalGroundwaterCoupled = true;
  ::applyExternalGroundwaterTable(groundwaterGrids());
}
