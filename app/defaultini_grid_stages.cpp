// Set-up stages still to come.
//
// PLACEHOLDERS: each operation below does nothing yet and is filled in by the
// work on the vegetation parameter grids.

#include "app/defaultini.h"

void defaultini::generateMultiLayerParameterGrids(int /*layerCount*/) {}
