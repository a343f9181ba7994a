#include "client/platform/AtomicFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/client/support/FileWrites.h"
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

// Damaged copies pile up under names of their own, never over each other,
// and only up to a bound: past it the damaged file stays where it is.
TEST(AtomicFileTest, ADamagedFileIsKeptUnderTheFirstFreeNameUntilNoneIsLeft) {
  testing::TempDir dir;
  const auto file = dir.path() / "list.json";
  const auto aside = [&](const char* suffix) { return dir.path() / ("list.json" + std::string(suffix)); };
  ASSERT_TRUE(writeFileAtomically(file, "first damage"));
  EXPECT_EQ(moveAsideDamagedFile(file).path, aside(".corrupt"));
  ASSERT_TRUE(writeFileAtomically(file, "second damage"));
  EXPECT_EQ(moveAsideDamagedFile(file).path, aside(".corrupt-2"));
  EXPECT_EQ(readWholeFile(aside(".corrupt")), "first damage");
  EXPECT_EQ(readWholeFile(aside(".corrupt-2")), "second damage");
  EXPECT_FALSE(std::filesystem::exists(file));

  for (int copy = 3; copy <= kDamagedCopies; ++copy) {
    ASSERT_TRUE(writeFileAtomically(file, "damage"));
    ASSERT_TRUE(moveAsideDamagedFile(file));
  }
  ASSERT_TRUE(writeFileAtomically(file, "one damage too many"));
  const KeptAside kept = moveAsideDamagedFile(file);
  EXPECT_FALSE(kept);
  EXPECT_NE(kept.why.find("taken"), std::string::npos) << kept.why;
  EXPECT_EQ(readWholeFile(file), "one damage too many");
  EXPECT_EQ(readWholeFile(aside(".corrupt")), "first damage");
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

namespace fs = std::filesystem;

// The temporaries an atomic write of `file` may leave: ".<name>.XXXXXX".
std::vector<std::string> temporariesOf(const fs::path& file) {
  std::vector<std::string> found;
  const std::string prefix = std::string(".").append(file.filename().string()).append(".");
  for (const auto& entry : fs::directory_iterator(file.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) found.push_back(name);
  }
  return found;
}

// What a crash left (a temporary no process holds) goes at the next run's
// first write of its file; a temporary another writer is filling, finished
// files, and names that only look alike (a folder may be shared with other
// programs) stay.
TEST(AtomicFileTest, AFilesFirstWriteOfARunRemovesItsTemporariesNoWriterHolds) {
  testing::TempDir dir;
  const fs::path folder = dir.path() / "Resource";
  fs::create_directories(folder / ".settings.json.F0lder");
  const auto plant = [&](const std::string& name) {
    std::FILE* file = std::fopen((folder / name).c_str(), "w");
    std::fputs("left", file);
    std::fclose(file);
  };
  const std::vector<std::string> stale = {".settings.json.Ab12Cd", ".settings.json.000000",
                                          ".more_accountList.x9Y8z7"};
  const std::vector<std::string> kept = {
      "path_giftList",       ".hidden",           ".notes.txt",           ".settings.json.Ab12Cd7",
      ".settings.json.Ab-2Cd", ".other.desktop.Ab12Cd", ".path_recentRoomList.QwErTy"};
  for (const std::string& name : stale) plant(name);
  for (const std::string& name : kept) plant(name);
  fs::create_symlink(dir.path() / "elsewhere", folder / ".settings.json.L1nk00");
  plant("../elsewhere");
  // Another process filling its temporary holds it locked.
  const int held = ::open((folder / ".path_recentRoomList.QwErTy").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  for (const char* name : {"settings.json", "more_accountList", "path_recentRoomList"}) {
    ASSERT_TRUE(writeFileAtomically(folder / name, "new"));
  }
  ::close(held);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const std::string& name : kept) EXPECT_EQ(readWholeFile(folder / name), "left") << name;
  EXPECT_EQ(readWholeFile(folder / "settings.json"), "new");
  EXPECT_TRUE(fs::is_directory(folder / ".settings.json.F0lder"));
  EXPECT_TRUE(fs::is_symlink(folder / ".settings.json.L1nk00"));
  EXPECT_EQ(readWholeFile(dir.path() / "elsewhere"), "left");

  // Only the first write of a run looks: the rest of the run costs nothing.
  plant(".settings.json.Zz99zZ");
  ASSERT_TRUE(writeFileAtomically(folder / "settings.json", "newer"));
  EXPECT_TRUE(fs::exists(folder / ".settings.json.Zz99zZ"));
}

// A program started while a file is written (a browser for a link) gets
// neither the temporary nor its lock: were the writer killed then, the
// temporary would stay locked, and kept, for as long as that program runs.
// The next run's sweep is the one for files a run may never write.
TEST(AtomicFileTest, AProgramStartedDuringAWriteHoldsNoTemporaryAndTheNextRunSweepsIt) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "autostart" / "quaver.desktop";
  int told[2];
  ASSERT_EQ(::pipe2(told, O_CLOEXEC), 0);
  // The started program says a word once it runs: the exec lets its starter
  // go on before the descriptors closed on exec are let go, their locks with
  // them, so until then the program still holds the temporary.
  int said[2];
  ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
  const pid_t run = ::fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    const auto startProgram = [&](AtomicWriteStep step) {
      if (step != AtomicWriteStep::kWriteHalf) return true;
      char program[] = "/bin/sh";
      char command[] = "-c";
      char script[] = "echo up; exec sleep 30";
      char* arguments[] = {program, command, script, nullptr};
      posix_spawn_file_actions_t actions;
      ::posix_spawn_file_actions_init(&actions);
      ::posix_spawn_file_actions_adddup2(&actions, said[1], STDOUT_FILENO);
      pid_t started = -1;
      if (::posix_spawn(&started, program, &actions, nullptr, arguments, environ) != 0) ::_exit(1);
      (void)!::write(told[1], &started, sizeof(started));
      ::_exit(0);  // killed right there
    };
    writeFileAtomically(path, "[Desktop Entry]\n", startProgram);
    ::_exit(1);
  }
  ::close(told[1]);
  ::close(said[1]);
  pid_t started = -1;
  EXPECT_EQ(::read(told[0], &started, sizeof(started)), static_cast<ssize_t>(sizeof(started)));
  ::close(told[0]);
  char word[3] = {};
  EXPECT_EQ(::read(said[0], word, sizeof(word)), static_cast<ssize_t>(sizeof(word))) << "the program runs";
  ::close(said[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(run, &status, 0), run);
  ASSERT_GT(started, 0);
  ASSERT_EQ(dir.files().size(), 1u) << "the killed run left its temporary";

  removeLeftoverTemporaries(path);
  EXPECT_TRUE(dir.files().empty()) << "the program it started holds none of it";
  ::kill(started, SIGKILL);
}

