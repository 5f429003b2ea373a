/*
 * Checks how grids and stacks of doubles are laid out in memory, released, and reported when an
 * allocation fails. The partition tests fix how rows are split into blocks, and the layout tests
 * then ask the same partition function where neighbouring rows must touch. Tests on the shared
 * fixture route diagnostics to a string and to an XML file, so a failure can be checked by its
 * thrown integer code and by its text. The last tests cover the owning wrappers, which also work
 * without a diagnostics object.
 */
#include "core/memory_handling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics_stream.h"
#include "support/test_support.h"

// The failure tests ask for more memory than any machine has; under
// AddressSanitizer such a request must come back as a failed allocation, as
// it does without the sanitizer, instead of stopping the test program.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  // The sanitizer runtime calls this function by its fixed name at startup and reads the returned
  // string as its options.
  return "allocator_may_return_null=1";
}

namespace {

// 2^58 is far beyond any address space, yet byte counts built from it still fit a signed 64-bit
// integer: 2^58 pointers of 8 bytes are 2^61 bytes. The requests therefore fail in the allocator
// and not through overflow.
constexpr std::int64_t kHuge = std::int64_t(1) << 58;

TEST(GridBlockPartition, ThousandRowsSplitIntoPowerOfTwoBlocks) {
  const auto blocks = gridBlockPartition(1, 1000, 1000);
  ASSERT_EQ(blocks.size(), 4u);
  // A row has 1001 doubles, or 8008 bytes. The first block has 2^22 - 24 = 4194280 bytes and holds
  // 523 whole rows; 2^21 - 24 bytes hold 261 and 2^20 - 24 hold 130. The 86 rows left are under a
  // tenth of the grid and form the last block.
  const std::int64_t expected[] = {523, 261, 130, 86};
  std::int64_t row = 1;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].firstRow, row);
    EXPECT_EQ(blocks[i].rowCount, expected[i]);
    row += blocks[i].rowCount;
  }
}

