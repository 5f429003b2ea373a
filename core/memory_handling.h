#pragma once
// Grids and stacks of doubles and the root class of every model object.
//
// A grid (`GridMatrix`) is an array of row pointers indexed 0..capacity; rows
// firstRow..lastRow point to lastCol+1 doubles (columns 0..lastCol, the model
// uses rows 1..nrows and columns 1..ncols). Rows are packed back to back into
// a few large blocks whose sizes follow a fixed rule, so a grid costs a
// handful of allocations whatever its number of rows. Every cell starts at 0.
//
// A stack (`StackMatrix`) is indexed stack[row][column][layer]; each row is
// one contiguous block of (lastCol+1)*(lastDepth+1) doubles.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DiagnosticsStream;

using GridMatrix = double**;
using StackMatrix = double***;

// Largest block of one grid in bytes.
inline constexpr std::int64_t kMaxBlockBytes = 2147480000;

// One block of a grid: its first row and its number of rows.
struct GridBlock {
  std::int64_t firstRow;
  std::int64_t rowCount;
};

// The block partition of rows firstRow..lastRow of lastCol+1 doubles each.
// Allocation and release both use it, so they always agree.
std::vector<GridBlock> gridBlockPartition(std::int64_t firstRow, std::int64_t lastRow,
                                          std::int64_t lastCol);

// Allocation and release of grids and stacks; failures write their FATAL entry
// to `diagnostics` (may be null) and throw 1.
GridMatrix allocateGrid(DiagnosticsStream* diagnostics, std::int64_t firstRow,
                        std::int64_t lastRow, std::int64_t lastCol, std::int64_t rowCapacity);
void freeGrid(DiagnosticsStream* diagnostics, GridMatrix grid, std::int64_t firstRow,
              std::int64_t lastRow, std::int64_t lastCol);
StackMatrix allocateStack(DiagnosticsStream* diagnostics, std::int64_t first, std::int64_t last,
                          std::int64_t firstCol, std::int64_t lastCol, std::int64_t lastDepth,
                          std::int64_t capacity);
void freeStack(StackMatrix stack, std::int64_t first, std::int64_t last);

class memory_handling {
 public:
  memory_handling() = default;
  virtual ~memory_handling() = default;
  memory_handling(const memory_handling&) = delete;
  memory_handling& operator=(const memory_handling&) = delete;

  virtual StackMatrix matrix3D(std::int64_t first, std::int64_t last, std::int64_t firstCol,
                               std::int64_t lastCol, std::int64_t lastDepth,
                               std::int64_t capacity);
  virtual void freeMatrix3D(StackMatrix stack, int first, std::int64_t last);
  // firstCol is not used: columns always start at 0.
  virtual GridMatrix matrix(std::int64_t firstRow, std::int64_t lastRow, std::int64_t firstCol,
                            std::int64_t lastCol, std::int64_t rowCapacity);
  virtual void freeMatrix(GridMatrix grid, std::int64_t firstRow, std::int64_t lastRow,
                          std::int64_t firstCol, std::int64_t lastCol);
  // Zero-filled buffer of `size` bytes; a failure reports
  // "memory allocation error in <moduleName> (<code>" and throws 81.
  virtual std::unique_ptr<char[]> allocate(std::int64_t size, int code);
  [[noreturn]] virtual void throwAllocationError(int code);
  // The code a failed set-up ends with; call it only inside a catch block.
  // A thrown code is returned as it is, a failed allocation is reported as
  // this object's allocation error and its code returned, anything else is
  // reported as an unexpected error of this object (with its text) and
  // gives 103.
  int failureCode() noexcept;
  // Runs `setUp` (the body of a sub-model's constructor or of a set-up step
  // that reports through an `error` argument) and stores its failure in
  // `error`: a thrown code as it is, anything else as failureCode().
  // Returns whether it succeeded; a caller that must undo part of its
  // set-up (close its control file, release its grids) does so when not.
  template <class SetUp>
  bool storeFailure(int& error, SetUp&& setUp) noexcept {
    try {
      setUp();
      return true;
    } catch (int code) {
      error = code;
    } catch (...) {
      error = failureCode();
    }
    return false;
  }
  // Number of halvings that bring x to 1 or below (0 for x <= 1).
  static double log2Ceiling(double x);

