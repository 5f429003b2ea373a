// Fuzz target of the netCDF grid reader: the input is a netCDF file whose
// variable "grid" is read at time steps 0 and 1 onto the model grid, as a
// control file names a netCDF grid ("file<variable>step").

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvo_fuzz::inputFile("grid.nc", halvo_fuzz::bytesOf(data, size));
  halvo_test::CapturedDiagnostics diagnostics;
  halvo_fuzz::ModelGrid model(diagnostics.get());
  for (const char* selection : {"grid.nc<grid>0", "grid.nc<grid>1"}) {
    halvo_fuzz::runReader([&] { halvo_fuzz::readModelGrid(model.object(), selection); });
  }
  return 0;
}
