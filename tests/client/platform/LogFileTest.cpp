#include "client/platform/LogFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/client/support/TempDir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The log's files, newest first, as far as they exist.
std::vector<std::string> logFiles(const fs::path& folder, int kept) {
  std::vector<std::string> files;
  if (fs::exists(folder / "test.log")) files.push_back(readFile(folder / "test.log"));
  for (int i = 1; i <= kept + 1; ++i) {
    const fs::path older = folder / ("test.log." + std::to_string(i));
    if (fs::exists(older)) files.push_back(readFile(older));
  }
  return files;
}

// "line 007": nine bytes with its line break.
std::string numbered(int i) {
  char text[16];
  std::snprintf(text, sizeof(text), "line %03d", i);
  return text;
}

TEST(RotatingLogFileTest, KeepsAFewFilesOfBoundedSizeWithTheNewestLines) {
  qv::testing::TempDir dir;
  const fs::path folder = dir.path() / "state" / "quaver";
  RotatingLogFile log(folder, "test.log", {.maxBytes = 100, .keptFiles = 2});
  ASSERT_TRUE(log.open(nullptr));
  // Eleven lines fill a file; forty fill three and begin a fourth.
  for (int i = 0; i < 40; ++i) log.writeLine(numbered(i));
  const std::vector<std::string> files = logFiles(folder, 2);
  ASSERT_EQ(files.size(), 3U) << "the log and two older files, no more";
  for (const std::string& file : files) EXPECT_LE(file.size(), 100U) << file;
  // Newest first, the lines run on without a gap across the files, and the
  // oldest file's lines are gone.
  std::string kept;
  for (int i = 11; i < 40; ++i) kept += numbered(i) + "\n";
  EXPECT_EQ(files[2] + files[1] + files[0], kept);
  EXPECT_TRUE(files[0].ends_with(numbered(39) + "\n"));
  // Owner only: the lines name hosts, rooms and users.
  struct stat status {};
  ASSERT_EQ(::stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat((folder / "test.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600U);
}

TEST(RotatingLogFileTest, AppendsToTheLogOfAnEarlierRunAndCutsALineLongerThanAFile) {
  qv::testing::TempDir dir;
  {
    RotatingLogFile earlier(dir.path(), "test.log", {.maxBytes = 64, .keptFiles = 1});
    ASSERT_TRUE(earlier.open(nullptr));
    earlier.writeLine("first run");
  }
  RotatingLogFile log(dir.path(), "test.log", {.maxBytes = 64, .keptFiles = 1});
  ASSERT_TRUE(log.open(nullptr));
  log.writeLine("second run");
  EXPECT_EQ(readFile(dir.path() / "test.log"), "first run\nsecond run\n");

  // 80 bytes of "é" (two bytes each): cut to the bound, and not inside a
  // character.
  std::string accents;
  for (int i = 0; i < 40; ++i) accents += "\xc3\xa9";
  log.writeLine(accents);
  EXPECT_EQ(readFile(dir.path() / "test.log"), accents.substr(0, 62) + "\n");
  EXPECT_EQ(readFile(dir.path() / "test.log.1"), "first run\nsecond run\n");
}

TEST(RotatingLogFileTest, SaysWhyWhenTheFolderCannotBeMade) {
  qv::testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "in the way";
  RotatingLogFile log(dir.path() / "file" / "quaver", "test.log", {});
  std::string why;
  EXPECT_FALSE(log.open(&why));
  EXPECT_NE(why.find((dir.path() / "file" / "quaver").string()), std::string::npos) << why;
  log.writeLine("goes nowhere, harmlessly");
}

}  // namespace
}  // namespace qv
