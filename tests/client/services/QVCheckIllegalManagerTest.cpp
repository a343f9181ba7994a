/*
 * Tests the illegal-word checks, which use two lists: a built-in one matched in UTF-8 and one
 * loaded from a word file matched in GB18030. Word files are built with CWordFileWriter, either
 * valid or with a checksum off by one. They are placed as a saved copy in the resource folder, as
 * a shipped copy in the bundle, or both. A table of cases checks which copy supplies words, that a
 * bad saved copy gives way to the shipped one, and which files are left on disk. A last test
 * shares one manager across four threads.
 */
#include "client/services/QVCheckIllegalManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "illegalword/BuiltinWords.h"
#include "tests/client/support/UitilyFixture.h"
#include "tests/illegalword/WordFileWriter.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// The category given to every word written into a test file.
constexpr std::uint8_t kLoadedCategory = 5;
// Words that only a word file holds, one per copy of the file.
constexpr char kSavedWord[] = "下载词条";
constexpr char kBundledWord[] = "随附词条";

// Word files hold GB18030 text, so each test word is converted from UTF-8 before it is written.
std::string gb18030(const std::string& text) { return QVUitilyText::exchangeC(text).value(); }

std::string wordFile(const std::string& utf8Word) {
  const std::vector<std::uint8_t> bytes = CWordFileWriter().AddWord(kLoadedCategory, gb18030(utf8Word)).Build();
  return {bytes.begin(), bytes.end()};
}

// The same file as wordFile, but built with a checksum delta of 1 so that its checksum does not
// match its content.
std::string corruptWordFile(const std::string& utf8Word) {
  const std::vector<std::uint8_t> bytes =
      CWordFileWriter().AddWord(kLoadedCategory, gb18030(utf8Word)).Build(/*aiChecksumDelta=*/1);
  return {bytes.begin(), bytes.end()};
}

class QVCheckIllegalManagerTest : public testing::UitilyFixture {
 protected:
  // The saved copy lives under the resource dir's ResourceImages; the shipped copy is the bundle's
  // Word_410.zlw.
  fs::path savedPath() const { return dir.paths().resourceDir() / "ResourceImages" / "Word_410.zlw"; }
  fs::path bundledPath() const { return dir.paths().bundleResource("Word_410", "zlw"); }

  void save(const std::string& bytes) { ASSERT_TRUE(uitily->saveFileAtApplicationResource(bytes, "Word_410.zlw")); }
  void bundle(const std::string& bytes) const {
    fs::create_directories(bundledPath().parent_path());
    std::ofstream(bundledPath(), std::ios::binary) << bytes;
  }

  // Takes the first built-in word, so the built-in list must not be empty.
  static std::string builtinWord() { return BuiltinIllegalWords().front(); }
};

TEST_F(QVCheckIllegalManagerTest, BuiltinWordsAreFoundInUtf8AndFileWordsInGb18030) {
  save(wordFile(kSavedWord));
  const QVCheckIllegalManager manager(*uitily);

  EXPECT_TRUE(manager.checkIllegalWordWithString("说 " + builtinWord() + " 了"));
  EXPECT_TRUE(manager.checkIllegalWordWithString(std::string("这是") + kSavedWord + "吗"));
  EXPECT_FALSE(manager.checkIllegalWordWithString("一句平常的话"));
  // An empty text matches no word.
  EXPECT_FALSE(manager.checkIllegalWordWithString(""));

  // Each list answers only in its own encoding.
  EXPECT_TRUE(manager.checkIllegalWordInMenWithC(builtinWord().c_str()));
  // The saved word in UTF-8 is not a built-in word, and the file list only matches it once it is
  // converted to GB18030.
  EXPECT_FALSE(manager.checkIllegalWordInMenWithC(kSavedWord));
  EXPECT_TRUE(manager.checkIllegalWordInFileWithC(gb18030(kSavedWord).c_str()));
  EXPECT_FALSE(manager.checkIllegalWordInFileWithC(kSavedWord));
  // Both C-string checks answer false for a null pointer.
  EXPECT_FALSE(manager.checkIllegalWordInMenWithC(nullptr));
  EXPECT_FALSE(manager.checkIllegalWordInFileWithC(nullptr));
}

TEST_F(QVCheckIllegalManagerTest, TheSavedFileWinsAndABadOneGivesWayToTheShippedCopy) {
  enum class Copy { kNone, kGood, kCorrupt };
  struct Case {
    const char* name;
    Copy saved, bundled;
    bool savedWordFound, bundledWordFound, savedKept, bundledKept;
  };
  // Only one copy supplies words, and a good saved copy wins. A corrupt saved copy is deleted and
  // the shipped one is used instead. A shipped copy is never deleted, but when it is corrupt it
  // supplies no words.
  const Case cases[] = {
      {"no file at all", Copy::kNone, Copy::kNone, false, false, false, false},
      {"saved only", Copy::kGood, Copy::kNone, true, false, true, false},
      {"shipped only", Copy::kNone, Copy::kGood, false, true, false, true},
      {"saved beats shipped", Copy::kGood, Copy::kGood, true, false, true, true},
      {"corrupt saved, shipped", Copy::kCorrupt, Copy::kGood, false, true, false, true},
      {"corrupt saved, none shipped", Copy::kCorrupt, Copy::kNone, false, false, false, false},
      {"corrupt shipped is kept", Copy::kNone, Copy::kCorrupt, false, false, false, true},
      {"both corrupt", Copy::kCorrupt, Copy::kCorrupt, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with neither copy; remove does nothing when the file is already missing.
    fs::remove(savedPath());
    fs::remove(bundledPath());
    if (c.saved != Copy::kNone) save(c.saved == Copy::kGood ? wordFile(kSavedWord) : corruptWordFile(kSavedWord));
    if (c.bundled != Copy::kNone) {
      bundle(c.bundled == Copy::kGood ? wordFile(kBundledWord) : corruptWordFile(kBundledWord));
    }

    // A new manager is built after each case's files are in place, so it sees exactly those files.
    const QVCheckIllegalManager manager(*uitily);
    EXPECT_TRUE(manager.checkIllegalWordWithString(builtinWord())) << "the built-in words always hold";
    EXPECT_EQ(manager.checkIllegalWordWithString(kSavedWord), c.savedWordFound);
    EXPECT_EQ(manager.checkIllegalWordWithString(kBundledWord), c.bundledWordFound);
    // Checks which files are left on disk: a corrupt saved copy is expected to be gone.
    EXPECT_EQ(fs::exists(savedPath()), c.savedKept);
    EXPECT_EQ(fs::exists(bundledPath()), c.bundledKept);
  }
}

TEST_F(QVCheckIllegalManagerTest, TextsAreTestedOnSeveralThreadsAtOnce) {
  save(wordFile(kSavedWord));
  const QVCheckIllegalManager manager(*uitily);
  // 4 threads times 200 rounds times 3 checks gives 2400 lookups on one const manager; any wrong
  // answer raises wrong.
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        if (!manager.checkIllegalWordWithString(builtinWord())) ++wrong;
        if (!manager.checkIllegalWordWithString(kSavedWord)) ++wrong;
        if (manager.checkIllegalWordWithString("无事")) ++wrong;
      }
    });
  }
  // Joining before the check makes sure every round has finished before wrong is read.
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qv