// Processes killed (kill -9) at any point of their writes: the file is always
// one of the whole contents, and the temporary a killed writer left goes at
// the next run's first write (each writer here is a run of its own).
TEST(AtomicFileTest, WritersKilledAtRandomLeaveAWholeFileAndTheirLeftoversGoNextRun) {
  testing::TempDir dir;
  const fs::path file = dir.path() / "config" / "settings.json";
  fs::create_directories(file.parent_path());
  const std::string contents[] = {std::string(40000, 'a'), std::string(90000, 'b')};
  testing::FileWrites writes(file);
  constexpr int kKills = 20;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE(kill);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      for (int n = 0;; ++n) writeFileAtomically(file, contents[n % 2]);
    }
    // Somewhere in its second to fourth write.
    ASSERT_TRUE(writes.waitForCount(writes.count() + 1 + kill % 3));
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    const std::optional<std::string> now = readWholeFile(file);
    ASSERT_TRUE(now.has_value());
    EXPECT_TRUE(*now == contents[0] || *now == contents[1]) << "a torn file of " << now->size() << " bytes";
  }
  // Each kill leaves at most its one temporary.
  EXPECT_LE(temporariesOf(file).size(), static_cast<std::size_t>(kKills));
  RecordProperty("temporaries_left", static_cast<int>(temporariesOf(file).size()));

  // This process is the next run: its first write into the folder sweeps.
  ASSERT_TRUE(writeFileAtomically(file, "next run"));
  EXPECT_TRUE(temporariesOf(file).empty());
  EXPECT_EQ(readWholeFile(file), "next run");
}

}  // namespace
}  // namespace qv
