#pragma once
// Structural check of a netCDF classic-format header (CDF-1 classic, CDF-2
// 64-bit offset, CDF-5 64-bit data), made before the netCDF library opens a
// file for reading.
//
// The library's own header parse trusts the counts it reads: a dimension
// list announcing millions of entries whose first name is longer than the
// file makes it fail part-way, and its clean-up after that failure crashes
// the process. This check walks the header with every count, name length,
// type and value size bounded by the file's length, so a file the library
// opens has a header it can read to the end.

#include <string>

// Empty when `fileName` does not start with a classic-format magic ("CDF"
// followed by 1, 2 or 5; netCDF-4/HDF5 files and files that cannot be read
// are left to the library, which reports them itself) or when its header is
// consistent; otherwise what is wrong with the header, for the reader's
// message.
std::string classicNetCdfHeaderFault(const std::string& fileName);
