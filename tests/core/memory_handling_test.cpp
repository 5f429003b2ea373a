#include "core/memory_handling.h"

#include <gtest/gtest.h>

namespace {

TEST(GridBlockPartition, ThousandRowsSplitIntoPowerOfTwoBlocks) {
  const auto blocks = gridBlockPartition(1, 1000, 1000);
  ASSERT_EQ(blocks.size(), 4u);
  const std::int64_t expected[] = {523, 261, 130, 86};
  std::int64_t row = 1;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    EXPECT_EQ(blocks[i].firstRow, row);
    EXPECT_EQ(blocks[i].rowCount, expected[i]);
    row += blocks[i].rowCount;
  }
}

}  // namespace
