// Fuzz target of the netCDF grid reader: the input is a netCDF file whose
// variable "grid" is read at time steps 0 and 1 onto the model grid, as a
// control file names a netCDF grid ("file<variable>step").

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"
#include "support/captured_diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Only content the grid reader recognises as netCDF (classic "CDF...",
  // HDF5 "?HDF") reaches the netCDF reader; it gives other content to the
  // text, binary and GIF readers, which the grid and gif targets fuzz.
  const std::string start = halvo_fuzz::bytesOf(data, size < 4 ? size : 4);
  const bool classic = start.compare(0, 3, "CDF") == 0;
  const bool hdf5 = size >= 4 && data[0] != 0 && start.compare(1, 3, "HDF") == 0;
  if (!classic && !hdf5) return 0;
  halvo_fuzz::inputFile("grid.nc", halvo_fuzz::bytesOf(data, size));
  halvo_test::CapturedDiagnostics diagnostics;
  halvo_fuzz::ModelGrid model(diagnostics.get());
  for (const char* selection : {"grid.nc<grid>0", "grid.nc<grid>1"}) {
    halvo_fuzz::runReader([&] { halvo_fuzz::readModelGrid(model.object(), selection); });
  }
  return 0;
}
