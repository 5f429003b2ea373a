// Fuzz target of the grid and stack readers: the input is read as a grid onto
// the model grid (text, float32 or float64 binary, GIF class image; a foreign
// geometry is resampled) and as a stack of the model's geometry.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvo_fuzz::inputFile("grid.dat", halvo_fuzz::bytesOf(data, size));
  halvo_test::CapturedDiagnostics diagnostics;
  halvo_fuzz::ModelGrid model(diagnostics.get());
  modelobject& object = model.object();
  halvo_fuzz::runReader([&] { halvo_fuzz::readModelGrid(object, "grid.dat"); });
  halvo_fuzz::runReader([&] {
    StackMatrix stack = nullptr;
    object.readStack("grid.dat", stack, true);
    object.freeMatrix3D(stack, 1, object.nrows);
  });
  return 0;
}
