#include "core/memory_handling.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/diagnostics_stream.h"
#include "core/parallel_rows.h"

namespace {

constexpr std::int64_t kBlockOverhead = 24;  // bytes kept free below each power of two

std::int64_t powerOfTwo(double exponent) {
  return static_cast<std::int64_t>(std::ldexp(1.0, static_cast<int>(exponent)));
}

// An array of `count` elements left uninitialised, or null when it cannot be
// had (a negative count or a byte size beyond what the address space can hold
// counts as a failed allocation, never as an exception).
template <class T>
T* allocateUninitialised(std::int64_t count) {
  if (count < 0 ||
      static_cast<std::uint64_t>(count) > PTRDIFF_MAX / sizeof(T)) {
    return nullptr;
  }
  return new (std::nothrow) T[static_cast<std::size_t>(count)];
}

// Calls zero(i) for i = first..last, on the team where the loop is large
// enough (zeroing is where new pages are first touched).
template <class Zero>
void zeroOnTeam(std::int64_t first, std::int64_t last, Zero&& zero) {
  if (last - first < INT_MAX) {
    parallelFor(0, static_cast<int>(last - first), [&](int offset) { zero(first + offset); });
  } else {
    for (std::int64_t i = first; i <= last; ++i) zero(i);
  }
}

// Zero-filled array of `count` elements, or null as above. A large array is
// zeroed a chunk at a time on the team: zeroing is where its pages are first
// touched, and making the pages of a large basin's grids was a good part of
// the set-up's time on one core.
template <class T>
T* allocateZeroed(std::int64_t count) {
  constexpr std::int64_t kChunk = (256 * 1024) / static_cast<std::int64_t>(sizeof(T));
  T* data = allocateUninitialised<T>(count);
  if (data == nullptr) return nullptr;
  if (count < 4 * kChunk) {
    std::fill(data, data + count, T{});
    return data;
  }
  zeroOnTeam(0, (count - 1) / kChunk, [&](std::int64_t chunk) {
    const std::int64_t begin = chunk * kChunk;
    std::fill(data + begin, data + std::min(count, begin + kChunk), T{});
  });
  return data;
}

// Entries of a pointer array: rows 0..capacity, and never fewer than the rows
// that are placed, so a capacity below the last row cannot overrun the array.
std::int64_t pointerArraySize(std::int64_t capacity, std::int64_t last) {
  return std::max(capacity > 0 ? capacity : last, last) + 1;
}

void checkRowLength(DiagnosticsStream* diagnostics, std::int64_t lastCol) {
  // rowBytes + 24 above the largest block, written without forming rowBytes
  // so that an absurd column count cannot overflow.
  constexpr std::int64_t kMaxDoublesPerRow =
      (kMaxBlockBytes - kBlockOverhead) / static_cast<std::int64_t>(sizeof(double));
  if (lastCol >= kMaxDoublesPerRow) {
    throwFatal(diagnostics, 1, "FATAL: too long matrix rows");
  }
}

}  // namespace

double memory_handling::log2Ceiling(double x) {
  double halvings = 0.0;
  while (x > 1.0) {
    x /= 2.0;
    halvings += 1.0;
  }
  return halvings;
}

std::vector<GridBlock> gridBlockPartition(std::int64_t firstRow, std::int64_t lastRow,
                                          std::int64_t lastCol) {
  std::vector<GridBlock> blocks;
  if (lastRow < firstRow) return blocks;
  const std::int64_t rowBytes = (lastCol + 1) * static_cast<std::int64_t>(sizeof(double));
  // One row more than the rows to place, for the first size only.
  std::int64_t remaining = (lastRow - firstRow + 2) * rowBytes;
  const std::int64_t threshold = static_cast<std::int64_t>(0.1 * static_cast<double>(remaining));
  std::int64_t next = firstRow;
  while (true) {
    const double k = memory_handling::log2Ceiling(static_cast<double>(remaining + kBlockOverhead));
    const std::int64_t full = powerOfTwo(k);
    const std::int64_t half = powerOfTwo(k - 1.0);
    if ((remaining <= threshold && full < kMaxBlockBytes) || rowBytes + kBlockOverhead > half) {
      blocks.push_back({next, lastRow - next + 1});
      break;
    }
    const std::int64_t blockBytes = std::min(half - kBlockOverhead, kMaxBlockBytes);
    std::int64_t rows = std::max<std::int64_t>(1, blockBytes / rowBytes);
    rows = std::min(rows, lastRow - next + 1);
    blocks.push_back({next, rows});
    next += rows;
    remaining = (lastRow - next + 1) * rowBytes;
    if (remaining <= 0) break;
  }
  return blocks;
}

