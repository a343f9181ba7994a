/*
 * Tests loading word files into CCheckIllegalWord's file list. Each test gets a fresh temporary
 * directory, writes bytes there and loads them with LoadFileWords; files come from CWordFileWriter
 * or are laid out by hand. A file is a header byte, a little-endian int32 count, then per entry a
 * category byte, a uint16 length and ciphertext, then an int32 checksum. A rejected file keeps the
 * earlier list and is deleted only when downloaded; an accepted one replaces the list whole.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/CBlowfish.h"
#include "RoomKernel/base/KernelConfig.h"
#include "illegalword/CCheckIllegalWord.h"
#include "illegalword/WordFileFormat.h"
#include "illegalword/WordFileReader.h"
#include "tests/illegalword/WordFileWriter.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Entries of this category are loaded; entries of other categories still count in the checksum but
// are dropped.
constexpr std::uint8_t kWord = illegalword::kLoadedCategory;

// GB18030 中 and 文.
const char kGbZhong[] = "\xD6\xD0";
const char kGbWen[] = "\xCE\xC4";

class WordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "illegalword-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so it needs the string's writable buffer; a null
    // return means no directory was made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    mDir = pattern;
  }
  void TearDown() override { fs::remove_all(mDir); }

  std::string Write(const Bytes& aBytes, const char* apName = "Word_410.zlw") {
    const fs::path path = mDir / apName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(aBytes.data()),
              static_cast<std::streamsize>(aBytes.size()));
    return path.string();
  }

  // Downloaded by default, which is the origin under which a rejected file is deleted.
  int Load(const Bytes& aBytes, EWordFileOrigin aeOrigin = EWordFileOrigin::kDownloaded) {
    return mFilter.LoadFileWords(Write(aBytes).c_str(), aeOrigin);
  }

  // Loads a file that holds `apWord`, so that a later load can be seen to
  // replace or keep it.
  void LoadSentinel(const char* apWord = "sentinel") {
    ASSERT_EQ(Load(CWordFileWriter().AddWord(kWord, apWord).Build()), kIllegalOk);
    ASSERT_FALSE(mFilter.IsCleanInFile(apWord));
  }

  fs::path mDir;
  CCheckIllegalWord mFilter;
};

TEST_F(WordFileTest, LoadsOnlyWordsOfTheLoadedCategory) {
  const Bytes file = CWordFileWriter(0x2A)
                         .AddWord(kWord, "alpha")
                         .AddWord(1, "beta")
                         .AddWord(kWord, kGbZhong)
                         .AddWord(12, "gamma")
                         .Build();
  ASSERT_EQ(Load(file), kIllegalOk);
  // Upper-case text still hits the word stored in lower case.
  EXPECT_FALSE(mFilter.IsCleanInFile("an ALPHA here"));
  EXPECT_FALSE(mFilter.IsCleanInFile((std::string("x") + kGbZhong + kGbWen).c_str()));
  EXPECT_TRUE(mFilter.IsCleanInFile("beta gamma"));
  // The word-file list is GB18030: a word is not found across characters.
  EXPECT_TRUE(mFilter.IsCleanInFile("a\xD5\xD6\xD0\xB0"));
  // The built-in list is a separate list, and nothing was loaded into it.
  EXPECT_TRUE(mFilter.IsCleanInMem("alpha"));
}

TEST_F(WordFileTest, FileOfOtherCategoriesLoadsEmpty) {
  // A file with no entry of the loaded category still loads, and replaces the sentinel's list with
  // an empty one.
  LoadSentinel();
  ASSERT_EQ(Load(CWordFileWriter().AddWord(4, "alpha").AddWord(6, "beta").Build()), kIllegalOk);
  EXPECT_TRUE(mFilter.IsCleanInFile("sentinel alpha beta"));
}

TEST_F(WordFileTest, EnciphersEntryAsLaidOut) {
  const Bytes cipher = CWordFileWriter::Encipher("ab");
  // "ab" plus its two length bytes makes 4 bytes, padded to one 8-byte block.
  ASSERT_EQ(cipher.size(), 8u);
  // The checksum is header plus count plus, for each entry, its category and the signed sum of its
  // ciphertext bytes, added as int32 and stored little-endian.
  const std::int32_t sum = 0x11 + 1 + kWord + CWordFileWriter::SignedByteSum(cipher);
  // clang-format off
  Bytes expected = {
    0x11,                    // header
    0x01, 0x00, 0x00, 0x00,  // count 1
    0x05,                    // category
    0x08, 0x00,              // N 8
  };
  expected.insert(expected.end(), cipher.begin(), cipher.end());
  expected.insert(expected.end(), {
    static_cast<std::uint8_t>(sum),
    static_cast<std::uint8_t>(sum >> 8),
    static_cast<std::uint8_t>(sum >> 16),
    static_cast<std::uint8_t>(sum >> 24),  // checksum
  });
  // clang-format on
  EXPECT_EQ(CWordFileWriter(0x11).AddWord(kWord, "ab").Build(), expected);

  // The loader's own cipher under the same room-frame key must read back what the writer
  // enciphered.
  const CBlowfish blowfish(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength);
  std::string why;
  // On rejection ParseWordFile returns no list and writes the reason into why.
  const auto list = illegalword::ParseWordFile(expected, blowfish, &why);
  ASSERT_TRUE(list.has_value()) << why;
  EXPECT_EQ(list->muiHeader, 0x11);
  ASSERT_EQ(list->mEntries.size(), 1u);
  EXPECT_EQ(list->mEntries[0].muiCategory, kWord);
  EXPECT_EQ(list->mEntries[0].mstrWord, "ab");
  EXPECT_EQ(list->mEntries[0].DataSize(), 3u);
}

struct FixtureCase {
  const char* mpName;
  Bytes mFile;
  int miResult;
};

// Files laid out by hand that need no cipher: entries whose ciphertext does
// not decipher add -1 instead of their byte sum.
// clang-format off
const FixtureCase kFixtures[] = {
  {"count 0, checksum = header", {
     0x07,                    // header
     0x00, 0x00, 0x00, 0x00,  // count 0
     0x07, 0x00, 0x00, 0x00,  // checksum 7
   }, kIllegalOk},
  {"count -1 reads no entry", {
     0x07,                    // header
     0xFF, 0xFF, 0xFF, 0xFF,  // count -1
     0x06, 0x00, 0x00, 0x00,  // checksum 7 - 1
   }, kIllegalOk},
  {"empty entry (N 0)", {
     0x00,                    // header
     0x01, 0x00, 0x00, 0x00,  // count 1
     0x05,                    // category
     0x00, 0x00,              // N 0
     0x05, 0x00, 0x00, 0x00,  // checksum 1 + 5 - 1
   }, kIllegalOk},
  {"entry of 3 bytes does not decipher", {
     0x00,                    // header
     0x01, 0x00, 0x00, 0x00,  // count 1
     0x05,                    // category
     0x03, 0x00,              // N 3
     'a', 'b', 'c',           // ciphertext, not a whole block
     0x05, 0x00, 0x00, 0x00,  // checksum 1 + 5 - 1
   }, kIllegalOk},
  {"bytes after the checksum", {
     0x07,                    // header
     0x00, 0x00, 0x00, 0x00,  // count 0
     0x07, 0x00, 0x00, 0x00,  // checksum 7
     0xEE,
   }, kIllegalOk},
  {"checksum off by one", {
     0x07,                    // header
     0x00, 0x00, 0x00, 0x00,  // count 0
     0x08, 0x00, 0x00, 0x00,  // checksum 8
   }, kIllegalBadWordFile},
  {"count INT32_MIN reads no entry", {
     0x00,                    // header
     0x00, 0x00, 0x00, 0x80,  // count INT32_MIN
     0x00, 0x00, 0x00, 0x80,  // checksum INT32_MIN
   }, kIllegalOk},
  {"count far beyond the bytes", {
     0x00,                    // header
     0x00, 0x00, 0x00, 0x40,  // count 2^30
     0x05, 0x08, 0x00,        // category, N 8, no ciphertext
   }, kIllegalBadWordFile},
  {"N beyond the bytes", {
     0x00,                    // header
     0x01, 0x00, 0x00, 0x00,  // count 1
     0x05,                    // category
     0xFF, 0xFF,              // N 65535
     0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
   }, kIllegalBadWordFile},
  {"checksum missing", {
     0x07,                    // header
     0x00, 0x00, 0x00, 0x00,  // count 0
     0x07, 0x00, 0x00,        // three of four checksum bytes
   }, kIllegalBadWordFile},
  {"header only", {0x07, 0x00, 0x00}, kIllegalBadWordFile},
  {"empty file", {}, kIllegalBadWordFile},
};
// clang-format on

TEST_F(WordFileTest, HandMadeFiles) {
  // Each row first loads the sentinel, so it can be seen whether the row replaced the list.
  for (const FixtureCase& test : kFixtures) {
    SCOPED_TRACE(test.mpName);
    LoadSentinel();
    const std::string path = Write(test.mFile);
    // Checksums worked: count -1 gives 7 + (-1) = 6; the N 0 entry gives 0 + 1 + 5 + (-1) = 5, the
    // -1 being the share of an entry that does not decipher; count INT32_MIN gives 0 + INT32_MIN.
    // Negative counts read no entry, and bytes after the checksum are ignored.
    EXPECT_EQ(mFilter.LoadFileWords(path.c_str(), EWordFileOrigin::kDownloaded), test.miResult);
    const bool loaded = test.miResult == kIllegalOk;
    // A good file replaces the list (here with nothing that can be found); a
    // bad one leaves it and is deleted.
    EXPECT_EQ(mFilter.IsCleanInFile("sentinel"), loaded);
    EXPECT_TRUE(mFilter.IsCleanInFile(""));
    // Every row loads as downloaded, so a rejected file is gone and an accepted one stays.
    EXPECT_EQ(fs::exists(path), loaded);
  }
}

// The count claims 2147483647 entries. The first entry's head ends at offset 1 + 4 + 1 + 2 = 8,
// where its 8 bytes of ciphertext would start, but the file is only 8 bytes long.
TEST_F(WordFileTest, RejectionSaysWhyWithTheNumbers) {
  // clang-format off
  const Bytes file = {
    0x00,                    // header
    0xFF, 0xFF, 0xFF, 0x7F,  // count INT32_MAX
    0x05, 0x08, 0x00,        // category, N 8, no ciphertext
  };
  // clang-format on
  const CBlowfish blowfish(roomkernel::kRoomFrameKey, roomkernel::kRoomFrameKeyLength);
  std::string why;
  EXPECT_FALSE(illegalword::ParseWordFile(file, blowfish, &why).has_value());
  EXPECT_EQ(why,
            "entry 0 of 2147483647 (ciphertext of 8 bytes) passes the end of the file "
            "at offset 8 of 8");
}

// The writer stores the length 5, yet the loaded word stops at the zero byte: "ab" is found and
// "cd" is not.
TEST_F(WordFileTest, ZeroInsideAWordCutsIt) {
  ASSERT_EQ(Load(CWordFileWriter().AddWord(kWord, std::string_view("ab\0cd", 5)).Build()),
            kIllegalOk);
  EXPECT_FALSE(mFilter.IsCleanInFile("xaby"));
  EXPECT_TRUE(mFilter.IsCleanInFile("cd"));
}

TEST_F(WordFileTest, EveryChangedCiphertextByteIsRejected) {
  const Bytes good = CWordFileWriter().AddWord(kWord, "longer word here").Build();
  // The first ciphertext byte sits after the file header and the entry's head; last is where the
  // checksum starts, so only ciphertext bytes are changed.
  const std::size_t first = illegalword::kHeaderSize + illegalword::kEntryHeadSize;
  const std::size_t last = good.size() - illegalword::kChecksumSize;
  for (std::size_t offset = first; offset < last; ++offset) {
    SCOPED_TRACE(offset);
    Bytes bad = good;
    // Flipping bit 0 moves the byte by exactly one, read signed or unsigned, so the byte sum that
    // the stored checksum covers changes.
    bad[offset] ^= 0x01;
    EXPECT_EQ(Load(bad), kIllegalBadWordFile);
  }
}

TEST_F(WordFileTest, EveryTruncatedPrefixIsRejected) {
  const Bytes good = CWordFileWriter(3).AddWord(kWord, "one").AddWord(2, "two").Build();
  for (std::size_t size = 0; size < good.size(); ++size) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Load(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size))),
              kIllegalBadWordFile);
  }
  // The whole file loads, so the rejections above came from the cuts alone.
  EXPECT_EQ(Load(good), kIllegalOk);
}

TEST_F(WordFileTest, MissingPathFails) {
  LoadSentinel();
  const std::string path = (mDir / "absent.zlw").string();
  // A path that does not exist fails without creating a file, and the list loaded before stays.
  EXPECT_EQ(mFilter.LoadFileWords(path.c_str(), EWordFileOrigin::kDownloaded), kIllegalBadWordFile);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(mFilter.IsCleanInFile("sentinel"));
}

TEST_F(WordFileTest, DirectoryAtThePathIsNeitherReadNorRemoved) {
  const fs::path folder = mDir / "folder.zlw";
  fs::create_directory(folder);
  // Even under the downloaded origin, a directory is neither read as a word file nor deleted.
  EXPECT_EQ(mFilter.LoadFileWords(folder.c_str(), EWordFileOrigin::kDownloaded),
            kIllegalBadWordFile);
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(WordFileTest, OnlyADownloadedCopyIsDeletedOnFailure) {
  // Build(1) stores a checksum one above the true sum, so the file is rejected.
  const Bytes bad = CWordFileWriter().AddWord(kWord, "word").Build(1);
  const std::string bundled = Write(bad, "bundled.zlw");
  EXPECT_EQ(mFilter.LoadFileWords(bundled.c_str(), EWordFileOrigin::kBundled), kIllegalBadWordFile);
  EXPECT_TRUE(fs::exists(bundled));
  const std::string downloaded = Write(bad, "downloaded.zlw");
  EXPECT_EQ(mFilter.LoadFileWords(downloaded.c_str(), EWordFileOrigin::kDownloaded),
            kIllegalBadWordFile);
  EXPECT_FALSE(fs::exists(downloaded));
}

TEST_F(WordFileTest, SecondLoadReplacesTheFirst) {
  ASSERT_EQ(Load(CWordFileWriter().AddWord(kWord, "first").AddWord(kWord, "both").Build()),
            kIllegalOk);
  ASSERT_EQ(Load(CWordFileWriter().AddWord(kWord, "second").AddWord(kWord, "both").Build(),
                 EWordFileOrigin::kBundled),
            kIllegalOk);
  // Words only in the first file are gone, while a word held by both files is still found.
  EXPECT_TRUE(mFilter.IsCleanInFile("first"));
  EXPECT_FALSE(mFilter.IsCleanInFile("second"));
  EXPECT_FALSE(mFilter.IsCleanInFile("both"));
}

TEST_F(WordFileTest, MasksAndTestsWithBothLists) {
  const char* const builtIn[] = {"\xE4\xB8\xAD"};  // UTF-8 中
  // The built-in list here holds UTF-8 中, and the file list holds GB18030 中 and *文.
  ASSERT_EQ(mFilter.LoadMemWords(builtIn, 1), kIllegalOk);
  ASSERT_EQ(Load(CWordFileWriter().AddWord(kWord, kGbZhong).AddWord(kWord, "*\xCE\xC4").Build()),
            kIllegalOk);
  EXPECT_FALSE(mFilter.IsClean("\xE4\xB8\xAD"));
  EXPECT_FALSE(mFilter.IsClean(kGbZhong));
  EXPECT_TRUE(mFilter.IsClean("clean"));

  // Once 中 is masked, its trail byte is a character of its own, so "*文"
  // now stands on whole characters.
  std::string text = std::string(kGbZhong) + kGbWen;
  EXPECT_EQ(mFilter.MaskWordsInFile(text.data()), 0);
  EXPECT_EQ(text, "****");

  // MaskWords masks with both lists: the three UTF-8 bytes become three stars, the two GB18030
  // bytes become two, and the '|' between them stays.
  std::string both = std::string("\xE4\xB8\xAD") + "|" + kGbZhong;
  EXPECT_EQ(mFilter.MaskWords(both.data()), 0);
  EXPECT_EQ(both, "***|**");
}

// A reload swaps in a list built aside, so a word that both files hold is
// found by every test, whichever list it walks.
TEST_F(WordFileTest, ConcurrentTestsNeverSeeAHalfBuiltList) {
  constexpr int kReloads = 200;
  constexpr int kTesters = 4;
  // Each file holds 300 distinct words plus shared, so each reload builds a list of 301 words.
  CWordFileWriter first;
  CWordFileWriter second;
  for (int index = 0; index < 300; ++index) {
    first.AddWord(kWord, "first" + std::to_string(index));
    second.AddWord(kWord, "second" + std::to_string(index));
  }
  first.AddWord(kWord, "shared");
  second.AddWord(kWord, "shared");
  const std::string firstPath = Write(first.Build(), "first.zlw");
  const std::string secondPath = Write(second.Build(), "second.zlw");
  ASSERT_EQ(mFilter.LoadFileWords(firstPath.c_str(), EWordFileOrigin::kBundled), kIllegalOk);

  std::atomic<bool> done{false};
  std::atomic<int> cleanSeen{0};
  std::atomic<int> tests{0};
  std::vector<std::thread> testers;
  for (int index = 0; index < kTesters; ++index) {
    testers.emplace_back([&] {
      while (!done.load()) {
        // A clean answer would mean a test ran against a list that lacked shared.
        if (mFilter.IsCleanInFile("xx shared yy")) cleanSeen.fetch_add(1);
        tests.fetch_add(1);
      }
    });
  }
  int failedLoads = 0;
  for (int reload = 0; reload < kReloads; ++reload) {
    // Even reloads take the second file, since the first is already loaded, so every reload
    // changes the list.
    const std::string& path = reload % 2 == 0 ? secondPath : firstPath;
    if (mFilter.LoadFileWords(path.c_str(), EWordFileOrigin::kBundled) != kIllegalOk) {
      ++failedLoads;
    }
  }
  // Set only after all reloads; joining before the checks makes the counters final.
  done.store(true);
  for (std::thread& tester : testers) tester.join();
  EXPECT_EQ(failedLoads, 0);
  EXPECT_EQ(cleanSeen.load(), 0) << "of " << tests.load() << " tests";
  // At least one test must have run, or zero clean answers would prove nothing.
  EXPECT_GT(tests.load(), 0);
}

}  // namespace
