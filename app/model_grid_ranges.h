#pragma once
// The ranges that the model's sub-models give their parameter grids,
// gathered for the control file's set-up, which checks each grid's default
// value against the range of its grid.

#include <span>
#include <vector>

#include "core/value_checks.h"

std::vector<ParameterGridRange> modelParameterGridRanges();

// The values of the vegetation grids the set-up makes from the land-use
// table (a layer number follows leaf_area_index), for their default values
// in the control file (app/defaultini_vegetation_grids.cpp).
std::span<const ParameterGridRange> vegetationGridRanges();

// The states that the sub-models read back from standard grids, with what
// each may hold as a start.
std::vector<StartStateGridRange> modelStartStateGridRanges();

// What one step of the model's output grids can hold, for the sums of a
// period a continued run takes over (core/period_sums.h): the grids whose
// values have bounds of their own (depths of water that cannot be
// negative, fractions, the leaf area); the meteorological inputs take those
// of their quantity, every other grid any finite value.
std::span<const ParameterGridRange> modelStepValueRanges();