GridMatrix allocateGrid(DiagnosticsStream* diagnostics, std::int64_t firstRow,
                        std::int64_t lastRow, std::int64_t lastCol, std::int64_t rowCapacity) {
  checkRowLength(diagnostics, lastCol);
  GridMatrix grid = allocateZeroed<double*>(pointerArraySize(rowCapacity, lastRow));
  if (grid == nullptr) throwFatal(diagnostics, 1, "FATAL: memory allocation error 1 in matrix()");
  const std::int64_t width = lastCol + 1;
  const std::vector<GridBlock> blocks = gridBlockPartition(firstRow, lastRow, lastCol);
  for (const GridBlock& block : blocks) {
    // Zeroed below, all rows together.
    double* data = allocateUninitialised<double>(block.rowCount * width);
    if (data == nullptr) {
      // Give back the blocks placed so far before reporting.
      for (const GridBlock& placed : blocks) {
        if (placed.firstRow == block.firstRow) break;
        delete[] grid[placed.firstRow];
      }
      delete[] grid;
      throwFatal(diagnostics, 1, "FATAL: memory allocation error 2 in matrix()");
    }
    for (std::int64_t r = 0; r < block.rowCount; ++r) grid[block.firstRow + r] = data + r * width;
  }
  // Rows are zeroed on the team, so that a large grid's pages are first
  // touched on several cores at once.
  zeroOnTeam(firstRow, lastRow, [&](std::int64_t r) { std::fill(grid[r], grid[r] + width, 0.0); });
  return grid;
}

void freeGrid(DiagnosticsStream* diagnostics, GridMatrix grid, std::int64_t firstRow,
              std::int64_t lastRow, std::int64_t lastCol) {
  if (grid == nullptr) return;
  checkRowLength(diagnostics, lastCol);
  for (const GridBlock& block : gridBlockPartition(firstRow, lastRow, lastCol)) {
    delete[] grid[block.firstRow];
    grid[block.firstRow] = nullptr;
  }
  delete[] grid;
}

StackMatrix allocateStack(DiagnosticsStream* diagnostics, std::int64_t first, std::int64_t last,
                          std::int64_t firstCol, std::int64_t lastCol, std::int64_t lastDepth,
                          std::int64_t capacity) {
  StackMatrix stack = allocateZeroed<double**>(pointerArraySize(capacity, last));
  if (stack == nullptr) {
    throwFatal(diagnostics, 1, "FATAL: memory allocation error (1) in 3_d_matrix()");
  }
  const std::int64_t depth = lastDepth + 1;
  const std::int64_t width = lastCol + 1;
  // Each row's arrays are made and zeroed on the team (their pages first
  // touched there): a stack of a large basin's cells and levels is the
  // biggest allocation. A row that cannot be had is left null and reported
  // after the loop, the lowest such row first.
  std::vector<int> failure(static_cast<std::size_t>(std::max<std::int64_t>(0, last - first + 1)));
  zeroOnTeam(first, last, [&](std::int64_t i) {
    double** columns = allocateZeroed<double*>(width);
    if (columns == nullptr) {
      failure[static_cast<std::size_t>(i - first)] = 2;
      return;
    }
    double* block = depth > 0 && width <= PTRDIFF_MAX / depth
                        ? allocateUninitialised<double>(width * depth)
                        : nullptr;
    if (block == nullptr) {
      delete[] columns;
      failure[static_cast<std::size_t>(i - first)] = 3;
      return;
    }
    std::fill(block, block + width * depth, 0.0);
    columns[0] = block;
    for (std::int64_t j = std::max<std::int64_t>(firstCol, 1); j <= lastCol; ++j) {
      columns[j] = block + j * depth;
    }
    stack[i] = columns;
  });
  const auto failed = std::find_if(failure.begin(), failure.end(), [](int f) { return f != 0; });
  if (failed != failure.end()) {
    const int kind = *failed;
    freeStack(stack, first, last);
    throwFatal(diagnostics, 1, "FATAL: memory allocation error (", kind, ") in 3_d_matrix()");
  }
  return stack;
}

void freeStack(StackMatrix stack, std::int64_t first, std::int64_t last) {
  if (stack == nullptr) return;
  for (std::int64_t i = first; i <= last; ++i) {
    if (stack[i] == nullptr) continue;
    delete[] stack[i][0];
    delete[] stack[i];
    stack[i] = nullptr;
  }
  delete[] stack;
}

