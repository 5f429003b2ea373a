// Fuzz target of the GIF decoder: decodes the input as a GIF class image.

#include <cstddef>
#include <cstdint>

#include "core/gif_raster.h"
#include "fuzz/fuzz_input.h"
#include "support/captured_diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = halvo_fuzz::inputFile("image.gif", halvo_fuzz::bytesOf(data, size));
  halvo_test::CapturedDiagnostics diagnostics;
  halvo_fuzz::runReader([&] {
    int width = 0;
    int height = 0;
    OwnedGrid raster = loadGifRaster(diagnostics.get(), path, width, height);
  });
  return 0;
}