// Block sizes worked out by hand from the rule: blocks of 2^(k-1) - 24 bytes
// holding whole rows, the rest in one block once it is at most a tenth of the
// first size or a row no longer fits half the next power of two.
TEST(GridBlockPartition, HandWorkedPartitions) {
  struct Case {
    const char* name;
    std::int64_t firstRow, lastRow, lastCol;
    std::vector<std::int64_t> rows;
  };
  // Two cases traced: 10 rows of 88 bytes start with 512 - 24 = 488 bytes, which hold 5 rows, and
  // then 256 - 24 = 232 bytes hold 2, twice, leaving 1. With 127 rows of 8 bytes, 1024 - 24 = 1000
  // bytes hold 125, and the last 2 rows stay together.
  const std::vector<Case> cases = {
      {"a single row", 1, 1, 50, {1}},
      {"10 rows of 11 doubles", 1, 10, 10, {5, 2, 2, 1}},
      {"rest below a tenth of the first size goes into one block", 1, 127, 0, {125, 2}},
      {"a row too wide for half the next block ends the split", 1, 3, 124, {2, 1}},
      {"rows 5..8 only", 5, 8, 10, {2, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = gridBlockPartition(c.firstRow, c.lastRow, c.lastCol);
    std::vector<std::int64_t> rows;
    // The blocks must follow each other without gap or overlap, so this running row has to end one
    // past the last row.
    std::int64_t next = c.firstRow;
    for (const auto& block : blocks) {
      EXPECT_EQ(block.firstRow, next);
      next += block.rowCount;
      rows.push_back(block.rowCount);
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(next, c.lastRow + 1);
  }
}

TEST(Log2Ceiling, HalvingsToReachOne) {
  struct Case {
    double x;
    double halvings;
  };
  // Values of 1 or less, negative ones included, need no halving. 8.5 needs four: 4.25, 2.125,
  // 1.0625, 0.53125. A value just above a power of two counts one more, as 1025 does against 1024.
  const Case cases[] = {{1.0, 0}, {0.5, 0}, {0.0, 0}, {-7.0, 0}, {2.0, 1},   {3.0, 2},
                        {8.0, 3}, {8.5, 4}, {1024, 10}, {1025, 11}, {1.0000001, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(memory_handling::log2Ceiling(c.x), c.halvings) << "x = " << c.x;
  }
}

class MemoryHandlingTest : public ::testing::Test {
 protected:
  MemoryHandlingTest()
      : stream_(console_, dir_.file("diag.xml"), kLevelDebug) {
    // The object only points to the stream, which the fixture owns; the module name is what the
    // buffer errors quote.
    object_.diagnostics = &stream_;
    object_.moduleName = "snow_model";
  }
  // Console text of the entries written so far.
  std::string console() const { return console_.str(); }

  // Declaration order matters: the stream is built from the folder and the console string, so both
  // must stand before it and outlive it.
  halvo_test::TempDir dir_;
  std::ostringstream console_;
  DiagnosticsStream stream_;
  memory_handling object_;
};

TEST_F(MemoryHandlingTest, PartialRowRangeLeavesOtherRowPointersNull) {
  // Rows 5 to 8 are allocated, while the last argument makes the pointer array reach row 10.
  // Column 0 exists although the columns start at 1.
  GridMatrix grid = object_.matrix(5, 8, 1, 10, 10);
  for (int r = 0; r <= 10; ++r) {
    if (r >= 5 && r <= 8) {
      ASSERT_NE(grid[r], nullptr) << r;
      for (int c = 0; c <= 10; ++c) EXPECT_EQ(grid[r][c], 0.0);
    } else {
      EXPECT_EQ(grid[r], nullptr) << r;
    }
  }
  // Every block keeps its rows back to back.
  for (const auto& block : gridBlockPartition(5, 8, 10)) {
    for (std::int64_t r = block.firstRow + 1; r < block.firstRow + block.rowCount; ++r) {
      // Columns 0 to 10 make 11 doubles per row. Adjacency is checked within a block only, since
      // separate blocks may lie anywhere.
      EXPECT_EQ(grid[r], grid[r - 1] + 11);
    }
  }
  object_.freeMatrix(grid, 5, 8, 1, 10);
}

TEST_F(MemoryHandlingTest, FullGridRowsLieBackToBackInTheirBlocks) {
  const int nrows = 1000, ncols = 1000;
  GridMatrix grid = object_.matrix(1, nrows, 1, ncols, 0);
  for (const auto& block : gridBlockPartition(1, nrows, ncols)) {
    for (std::int64_t r = block.firstRow + 1; r < block.firstRow + block.rowCount; ++r) {
      ASSERT_EQ(grid[r], grid[r - 1] + ncols + 1);
    }
  }
  for (int r = 1; r <= nrows; ++r) {
    // Each cell gets its own value, as the column stays below 10000, so rows that overlapped would
    // overwrite each other and show up below.
    for (int c = 0; c <= ncols; ++c) grid[r][c] = r * 10000.0 + c;
  }
  EXPECT_EQ(grid[1000][1000], 10001000.0);
  // Row 524 is the first row of the second block, after the 523 rows of the first.
  EXPECT_EQ(grid[524][0], 5240000.0);
  object_.freeMatrix(grid, 1, nrows, 1, ncols);
}

TEST_F(MemoryHandlingTest, SingleRowGridHasTwoPointerEntries) {
  GridMatrix grid = object_.matrix(1, 1, 1, 3, 0);
  EXPECT_EQ(grid[0], nullptr);
  ASSERT_NE(grid[1], nullptr);
  grid[1][3] = 1.5;
  object_.freeMatrix(grid, 1, 1, 1, 3);
  // Releasing a null grid must be harmless.
  object_.freeMatrix(nullptr, 1, 1, 1, 3);
}

TEST_F(MemoryHandlingTest, CapacityBelowLastRowDoesNotOverrunThePointerArray) {
  // The requested capacity of 3 is below the last row, 6, so the pointer array must follow the
  // larger of the two.
  GridMatrix grid = object_.matrix(1, 6, 1, 2, 3);
  for (int r = 1; r <= 6; ++r) grid[r][2] = r;
  EXPECT_EQ(grid[6][2], 6.0);
  object_.freeMatrix(grid, 1, 6, 1, 2);
}

TEST_F(MemoryHandlingTest, StackColumnsPointIntoOneBlockPerRow) {
  StackMatrix stack = object_.matrix3D(1, 3, 1, 4, 2, 5);
  EXPECT_EQ(stack[0], nullptr);
  EXPECT_EQ(stack[4], nullptr);
  EXPECT_EQ(stack[5], nullptr);
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 4; ++j) {
      // Depths 0 to 2 take 3 doubles per column, so column j starts 3 * j doubles after column 0
      // of its row.
      EXPECT_EQ(stack[i][j], stack[i][0] + j * 3);
      for (int k = 0; k <= 2; ++k) EXPECT_EQ(stack[i][j][k], 0.0);
    }
  }
  stack[3][4][2] = 7.0;
  // Column 4, depth 2 is element 4 * 3 + 2 = 14 of the row's block.
  EXPECT_EQ(stack[3][0][4 * 3 + 2], 7.0);
  object_.freeMatrix3D(stack, 1, 3);
  object_.freeMatrix3D(nullptr, 1, 3);
}

TEST_F(MemoryHandlingTest, StackFromPlaneZeroIsReleasedOnce) {
  StackMatrix stack = object_.matrix3D(0, 2, 0, 1, 0, 0);
  stack[0][0][0] = 1.0;
  stack[0][1][0] = 2.0;
  // With depth 0 alone a column is one double wide, so the element after column 0 is column 1.
  EXPECT_EQ(stack[0][0][1], 2.0);
  object_.freeMatrix3D(stack, 0, 2);  // a double release would be caught by the sanitizer build
}

TEST_F(MemoryHandlingTest, ZeroFilledBuffer) {
  auto buffer = object_.allocate(64, 5);
  ASSERT_NE(buffer, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(buffer[i], 0);
  // A request for zero elements still yields a non-null buffer.
  EXPECT_NE(object_.allocate(0, 5), nullptr);
}

// Each failure: one FATAL entry with the exact text and the thrown code.
TEST_F(MemoryHandlingTest, AllocationFailuresReportTheirEntryAndCode) {
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string entry;
    int code;
  };
  const std::vector<Case> cases = {
      {"row of 268434998 doubles", [&] { object_.matrix(1, 2, 1, 268434997, 0); },
       "too long matrix rows", 1},
      {"release with a too long row", [&] {
         // The row pointers are all null, so the width alone must raise the error on release.
         double* rows[3] = {};
         object_.freeMatrix(rows, 1, 2, 1, 268434997);
       },
       "too long matrix rows", 1},
      {"row pointer array", [&] { object_.matrix(1, kHuge, 1, 2, 0); },
       "memory allocation error 1 in matrix()", 1},
      {"plane pointer array", [&] { object_.matrix3D(1, 1, 1, 2, 1, kHuge); },
       "memory allocation error (1) in 3_d_matrix()", 1},
      {"column pointer array", [&] { object_.matrix3D(1, 2, 1, kHuge, 1, 0); },
       "memory allocation error (2) in 3_d_matrix()", 1},
      {"block of a stack row", [&] { object_.matrix3D(1, 2, 1, 1, kHuge, 0); },
       "memory allocation error (3) in 3_d_matrix()", 1},
      {"buffer", [&] { object_.allocate(kHuge * 8, 1); },
       "memory allocation error in snow_model (1", 81},
      {"buffer of negative size", [&] { object_.allocate(-1, 44); },
       "memory allocation error in snow_model (44", 81},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the console text per case lets the comparison below prove that exactly one entry
    // was written.
    console_.str("");
    try {
      c.call();
      ADD_FAILURE() << "no code thrown";
    } catch (int code) {
      EXPECT_EQ(code, c.code);
    }
    EXPECT_EQ(console(), c.entry + "\n");
  }
  // The stream is closed before its file is read, so that the entries are complete on disk.
  stream_.close();
  const std::string content = halvo_test::readTextFile(dir_.file("diag.xml"));
  EXPECT_NE(content.find("<line level=\"0\" description= \"memory allocation error in snow_model "
                         "(44\"/>"),
            std::string::npos)
      << content;
}

TEST(MemoryHandling, AllocationErrorWithoutStreamStillThrows81) {
  memory_handling object;
  try {
    object.throwAllocationError(3);
    FAIL() << "no code thrown";
  } catch (int code) {
    EXPECT_EQ(code, 81);
  }
}

TEST(OwnedGrid, FullGridZeroedFilledAndMoved) {
  OwnedGrid grid(nullptr, 4, 3);
  EXPECT_EQ(grid.firstRow(), 1);
  EXPECT_EQ(grid.lastRow(), 4);
  EXPECT_EQ(grid.lastCol(), 3);
  EXPECT_EQ(grid.get()[0], nullptr);
  EXPECT_EQ(grid[4][3], 0.0);
  grid.fill(-9999.0);
  // The fill reaches column 0 too, not just the columns from 1 on.
  EXPECT_EQ(grid[1][0], -9999.0);
  EXPECT_EQ(grid[4][3], -9999.0);
  OwnedGrid moved = std::move(grid);
  // A moved-from grid must test as empty, since its memory now belongs to the other object.
  EXPECT_FALSE(grid);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved[2][2], -9999.0);
  moved.reset();
  EXPECT_FALSE(moved);
}

TEST_F(MemoryHandlingTest, FailureCodeKeepsCodesAndReportsEveryOtherFailure) {
  struct Case {
    std::function<void()> fail;
    int code;
    const char* entry;  // empty: none is written
  };
  const Case cases[] = {
      {[] { throw 38; }, 38, ""},
      {[] { throw std::out_of_range("map::at"); }, 103,
       "unexpected error in snow_model: map::at"},
      {[] { throw 2.5; }, 103, "unexpected error of unknown kind in snow_model"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    console_.str("");
    int code = 0;
    try {
      c.fail();
    } catch (...) {
      // The call takes no argument and works on the exception being handled, so it must stay
      // inside the catch block. An integer comes back unchanged and unreported; other types are
      // reported and become 103.
      code = object_.failureCode();
    }
    EXPECT_EQ(code, c.code);
    if (std::string(c.entry).empty()) {
      EXPECT_EQ(console(), "");
    } else {
      EXPECT_NE(console().find(c.entry), std::string::npos) << console();
    }
  }
}

TEST(OwnedStack, OwnsAndAdoptsStacks) {
  OwnedStack stack(nullptr, 2, 3, 4);
  EXPECT_EQ(stack.lastDepth(), 4);
  stack[2][3][4] = 1.0;
  OwnedStack other;
  // Ownership of the raw stack passes to the wrapper, which is told the row range and last depth
  // because a bare pointer carries neither.
  other.adopt(allocateStack(nullptr, 1, 5, 1, 2, 1, 0), 1, 5, 1);
  EXPECT_EQ(other.lastDepth(), 1);
  // The target already owns the adopted stack here, so the assignment has to replace it as well as
  // empty the source.
  other = std::move(stack);
  EXPECT_EQ(other[2][3][4], 1.0);
  EXPECT_FALSE(stack);
}

}  // namespace