  int statusWord = 0;                       // 1 once the object is fully built
  DiagnosticsStream* diagnostics = nullptr;  // not owned
  std::string moduleName;                    // name used in messages
};

// Owner of one grid allocated with the block rule; frees it on destruction.
class OwnedGrid {
 public:
  OwnedGrid() = default;
  // Full grid: rows 1..nrows, columns 0..ncols.
  OwnedGrid(DiagnosticsStream* diagnostics, std::int64_t nrows, std::int64_t ncols);
  OwnedGrid(DiagnosticsStream* diagnostics, std::int64_t firstRow, std::int64_t lastRow,
            std::int64_t lastCol, std::int64_t rowCapacity);
  ~OwnedGrid() { reset(); }
  OwnedGrid(OwnedGrid&& other) noexcept { swap(other); }
  OwnedGrid& operator=(OwnedGrid&& other) noexcept {
    if (this != &other) {
      reset();
      swap(other);
    }
    return *this;
  }
  OwnedGrid(const OwnedGrid&) = delete;
  OwnedGrid& operator=(const OwnedGrid&) = delete;

  // Takes over a grid allocated with allocateGrid over rows firstRow..lastRow
  // and columns 0..lastCol.
  void adopt(GridMatrix grid, std::int64_t firstRow, std::int64_t lastRow, std::int64_t lastCol);
  GridMatrix get() const { return grid_; }
  double* operator[](std::int64_t row) const { return grid_[row]; }
  explicit operator bool() const { return grid_ != nullptr; }
  void reset();
  // Fills every allocated cell (columns 0..lastCol) with value.
  void fill(double value);
  std::int64_t firstRow() const { return firstRow_; }
  std::int64_t lastRow() const { return lastRow_; }
  std::int64_t lastCol() const { return lastCol_; }

 private:
  void swap(OwnedGrid& other) noexcept {
    std::swap(grid_, other.grid_);
    std::swap(firstRow_, other.firstRow_);
    std::swap(lastRow_, other.lastRow_);
    std::swap(lastCol_, other.lastCol_);
  }
  GridMatrix grid_ = nullptr;
  std::int64_t firstRow_ = 0;
  std::int64_t lastRow_ = 0;
  std::int64_t lastCol_ = 0;
};

// Owner of one stack; frees it on destruction.
class OwnedStack {
 public:
  OwnedStack() = default;
  // Full stack: rows 1..nrows, columns 1..ncols, layers 0..lastDepth.
  OwnedStack(DiagnosticsStream* diagnostics, std::int64_t nrows, std::int64_t ncols,
             std::int64_t lastDepth);
  ~OwnedStack() { reset(); }
  OwnedStack(OwnedStack&& other) noexcept { swap(other); }
  OwnedStack& operator=(OwnedStack&& other) noexcept {
    if (this != &other) {
      reset();
      swap(other);
    }
    return *this;
  }
  OwnedStack(const OwnedStack&) = delete;
  OwnedStack& operator=(const OwnedStack&) = delete;

  // Takes over a stack allocated with allocateStack over rows first..last.
  void adopt(StackMatrix stack, std::int64_t first, std::int64_t last,
             std::int64_t lastDepth = 0);
  StackMatrix get() const { return stack_; }
  double** operator[](std::int64_t row) const { return stack_[row]; }
  explicit operator bool() const { return stack_ != nullptr; }
  void reset();
  std::int64_t lastDepth() const { return lastDepth_; }

 private:
  void swap(OwnedStack& other) noexcept {
    std::swap(stack_, other.stack_);
    std::swap(first_, other.first_);
    std::swap(last_, other.last_);
    std::swap(lastDepth_, other.lastDepth_);
  }
  StackMatrix stack_ = nullptr;
  std::int64_t first_ = 0;
  std::int64_t last_ = 0;
  std::int64_t lastDepth_ = 0;
};
