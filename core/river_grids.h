#pragma once
// The grids of the rivers that both the soil's exchange with the rivers and
// the surface routing compute with, and the values they may hold.

#include <span>

#include "core/value_checks.h"

// river_depth [m], river_width [m] and the river bed's leakage factor
// kolmation [1/s]; a cell without a value has no river.
std::span<const ParameterGridRange> riverGridRanges();
