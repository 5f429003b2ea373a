// Fuzz target of the grid and stack readers: the input is read as a grid onto
// the model grid (text, float32 or float64 binary, GIF class image; a foreign
// geometry is resampled) and as a stack of the model's geometry.
//
// A text grid is read twice more: once as one block and one piece on one
// thread, the plain word-by-word reading, and once in blocks and pieces of a
// few bytes (sizes taken from the input's last byte) parsed on two threads.
// Both must end alike: the same code, the same message and, when the grid
// reads, the same cells; anything else stops the fuzzer as a finding.

#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/parallel_rows.h"
#include "fuzz/fuzz_input.h"
#include "support/captured_diagnostics.h"

namespace {

struct Reading {
  int code = 0;
  std::string message;
  std::vector<double> cells;  // row after row, when the grid reads
};

// Reads "grid.dat" with the given block and piece sizes [bytes] on `threads`
// threads; every loop with two items or more then runs on the team.
Reading readInPieces(std::size_t blockBytes, std::size_t pieceBytes, int threads) {
  halvo_test::CapturedDiagnostics diagnostics;
  halvo_fuzz::ModelGrid model(diagnostics.get());
  modelobject& object = model.object();
  object.textGridBlockBytes = blockBytes;
  object.textGridPieceBytes = pieceBytes;
  const double minimumSeconds = minimumParallelSeconds();
  setMinimumParallelSeconds(0.0);
  omp_set_num_threads(threads);
  Reading reading;
  GridMatrix grid = nullptr;
  reading.code =
      halvo_test::thrownCode([&] { object.readGrid("grid.dat", grid, {.allocate = true}); }, 0);
  omp_set_num_threads(1);
  setMinimumParallelSeconds(minimumSeconds);
  reading.message = diagnostics.text();
  if (grid != nullptr) {
    for (int r = 1; r <= object.nrows; ++r) {
      reading.cells.insert(reading.cells.end(), grid[r] + 1, grid[r] + object.ncols + 1);
    }
    object.freeMatrix(grid, 1, object.nrows, 0, object.ncols);
  }
  return reading;
}

bool isTextGrid(const std::uint8_t* data, std::size_t size) {
  return size >= 4 &&
         (std::memcmp(data, "ncol", 4) == 0 || std::memcmp(data, "NCOL", 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvo_fuzz::inputFile("grid.dat", halvo_fuzz::bytesOf(data, size));
  {
    halvo_test::CapturedDiagnostics diagnostics;
    halvo_fuzz::ModelGrid model(diagnostics.get());
    modelobject& object = model.object();
    halvo_fuzz::runReader([&] { halvo_fuzz::readModelGrid(object, "grid.dat"); });
    halvo_fuzz::runReader([&] {
      StackMatrix stack = nullptr;
      object.readStack("grid.dat", stack, true);
      object.freeMatrix3D(stack, 1, object.nrows);
    });
  }
  if (!isTextGrid(data, size)) return 0;
  const Reading whole = readInPieces(size + 1, size + 1, 1);
  const std::uint8_t last = data[size - 1];
  const std::size_t pieceBytes = 1 + last % 16;
  // Two pieces a block at least: a block is cut into pieces of its own.
  const std::size_t blockBytes = pieceBytes * (2 + (last / 16) % 8);
  const Reading pieces = readInPieces(blockBytes, pieceBytes, 2);
  const bool sameCells =
      pieces.cells.size() == whole.cells.size() &&
      (whole.cells.empty() || std::memcmp(pieces.cells.data(), whole.cells.data(),
                                          whole.cells.size() * sizeof(double)) == 0);
  if (pieces.code != whole.code || pieces.message != whole.message || !sameCells) std::abort();
  return 0;
}
