#pragma once
// Flow-travel-time zones of a subbasin: the direct flow of a cell reaches
// the subbasin's outlet after the cell's travel time in whole steps. Both
// soil models and surface routing keep an array of zones per subbasin and
// store it in the storage content file (the five fields in this order).

struct FlowTimeZone {
  double n = 0.0;           // cells (weights at set-up) of this zone and those behind it
  double sx = 0.0;          // [mm·weight] direct flow in transit to the outlet
  double zonenwert = 0.0;   // zone number
  double rel = 0.0;         // share of the subbasin's cells in this zone (set-up)
  double RelCellSum = 0.0;  // weight of the cells of this zone and those behind it
};

// The note written when a run has no "flow_times" grid.
inline constexpr const char* kNoFlowTimeGridNote =
    "INFO: \n------------------------------------------------------------------------\n"
    "\nWarning! There was no flow travel time grid for surface runoff read in\nAll "
    "surface runoof will be routed immediately to the outlet of the sub-basin\n(except "
    "the effects of a linear reservoir).\nA flow travel time grid may be created by "
    "MORVANE, writing the\nflow travel times for each grid cell to the sub basins "
    "outlet in secounds\nwhich are reclassified into model time steps in Halvo.\n\n"
    "------------------------------------------------------------------------\n";
