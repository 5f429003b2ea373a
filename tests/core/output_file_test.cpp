/*
 * Checks that ReplacingOutput swaps a finished file for an older one: the caller writes to
 * workPath, commit puts the result in the target's place, and leaving scope without a commit
 * removes the work file. A symbolic link stays a link while the file behind it is replaced, and a
 * pipe is its own work path.
 */
#include "core/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

TEST(ReplacingOutput, OlderFileStaysUntilTheNewOneIsComplete) {
  halvo_test::TempDir dir;
  const std::string target = dir.file("grid.asc");
  halvo_test::writeTextFile(target, "old");
  {
    ReplacingOutput output(target);
    EXPECT_FALSE(output.inPlace());
    EXPECT_NE(output.workPath(), target);
    // A rename works only within one file system, so the work file sits in the target's folder.
    EXPECT_EQ(fs::path(output.workPath()).parent_path(), dir.path());
    halvo_test::writeTextFile(output.workPath(), "abandoned");
  }  // never committed: the work file goes, the old file stays
  EXPECT_EQ(halvo_test::readTextFile(target), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  ReplacingOutput output(target);
  halvo_test::writeTextFile(output.workPath(), "new");
  EXPECT_EQ(halvo_test::readTextFile(target), "old");
  ASSERT_TRUE(output.commit());
  EXPECT_EQ(halvo_test::readTextFile(target), "new");
  // One entry again: the work file became the target and left no copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ReplacingOutput, LinksAreFollowedAndSpecialFilesWrittenInPlace) {
  halvo_test::TempDir dir;
  fs::create_directory(dir.path() / "real");
  const std::string real = dir.file("real/grid.asc");
  halvo_test::writeTextFile(real, "old");
  const std::string link = dir.file("link.asc");
  fs::create_symlink(real, link);
  {
    ReplacingOutput output(link);
    halvo_test::writeTextFile(output.workPath(), "new");
    ASSERT_TRUE(output.commit());
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(halvo_test::readTextFile(real), "new");

  // A pipe (like a device) would be replaced by a plain file if renamed onto.
  const std::string pipe = dir.file("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Nothing is written here, since opening a pipe for writing would wait for a reader.
  ReplacingOutput output(pipe);
  EXPECT_TRUE(output.inPlace());
  EXPECT_EQ(output.workPath(), pipe);
  EXPECT_TRUE(output.commit());
  EXPECT_TRUE(fs::is_fifo(pipe));
}

}  // namespace
