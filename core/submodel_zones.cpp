// Ranking of a sub-model's own zone grid.

#include "core/submodel.h"

ZoneTables teilmodellklasse::rankZones(GridMatrix& zoneGridOut) {
  const int index = getGridIndex("zonegrid_soilmodel");
  const GridRegistryEntry& entry = (*gridRegistry)[index];
  // The caller receives the registered grid itself, not a copy, so writing through it changes what
  // other users of the registry see.
  zoneGridOut = entry.data;

  ZoneGridInput input;
  input.zoneGrid = entry.data;
  input.relCellArea = relCellArea;
  input.nrows = nrows;
  input.ncols = ncols;
  input.nodata = nodata;
  input.cellsize = cellsize;
  // A grid registered without a file name is ranked with an empty one.
  input.fileName = entry.fileName.value_or("");
  input.moduleName = moduleName;
  return rankSubmodelZones(diagnostics, input, validColumnRange);
}
