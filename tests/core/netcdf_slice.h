#pragma once
// One time slice of a netCDF grid as the reader hands it to the model.

#include <string>
#include <vector>

#include "core/netcdf_grid.h"
#include "core/run_files.h"

struct NetCdfSlice {
  std::vector<double> values;  // shared layout, column after column
  int nrows = 0;
  int ncols = 0;
};

inline NetCdfSlice readSlice(NetCdfGridReader& reader, const std::string& gridName) {
  NetCdfSlice slice;
  RunFiles outsideRun;
  reader.readGrid(gridName, slice.values, slice.nrows, slice.ncols, outsideRun);
  return slice;
}
