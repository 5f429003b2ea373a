#pragma once
// Checks of the numbers and sizes read from the control file, the parameter
// tables, grids and station files, shared by every reader: a number the model
// cannot compute with, or a size no file could hold, stops the run with one
// FATAL entry that names where it came from, the value and what is accepted,
// before anything is computed or allocated with it.

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/memory_handling.h"

class DiagnosticsStream;

// Whether a number read from an input can take part in the arithmetic: it is
// neither NaN nor infinite.
bool isUsableNumber(double value);

// std::strtod for inputs: a text that reads as NaN or as an infinite value
// (also one whose magnitude overflows a double, such as 1e400) counts as no
// number at all: `end` then points at `text` and 0 is returned, so that the
// caller's "not a number" path reports it.
double parseFiniteNumber(const char* text, char** end);

// Stops the run with `code` unless lowest <= value <= highest (a NaN is never
// accepted): "FATAL: <what> in <where> is <value>; accepted are values from
// <lowest> to <highest> <unit>".
void requireValueInRange(DiagnosticsStream* diagnostics, int code, double value, double lowest,
                         double highest, const std::string& what, const std::string& where,
                         const std::string& unit = "");

// Bytes from the current position of `file` to its end; -1 when the size
// cannot be had (a pipe, for example).
std::int64_t bytesLeftInFile(std::FILE* file);

// Sizes up to this many values are allocated without asking the file: a
// file that ends early is then reported by its reader where it ends.
inline constexpr double kValuesAllocatedUnchecked = 1048576.0;

// Whether a size read from a file's header may be allocated: it is small
// (kValuesAllocatedUnchecked values or fewer), or the file can hold it
// (fileCanHoldValues).
bool sizeFitsFile(std::int64_t bytesLeft, double count, int valueSize);

// Whether `bytesLeft` bytes can hold `count` values: binary values of
// `valueSize` bytes each, or (valueSize 0) text values, each of at least one
// character and all but the last followed by a separator. An unknown size
// (-1) can hold anything.
bool fileCanHoldValues(std::int64_t bytesLeft, double count, int valueSize);

// The cells in which a grid must hold values: those where `grid` holds a
// value (not nodata), such as the model area of the zone grid or the cells
// of the lakes; `what` and `name` describe them in messages ("a cell of the
// model area", "the zone grid zone.asc").
struct GridArea {
  GridMatrix grid = nullptr;
  std::string what;
  std::string name;
};

// Stops the run with `code` unless every cell of `grid` (rows 1..nrows,
// columns 1..ncols) in `area` holds a value from `lowest` to `highest`: a
// grid that carries a parameter of the model area has no hole there. The
// FATAL names the grid's file and internal name, the first such cell (row by
// row), its value, the area's grid and value there, and the accepted range.
void requireGridValuesInRange(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                              const GridArea& area, int nrows, int ncols, double nodata,
                              double lowest, double highest, const std::string& fileName,
                              const std::string& internalName, const std::string& unit);

// As requireGridValuesInRange for a grid whose every finite value is
// accepted: each cell of `area` holds a value that is not nodata.
void requireGridValuesPresent(DiagnosticsStream* diagnostics, int code, GridMatrix grid,
                              const GridArea& area, int nrows, int ncols, double nodata,
                              const std::string& fileName, const std::string& internalName);
