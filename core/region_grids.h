#pragma once
// The process-region grids of a distributed run.

class modelobject;

// Stores the registry grids "MPIRegions" and "MPIHelper" in `object` where
// it does not hold them yet (they stay null when not registered).
void linkRegionGrids(modelobject& object);
