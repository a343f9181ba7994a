#include "client/platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

TEST(AtomicFileTest, WritesAFileOnlyItsOwnerCanReadAndReplacesIt) {
  testing::TempDir dir;
  const auto path = dir.path() / "made" / "on" / "demand.json";
  ASSERT_TRUE(writeFileAtomically(path, "first"));
  ASSERT_TRUE(writeFileAtomically(path, std::string("second\0with zero", 16)));
  EXPECT_EQ(readWholeFile(path), std::string("second\0with zero", 16));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(dir.files().size(), 1u) << "no temporary file is left behind";
}

TEST(AtomicFileTest, MissingOrUnreadableFilesReadAsNothing) {
  testing::TempDir dir;
  EXPECT_EQ(readWholeFile(dir.path() / "missing"), std::nullopt);
  EXPECT_EQ(readWholeFile(dir.path()), std::nullopt) << "a folder is not a file";
  ASSERT_TRUE(writeFileAtomically(dir.path() / "file", "x"));
  EXPECT_FALSE(writeFileAtomically(dir.path() / "file" / "below-a-file", "y"));
}

// A crash at any point of a write leaves the old bytes or the new bytes,
// whole, never a mix or a short file.
TEST(AtomicFileTest, AWriteStoppedAtAnyStepLeavesTheOldOrTheNewFile) {
  const std::string oldBytes(5000, 'o');
  const std::string newBytes(7000, 'n');
  const AtomicWriteStep steps[] = {AtomicWriteStep::kCreateTemp, AtomicWriteStep::kWriteHalf,
                                   AtomicWriteStep::kWriteAll,   AtomicWriteStep::kSync,
                                   AtomicWriteStep::kRename,     AtomicWriteStep::kSyncFolder};
  for (const AtomicWriteStep stop : steps) {
    SCOPED_TRACE(static_cast<int>(stop));
    testing::TempDir dir;
    const auto path = dir.path() / "settings.json";
    ASSERT_TRUE(writeFileAtomically(path, oldBytes));
    writeFileAtomically(path, newBytes, [stop](AtomicWriteStep step) { return step != stop; });
    const std::optional<std::string> after = readWholeFile(path);
    ASSERT_TRUE(after.has_value());
    const bool renamed = stop == AtomicWriteStep::kRename || stop == AtomicWriteStep::kSyncFolder;
    EXPECT_EQ(*after, renamed ? newBytes : oldBytes);
    // The next write succeeds whatever a crash left behind.
    ASSERT_TRUE(writeFileAtomically(path, "again"));
    EXPECT_EQ(readWholeFile(path), "again");
  }
}

}  // namespace
}  // namespace qv
