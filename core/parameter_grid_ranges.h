#pragma once
// The values a parameter grid of the model may hold, by its identifier: the
// default value a control file gives for the grid and every cell of the grid
// a sub-model reads take the same range.

#include <string>

#include "core/value_checks.h"

// The range of the grid `identifier` (a layer number may follow the names
// that end in "_"); any finite value for a grid whose meaning the model does
// not know. With the model's `cellSize` [m] a width (river_width) is at most
// the cell size.
ValueRange parameterGridRange(const std::string& identifier, double cellSize = 0.0);
