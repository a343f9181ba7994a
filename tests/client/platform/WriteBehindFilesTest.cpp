#include "client/platform/WriteBehindFile.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "client/platform/AtomicFile.h"
#include "tests/client/support/FileWrites.h"
#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// A settle no test outlasts: only flush() and the destructor write.
constexpr std::chrono::hours kNever{1};

TEST(WriteBehindFilesTest, ABurstOverSeveralFilesIsOneWriteOfEachWithItsLastContent) {
  testing::TempDir dir;
  const fs::path rooms = dir.path() / "rooms";
  const fs::path gifts = dir.path() / "gifts";
  testing::FileWrites roomWrites(rooms);
  testing::FileWrites giftWrites(gifts);
  WriteBehindFiles files(kNever);
  for (int i = 0; i < 4; ++i) {
    files.replace(rooms, "rooms " + std::to_string(i));
    files.replace(gifts, "gifts " + std::to_string(i));
  }
  EXPECT_FALSE(fs::exists(rooms)) << "nothing written while the burst may go on";
  EXPECT_TRUE(files.flush());
  EXPECT_EQ(readWholeFile(rooms), "rooms 3");
  EXPECT_EQ(readWholeFile(gifts), "gifts 3");
  EXPECT_EQ(roomWrites.count(), 1);
  EXPECT_EQ(giftWrites.count(), 1);
  EXPECT_TRUE(files.flush()) << "nothing new: no write";
  EXPECT_EQ(roomWrites.count(), 1);
}

// The caller of a change does no formatting: the content is made on the
// worker, once for the burst, from the owner's state at write time.
TEST(WriteBehindFilesTest, AProducedContentIsMadeOnceForABurstOffTheCallersThread) {
  testing::TempDir dir;
  const fs::path settings = dir.path() / "settings";
  std::mutex lock;
  std::string state;
  int produced = 0;
  std::thread::id producer;
  WriteBehindFiles files(kNever);
  for (int i = 0; i < 4; ++i) {
    {
      std::lock_guard guard(lock);
      state = "values " + std::to_string(i);
    }
    files.replaceLater(settings, [&] {
      std::lock_guard guard(lock);
      ++produced;
      producer = std::this_thread::get_id();
      return state;
    });
  }
  EXPECT_TRUE(files.flush());
  EXPECT_EQ(readWholeFile(settings), "values 3");
  std::lock_guard guard(lock);
  EXPECT_EQ(produced, 1);
  EXPECT_NE(producer, std::this_thread::get_id());
}

// A file that cannot be written does not hold the others back, is reported,
// and is written once it can be.
TEST(WriteBehindFilesTest, AFailedWriteIsReportedKeptAndRetriedByTheNextFlush) {
  testing::TempDir dir;
  const fs::path blocker = dir.path() / "blocker";
  ASSERT_TRUE(writeFileAtomically(blocker, "a file where a folder should be"));
  const fs::path stuck = blocker / "list";
  const fs::path fine = dir.path() / "fine";
  WriteBehindFiles files(kNever);
  files.replace(stuck, "kept");
  files.replace(fine, "written");
  EXPECT_FALSE(files.flush());
  EXPECT_TRUE(files.failed(stuck));
  EXPECT_FALSE(files.failed(fine));
  EXPECT_EQ(readWholeFile(fine), "written");

  fs::remove(blocker);
  EXPECT_TRUE(files.flush());
  EXPECT_FALSE(files.failed(stuck));
  EXPECT_EQ(readWholeFile(stuck), "kept");
}

TEST(WriteBehindFilesTest, WhatWasHandedInIsOnDiskOnceTheOwnerIsGone) {
  testing::TempDir dir;
  const fs::path list = dir.path() / "list";
  {
    WriteBehindFiles files(kNever);
    files.replace(list, "old");
    files.replace(list, "last");
  }
  EXPECT_EQ(readWholeFile(list), "last");
  EXPECT_EQ(dir.files().size(), 1u) << "no temporary file left behind";
}

}  // namespace
}  // namespace qv