StackMatrix memory_handling::matrix3D(std::int64_t first, std::int64_t last,
                                      std::int64_t firstCol, std::int64_t lastCol,
                                      std::int64_t lastDepth, std::int64_t capacity) {
  return allocateStack(diagnostics, first, last, firstCol, lastCol, lastDepth, capacity);
}

void memory_handling::freeMatrix3D(StackMatrix stack, int first, std::int64_t last) {
  freeStack(stack, first, last);
}

GridMatrix memory_handling::matrix(std::int64_t firstRow, std::int64_t lastRow,
                                   std::int64_t /*firstCol*/, std::int64_t lastCol,
                                   std::int64_t rowCapacity) {
  return allocateGrid(diagnostics, firstRow, lastRow, lastCol, rowCapacity);
}

void memory_handling::freeMatrix(GridMatrix grid, std::int64_t firstRow, std::int64_t lastRow,
                                 std::int64_t /*firstCol*/, std::int64_t lastCol) {
  freeGrid(diagnostics, grid, firstRow, lastRow, lastCol);
}

std::unique_ptr<char[]> memory_handling::allocate(std::int64_t size, int code) {
  // A negative size is a request that cannot be served, like a failed one;
  // a size of 0 still gives a valid (one-byte) buffer.
  std::unique_ptr<char[]> buffer(size < 0 ? nullptr : allocateZeroed<char>(std::max<std::int64_t>(size, 1)));
  if (!buffer) throwAllocationError(code);
  return buffer;
}

void memory_handling::throwAllocationError(int code) {
  if (diagnostics != nullptr) {
    *diagnostics << "FATAL: memory allocation error in " << moduleName << " (" << code
                 << kEndEntry;
  }
  throw 81;
}

int memory_handling::failureCode() noexcept {
  try {
    throw;
  } catch (int code) {
    return code;
  } catch (const std::bad_alloc&) {
    try {
      throwAllocationError(1);
    } catch (int code) {
      return code;
    } catch (...) {
    }
  } catch (const std::exception& error) {
    // Not one of the model's own failures: its reason still goes into the
    // diagnostics file, so that code 103 is never left without one.
    try {
      writeEntry(diagnostics, "FATAL: unexpected error in ", moduleName, ": ",
                 std::string(error.what()));
    } catch (...) {
    }
  } catch (...) {
    try {
      writeEntry(diagnostics, "FATAL: unexpected error of unknown kind in ", moduleName);
    } catch (...) {
    }
  }
  return 103;
}

OwnedGrid::OwnedGrid(DiagnosticsStream* diagnostics, std::int64_t nrows, std::int64_t ncols)
    : OwnedGrid(diagnostics, 1, nrows, ncols, 0) {}

OwnedGrid::OwnedGrid(DiagnosticsStream* diagnostics, std::int64_t firstRow, std::int64_t lastRow,
                     std::int64_t lastCol, std::int64_t rowCapacity)
    : grid_(allocateGrid(diagnostics, firstRow, lastRow, lastCol, rowCapacity)),
      firstRow_(firstRow),
      lastRow_(lastRow),
      lastCol_(lastCol) {}

void OwnedGrid::adopt(GridMatrix grid, std::int64_t firstRow, std::int64_t lastRow,
                      std::int64_t lastCol) {
  reset();
  grid_ = grid;
  firstRow_ = firstRow;
  lastRow_ = lastRow;
  lastCol_ = lastCol;
}

void OwnedGrid::reset() {
  if (grid_ == nullptr) return;
  freeGrid(nullptr, grid_, firstRow_, lastRow_, lastCol_);
  grid_ = nullptr;
}

void OwnedGrid::fill(double value) {
  if (grid_ == nullptr) return;
  for (std::int64_t r = firstRow_; r <= lastRow_; ++r) {
    std::fill(grid_[r], grid_[r] + lastCol_ + 1, value);
  }
}

OwnedStack::OwnedStack(DiagnosticsStream* diagnostics, std::int64_t nrows, std::int64_t ncols,
                       std::int64_t lastDepth)
    : stack_(allocateStack(diagnostics, 1, nrows, 1, ncols, lastDepth, 0)),
      first_(1),
      last_(nrows),
      lastDepth_(lastDepth) {}

void OwnedStack::adopt(StackMatrix stack, std::int64_t first, std::int64_t last,
                       std::int64_t lastDepth) {
  reset();
  stack_ = stack;
  first_ = first;
  last_ = last;
  lastDepth_ = lastDepth;
}

void OwnedStack::reset() {
  if (stack_ == nullptr) return;
  freeStack(stack_, first_, last_);
  stack_ = nullptr;
}
