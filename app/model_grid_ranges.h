#pragma once
// The ranges that the model's sub-models give their parameter grids,
// gathered for the control file's set-up, which checks each grid's default
// value against the range of its grid.

#include <vector>

#include "core/value_checks.h"

std::vector<ParameterGridRange> modelParameterGridRanges();
// The states that the sub-models read back from standard grids, with what
// each may hold as a start.
std::vector<StartStateGridRange> modelStartStateGridRanges();
